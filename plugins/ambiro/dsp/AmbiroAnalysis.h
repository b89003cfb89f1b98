#pragma once

// The offline signal routines of the room library, the impulse-response
// builder and the room matching: sample-rate conversion, onset and decay
// measurement, direct-to-reverberant ratio, noise-floor trimming, filters and
// the three-band split, the tail extension, the rebuild of a missing top end,
// the decorrelator for mono rooms, direct convolution, the decay-time search
// and the description of a built response. Any thread but the audio thread:
// they allocate freely and compute in double precision. They keep no state
// between calls apart from the resampler's kernel table (built once, safely).

#include "dsp/Biquad.h"

#include <array>
#include <string>
#include <vector>

namespace ambiro
{
using Samples = std::vector<float>;
using Channels = std::vector<Samples>;

/** The description of the response last built, read by the editor and the
    room display (shared through a shared_ptr: never changed once published). */
struct Info
{
    double sampleRate = 48000.0;
    double rt60 = 0.0;
    double drr = 0.0;
    double splitMs = 80.0;
    double sourceRate = 48000.0;
    double rt60BeforeDecay = 0.0;
    std::array<double, 7> bandRt60 {}; // 125, 250, 500, 1000, 2000, 4000, 8000 Hz
    std::string feel;
    std::string tone;
    bool mono = false;
    bool rebuilt = false;
    bool stereo = false;
    bool trueStereo = false;
    std::array<double, 3> shapedBandRt60 {};
    std::array<double, 3> naturalBandRt60 {};
    double crossoverLow = 300.0, crossoverHigh = 3500.0;
    Samples monoImpulse;
};

/** Windowed-sinc conversion by `ratio` (output/input rate), 24 zero crossings a side. */
Samples resample (const Samples& samples, double ratio);
/** The resampler's kernel value at x zero crossings (the tabulated entry, for tests). */
double resamplerKernelEntry (int index);
constexpr int resamplerKernelSize = 12290;

int findOnset (const Samples& samples, double rate);
/** T20 extrapolated to 60 dB by backward integration; NaN when it can't measure. */
double decayTime (const Samples& envelope, double rate);
/** T30: 60 dB over the slope of a least-squares line through the backward
    integral from -5 to -35 dB (the decay change aims at it); NaN when the
    integral does not reach -35 dB. */
double decayTime30 (const Samples& samples, double rate);
double earlyDecayTime (const Samples& samples, double rate);
double directToReverberant (const Samples& samples, int onset, double rate);
void trimToNoiseFloor (Samples& envelope, double rate);

/** The cookbook's low- and high-pass, the frequency first held between 1 Hz
    and 0.499 of the rate. */
tolva::dsp::BiquadCoefficients lowpassCoefficients (double frequency, double rate, double q);
tolva::dsp::BiquadCoefficients highpassCoefficients (double frequency, double rate, double q);
/** The shared section in double, from zero state, in place. */
void runBiquad (Samples& samples, const tolva::dsp::BiquadCoefficients& c);
void zeroPhaseLowpass (Samples& samples, double frequency, double rate);
double butterworth4 (Samples& samples, bool highPass, double frequency, double rate);
std::array<Samples, 3> splitBands (const Samples& samples, double fLow, double fHigh, double rate);

void rebuildTopEnd (Samples& samples, double rate, double sourceRate, int seed);
/** Carries the tail on to targetLength by noise of the tail's spectrum, each
    band decaying at its own measured decay time times `stretch` (1 keeps the
    room's); the room's own tail from the split on is first slowed by
    `slowing` (a decay rate taken off, 1/s). */
void extendTail (Channels& channels, double rate, int onset, int split, int targetLength,
                 double fLow, double fHigh, int seed, double slowing = 0.0, double stretch = 1.0);
Samples makeDecorrelator (double rate, int seed);
Samples convolve (const Samples& a, const Samples& b);

Samples combinedEnvelope (const Channels& early, const Channels& tail, const std::vector<double>& gain);
/** Fills `gain` for the multiplier k and returns the combined envelope's decay time. */
double applyDecayScale (const Channels& early, const Channels& tail, std::vector<double>& gain,
                        int start, double k, double currentDecay, double rate);
struct DecayScale { double k = 1.0, error = 1e9; };
DecayScale solveDecayScale (const Channels& early, const Channels& tail, std::vector<double>& gain,
                            int start, double target, double currentDecay, double rate);

void describeImpulse (Info& description, const Samples& mono, double rate);
/** Per sample, the square root of the sum of squares over the channels. */
Samples rootSumSquareOf (const Channels& channels);
} // namespace ambiro
