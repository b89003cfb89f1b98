#pragma once

// The engine the audio-item benches share: headless, limits raised for big
// projects, the real item filter and stand-ins for the other built-in types
// the Session puts on tracks. It lives from its first use until the bench's
// main lets it go (releaseEngine) before JUCE shuts down, so that nothing of
// it is left to a static's destructor.

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "tests/support/EngineStorage.h"

#include <memory>

namespace itembench
{
struct Options
{
    const char* name;                 // the engine's settings name
    int audioThreads = 0;             // 0: the engine's default
};

/** Stands in for a built-in type the benches do not need working. */
struct StandIn : public engine::Plugin
{
    explicit StandIn (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }

    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandIn (info); }
    };
};

struct Behaviour : public engine::EngineBehaviour
{
    explicit Behaviour (int threads) : audioThreads (threads) {}
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override
    {
        return audioThreads > 0 ? audioThreads : engine::EngineBehaviour::getNumberOfCPUsToUseForAudio();
    }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumTracks = 100000;
        limits.maxClipsInTrack = 100000;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
    int audioThreads;
};

struct Folder
{
    juce::File file;
    explicit Folder (const char* prefix) : file (juce::File::createTempFile (prefix)) { file.createDirectory(); }
    ~Folder() { file.deleteRecursively(); }
};

inline std::unique_ptr<Folder>& folderHolder()
{
    static std::unique_ptr<Folder> holder;
    return holder;
}

inline std::unique_ptr<engine::Engine>& engineHolder()
{
    static std::unique_ptr<engine::Engine> holder;
    return holder;
}

/** The scratch folder, made on first use. */
inline const juce::File& folder()
{
    if (folderHolder() == nullptr)
        folderHolder() = std::make_unique<Folder> ("tolva-item-bench");
    return folderHolder()->file;
}

inline engine::Engine& getEngine (const Options& options)
{
    auto& holder = engineHolder();
    if (holder == nullptr)
    {
        holder = std::make_unique<engine::Engine> (testsupport::engineStorage (options.name, folder().getChildFile ("Settings")),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Behaviour> (options.audioThreads));
        auto& manager = holder->getPluginManager();
        manager.createBuiltInType (std::make_unique<engine::PluginManager::BuiltInTypeBase<TolvaItemFilterPlugin>>());
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));
    }
    return *holder;
}

/** Lets the engine go, then the scratch folder. */
inline void releaseEngine()
{
    engineHolder().reset();
    folderHolder().reset();
}
} // namespace itembench
