/*
 * Builds a track whose sound passes through a rack, renders it and compares the result with values
 * worked out by hand from the rack's gains and wires. The helpers edit the rack's state tree, the
 * rack makes its plug-ins from that tree, and the next render plays what the tree then holds.
 * Constant input turns a routing mistake into a wrong level at one sample, while noise input turns
 * a wrong delay into a failed null test. The later tests cover loops of wires, nesting,
 * automation, reloading and undo.
 */
#include "GraphTestSupport.h"
#include "RackTesting.h"

using namespace engine;
using namespace graphtest;

namespace
{
struct RackFixture : public GraphFixture
{
    /** A track playing `source` through one rack (stereo in and out). */
    RackPlugin* addRackTrack (const juce::AudioBuffer<float>& source)
    {
        auto* t = addTrack ("racked");
        // The clip lasts as long as its file: 4410 samples at a rate of 44100 make 0.1 s.
        addClip (*t, writeWav ("source", source), 0.0, source.getNumSamples() / rate);
        return dynamic_cast<RackPlugin*> (addPlugin (*t, RackPlugin::create (2, 2)));
    }

    /** Wires both channels of one end to the other. */
    static void wireStereo (RackPlugin& rack, Plugin* from, Plugin* to)
    {
        // A null end becomes an invalid id, which addRackWire writes as "0", the rack's own input
        // or output. Null at both ends therefore makes a dry path through the rack. Each call adds
        // two WIRE children, 0 to 0 and 1 to 1.
        for (int ch = 0; ch < 2; ++ch)
            addRackWire (rack, from != nullptr ? from->itemID : EditItemID(), ch, to != nullptr ? to->itemID : EditItemID(), ch);
    }

    // Holds one constant per channel; different levels show which input channel reached an output.
    static juce::AudioBuffer<float> twoLevels (int numSamples, float left, float right)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        juce::FloatVectorOperations::fill (b.getWritePointer (0), left, numSamples);
        juce::FloatVectorOperations::fill (b.getWritePointer (1), right, numSamples);
        return b;
    }
};
}

TEST_F (RackFixture, ParallelPathsOfDifferentLatencyAddUpAligned)
{
    auto noise = testsignals::whiteNoise (22050, 0.4f, 2, 31);
    auto* rack = addRackTrack (noise);
    ASSERT_NE (rack, nullptr);
    // Delays its path by 100 samples while the other path has no latency. Noise added to a shifted
    // copy of itself would not null against the source times 0.5 + 0.25 = 0.75. The comparison is
    // also unshifted, so the rack's own delay has to be made up for.
    auto* slow = addToRack (*rack, TestGainPlugin::create (0.5f, 0.0f, 100));
    auto* fast = addToRack (*rack, TestGainPlugin::create (0.25f));
    ASSERT_NE (slow, nullptr);
    wireStereo (*rack, nullptr, slow);
    wireStereo (*rack, nullptr, fast);
    wireStereo (*rack, slow, nullptr);
    wireStereo (*rack, fast, nullptr);

    auto out = render (0.0, 0.5);
    juce::AudioBuffer<float> expected (noise);
    expected.applyGain (0.75f);
    EXPECT_LT (measure::nullTestDb (out, expected), -100.0);
}

TEST_F (RackFixture, WiresCarryTheirChannelsToTheirChannels)
{
    auto* rack = addRackTrack (twoLevels (4410, 0.1f, 0.2f));
    auto* g = addToRack (*rack, TestGainPlugin::create (2.0f));
    addRackWire (*rack, {}, 0, g->itemID, 1);     // crossed on the way in
    addRackWire (*rack, {}, 1, g->itemID, 0);
    addRackWire (*rack, g->itemID, 0, {}, 0);
    addRackWire (*rack, g->itemID, 1, {}, 1);
    addRackWire (*rack, {}, 0, {}, 1);            // and the dry left added to the right

    auto out = render (0.0, 0.1);
    // The plug-in's left input is the source's right: 0.2 * 2 = 0.4. Its right input is the
    // source's left, 0.1 * 2 = 0.2, to which the dry left adds 0.1. Straight wires would give 0.2
    // on the left.
    EXPECT_NEAR (out.getSample (0, 2000), 0.4f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 2000), 0.2f + 0.1f, 1.0e-6f);
}

TEST_F (RackFixture, PluginsRunInTheOrderOfTheirWiresNotOfTheirList)
{
    auto* rack = addRackTrack (twoLevels (4410, 0.1f, 0.1f));
    // First in the list but second along the wires. Following the wires gives (0.1 + 0.05) * 2 =
    // 0.3; following the list would give 0.1 * 2 + 0.05 = 0.25.
    auto* doubler = addToRack (*rack, TestGainPlugin::create (2.0f));
    auto* offset = addToRack (*rack, TestGainPlugin::create (1.0f, 0.05f));
    wireStereo (*rack, nullptr, offset);
    wireStereo (*rack, offset, doubler);
    wireStereo (*rack, doubler, nullptr);

    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 2000), (0.1f + 0.05f) * 2.0f, 1.0e-6f);
}

TEST_F (RackFixture, ADisabledPluginInARackPassesItsInputOn)
{
    auto* rack = addRackTrack (twoLevels (4410, 0.1f, 0.1f));
    auto* g = addToRack (*rack, TestGainPlugin::create (3.0f));
    wireStereo (*rack, nullptr, g);
    wireStereo (*rack, g, nullptr);
    // Shows that the plug-in is in the path before it is disabled, so the later 0.1 comes from the
    // switch. A path cut at the disabled plug-in would give 0.
    ASSERT_NEAR (render (0.0, 0.1).getSample (0, 2000), 0.3f, 1.0e-6f);
    g->setEnabled (false);

    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 2000), 0.1f, 1.0e-6f);
}

TEST_F (RackFixture, ALoopOfWiresIsLeftOutAndReported)
{
    auto* rack = addRackTrack (twoLevels (4410, 0.1f, 0.1f));
    auto* a = addToRack (*rack, TestGainPlugin::create (2.0f));
    auto* b = addToRack (*rack, TestGainPlugin::create (2.0f));
    wireStereo (*rack, nullptr, a);
    // Together with the next call this closes the loop between a and b. The rack's input still
    // feeds a, and a still feeds the output, so running a just once would add 0.2 to the dry 0.1.
    wireStereo (*rack, b, a);
    wireStereo (*rack, a, b);
    wireStereo (*rack, a, nullptr);
    wireStereo (*rack, nullptr, nullptr);

    graph::GraphBuildOptions o;
    o.forRendering = true;
    // Built directly because the warnings and the plug-in list belong to the graph; a render hands
    // back just the audio.
    auto g = graph::buildPlaybackGraph (*edit, o);
    ASSERT_EQ (g->warnings.size(), 1);
    EXPECT_TRUE (g->warnings[0].contains ("\"racked\"")) << g->warnings[0];
    EXPECT_FALSE (g->plugins.contains (a));
    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 2000), 0.1f, 1.0e-6f) << "only the dry wire is left";
}

TEST_F (RackFixture, ARackInsideARackRuns)
{
    auto* rack = addRackTrack (twoLevels (4410, 0.1f, 0.1f));
    auto* inner = dynamic_cast<RackPlugin*> (addToRack (*rack, RackPlugin::create (2, 2)));
    ASSERT_NE (inner, nullptr);
    // Added to the inner rack's tree, so the null ends in the next two calls mean the inner rack's
    // input and output, not the outer one's.
    auto* g = addToRack (*inner, TestGainPlugin::create (4.0f));
    wireStereo (*inner, nullptr, g);
    wireStereo (*inner, g, nullptr);
    wireStereo (*rack, nullptr, inner);
    wireStereo (*rack, inner, nullptr);

    EXPECT_NEAR (render (0.0, 0.1).getSample (1, 2000), 0.4f, 1.0e-6f);
}

TEST_F (RackFixture, AutomationOfAPluginInARackIsFollowed)
{
    auto* rack = addRackTrack (twoLevels (22050, 0.5f, 0.5f));
    auto* level = dynamic_cast<TestLevelPlugin*> (addToRack (*rack, juce::ValueTree ("PLUGIN").setProperty ("type", "testlevel", nullptr)));
    ASSERT_NE (level, nullptr);
    wireStereo (*rack, nullptr, level);
    wireStereo (*rack, level, nullptr);
    const int stepAt = 10000;
    level->level->getCurve().addPoint (0.0, 1.0f, 0.0f);
    // Two points at the same time make a vertical step: the level holds 1.0 up to sample 9999 and
    // is 0.25 from sample 10000, where 0.5 * 0.25 = 0.125. The two checks on neighbouring samples
    // allow no smoothing and no shift by a block.
    level->level->getCurve().addPoint (stepAt / rate, 1.0f, 0.0f);
    level->level->getCurve().addPoint (stepAt / rate, 0.25f, 0.0f);

    auto out = render (0.0, 0.5);
    EXPECT_NEAR (out.getSample (0, stepAt - 1), 0.5f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, stepAt), 0.125f, 1.0e-6f);
}

TEST_F (RackFixture, ARackSoundsTheSameAfterSavingAndLoading)
{
    auto noise = testsignals::whiteNoise (22050, 0.4f, 2, 32);
    auto* rack = addRackTrack (noise);
    auto* a = addToRack (*rack, TestGainPlugin::create (0.5f, 0.0f, 64));
    auto* b = addToRack (*rack, TestGainPlugin::create (0.3f));
    wireStereo (*rack, nullptr, a);
    wireStereo (*rack, a, b);
    wireStereo (*rack, b, nullptr);
    // Sends the dry right channel to the left output. The right output then carries the chain
    // alone, 0.5 * 0.3 = 0.15 of the source, which is why the check before saving looks at channel
    // 1.
    addRackWire (*rack, {}, 1, {}, 0);
    auto before = render (0.0, 0.5);
    juce::AudioBuffer<float> right (1, noise.getNumSamples());
    right.copyFrom (0, 0, noise, 1, 0, noise.getNumSamples());
    right.applyGain (0.15f);
    ASSERT_LT (measure::nullTestDb (channel (before, 1), right), -100.0) << "the rack runs before saving";

    // A deep copy, taken while the edit still exists. The rack and its plug-ins must not be used
    // once the edit is reset, so the rack is looked up again in the loaded edit.
    auto saved = edit->state.createCopy();
    edit.reset();
    engine::Edit::Options o { engine, saved, engine::ProjectItemID(), engine::Edit::EditRole::forEditing };
    edit = engine::Edit::createEdit (o);
    ASSERT_NE (edit, nullptr);
    auto* loaded = edit->getAudioTracks()[0]->pluginList.findFirstPluginOfType<RackPlugin>();
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getPlugins().size(), 2);
    // Three stereo pairs and the single crossed wire: 3 * 2 + 1 = 7.
    EXPECT_EQ (loaded->getWires().size(), 7u);
    EXPECT_LT (measure::nullTestDb (render (0.0, 0.5), before), -120.0);
}

TEST_F (RackFixture, UndoingAPluginAddedToARackTakesItOutOfTheSound)
{
    auto* rack = addRackTrack (twoLevels (4410, 0.1f, 0.1f));
    addRackWire (*rack, {}, 0, {}, 0);
    addRackWire (*rack, {}, 1, {}, 1);
    // Separates the two dry wires from what follows. The plug-in and its four wires then form one
    // transaction, so a single undo takes out all five and leaves the dry path.
    edit->getUndoManager().beginNewTransaction();
    auto* g = addToRack (*rack, TestGainPlugin::create (3.0f));
    wireStereo (*rack, nullptr, g);
    wireStereo (*rack, g, nullptr);
    // Dry 0.1 plus 0.1 * 3 through the plug-in.
    ASSERT_NEAR (render (0.0, 0.1).getSample (0, 2000), 0.4f, 1.0e-6f);

    edit->getUndoManager().undo();
    EXPECT_EQ (rack->getPlugins().size(), 0);
    EXPECT_EQ (rack->getWires().size(), 2u);
    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 2000), 0.1f, 1.0e-6f);

    // Has to bring back the wires as well as the plug-in: with the plug-in alone the level would
    // stay at 0.1.
    edit->getUndoManager().redo();
    EXPECT_EQ (rack->getPlugins().size(), 1);
    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 2000), 0.4f, 1.0e-6f);
}
