// The part of the mixer that lives only in the Edit, as the MIXER child of an
// undo snapshot: effect chains with their on/off state, insert outputs, aux
// sends, sidechain sources, the VCAs with their bus tracks, and the master's
// settings. Applying it reuses the live plug-ins where they still exist and
// makes deleted ones again from their stored states; every plug-in an undo or
// redo takes out keeps its state, so that the opposite step can bring it back.

#include "session/Session.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

namespace
{
    constexpr int vcaTargetBase = 1000;

    juce::String effectListText (const std::vector<engine::Plugin*>& effects)
    {
        juce::StringArray entries;
        for (auto* p : effects)
            entries.add (p->itemID.toString() + (p->isEnabled() ? "" : "!"));
        return entries.joinIntoString (",");
    }

    juce::StringArray splitList (const juce::String& text)
    {
        juce::StringArray entries;
        entries.addTokens (text, ",", {});
        entries.removeEmptyStrings();
        return entries;
    }

    juce::String idOfEntry (const juce::String& entry)
    {
        return entry.upToFirstOccurrenceOf ("!", false, false);
    }

    bool isTrailingBuiltIn (engine::Plugin* p)
    {
        return dynamic_cast<engine::VolumeAndPanPlugin*> (p) != nullptr
            || dynamic_cast<engine::LevelMeterPlugin*> (p) != nullptr
            || dynamic_cast<engine::AuxSendPlugin*> (p) != nullptr;
    }
}

void Session::storePluginState (engine::Plugin& plugin)
{
    if (edit != nullptr)
        edit->flushPluginStateIfNeeded (plugin);
    pluginStates[plugin.itemID.toString()] = plugin.state.createCopy();
}

juce::ValueTree Session::createMixerSnapshot()
{
    juce::ValueTree m ("MIXER");
    m.setProperty ("masterFormat", masterFormat, nullptr)
     .setProperty ("masterColour", masterColour.toString(), nullptr)
     .setProperty ("masterDocked", windowLayout.masterDocked, nullptr)
     .setProperty ("monitorMode", monitorMode == 1 ? 1 : 0, nullptr)
     .setProperty ("loudnessPreset", loudnessPreset, nullptr)
     .setProperty ("loudnessDialogue", loudnessDialogue, nullptr)
     .setProperty ("masterFx", effectListText (getMixer().getEffects (0)), nullptr);

    std::vector<int> targets;
    for (int t = 0; t <= (int) inserts.size(); ++t)
        targets.push_back (t);
    for (int v = 0; v < (int) vcas.size(); ++v)
        targets.push_back (vcaTargetBase + v);

    juce::StringArray sidechains;
    for (auto target : targets)
    {
        for (auto* p : getMixer().getEffects (target))
        {
            const auto source = p->getSidechainSourceID();
            if (! source.isValid())
                continue;
            for (size_t j = 0; j < inserts.size(); ++j)
            {
                if (inserts[j].track != nullptr && inserts[j].track->itemID == source)
                {
                    sidechains.add (p->itemID.toString() + ">" + juce::String ((int) j + 1));
                    break;
                }
            }
        }
    }
    m.setProperty ("sidechains", sidechains.joinIntoString (","), nullptr);

    for (int i = 1; i <= (int) inserts.size(); ++i)
    {
        const auto& insert = inserts[(size_t) i - 1];
        juce::StringArray sends;
        for (const auto& [number, gainDb] : getMixer().getInsertSends (i))
            sends.add (juce::String (number) + ":" + juce::String (gainDb));

        m.appendChild (juce::ValueTree ("INSERT")
                           .setProperty ("colour", insert.colour.toString(), nullptr)
                           .setProperty ("docked", windowLayout.isInsertDocked (i), nullptr)
                           .setProperty ("format", insert.format, nullptr)
                           .setProperty ("output", getMixer().getInsertDestination (i), nullptr)
                           .setProperty ("sends", sends.joinIntoString (","), nullptr)
                           .setProperty ("fx", effectListText (getMixer().getEffects (i)), nullptr), nullptr);
    }

    for (int v = 0; v < (int) vcas.size(); ++v)
    {
        const auto& vca = vcas[(size_t) v];
        juce::StringArray members;
        for (auto n : vca.members)
            members.add (juce::String (n));
        m.appendChild (juce::ValueTree ("GROUP")
                           .setProperty ("name", vca.name, nullptr)
                           .setProperty ("colour", vca.colour.toString(), nullptr)
                           .setProperty ("members", members.joinIntoString (","), nullptr)
                           .setProperty ("link", vca.link, nullptr)
                           .setProperty ("vcaDb", (double) vca.vcaDb, nullptr)
                           .setProperty ("mute", vca.mute, nullptr)
                           .setProperty ("bus", vca.bus != nullptr ? vca.bus->itemID.toString() : juce::String(), nullptr)
                           .setProperty ("fx", effectListText (getMixer().getEffects (vcaTargetBase + v)), nullptr), nullptr);
    }
    return m;
}

//==============================================================================
namespace
{
    /** Keeps the states of a bus track's plug-ins, routes what fed it on, and deletes it. */
    void retireVcaBus (Session& s, engine::AudioTrack* bus, int busOutput)
    {
        if (bus == nullptr)
            return;
        for (auto* p : bus->pluginList)
            if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
            {
                s.storePluginState (*p);
                p->closeWindowExplicitly();
            }
        for (const auto& insert : s.getModel().inserts)
            if (insert.track != nullptr && insert.track->getOutput().getDestinationTrack() == bus)
                s.getRouting().routeTrackToInsert (*insert.track, busOutput);
        s.edit->deleteTrack (bus);
    }

    engine::AudioTrack* makeVcaBus (Session& s, const SessionRecords::Vca& vca)
    {
        auto track = s.edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*s.edit), nullptr, false);
        if (track == nullptr)
            return nullptr;
        track->setName ("Tolva VCA bus: " + vca.name);
        track->setColour (vca.colour);
        s.getRouting().routeTrackToInsert (*track, vca.busOutput);
        for (auto member : vca.members)
            if (auto* t = s.getMixer().getInsertTrack (member))
                t->getOutput().setOutputToTrack (track.get());
        return track.get();
    }
}

void Session::applyMixerSnapshot (const juce::ValueTree& m)
{
    if (m.isValid() && edit != nullptr)
    {
        masterFormat = (int) m.getProperty ("masterFormat", masterFormat);
        if (m.hasProperty ("masterColour"))
            masterColour = juce::Colour::fromString (m.getProperty ("masterColour").toString());
        windowLayout.masterDocked = (bool) m.getProperty ("masterDocked", windowLayout.masterDocked);
        loudnessPreset = (int) m.getProperty ("loudnessPreset", loudnessPreset);
        monitorMode = (int) m.getProperty ("monitorMode", 0) == 1 ? 1 : 0;
        loudnessDialogue = (int) m.getProperty ("loudnessDialogue", loudnessDialogue);

        std::vector<juce::ValueTree> insertStates, groupStates;
        for (const auto& child : m)
            (child.hasType ("INSERT") ? insertStates : groupStates).push_back (child);
        const int insertCount = std::min ((int) insertStates.size(), (int) inserts.size());

        for (int i = 0; i < insertCount; ++i)
        {
            const auto& t = insertStates[(size_t) i];
            auto& insert = inserts[(size_t) i];
            insert.colour = juce::Colour::fromString (t.getProperty ("colour", insert.colour.toString()).toString());
            if (insert.track != nullptr && insert.track->getColour() != insert.colour)
                insert.track->setColour (insert.colour);
            windowLayout.setInsertDocked (i + 1, (bool) t.getProperty ("docked", windowLayout.isInsertDocked (i + 1)));
            insert.format = (int) t.getProperty ("format", 2);
        }

        // The VCAs; a bus track is taken over by the VCA that names it.
        std::vector<Vca> newVcas;
        for (const auto& g : groupStates)
        {
            Vca vca;
            vca.name = g.getProperty ("name").toString();
            vca.colour = juce::Colour::fromString (g.getProperty ("colour").toString());
            vca.link = (bool) g.getProperty ("link", true);
            vca.vcaDb = (float) (double) g.getProperty ("vcaDb", 0.0);
            vca.mute = (bool) g.getProperty ("mute", false);
            for (const auto& entry : splitList (g.getProperty ("members").toString()))
                if (entry.getIntValue() > 0)
                    vca.members.push_back (entry.getIntValue());
            const auto busId = g.getProperty ("bus").toString();
            for (const auto& present : vcas)
                if (present.bus != nullptr && busId.isNotEmpty() && present.bus->itemID.toString() == busId)
                    vca.bus = present.bus;
            newVcas.push_back (std::move (vca));
        }
        for (const auto& present : vcas)
        {
            const bool kept = std::any_of (newVcas.begin(), newVcas.end(), [&] (const Vca& v) { return v.bus == present.bus; });
            if (present.bus != nullptr && ! kept)
                retireVcaBus (*this, present.bus, present.busOutput);
        }
        vcas = std::move (newVcas);

        // Every effect plug-in there is, held while the chains are laid out again.
        std::map<juce::String, engine::Plugin::Ptr> live;
        auto collect = [&] (int target) { for (auto* p : getMixer().getEffects (target)) live[p->itemID.toString()] = p; };
        for (int t = 0; t <= (int) inserts.size(); ++t)
            collect (t);
        for (int v = 0; v < (int) vcas.size(); ++v)
            collect (vcaTargetBase + v);

        std::vector<std::pair<int, juce::StringArray>> wanted;
        wanted.push_back ({ 0, splitList (m.getProperty ("masterFx").toString()) });
        for (int i = 0; i < insertCount; ++i)
            wanted.push_back ({ i + 1, splitList (insertStates[(size_t) i].getProperty ("fx").toString()) });
        for (int v = 0; v < (int) vcas.size(); ++v)
        {
            auto list = splitList (groupStates[(size_t) v].getProperty ("fx").toString());
            if (! list.isEmpty() && vcas[(size_t) v].bus == nullptr)
                vcas[(size_t) v].bus = makeVcaBus (*this, vcas[(size_t) v]);
            wanted.push_back ({ vcaTargetBase + v, list });
        }

        std::set<juce::String> wantedIds;
        for (const auto& [target, list] : wanted)
            for (const auto& entry : list)
                wantedIds.insert (idOfEntry (entry));

        for (const auto& [target, list] : wanted)
        {
            auto* pluginList = getMixer().getEffectTargetPluginList (target);
            if (pluginList == nullptr || effectListText (getMixer().getEffects (target)) == list.joinIntoString (","))
                continue;

            juce::StringArray presentIds, wantedOrder;
            for (auto* p : getMixer().getEffects (target))
                presentIds.add (p->itemID.toString());
            for (const auto& entry : list)
                wantedOrder.add (idOfEntry (entry));

            if (presentIds != wantedOrder)
            {
                for (auto* p : getMixer().getEffects (target))
                {
                    // What leaves this chain keeps its state: the opposite step may want it back.
                    storePluginState (*p);
                    if (! wantedOrder.contains (p->itemID.toString()))
                        p->closeWindowExplicitly();
                    p->removeFromParent();
                }

                int at = pluginList->size();
                for (int i = 0; i < pluginList->size(); ++i)
                    if (isTrailingBuiltIn ((*pluginList)[i])) { at = i; break; }

                for (const auto& id : wantedOrder)
                {
                    engine::Plugin::Ptr plugin;
                    if (auto found = live.find (id); found != live.end())
                        plugin = found->second;
                    else if (auto stored = pluginStates.find (id); stored != pluginStates.end())
                        plugin = edit->getPluginCache().createNewPlugin (stored->second.createCopy());
                    if (plugin == nullptr)
                        continue;
                    if (plugin->getOwnerList() != nullptr)
                        plugin->removeFromParent();
                    pluginList->insertPlugin (plugin, at++);
                }
            }

            for (const auto& entry : list)
                for (auto* p : getMixer().getEffects (target))
                    if (p->itemID.toString() == idOfEntry (entry) && p->isEnabled() == entry.contains ("!"))
                        p->setEnabled (! entry.contains ("!"));
        }

        for (auto& [id, plugin] : live)
        {
            if (wantedIds.count (id) != 0 || plugin->getOwnerList() == nullptr)
                continue;
            storePluginState (*plugin);
            plugin->deleteFromParent();
        }

        // A VCA bus with no effects left has no reason to exist.
        for (auto& vca : vcas)
        {
            if (vca.bus == nullptr)
                continue;
            const auto& list = vca.bus->pluginList;
            if (std::none_of (list.begin(), list.end(), [] (engine::Plugin* p) { return dynamic_cast<engine::ExternalPlugin*> (p) != nullptr; }))
            {
                retireVcaBus (*this, vca.bus, vca.busOutput);
                vca.bus = nullptr;
            }
        }

        for (int i = 0; i < insertCount; ++i)
        {
            const int output = insertStates[(size_t) i].getProperty ("output", 0);
            if (auto* track = inserts[(size_t) i].track; track != nullptr && output != getMixer().getInsertDestination (i + 1))
            {
                if (output < 0)
                    track->getOutput().setOutputToNone();
                else
                    getRouting().routeTrackToInsert (*track, output);
            }
        }

        for (int i = 0; i < insertCount; ++i)
        {
            auto* track = inserts[(size_t) i].track;
            if (track == nullptr)
                continue;

            std::map<int, float> wantedSends;
            for (const auto& entry : splitList (insertStates[(size_t) i].getProperty ("sends").toString()))
                if (entry.contains (":"))
                    wantedSends[entry.upToFirstOccurrenceOf (":", false, false).getIntValue()]
                        = entry.fromFirstOccurrenceOf (":", false, false).getFloatValue();

            for (int k = track->pluginList.size(); --k >= 0;)
                if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (track->pluginList[k]))
                    if (wantedSends.count ((int) send->getBusNumber() + 1) == 0)
                        send->deleteFromParent();

            const auto present = getMixer().getInsertSends (i + 1);
            for (const auto& [number, gainDb] : wantedSends)
            {
                const bool exists = std::any_of (present.begin(), present.end(), [n = number] (const auto& s) { return s.first == n; });
                if (exists || ! juce::isPositiveAndNotGreaterThan (number, (int) inserts.size()) || number == i + 1)
                    continue;
                if (auto added = track->pluginList.insertPlugin (engine::AuxSendPlugin::create ((juce::int64) number - 1), -1))
                    if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (added.get()))
                        send->setGainDb (gainDb);
            }
        }

        getRouting().rebuildMonitorRouting();

        for (int n = 1; n <= (int) inserts.size(); ++n)
        {
            auto* strip = getMixer().getInsertStripPlugin (n);
            if (strip == nullptr)
                continue;
            const int v = getMixer().getVcaOfInsert (n);
            const bool muted = v >= 0 && vcas[(size_t) v].mute;
            if (! strip->state.hasProperty ("vcaMute") || (bool) strip->state.getProperty ("vcaMute") != muted)
                strip->state.setProperty ("vcaMute", muted, nullptr);
        }
    }

    if (edit == nullptr)
        return;

    // Sidechains are put back on every path: a plug-in without an entry has none.
    std::map<juce::String, int> sidechains;
    for (const auto& entry : splitList (m.getProperty ("sidechains").toString()))
        if (entry.contains (">"))
            sidechains[entry.upToFirstOccurrenceOf (">", false, false)] = entry.fromFirstOccurrenceOf (">", false, false).getIntValue();

    std::vector<int> targets;
    for (int t = 0; t <= (int) inserts.size(); ++t)
        targets.push_back (t);
    for (int v = 0; v < (int) vcas.size(); ++v)
        targets.push_back (vcaTargetBase + v);

    for (auto target : targets)
    {
        for (auto* p : getMixer().getEffects (target))
        {
            const auto found = sidechains.find (p->itemID.toString());
            const int wantedInsert = found != sidechains.end() ? found->second : -1;
            int presentInsert = -1;
            for (size_t j = 0; j < inserts.size() && presentInsert < 0; ++j)
                if (inserts[j].track != nullptr && p->getSidechainSourceID().isValid() && inserts[j].track->itemID == p->getSidechainSourceID())
                    presentInsert = (int) j + 1;
            if (wantedInsert == presentInsert)
                continue;
            auto* source = getMixer().getInsertTrack (wantedInsert);
            p->setSidechainSourceID (wantedInsert >= 1 && source != nullptr ? source->itemID : engine::EditItemID());
        }
    }
}
