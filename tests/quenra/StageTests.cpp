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
    return result;
}

std::vector<float> sum (std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}
} // namespace

TEST (SteadyNoiseMeter, ASteadyNoiseReadsAsSuchAtAnyLevelAndSpeechOverItStillDoesNot)
{
    // Minimum statistics follow the noise's own level: a noise 20 dB louder
    // reads as steady (under 0.08, where the processor takes the input for
    // steady noise), and speech 20 dB above either noise does not (over 0.25,
    // where the processor stops taking it so).
    for (const bool pink : { false, true })
        for (const double levelDb : { -60.0, -40.0 })
        {
            SCOPED_TRACE (std::string (pink ? "pink" : "white") + " noise at " + std::to_string (levelDb) + " dB");
            const auto n = noise (48000 * 6, pink, 7);
            const auto quiet = meter (atLevel (n, levelDb));
            const auto loud = meter (atLevel (n, levelDb + 20.0));
            const auto withSpeech = meter (sum (atLevel (n, levelDb), atLevel (speechFor (6.0), levelDb + 20.0)));
            std::printf ("%s %.0f: %.4f %.4f %.4f\n", pink ? "pink" : "white", levelDb, quiet.meanRatio, loud.meanRatio,
                         withSpeech.meanRatio);
            EXPECT_LT (quiet.meanRatio, 0.08f);
            EXPECT_LT (loud.meanRatio, 0.08f);
            EXPECT_GT (withSpeech.meanRatio, 0.25f);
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

namespace
{
/** Runs a dereverberator as the processor does (the dry input to the
    analyser, the same signal through the frames) and returns its output. */
std::vector<float> dereverberated (Dereverberator& d, const std::vector<float>& x, float room)
{
    std::vector<float> out (x.size(), 0.0f);
    for (std::size_t start = 0; start + 480 <= x.size(); start += 480)
    {
        std::array<float, 480> hopIn;
        for (int i = 0; i < 480; ++i)
            hopIn[(size_t) i] = x[start + (size_t) i] * scale;
        d.pushAnalysis (hopIn.data(), 480);
        for (int i = 0; i < 480; ++i)
        {
            d.inputFrame()[768 + d.fill] = hopIn[(size_t) i];
            out[start + (size_t) i] = d.outputBlock()[d.fill] / scale;
            if (++d.fill == Dereverberator::hopSize)
            {
                d.fill = 0;
                d.processFrame (room);
            }
        }
    }
    return out;
}

/** The median decay time of the 500 Hz to 2 kHz bands a fresh analyser
    measures in x, and the fewest estimates those bands hold. */
std::pair<float, int> measuredDecay (const std::vector<float>& x)
{
    RoomAnalyser a;
    std::vector<float> scaled (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        scaled[i] = x[i] * scale;
    a.push (scaled.data(), (int) scaled.size());
    std::array<float, 3> t { a.band (1).decayTime, a.band (2).decayTime, a.band (3).decayTime };
    std::sort (t.begin(), t.end());
    return { t[1], std::min ({ a.band (1).estimateCount, a.band (2).estimateCount, a.band (3).estimateCount }) };
}

std::vector<float> clicksInRoom (double rt60, int clicks, double spacing)
{
    const auto room = exponentialRoom (rt60, 0.0, 5);
    std::vector<float> x ((size_t) (48000.0 * spacing * (clicks + 1)), 0.0f);
    for (int c = 0; c < clicks; ++c)
    {
        const auto at = (size_t) (48000.0 * (0.2 + spacing * c));
        for (std::size_t n = 0; n < room.size() && at + n < x.size(); ++n)
            x[at + n] += 0.3f * room[n];
    }
    // A steady floor 70 dB under the clicks, as a real recording has.
    const auto floor = atLevel (noise (x.size(), true, 9), -80.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += floor[i];
    return x;
}
} // namespace

TEST (RoomEstimate, ClicksInARoomGiveItsDecayTimeAndFullConfidence)
{
    for (const double rt60 : { 0.5, 0.8, 1.0 })
    {
        Dereverberator d;
        const auto x = clicksInRoom (rt60, 12, rt60 + 0.6);
        dereverberated (d, x, 0.0f);
        d.updateRoomEstimate();
        std::printf ("room %.2f s: %.3f s, confidence %.3f, amount %.3f\n", rt60, d.getDecaySeconds(), d.getConfidence(), d.getAmount());
        EXPECT_NEAR (d.getDecaySeconds(), rt60, 0.15 * rt60) << rt60;
        EXPECT_EQ (d.getConfidence(), 1.0f) << rt60;
        EXPECT_EQ (d.getAmount(), 1.0f) << rt60;
    }

    // A dry room (0.15 s; the band filters' own ringing lengthens what is
    // measured a little) counts as dry and nothing is to be removed.
    Dereverberator dry;
    dereverberated (dry, clicksInRoom (0.15, 12, 0.6), 1.0f);
    dry.updateRoomEstimate();
    EXPECT_GT (dry.getDecaySeconds(), 0.1f);
    EXPECT_LT (dry.getDecaySeconds(), 0.22f);
    EXPECT_EQ (dry.getAmount(), 0.0f);
}

TEST (RoomEstimate, InputWithoutDecaysGivesNoConfidence)
{
    Dereverberator d;
    dereverberated (d, atLevel (noise (48000 * 8, true, 4), -20.0), 1.0f);
    d.updateRoomEstimate();
    EXPECT_LT (d.getConfidence(), 0.05f);
    EXPECT_EQ (d.getAmount(), 0.0f);
}

TEST (Dereverberator, RoomZeroIsTheInputOneFrameLaterWhateverTheEstimate)
{
    const auto x = convolved (speechFor (12.0), exponentialRoom (0.8, 3.0, 2));
    Dereverberator d;
    const auto out = dereverberated (d, x, 0.0f);
    d.updateRoomEstimate();
    EXPECT_GT (d.getAmount(), 0.5f);          // there was something to remove
    float worst = 0.0f, peak = 0.0f;
    for (std::size_t i = 1024; i < out.size() - 480; ++i)
    {
        worst = std::max (worst, std::abs (out[i] - x[i - 1024]));
        peak = std::max (peak, std::abs (x[i - 1024]));
    }
    EXPECT_LT (worst, 1e-6f * peak * 4.0f);
}

TEST (Dereverberator, ReverberantSpeechDecaysFasterAfterwardsAndStaysOneFrameLate)
{
    // The held-out voice in a room of 0.8 s (the reverberation 3 dB above the
    // direct sound), 12 s of it. The estimate settles in the first half; the
    // second half is measured before and after, by a fresh analyser each.
    const auto dryVoice = speechFor (12.0);
    const auto x = convolved (dryVoice, exponentialRoom (0.8, 3.0, 2));
    Dereverberator d;
    const auto out = dereverberated (d, x, 1.0f);
    EXPECT_EQ (d.getAmount(), 1.0f);       // speech's own decays read shorter than clicks': about 0.6 s

    const std::size_t half = x.size() / 2;
    const auto before = measuredDecay ({ x.begin() + (std::ptrdiff_t) half, x.end() - 1024 });
    const auto after = measuredDecay ({ out.begin() + (std::ptrdiff_t) half + 1024, out.end() });
    std::printf ("decay before %.3f s (%d), after %.3f s (%d)\n", before.first, before.second, after.first, after.second);
    ASSERT_GE (before.second, 3);
    ASSERT_GE (after.second, 3);
    EXPECT_LT (after.first, 0.75f * before.first);

    // Still one frame late: the output lines up with the direct voice at 1024.
    auto correlation = [&] (int lag) {
        double sum = 0.0;
        for (std::size_t i = half; i < out.size(); ++i)
            sum += (double) out[i] * dryVoice[i - (size_t) lag];
        return sum;
    };
    int best = 0;
    double bestValue = -1e30;
    for (int lag = 900; lag <= 1150; ++lag)
        if (const double c = correlation (lag); c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    EXPECT_EQ (best, 1024);
}
