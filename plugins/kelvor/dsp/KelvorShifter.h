#pragma once

// The pitch shifter's signal path, apart from the plug-in around it: a
// short-time Fourier phase vocoder in double precision that moves each spectral
// peak with the bins around it by a whole number of bins, keeps the region
// phase-locked to its peak, resets phases at onsets, corrects the moved
// magnitudes against a spectral envelope drawn through the frame's partials (to
// keep or move the formants), normalises each frame's energy and, with the
// formants kept, keeps the input's loudness.
//
// Every array is allocated when a shifter is prepared (off the audio thread);
// processing a sample or a frame allocates nothing. A sample that enters comes
// out, shifted, exactly N samples later.

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

/** In-place radix-2 transform of a power-of-two size: forward is
    X[k] = sum x[n] exp(-2 pi i k n / N); inverse uses the conjugate twiddles and
    divides by N, so forward then inverse gives the input back. */
class KelvorFft
{
public:
    /** Off the audio thread. */
    void prepare (int size);

    /** Any thread; allocates nothing. */
    void perform (std::complex<double>* data, bool inverse) const noexcept;

    int getSize() const noexcept { return size; }

private:
    int size = 0;
    int log2Size = 0;
    std::vector<int> bitReversed;
    // Each stage's twiddles side by side (stage of length L at offset L/2 - 1),
    // real and imaginary parts apart, forward and conjugated: the butterflies
    // read them in order.
    std::vector<double> forwardReal, forwardImag, inverseImag;
};

/** The transform of N real values by one complex transform of N/2 (even
    samples as real parts, odd ones as imaginary parts) and a final twist:
    forward gives bins 0..N/2 of X[k] = sum x[n] exp(-2 pi i k n / N); inverse
    takes those bins of a real signal's spectrum (the imaginary parts of bins 0
    and N/2 are ignored) and gives the N values back, divided by N as
    KelvorFft's inverse is. Half the work of a complex transform of N. */
class KelvorRealFft
{
public:
    /** Off the audio thread; size a power of two of at least 4. */
    void prepare (int size);

    /** Audio thread; allocates nothing. `bins` holds N/2 + 1 values. */
    void forward (const double* input, std::complex<double>* bins) noexcept;
    void inverse (const std::complex<double>* bins, double* output) noexcept;

private:
    int size = 0;
    KelvorFft half;
    std::vector<std::complex<double>> twist; // exp(-2 pi i k / N), k = 0..N/2
    std::vector<std::complex<double>> packed;
};

/** Per-source tuning of the shifter, indexed by the source profile 0..5
    (Voice, Instrument, Bass, Full mix, Foley, Ambience). */
struct KelvorSourceProfile
{
    double transientFactor;
    double lifterHz;

    static constexpr int count = 6;
    static KelvorSourceProfile get (int profile) noexcept;
};

class KelvorChannelShifter
{
public:
    KelvorChannelShifter();

    /** Off the audio thread: sizes every array and clears the history. */
    void prepare (int frameSize, int overlap, double sampleRate);

    /** Audio thread: back to where prepare left it (the history cleared, the
        glides at their start), allocating nothing. */
    void restart() noexcept;

    /** Audio thread, before each block. */
    void setTargets (double pitchRatio, double formantRatio, bool preserveFormants, bool keepTransients,
                     int sourceProfile, double glideMs) noexcept;

    /** Audio thread: takes one sample and returns the one that entered N samples
        earlier, shifted. */
    float processSample (float x) noexcept;

    int getFrameSize() const noexcept { return frameSize; }
    int getHop() const noexcept { return hop; }
    double getCurrentPitchRatio() const noexcept { return currentPitch; }

private:
    void processFrame() noexcept;
    /** The spectral envelope through the frame's peaks (found first), smoothed
        by the profile's lifter; `largest` is the frame's largest magnitude. */
    void computeEnvelope (double largest) noexcept;
    double envelopeAt (double position) const noexcept;

    int frameSize = 1024, hop = 256, bins = 513;
    int ringPosition = 0, hopCounter = 0;
    int profile = 0;
    double sampleRate = 48000.0, windowNormalisation = 1.0;
    double targetPitch = 1.0, targetFormant = 1.0;
    double currentPitch = 1.0, currentFormant = 1.0;
    double glideMs = 0.0;
    bool preserve = true, transients = true, firstFrame = true;

    KelvorRealFft fft;
    std::vector<double> window, frame, cepstrum;
    std::vector<double> magnitude, phase, previousPhase, previousMagnitude, trueFrequency,
        synthesisPhase, outputPhase, envelope, energy;
    double smoothedGain = 1.0;
    // The loudness kept with the formants: the input's and the output's
    // energy over about 0.2 s, the gain that matches them (worked out once a
    // hop, glided over 50 ms), and whether this frame asks for it.
    double inputEnergy = 0.0, outputEnergy = 0.0, loudnessGain = 1.0, loudnessTarget = 1.0;
    double loudnessFollow = 0.0, loudnessGlide = 0.0;
    bool followLoudness = false;
    std::vector<float> inputRing, outputRing;
    std::vector<std::complex<double>> work, outputSpectrum;
    std::vector<int> peaks, anchors; // the frame's peaks; those the envelope runs through
    int peakCount = 0;
    std::vector<std::uint8_t> written;
};

/** Two channel shifters and the dry delay that lines the dry signal up with
    their latency. Built and destroyed off the audio thread; used by the audio
    thread only. */
class KelvorShiftEngine
{
public:
    KelvorShiftEngine (int frameSize, int overlap, double sampleRate);

    /** Audio thread: returns the two samples that entered N samples ago and
        keeps the two given in their place. */
    void delayDry (float& left, float& right) noexcept
    {
        const float l = dryLines[0][(size_t) dryPosition];
        const float r = dryLines[1][(size_t) dryPosition];
        dryLines[0][(size_t) dryPosition] = left;
        dryLines[1][(size_t) dryPosition] = right;
        if (++dryPosition >= latency)
            dryPosition = 0;
        left = l;
        right = r;
    }

    /** Audio thread: both shifters and the dry delay as a new engine's. */
    void restart() noexcept;

    std::array<KelvorChannelShifter, 2> shifters;

    int getLatency() const noexcept { return latency; }
    int getFrameSize() const noexcept { return frameSize; }
    int getOverlap() const noexcept { return overlap; }

private:
    std::array<std::vector<float>, 2> dryLines;
    int dryPosition = 0;
    int latency;
    int frameSize, overlap;
};
