#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "engine/hosting/EditItemID.h"
#include <memory>

namespace juce { class Component; }

namespace engine
{

class MessageThreadCalls;
class ParameterChangeDispatcher;
class PluginCache;
class PluginManager;
class PluginWindowState;

/** What a plug-in asks of the Edit it belongs to, so that the plug-ins need not
    know the Edit: the Edit implements it, and a test may stand in one of its own.
    Every call is made on the message thread, except getParameterChangeDispatcher,
    which any thread may call. */
class PluginHost
{
public:
    virtual ~PluginHost() = default;

    /** A fresh id, unique among the host's items. */
    virtual EditItemID createNewItemID() = 0;

    /** Where the plug-ins' state changes go to be undone. */
    virtual juce::UndoManager& getUndoManager() noexcept = 0;

    /** Every live plug-in of the host, and the way to make new ones. */
    virtual PluginCache& getPluginCache() noexcept = 0;

    /** A plug-in changed in a way that needs saving. */
    virtual void markChanged() = 0;

    /** A plug-in's channels or latency changed: playback must be rebuilt now. */
    virtual void restartPlayback() = 0;

    /** The engine's plug-in types and the outside plug-ins it knows. */
    virtual PluginManager& getPluginManager() const noexcept = 0;

    /** Carries parameter changes made off the message thread over to it. */
    virtual ParameterChangeDispatcher& getParameterChangeDispatcher() const noexcept = 0;
    /** Carries work the audio side leaves for the message thread (any thread may
        post to it). Calls posted with this host as their owner go unrun when the
        host goes. */
    virtual MessageThreadCalls& getMessageThreadCalls() const noexcept = 0;

    /** Makes the window of a plug-in (the program decides how it looks); null
        shows nothing. */
    virtual std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState&) = 0;
};

} // namespace engine
