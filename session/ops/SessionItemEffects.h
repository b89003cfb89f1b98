#pragma once

#include "engine/hosting/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class Session;
class SessionItems;
namespace engine { class PluginList; class AutomatableParameter; }

/** The effects of audio items (up to four outside plug-ins in the item's clip,
    before the mixer) and the envelopes that move their parameters across the
    item. An item names each effect by a key (the plug-in's id as text; a
    trailing "!" marks it bypassed); envelope times are on the item's own
    axis, where 0 is the start of its file as played at its speed, so they
    move with the item. Reached as Session::getItems().getEffects(). Message
    thread. */
class SessionItemEffects
{
public:
    SessionItemEffects (Session& s, SessionItems& items) : session (s), itemsPart (items) {}

    static constexpr int maxEffectsPerItem = 4;

    /** Empty text, or why the effect was not added. */
    juce::String addItemEffect (int item, const juce::PluginDescription&);
    void removeItemEffect (int item, int effect);
    void setItemEffectBypassed (int item, int effect, bool bypassed);
    /** The plug-ins of the item's keys in order (bypassed ones too). */
    std::vector<engine::Plugin*> getItemEffects (int item);

    /** The envelope's index, or -1 for a bad item, key or parameter. */
    int addItemEnvelope (int item, const juce::String& key, const juce::String& paramID);
    /** For "item:<key>:<param>", addItemEnvelope on the first item holding the key; else -1. */
    int addItemTargetEnvelope (const juce::String& target);
    engine::AutomatableParameter* getItemEnvelopeParameter (int item, int envelope);
    /** Writes the item's envelopes into its effects' parameter curves (clip time). */
    void applyItemEnvelopes (int item);
    /** applyItemEnvelopes, then marks modified and broadcasts; no undo step. */
    void updateItemEnvelopes (int item);
    void removeItemEnvelope (int item, int envelope);
    void setItemEnvelopeVisible (int item, int envelope, bool visible);

    /** Part of the clip rebuild: puts the item's effects, in order, at the end
        of its new clip's list, each plug-in serving one item only (a shared
        key gets a copy with a key of its own, and the item's envelopes follow
        it). */
    void placeItemEffects (int item, engine::PluginList&);

private:
    Session& session;
    SessionItems& itemsPart;

    bool isValidItem (int item) const;

    JUCE_DECLARE_NON_COPYABLE (SessionItemEffects)
};
