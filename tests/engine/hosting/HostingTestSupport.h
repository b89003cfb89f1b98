#pragma once

// Plug-ins hosted without an Edit: a stand-in host that hands out ids, keeps an
// undo manager, the cache and the engine's plug-in parts, and counts what the
// plug-ins ask of it.

#include <gtest/gtest.h>
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/Plugin.h"
#include "engine/hosting/PluginCache.h"
#include "engine/hosting/PluginHost.h"
#include "engine/hosting/PluginManager.h"
#include "engine/util/MessageThreadCalls.h"

namespace hostingtest
{

inline juce::File makeTempFolder (const juce::String& name)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tolva-hosting-tests-" + juce::SystemStats::getLogonName())
                 .getChildFile (name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

/** Message thread, like the Edit it stands in for. */
struct StandInHost : public engine::PluginHost
{
    StandInHost()  = default;
    ~StandInHost() override
    {
        settingsFolder.deleteRecursively();
    }

    engine::EditItemID createNewItemID() override
    {
        ++idsHandedOut;
        return engine::EditItemID::fromRawID (nextID++);
    }

    juce::UndoManager& getUndoManager() noexcept override   { return undoManager; }
    engine::PluginCache& getPluginCache() noexcept override { return cache; }
    void markChanged() override                             { ++changeNotices; }
    void restartPlayback() override                         { ++restarts; }
    engine::PluginManager& getPluginManager() const noexcept override { return manager; }
    engine::ParameterChangeDispatcher& getParameterChangeDispatcher() const noexcept override { return dispatcher; }
    engine::MessageThreadCalls& getMessageThreadCalls() const noexcept override { return messageThreadCalls; }

    std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState&) override
    {
        ++windowsMade;
        return std::make_unique<juce::Component>();
    }

    /** Makes a plug-in of a registered type from a fresh PLUGIN state. */
    engine::Plugin::Ptr makePlugin (const juce::String& type)
    {
        return cache.createNewPlugin (type, {});
    }

    static void runMessageLoop (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    juce::File settingsFolder = makeTempFolder ("settings");
    engine::PropertyStorage settings { "TolvaHostingTests", settingsFolder };
    mutable engine::PluginManager manager { settings, [] { return false; } };
    mutable engine::ParameterChangeDispatcher dispatcher;
    mutable engine::MessageThreadCalls messageThreadCalls;
    juce::UndoManager undoManager;
    engine::PluginCache cache { *this };

    std::uint64_t nextID = 1000;
    int idsHandedOut = 0, changeNotices = 0, restarts = 0, windowsMade = 0;
};

} // namespace hostingtest
