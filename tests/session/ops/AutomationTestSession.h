#pragma once

// A Session on an engine of its own for the parameter targets, MIDI learn and
// automation clips: the real channel strip (its surround position and VCA
// parameters) and channel-count processor, the gain fixture VST3 as the
// outside plug-in (effects and instruments), and plug-ins with parameters of
// known ranges standing in for the MIDI-control processor and the sampler.

#include "tests/session/SessionTestEngine.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "session/ops/SessionInserts.h"
#include "engine/model/Edit.h"

/** A built-in type with three parameters: "cutoff" (0..1, default 0.25),
    "mode:a" (0..10, an id holding a colon, no default) and "span" (20..20000
    Hz, skewed, no default). */
class ParameterStandIn : public engine::Plugin
{
public:
    explicit ParameterStandIn (const engine::PluginCreationInfo& info) : engine::Plugin (info)
    {
        addParam ("cutoff", "Cutoff", { 0.0f, 1.0f })->setDefaultValue (0.25f);
        addParam ("mode:a", "Mode A", { 0.0f, 10.0f });
        addParam ("span", "Span", { 20.0f, 20000.0f, 0.0f, 0.3f });
    }
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }

    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new ParameterStandIn (info); }
    };
};

class AutomationTest : public SessionTest
{
public:
    static constexpr double rate = 48000.0;

    static engine::Engine& getAutomationEngine()
    {
        struct Headless : ProgramMasterLimit
        {
            bool autoInitialiseDeviceManager() override     { return false; }
            int getNumberOfCPUsToUseForAudio() override     { return 1; }
        };
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("session-automation-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaSessionAutomationTests", folder.file),
                                 std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            manager.createBuiltInType<TolvaStripPlugin>();
            manager.createBuiltInType<TolvaChannelsPlugin>();
            for (auto* type : { "tolvaMidiControl", "tolvaSampler" })
                manager.createBuiltInType (std::make_unique<ParameterStandIn::Type> (type));
            for (auto* type : { "tolvaArp", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

    std::unique_ptr<Session> makeSession() { return std::make_unique<Session> (getAutomationEngine()); }

    static juce::PluginDescription gainFixture()
    {
        static const juce::PluginDescription description = []
        {
            juce::OwnedArray<juce::PluginDescription> found;
            if (auto* vst3 = getAutomationEngine().getPluginManager().getVST3Format())
                vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);
            return found.isEmpty() ? juce::PluginDescription() : *found[0];
        }();
        return description;
    }

    /** The gain fixture put into a plug-in list at an index (-1: the end). */
    static engine::Plugin* addGainFixture (Session& s, engine::PluginList& list, int index)
    {
        auto p = s.getEdit().getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, gainFixture());
        EXPECT_NE (dynamic_cast<engine::ExternalPlugin*> (p.get()), nullptr) << "fixture at " << TOLVA_GAIN_FIXTURE_PATH;
        return list.insertPlugin (p, index).get();
    }

    enum class ChannelKind { instrument, sampler, midiControl };

    /** A channel of a kind on a track of its own, with the plug-in that kind plays through. */
    static engine::Plugin* addChannel (Session& s, const juce::String& name, ChannelKind kind)
    {
        SessionRecords::Channel c;
        c.name = name;
        c.track = s.getInserts().addTrack (name, juce::Colours::grey);
        EXPECT_NE (c.track, nullptr);
        c.instrument = kind == ChannelKind::instrument;
        c.control = kind == ChannelKind::midiControl;
        s.editModel().channels.push_back (c);

        auto& list = c.track->pluginList;
        if (kind == ChannelKind::instrument)
            return addGainFixture (s, list, 0);
        const auto type = kind == ChannelKind::sampler ? "tolvaSampler" : "tolvaMidiControl";
        return list.insertPlugin (engine::Plugin::create (type), 0).get();
    }

    static engine::AutomatableParameter* param (engine::Plugin* p, const juce::String& id)
    {
        return p != nullptr ? p->getAutomatableParameterByID (id).get() : nullptr;
    }
};
