#pragma once

#include "engine/hosting/Plugin.h"

#include <map>

class Session;

/** The Session's audio items as the Edit plays them: rebuilding their clips
    and the live plug-ins of item effects, which this part keeps by key.
    Reached as Session::getItems(). Message thread. */
class SessionItems
{
public:
    explicit SessionItems (Session& s) : session (s) {}

    void rebuildAllAudioItems();

    /** The live plug-in of an item effect: a kept one, the Edit's plug-in with
        that id, or one made from the stored state (and then kept); null when
        nothing matches. */
    engine::Plugin* getItemEffectPlugin (const juce::String& key);
    /** The present state of an item effect made in this run (written out of
        the plug-in first), or an invalid tree when none was made. */
    juce::ValueTree getLiveItemEffectState (const juce::String& key);
    /** Lets go of the kept plug-ins: before the Edit that owns them goes, or
        when the model is cleared. */
    void forgetItemEffectPlugins()                      { itemEffectPlugins.clear(); }

private:
    Session& session;
    /** The live plug-ins of item effects, by key (getItemEffectPlugin). */
    std::map<juce::String, engine::Plugin::Ptr> itemEffectPlugins;

    JUCE_DECLARE_NON_COPYABLE (SessionItems)
};
