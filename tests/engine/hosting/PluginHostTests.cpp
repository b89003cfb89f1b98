// What a plug-in asks of its host, with no Edit in sight: ids, the cache, change
// notices, the undo manager, the parameter dispatcher, its window, and the type
// registry that makes it.

#include "HostingTestSupport.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include <thread>

using namespace engine;

namespace
{
/** A program type with one parameter bound to its state. */
struct DialPlugin : public Plugin
{
    static const char* xmlTypeName;

    explicit DialPlugin (const PluginCreationInfo& info) : Plugin (info)
    {
        // The cached value is bound to the state before the parameter is attached to it, so the
        // attachment has a live value to read. The 0.5 is a fallback and not a write: a new
        // plug-in's state has no "level" property until the parameter is first changed.
        levelValue.referTo (state, "level", getUndoManager(), 0.5f);
        level = addParam ("level", "Level", { 0.0f, 1.0f });
        level->attachToCurrentValue (levelValue);
    }

    ~DialPlugin() override
    {
        // The parameter is reference counted and can be held by others after the plug-in has gone,
        // but levelValue is a member and dies here. Detaching first keeps the parameter from
        // reaching a dead value.
        level->detachFromCurrentValue();
    }

    juce::String getPluginType() override { return xmlTypeName; }

    juce::CachedValue<float> levelValue;
    AutomatableParameter::Ptr level;
};

const char* DialPlugin::xmlTypeName = "testDial";

/** The program's own type under the engine's "volume" name. */
struct ProgramVolume : public Plugin
{
    static const char* xmlTypeName;
    using Plugin::Plugin;
    // Same string as a name the engine uses, so getPluginType() cannot tell the two classes apart;
    // a test has to look at the class itself.
    juce::String getPluginType() override { return xmlTypeName; }
};

const char* ProgramVolume::xmlTypeName = "volume";

// Each test gets a host of its own, so ids start at 1000 and the counters at zero. The type is
// registered in the constructor, before makeDial() can ask the cache for it.
struct Hosted : public ::testing::Test
{
    Hosted()
    {
        host.manager.createBuiltInType<DialPlugin>();
    }

    juce::ReferenceCountedObjectPtr<DialPlugin> makeDial (const juce::ValueTree& state)
    {
        // Gives null both when the cache makes nothing and when it makes another class, so callers
        // check the result before using it. The returned pointer takes its own reference before
        // the cache's temporary one is let go.
        return dynamic_cast<DialPlugin*> (host.getPluginCache().createNewPlugin (state).get());
    }

    hostingtest::StandInHost host;
};

struct ValueSeen : public AutomatableParameter::Listener
{
    void parameterChanged (AutomatableParameter&, float v) override     { values.push_back (v); }
    std::vector<float> values;
};
} // namespace

TEST_F (Hosted, APluginKeepsAFreeIdAndTakesAFreshOneFromItsHostOtherwise)
{
    // This state carries no id, so the host hands out its first one, 1000. The plug-in stays alive
    // to the end of the test, which is what makes "1000" a taken id in the table below.
    auto first = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (host.idsHandedOut, 1);
    EXPECT_EQ (first->itemID, EditItemID::fromRawID (1000));
    EXPECT_EQ (EditItemID::fromID (first->state), first->itemID);   // written into its state

    struct Case { const char* what; juce::String id; bool keeps; };
    const Case cases[] = {
        { "a free id",                   "77",    true },
        { "the id a live plug-in uses",  "1000",  false },
        { "an unreadable id",            "x12",   false },
        { "zero",                        "0",     false },
    };

    for (auto& c : cases)
    {
        auto state = Plugin::create (DialPlugin::xmlTypeName);
        state.setProperty (IDs::id, c.id, nullptr);
        auto before = host.idsHandedOut;
        auto p = makeDial (state);
        ASSERT_NE (p, nullptr) << c.what;

        // A kept id costs the host nothing; a refused one costs exactly one new id. The row with
        // "1000" comes out as 1001, since "77" before it used none up.
        EXPECT_EQ (host.idsHandedOut, before + (c.keeps ? 0 : 1)) << c.what;
        EXPECT_EQ (p->itemID == EditItemID::fromString (c.id), c.keeps) << c.what;
        EXPECT_NE (p->itemID, first->itemID) << c.what;
        EXPECT_EQ (host.getPluginCache().getPluginFor (p->itemID), Plugin::Ptr (p.get())) << c.what;
    }
}

TEST_F (Hosted, TheHostsCacheHoldsExactlyTheLivePlugins)
{
    auto a = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    auto b = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    ASSERT_TRUE (a != nullptr && b != nullptr);

    auto& cache = host.getPluginCache();
    EXPECT_EQ (cache.getAllLivePlugins().size(), 2);
    EXPECT_EQ (cache.getPluginFor (a->state), Plugin::Ptr (a.get()));
    EXPECT_EQ (cache.getOrCreatePluginFor (b->state), Plugin::Ptr (b.get()));   // the same object, not a second one

    // The id is copied out first because the next line drops the last reference to the plug-in.
    // The lookups above held only temporary references, which ended with their statements.
    auto gone = a->itemID;
    a = nullptr;
    EXPECT_EQ (cache.getPluginFor (gone), nullptr);
    EXPECT_EQ (cache.getAllLivePlugins().size(), 1);
}

TEST_F (Hosted, ChangesReachTheHostAndItsUndoManager)
{
    auto p = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    ASSERT_NE (p, nullptr);

    p->changed();
    EXPECT_EQ (host.changeNotices, 1);
    EXPECT_TRUE (p->hasChangedSinceLastFlush());

    // A transaction of its own, so that the undo below takes back the parameter change alone.
    host.undoManager.beginNewTransaction();
    p->level->setParameter (0.9f, juce::sendNotification);
    EXPECT_FLOAT_EQ ((float) p->state["level"], 0.9f);
    EXPECT_TRUE (host.undoManager.canUndo());

    host.undoManager.undo();
    // Undoing the first write removes the property again, and the value falls back to the default
    // given to referTo().
    EXPECT_FLOAT_EQ (p->level->getCurrentValue(), 0.5f);
}

TEST_F (Hosted, ChangesFromAnotherThreadWaitForTheHostsDispatcher)
{
    auto p = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    ASSERT_NE (p, nullptr);
    ValueSeen seen;
    p->level->addListener (&seen);

    std::thread audio ([&p] { p->level->setParameter (0.25f, juce::sendNotification); });
    audio.join();
    EXPECT_TRUE (seen.values.empty());
    EXPECT_FALSE (p->state.hasProperty ("level"));   // the tree waits for the message thread too

    // Called directly in place of running a message loop, so the test depends on no timer. The
    // vector comparison also shows that the listener was called just once; 0.25 is exact as a
    // float, so plain equality is enough.
    host.dispatcher.dispatchPending();
    EXPECT_EQ (seen.values, std::vector<float> { 0.25f });
    EXPECT_FLOAT_EQ ((float) p->state["level"], 0.25f);

    // The listener is declared after the plug-in and so is destroyed first; it must be off the
    // parameter's list by then.
    p->level->removeListener (&seen);
}

TEST_F (Hosted, TheWindowIsMadeByTheHostOnceWhileItIsOpen)
{
    auto p = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    ASSERT_NE (p, nullptr);

    p->showWindowExplicitly();
    p->showWindowExplicitly();
    EXPECT_EQ (host.windowsMade, 1);
    EXPECT_NE (p->windowState->getWindow(), nullptr);

    p->closeWindowExplicitly();
    EXPECT_EQ (p->windowState->getWindow(), nullptr);
    p->showWindowExplicitly();
    EXPECT_EQ (host.windowsMade, 2);
}

TEST_F (Hosted, AMovedWindowsPlaceIsKeptInThePluginsStateAndReadBackByACopy)
{
    auto p = makeDial (Plugin::create (DialPlugin::xmlTypeName));
    ASSERT_NE (p, nullptr);
    EXPECT_FALSE (p->windowState->lastWindowBounds.has_value());
    // Counted from here, so notices sent while the plug-in was being made don't matter.
    const auto noticesBefore = host.changeNotices;

    p->windowState->recordWindowBounds ({ 321, 234, 400, 300 });
    EXPECT_EQ ((int) p->state["windowX"], 321);
    EXPECT_EQ ((int) p->state["windowY"], 234);
    EXPECT_GT (host.changeNotices, noticesBefore);

    // The same place again is no change.
    const auto noticesAfter = host.changeNotices;
    // Only the position decides: the size goes from 400 x 300 to 500 x 310, but x and y are still
    // 321 and 234, so the host hears nothing.
    p->windowState->recordWindowBounds ({ 321, 234, 500, 310 });
    EXPECT_EQ (host.changeNotices, noticesAfter);

    // A plug-in made from the saved state (a reloaded Edit) opens there.
    auto saved = p->state.createCopy();
    // The first plug-in is still alive and uses this id, so the copy goes in without one and is
    // given its own.
    saved.removeProperty (IDs::id, nullptr);
    auto again = makeDial (saved);
    ASSERT_NE (again, nullptr);
    ASSERT_TRUE (again->windowState->lastWindowBounds.has_value());
    EXPECT_EQ (again->windowState->lastWindowBounds->getPosition(), juce::Point<int> (321, 234));
    EXPECT_EQ (again->windowState->choosePositionForPluginWindow(), juce::Point<int> (321, 234));
}

TEST_F (Hosted, TheRegistryMakesEveryTypeItKnowsAndNothingElse)
{
    struct Case { juce::String type; bool made; };
    const Case cases[] = {
        { VolumeAndPanPlugin::xmlTypeName, true }, { LevelMeterPlugin::xmlTypeName, true },
        { AuxSendPlugin::xmlTypeName, true },      { AuxReturnPlugin::xmlTypeName, true },
        { ExternalPlugin::xmlTypeName, true },     { DialPlugin::xmlTypeName, true },
        { "noSuchType", false },                   { "", false },
    };

    for (auto& c : cases)
    {
        // Only the type is given, with a default second argument, so the ExternalPlugin row too
        // must yield an object with no particular plug-in named.
        auto p = host.makePlugin (c.type);
        EXPECT_EQ (p != nullptr, c.made) << c.type;
        EXPECT_EQ (host.manager.isKnownType (c.type), c.made) << c.type;

        if (p != nullptr)
        {
            EXPECT_EQ (p->getPluginType(), c.type);
        }
    }

    // Only the program's types are listed; one of them under an engine name wins.
    EXPECT_EQ (host.manager.getBuiltInTypeNames(), juce::StringArray { DialPlugin::xmlTypeName });
    // Registered only after the list of names was checked, as it is one of the program's types
    // too. The cast below is needed because the type name would read "volume" for either class.
    host.manager.createBuiltInType<ProgramVolume>();
    auto p = host.makePlugin ("volume");
    EXPECT_NE (dynamic_cast<ProgramVolume*> (p.get()), nullptr);
}

TEST (HostedOutsidePlugin, AMissingBundleStaysSilentWithItsStateKept)
{
    hostingtest::StandInHost host;
    juce::PluginDescription d;
    d.name = "Gone";
    d.manufacturerName = "Nobody";
    d.fileOrIdentifier = "/no/such/folder/Gone.vst3";
    d.pluginFormatName = "VST3";
    d.uniqueId = 0x1234;

    auto state = ExternalPlugin::create (d);
    state.setProperty (IDs::state, "c29tZSBieXRlcw==", nullptr);
    // A ValueTree is a handle to shared data, so a plain assignment would change along with the
    // plug-in's state. The deep copy is taken before the plug-in exists and stays as it was.
    auto before = state.createCopy();

    ExternalPlugin::Ptr p = dynamic_cast<ExternalPlugin*> (host.getPluginCache().createNewPlugin (state).get());
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->isMissing());
    EXPECT_TRUE (p->getLoadError().contains ("Gone.vst3 is missing")) << p->getLoadError();

    // With no plug-in loaded there is nothing to fetch a new state from, so the flush must leave
    // the saved one as it stands.
    p->flushPluginStateToValueTree();
    // The state went in without an id. Copying the new one across lets the whole tree be compared,
    // so a lost or altered property anywhere else fails the test.
    before.setProperty (IDs::id, p->state[IDs::id], nullptr);   // the one thing the host added
    EXPECT_TRUE (p->state.isEquivalentTo (before)) << p->state.toXmlString();
}
