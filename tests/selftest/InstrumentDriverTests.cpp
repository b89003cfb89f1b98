// The instrument drivers: how many blocks a render makes, which block an event
// lands in and how it is stamped, the edit times the plug-in is given, and the
// synth measures on the real synth.

#include "selftest/feature/InstrumentDrivers.h"

#include "builtin/instruments/library/PackLibraries.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "tests/builtin/BuiltInTesting.h"

#include <gtest/gtest.h>

namespace
{
using namespace FeatureTests;

// Writes the number of its call (from 1) into every sample of channel c as
// (c + 1) x call, and notes each call's edit time and MIDI.
class RecordingInstrument : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit RecordingInstrument (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Recorder"; }

    // The buffer is overwritten, not added to, with one constant per channel and call, so a single
    // sample tells which call wrote it: in a two-channel render, call 3 leaves 3 on the left and 6
    // on the right.
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        // Counted before the write, so the first block holds 1 and can be told from silence.
        ++calls;
        times.push_back (rc.editTime);
        std::vector<std::pair<double, int>> block;
        if (rc.bufferForMidiMessages != nullptr)
            for (auto& m : *rc.bufferForMidiMessages)
                block.emplace_back (m.getTimeStamp(), m.getNoteNumber());
        // Pushed even when the block had no MIDI or no MIDI buffer, so that midi[k] and times[k]
        // both describe call k + 1.
        midi.push_back (block);
        for (int c = 0; c < rc.destBuffer->getNumChannels(); ++c)
            for (int i = 0; i < rc.getNumSamples(); ++i)
                rc.destBuffer->setSample (c, rc.bufferStartSample + i, (float) ((c + 1) * calls));
    }

    // Counts over the recorder's whole life and is never reset, so expected sample values depend
    // on all the renders made so far in the same test.
    int calls = 0;
    std::vector<engine::TimeRange> times;
    // The outer index is the call; each pair is the time stamp within the block in seconds, then
    // the note number.
    std::vector<std::vector<std::pair<double, int>>> midi;
};
const char* RecordingInstrument::xmlTypeName = "testRecorder";

// GoogleTest builds the fixture anew for each test, so each one starts with a recorder at zero
// calls.
struct Rigged : ::testing::Test
{
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<RecordingInstrument> recorder;
    InstrumentRig rig;

    void SetUp() override
    {
        host.registerTypes<RecordingInstrument>();
        recorder = host.make<RecordingInstrument>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // recorder without checking it for null.
        ASSERT_NE (recorder, nullptr);
        rig = makeRig (*recorder);
    }
};

// Lengths round up to blocks of 480 samples at 48 kHz: 0.051 s is 2448 samples, or 5.1 blocks, so
// six blocks give 2880. An exact 0.05 s must stay at five blocks, and zero seconds makes none.
TEST_F (Rigged, ARenderIsAWholeNumberOfBlocks)
{
    struct Case { double seconds; size_t samples; };
    for (const auto& c : { Case { 0.05, 2400 }, Case { 0.051, 2880 }, Case { 0.01, 480 }, Case { 0.0, 0 } })
    {
        const auto take = renderMidi (rig, c.seconds, {});
        EXPECT_EQ (take.left.size(), c.samples) << c.seconds;
        EXPECT_EQ (take.right.size(), c.samples) << c.seconds;
    }
}

TEST_F (Rigged, BlocksAreAppendedInOrderChannelByChannel)
{
    const auto take = renderMidi (rig, 0.03, {});
    ASSERT_EQ (take.left.size(), 1440u);
    // The sample index picks the block and the value names its call: left sample 487 is in block 1
    // and reads 2, right sample 959 is the last of that block and reads 4.
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (take.left[(size_t) (b * 480 + 7)], (float) (b + 1));
        EXPECT_EQ (take.right[(size_t) (b * 480 + 479)], (float) (2 * (b + 1)));
    }
    ASSERT_EQ (recorder->times.size(), 3u);
    EXPECT_DOUBLE_EQ (recorder->times[1].start, 0.01);
    EXPECT_DOUBLE_EQ (recorder->times[1].end, 0.02);
}

// Each block takes events from its start up to, but not including, its end. With 10 ms blocks,
// 0.005 goes to block 0, while 0.01 and 0.0199 go to block 1 with stamps 0 and 0.0099.
TEST_F (Rigged, AnEventAtABlockBoundaryBelongsToTheLaterBlock)
{
    renderMidi (rig, 0.03, { { 0.005, noteOn (60, 100) }, { 0.01, noteOn (61, 100) }, { 0.0199, noteOff (62) }, { 0.05, noteOn (63, 1) } });
    ASSERT_EQ (recorder->midi.size(), 3u);
    ASSERT_EQ (recorder->midi[0].size(), 1u);
    EXPECT_NEAR (recorder->midi[0][0].first, 0.005, 1e-12);
    ASSERT_EQ (recorder->midi[1].size(), 2u);
    EXPECT_EQ (recorder->midi[1][0].second, 61);
    EXPECT_NEAR (recorder->midi[1][0].first, 0.0, 1e-12) << "stamped from its block's start";
    EXPECT_NEAR (recorder->midi[1][1].first, 0.0099, 1e-9);
    EXPECT_TRUE (recorder->midi[2].empty()) << "an event past the render is never given";
}

TEST_F (Rigged, RenderingAtTheCursorPlaysOneTimeline)
{
    renderMidiAt (rig, 1.6, {});
    EXPECT_NEAR (rig.cursor, 1.6, 1e-12) << "160 blocks of 480";
    // The number of calls so far is also the index of the next render's first call, as the
    // recorder keeps its history between renders.
    const auto second = recorder->times.size();
    renderMidiAt (rig, 1.6, { { 0.0, noteOn (40, 90) } });
    EXPECT_NEAR (rig.cursor, 3.2, 1e-12);
    EXPECT_NEAR (recorder->times[second].start, 1.6, 1e-12) << "the second call goes on where the first ended";
    ASSERT_FALSE (recorder->midi[second].empty());
    EXPECT_NEAR (recorder->midi[second][0].first, 0.0, 1e-12) << "events are timed from the call";
}

TEST_F (Rigged, MultichannelRendersCutOrRoundTheirLength)
{
    // Half a second is exactly 50 blocks, so the last sample of channel 16 must read 16 x 50 =
    // 800. A dropped block or a wrong channel order would change it.
    const auto drums = renderDrumsMulti (rig, {}, 0.5);
    EXPECT_EQ (drums.getNumChannels(), 16);
    EXPECT_EQ (drums.getNumSamples(), 24000);
    EXPECT_EQ (drums.getSample (15, 23999), 16.0f * 50.0f) << "the fiftieth block on the sixteenth channel";

    EXPECT_EQ (renderPadsMulti (rig, 0.2, {}, 2).getNumSamples(), 9600);
    // 0.201 s is 9648 samples, or 20.1 blocks, so the pads render is rounded up to 21 blocks,
    // 10080 samples.
    const auto pads = renderPadsMulti (rig, 0.201, {}, 2);
    EXPECT_EQ (pads.getNumSamples(), 10080);
    EXPECT_EQ (pads.getNumChannels(), 2);
}

TEST_F (Rigged, BlockPeakIsTheLoudestBlock)
{
    // The recorder gets louder with each call, so the peak is right only if the last of the four
    // blocks and its louder right channel are both looked at.
    EXPECT_FLOAT_EQ (blockPeak (rig, 4), 8.0f) << "the fourth call writes 4 and 8";
}

TEST_F (Rigged, AStackedBlockCarriesTheModulationWheelWhenAsked)
{
    engine::MidiMessageArray midi;
    juce::AudioBuffer<float> block (2, 480);
    midi.addMidiMessage (noteOn (70, 1), 0.0, 0);   // whatever was there before goes
    renderStackedBlock (midi, rig.sourceId, block, *recorder, true);
    ASSERT_EQ (recorder->midi.back().size(), 1u);
    // getNoteNumber reads the message's second byte, which for a controller message is the
    // controller number. That is why the recorder's note field holds 1 here.
    EXPECT_EQ (recorder->midi.back()[0].second, 1) << "controller 1";
    EXPECT_EQ (midi[0].getControllerValue(), 20);
    EXPECT_EQ (midi[0].mpeSourceID, rig.sourceId);
    EXPECT_DOUBLE_EQ (recorder->times.back().end, 0.01);
    renderStackedBlock (midi, rig.sourceId, block, *recorder, false);
    // The wheel message from the first call is still in the array when the second begins, so an
    // empty record shows that the array is cleared even when nothing is added.
    EXPECT_TRUE (recorder->midi.back().empty());
    EXPECT_EQ (block.getSample (1, 479), 4.0f) << "the second call's output is in the block";
}

TEST (MidiBuilders, ChannelOneAndSevenBitValues)
{
    const auto on = noteOn (60, 200);
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.getChannel(), 1);
    EXPECT_EQ (on.getVelocity(), 127) << "velocity 128 and above is 127";
    const auto off = noteOff (60);
    EXPECT_TRUE (off.isNoteOff());
    // JUCE's isNoteOff also accepts a note-on with velocity 0, so the status byte is checked to
    // show that a real note-off is built.
    EXPECT_EQ (off.getRawData()[0], 0x80);
    EXPECT_EQ (off.getVelocity(), 0);
    // Controller values keep their low seven bits instead of stopping at 127: 129 becomes 1 and
    // 130 becomes 2. A note-on velocity is limited, so 200 becomes 127.
    const auto cc = controller (129, 130);
    EXPECT_EQ (cc.getRawData()[0], 0xB0);
    EXPECT_EQ (cc.getControllerNumber(), 1);
    EXPECT_EQ (cc.getControllerValue(), 2);
}

TEST (OrchestraBlend, WeightsAwayFromAndAtASplit)
{
    builtin::instruments::OrchestraSection section;
    builtin::instruments::OrchestraLibrary::Articulation a;
    // The ranges meet between 59 and 60. Notes 45 and 75 are far enough from there to get one
    // instrument alone, while 60 must sound both.
    a.instruments = { { "Low", 40, 59 }, { "High", 60, 80 } };
    section.articulations.push_back (a);

    const auto low = orchestraBlend (section, 45);
    EXPECT_EQ (low[0], 1.0f);
    EXPECT_EQ (low[1], 0.0f);
    const auto high = orchestraBlend (section, 75);
    EXPECT_EQ (high[0], 0.0f);
    EXPECT_EQ (high[1], 1.0f);
    const auto split = orchestraBlend (section, 60);
    EXPECT_GT (split[0], 0.0f);
    EXPECT_GT (split[1], 0.0f);
    EXPECT_NEAR (split[0] * split[0] + split[1] * split[1], 1.0f, 1e-5f) << "cos and sin of one angle";
    EXPECT_EQ (split[2] + split[3], 0.0f);
    // A section with no articulations gives four zero weights rather than failing.
    EXPECT_EQ (orchestraBlend (builtin::instruments::OrchestraSection(), 60), (std::array<float, 4> {}));
}

//==============================================================================
struct Synth : ::testing::Test
{
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<TolvaSynthPlugin> synth;
    InstrumentRig rig;

    void SetUp() override
    {
        host.registerTypes<TolvaSynthPlugin>();
        synth = host.make<TolvaSynthPlugin>();
        ASSERT_NE (synth, nullptr);
        rig = makeRig (*synth);
    }
};

TEST_F (Synth, AnOpenFilterSoundsBrighterThanAClosedOne)
{
    // Both measures use the same synth and rig in turn, so the second also depends on the cutoff
    // being set afresh for each call.
    const double open = synthBrightness (*synth, rig, 20000.0f);
    const double closed = synthBrightness (*synth, rig, 300.0f);
    EXPECT_GT (open, 0.0);
    EXPECT_GT (open, closed * 2.0) << "open " << open << ", closed " << closed;
}

TEST_F (Synth, PresetLevelsMeasureAPresetAndRefuseAnUnknownName)
{
    const int before = (int) TolvaSynthPlugin::factoryPresets().size();
    ASSERT_GT (before, 0);
    const auto unknown = presetLevels (*synth, rig, "No Such Preset");
    // An unknown name gives the fixed pair -200 and 0, which the -60 limit below keeps apart from
    // a preset that sounds.
    EXPECT_EQ (unknown.first, -200.0);
    EXPECT_EQ (unknown.second, 0.0);

    const auto& preset = TolvaSynthPlugin::factoryPresets().front();
    const auto levels = presetLevels (*synth, rig, preset.name);
    EXPECT_GT (levels.first, -60.0) << preset.name << " sounds";
    EXPECT_LE (levels.second, 0.1) << "the high part is a share of the whole";
}
} // namespace
