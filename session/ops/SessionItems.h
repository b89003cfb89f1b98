#pragma once

#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItemEffects.h"

#include "engine/hosting/Plugin.h"

#include <map>

class Session;
struct InsertTracks;
struct TrackRouting;
class SessionTempo;

/** The Session's audio items as the Edit plays them: their clips
    (getAudio()), their edits (getEdits()), their effects and envelopes
    (getEffects()), and the live plug-ins of item effects, which this part
    keeps by key. Reached as Session::getItems(). Message thread. */
class SessionItems
{
public:
    /** The sub-parts are given the peers they ask (and this part, which keeps
        their shared state). */
    SessionItems (Session& s, InsertTracks& inserts, TrackRouting& routing, SessionTempo& tempo)
        : session (s), audio (s, inserts, *this, routing), edits (s, *this, routing, tempo), effects (s, *this) {}

    SessionAudioItems& getAudio() noexcept              { return audio; }
    SessionItemEdits& getEdits() noexcept               { return edits; }
    SessionItemEffects& getEffects() noexcept           { return effects; }

    void rebuildAllAudioItems()                         { audio.rebuildAllAudioItems(); }

    /** The live plug-in of an item effect: a kept one, the Edit's plug-in with
        that id (then kept), or one made from the stored state (and then kept);
        null when nothing matches. */
    engine::Plugin* getItemEffectPlugin (const juce::String& key);
    /** Keeps a plug-in as the live one of an effect key, replacing what was kept. */
    void keepItemEffect (const juce::String& key, engine::Plugin::Ptr plugin)   { itemEffectPlugins[key] = std::move (plugin); }
    /** The present state of an item effect made in this run (written out of
        the plug-in first), or an invalid tree when none was made. */
    juce::ValueTree getLiveItemEffectState (const juce::String& key);
    /** Lets go of the kept plug-ins: before the Edit that owns them goes, or
        when the model is cleared. */
    void forgetItemEffectPlugins()                      { itemEffectPlugins.clear(); }

private:
    Session& session;
    SessionAudioItems audio;
    SessionItemEdits edits;
    SessionItemEffects effects;
    /** The live plug-ins of item effects, by key (getItemEffectPlugin). */
    std::map<juce::String, engine::Plugin::Ptr> itemEffectPlugins;

    JUCE_DECLARE_NON_COPYABLE (SessionItems)
};
