#pragma once

// The 236 rooms of Ambiro's library and how each is made. The recordings the
// library's ids name are not ours to ship, so every room is synthesised: a
// direct sound, image-source early reflections of a box of the room's size and
// a tail of noise shaped in three bands, each decaying at its own rate. The
// design is searched so that the routines that measure a room (decayTime of
// the envelope, directToReverberant at its onset) give the room's figures.
// Any thread (allocates: never the audio thread).

#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ambiro
{
struct RoomSpec
{
    std::string id, name, category, section, source, place, feel;
    double rt = 0.0;       // seconds, as decayTime measures the stored room
    double drr = 0.0;      // dB, as directToReverberant measures it at the onset
    double srcRate = 48000.0;
    double length = 1.0;   // seconds of the stored room
    int channels = 1;
};

/** Every room in index order (by category, then by name). Built once. */
const std::vector<RoomSpec>& roomCatalogue();

/** The credits of the library's rooms, in index order. */
const std::vector<std::string>& roomCredits();

/** The room's channels at 48 kHz, the same every time, each sample a whole
    number of 24-bit steps (what its FLAC file holds). */
Channels synthesiseRoom (const RoomSpec& room);

/** One step of a 24-bit sample, 2^-23: a stored room's samples are whole
    numbers of it. */
inline constexpr float storedStep = 1.0f / 8388608.0f;
/** The 24-bit sample that holds v, rounded to the nearest step and limited
    to the 24-bit range (NaN gives 0). Inline: the user rooms' FLAC copy
    uses it where the catalogue is not built. */
inline int storedStepsOf (float v)
{
    if (std::isnan (v))
        return 0;
    const auto steps = std::lround (std::clamp ((double) v, -2.0, 2.0) * 8388608.0);
    return (int) std::clamp<long> (steps, -8388608L, 8388607L);
}

/** The figures of a room as the index states them: decayTime of the per-sample
    root-sum-square over the channels and directToReverberant of that envelope
    at its onset. */
struct RoomFigures { double rt = 0.0, drr = 0.0; };
RoomFigures measureRoom (const Channels& channels, double rate = 48000.0);
} // namespace ambiro
