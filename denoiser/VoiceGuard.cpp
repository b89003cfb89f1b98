#include "VoiceGuard.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace denoiser
{

VoiceGuard::VoiceGuard (std::size_t channelCount, std::size_t bins)
    : channels (channelCount), freqSize (bins),
      smoothed (channelCount * bins, 0.0f), windowMinimum (channelCount * bins, 0.0f),
      pastMinima (channelCount * bins * subWindows, 0.0f), floorPower (channelCount * bins, 0.0f),
      binPower (bins, 0.0f), makeUp (channelCount, 1.0f)
{
    reset();
}

void VoiceGuard::reset() noexcept
{
    const float none = std::numeric_limits<float>::max();
    std::fill (smoothed.begin(), smoothed.end(), 0.0f);
    std::fill (windowMinimum.begin(), windowMinimum.end(), none);
    std::fill (pastMinima.begin(), pastMinima.end(), none);
    std::fill (floorPower.begin(), floorPower.end(), 0.0f);
    std::fill (makeUp.begin(), makeUp.end(), 1.0f);
    frameInWindow = 0;
    framesSeen = 0;
}

void VoiceGuard::copyStateFrom (const VoiceGuard& other) noexcept
{
    if (other.channels != channels || other.freqSize != freqSize)
        return;

    std::copy (other.smoothed.begin(), other.smoothed.end(), smoothed.begin());
    std::copy (other.windowMinimum.begin(), other.windowMinimum.end(), windowMinimum.begin());
    std::copy (other.pastMinima.begin(), other.pastMinima.end(), pastMinima.begin());
    std::copy (other.floorPower.begin(), other.floorPower.end(), floorPower.begin());
    std::copy (other.makeUp.begin(), other.makeUp.end(), makeUp.begin());
    frameInWindow = other.frameInWindow;
    framesSeen = other.framesSeen;
}

void VoiceGuard::apply (const Complex* noisy, Complex* enhanced) noexcept
{
    // Below this a floor is taken as no noise at all (digital silence between
    // words).
    const float silent = 1e-20f;

    for (std::size_t c = 0; c < channels; ++c)
    {
        const Complex* x = noisy + c * freqSize;
        Complex* y = enhanced + c * freqSize;
        float* s = smoothed.data() + c * freqSize;
        float* m = windowMinimum.data() + c * freqSize;
        float* history = pastMinima.data() + c * freqSize * subWindows;
        float* noise = floorPower.data() + c * freqSize;

        for (std::size_t k = 0; k < freqSize; ++k)
            binPower[k] = x[k].real() * x[k].real() + x[k].imag() * x[k].imag();

        for (std::size_t k = 0; k < freqSize; ++k)
        {
            // The power of three neighbouring bins: a lone bin's power varies
            // too much to tell a harmonic from a peak of the noise.
            const float left = k > 0 ? binPower[k - 1] : binPower[k];
            const float right = k + 1 < freqSize ? binPower[k + 1] : binPower[k];
            const float local = (left + binPower[k] + right) * (1.0f / 3.0f);

            // The first frames hold the analysis memory's zeros: they start the
            // smoothing afresh and take no part in the minimum, which would
            // otherwise read far too little noise for the next 1.5 s. The
            // smoothing then runs as a mean until it reaches its own memory.
            if (framesSeen < warmUpFrames)
            {
                s[k] = local;
            }
            else
            {
                const float a = std::min (smoothing, static_cast<float> (framesSeen - warmUpFrames) / static_cast<float> (framesSeen - warmUpFrames + 1));
                s[k] = s[k] * a + local * (1.0f - a);
                m[k] = std::min (m[k], s[k]);

                float lowest = m[k];

                for (std::size_t w = 0; w < subWindows; ++w)
                    lowest = std::min (lowest, history[w * freqSize + k]);

                noise[k] = lowest * minimumBias;

                // The bin keeps what both it and its neighbourhood say is voice
                // (a bin between two harmonics does not take their SNR); with no
                // measurable noise (a clean recording) it passes unchanged.
                const float own = std::min (binPower[k], local);
                const float keep = noise[k] <= silent
                                       ? 1.0f
                                       : std::clamp (1.0f - overSubtraction * noise[k] / std::max (own, silent), 0.0f, 1.0f);

                y[k] = Complex (y[k].real() + (x[k].real() - y[k].real()) * keep,
                                y[k].imag() + (x[k].imag() - y[k].imag()) * keep);
            }

            // Nor does a bin come out louder than it went in: the filter's taps
            // may add up to more than the bin held, which is never the voice.
            const float out = y[k].real() * y[k].real() + y[k].imag() * y[k].imag();

            if (out > binPower[k])
                y[k] *= out > silent ? std::sqrt (binPower[k] / out) : 0.0f;
        }

        if (framesSeen < warmUpFrames)
            continue;

        // The voice's level: the share of the voice (the power above the
        // floor) that the frame's gains keep, in amplitude, is made up by a
        // gain that moves towards it while the frame holds a voice and back to
        // 1 while it does not; no bin ends up louder than it came.
        double voice = 0.0, kept = 0.0, floorSum = 0.0;

        for (std::size_t k = 0; k < freqSize; ++k)
        {
            const float v = std::max (binPower[k] - noise[k], 0.0f);
            const float out = y[k].real() * y[k].real() + y[k].imag() * y[k].imag();
            const float g = binPower[k] > silent ? std::min (std::sqrt (out / binPower[k]), 1.0f) : 1.0f;
            voice += v;
            kept += g * v;
            floorSum += noise[k];
        }

        const bool voiced = voice > 2.0 * floorSum && kept > 0.0;
        const float target = voiced ? std::clamp (static_cast<float> (voice / kept), 1.0f, maximumMakeUp) : 1.0f;
        float& gain = makeUp[c];
        gain += (target - gain) * makeUpRate;

        if (gain > 1.0f)
            for (std::size_t k = 0; k < freqSize; ++k)
            {
                const float out = y[k].real() * y[k].real() + y[k].imag() * y[k].imag();
                const float most = out > silent ? std::sqrt (binPower[k] / out) : 1.0f;
                y[k] *= std::max (1.0f, std::min (gain, most));
            }
    }

    ++framesSeen;

    if (++frameInWindow == subWindowFrames)
    {
        // The window just ended becomes the newest of the past minima.
        frameInWindow = 0;
        const std::size_t slot = (framesSeen / subWindowFrames) % subWindows;

        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t k = 0; k < freqSize; ++k)
            {
                pastMinima[(c * subWindows + slot) * freqSize + k] = windowMinimum[c * freqSize + k];
                windowMinimum[c * freqSize + k] = std::numeric_limits<float>::max();
            }
    }
}

} // namespace denoiser
