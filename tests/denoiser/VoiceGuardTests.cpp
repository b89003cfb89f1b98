// The engine's voice guard: the noise floor it measures in steady noise, what
// it keeps of a frame the networks silenced (what stands above the floor,
// nothing of the noise itself, all of a recording without noise), and its
// state's copy. Frames come from the engine's own analysis (StftState), so
// the floor's bias is checked on overlapping frames as the engine makes them.

#include "DenoiserTesting.h"
#include "denoiser/DenoiseCore.h"
#include "denoiser/Denoiser.h"
#include "denoiser/StftState.h"
#include "denoiser/VoiceGuard.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using namespace denoiser;

namespace
{
constexpr std::size_t fft = 960, hop = 480, bins = fft / 2 + 1;

/** White or pink (three one-pole sections) noise of the given RMS. */
std::vector<float> steadyNoise (std::size_t length, bool pink, float rms, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal;
    std::vector<float> out (length);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    double sum = 0.0;

    for (auto& x : out)
    {
        const float w = normal (random);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        x = pink ? b0 + b1 + b2 + w * 0.1848f : w;
        sum += (double) x * x;
    }

    const auto scale = (float) (rms / std::sqrt (sum / (double) length));

    for (auto& x : out)
        x *= scale;

    return out;
}

/** The analysis frames of a signal, as the engine makes them. */
std::vector<std::vector<Complex>> framesOf (const std::vector<float>& x)
{
    StftState stft (48000, fft, hop, 32, 2);
    std::vector<std::vector<Complex>> frames;

    for (std::size_t start = 0; start + hop <= x.size(); start += hop)
    {
        frames.emplace_back (bins);
        stft.analyse (x.data() + start, frames.back().data());
    }

    return frames;
}

double powerOf (Complex z) { return (double) std::norm (z); }
} // namespace

TEST (VoiceGuard, MeasuresTheFloorOfSteadyNoiseWithinADecibel)
{
    struct Case { bool pink; float rms; };

    for (const auto [pink, rms] : { Case { false, 0.1f }, Case { false, 0.001f }, Case { true, 0.05f } })
    {
        SCOPED_TRACE (std::string (pink ? "pink" : "white") + " noise at RMS " + std::to_string (rms));
        const auto frames = framesOf (steadyNoise (48000 * 4, pink, rms, 5));
        VoiceGuard guard (1, bins);
        std::vector<double> mean (bins, 0.0);
        std::vector<Complex> out (bins);

        for (std::size_t f = 0; f < frames.size(); ++f)
        {
            out = frames[f];
            guard.apply (frames[f].data(), out.data());

            for (std::size_t k = 0; k < bins; ++k)
                mean[k] += powerOf (frames[f][k]) / (double) frames.size();
        }

        // The floor against the noise's mean power, averaged in dB over the
        // bins away from the ends (pink noise falls 30 dB across them).
        double sumDb = 0.0;
        int counted = 0;

        for (std::size_t k = 10; k < bins - 10; ++k, ++counted)
            sumDb += 10.0 * std::log10 (guard.noiseFloor (0, k) / mean[k]);

        EXPECT_NEAR (sumDb / counted, 0.0, 1.0);
    }
}

TEST (VoiceGuard, BringsBackWhatStandsAboveTheFloorAndNoneOfTheNoise)
{
    // White noise with a tone 30 dB above it in its bin that sounds for 0.4 s
    // of every second (as a voice pauses; a tone that never stops is noise to
    // a floor measured by minima), and a network that silences everything:
    // the tone comes back nearly whole, the noise not.
    auto x = steadyNoise (48000 * 4, false, 0.01f, 7);
    const double toneBin = 100.0, frequency = toneBin * 48000.0 / fft;
    const auto sounding = [] (std::size_t sample) { return sample % 48000 >= 24000 && sample % 48000 < 43200; };

    for (std::size_t i = 0; i < x.size(); ++i)
        if (sounding (i))
            x[i] += 0.3f * (float) std::sin (2.0 * 3.14159265358979 * frequency * (double) i / 48000.0);

    const auto frames = framesOf (x);
    VoiceGuard guard (1, bins);
    double toneIn = 0.0, toneOut = 0.0, noiseIn = 0.0, noiseOut = 0.0;

    for (std::size_t f = 0; f < frames.size(); ++f)
    {
        std::vector<Complex> out (bins, Complex {});
        guard.apply (frames[f].data(), out.data());

        if (f < 150)
            continue;   // the floor's first 1.5 s

        // Frame f ends with sample (f + 1) x hop: whole frames of the tone.
        if (sounding ((f + 1) * hop - 1) && sounding ((f + 1) * hop - fft))
        {
            toneIn += powerOf (frames[f][100]);
            toneOut += powerOf (out[100]);
            continue;
        }

        for (std::size_t k = 200; k < 480; ++k)
        {
            noiseIn += powerOf (frames[f][k]);
            noiseOut += powerOf (out[k]);
        }
    }

    EXPECT_GT (10.0 * std::log10 (toneOut / toneIn), -0.5);
    EXPECT_LT (10.0 * std::log10 (noiseOut / noiseIn), -20.0);
}

TEST (VoiceGuard, ARecordingWithoutNoisePassesWhateverTheNetworksDid)
{
    // A tone after digital silence: no noise floor to be measured, so every
    // bin of every frame passes exactly as it came.
    std::vector<float> x (48000 * 2, 0.0f);

    for (std::size_t i = 24000; i < x.size(); ++i)
        x[i] = 0.2f * (float) std::sin (2.0 * 3.14159265358979 * 440.0 * (double) i / 48000.0);

    const auto frames = framesOf (x);
    VoiceGuard guard (1, bins);
    std::size_t changed = 0;

    for (const auto& frame : frames)
    {
        std::vector<Complex> out (bins, Complex {});
        guard.apply (frame.data(), out.data());

        for (std::size_t k = 0; k < bins; ++k)
            changed += out[k] != frame[k] ? 1 : 0;
    }

    EXPECT_EQ (changed, 0u);
}

TEST (VoiceGuard, ACopyContinuesExactlyWhereTheOriginalStands)
{
    const auto frames = framesOf (steadyNoise (48000 * 3, true, 0.05f, 11));
    VoiceGuard original (1, bins), copy (1, bins);
    std::vector<Complex> a (bins), b (bins);

    for (std::size_t f = 0; f < 130; ++f)
    {
        std::fill (a.begin(), a.end(), Complex {});
        original.apply (frames[f].data(), a.data());
    }

    copy.copyStateFrom (original);

    for (std::size_t f = 130; f < frames.size(); ++f)
    {
        std::fill (a.begin(), a.end(), Complex {});
        std::fill (b.begin(), b.end(), Complex {});
        original.apply (frames[f].data(), a.data());
        copy.apply (frames[f].data(), b.data());
        ASSERT_EQ (a, b) << "frame " << f;
    }
}

TEST (VoiceGuard, TheCallableEngineGuardsAndTheBareEngineOnlyWhenAsked)
{
    const auto bytes = denoisertesting::archiveBytes (denoisertesting::identityRecipe());
    auto* guarded = createFromArchive (bytes.data(), bytes.size(), 100.0f);
    auto* bare = createFromArchive (bytes.data(), bytes.size(), 100.0f, false);
    ASSERT_NE (guarded, nullptr);
    ASSERT_NE (bare, nullptr);
    EXPECT_NE (engineOf (guarded)->getVoiceGuard(), nullptr);
    EXPECT_EQ (engineOf (bare)->getVoiceGuard(), nullptr);
    // Engines with and without the guard do not take each other's state in place.
    EXPECT_FALSE (engineOf (guarded)->sharesModelsWith (*engineOf (bare)));
    denoiser_free (guarded);
    denoiser_free (bare);

    auto engine = DenoiseCore::create (ModelArchive::load (bytes.data(), bytes.size()).value(), denoisertesting::createParams());
    ASSERT_TRUE (engine.ok());
    EXPECT_EQ (engine.value().getVoiceGuard(), nullptr);
}

TEST (VoiceGuard, NoBinComesOutLouderThanItWentIn)
{
    const auto frames = framesOf (steadyNoise (48000, false, 0.05f, 3));
    VoiceGuard guard (1, bins);
    double worst = 0.0;

    for (const auto& frame : frames)
    {
        std::vector<Complex> out (bins);

        for (std::size_t k = 0; k < bins; ++k)
            out[k] = frame[k] * Complex (0.0f, 3.0f);   // three times as loud, turned

        guard.apply (frame.data(), out.data());

        for (std::size_t k = 0; k < bins; ++k)
            worst = std::max (worst, std::abs (out[k]) / std::max (1e-30, (double) std::abs (frame[k])));
    }

    EXPECT_LT (worst, 1.0 + 1e-5);
    EXPECT_GT (worst, 0.999);
}

TEST (VoiceGuard, TheGuardedEngineLosesNoVoiceToTheSilenceSkip)
{
    // A clean voice passed unmasked (the networks' SNR over their upper stage
    // threshold) and then a pause of digital silence: the bare engine skips
    // from the first quiet hop on and the last hops of the voice, still in its
    // queues, are lost (and come out late when the input resumes); the guarded
    // engine waits until the input has been quiet long enough to hold no voice.
    const std::size_t hop = 480, delay = 1440;
    auto input = denoisertesting::testSignal (hop * 10, 0.05f, 0.3f);
    input.resize (hop * 22, 0.0f);
    const auto resumed = denoisertesting::testSignal (hop * 6, 0.05f, 0.3f, 21);
    input.insert (input.end(), resumed.begin(), resumed.end());

    const auto worstAgainstDelayedInput = [&] (bool guarded)
    {
        auto params = denoisertesting::createParams();
        params.voiceGuard = guarded;
        auto archive = denoisertesting::archiveFor (denoisertesting::identityRecipe (40.0f));
        auto engine = DenoiseCore::create (std::move (archive), params);

        if (! engine.ok())
            throw std::runtime_error (engine.error().message);

        const auto run = denoisertesting::runHops (engine.value(), input);
        double worst = 0.0;

        for (std::size_t i = delay; i < run.output.size(); ++i)
            worst = std::max (worst, (double) std::abs (run.output[i] - input[i - delay]));

        return worst;
    };

    EXPECT_LT (worstAgainstDelayedInput (true), 1e-5);
    EXPECT_GT (worstAgainstDelayedInput (false), 0.1);
}
