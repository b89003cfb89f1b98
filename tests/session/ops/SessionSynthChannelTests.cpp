// A synth channel added by the name of a factory sound: the channel's synth
// starts on that sound, its project state holds it, and a name no sound has (or
// none) keeps the initial sound. On an engine that has the real synth, which
// the other channel tests leave out on purpose.

#include "ChannelTesting.h"

#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "session/BuiltInPlugins.h"
#include "engine/model/Track.h"
#include "session/ops/SessionChannels.h"

using namespace channeltest;

namespace
{
class SynthChannels : public ChannelTest
{
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        static const bool registered = (getEngine().getPluginManager().createBuiltInType<TolvaSynthPlugin>(), true);
        juce::ignoreUnused (registered);
    }

    static TolvaSynthPlugin* synthOf (Session& s, int channel)
    {
        return dynamic_cast<TolvaSynthPlugin*> (s.findInstrumentPlugin (channel));
    }
};
} // namespace

TEST_F (SynthChannels, AFactorySoundByNameIsWhereTheNewChannelStarts)
{
    auto s = newSession();
    ASSERT_EQ (s->getChannels().addSynthChannel ("Supersaw"), "");
    ASSERT_EQ (s->getModel().channels.size(), 1u);
    EXPECT_EQ (s->getModel().channels[0].name, "Tolva Synth");
    EXPECT_FALSE (s->getUndo().canUndo()) << "adding a channel clears the history, the sound included";

    auto* synth = synthOf (*s, 0);
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->presetName.get(), "Supersaw");
    const auto expected = builtin::synth::valuesOf (*builtin::synth::findFactoryPreset ("Supersaw"));
    EXPECT_EQ (synth->getSoundValues(), expected);

    // The project keeps the sound in the instrument's state.
    const auto state = BuiltInPlugins::findState (s->getModel().channels[0].track->pluginList, "tolvaSynth");
    EXPECT_EQ (state["presetName"].toString(), "Supersaw");
    EXPECT_EQ ((int) state["o1Uni"], 7);
    EXPECT_EQ (s->getChannels().getMissingInstrument (0), "");
}

TEST_F (SynthChannels, NoNameOrAnUnknownOneKeepsTheInitialSound)
{
    for (const juce::String name : { juce::String(), juce::String ("No such sound"), juce::String ("supersaw") })
    {
        auto s = newSession();
        ASSERT_EQ (s->getChannels().addSynthChannel (name), "") << name;
        auto* synth = synthOf (*s, 0);
        ASSERT_NE (synth, nullptr) << name;
        EXPECT_EQ (synth->presetName.get(), "Init") << name;
        EXPECT_EQ (synth->getSoundValues(), builtin::synth::defaultValues()) << name;
    }
}
