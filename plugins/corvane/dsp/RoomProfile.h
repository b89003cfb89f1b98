#pragma once

// A measured room as Corvane keeps it: reverberation time per octave band,
// direct-to-reverberant ratio, noise floor and the long-term spectra of the
// production line and of the ADR line, with the engine's confidence. The same
// JSON object goes into room files and into the plug-in's saved state. Plain
// data; copied whole under the processor's profile lock.

#include <juce_core/juce_core.h>

#include <array>
#include <limits>

namespace corvane
{
inline constexpr int octaveBands = 7;        // 125 Hz .. 8 kHz
inline constexpr int thirdOctaveBands = 25;  // 62.5 Hz .. 16 kHz

struct RoomProfile
{
    static constexpr float notMeasured = std::numeric_limits<float>::quiet_NaN();

    juce::String name;
    std::array<float, octaveBands> rt60 {};             // seconds
    float drr_db = 0.0f;
    float noise_db = -60.0f;
    std::array<float, thirdOctaveBands> ltas_db {};     // NaN where not measured
    std::array<float, thirdOctaveBands> adr_ltas_db {};
    bool hasRoom = false, hasAdr = false;
    juce::String confidence;
    double seconds = 0.0;
    int decays = 0;

    /** The processor's own starting profile: 0.3 s in every band, spectra not
        measured (a default-constructed record has zeros, as a read starts). */
    static RoomProfile initial();

    /** The room object, keys in the file's order ("version" 1 first); NaN and
        infinite values are written as null. */
    static juce::var toVar (const RoomProfile&);

    /** Reads a room object: missing keys take the defaults, "rt60" entries that
        are missing or not finite numbers become 0.3, spectra entries that are
        missing or null stay NaN, "noise_db" is -60 when absent and 0 when null. */
    static RoomProfile fromVar (const juce::var&);

    /** The object as one line (plug-in state) or JUCE's indented form (room
        files, CR LF line ends), at most 15 decimals. */
    static juce::String toJsonLine (const RoomProfile&);
    static juce::String toJsonFile (const RoomProfile&);
};
} // namespace corvane
