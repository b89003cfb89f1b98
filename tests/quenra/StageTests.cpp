// Quenra's two side stages measured on their own: the steady-noise meter's
// noise estimate and retained share, the room analyser's decay times and the
// dereverberator's removal of late reverberation.

#include "plugins/quenra/dsp/QuenraStages.h"
#include "QuenraTesting.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quenratesting;

namespace
{
constexpr float scale = 32768.0f;

struct MeterRun
{
    float noiseDb = 0.0f;
    float meanRatio = 0.0f;          // over the last second
    float lowestRatio = 1.0f;        // over the last second
};

/** Runs a fresh meter, set as the processor sets it, over a signal (full
    scale 1) and reads it at the end. */
MeterRun meter (const std::vector<float>& x)
{
    SteadyNoiseMeter m;
    m.reset();
    m.setGainFloor (std::pow (10.0f, -45.0f / 20.0f));
    m.setOverSubtraction (5.0f);
    std::array<float, SteadyNoiseMeter::frameSize> frame;
    MeterRun result;
    const std::size_t frames = x.size() / SteadyNoiseMeter::frameSize;
    const std::size_t lastSecond = frames - 48000 / SteadyNoiseMeter::frameSize;
    double sum = 0.0;
    for (std::size_t f = 0; f < frames; ++f)
    {
        for (int i = 0; i < SteadyNoiseMeter::frameSize; ++i)
            frame[(size_t) i] = x[f * SteadyNoiseMeter::frameSize + (size_t) i] * scale;
        m.processFrame (frame.data());
        if (f >= lastSecond)
        {
            sum += m.retainedRatio;
            result.lowestRatio = std::min (result.lowestRatio, m.retainedRatio);
        }
    }
    result.meanRatio = (float) (sum / (double) (frames - lastSecond));
    result.noiseDb = m.noiseLevelDb();
    return result;
}

std::vector<float> sum (std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}
} // namespace

TEST (SteadyNoiseMeter, ItReadsASteadyNoisesLevelWithOrWithoutSpeechOverIt)
{
    // Minimum statistics read the lowest smoothed power of the last 1.5 s or
    // so, which for a steady noise lies a fixed distance below its mean: a step
    // of the noise's level moves the reading by as much, and speech 20 dB
    // above the noise does not move it.
    for (const bool pink : { false, true })
        for (const double levelDb : { -60.0, -40.0 })
        {
            SCOPED_TRACE (std::string (pink ? "pink" : "white") + " noise at " + std::to_string (levelDb) + " dB");
            const auto n = noise (48000 * 6, pink, 7);
            const auto quiet = meter (atLevel (n, levelDb));
            const auto loud = meter (atLevel (n, levelDb + 20.0));
            const auto withSpeech = meter (sum (atLevel (n, levelDb), atLevel (speechFor (6.0), levelDb + 20.0)));
            std::printf ("%s %.0f: %.2f %.2f %.2f dB\n", pink ? "pink" : "white", levelDb, quiet.noiseDb, loud.noiseDb, withSpeech.noiseDb);
            EXPECT_NEAR (loud.noiseDb - quiet.noiseDb, 20.0, 1.0);
            EXPECT_NEAR (withSpeech.noiseDb, quiet.noiseDb, 1.0);
        }
}

TEST (SteadyNoiseMeter, SteadyNoiseKeepsLittleSpeechKeepsNearlyAllAndSilenceReadsOne)
{
    for (const bool pink : { false, true })
    {
        const auto steady = meter (atLevel (noise (48000 * 6, pink, 3), -30.0));
        std::printf ("steady %d: mean %.4f lowest %.4f\n", pink, steady.meanRatio, steady.lowestRatio);
        EXPECT_LT (steady.meanRatio, 0.08f) << pink;
    }

    const auto speech = meter (sum (atLevel (noise (48000 * 6, false, 5), -70.0), atLevel (speechFor (6.0), -25.0)));
    std::printf ("speech: mean %.4f lowest %.4f\n", speech.meanRatio, speech.lowestRatio);
    EXPECT_GT (speech.meanRatio, 0.5f);

    const auto silence = meter (std::vector<float> (48000 * 2, 0.0f));
    EXPECT_EQ (silence.meanRatio, 1.0f);
    EXPECT_EQ (silence.lowestRatio, 1.0f);
}

TEST (SteadyNoiseMeter, AfterAResetSteadyNoiseReadsAsSuchFromTheThirdSegmentOn)
{
    // The reset's zeros in the window must not become the first segment's
    // minimum (which would stay in the history for eight segments, 1.5 s).
    for (const bool pink : { false, true })
    {
        SteadyNoiseMeter m;
        m.reset();
        m.setGainFloor (std::pow (10.0f, -45.0f / 20.0f));
        m.setOverSubtraction (5.0f);
        const auto x = atLevel (noise (48000, pink, 17), -30.0);
        double sumThird = 0.0;
        for (int f = 0; f < 3 + 3 * SteadyNoiseMeter::segmentLength; ++f)
        {
            std::array<float, SteadyNoiseMeter::frameSize> frame;
            for (int i = 0; i < SteadyNoiseMeter::frameSize; ++i)
                frame[(size_t) i] = x[(size_t) (f * SteadyNoiseMeter::frameSize + i)] * scale;
            m.processFrame (frame.data());
            if (f >= 3 + 2 * SteadyNoiseMeter::segmentLength)
                sumThird += m.retainedRatio;
        }
        EXPECT_LT (sumThird / SteadyNoiseMeter::segmentLength, 0.08) << pink;
    }
}
