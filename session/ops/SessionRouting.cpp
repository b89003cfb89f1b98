// Where every track plays to: inserts, track outputs, and the incremental
// rebuild that turns the model's lanes, lane sends, audio channels,
// MIDI-control channels and routed instrument outputs into aux sends, aux
// returns, channel-count plug-ins and route tracks.

#include "session/ops/SessionRouting.h"
#include "session/ops/SessionGraphOptions.h"
#include "session/Session.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/SessionWriteAccess.h"
#include "session/ActivityLabel.h"
#include "session/BuiltInPlugins.h"

#include "builtin/common/MultiOutInstrument.h"
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "builtin/effects/channels/TolvaChannelsPlugin.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "engine/util/ValueTreeUtils.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

// The mark on a track's state that tells tracks made here from the user's own. Pass::appendTrack
// sets it to either the lane bus mark or the route track mark, and deleteUnkeptRouteTracks takes
// only tracks with the latter. Since it is part of the state, a track from an opened project is
// recognised without any table in memory.
const juce::Identifier SessionRouting::madeTrackProperty { "tolvaMade" };

namespace
{
    const juce::String channelsType { "tolvaChannels" };

    /** A 64-bit FNV-1a hash over integers (8 little-endian bytes each) and
        texts (their UTF-8 bytes), fed in a fixed order. */
    struct Signature
    {
        std::uint64_t value = 14695981039346656037ull;

        void byte (std::uint8_t b) noexcept
        {
            value ^= b;
            value *= 1099511628211ull;
        }

        void add (std::int64_t v) noexcept
        {
            // Shifting the unsigned value feeds the low byte first on every platform, so a
            // signature stored in a project compares equal elsewhere. The value 258 feeds 2, 1 and
            // then six zeros.
            for (int i = 0; i < 8; ++i)
                byte ((std::uint8_t) ((std::uint64_t) v >> (8 * i)));
        }

        void add (const juce::String& text) noexcept
        {
            for (auto* p = text.toRawUTF8(); *p != 0; ++p)
                byte ((std::uint8_t) *p);
        }
    };

    std::int64_t idOf (const engine::Track* t) noexcept
    {
        // Zero stands for no track, so a signature also changes when a track it names appears or
        // goes away.
        return t != nullptr ? (std::int64_t) t->itemID.getRawID() : 0;
    }

    /** What a rebuild made, kept on the own track's state so that the first
        rebuild after opening finds it again and keeps it while nothing changed:
        the signature in hex, then the own track's id and the route tracks',
        channel plug-ins' and sends' ids, the four groups joined by "|". */
    const juce::Identifier storedRouteProperty { "tolvaRoute" };

    juce::String idsToText (const std::vector<engine::EditItemID>& ids)
    {
        juce::StringArray parts;
        for (auto id : ids)
            parts.add (id.toString());
        return parts.joinIntoString (",");
    }

    std::vector<engine::EditItemID> idsFromText (const juce::String& text)
    {
        std::vector<engine::EditItemID> ids;
        // Parts that give no valid id are dropped, so the list can come back shorter than it was
        // written. For a lane the size comparison in rebuildLane then fails and its sends are
        // remade.
        for (const auto& part : juce::StringArray::fromTokens (text, ",", {}))
            if (auto id = engine::EditItemID::fromString (part); id.isValid())
                ids.push_back (id);
        return ids;
    }

    bool isChannelsPlugin (engine::Plugin& p)   { return p.getPluginType() == channelsType; }
    bool isSendPlugin (engine::Plugin& p)       { return dynamic_cast<engine::AuxSendPlugin*> (&p) != nullptr; }
    bool isReturnPlugin (engine::Plugin& p)     { return dynamic_cast<engine::AuxReturnPlugin*> (&p) != nullptr; }

    /** Takes every plug-in out of the list that the test picks; returns how many. */
    template <typename Test>
    int removePlugins (engine::PluginList& list, Test&& test)
    {
        // The plug-ins are collected first because deleteFromParent changes the list being walked.
        // The Ptr keeps each one alive until its own deletion call has returned.
        std::vector<engine::Plugin::Ptr> doomed;
        for (auto* p : list)
            if (p != nullptr && test (*p))
                doomed.emplace_back (p);

        for (auto& p : doomed)
            p->deleteFromParent();

        return (int) doomed.size();
    }
}

//==============================================================================
/** What one rebuild collects as it goes: the tracks by id (looked up once),
    what it keeps, and the tracks it makes. */
struct SessionRouting::Pass
{
    Session& session;
    InsertTracks& insertTracks;
    engine::Edit& edit;
    Counts& counts;
    // Filled once when the pass begins and extended only by appendTrack. A track made any other
    // way during the pass would not be found here, and isLive would then call its route dead.
    std::unordered_map<std::uint64_t, engine::AudioTrack*> tracks;
    // Lanes are kept by their uid, channels by their index in the model and tracks by raw item id.
    // What is not entered here by the end of the rebuild loses its route record or, for a route
    // track, is deleted.
    std::set<int> keptLanes, keptChannels;
    std::set<std::uint64_t> keptTracks;

    Pass (Session& s, InsertTracks& i, Counts& c) : session (s), insertTracks (i), edit (s.getEdit()), counts (c)
    {
        for (auto* t : edit.getAudioTracks())
            tracks[t->itemID.getRawID()] = t;
    }

    engine::AudioTrack* findTrack (engine::EditItemID id) const
    {
        auto found = tracks.find (id.getRawID());
        return found != tracks.end() ? found->second : nullptr;
    }

    engine::AudioTrack* insertTrack (int insert) const
    {
        const auto& inserts = session.getModel().inserts;
        // Inserts are numbered from 1, so insert 1 is inserts[0]. Zero, negative numbers and
        // numbers past the end give null, which callers use as the test for whether an insert
        // exists.
        return insert >= 1 && insert <= (int) inserts.size() ? inserts[(size_t) insert - 1].track : nullptr;
    }

    /** A new audio track after the last one, with fader and meter, named,
        coloured (the Session's one track-making step) and marked as made here. */
    engine::AudioTrack* appendTrack (const juce::String& name, juce::Colour colour, const char* mark)
    {
        auto* track = insertTracks.addTrack (name, colour);
        if (track == nullptr)
            return nullptr;

        track->state.setProperty (madeTrackProperty, juce::String (mark), nullptr);
        // The new track has to be in the table at once: isLive looks route tracks up here, and the
        // final sweep walks this same table.
        tracks[track->itemID.getRawID()] = track;
        ++counts.tracksMade;
        return track;
    }

    /** A plug-in made from a state and put at an index of the track (-1 the
        end); null when the type cannot be made or the list is full. */
    engine::Plugin* insertPlugin (engine::AudioTrack& track, const juce::ValueTree& state, int index)
    {
        auto made = edit.getPluginCache().createNewPlugin (state);
        if (made == nullptr)
            return nullptr;

        auto* placed = track.pluginList.insertPlugin (made, index).get();
        if (placed != nullptr)
            ++counts.pluginsMade;
        return placed;
    }

    engine::Plugin* insertChannels (engine::AudioTrack& track, int index, const juce::NamedValueSet& settings)
    {
        auto state = BuiltInPlugins::makeState (edit, channelsType);
        // The settings go into the state before the plug-in is created from it, so it is built
        // with them instead of being changed afterwards.
        for (const auto& s : settings)
            state.setProperty (s.name, s.value, nullptr);

        auto* p = insertPlugin (track, state, index);
        // The presence of the setting alone decides, whatever its value. Only the narrowing
        // plug-ins that rebuildChannel makes carry it.
        if (auto* channels = dynamic_cast<TolvaChannelsPlugin*> (p))
            channels->probe = settings.contains ("tolvaReduce");
        return p;
    }

    engine::AuxSendPlugin* insertSend (engine::AudioTrack& track, juce::int64 bus, float gainDb, int index)
    {
        auto state = engine::AuxSendPlugin::create (bus);
        // The state gets an item id of its own before the plug-in is made. RouteState stores these
        // ids, and a later rebuild finds the sends again through them.
        edit.createNewItemID().writeID (state, nullptr);
        auto* send = dynamic_cast<engine::AuxSendPlugin*> (insertPlugin (track, state, index));
        if (send != nullptr)
        {
            send->setBusNumber (bus);
            if (send->getGainDb() != gainDb)
                send->setGainDb (gainDb);
        }
        return send;
    }

    engine::Plugin* insertReturn (engine::AudioTrack& track, juce::int64 bus, int index)
    {
        auto state = engine::AuxReturnPlugin::create (bus);
        edit.createNewItemID().writeID (state, nullptr);
        return insertPlugin (track, state, index);
    }
};

//==============================================================================
SessionRouting::~SessionRouting()
{
    // A rebuild that is still queued must not be delivered to an object that is being destroyed.
    cancelPendingUpdate();
}

bool SessionRouting::isMadeTrack (const engine::Track& t, const char* mark)
{
    return t.state.getProperty (madeTrackProperty).toString() == mark;
}

// Points a track at an insert: -1 means no output, a number with a track means that insert, and
// everything else, 0 included, means the default audio output. Each branch compares first and sets
// the output only when it differs, so repeated rebuilds leave settled tracks alone.
void SessionRouting::routeTrackToInsert (engine::AudioTrack& track, int insert)
{
    auto& output = track.getOutput();

    if (insert == -1)
    {
        if (! output.outputsToNone())
            output.setOutputToNone();
        return;
    }

    auto* destination = session.getMixer().getInsertTrack (insert);
    // An insert's own track is refused as its destination, since that would feed the track into
    // itself. Such a request falls through to the default output.
    if (destination != nullptr && destination != &track)
    {
        if (! output.outputsToDestTrack (*destination))
            output.setOutputToTrack (destination);
        return;
    }

    if (! output.usesDefaultAudioOut())
        output.setOutputToDefaultDevice (false);
}

void SessionRouting::makeTrackLean (engine::AudioTrack& track)
{
    SessionGraphOptions::makeLeanStereo (track);
}

//==============================================================================
TolvaInstrumentPlugin* SessionRouting::getInstrumentHost (int channel) const
{
    const auto& channels = session.getModel().channels;
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || channels[(size_t) channel].track == nullptr)
        return nullptr;

    return channels[(size_t) channel].track->pluginList.findFirstPluginOfType<TolvaInstrumentPlugin>();
}

MultiOutInstrument* SessionRouting::getMultiOutInstrument (int channel) const
{
    // A hosted instrument takes precedence; the built-in drums and then the pads are asked only
    // when the channel has no host plug-in.
    if (auto* host = getInstrumentHost (channel))
        return host;

    // The built-in drums and pads (null on a channel that is no instrument channel).
    for (auto* p : { session.getDrumsPlugin (channel), session.getPadsPlugin (channel) })
        if (auto* multi = dynamic_cast<MultiOutInstrument*> (p))
            return multi;

    return nullptr;
}

//==============================================================================
void SessionRouting::requestRebuild()
{
    // Several requests made before the message loop gets round to them are served by one rebuild,
    // so callers may ask after every single change.
    triggerAsyncUpdate();
}

void SessionRouting::ensureLaneIds()
{
    auto& lanes = session.editModel().lanes;

    // An opened project's lanes take back the ids their sends' buses were
    // numbered by (what their bus tracks kept), so that their routing opens
    // unchanged; the others, and any id already taken, get fresh ones.
    std::set<int> taken;
    // The ids in use are gathered before any is recovered. Two lanes whose buses carry the same
    // stored route, for instance after a copy, therefore cannot both claim one id: the first gets
    // it and the second a fresh one.
    for (const auto& lane : lanes)
        if (lane.uid != 0)
            taken.insert (lane.uid);

    for (auto& lane : lanes)
    {
        if (lane.uid != 0 || lane.bus == nullptr)
            continue;

        // The id is not stored as such but worked out from the bus number of the lane's first
        // send. A bus whose stored route lists no sends has nothing to work from.
        const auto kept = RouteState::fromText (lane.bus->state.getProperty (storedRouteProperty).toString());
        if (kept.sendPlugins.empty())
            continue;

        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (session.getEdit().findPluginForID (kept.sendPlugins.front()).get()))
        {
            const auto offset = send->getBusNumber() - laneSendBus (0, 0);
            // The first sends of neighbouring ids lie 1024 bus numbers apart. An offset of 3072
            // gives id 3, while 3073 is no multiple and gives 0, which means not recovered. The
            // upper bound keeps the cast to int from overflowing. Changing the numbering in
            // laneSendBus means changing this too.
            const auto uid = offset > 0 && offset % 1024 == 0 && offset / 1024 < std::numeric_limits<int>::max() ? (int) (offset / 1024) : 0;
            if (uid > 0 && taken.insert (uid).second)
            {
                lane.uid = uid;
                session.noteLaneUid (uid);
            }
        }
    }

    // Fresh ids are handed out in a second loop, after every recovered id has been reported
    // through noteLaneUid.
    for (auto& lane : lanes)
        if (lane.uid == 0)
            lane.uid = session.takeNextLaneUid();
}

const SessionRouting::RouteState* SessionRouting::getChannelRoute (int channel) const
{
    // The pointer refers to the entry inside the map. It holds until a rebuild drops that
    // channel's entry, and a rebuild may also overwrite what it points to, so it should not be
    // kept across one.
    auto found = channelRoutes.find (channel);
    return found != channelRoutes.end() ? &found->second : nullptr;
}

juce::String SessionRouting::RouteState::toText() const
{
    return juce::String::toHexString ((juce::int64) signature) + "|" + ownTrack.toString() + "|" + idsToText (routeTracks)
             + "|" + idsToText (channelPlugins) + "|" + idsToText (sendPlugins);
}

SessionRouting::RouteState SessionRouting::RouteState::fromText (const juce::String& text)
{
    RouteState r;
    const auto parts = juce::StringArray::fromTokens (text, "|", {});
    // Empty groups still count as parts, so "1f|12|13,14||15" is complete: signature 0x1f, own
    // track 12, route tracks 13 and 14, no channel plug-ins and send 15. Text with another number
    // of parts, such as that of a track with no stored route, gives a default RouteState.
    if (parts.size() != 5)
        return r;

    r.signature = (std::uint64_t) parts[0].getHexValue64();
    r.ownTrack = engine::EditItemID::fromString (parts[1]);
    r.routeTracks = idsFromText (parts[2]);
    r.channelPlugins = idsFromText (parts[3]);
    r.sendPlugins = idsFromText (parts[4]);
    return r;
}

SessionRouting::RouteState& SessionRouting::takeRoute (std::map<int, RouteState>& table, int key, engine::AudioTrack& own)
{
    // The stored text is read only when the table has no entry for the key yet, as on the first
    // rebuild after opening. From then on the entry in memory counts. References into a std::map
    // survive later insertions, so the caller can go on filling the entry.
    auto [entry, isNew] = table.try_emplace (key);
    if (isNew)
        entry->second = RouteState::fromText (own.state.getProperty (storedRouteProperty).toString());
    return entry->second;
}

void SessionRouting::storeRoute (const RouteState& route, engine::AudioTrack& own)
{
    engine::setIfDifferent (own.state, storedRouteProperty, route.toText());
}

// True when everything the record names still exists. An equal signature only says that the model
// asks for the same routing; this says that the tracks and plug-ins made for it are still there.
bool SessionRouting::isLive (const Pass& pass, const RouteState& r) const
{
    auto* own = pass.findTrack (r.ownTrack);
    if (own == nullptr)
        return false;

    for (auto id : r.routeTracks)
        if (pass.findTrack (id) == nullptr)
            return false;

    for (const auto* ids : { &r.channelPlugins, &r.sendPlugins })
        for (auto id : *ids)
        {
            auto p = pass.edit.findPluginForID (id);
            // A plug-in that was moved to another track counts as lost, because the route depends
            // on its sitting on the own track.
            if (p == nullptr || engine::getTrackOf (*p) != own)
                return false;
        }

    return true;
}

// Brings the Edit in line with the model in a fixed order: lane ids, lane buses, lanes, the
// outputs of plain, audio and control channels, instrument outputs, then the sweep of leftover
// tracks. Lanes and channels whose signature and parts still match are left in place, so a rebuild
// with nothing changed makes and deletes nothing.
void SessionRouting::rebuildRouting()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! session.hasEdit())
        return;

    // This rebuild serves whatever was asked for before it.
    cancelPendingUpdate();
    const ActivityLabel activity ("rebuilding the routing");
    ++counts.rebuilds;

    // Ids come first because laneRoutes is keyed by them and the sends' bus numbers are built from
    // them. Lanes still at 0 would share one record.
    ensureLaneIds();
    Pass pass (session, insertTracks, counts);

    // Every lane has its bus track before any signature is worked out: a send
    // into a later lane names that lane's bus, which must not appear only
    // between this rebuild and the next.
    auto& model = session.editModel();
    for (auto& lane : model.lanes)
        if (lane.bus == nullptr)
            lane.bus = pass.appendTrack ("Tolva bus", lane.colour, laneBusMark);

    for (int k = 0; k < (int) model.lanes.size(); ++k)
        rebuildLane (pass, k);

    // Channels play to their insert (their outputs are set where the channel's
    // insert is chosen; this keeps an opened project's tracks on it).
    for (const auto& channel : model.channels)
        if (channel.track != nullptr && ! channel.control)
            routeTrackToInsert (*channel.track, channel.mixer);

    routeAudioChannels();
    updateMidiControlRouting();

    for (int c = 0; c < (int) model.channels.size(); ++c)
        rebuildChannel (pass, c);

    // This has to follow all lanes and channels, since they enter the tracks they keep or make in
    // keptTracks. Run earlier, it would delete route tracks that are still in use.
    deleteUnkeptRouteTracks (pass);

    for (auto it = laneRoutes.begin(); it != laneRoutes.end();)
        it = pass.keptLanes.count (it->first) != 0 ? std::next (it) : laneRoutes.erase (it);
    // A channel that became a control channel or lost its track did not enter itself in
    // keptChannels, so its record goes here as well as those of indices past the end.
    for (auto it = channelRoutes.begin(); it != channelRoutes.end();)
        it = pass.keptChannels.count (it->first) != 0 ? std::next (it) : channelRoutes.erase (it);
}

//==============================================================================
void SessionRouting::rebuildLane (Pass& pass, int k)
{
    auto& model = session.editModel();
    auto& lane = model.lanes[(size_t) k];

    // The bus can still be missing when appendTrack could not make one. The lane is then not
    // marked as kept, and its record is dropped at the end of the rebuild.
    if (lane.bus == nullptr)
        return;

    auto& bus = *lane.bus;
    // The name is set on every rebuild and is no part of the signature, so renaming a lane does
    // not remake its sends.
    bus.setName ("Tolva bus " + juce::String (k + 1) + ": " + lane.name);

    // Without the parent send the bus has no output of its own and is heard only through its
    // sends. With it, the bus plays to the lane's insert if routing to the mixer is on and that
    // insert exists, otherwise to the default output: mixer 5 with routeToMixer off gives 0.
    if (! lane.parentSend)
        routeTrackToInsert (bus, -1);
    else
        routeTrackToInsert (bus, model.routeToMixer && lane.mixer > 0 && pass.insertTrack (lane.mixer) != nullptr ? lane.mixer : 0);

    // Where each send's audio lands, when that is a track.
    auto targetOf = [&] (const SessionRecords::Send& send) -> engine::AudioTrack*
    {
        if (send.kind == 0)
            return juce::isPositiveAndBelow (send.dest, (int) model.lanes.size()) ? model.lanes[(size_t) send.dest].bus : nullptr;
        if (send.kind == 1)
            return pass.insertTrack (send.dest);
        return nullptr;
    };

    // The signature covers what the remade parts are built from. Position and colour belong to it
    // because the route tracks are named and coloured by them, so moving a lane remakes its
    // routes.
    Signature sig;
    // The lane id reaches the Edit only through its sends' bus numbers; a lane
    // without sends leaves it out, so that it opens again unchanged although
    // ids are given afresh to each opened project.
    sig.add (k);
    if (! lane.sends.empty())
        sig.add (lane.uid);
    sig.add (idOf (&bus));
    sig.add (lane.channels);
    sig.add ((std::int64_t) lane.colour.getARGB());
    for (const auto& send : lane.sends)
    {
        sig.add (send.kind);
        sig.add (send.dest);
        sig.add (send.device);
        sig.add (send.source);
        sig.add (send.count);
        sig.add (send.destChannel);
        // The number of a destination can stay the same while the track behind it is replaced.
        // Adding the track's id makes the route follow the new one.
        if (auto* target = targetOf (send))
            sig.add (idOf (target));
    }

    pass.keptLanes.insert (lane.uid);
    auto& route = takeRoute (laneRoutes, lane.uid, bus);

    // Send plug-ins are matched to the lane's sends by index below, so the counts must agree. If a
    // send could not be inserted last time, the counts differ and the lane is tried again on the
    // next rebuild.
    if (route.signature == sig.value && route.ownTrack == bus.itemID && route.sendPlugins.size() == lane.sends.size()
          && isLive (pass, route))
    {
        // Kept route tracks must be entered as well, or the sweep at the end would delete them.
        for (auto id : route.routeTracks)
            pass.keptTracks.insert (id.getRawID());

        // Gain and mute are no part of the signature: they change the kept sends.
        for (size_t i = 0; i < lane.sends.size(); ++i)
        {
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (pass.edit.findPluginForID (route.sendPlugins[i]).get()))
            {
                if (send->getGainDb() != lane.sends[i].gain)
                    send->setGainDb (lane.sends[i].gain);
                send->setEnabled (! lane.sends[i].muted);
            }
        }
        return;
    }

    ++counts.lanesRemade;
    // The former route tracks are not deleted here. Clearing the record leaves them out of
    // keptTracks, and the sweep removes them once all lanes and channels are done.
    route = {};
    route.signature = sig.value;
    route.ownTrack = bus.itemID;

    // Plug-ins are picked by type and not by the ids in the record, so leftovers that no record
    // names go too. A send, return or channel-count plug-in placed on the bus by other means is
    // removed with them.
    counts.pluginsRemoved += removePlugins (bus.pluginList, [] (engine::Plugin& p)
                                            { return isChannelsPlugin (p) || isSendPlugin (p) || isReturnPlugin (p); });

    juce::NamedValueSet width;
    width.set ("chMode", 0);
    width.set ("chCount", lane.channels);
    // Index 0 puts the channel count ahead of everything else on the bus, so the plug-ins and
    // sends after it work at the lane's width.
    if (auto* p = pass.insertChannels (bus, 0, width))
        route.channelPlugins.push_back (p->itemID);

    for (int i = 0; i < (int) lane.sends.size(); ++i)
    {
        const auto& send = lane.sends[(size_t) i];
        // The send on the bus and the return on the route track are joined by nothing but this
        // shared number. It comes from the lane's uid, not its position, so each send of each lane
        // needs its own.
        const auto busNumber = laneSendBus (lane.uid, i);
        auto* sendPlugin = pass.insertSend (bus, busNumber, send.gain, -1);
        if (sendPlugin != nullptr)
        {
            sendPlugin->setEnabled (! send.muted);
            route.sendPlugins.push_back (sendPlugin->itemID);
        }

        auto* track = pass.appendTrack ("Tolva route " + juce::String (k + 1) + "." + juce::String (i + 1), lane.colour, routeTrackMark);
        if (track == nullptr)
            continue;

        route.routeTracks.push_back (track->itemID);
        pass.keptTracks.insert (track->itemID.getRawID());

        // The route track is widened first so that the return after it has room for the whole
        // lane, and only then is the part picked out. For a lane of 6 channels and a send with
        // source 2, count 2 and destination channel 0, the first plug-in gets 6 channels and the
        // remap gets 2, 2 and 0.
        juce::NamedValueSet wide, remap;
        wide.set ("chMode", 0);
        wide.set ("chCount", std::max (2, lane.channels));
        remap.set ("chMode", 1);
        remap.set ("chSource", send.source);
        remap.set ("chRemapCount", send.count);
        remap.set ("chDest", send.destChannel);
        pass.insertChannels (*track, 0, wide);
        pass.insertReturn (*track, busNumber, 1);
        pass.insertChannels (*track, 2, remap);

        auto& output = track->getOutput();
        // A send to a lane that does not exist, or to a device with no name, gets no output. A
        // send to an insert number below 1 goes to the default output instead.
        if (send.kind == 0)
        {
            if (auto* target = targetOf (send))
                output.setOutputToTrack (target);
            else
                output.setOutputToNone();
        }
        else if (send.kind == 1)
        {
            routeTrackToInsert (*track, send.dest >= 1 ? send.dest : 0);
        }
        else if (send.device.isNotEmpty())
        {
            output.setOutputToDeviceID (send.device);
        }
        else
        {
            output.setOutputToNone();
        }
    }

    // Stored last, when the ids of all new tracks and plug-ins are in the record.
    storeRoute (route, bus);
}

//==============================================================================
void SessionRouting::routeAudioChannels()
{
    auto& model = session.editModel();

    for (int a = 0; a < (int) model.audioChannels.size(); ++a)
    {
        auto* track = model.audioChannels[(size_t) a].track;
        if (track == nullptr)
            continue;

        const int mixer = model.audioChannels[(size_t) a].mixer;
        if (mixer > 0)
        {
            routeTrackToInsert (*track, mixer);
            continue;
        }

        // Without an insert of its own it plays into the bus of the lane its first item lies on.
        engine::AudioTrack* laneBus = nullptr;
        for (const auto& item : model.audioItems)
        {
            if (item.channel != a)
                continue;
            if (juce::isPositiveAndBelow (item.lane, (int) model.lanes.size()))
                laneBus = model.lanes[(size_t) item.lane].bus;
            // The break applies whether or not the item's lane exists, so the first item alone
            // decides. If its lane is out of range, laneBus stays null and the track plays to the
            // default output.
            break;
        }

        if (laneBus != nullptr && laneBus != track)
        {
            if (! track->getOutput().outputsToDestTrack (*laneBus))
                track->getOutput().setOutputToTrack (laneBus);
        }
        else
        {
            routeTrackToInsert (*track, 0);
        }
    }
}

void SessionRouting::updateMidiControlRouting()
{
    if (! session.hasEdit())
        return;

    auto& model = session.editModel();
    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        const auto& channel = model.channels[(size_t) c];
        if (! channel.control || channel.track == nullptr)
            continue;

        // A missing property reads as 1, so a plug-in on MIDI channel 1 that has never stored one
        // is left untouched.
        if (auto* plugin = session.findMidiControlPlugin (c))
            if ((int) plugin->state.getProperty ("controlMidiChannel", 1) != channel.controlChannel)
                plugin->state.setProperty ("controlMidiChannel", channel.controlChannel, nullptr);

        auto& output = channel.track->getOutput();
        // A negative result means that the control channel controls nothing. Its track then gets
        // no output, as it does when the controlled channel has no track or is the channel itself.
        const int controlled = model.findControlledChannel (c);
        auto* target = controlled >= 0 ? model.channels[(size_t) controlled].track : nullptr;

        if (target != nullptr && target != channel.track)
        {
            if (! output.outputsToDestTrack (*target))
                output.setOutputToTrack (target);
        }
        else if (! output.outputsToNone())
        {
            output.setOutputToNone();
        }
    }
}

//==============================================================================
void SessionRouting::rebuildChannel (Pass& pass, int c)
{
    auto& model = session.editModel();
    const auto& channel = model.channels[(size_t) c];
    // Returning before the channel is marked as kept is what clears up after it: its record is
    // erased and the route tracks from an earlier rebuild are swept.
    if (channel.track == nullptr || channel.control)
        return;

    auto& track = *channel.track;
    auto* instrument = getMultiOutInstrument (c);
    auto* instrumentPlugin = instrument != nullptr ? instrument->asPlugin() : nullptr;

    std::vector<MultiOutInstrument::Output> outputs;
    std::vector<std::pair<int, int>> pairs;     // (output index, insert)
    int width = 2;

    if (instrument != nullptr && instrumentPlugin != nullptr)
    {
        outputs = instrument->getOutputs();

        // Output 0 is the main output and stays on the channel's own track, so the search starts
        // at 1. With outputs starting at channels 0, 2 and 4, the entry (4, 7) gives the pair (2,
        // 7). An entry that matches no output is passed over, and insert -1 means the channel's
        // own insert.
        for (const auto& [first, insert] : channel.outputChannels)
            for (int k = 1; k < (int) outputs.size(); ++k)
                if (outputs[(size_t) k].firstChannel == first)
                    pairs.emplace_back (k, insert == -1 ? channel.mixer : insert);

        std::vector<int> used;
        for (auto& p : pairs)
            used.push_back (p.first);
        // Called with an empty list too, so that the instrument learns when its last routed output
        // is taken away.
        instrument->setUsedOutputs (used);

        if (! pairs.empty())
        {
            // The width must reach the last channel of the furthest routed output. A stereo main
            // output and a routed pair starting at channel 4 need 4 + 2 = 6 channels; an
            // instrument with a maximum of 4 is held to 4. With nothing routed the width stays 2
            // and the instrument's channel count is not set.
            int needed = std::max (2, outputs.empty() ? 0 : outputs[0].numChannels);
            for (auto& p : pairs)
                needed = std::max (needed, outputs[(size_t) p.first].firstChannel + outputs[(size_t) p.first].numChannels);
            width = std::min (std::max (2, instrument->getMaxOutputChannels()), needed);
            instrument->setOutputChannelCount (width);
        }
    }
    else
    {
        instrumentPlugin = nullptr;
    }

    // Everything the route tracks and sends are built from goes in, including the channel's name
    // and colour. Whether the channel is enabled is left out, because that is applied to the kept
    // sends without remaking them.
    Signature sig;
    sig.add (c);
    sig.add (idOf (&track));
    sig.add (channel.name);
    sig.add ((std::int64_t) channel.colour.getARGB());
    sig.add (width);
    sig.add (instrumentPlugin != nullptr ? (std::int64_t) instrumentPlugin->itemID.getRawID() : 0);
    for (const auto& o : outputs)
    {
        sig.add (o.name);
        sig.add (o.firstChannel);
        sig.add (o.numChannels);
    }
    for (const auto& [k, insert] : pairs)
    {
        // Both numbers are packed into one value, the insert in the upper 32 bits and the output
        // index in the lower: insert 3 and output 2 give 0x0000000300000002. The casts to unsigned
        // keep a negative insert within its own half.
        sig.add ((std::int64_t) (((std::uint64_t) (std::uint32_t) insert << 32) | (std::uint32_t) k));
        sig.add (idOf (pass.insertTrack (insert)));
    }

    pass.keptChannels.insert (c);
    auto& route = takeRoute (channelRoutes, c, track);

    if (route.signature == sig.value && route.ownTrack == track.itemID && isLive (pass, route))
    {
        for (auto id : route.routeTracks)
            pass.keptTracks.insert (id.getRawID());
        for (auto id : route.sendPlugins)
            if (auto p = pass.edit.findPluginForID (id))
                p->setEnabled (channel.enabled);
        return;
    }

    ++counts.channelsRemade;
    route = {};
    route.signature = sig.value;
    route.ownTrack = track.itemID;
    counts.pluginsRemoved += removePlugins (track.pluginList, [] (engine::Plugin& p) { return isChannelsPlugin (p) || isSendPlugin (p); });

    // With no routed output the channel needs only its own track. The record is still stored, so
    // that the next rebuild finds the same signature and skips the channel.
    if (pairs.empty())
    {
        storeRoute (route, track);
        return;
    }

    // The fader follows the instrument directly, so that the routed outputs
    // leave after it; the sends and the main output's narrowing come next.
    auto& list = track.pluginList;
    int at = list.indexOf (instrumentPlugin) + 1;
    if (auto* volume = list.findFirstPluginOfType<engine::VolumeAndPanPlugin>())
    {
        if (list.indexOf (volume) != at)
        {
            auto& tree = list.state;
            const int instrumentNode = tree.indexOf (instrumentPlugin->state);
            int volumeNode = tree.indexOf (volume->state);
            // moveChild takes the index the child has after the move, counted with the child
            // already taken out. With the instrument at 2 and the fader at 5 the target is 3. With
            // the fader at 1 and the instrument at 4, taking the fader out shifts the instrument
            // to 3, so 4 is the place right after it.
            const int targetNode = volumeNode > instrumentNode ? instrumentNode + 1 : instrumentNode;
            tree.moveChild (volumeNode, targetNode, nullptr);
        }
        at = list.indexOf (volume) + 1;
    }

    for (const auto& [k, insert] : pairs)
    {
        const auto& out = outputs[(size_t) k];
        const auto busNumber = instrumentOutputBus (c, k);

        // The position advances only for sends that were really inserted. It thus ends just behind
        // the last one, where the main output's narrowing goes after the loop.
        if (auto* send = pass.insertSend (track, busNumber, 0.0f, at))
        {
            send->setEnabled (channel.enabled);
            route.sendPlugins.push_back (send->itemID);
            ++at;
        }

        auto* routeTrack = pass.appendTrack ("Tolva route " + channel.name + " " + out.name, channel.colour, routeTrackMark);
        if (routeTrack == nullptr)
            continue;

        route.routeTracks.push_back (routeTrack->itemID);
        pass.keptTracks.insert (routeTrack->itemID.getRawID());

        // The channels pass through in this order: widen, receive the whole instrument signal,
        // move this output's channels to the front, cut off the rest. For a pair starting at
        // channel 4 of a width of 6, that is count 6, the return, a remap of 2 channels from 4 to
        // 0, and count 2.
        juce::NamedValueSet wide, remap, narrow;
        wide.set ("chMode", 0);
        wide.set ("chCount", width);
        remap.set ("chMode", 1);
        remap.set ("chSource", out.firstChannel);
        remap.set ("chRemapCount", out.numChannels);
        remap.set ("chDest", 0);
        narrow.set ("chMode", 0);
        narrow.set ("chCount", std::max (2, out.numChannels));
        narrow.set ("tolvaReduce", true);
        pass.insertChannels (*routeTrack, 0, wide);
        pass.insertReturn (*routeTrack, busNumber, 1);
        pass.insertChannels (*routeTrack, 2, remap);
        pass.insertChannels (*routeTrack, 3, narrow);

        routeTrackToInsert (*routeTrack, pass.insertTrack (insert) != nullptr ? insert : 0);
    }

    // This must stand after the sends. Placed before them, it would cut the signal to the main
    // output's channels and the routed outputs would have nothing to take.
    juce::NamedValueSet main;
    main.set ("chMode", 0);
    main.set ("chCount", std::max (2, outputs.empty() ? 2 : outputs[0].numChannels));
    main.set ("tolvaReduce", true);
    if (auto* p = pass.insertChannels (track, at, main))
        route.channelPlugins.push_back (p->itemID);

    storeRoute (route, track);
}

//==============================================================================
void SessionRouting::deleteUnkeptRouteTracks (Pass& pass)
{
    // Only tracks made here are taken, and never one that a record of the
    // model holds, whatever its name says.
    const auto& model = session.getModel();
    std::set<const engine::Track*> owned;
    for (const auto& c : model.channels)    owned.insert (c.track);
    for (const auto& i : model.inserts)     owned.insert (i.track);
    for (const auto& a : model.audioChannels) owned.insert (a.track);
    for (const auto& l : model.lanes)       owned.insert (l.bus);
    for (const auto& v : model.vcas)        owned.insert (v.bus);

    std::vector<engine::AudioTrack*> doomed;
    for (auto& [id, track] : pass.tracks)
        if (isMadeTrack (*track, routeTrackMark) && pass.keptTracks.count (id) == 0 && owned.count (track) == 0)
            doomed.push_back (track);

    // The pass's table still points to the deleted tracks afterwards, so nothing may look up
    // tracks through the pass once this has run.
    for (auto* t : doomed)
    {
        pass.edit.deleteTrack (t);
        ++counts.tracksDeleted;
    }
}

//==============================================================================
void SessionRouting::rebuildVcaBuses()
{
    if (! session.hasEdit())
        return;

    auto& model = session.editModel();
    const int count = (int) model.inserts.size();
    const auto& mixer = session.getMixer();

    // Indexed by insert number, so entry 0 is unused and the size is one more than the number of
    // inserts.
    std::vector<int> destination ((size_t) count + 1, 0);
    for (int n = 1; n <= count; ++n)
        destination[(size_t) n] = mixer.getInsertDestination (n);

    for (auto& vca : model.vcas)
    {
        if (vca.bus == nullptr)
            continue;

        std::map<int, int> tally;
        int choice = vca.busOutput;
        bool anyValid = false;
        // The bus goes where most members go. Destinations 3, 5 and 5 start with choice 3, and 5
        // then wins by two to one. In a tie with the first valid member's destination, that one
        // stays. Members outside the insert range have no vote, and with no valid member the bus
        // keeps its former output.
        for (int m : vca.members)
        {
            if (m < 1 || m > count)
                continue;
            if (! anyValid)
                choice = destination[(size_t) m];
            anyValid = true;
            ++tally[destination[(size_t) m]];
        }

        if (anyValid)
            for (const auto& [d, n] : tally)
                if (n > tally[choice])
                    choice = d;

        vca.busOutput = choice;
        vca.bus->setName ("Tolva VCA bus: " + vca.name);
        routeTrackToInsert (*vca.bus, vca.busOutput);
    }

    for (int n = 1; n <= count; ++n)
    {
        auto* track = model.inserts[(size_t) n - 1].track;
        if (track == nullptr)
            continue;

        // An insert listed in several VCAs belongs to the first one in the model's order.
        const auto* vca = [&]() -> const SessionRecords::Vca*
        {
            for (const auto& v : model.vcas)
                if (std::find (v.members.begin(), v.members.end(), n) != v.members.end())
                    return &v;
            return nullptr;
        }();

        // A member goes through the VCA bus only if the bus ends where the member would have gone
        // anyway. In the case of 3, 5 and 5, the two inserts bound for 5 play through the bus and
        // the one bound for 3 goes there directly, so its destination does not change.
        if (vca == nullptr || vca->bus == nullptr || vca->busOutput != destination[(size_t) n])
            routeTrackToInsert (*track, destination[(size_t) n]);
        else if (! track->getOutput().outputsToDestTrack (*vca->bus))
            track->getOutput().setOutputToTrack (vca->bus);
    }
}

void SessionRouting::rebuildMonitorRouting()
{
    monitorRoutingPart.rebuildMonitorRouting();
}
