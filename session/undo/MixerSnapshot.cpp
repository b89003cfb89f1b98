// The part of the mixer that lives only in the Edit, as the MIXER child of an
// undo snapshot: effect chains with their on/off state, insert outputs, aux
// sends, sidechain sources and the VCAs (their table's attributes, their bus
// tracks and effects); the master's settings and the inserts' own attributes
// are in the snapshot's project values and INSERTS. Applying it reuses the
// live plug-ins where they still exist and makes deleted ones again from their
// stored states; every plug-in an undo or redo takes out keeps its state, so
// that the opposite step can bring it back.

#include "session/SessionParts.h"
#include "session/SessionWriteAccess.h"
#include "session/document/ProjectFileSchema.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

namespace
{
    constexpr int vcaTargetBase = 1000;

    // An effect's id, with "!" when it is switched off.
    juce::StringArray effectEntries (const std::vector<engine::Plugin*>& effects)
    {
        juce::StringArray entries;
        for (auto* p : effects)
            entries.add (p->itemID.toString() + (p->isEnabled() ? "" : "!"));
        return entries;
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

    // The Edit's side of the mixer, which only snapshots hold, described as the
    // document's records are: one table per element.
    using namespace ProjectFileFields;

    /** The MIXER element's own attributes: the master's effects, and each
        effect's sidechain source as an insert number. */
    struct MasterState
    {
        juce::StringArray fx;
        std::vector<std::pair<juce::String, int>> sidechains;   // effect id, insert
    };

    /** An INSERT of the MIXER element: where the insert goes (-1 nowhere), its
        aux sends (bus number to dB) and its effects. */
    struct InsertState
    {
        int output = 0;
        std::map<int, float> sends;
        juce::StringArray fx;
    };

    /** What a GROUP of the MIXER element holds beside the VCA's own table: the
        id of its bus track and the effects on it. */
    struct VcaState
    {
        juce::String bus;
        juce::StringArray fx;
    };

    const Table<MasterState>& masterState()
    {
        using M = MasterState;
        static const Table<M> table { "MIXER", {
            custom<M> ("masterFx", [] (const M& m) { return m.fx.joinIntoString (","); },
                                   [] (M& m, const juce::String& text) { m.fx = splitList (text); }),
            custom<M> ("sidechains",
                [] (const M& m)
                {
                    juce::StringArray entries;
                    for (const auto& [effect, insert] : m.sidechains)
                        entries.add (effect + ">" + juce::String (insert));
                    return entries.joinIntoString (",");
                },
                [] (M& m, const juce::String& text)
                {
                    m.sidechains.clear();
                    for (const auto& entry : splitList (text))
                        if (entry.contains (">"))
                            m.sidechains.push_back ({ entry.upToFirstOccurrenceOf (">", false, false),
                                                      entry.fromFirstOccurrenceOf (">", false, false).getIntValue() });
                }),
        } };
        return table;
    }

    const Table<InsertState>& insertState()
    {
        using I = InsertState;
        static const Table<I> table { "INSERT", {
            integer<&I::output> ("output", 0),
            custom<I> ("sends",
                [] (const I& i)
                {
                    juce::StringArray entries;
                    for (const auto& [number, gainDb] : i.sends)
                        entries.add (juce::String (number) + ":" + juce::String (gainDb));
                    return entries.joinIntoString (",");
                },
                [] (I& i, const juce::String& text)
                {
                    i.sends.clear();
                    for (const auto& entry : splitList (text))
                        if (entry.contains (":"))
                            i.sends[entry.upToFirstOccurrenceOf (":", false, false).getIntValue()]
                                = entry.fromFirstOccurrenceOf (":", false, false).getFloatValue();
                }),
            custom<I> ("fx", [] (const I& i) { return i.fx.joinIntoString (","); },
                             [] (I& i, const juce::String& text) { i.fx = splitList (text); }),
        } };
        return table;
    }

    const Table<VcaState>& vcaState()
    {
        using V = VcaState;
        static const Table<V> table { "GROUP", {
            text<&V::bus> ("bus"),
            custom<V> ("fx", [] (const V& v) { return v.fx.joinIntoString (","); },
                             [] (V& v, const juce::String& text) { v.fx = splitList (text); }),
        } };
        return table;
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
    auto effectsOf = [this] (int target) { return effectEntries (getMixer().getEffects (target)); };

    std::vector<int> targets;
    for (int t = 0; t <= (int) inserts.size(); ++t)
        targets.push_back (t);
    for (int v = 0; v < (int) vcas.size(); ++v)
        targets.push_back (vcaTargetBase + v);

    MasterState master { effectsOf (0), {} };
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
                    master.sidechains.push_back ({ p->itemID.toString(), (int) j + 1 });
                    break;
                }
            }
        }
    }
    auto m = masterState().create (master);

    for (int i = 1; i <= (int) inserts.size(); ++i)
    {
        InsertState insert { getMixer().getInsertDestination (i), {}, effectsOf (i) };
        for (const auto& [number, gainDb] : getMixer().getInsertSends (i))
            insert.sends[number] = gainDb;
        m.appendChild (insertState().create (insert), nullptr);
    }

    for (int v = 0; v < (int) vcas.size(); ++v)
    {
        const auto& vca = vcas[(size_t) v];
        auto g = ProjectFileSchema::group().snapshotOf (vca);
        vcaState().write ({ vca.bus != nullptr ? vca.bus->itemID.toString() : juce::String(), effectsOf (vcaTargetBase + v) }, g);
        vca.unknown.restoreInto (g);
        m.appendChild (g, nullptr);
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
        for (const auto& insert : s.editModel().inserts)
            if (insert.track != nullptr && insert.track->getOutput().getDestinationTrack() == bus)
                s.getRouting().routeTrackToInsert (*insert.track, busOutput);
        s.getEdit().deleteTrack (bus);
    }

    engine::AudioTrack* makeVcaBus (Session& s, const SessionRecords::Vca& vca)
    {
        auto track = s.getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s.getEdit()), nullptr, false);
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
    MasterState master;
    masterState().read (master, m);

    if (m.isValid() && edit != nullptr)
    {
        std::vector<InsertState> insertStates;
        std::vector<juce::ValueTree> groupStates;
        std::vector<VcaState> vcaStates;
        for (const auto& child : m)
        {
            if (child.hasType (insertState().element))
            {
                insertStates.emplace_back();
                insertState().read (insertStates.back(), child);
            }
            else
            {
                groupStates.push_back (child);
                vcaStates.emplace_back();
                vcaState().read (vcaStates.back(), child);
            }
        }
        const int insertCount = std::min ((int) insertStates.size(), (int) inserts.size());

        // The VCAs; a bus track is taken over by the VCA that names it.
        std::vector<Vca> newVcas;
        for (size_t v = 0; v < groupStates.size(); ++v)
        {
            const auto& g = groupStates[v];
            const auto& table = ProjectFileSchema::group();
            Vca vca;
            table.readSnapshot (vca, g);
            auto known = table.knownAttributes();
            for (const auto* name : vcaState().knownAttributes())
                known.push_back (name);
            vca.unknown = UnknownContent::capture (g, known, table.children);
            const auto& busId = vcaStates[v].bus;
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
        wanted.push_back ({ 0, master.fx });
        for (int i = 0; i < insertCount; ++i)
            wanted.push_back ({ i + 1, insertStates[(size_t) i].fx });
        for (int v = 0; v < (int) vcas.size(); ++v)
        {
            auto list = vcaStates[(size_t) v].fx;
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
            if (pluginList == nullptr || effectEntries (getMixer().getEffects (target)) == list)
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
            const int output = insertStates[(size_t) i].output;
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

            const auto& wantedSends = insertStates[(size_t) i].sends;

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
    for (const auto& [effect, insert] : master.sidechains)
        sidechains[effect] = insert;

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

    // The VCAs put back: their levels and mutes on their members, led from their first.
    parts->vcasPart.writeRecordsToStrips();
}
