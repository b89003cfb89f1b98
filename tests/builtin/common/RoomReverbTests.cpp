// The instruments' reverb, measured on noise: before the first echo can arrive
// the output is the input times the dry gain (juce::Reverb's own doubling of
// its dry level undone); a tail sleeps once it has fallen below the quiet level
// and a sleeping reverb wakes exactly as a fresh one; switching on ramps the dry
// sound from unity, a reset sets it at once.

#include "builtin/common/RoomReverb.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using builtin::RoomReverb;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;

// The shortest way through juce::Reverb (its first comb, 1116 frames at
// 44.1 kHz) takes 25 ms: everything before is the dry sound alone.
constexpr int beforeEchoes = (int) (0.019 * rate);

juce::AudioBuffer<float> stereoNoise (int frames, float amplitude, int seed)
{
    juce::AudioBuffer<float> b (2, frames);
    juce::Random r (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, amplitude * (2.0f * r.nextFloat() - 1.0f));
    return b;
}

/** Processes `in` in place in blocks, the second channel left out for mono. */
void processBlocks (RoomReverb& reverb, juce::AudioBuffer<float>& in, bool mono = false, int blockSize = block)
{
    for (int start = 0; start < in.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, in.getNumSamples() - start);
        reverb.process (in.getWritePointer (0, start), mono ? nullptr : in.getWritePointer (1, start), n);
    }
}

RoomReverb::Settings settingsOf (float wet, float dry, float room = 0.8f)
{
    RoomReverb::Settings s;
    s.roomSize = room;
    s.damping = 0.4f;
    s.wetLevel = wet;
    s.dryGain = dry;
    return s;
}

double levelDb (const juce::AudioBuffer<float>& b, int channel, int frames)
{
    juce::AudioBuffer<float> part (1, frames);
    part.copyFrom (0, 0, b, channel, 0, frames);
    return measure::toDecibels (measure::rms (part, 0));
}
} // namespace

TEST (RoomReverb, BeforeItsFirstEchoTheOutputIsTheInputAtTheDryGain)
{
    struct Case { const char* what; float wet, dry; bool mono; };
    const Case table[] {
        { "keys at 1 %", 0.0055f, 1.0f - 0.0035f, false },
        { "orchestra at 20 %", 0.1f, 0.94f, false },
        { "guitar at 100 %", 0.42f, 0.65f, false },
        { "synth at mix 1", 1.0f, 0.5f, false },
        { "one channel at 100 %", 0.55f, 0.65f, true },
        { "dry gain 0 (a send)", 0.42f, 0.0f, false },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        RoomReverb reverb;
        reverb.prepare (rate);
        reverb.setSettings (settingsOf (c.wet, c.dry));

        const auto input = stereoNoise (beforeEchoes, 0.5f, 7);
        auto out = input;
        processBlocks (reverb, out, c.mono);

        for (int ch = 0; ch < (c.mono ? 1 : 2); ++ch)
        {
            if (c.dry == 0.0f)
            {
                EXPECT_EQ (measure::peak (out, ch), 0.0f);
                continue;
            }
            EXPECT_NEAR (levelDb (out, ch, beforeEchoes) - levelDb (input, ch, beforeEchoes), 20.0 * std::log10 (c.dry), 0.01);
            juce::AudioBuffer<float> expected (1, beforeEchoes), got (1, beforeEchoes);
            expected.copyFrom (0, 0, input.getReadPointer (ch), beforeEchoes, c.dry);
            got.copyFrom (0, 0, out, ch, 0, beforeEchoes);
            EXPECT_LT (measure::nullTestDb (got, expected), -100.0);
        }
    }
}

TEST (RoomReverb, ATailSleepsBelowTheQuietLevelAndWakesAsAFreshReverb)
{
    const auto settings = settingsOf (0.3f, 0.8f, 0.85f);
    RoomReverb reverb;
    reverb.prepare (rate);
    reverb.setSettings (settings);
    EXPECT_TRUE (reverb.isAsleep());     // nothing has come in yet

    // Beside it, juce::Reverb as it is, never sleeping, its dry level halved.
    juce::Reverb plain;
    juce::Reverb::Parameters p;
    p.roomSize = settings.roomSize;
    p.damping = settings.damping;
    p.wetLevel = settings.wetLevel;
    p.dryLevel = settings.dryGain / 2.0f;
    plain.setParameters (p);
    plain.setSampleRate (rate);

    // A 50 ms burst, then 20 s of silence in blocks.
    auto ours = stereoNoise ((int) (20.0 * rate), 0.5f, 3);
    for (int c = 0; c < 2; ++c)
        ours.clear (c, (int) (0.05 * rate), ours.getNumSamples() - (int) (0.05 * rate));
    auto theirs = ours;
    double sleptAt = -1.0;
    float beforeSleep = 0.0f, afterSleep = 0.0f;

    for (int start = 0; start < ours.getNumSamples(); start += block)
    {
        reverb.process (ours.getWritePointer (0, start), ours.getWritePointer (1, start), block);
        plain.processStereo (theirs.getWritePointer (0, start), theirs.getWritePointer (1, start), block);

        for (int c = 0; c < 2; ++c)
            for (int i = start; i < start + block; ++i)
            {
                const auto difference = std::abs (ours.getSample (c, i) - theirs.getSample (c, i));
                auto& worst = sleptAt < 0.0 ? beforeSleep : afterSleep;
                worst = std::max (worst, difference);
            }

        if (sleptAt < 0.0 && reverb.isAsleep())
            sleptAt = (start + block) / rate;
    }

    // Awake it is juce::Reverb at half the dry level; it sleeps within seconds,
    // not before its tail has rung for a while, and what it leaves out from
    // then on lies 90 dB down.
    EXPECT_LT (beforeSleep, 1.0e-7f);
    ASSERT_GT (sleptAt, 0.0) << "the tail never slept";
    EXPECT_GT (sleptAt, 2.0);
    EXPECT_LT (sleptAt, 12.0);
    EXPECT_LT (afterSleep, 3.0e-5f);

    // Asleep, a quiet input passes at the dry gain and nothing more.
    auto whisper = stereoNoise (block * 4, 0.5f * RoomReverb::quietLevel, 5);
    auto whispered = whisper;
    processBlocks (reverb, whispered);
    EXPECT_TRUE (reverb.isAsleep());
    whisper.applyGain (settings.dryGain);
    EXPECT_LT (measure::nullTestDb (whispered, whisper), -120.0);

    // The next sound wakes it with empty delay lines: as a reverb never used.
    RoomReverb fresh;
    fresh.prepare (rate);
    fresh.setSettings (settings);
    auto second = stereoNoise ((int) (0.4 * rate), 0.5f, 11);
    auto reference = second;
    processBlocks (reverb, second);
    processBlocks (fresh, reference);
    EXPECT_FALSE (reverb.isAsleep());
    EXPECT_LT (measure::nullTestDb (second, reference), -140.0);
}

TEST (RoomReverb, SwitchingOnRampsTheDryFromUnityAndAResetSetsItAtOnce)
{
    struct Case { const char* what; bool switchOn; float firstGain; };
    const Case table[] {
        { "switched on", true, 1.0f },
        { "reset", false, 0.5f },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        RoomReverb reverb;
        reverb.prepare (rate);
        reverb.setSettings (settingsOf (0.2f, 1.0f));
        auto warm = stereoNoise (block * 8, 0.5f, 1);
        processBlocks (reverb, warm);

        if (c.switchOn)
            reverb.switchOn();
        else
            reverb.reset();
        reverb.setSettings (settingsOf (0.2f, 0.5f));

        // A steady 1 in, before any echo: the output is the dry gain itself.
        juce::AudioBuffer<float> ones (2, beforeEchoes);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, beforeEchoes);
        processBlocks (reverb, ones);

        EXPECT_NEAR (ones.getSample (0, 0), c.firstGain, 0.01f);
        // JUCE ramps its gains over 10 ms; from then on the settings hold.
        for (int i = (int) (0.0105 * rate); i < beforeEchoes; i += 16)
            EXPECT_NEAR (ones.getSample (1, i), 0.5f, 1.0e-4f);
        for (int i = 1; i < (int) (0.0105 * rate); ++i)
            EXPECT_LE (ones.getSample (0, i), ones.getSample (0, i - 1) + 1.0e-6f);
    }
}
