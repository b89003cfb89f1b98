#pragma once

// An engine whose UI behaviour makes the program's plug-in windows, a Session
// on it, the outside plug-ins the tests open (the gain fixture VST3 and
// Tonvar's bundle) and a built-in type with an editor of a chosen size and
// as many parameters as asked for; pictures go to <build>/snapshots.

#include "tests/session/SessionTestEngine.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginWindows.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"

/** A built-in type whose editor has the size and whose parameter count its
    state gives ("editorW", "editorH", "params"; "hasEditor" off: none;
    "editorThrows": making it throws, as a faulty plug-in's may). */
struct EditorTestPlugin : engine::Plugin
{
    static constexpr const char* xmlTypeName = "tolvaTestEditor";

    explicit EditorTestPlugin (const engine::PluginCreationInfo& info) : engine::Plugin (info)
    {
        const int count = state.getProperty ("params", 3);
        for (int i = 0; i < count; ++i)
            addParam ("p" + juce::String (i), "Param " + juce::String (i + 1), { 0.0f, 1.0f });
    }
    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Test editor"; }

    struct Editor : engine::Plugin::EditorComponent
    {
        Editor (int w, int h) { setSize (w, h); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslateblue); }
    };
    std::unique_ptr<EditorComponent> createEditor() override
    {
        if (! (bool) state.getProperty ("hasEditor", true))
            return {};
        if ((bool) state.getProperty ("editorThrows", false))
            throw std::runtime_error ("the editor could not be made");
        return std::make_unique<Editor> ((int) state.getProperty ("editorW", 300), (int) state.getProperty ("editorH", 200));
    }
};

struct WindowsBehaviour : engine::UIBehaviour
{
    std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState& s) override
    {
        return PluginWindows::createWindow (s);
    }
};

inline engine::Engine& pluginWindowEngine()
{
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("plugin-window-tests");
        ~Folder() { file.deleteRecursively(); }
    };
    struct Headless : ProgramMasterLimit
    {
        bool autoInitialiseDeviceManager() override     { return false; }
        int getNumberOfCPUsToUseForAudio() override     { return 1; }
    };
    static Folder folder;
    static engine::Engine e (sessionTestStorage ("TolvaPluginWindowTests", folder.file),
                             std::make_unique<WindowsBehaviour>(), std::make_unique<Headless>());
    static const bool registered = [&]
    {
        StandInBuiltInPlugin::registerAll (e);
        e.getPluginManager().createBuiltInType<EditorTestPlugin>();
        return true;
    }();
    juce::ignoreUnused (registered);
    return e;
}

/** The description of the first type in a bundle, added to the engine's known list. */
inline juce::PluginDescription knownType (const juce::String& bundle)
{
    auto& manager = pluginWindowEngine().getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;
    if (auto* vst3 = manager.getVST3Format())
        vst3->findAllTypesForFile (found, bundle);
    if (found.isEmpty())
        return {};
    manager.knownPluginList.addType (*found[0]);
    return *found[0];
}

inline juce::PluginDescription gainFixture()    { static auto d = knownType (TOLVA_GAIN_FIXTURE_PATH); return d; }
inline juce::PluginDescription tonvar()         { static auto d = knownType (TOLVA_TONVAR_BUNDLE); return d; }

class PluginWindowTest : public SessionTest
{
protected:
    std::unique_ptr<Session> s;
    /** What the windows told the user ("title: text"). */
    juce::StringArray messages;

    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_TRUE (gainFixture().name.isNotEmpty()) << TOLVA_GAIN_FIXTURE_PATH;
        ASSERT_TRUE (tonvar().name.isNotEmpty()) << TOLVA_TONVAR_BUNDLE;
        s = std::make_unique<Session> (pluginWindowEngine());
        while (s->getModel().inserts.size() < 1)
            s->getInserts().addInsert();
        PluginAutomation::attachSession (s.get());
        PluginAutomation::messageHook = [this] (const juce::String& title, const juce::String& text) { messages.add (title + ": " + text); };
    }

    void TearDown() override
    {
        PluginAutomation::messageHook = nullptr;
        PluginAutomation::attachSession (nullptr);
        s.reset();
        SessionTest::TearDown();
    }

    /** An effect on insert 1. */
    engine::Plugin* addEffect (const juce::PluginDescription& d)
    {
        EXPECT_EQ (s->getEffectChains().addEffect (1, d), "");
        auto list = s->getMixer().getEffects (1);
        return list.empty() ? nullptr : list.back();
    }

    static void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        const auto picture = c.createComponentSnapshot (c.getLocalBounds());
        const juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
};
