// Quenra at rest (its defaults: nothing the engine or the room stage works out
// reaches the sound): the rest path gives the full path's output to the bit,
// leaving rest holds the sound at rest while the engine settles, and the room
// is estimated at rest only while an editor watches.

#include "QuenraTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace quenratesting;

namespace
{
DenoiserState* noEngine() { return nullptr; }

float nullResidual (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int delay, int from, int to)
{
    float worst = 0.0f;
    for (int i = from; i < to; ++i)
        worst = std::max (worst, std::abs (out.getSample (0, i) - in.getSample (0, i - delay)));
    return worst;
}

struct RestCase
{
    const char* name;
    float gainDb;
    int bypassOnBlock, bypassOffBlock;  // -1: never
    bool silenceInside;                 // 3.5 s of digital silence in channel 0 after the first second
};

class QuenraRest : public ::testing::TestWithParam<RestCase>
{
};

TEST_P (QuenraRest, GivesTheFullPathsOutputToTheBit)
{
    // The voice gate on with a threshold of 0 opens on every hop: the full path
    // then sounds as at rest, so the two must agree sample for sample, through
    // the gate's fade-in, the output gain, a bypass and its thirty dry hops, and
    // the silence pause.
    const auto c = GetParam();
    QuenraProcessor resting (&noEngine), full (&noEngine);
    // An editor's watch keeps the stages running at rest (without one the
    // input goes by them, below): their rest path is what is held here.
    const tolva::EditorWatch watch (resting.meterWatch);
    setParam (full, "gate", 1.0f);
    setParam (full, "thresh", 0.0f);
    for (auto* p : { &resting, &full })
    {
        setParam (*p, "gain", c.gainDb);
        prepare (*p, 2, 48000.0, 512);
    }

    auto input = testsignals::whiteNoise (48000 * 7, 0.2f, 2, 23);
    if (c.silenceInside)
        input.clear (0, 48000, 48000 * 7 / 2);
    auto blocks = [&] (QuenraProcessor& p) {
        return run (p, input, 512, [&] (int start) {
            if (start / 512 == c.bypassOnBlock)
                setParam (p, "bypass", 1.0f);
            if (start / 512 == c.bypassOffBlock)
                setParam (p, "bypass", 0.0f);
        });
    };
    const auto a = blocks (resting);
    const auto b = blocks (full);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()))
            << c.name << " channel " << ch;
    EXPECT_GT (a.getRMSLevel (0, 48000 * 6, 48000), 0.02f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, QuenraRest,
                          ::testing::Values (RestCase { "defaults", 0.0f, -1, -1, false },
                                             RestCase { "gain", -7.5f, -1, -1, false },
                                             RestCase { "bypass", 4.0f, 150, 300, false },
                                             RestCase { "silence", 0.0f, -1, -1, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (QuenraRest, LeavingRestKeepsThirtyHopsAtRestThenTheEngineIsHeard)
{
    // "Denoise" moves from 0 to 100 after a second at rest: the engine has
    // rested, so for thirty hops it runs on while the output is still the
    // delayed input; then the denoised sound takes over. Nothing allocates.
    QuenraProcessor p;
    prepare (p, 1, 48000.0, 480);
    const auto input = testsignals::whiteNoise (48000 * 3, 0.2f, 1, 29);
    juce::AudioBuffer<float> first (1, 48000), second (1, 96000);
    first.copyFrom (0, 0, input, 0, 0, 48000);
    second.copyFrom (0, 0, input, 0, 48000, 96000);
    run (p, first, 480);
    setParam (p, "strength", 100.0f);
    const auto out = run (p, second, 480);
    // A hop's mix leaves behind the room stage's 1024 samples and the output
    // queue's 480.
    const int heard = 480 + 30 * 480 + 1024;
    EXPECT_LT (nullResidual (out, second, 2944, 2944, heard), 1e-4f);
    EXPECT_GT (nullResidual (out, second, 2944, heard, heard + 480), 0.05f);
    EXPECT_LT (out.getRMSLevel (0, 48000, 48000), 0.5f * second.getRMSLevel (0, 48000, 48000))
        << "white noise is mostly removed once the engine is heard";
}

TEST (QuenraRest, TheRoomIsEstimatedAtRestOnlyWhileAnEditorWatchesAndRemovedOnceRoomIsRaised)
{
    // The held-out voice in a room of 0.8 s. At rest the room analyser runs
    // only for an editor's room line; raised "Room" then removes reverberation
    // either way (without a watch the analyser starts when the rest ends).
    const auto reverberant = bufferOf (convolved (speechFor (12.0), exponentialRoom (0.8, 3.0, 2)));
    juce::AudioBuffer<float> head (1, 48000 * 6), tail (1, reverberant.getNumSamples() - 48000 * 6);
    head.copyFrom (0, 0, reverberant, 0, 0, head.getNumSamples());
    tail.copyFrom (0, 0, reverberant, 0, head.getNumSamples(), tail.getNumSamples());

    for (const bool watched : { false, true })
    {
        QuenraProcessor p (&noEngine);
        prepare (p, 1, 48000.0, 512);
        std::unique_ptr<tolva::EditorWatch> watch;
        if (watched)
            watch = std::make_unique<tolva::EditorWatch> (p.meterWatch);
        run (p, head, 512);
        if (watched)
            EXPECT_GT (p.roomDecaySeconds.load(), 0.37f);
        else
            EXPECT_EQ (p.roomConfidence.load(), 0.0f);

        setParam (p, "room", 100.0f);
        const auto out = run (p, head, 512);
        const auto outTail = run (p, tail, 512);
        (void) out;
        EXPECT_GT (p.roomAmount.load(), 0.5f) << "watched " << watched;
        double removed = 0.0, kept = 0.0;
        for (int i = 2944; i < tail.getNumSamples(); ++i)
        {
            const double d = outTail.getSample (0, i) - tail.getSample (0, i - 2944);
            removed += d * d;
            kept += (double) tail.getSample (0, i - 2944) * tail.getSample (0, i - 2944);
        }
        EXPECT_GT (removed / kept, 0.02) << "watched " << watched;
    }
}
} // namespace


// At rest with no editor watching, the input goes by the stages on one line:
// the output is the input delayed by the latency times the output gain, to
// the bit, for any block length; the stages' own rest path (kept running by a
// watch) sounds the same to within their overlap-add's rounding.
struct PassCase
{
    float gainDb;
    int block;
};

class QuenraPassThrough : public ::testing::TestWithParam<PassCase>
{
};

TEST_P (QuenraPassThrough, IsTheInputDelayedByTheLatencyAndSoundsAsTheStagesRestPath)
{
    const auto c = GetParam();
    QuenraProcessor passing (&noEngine), staged (&noEngine);
    const tolva::EditorWatch watch (staged.meterWatch);
    for (auto* p : { &passing, &staged })
    {
        setParam (*p, "gain", c.gainDb);
        prepare (*p, 2, 48000.0, c.block);
    }
    const auto input = testsignals::whiteNoise (48000 * 3, 0.2f, 2, 31);
    const auto out = run (passing, input, c.block);
    const auto reference = run (staged, input, c.block);
    const float g = std::pow (10.0f, c.gainDb / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), i < 2944 ? 0.0f : input.getSample (ch, i - 2944) * g)
                << "channel " << ch << " sample " << i;

    // After the stages' gate has come up from the silence they start with.
    float peak = 0.0f, worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 48000; i < input.getNumSamples(); ++i)
        {
            peak = std::max (peak, std::abs (reference.getSample (ch, i)));
            worst = std::max (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
        }
    std::printf ("against the stages' rest path: %.1f dB re peak\n", 20.0 * std::log10 (worst / peak));
    EXPECT_LT (20.0 * std::log10 (worst / peak), -95.0) << "against the stages' rest path";
}

INSTANTIATE_TEST_SUITE_P (Cases, QuenraPassThrough,
                          ::testing::Values (PassCase { 0.0f, 480 }, PassCase { 0.0f, 1 }, PassCase { -7.5f, 333 },
                                             PassCase { 3.0f, 4096 }),
                          [] (const auto& info) {
                              const int tenths = (int) std::lround (info.param.gainDb * 10);
                              return (tenths < 0 ? "cut" : "gain") + std::to_string (std::abs (tenths)) + "_blocks"
                                     + std::to_string (info.param.block);
                          });

TEST (QuenraPassThrough, TheStagesTakeOverAndHandBackInTimeForEveryBlockLength)
{
    // The output gain moves and comes back, then "Room" is raised and
    // lowered, at the same samples for every block length: the stages take
    // over from the line and hand back to it without a step, and every block
    // length hears the same.
    const auto input = testsignals::whiteNoise (48000 * 6, 0.2f, 2, 37);
    const auto render = [&] (int block) {
        QuenraProcessor p (&noEngine);
        prepare (p, 2, 48000.0, block);
        return run (p, input, block, [&] (int start) {
            if (start == 4096 * 12)
                setParam (p, "gain", -6.0f);
            if (start == 4096 * 24)
                setParam (p, "gain", 0.0f);
            if (start == 4096 * 36)
                setParam (p, "room", 100.0f);
            if (start == 4096 * 48)
                setParam (p, "room", 0.0f);
        });
    };
    const auto reference = render (512);
    // Until the gain moves, and once it is back and the stages have handed
    // back, the output is the delayed input.
    EXPECT_LT (nullResidual (reference, input, 2944, 2944, 4096 * 12), 1e-6f);
    EXPECT_LT (nullResidual (reference, input, 2944, 4096 * 24 + 48000, 4096 * 36), 1e-4f);
    float largestStep = 0.0f, inputStep = 0.0f;
    for (int i = 2944 + 2; i < 4096 * 36; ++i)
    {
        const auto second = [] (const juce::AudioBuffer<float>& b, int at) {
            return std::abs (b.getSample (0, at) - 2.0f * b.getSample (0, at - 1) + b.getSample (0, at - 2));
        };
        largestStep = std::max (largestStep, second (reference, i));
        inputStep = std::max (inputStep, second (input, i - 2944));
    }
    EXPECT_LT (largestStep, inputStep * 1.01f) << "no step sharper than the input's own";
    for (const int block : { 64, 4096 })
    {
        const auto out = render (block);
        float peak = 0.0f, worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                peak = std::max (peak, std::abs (reference.getSample (ch, i)));
                worst = std::max (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
            }
        std::printf ("blocks of %d against 512: %.1f dB re peak\n", block, 20.0 * std::log10 (std::max (worst, 1.0e-30f) / peak));
        EXPECT_LT (20.0 * std::log10 (std::max (worst, 1.0e-30f) / peak), -90.0) << "blocks of " << block;
    }
}

// Where Quenra resamples (44.1 and 96 kHz), its rest is the input delayed by
// the latency too: the whole band, which the stages' way through 48 kHz would
// narrow and smear between samples, for any block length.
struct ResampledRestCase
{
    double rate;
    int block;
    float gainDb;
};

class QuenraPassThroughResampled : public ::testing::TestWithParam<ResampledRestCase>
{
};

TEST_P (QuenraPassThroughResampled, IsTheWholeBandDelayedByTheLatency)
{
    const auto c = GetParam();
    QuenraProcessor p (&noEngine);
    setParam (p, "gain", c.gainDb);
    prepare (p, 2, c.rate, c.block);
    ASSERT_TRUE (p.isResampling());
    const int latency = p.getLatencySamples();
    const auto input = testsignals::whiteNoise ((int) c.rate * 2, 0.2f, 2, 41);
    const auto out = run (p, input, c.block);
    const float g = std::pow (10.0f, c.gainDb / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency) * g)
                << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, QuenraPassThroughResampled,
                          ::testing::Values (ResampledRestCase { 44100.0, 441, 0.0f }, ResampledRestCase { 44100.0, 1, 0.0f },
                                             ResampledRestCase { 96000.0, 333, -7.5f }, ResampledRestCase { 96000.0, 4096, 3.0f }),
                          [] (const auto& info) {
                              const int tenths = (int) std::lround (info.param.gainDb * 10);
                              return std::to_string ((int) info.param.rate) + "Hz_" + (tenths < 0 ? "cut" : "gain")
                                   + std::to_string (std::abs (tenths)) + "_blocks" + std::to_string (info.param.block);
                          });

TEST (QuenraPassThrough, WhenResamplingTheStagesAreCrossfadedInAndOutWithoutAClickAndTheSameForEveryBlockLength)
{
    // "Denoise" goes up and back down at the same samples for every block
    // length (no engine: the stages pass the dry signal, resampled). Leaving
    // rest the stages, warmed on the input they missed, are crossfaded in;
    // back at rest they are crossfaded out once they have settled. A sine
    // through it all keeps its level and comes out without a step sharper
    // than its own, and every block length hears the same.
    for (const double rate : { 44100.0, 96000.0 })
    {
        // 300 Hz: a whole number of periods in 10 ms at both rates.
        const auto input = testsignals::sine (300.0, rate, (int) rate * 5, 0.25f, 2);
        const int up = 4096 * 12, down = 4096 * 30;
        int latency = 0;
        const auto render = [&] (int block) {
            QuenraProcessor p (&noEngine);
            prepare (p, 2, rate, block);
            latency = p.getLatencySamples();
            return run (p, input, block, [&] (int start) {
                if (start == up)
                    setParam (p, "strength", 100.0f);
                if (start == down)
                    setParam (p, "strength", 0.0f);
            });
        };
        const auto reference = render (512);

        // The stages are heard between the crossfades, the delayed input outside them.
        const int restAgain = down + (int) std::lround (0.3 * rate);
        int stagesHeard = 0;
        for (int i = latency; i < input.getNumSamples(); ++i)
        {
            const bool same = reference.getSample (0, i) == input.getSample (0, i - latency);
            if (i < up || i >= restAgain)
                ASSERT_TRUE (same) << rate << " Hz: sample " << i << " is not the delayed input at rest";
            else
                stagesHeard += same ? 0 : 1;
        }
        EXPECT_GT (stagesHeard, (down - up) / 2) << rate << " Hz: the stages are heard while working";

        float largestStep = 0.0f, inputStep = 0.0f, lowest = 1.0f, highest = 0.0f;
        const int window = (int) rate / 100;
        for (int i = latency + 2; i < input.getNumSamples(); ++i)
        {
            const auto second = [] (const juce::AudioBuffer<float>& b, int at) {
                return std::abs (b.getSample (0, at) - 2.0f * b.getSample (0, at - 1) + b.getSample (0, at - 2));
            };
            largestStep = std::max (largestStep, second (reference, i));
            inputStep = std::max (inputStep, second (input, i - latency));
            if (i >= latency + window && (i - latency) % (window / 4) == 0)
            {
                const float level = reference.getRMSLevel (0, i - window, window);
                lowest = std::min (lowest, level);
                highest = std::max (highest, level);
            }
        }
        std::printf ("%.0f Hz: largest step %.3g (the sine's own %.3g), 10-ms level %.4f to %.4f dB\n", rate, largestStep,
                     inputStep, 20.0 * std::log10 (lowest / (0.25 / std::sqrt (2.0))), 20.0 * std::log10 (highest / (0.25 / std::sqrt (2.0))));
        EXPECT_LT (largestStep, inputStep * 1.05f) << rate << " Hz: no step sharper than the sine's own";
        EXPECT_GT (20.0 * std::log10 (lowest / (0.25 / std::sqrt (2.0))), -0.05) << rate << " Hz";
        EXPECT_LT (20.0 * std::log10 (highest / (0.25 / std::sqrt (2.0))), 0.05) << rate << " Hz";

        for (const int block : { 64, 4096 })
        {
            // The same to the bit but for the last bits of the stages' own
            // rounding where a hop fell to their rest path a hop apart.
            const auto out = render (block);
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
            const double db = 20.0 * std::log10 (std::max (worst, 1.0e-30f) / 0.25f);
            std::printf ("  blocks of %d against 512: %.1f dB re peak\n", block, db);
            EXPECT_LT (db, -140.0) << rate << " Hz, blocks of " << block << " against 512";
        }
    }
}
