// Opening a project, directly or with the Edit built in the background, makes
// its references to the maker's plug-ins name the copies installed with the
// program before the Edit is built from them.

#include "tests/engine/catalog/MakerPluginsTestSupport.h"
#include "tests/session/SessionTestEngine.h"
#include "engine/model/Edit.h"

using namespace makerplugins;

namespace
{
// Adds one bundled Halvex to the engine that SessionTest provides. The engine is reached through a
// static call and not owned here, so whatever SetUp adds, TearDown has to take out again.
struct ProjectOpening : public SessionTest
{
    void SetUp() override
    {
        SessionTest::SetUp();
        // Both the folder and the known type must be in place before a project is opened, since
        // the redirection needs a known copy that lies in the folder.
        TolvaPlugins::setBundledFolder (plugins.folder);
        known().addType (halvex);
    }

    void TearDown() override
    {
        known().removeType (halvex);
        TolvaPlugins::setBundledFolder ({});
        SessionTest::TearDown();
    }

    static juce::KnownPluginList& known() { return getEngine().getPluginManager().knownPluginList; }

    // A saved project whose first track holds a reference to another Halvex copy.
    juce::File projectNamingAnotherCopy()
    {
        auto tree = newSession()->getDocument().buildProjectTree (true);
        auto track = tree.getChildWithName ("EDIT").getChildWithName ("TRACK");
        EXPECT_TRUE (track.isValid());

        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("type", "vst", nullptr);
        plugin.setProperty ("name", "Halvex", nullptr);
        plugin.setProperty ("manufacturer", "Tolva", nullptr);
        // Path and both ids differ from those of the bundled copy, so a reference left as it was
        // cannot pass for a redirected one.
        plugin.setProperty ("filename", "/elsewhere/Halvex.vst3", nullptr);
        plugin.setProperty ("uniqueId", "1", nullptr);
        plugin.setProperty ("uid", "2", nullptr);
        track.appendChild (plugin, nullptr);

        auto file = scratch.getFile().getChildFile ("other-copy.tlv");
        file.replaceWithText (tree.toXmlString());
        return file;
    }

    // Looks only at the direct children of each top-level element of the Edit, which is where the
    // saved reference was put. Returns an invalid tree when there is none, so callers check
    // isValid() first.
    static juce::ValueTree halvexIn (const Session& s)
    {
        for (const auto& track : s.getEdit().state)
            for (const auto& p : track)
                if (p.hasType ("PLUGIN") && p["name"].toString() == "Halvex")
                    return p;
        return {};
    }

    // Must stay declared before halvex, whose path is built from this folder.
    TempFolder plugins { "bundled-plugins" };
    // Only a description: no bundle is created at the path, so the tests check the reference and
    // not a loaded plug-in.
    juce::PluginDescription halvex = describe ("Halvex", "Tolva", plugins.folder.getChildFile ("Halvex.vst3").getFullPathName(),
                                               false, 0x7e57);
};

TEST_F (ProjectOpening, OpeningDirectlyLoadsTheBundledCopy)
{
    auto s = open (projectNamingAnotherCopy());
    auto p = halvexIn (*s);
    ASSERT_TRUE (p.isValid());
    EXPECT_EQ (p["filename"].toString(), halvex.fileOrIdentifier);
    // The id 0x7e57 is stored as hexadecimal text without a prefix.
    EXPECT_EQ (p["uniqueId"].toString(), "7e57");
}

TEST_F (ProjectOpening, LoadingInTheBackgroundLoadsTheBundledCopy)
{
    std::unique_ptr<Session> loaded;
    // The callback writes to a local variable, so the test keeps the handle and runs the message
    // loop here until it has been called.
    auto handle = Session::loadAsync (getEngine(), projectNamingAnotherCopy(), [&] (std::unique_ptr<Session> s) { loaded = std::move (s); });
    // At most 500 turns of 10 ms, about five seconds, before the load counts as failed.
    for (int i = 0; i < 500 && loaded == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_NE (loaded, nullptr);
    auto p = halvexIn (*loaded);
    ASSERT_TRUE (p.isValid());
    EXPECT_EQ (p["filename"].toString(), halvex.fileOrIdentifier);
}
} // namespace
