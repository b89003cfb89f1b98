// Item effects and the envelopes of their parameters.

#include "session/ops/SessionItemEffects.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Edit.h"

namespace
{
    // Where the item's left edge lies on the envelope axis. The offset is in file seconds, so
    // offset 3 at speed 2 gives 1.5, and a 4 s item then covers 1.5 to 5.5. The lower limit on the
    // speed keeps the division away from zero.
    double leftEdgeOnAxis (const SessionRecords::AudioItem& item)
    {
        return item.offset / std::max (item.speed, 0.01);
    }
}

bool SessionItemEffects::isValidItem (int item) const
{
    return juce::isPositiveAndBelow (item, (int) session.editModel().audioItems.size());
}

//==============================================================================
juce::String SessionItemEffects::addItemEffect (int itemIndex, const juce::PluginDescription& description)
{
    // The AI-engine clients are added like any effect: starting their outside
    // service is the engine link's decision, never a side effect of adding one.
    if (! isValidItem (itemIndex))
        return "No such audio item";
    auto& item = session.editModel().audioItems[(size_t) itemIndex];
    // Bypassed effects count too, as they keep their entry in the list.
    if (item.fx.size() >= maxEffectsPerItem)
        return "All FX slots are in use";

    // The plug-in is made before the edit opens, so one that fails to load leaves no undo step and
    // no key behind.
    auto plugin = session.getEdit().getPluginCache().createNewPlugin ("vst", description);
    auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
    // Having the wrapper object is not enough: it can exist without a loaded instance, and then it
    // holds the reason that goes into the message.
    if (external == nullptr || external->getAudioPluginInstance() == nullptr)
    {
        juce::String error = "Could not load " + description.name;
        if (external != nullptr)
            error << ": " << external->getLoadError();
        return error;
    }

    session.applyEdit ({}, [&] (SessionModel&)
    {
        const auto key = plugin->itemID.toString();
        // The plug-in must be kept under its key before the rebuild, because placeItemEffects
        // finds it again through getItemEffectPlugin.
        itemsPart.keepItemEffect (key, plugin);
        item.fx.add (key);
        itemsPart.getAudio().rebuildAudioChannel (item.channel);
    });
    return {};
}

void SessionItemEffects::removeItemEffect (int itemIndex, int effect)
{
    if (! isValidItem (itemIndex))
        return;
    auto& item = session.editModel().audioItems[(size_t) itemIndex];
    if (! juce::isPositiveAndBelow (effect, item.fx.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Taken without the bypass mark and before the entry is removed: the envelopes and the
        // kept plug-ins go by the bare key.
        const auto key = itemEffectKey (item.fx[effect]);
        if (auto* p = itemsPart.getItemEffectPlugin (key))
            if (p->isWindowShowing())
                p->closeWindowExplicitly();

        // The effect's envelopes go with it, so the indexes of the envelopes after them shift
        // down.
        item.envelopes.erase (std::remove_if (item.envelopes.begin(), item.envelopes.end(),
                                              [&key] (const auto& e) { return e.plugin == key; }),
                              item.envelopes.end());
        // Only the item lets go of the key. SessionItems still keeps the plug-in under it, so the
        // same key finds the same plug-in if it returns to an item.
        item.fx.remove (effect);
        itemsPart.getAudio().rebuildAudioChannel (item.channel);
    });
}

void SessionItemEffects::setItemEffectBypassed (int itemIndex, int effect, bool bypassed)
{
    if (! isValidItem (itemIndex))
        return;
    auto& item = session.editModel().audioItems[(size_t) itemIndex];
    if (! juce::isPositiveAndBelow (effect, item.fx.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        const auto key = itemEffectKey (item.fx[effect]);
        // Bypassing turns "1034" into "1034!" in the same slot. The envelopes name the bare key
        // and so stay attached.
        item.fx.set (effect, bypassed ? key + "!" : key);
        // The live plug-in is switched directly, which spares a clip rebuild; placeItemEffects
        // sets the same state from the mark at the next one.
        if (auto* p = itemsPart.getItemEffectPlugin (key))
            p->setEnabled (! bypassed);
    });
}

std::vector<engine::Plugin*> SessionItemEffects::getItemEffects (int itemIndex)
{
    std::vector<engine::Plugin*> found;
    if (! isValidItem (itemIndex))
        return found;
    // A key without a plug-in is skipped, so the result can be shorter than the item's list and
    // its positions then differ from the effect slots.
    for (const auto& entry : session.editModel().audioItems[(size_t) itemIndex].fx)
        if (auto* p = itemsPart.getItemEffectPlugin (itemEffectKey (entry)))
            found.push_back (p);
    return found;
}

//==============================================================================
void SessionItemEffects::placeItemEffects (int itemIndex, engine::PluginList& list)
{
    // There is no index test here: the caller must pass an existing item. The item's keys and
    // envelopes may be rewritten on the way, without an edit being opened.
    auto& model = session.editModel();
    auto& item = model.audioItems[(size_t) itemIndex];
    auto& items = itemsPart;

    for (int k = 0; k < item.fx.size(); ++k)
    {
        const auto entry = item.fx[k];
        const auto key = itemEffectKey (entry);
        engine::Plugin::Ptr plugin = items.getItemEffectPlugin (key);
        // An effect that can't be found is left out of the clip, but its key stays with the item.
        if (plugin == nullptr)
            continue;

        // Counts the entries in all items that name this plug-in, this item's included and
        // bypassed or not.
        int uses = 0;
        for (const auto& other : model.audioItems)
            for (const auto& e : other.fx)
                if (itemEffectKey (e) == key)
                    ++uses;

        // With one user, a list that still owns the plug-in is left from an earlier clip, so the
        // plug-in is taken out and can be placed again without a copy.
        if (plugin->getOwnerList() != nullptr && uses <= 1)
            plugin->removeFromParent();

        // Of two items sharing a key, the first one placed takes the plug-in itself; the second
        // finds it owned and gets the copy. From then on their keys differ, and later rebuilds
        // copy nothing.
        if (plugin->getOwnerList() != nullptr)
        {
            // It already plays for another item (a split's other part, a
            // copy): this item gets a plug-in of its own, with the same state.
            plugin->flushPluginStateToValueTree();
            auto copyState = plugin->state.createCopy();
            // The id is changed before the plug-in is made, since the id as text is the key: with
            // the old one, both items would still name the same effect.
            const auto newID = session.getEdit().createNewItemID();
            copyState.setProperty (engine::IDs::id, newID.toString(), nullptr);
            auto copy = session.getEdit().getPluginCache().getOrCreatePluginFor (copyState);
            // If no copy can be made, the item keeps the shared key and this clip goes without the
            // effect.
            if (copy == nullptr)
                continue;
            const auto newKey = copy->itemID.toString();
            items.keepItemEffect (newKey, copy);
            // Only this item's envelopes move to the new key; the other item's go on naming the
            // first plug-in.
            for (auto& envelope : item.envelopes)
                if (envelope.plugin == key)
                    envelope.plugin = newKey;
            item.fx.set (k, isItemEffectBypassed (entry) ? newKey + "!" : newKey);
            plugin = copy;
        }

        // The entry is read again, as the copy may have replaced it. Adding each plug-in at the
        // end keeps the order of the item's keys.
        plugin->setEnabled (! isItemEffectBypassed (item.fx[k]));
        list.insertPlugin (plugin, -1);
    }
}

//==============================================================================
int SessionItemEffects::addItemEnvelope (int itemIndex, const juce::String& key, const juce::String& paramID)
{
    if (! isValidItem (itemIndex))
        return -1;
    auto* plugin = itemsPart.getItemEffectPlugin (key);
    if (plugin == nullptr)
        return -1;
    auto parameter = plugin->getAutomatableParameterByID (paramID);
    if (parameter == nullptr)
        return -1;

    auto& item = session.editModel().audioItems[(size_t) itemIndex];
    // One envelope per parameter: a second request returns the first envelope, since two would
    // write their points into the same curve. A hidden one is shown again, which is the only case
    // here that takes an undo step.
    for (int e = 0; e < (int) item.envelopes.size(); ++e)
    {
        auto& envelope = item.envelopes[(size_t) e];
        if (envelope.plugin != key || envelope.param != paramID)
            continue;
        if (! envelope.visible)
            session.applyEdit ({}, [&] (SessionModel&) { envelope.visible = true; });
        return e;
    }

    session.applyEdit ({}, [&] (SessionModel&)
    {
        SessionRecords::Envelope envelope;
        envelope.plugin = key;
        envelope.param = paramID;
        envelope.name = plugin->getName() + " - " + parameter->getParameterName();
        const auto value = parameter->getCurrentNormalisedValue();
        const auto left = leftEdgeOnAxis (item);
        // Two points at the present value span the item, so the parameter holds still until a
        // point is moved. With offset 3, speed 2 and length 4 they lie at 1.5 and 5.5.
        envelope.points = { { left, value }, { item.length + left, value } };
        envelope.visible = true;
        // Added before applyItemEnvelopes runs, as that reads the envelopes from the model.
        item.envelopes.push_back (envelope);
        applyItemEnvelopes (itemIndex);
    });
    return (int) item.envelopes.size() - 1;
}

int SessionItemEffects::addItemTargetEnvelope (const juce::String& target)
{
    if (! target.startsWith ("item:"))
        return -1;
    // "item:1034:gain" gives key "1034" and parameter "gain". Only the first colon after the key
    // separates, so a parameter id may contain colons itself.
    const auto rest = target.fromFirstOccurrenceOf ("item:", false, false);
    const auto key = rest.upToFirstOccurrenceOf (":", false, false);
    const auto paramID = rest.fromFirstOccurrenceOf (":", false, false);
    if (key.isEmpty() || paramID.isEmpty())
        return -1;

    const auto& items = session.getModel().audioItems;
    for (int i = 0; i < (int) items.size(); ++i)
        for (const auto& entry : items[(size_t) i].fx)
            if (itemEffectKey (entry) == key)
                return addItemEnvelope (i, key, paramID);
    return -1;
}

engine::AutomatableParameter* SessionItemEffects::getItemEnvelopeParameter (int itemIndex, int envelopeIndex)
{
    if (! isValidItem (itemIndex))
        return nullptr;
    const auto& item = session.getModel().audioItems[(size_t) itemIndex];
    if (! juce::isPositiveAndBelow (envelopeIndex, (int) item.envelopes.size()))
        return nullptr;
    // The envelope stores only key and parameter id, so the parameter is looked up on each call.
    // The pointer returned owns nothing.
    const auto& envelope = item.envelopes[(size_t) envelopeIndex];
    if (auto* plugin = itemsPart.getItemEffectPlugin (envelope.plugin))
        return plugin->getAutomatableParameterByID (envelope.param).get();
    return nullptr;
}

void SessionItemEffects::applyItemEnvelopes (int itemIndex)
{
    if (! isValidItem (itemIndex))
        return;
    const auto& item = session.getModel().audioItems[(size_t) itemIndex];

    // A clip's plug-ins follow their curves in clip time (0 = the clip's
    // start), so an envelope point at axis time t sits at t - offset / speed
    // and moves with the item without being rewritten.
    const auto left = leftEdgeOnAxis (item);
    for (const auto& entry : item.fx)
    {
        const auto key = itemEffectKey (entry);
        auto* plugin = itemsPart.getItemEffectPlugin (key);
        if (plugin == nullptr)
            continue;

        // All curves of the effect are emptied first, not just those with an envelope: this is
        // what stops a parameter whose envelope was removed, and it keeps repeated calls from
        // doubling points.
        for (auto* parameter : plugin->getAutomatableParameters())
            if (parameter->hasAutomationPoints())
                parameter->getCurve().clear();

        // Visibility is not asked here: a hidden envelope still moves its parameter.
        for (const auto& envelope : item.envelopes)
        {
            if (envelope.plugin != key)
                continue;
            auto parameter = plugin->getAutomatableParameterByID (envelope.param);
            if (parameter == nullptr)
                continue;
            const auto& range = parameter->getValueRange();
            // Points hold normalised values, which the range turns into the parameter's own: 0.5
            // on a linear range of 0 to 10 becomes 5. With the left edge at 1.5, a point at 5.5
            // lands at clip time 4; points before the edge get negative times and are still
            // written.
            for (const auto& point : envelope.points)
                parameter->getCurve().addPoint (point.time - left,
                                                range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, point.value)), 0.0f);
        }
    }
}

void SessionItemEffects::updateItemEnvelopes (int itemIndex)
{
    if (! isValidItem (itemIndex))
        return;
    // For points already changed in the model: this only carries them to the plug-ins and
    // announces them.
    applyItemEnvelopes (itemIndex);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionItemEffects::removeItemEnvelope (int itemIndex, int envelopeIndex)
{
    if (! isValidItem (itemIndex))
        return;
    auto& item = session.editModel().audioItems[(size_t) itemIndex];
    if (! juce::isPositiveAndBelow (envelopeIndex, (int) item.envelopes.size()))
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        item.envelopes.erase (item.envelopes.begin() + envelopeIndex);
        // Writing the remaining envelopes again is what clears the removed one's curve.
        applyItemEnvelopes (itemIndex);
    });
}

void SessionItemEffects::setItemEnvelopeVisible (int itemIndex, int envelopeIndex, bool visible)
{
    if (! isValidItem (itemIndex))
        return;
    auto& item = session.editModel().audioItems[(size_t) itemIndex];
    if (! juce::isPositiveAndBelow (envelopeIndex, (int) item.envelopes.size()))
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Nothing is applied to the plug-ins, as showing or hiding leaves the curves as they are.
        item.envelopes[(size_t) envelopeIndex].visible = visible;
    });
}
