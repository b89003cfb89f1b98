#pragma once

// The built-in room that the processor holds until the room library is at
// hand: a stereo response of decaying noise, the same for one rate every time.
// Any thread (allocates: never the audio thread).

#include <array>
#include <string>
#include <vector>

namespace ambiro
{
/** The built-in room's id. */
inline const char* const builtInRoomId = "tolva-small-room";

/** The built-in room's stereo response at the rate: 0.8 s of noise from a
    Mersenne Twister (MT19937) with a fixed seed, decaying by 60 dB in 0.6 s,
    each side scaled to unit energy. */
std::array<std::vector<float>, 2> synthesiseBuiltInRoom (double sampleRate);
} // namespace ambiro
