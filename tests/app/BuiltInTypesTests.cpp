// The workstation's own plug-in types as the program registers them: in the
// fixed order, by type name, and made back with their settings from a saved Edit.

#include "app/BuiltInPluginTypes.h"
#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Clip.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/model/Track.h"
#include "session/Session.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

namespace
{
// The built-in plug-in types are registered with a fresh engine for each test, then checked in
// three ways: by name and order, by a round trip of an Edit through XML, and by the meter a
// Session puts on its master. SetUp only makes the engine and its settings folder. Each test calls
// registerAll itself, and does so before it builds an Edit or a Session.
struct BuiltInTypes : public ::testing::Test
{
    // This only picks an unused name; the folder itself is made in SetUp.
    juce::File settingsFolder = juce::File::createTempFile ("builtin-types");
    std::unique_ptr<engine::Engine> engine;

    // Registering types needs no device: the machine's devices are not
    // scanned (a scan joins JACK's shared database, which a JACK server
    // starting elsewhere remakes under it).
    struct Headless : engine::EngineBehaviour
    {
        bool autoInitialiseDeviceManager() override { return false; }
    };

    void SetUp() override
    {
        settingsFolder.createDirectory();
        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaBuiltInTypesTests", settingsFolder),
                                                   nullptr, std::make_unique<Headless>());
    }

    void TearDown() override
    {
        // The engine goes before the folder, since its storage lies in there.
        engine.reset();
        settingsFolder.deleteRecursively();
    }
};
} // namespace

TEST_F (BuiltInTypes, TheTypesOfThisBuildRegisterInTheFixedOrder)
{
    // Each name must be a key of the map, and what its maker returns must carry that same name as
    // its type. A type missing from this build fails here; an extra one in the map does not.
    for (auto* name : { "tolvaSampler", "tolvaSynth", "tolvaKeys", "tolvaOrchestra", "tolvaDrums", "tolvaPads", "tolvaGuitars", "tolvaArp", "tolvaChannels", "tolvaMidiControl", "tolvaVST", "tolvaLoudness", "tolvaStrip", "tolvaItemFilter" })
    {
        auto found = BuiltInPluginTypes::available().find (name);
        ASSERT_NE (found, BuiltInPluginTypes::available().end()) << name;
        EXPECT_EQ (found->second()->type, name);
    }

    auto& manager = engine->getPluginManager();
    EXPECT_EQ (BuiltInPluginTypes::registerAll (manager), (int) BuiltInPluginTypes::available().size());

    // Registered in the order of the names table, whatever the map's order.
    auto registered = manager.getBuiltInTypeNames();
    // Starting at -1 lets index 0 pass. A name absent from the order table gives indexOf -1, which
    // is never greater than last, so it fails as well, and a name registered twice fails because
    // its index equals last.
    int last = -1;
    for (auto& name : registered)
    {
        auto index = BuiltInPluginTypes::order().indexOf (name);
        EXPECT_GT (index, last) << name;
        last = index;
    }
    // The loop above would pass on an empty list, so one known name is asked for.
    EXPECT_TRUE (registered.contains ("tolvaStrip"));
}

TEST_F (BuiltInTypes, ASavedEditBringsThePluginsBackWithTheirSettings)
{
    BuiltInPluginTypes::registerAll (engine->getPluginManager());

    auto state = engine::Edit::createEmptyEditState();
    auto track = state.getChildWithName (engine::IDs::TRACK);
    ASSERT_TRUE (track.isValid());

    auto strip = engine::Plugin::create ("tolvaStrip");
    strip.setProperty ("stripMode", 1, nullptr);
    strip.setProperty ("stripIn", 1, nullptr);
    strip.setProperty ("stripOut", 6, nullptr);
    strip.setProperty ("panX", -0.25f, nullptr);
    strip.setProperty ("panY", 0.5f, nullptr);
    // The state holds a fader position, not decibels. The check below reads it back through
    // getVcaDb, hence a small tolerance around -6 instead of an exact match.
    strip.setProperty ("vcaPos", engine::decibelsToVolumeFaderPosition (-6.0f), nullptr);
    strip.setProperty ("panLfe", -12.0f, nullptr);
    track.appendChild (strip, nullptr);

    auto channels = engine::Plugin::create ("tolvaChannels");
    channels.setProperty ("chMode", 1, nullptr);
    channels.setProperty ("chSource", 2, nullptr);
    channels.setProperty ("chDest", 1, nullptr);
    track.appendChild (channels, nullptr);

    // The filter goes inside a clip while the strip and channels sit on the track, so plug-ins
    // must be restored from both places.
    juce::ValueTree clip (engine::IDs::AUDIOCLIP);
    clip.setProperty (engine::IDs::start, 0.0, nullptr);
    clip.setProperty (engine::IDs::length, 1.0, nullptr);
    auto filter = engine::Plugin::create ("tolvaItemFilter");
    filter.setProperty ("lowCut", 80.0f, nullptr);
    filter.setProperty ("channelMode", 3, nullptr);
    clip.appendChild (filter, nullptr);
    track.appendChild (clip, nullptr);

    // Through the file's text, as the project saves it.
    auto reread = juce::ValueTree::fromXml (state.toXmlString());
    // After the trip through XML every property is a string, for example panX is the text -0.25,
    // so the plug-ins have to turn text back into numbers, not merely copy typed values.
    auto edit = engine::Edit::createEdit ({ *engine, reread });
    ASSERT_NE (edit, nullptr);

    TolvaStripPlugin* s = nullptr;
    TolvaChannelsPlugin* c = nullptr;
    TolvaItemFilterPlugin* f = nullptr;
    // The cache lists plug-ins of the track and of the clip together. A type that was not restored
    // leaves its pointer null, and the ASSERT ahead of each group stops the test before it is
    // used.
    for (auto* p : edit->getPluginCache().getAllLivePlugins())
    {
        if (auto* x = dynamic_cast<TolvaStripPlugin*> (p)) s = x;
        if (auto* x = dynamic_cast<TolvaChannelsPlugin*> (p)) c = x;
        if (auto* x = dynamic_cast<TolvaItemFilterPlugin*> (p)) f = x;
    }

    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->stripMode.get(), 1);
    EXPECT_EQ (s->stripOut.get(), 6);
    EXPECT_FLOAT_EQ (s->panXParam->getCurrentValue(), -0.25f);
    EXPECT_FLOAT_EQ (s->panYParam->getCurrentValue(), 0.5f);
    EXPECT_NEAR (s->getVcaDb(), -6.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (s->panLfe.get(), -12.0f);
    // foldDown was never written to the state above, so this reads the value the strip takes when
    // the property is absent.
    EXPECT_TRUE (s->foldDown.get());
    EXPECT_EQ (s->getNumOutputChannelsGivenInputs (2), 6);

    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->chMode.get(), 1);
    EXPECT_EQ (c->chSource.get(), 2);
    EXPECT_EQ (c->chDest.get(), 1);

    ASSERT_NE (f, nullptr);
    EXPECT_FLOAT_EQ (f->lowCut.get(), 80.0f);
    EXPECT_EQ (f->channelMode.get(), 3);

    // Saved again, the same settings come out: nothing of the state was rewritten.
    auto again = edit->state.toXmlString();
    // The match includes the number's format: 80 in place of 80.0 would fail, though the value is
    // equal.
    for (auto* text : { "panX=\"-0.25\"", "chSource=\"2\"", "lowCut=\"80.0\"", "stripOut=\"6\"" })
        EXPECT_TRUE (again.contains (text)) << text;
}

TEST_F (BuiltInTypes, AProjectsMasterLoudnessMeterReadsAfterTheMasterFader)
{
    BuiltInPluginTypes::registerAll (engine->getPluginManager());
    Session session (*engine);

    // The cast gives null both for no plug-in and for one of another type. Only the flag is read
    // afterwards; no audio is played.
    auto* loudness = dynamic_cast<TolvaLoudnessPlugin*> (session.getMixer().getMasterLoudnessPlugin());
    ASSERT_NE (loudness, nullptr);
    EXPECT_TRUE (loudness->applyMasterFader.load());
}
