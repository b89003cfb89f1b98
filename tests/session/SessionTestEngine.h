#pragma once

#include "session/Session.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"

#include <gtest/gtest.h>

/** Stands in for the program's built-in plug-in types (strip, sampler,
    arpeggiator ...) so that the Session finds them on tracks as it will find
    the real ones: a plug-in of the registered type that keeps its state. */
class StandInBuiltInPlugin : public engine::Plugin
{
public:
    explicit StandInBuiltInPlugin (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }

    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandInBuiltInPlugin (info); }
    };

    static void registerAll (engine::Engine& e)
    {
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels",
                            "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
            e.getPluginManager().createBuiltInType (std::make_unique<Type> (type));
    }
};

/** The master's plug-in list holds as many plug-ins as in the program (its
    strip, fader, meters and effects), not the engine's default four. */
struct ProgramMasterLimit : engine::EngineBehaviour
{
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};

/** Settings in the folder given, and the engine's temporary files beside them:
    by default they would go into a folder of the user's cache that every test
    process shares, whose list of files each one clears as it ends. */
inline std::unique_ptr<engine::PropertyStorage> sessionTestStorage (const char* name, const juce::File& folder)
{
    auto storage = std::make_unique<engine::PropertyStorage> (name, folder);
    storage->setProperty (engine::SettingIDs::tempDirectory, folder.getChildFile ("Temporary").getFullPathName());
    return storage;
}

/** An engine of a test target's own, headless, on which the built-in types
    given are the real ones and every other type the Session puts on tracks is
    a stand-in; made once per set of types. */
template <typename... RealTypes>
engine::Engine& engineWithRealTypes (const char* name)
{
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("session-engine");
        ~Folder() { file.deleteRecursively(); }
    };
    struct Headless : ProgramMasterLimit
    {
        bool autoInitialiseDeviceManager() override     { return false; }
        int getNumberOfCPUsToUseForAudio() override     { return 1; }
    };
    static Folder folder;
    static engine::Engine e (sessionTestStorage (name, folder.file), std::make_unique<engine::UIBehaviour>(),
                             std::make_unique<Headless>());
    static const bool registered = [&]
    {
        (e.getPluginManager().template createBuiltInType<RealTypes>(), ...);
        const juce::StringArray real { RealTypes::xmlTypeName... };
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels",
                            "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
            if (! real.contains (type))
                e.getPluginManager().createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
        return true;
    }();
    juce::ignoreUnused (registered);
    return e;
}

/** One engine for the Session tests, with its settings in a folder of its own,
    and a clean environment (settings, demo switch, folders) for each test. */
class SessionTest : public ::testing::Test
{
public:
    static engine::Engine& getEngine()
    {
        // The settings folder outlives the engine, which writes its settings as it goes.
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("session-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        // No device is opened unless a test opens one. Scanning the machine's
        // devices joins JACK's shared database in /dev/shm, which every JACK
        // server that starts (other tests start theirs) makes anew: a scan at
        // that moment maps a file still empty and dies of SIGBUS.
        struct Headless : ProgramMasterLimit
        {
            bool autoInitialiseDeviceManager() override { return false; }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaSessionTests", folder.file), nullptr, std::make_unique<Headless>());
        static const bool registered = (StandInBuiltInPlugin::registerAll (e), true);
        juce::ignoreUnused (registered);
        return e;
    }

protected:
    juce::TemporaryFile scratch;
    std::map<juce::String, juce::var> settings;

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        auto& env = SessionEnvironment::current();
        env = {};
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");
    }

    void TearDown() override
    {
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }

    std::unique_ptr<Session> newSession() { return std::make_unique<Session> (getEngine()); }

    std::unique_ptr<Session> open (const juce::File& file) { return std::make_unique<Session> (getEngine(), file); }

    juce::File saveToScratch (Session& s, const juce::String& name)
    {
        auto file = scratch.getFile().getChildFile (name);
        file.replaceWithText (s.getDocument().buildProjectTree (true).toXmlString());
        return file;
    }
};
