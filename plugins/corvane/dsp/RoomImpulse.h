#pragma once

// The impulse response Corvane convolves with: built from a measured room and
// the six room settings, deterministic (the same room, settings and rate give
// the same samples). A direct impulse at sample 0; after the pre-delay a cluster
// of 14 early reflections and a late tail of octave bands of Gaussian noise,
// each decaying by 60 dB over its band's reverberation time; the tail's energy
// against the direct sound follows the measured direct-to-reverberant ratio and
// the reflections carry 0.35 of the tail's energy. A tone-match equaliser of 25
// third-octave peaking filters then gives a line convolved with it the
// production line's spectrum, measured against the ADR line's (or typical
// speech when no ADR line was measured), less the colour the impulse already
// has. The result has unit energy.
//
// Runs on the processor's worker thread: it allocates and may take a few
// hundred milliseconds for a 10 s impulse. No JUCE GUI, no audio processors.

#include "dsp/Biquad.h"
#include "plugins/corvane/dsp/RoomProfile.h"

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace corvane
{
/** The room settings as the synthesis reads them. */
struct ImpulseSettings
{
    float decayFactor = 1.0f;     // "decay" / 100
    float predelaySeconds = 0.0f; // "predelay" / 1000
    float directGain = 1.0f, earlyGain = 1.0f, lateGain = 1.0f; // linear, 0 for "Off"
    float toneAmount = 1.0f;      // "eq" / 100

    /** 10^(dB / 20), or 0 at or below -47.9 dB ("Off"). */
    static float gainOf (float decibels);
};

struct RoomImpulse
{
    std::vector<float> samples;
    double sampleRate = 48000.0;
    int earlyEnd = 0;                                  // first sample after the early part (for the display)
    std::array<float, thirdOctaveBands> toneCurve {};  // dB at the third-octave centres; zeros without tone match
};

/** f_j = 1000 x 2^((j - 12) / 3), j = 0..24, in single precision. */
const std::array<float, thirdOctaveBands>& thirdOctaveCentres();

/** The long-term spectrum of typical speech in dB relative to 1 kHz. */
const std::array<float, thirdOctaveBands>& typicalSpeechLtas();

RoomImpulse synthesiseRoomImpulse (const RoomProfile&, const ImpulseSettings&, double sampleRate);

/** The room's filters: the shared cookbook section (double coefficients and
    state) in the three designs the impulse uses, the frequency clamped to
    10 Hz .. 0.49 x rate. */
struct RoomFilter
{
    tolva::dsp::Biquad section;

    static RoomFilter lowPass (double hz, double sampleRate);   // Q 0.7071
    static RoomFilter highPass (double hz, double sampleRate);  // Q 0.7071
    static RoomFilter peaking (double hz, double sampleRate, double gainDb); // Q 4.32

    float process (float x) noexcept { return (float) section.processSample (x); }
    std::complex<double> response (double hz, double sampleRate) const
    {
        return section.coefficients.responseAt (sampleRate, hz);
    }
};

/** Uniform values (next 32-bit output >> 8) x 2^-24 of a seeded MT19937, and
    Gaussian values by the polar method. */
class RoomNoise
{
public:
    explicit RoomNoise (std::uint32_t seed) : generator (seed) {}
    double uniform() noexcept { return (double) (generator() >> 8) * (1.0 / 16777216.0); }
    float gaussian() noexcept;

private:
    std::mt19937 generator;
    bool hasSpare = false;
    float spare = 0.0f;
};
} // namespace corvane
