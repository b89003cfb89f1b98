/*
 * Runs one channel's overlap-add transform and derives its ERB features. The constructor builds
 * plans, window and band widths; then analyse() turns each hop of samples into a spectrum and
 * synthesise() turns a frame back into a hop. analysisMem holds past input and synthesisMem
 * unfinished output sums, so hops must come in order, one at a time per state. initMeanNormState()
 * has to run before erbFeatures() for the features to be normalised.
 */
#include "StftState.h"
#include "Status.h"
#include <fftw3.h>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace denoiser
{

// FFTW's planner is not thread-safe, and the plug-in bundles carry other users
// of the same FFTW copy: planning is serialised here and FFTW is asked to make
// its own planner safe as well. Executing a plan is safe from any thread.
struct FftPlans
{
    fftwf_plan forward = nullptr, inverse = nullptr;

    explicit FftPlans (std::size_t n)
    {
        static std::mutex planning;
        static std::once_flag threadSafe;
        std::call_once (threadSafe, [] { fftwf_make_planner_thread_safe(); });

        const std::lock_guard<std::mutex> lock (planning);
        std::vector<float> real (n);
        std::vector<Complex> bins (n / 2 + 1);
        auto* complexBins = reinterpret_cast<fftwf_complex*> (bins.data());
        // Unaligned: the plans run on the state's own vectors, whatever their alignment.
        const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
        forward = fftwf_plan_dft_r2c_1d (static_cast<int> (n), real.data(), complexBins, flags);
        inverse = fftwf_plan_dft_c2r_1d (static_cast<int> (n), complexBins, real.data(), flags | FFTW_DESTROY_INPUT);

        if (forward == nullptr || inverse == nullptr)
            fail ("FFT planning failed");
    }

    ~FftPlans()
    {
        static std::mutex destroying;
        const std::lock_guard<std::mutex> lock (destroying);
        if (forward != nullptr) fftwf_destroy_plan (forward);
        if (inverse != nullptr) fftwf_destroy_plan (inverse);
    }

    FftPlans (const FftPlans&) = delete;
    FftPlans& operator= (const FftPlans&) = delete;
};

// Places band edges at equal steps on the ERB scale up to the Nyquist frequency, rounds them to
// bins and returns the distances. Low bands that come out too narrow get the minimum width at the
// expense of the bands above.
std::vector<std::size_t> erbBandWidths (std::size_t sampleRate, std::size_t fftSize, std::size_t nbErb,
                                        std::size_t minNbErbFreqs)
{
    if (nbErb == 0)
        fail ("index out of bounds: the ERB layout needs at least one band");

    const float nyquist = static_cast<float> (sampleRate / 2);
    const float freqWidth = static_cast<float> (sampleRate) / static_cast<float> (fftSize);
    const float erbHigh = 9.265f * std::log1p (nyquist / 228.84552f);
    const float step = erbHigh / static_cast<float> (nbErb);
    std::vector<std::size_t> widths (nbErb);
    std::size_t prev = 0;
    int over = 0;

    for (std::size_t i = 1; i <= nbErb; ++i)
    {
        const float f = 228.84552f * (std::exp ((static_cast<float> (i) * step + 0.0f) / 9.265f) - 1.0f);
        const float nearest = std::round (f / freqWidth);
        const std::size_t fb = nearest < 0.0f ? 0 : static_cast<std::size_t> (nearest);
        // over is what earlier bands took beyond their edge. With a minimum of 2 and edges at bins
        // 1, 2 and 6, the first band takes 2 (over 1), the second gets 2 - 1 - 1 = 0 and takes 2
        // (over 2), and the third gets 6 - 2 - 2 = 2. Signed, because the difference can fall
        // below zero.
        const int n = static_cast<int> (fb) - static_cast<int> (prev) - over;
        const int minimum = static_cast<int> (minNbErbFreqs);
        widths[i - 1] = static_cast<std::size_t> (n > minimum ? n : minimum);
        over = n < minimum ? minimum - n : 0;
        prev = fb;
    }

    // The edges count up to bin fftSize / 2, but there is one bin more: 481 for a length of 960.
    widths.back() += 1;
    const std::size_t freqSize = fftSize / 2 + 1;
    std::size_t sum = 0;

    for (auto w : widths)
        sum += w;

    // The last band absorbs what is left of the borrowing, but does not go below 0.
    if (sum != freqSize)
    {
        const auto last = static_cast<long long> (widths.back()) - (static_cast<long long> (sum) - static_cast<long long> (freqSize));
        widths.back() = static_cast<std::size_t> (std::max (0LL, last));
    }

    return widths;
}

StftState::StftState (std::size_t sampleRate_, std::size_t fftSize_, std::size_t hopSize_, std::size_t nbErb,
                      std::size_t minNbErbFreqs)
    : sampleRate (sampleRate_), hopSize (hopSize_), fftSize (fftSize_), freqSize (fftSize_ / 2 + 1)
{
    // Keeps both memories, of fftSize - hopSize samples, at least one hop long; the rotations and
    // m - hopSize in synthesise() depend on it.
    if (hopSize * 2 > fftSize)
        fail ("assertion failed: hop_size * 2 <= fft_size");

    if (hopSize == 0)
        fail ("assertion failed: hop_size > 0");

    plans = std::make_shared<const FftPlans> (fftSize);
    analysisMem.assign (fftSize - hopSize, 0.0f);
    synthesisMem.assign (fftSize - hopSize, 0.0f);
    analysisScratch.assign (fftSize, 0.0f);
    synthesisScratch.assign (freqSize, Complex {});
    synthesisOut.assign (fftSize, 0.0f);
    erbWidths = erbBandWidths (sampleRate, fftSize, nbErb, minNbErbFreqs);

    window.resize (fftSize);
    const auto h = static_cast<double> (fftSize / 2);
    const double halfPi = 3.14159265358979323846 / 2.0;

    for (std::size_t n = 0; n < fftSize; ++n)
    {
        // Half a window later s * s becomes 1 - s * s and the outer sine a cosine, so for an even
        // length the two squared window values add up to one.
        const double s = std::sin ((static_cast<double> (n) + 0.5) * halfPi / h);
        window[n] = static_cast<float> (std::sin (halfPi * s * s));
    }

    // For 960 samples and a hop of 480 this is 1 / 960, which cancels the factor of 960 that the
    // two unnormalised transforms bring in.
    wnorm = 1.0f / (static_cast<float> (fftSize * fftSize) / static_cast<float> (2 * hopSize));
}

void StftState::analyse (const float* input, Complex* output) noexcept
{
    const auto m = fftSize - hopSize;

    for (std::size_t i = 0; i < m; ++i)
        analysisScratch[i] = analysisMem[i] * window[i];

    for (std::size_t i = 0; i < hopSize; ++i)
        analysisScratch[m + i] = input[i] * window[m + i];

    // Moves the oldest hop to the end, where the copy below overwrites it. The memory keeps
    // unwindowed samples, since the next frame weights them differently.
    if (m != hopSize)
        std::rotate (analysisMem.begin(), analysisMem.begin() + static_cast<std::ptrdiff_t> (hopSize), analysisMem.end());

    std::copy (input, input + hopSize, analysisMem.end() - static_cast<std::ptrdiff_t> (hopSize));

    fftwf_execute_dft_r2c (plans->forward, analysisScratch.data(), reinterpret_cast<fftwf_complex*> (output));

    for (std::size_t k = 0; k < freqSize; ++k)
        output[k] *= wnorm;
}

void StftState::synthesise (Complex* frame, float* output) noexcept
{
    // The imaginary parts of DC and Nyquist are not part of a real signal's
    // spectrum: they are dropped rather than complained about.
    std::copy (frame, frame + freqSize, synthesisScratch.begin());
    synthesisScratch.front().imag (0.0f);

    // Only an even length ends in a Nyquist bin; with an odd one the last bin is an ordinary
    // complex value.
    if (fftSize % 2 == 0)
        synthesisScratch.back().imag (0.0f);

    // The inverse plan may destroy its input, hence the scratch copy; frame keeps its values.
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (synthesisScratch.data()), synthesisOut.data());

    auto& x = synthesisOut;

    for (std::size_t n = 0; n < fftSize; ++n)
        x[n] *= window[n];

    const auto m = fftSize - hopSize;

    // Must come before the rotation: the front of synthesisMem holds the sums that this hop
    // completes.
    for (std::size_t i = 0; i < hopSize; ++i)
        output[i] = x[i] + synthesisMem[i];

    if (m != hopSize)
        std::rotate (synthesisMem.begin(), synthesisMem.begin() + static_cast<std::ptrdiff_t> (hopSize), synthesisMem.end());

    const auto s = m - hopSize;

    for (std::size_t j = 0; j < s; ++j)
        synthesisMem[j] += x[hopSize + j];

    // Assigned, not added, because the rotation left the spent sums here. For 8 samples and a hop
    // of 2, x[2..5] are added to the first four places and x[6..7] set the last two.
    for (std::size_t j = 0; j < hopSize; ++j)
        synthesisMem[s + j] = x[hopSize + s + j];
}

void StftState::erbFeatures (const Complex* frame, float alpha, float* out) noexcept
{
    const auto bands = erbWidths.size();
    std::size_t bin = 0;

    for (std::size_t b = 0; b < bands; ++b)
    {
        out[b] = 0.0f;
        const auto w = erbWidths[b];

        if (w == 0)
            continue;

        const float k = 1.0f / static_cast<float> (w);

        for (std::size_t i = 0; i < w && bin < freqSize; ++i, ++bin)
            out[b] += (frame[bin].real() * frame[bin].real() + frame[bin].imag() * frame[bin].imag()) * k;
    }

    // The small constant keeps the logarithm finite: silence and bands of zero width give -100 dB.
    for (std::size_t b = 0; b < bands; ++b)
        out[b] = 10.0f * std::log10 (out[b] + 1e-10f);

    // With an empty state the features stay in dB. The mean moves first and is then subtracted:
    // with alpha 0.99, a state of -60 and a band at -50, the mean becomes -59.9 and the feature
    // 9.9 / 40 = 0.2475.
    for (std::size_t b = 0; b < std::min (bands, meanNormState.size()); ++b)
    {
        meanNormState[b] = meanNormState[b] * alpha + out[b] * (1.0f - alpha);
        out[b] = (out[b] - meanNormState[b]) / 40.0f;
    }
}

// Copies into the existing buffers, so nothing is allocated. The scratch buffers are left out
// because each call refills them before reading.
void StftState::copyStateFrom (const StftState& other) noexcept
{
    const auto copyValues = [] (const std::vector<float>& from, std::vector<float>& to)
    {
        std::copy (from.begin(), from.begin() + static_cast<std::ptrdiff_t> (std::min (from.size(), to.size())), to.begin());
    };

    copyValues (other.analysisMem, analysisMem);
    copyValues (other.synthesisMem, synthesisMem);
    copyValues (other.meanNormState, meanNormState);
    copyValues (other.unitNormState, unitNormState);
}

void StftState::initMeanNormState()
{
    const auto n = erbWidths.size();
    meanNormState.resize (n);

    // Runs evenly from -60 to -90 dB: four bands start at -60, -70, -80 and -90. A single band is
    // set apart to avoid dividing by zero.
    for (std::size_t i = 0; i < n; ++i)
        meanNormState[i] = n > 1 ? -60.0f - static_cast<float> (i) * (30.0f / static_cast<float> (n - 1)) : -60.0f;
}

// Falls evenly from 0.001 to 0.0001. This class sets and copies these values but does not use them
// itself.
void StftState::initUnitNormState (std::size_t nbDf)
{
    unitNormState.resize (nbDf);

    for (std::size_t i = 0; i < nbDf; ++i)
        unitNormState[i] = nbDf > 1 ? 0.001f - static_cast<float> (i) * (0.0009f / static_cast<float> (nbDf - 1)) : 0.001f;
}

} // namespace denoiser
