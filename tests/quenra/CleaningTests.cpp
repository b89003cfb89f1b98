// Quenra cleaning speech as a host hears it: the held-out voice (a voice and
// words the model's training never used) in white and pink noise at 0 and
// 5 dB SNR through the whole plug-in with the stored trained model, measured
// against the clean voice at the reported latency; and the clean voice alone,
// which should come through with little change.

#include "QuenraTesting.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quenratesting;

namespace
{
constexpr int latency = 2944;
constexpr std::size_t settle = 24000;     // the features' running normalisations settle first

/** SNR in dB of `out` (latency samples late) against `clean`, from `settle` on. */
double snrOf (const std::vector<float>& clean, const juce::AudioBuffer<float>& out)
{
    double signal = 0.0, error = 0.0;
    for (std::size_t i = settle; i + latency < (std::size_t) out.getNumSamples() && i < clean.size(); ++i)
    {
        const double d = (double) out.getSample (0, (int) i + latency) - clean[i];
        signal += (double) clean[i] * clean[i];
        error += d * d;
    }
    return db (signal / error);
}

juce::AudioBuffer<float> throughQuenra (const std::vector<float>& x)
{
    QuenraProcessor p;
    setParam (p, "strength", 100.0f);
    prepare (p, 1, 48000.0, 512);
    auto in = bufferOf (x);
    in.setSize (1, (int) x.size() + latency, true, true);
    return run (p, in, 512);
}

/** Log-spectral distance in dB between `out` (latency late) and `clean`: the
    RMS over 1024-sample frames (half overlapping, Hann) and bins from 100 Hz
    to 8 kHz of the difference of their levels, over frames within 30 dB of
    the loudest. */
double logSpectralDistance (const std::vector<float>& clean, const juce::AudioBuffer<float>& out)
{
    juce::dsp::FFT fft (10);
    std::vector<float> a (2048), b (2048), window (1024);
    for (int i = 0; i < 1024; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (6.2831853f * (float) i / 1024.0f);
    std::vector<std::pair<double, double>> frames;      // (frame level, sum of squared differences)
    const int lo = 100 * 1024 / 48000 + 1, hi = 8000 * 1024 / 48000;
    for (std::size_t start = settle; start + 1024 < clean.size(); start += 512)
    {
        double level = 0.0;
        for (int i = 0; i < 1024; ++i)
        {
            a[(size_t) i] = clean[start + (size_t) i] * window[(size_t) i];
            b[(size_t) i] = out.getSample (0, (int) start + i + latency) * window[(size_t) i];
            level += (double) a[(size_t) i] * a[(size_t) i];
        }
        fft.performFrequencyOnlyForwardTransform (a.data());
        fft.performFrequencyOnlyForwardTransform (b.data());
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
        {
            const double d = db (((double) a[(size_t) k] * a[(size_t) k] + 1e-12) / ((double) b[(size_t) k] * b[(size_t) k] + 1e-12));
            sum += d * d;
        }
        frames.push_back ({ level, sum });
    }
    double loudest = 0.0;
    for (const auto& f : frames)
        loudest = std::max (loudest, f.first);
    double total = 0.0;
    int count = 0;
    for (const auto& f : frames)
        if (f.first > loudest * 1e-3)
        {
            total += f.second;
            count += hi - lo + 1;
        }
    return std::sqrt (total / count);
}
} // namespace

TEST (QuenraCleaning, SpeechInNoiseComesOutCleanerByMostOfTheEnginesOwnGain)
{
    // Measured through the plug-in, "Denoise" 100: 0.57 -> 8.78 and 5.57 ->
    // 12.75 dB (white noise at 0 and 5 dB), 0.55 -> 4.99 and 5.55 -> 9.22 dB
    // (pink); it is asked for three quarters of each gain.
    const auto& voice = testvectors::speech();
    struct Case { bool pink; double snrDb, engineGainDb; };
    for (const auto c : { Case { false, 0.0, 8.21 }, Case { false, 5.0, 7.18 }, Case { true, 0.0, 4.44 },
                          Case { true, 5.0, 3.67 } })
    {
        SCOPED_TRACE (std::string (c.pink ? "pink" : "white") + " noise at " + std::to_string (c.snrDb) + " dB");
        const auto n = noise (voice.size(), c.pink, 99);
        const double gain = std::sqrt (meanSquare (voice.data(), voice.size()) / meanSquare (n.data(), n.size())
                                       / std::pow (10.0, c.snrDb / 10.0));
        std::vector<float> mixture (voice.size());
        for (std::size_t i = 0; i < mixture.size(); ++i)
            mixture[i] = voice[i] + (float) gain * n[i];

        double before = 0.0, signal = 0.0;
        for (std::size_t i = settle; i < voice.size(); ++i)
        {
            signal += (double) voice[i] * voice[i];
            before += (double) (mixture[i] - voice[i]) * (mixture[i] - voice[i]);
        }
        before = db (signal / before);
        const double after = snrOf (voice, throughQuenra (mixture));
        std::printf ("%s noise at %.0f dB: %.2f dB before, %.2f dB after\n", c.pink ? "pink" : "white", c.snrDb, before, after);
        EXPECT_GT (after - before, 0.75 * c.engineGainDb) << "before " << before << " dB, after " << after << " dB";
    }
}

TEST (QuenraCleaning, ACleanVoicePassesWithLittleChange)
{
    // The log-spectral distance (0 dB for the voice untouched) of the clean
    // voice through the plug-in, against the same measure of the voice with
    // white noise at 10 dB SNR added, as a yardstick of what a small change is.
    // Measured: 1.64 dB and 35.1 dB of SNR against the clean voice, against
    // 21.8 dB for the noisy voice (figures in plugins/quenra/README.md): what
    // changes lies 30 dB under the voice, where the noisy voice at 10 dB SNR
    // carries its noise.
    const auto& voice = testvectors::speech();
    const auto out = throughQuenra (voice);
    const double distance = logSpectralDistance (voice, out);
    const double snr = snrOf (voice, out);

    const auto n = noise (voice.size(), false, 99);
    const double gain = std::sqrt (meanSquare (voice.data(), voice.size()) / meanSquare (n.data(), n.size()) / 10.0);
    juce::AudioBuffer<float> noisy (1, (int) voice.size() + latency);
    noisy.clear();
    for (std::size_t i = 0; i < voice.size(); ++i)
        noisy.setSample (0, (int) i + latency, voice[i] + (float) gain * n[i]);
    const double yardstick = logSpectralDistance (voice, noisy);

    std::printf ("clean voice: log-spectral distance %.2f dB (noisy voice at 10 dB: %.2f dB), SNR against itself %.2f dB\n",
                 distance, yardstick, snr);
    EXPECT_LT (distance, 0.2 * yardstick);
    EXPECT_LT (distance, 2.5);
    EXPECT_GT (snr, 30.0);
}
