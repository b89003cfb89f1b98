// A pads channel starts ready to play: on the kit file it is given when that
// exists, else on bank A filled from the sound library folder. On an engine
// that has the real pad sampler, which the other channel tests leave out.

#include "ChannelTesting.h"

#include "builtin/instruments/pads/PadBoard.h"
#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "session/ops/SessionChannels.h"

using namespace channeltest;

namespace
{
class PadsChannels : public ChannelTest
{
protected:
    juce::File library;

    void SetUp() override
    {
        ChannelTest::SetUp();
        // SetUp runs for each test, but a static local is initialised once per process, so the
        // plug-in type is registered a single time. The comma expression only gives the call a
        // value to store.
        static const bool registered = (getEngine().getPluginManager().createBuiltInType<TolvaPadsPlugin>(), true);
        juce::ignoreUnused (registered);

        // Without a settings store the library is the built-in kit folder.
        library = scratch.getFile().getChildFile ("Library");
        library.getChildFile ("Kicks").createDirectory();
        library.getChildFile ("HiHats").createDirectory();
        // The two files are the whole library. The tests below expect the one from Kicks on pad 0
        // and the one from HiHats on pad 6.
        writeSine ("Boom.wav", 60.0, 0.2).moveFileTo (library.getChildFile ("Kicks/Boom.wav"));
        writeSine ("Wide_Open.wav", 5000.0, 0.2).moveFileTo (library.getChildFile ("HiHats/Wide_Open.wav"));
        // The override belongs to the plug-in class and not to one instance, so it must be set
        // before a channel is added and cleared in TearDown, or a later test would be pointed at
        // this scratch folder.
        TolvaPadsPlugin::kitFolderOverride() = library;
    }

    void TearDown() override
    {
        TolvaPadsPlugin::kitFolderOverride() = juce::File();
        ChannelTest::TearDown();
    }

    // The cast gives null both for a channel without a pads plug-in and for a plug-in of another
    // type, so callers assert on the result before using it.
    static TolvaPadsPlugin* padsOf (Session& s, int channel)
    {
        return dynamic_cast<TolvaPadsPlugin*> (s.getPadsPlugin (channel));
    }
};
} // namespace

TEST_F (PadsChannels, WithoutAKitBankAIsFilledFromTheLibrary)
{
    // An empty File and a path to a file that does not exist must both count as no kit and fall
    // back to the library.
    for (const auto& kit : { juce::File(), scratch.getFile().getChildFile ("none.tolvakit") })
    {
        auto s = newSession();
        // An empty string means success; anything else would be the error text, which the failed
        // assertion prints.
        ASSERT_EQ (s->getChannels().addSamplerChannel (kit), "");
        auto* pads = padsOf (*s, 0);
        ASSERT_NE (pads, nullptr);
        EXPECT_EQ (pads->getPadFile (0), library.getChildFile ("Kicks/Boom.wav")) << kit.getFullPathName();
        EXPECT_EQ (pads->getPadFile (6), library.getChildFile ("HiHats/Wide_Open.wav"));
        EXPECT_EQ (pads->getPadValue (6, builtin::pads::padChoke), 1.0f);
        EXPECT_EQ (pads->getPadFile (16), juce::File()) << "only bank A is filled";
        // The pad's file is known at once, but its sound is loaded separately, so getPadSound is
        // read only after the wait, which gives up after 10000 ms.
        EXPECT_TRUE (pads->waitForLoads (10000));
        EXPECT_NE (pads->getPadSound (0), nullptr);
    }
}

TEST_F (PadsChannels, AKitThatExistsIsWhatTheChannelStartsOn)
{
    auto s = newSession();
    ASSERT_EQ (s->getChannels().addSamplerChannel ({}), "");
    auto* first = padsOf (*s, 0);
    ASSERT_NE (first, nullptr);
    // The first channel comes up filled from the library. Emptying its pads leaves pad 3 as the
    // only one in the kit, so that the check on pad 0 at the end can tell kit from library.
    for (int pad = 0; pad < TolvaPadsPlugin::numPads; ++pad)
        first->clearPad (pad);
    first->setPadFile (3, library.getChildFile ("HiHats/Wide_Open.wav"));
    first->setPadValue (3, builtin::pads::padTune, -5.0f);
    // Loading is finished before the kit is saved, so the file is not written while a pad is still
    // on its way.
    ASSERT_TRUE (first->waitForLoads (10000));
    const auto kit = scratch.getFile().getChildFile ("Mine.tolvakit");
    ASSERT_EQ (first->saveKitFile (kit), "");

    ASSERT_EQ (s->getChannels().addSamplerChannel (kit), "");
    auto* second = padsOf (*s, 1);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getPadFile (3), library.getChildFile ("HiHats/Wide_Open.wav"));
    EXPECT_EQ (second->getPadValue (3, builtin::pads::padTune), -5.0f);
    // Pad 0 is where the library would have put Boom.wav.
    EXPECT_EQ (second->getPadFile (0), juce::File()) << "the kit, not the library, fills the pads";
}
