#pragma once

// One channel's short-time transform: the window, the shared FFT plans, the
// analysis and synthesis memories, and the per-channel feature state (the ERB
// band layout and the two running normalisations) that the hop keeps.
//
// The forward transform is unnormalised with a negative exponent and scaled by
// wnorm = 2H / N^2 afterwards; the inverse is unnormalised. With the squared
// window summing to one at half-window overlap, a frame passed unchanged from
// analyse() to synthesise() gives the input back delayed by N - H samples.
//
// Built on the message thread; analyse and synthesise run on the hop's thread
// (the audio thread) and neither allocates nor locks.

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace denoiser
{

using Complex = std::complex<float>;    // real part first, as the frames lay it out

struct FftPlans;    // FFTW's plans for one length, immutable once made

/** The widths in bins of `nbErb` ERB bands that add up to fftSize / 2 + 1. */
std::vector<std::size_t> erbBandWidths (std::size_t sampleRate, std::size_t fftSize, std::size_t nbErb,
                                        std::size_t minNbErbFreqs);

struct StftState
{
    /** Requires hopSize * 2 <= fftSize and nbErb >= 1 (fatal otherwise). */
    StftState (std::size_t sampleRate, std::size_t fftSize, std::size_t hopSize, std::size_t nbErb,
               std::size_t minNbErbFreqs);

    /** hopSize samples in, freqSize bins out. Audio thread. */
    void analyse (const float* input, Complex* output) noexcept;

    /** freqSize bins in (overwritten), hopSize samples out. Audio thread. */
    void synthesise (Complex* frame, float* output) noexcept;

    /** Fills `out` (nbErb values) with the normalised ERB features of a frame. */
    void erbFeatures (const Complex* frame, float alpha, float* out) noexcept;

    /** Takes over another state's memories and normalisations, value by value;
        both must have the same sizes. Audio thread. */
    void copyStateFrom (const StftState& other) noexcept;

    void initMeanNormState();
    void initUnitNormState (std::size_t nbDf);

    std::size_t sampleRate, hopSize, fftSize, freqSize;
    std::shared_ptr<const FftPlans> plans;     // shared by copies; forwardFft and inverseFft
    std::vector<float> window;
    float wnorm;
    std::vector<std::size_t> erbWidths;
    std::vector<float> analysisMem, synthesisMem;
    std::vector<float> analysisScratch;        // the transform's real buffer, fftSize values
    std::vector<Complex> synthesisScratch;     // the inverse transform's input, freqSize values
    std::vector<float> synthesisOut;           // the inverse transform's output, fftSize values
    std::vector<float> meanNormState, unitNormState;
};

} // namespace denoiser
