// Quenra at rest (its defaults: nothing the engine or the room stage works out
// reaches the sound): the rest path gives the full path's output to the bit,
// leaving rest holds the sound at rest while the engine settles, and the room
// is estimated at rest only while an editor watches.

#include "QuenraTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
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
    VoiceIsolateProcessor resting (&noEngine), full (&noEngine);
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
    auto blocks = [&] (VoiceIsolateProcessor& p) {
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
    VoiceIsolateProcessor p;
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
        VoiceIsolateProcessor p (&noEngine);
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
