// The room model's actions (the type buttons, "Use the room's decay", the
// room's own decay text) against the worked figures, each write a single
// host-visible change; and the onset meter the decay view flashes from.

#include "tests/halvex/HalvexTestSupport.h"

#include <optional>

using namespace halvextest;

namespace
{
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    juce::StringArray touched;
    juce::AudioProcessor* processor = nullptr;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        ++begins;
        touched.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index])->paramID);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

struct ActionCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> before;
    int type; // -1: "Use the room's decay"
    std::vector<std::pair<const char*, float>> expected;
    std::vector<const char*> writes; // in order
};

void PrintTo (const ActionCase& c, std::ostream* os) { *os << c.name; }

class HalvexRoomAction : public ::testing::TestWithParam<ActionCase>
{
};
} // namespace

TEST_P (HalvexRoomAction, WritesTheFiguresOfTheRoomOneTouchEach)
{
    const auto& c = GetParam();
    HalvexProcessor p;
    for (auto [id, v] : c.before)
        setParam (p, id, v);
    GestureCounter counter;
    p.addListener (&counter);
    if (c.type < 0)
        p.useRoomDecay();
    else
        p.applyModeTemplate (c.type);
    p.removeListener (&counter);

    for (auto [id, v] : c.expected)
        EXPECT_NEAR (value (p, id), v, 0.0051f * std::max (1.0f, std::abs (v))) << id;
    juce::StringArray writes;
    for (auto* id : c.writes)
        writes.add (id);
    EXPECT_EQ (counter.touched, writes);
    EXPECT_EQ (counter.ends, counter.begins);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HalvexRoomAction,
    ::testing::Values (
        ActionCase { "DefaultHallRoomDecay", {}, -1, { { "decay", 4.46f }, { "lowdecay", 1.09f }, { "highdecay", 0.62f } },
                     { "decay", "lowdecay", "highdecay" } },
        ActionCase { "RoomTemplate",
                     { { "srcX", 20 }, { "lisY", 90 }, { "eqLowG", 4 }, { "width", 30 } },
                     0,
                     { { "mode", 0 }, { "roomW", 7 }, { "roomL", 9 }, { "roomH", 3.2f }, { "walls", 2 }, { "floor", 4 }, { "ceiling", 3 },
                       { "decay", 0.8f }, { "predelay", 8 }, { "size", 70 }, { "lowdecay", 1 }, { "highdecay", 0.6f },
                       { "srcX", 20 }, { "lisY", 90 }, { "eqLowG", 4 }, { "width", 30 } },
                     { "mode", "roomW", "roomL", "roomH", "walls", "floor", "ceiling", "decay", "predelay", "size", "lowdecay", "highdecay" } },
        ActionCase { "RoomTemplatesOwnDecay",
                     { { "mode", 0 }, { "roomW", 7 }, { "roomL", 9 }, { "roomH", 3.2f }, { "ceiling", 3 } },
                     -1,
                     { { "decay", 1.155f }, { "lowdecay", 0.68f }, { "highdecay", 0.89f } },
                     { "decay", "lowdecay", "highdecay" } },
        ActionCase { "PlateKeepsTheRoom",
                     { { "roomW", 10 }, { "roomL", 11 }, { "roomH", 5 }, { "walls", 8 }, { "floor", 9 }, { "ceiling", 10 } },
                     2,
                     { { "mode", 2 }, { "decay", 1.8f }, { "predelay", 10 }, { "size", 55 }, { "lowdecay", 1 }, { "highdecay", 0.8f },
                       { "roomW", 10 }, { "roomL", 11 }, { "roomH", 5 }, { "walls", 8 }, { "floor", 9 }, { "ceiling", 10 } },
                     { "mode", "decay", "predelay", "size", "lowdecay", "highdecay" } },
        ActionCase { "Outdoor",
                     { { "mode", 2 } },
                     4,
                     { { "mode", 4 }, { "roomW", 30 }, { "roomL", 40 }, { "roomH", 15 }, { "walls", 1 }, { "floor", 13 }, { "ceiling", 14 },
                       { "decay", 0.9f }, { "predelay", 10 }, { "highdecay", 0.5f } },
                     { "mode", "roomW", "roomL", "roomH", "walls", "floor", "ceiling", "decay", "predelay", "size", "lowdecay", "highdecay" } },
        ActionCase { "Chamber",
                     {},
                     3,
                     { { "mode", 3 }, { "roomW", 9 }, { "roomL", 13 }, { "roomH", 6 }, { "walls", 6 }, { "floor", 0 }, { "ceiling", 2 },
                       { "decay", 1.3f }, { "predelay", 14 }, { "highdecay", 0.65f } },
                     { "mode", "roomW", "roomL", "roomH", "walls", "floor", "ceiling", "decay", "predelay", "size", "lowdecay", "highdecay" } },
        ActionCase { "HugeConcreteAtFullSize",
                     { { "size", 100 }, { "roomW", 80 }, { "roomL", 120 }, { "roomH", 50 }, { "walls", 0 }, { "floor", 0 }, { "ceiling", 0 } },
                     -1,
                     { { "decay", 17.26f } },
                     { "decay", "lowdecay", "highdecay" } },
        ActionCase { "OpenAirEverywhere",
                     { { "roomW", 10 }, { "roomL", 10 }, { "roomH", 10 }, { "walls", 14 }, { "floor", 14 }, { "ceiling", 14 } },
                     -1,
                     { { "decay", 0.1f } },
                     { "decay", "lowdecay", "highdecay" } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (HalvexRoomAction, TheRoomsOwnDecayTextFollowsTheRoom)
{
    HalvexProcessor p;
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    EXPECT_EQ (p.roomDecayText(), "This room on its own: 4.87 s low" + dot + "4.46 s mid" + dot + "2.77 s high");
    p.applyModeTemplate (0);
    EXPECT_EQ (p.roomDecayText(), "This room on its own: 0.79 s low" + dot + "1.15 s mid" + dot + "1.03 s high");
    EXPECT_NEAR (value (p, "decay"), 0.8f, 0.005f); // the text never moves the decay
}

// --- The onset meter ---------------------------------------------------------

namespace
{
/** Bursts of 20 ms at `level` (alternating signs) starting at 50 ms and then
    every `spacing` seconds while they fit in `seconds`, then 0.3 s of silence, in stereo. */
juce::AudioBuffer<float> bursts (double seconds, double spacing, float level)
{
    juce::AudioBuffer<float> b (2, (int) ((seconds + 0.3) * rate));
    b.clear();
    for (double t = 0.05; t + 0.02 < seconds; t += spacing)
        for (int i = 0; i < (int) (0.02 * rate); ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, (int) (t * rate) + i, (i % 2 == 0 ? level : -level));
    return b;
}

int onsetsIn (HalvexProcessor& p, juce::AudioBuffer<float> io)
{
    const tolva::EditorWatch editor { p.meterWatch }; // the onsets are measured while an editor shows them
    const int before = p.onsetCount.load();
    run (p, io);
    return p.onsetCount.load() - before;
}
} // namespace

TEST (HalvexOnsets, NoneAndNoLevelsWithoutAnEditorAndTheSoundIsTheSame)
{
    // Unwatched (and in an offline render, watched or not) the meters rest;
    // the output does not depend on them.
    struct Case { bool watched, offline; int onsets; };
    const auto input = bursts (2.0, 0.25, 0.5f);
    std::optional<juce::AudioBuffer<float>> reference;
    for (auto c : { Case { true, false, 8 }, Case { false, false, 0 }, Case { true, true, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.watched << " " << c.offline);
        HalvexProcessor p;
        p.setNonRealtime (c.offline);
        p.prepareToPlay (rate, block);
        std::optional<tolva::EditorWatch> editor;
        if (c.watched)
            editor.emplace (p.meterWatch);
        auto io = input;
        // (The levels read just after the last burst, before the silence lets them fall.)
        const int lastBurstEnd = (int) ((0.05 + 7 * 0.25 + 0.02) * rate);
        juce::AudioBuffer<float> head (io.getArrayOfWritePointers(), 2, 0, lastBurstEnd);
        juce::AudioBuffer<float> tail (io.getArrayOfWritePointers(), 2, lastBurstEnd, io.getNumSamples() - lastBurstEnd);
        run (p, head);
        EXPECT_EQ (p.inputLevel.load() > 0.0f, c.onsets > 0);
        run (p, tail);
        EXPECT_EQ (p.onsetCount.load(), c.onsets);
        if (! reference)
            reference = io;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < io.getNumSamples(); ++i)
                ASSERT_EQ (io.getSample (ch, i), reference->getSample (ch, i)) << ch << " " << i;
    }
}

TEST (HalvexOnsets, EachSeparateBurstIsOneOnsetAndTheHoldOffMergesCloseOnes)
{
    // After a 20 ms burst the fast envelope (1 ms up, 30 ms down) falls below
    // 1.7 times the slow one (60 ms up, 300 ms down) within 45 ms of its start,
    // so a burst is one onset; a second burst 30 ms after the first falls in the
    // 70 ms hold-off (and has sunk below that ratio by its end), one 100 ms
    // after it does not.
    struct Case { double seconds, spacing; float level; int onsets; };
    for (auto c : { Case { 2.0, 0.25, 0.5f, 8 }, Case { 0.12, 0.03, 0.5f, 1 }, Case { 0.2, 0.1, 0.5f, 2 },
                    Case { 1.0, 0.25, 0.003f, 0 } /* below the 0.004 floor */ })
    {
        SCOPED_TRACE (testing::Message() << c.spacing << " " << c.level);
        HalvexProcessor p;
        p.prepareToPlay (rate, block);
        EXPECT_EQ (onsetsIn (p, bursts (c.seconds, c.spacing, c.level)), c.onsets);
    }
    HalvexProcessor p;
    p.prepareToPlay (rate, block);
    auto held = juce::AudioBuffer<float> (2, (int) rate);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (held.getWritePointer (c), 0.3f, held.getNumSamples());
    EXPECT_EQ (onsetsIn (p, held), 1); // a step that stays is one onset
}

TEST (HalvexOnsets, TheLevelFollowsTheFastEnvelopeOnAFortyTwoDecibelScale)
{
    // A step of constant magnitude x: the fast envelope reaches x (1 - e^(-n / 48))
    // after n samples, and the first sample above 0.004 and 1.7 times the slow
    // envelope is the onset, so its level is known in closed form.
    for (float x : { 0.3f, 0.9f, 0.05f })
    {
        SCOPED_TRACE (x);
        HalvexProcessor p;
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> io (2, 4096);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (io.getWritePointer (c), x, io.getNumSamples());
        ASSERT_EQ (onsetsIn (p, io), 1);
        const double a1 = 1 - std::exp (-1 / (0.001 * rate));
        double fast = 0;
        while ((fast += (x - fast) * a1) <= 0.004)
            ;
        const double expected = std::clamp ((20 * std::log10 (fast) + 48) / 42, 0.15, 1.0);
        EXPECT_NEAR (p.onsetLevels[0].load(), expected, 1e-4);
    }
    // The ring wraps: 70 bursts fill every slot, the count keeps running.
    HalvexProcessor p;
    p.prepareToPlay (rate, block);
    EXPECT_EQ (onsetsIn (p, bursts (70 * 0.25 + 0.03, 0.25, 0.5f)), 70);
    for (auto& slot : p.onsetLevels)
        EXPECT_GE (slot.load(), 0.15f);
}
