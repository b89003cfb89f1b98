// Lane sends, insert sends, outputs and side-chain keys, each refusing what
// would bring a signal back to where it started.

#include "session/ops/SessionSends.h"
#include "session/ops/FreeInsert.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionSolo.h"
#include "session/SessionWriteAccess.h"

#include "engine/devices/DeviceManager.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <set>

namespace
{
    // Leaves out the field unknown, which setLaneSend carries over by itself. A field added to
    // Send has to be compared here as well, or a change to that field alone would be taken for no
    // change and dropped.
    bool sameSend (const SessionRecords::Send& a, const SessionRecords::Send& b)
    {
        return a.kind == b.kind && a.dest == b.dest && a.device == b.device && a.gain == b.gain && a.muted == b.muted
            && a.source == b.source && a.count == b.count && a.destChannel == b.destChannel;
    }

    bool isMonitorTrack (const engine::Track& t)
    {
        return t.getName().startsWith ("Tolva monitor");
    }
}

//==============================================================================
bool SessionSends::isLane (int lane) const
{
    return juce::isPositiveAndBelow (lane, (int) session.editModel().lanes.size());
}

// Tests the lane first, so the index into lanes is only taken once it is known to be in range.
bool SessionSends::isSend (int lane, int send) const
{
    return isLane (lane) && juce::isPositiveAndBelow (send, (int) session.editModel().lanes[(size_t) lane].sends.size());
}

// Insert numbers start at 1, while lane and send indices start at 0. The result can be null for an
// insert without a track, so callers test it before use.
engine::AudioTrack* SessionSends::insertTrack (int insert) const
{
    return session.getMixer().getInsertTrack (insert);
}

juce::String SessionSends::laneName (int lane) const
{
    return isLane (lane) ? "\"" + session.editModel().lanes[(size_t) lane].name + "\"" : "lane " + juce::String (lane + 1);
}

juce::String SessionSends::insertName (int insert) const
{
    return insert < 1 ? juce::String ("the master")
                      : "Mixer " + juce::String (insert) + " \"" + session.editModel().getInsertName (insert) + "\"";
}

//==============================================================================
bool SessionSends::laneSendWouldCycle (int from, int to) const
{
    // A lane sending to itself is the shortest loop and needs no search.
    if (to == from)
        return true;
    // Walks forward from the destination along lane sends; reaching the sender means the new send
    // would close a loop. With lane 0 sending to 1 and 1 to 2, a send from 2 to 0 visits 0, 1,
    // then 2, and is refused. Muted sends are followed too, so unmuting one later cannot complete
    // a loop that was let through.
    const auto& lanes = session.getModel().lanes;
    std::set<int> visited;
    std::vector<int> stack { to };
    while (! stack.empty())
    {
        const int x = stack.back();
        stack.pop_back();
        // Tested before the lane's own sends are followed, so the sender's present sends don't
        // affect the answer. This lets setLaneSend ask about a new destination while the old one
        // is still in the model.
        if (x == from)
            return true;
        // The visited set ends the walk even if the model already holds a loop, and a destination
        // that is no longer a lane is passed over instead of indexed.
        if (! visited.insert (x).second || ! isLane (x))
            continue;
        // Sends into inserts and devices end a path: those never feed lanes.
        for (const auto& s : lanes[(size_t) x].sends)
            if (s.kind == 0)
                stack.push_back (s.dest);
    }
    return false;
}

// Returns the new send's index, or -1 with a message for the user. All refusals come before
// applyEdit, so a refused send leaves the model untouched.
SessionSends::Outcome SessionSends::addLaneSend (int lane, const SessionRecords::Send& send)
{
    if (! isLane (lane))
        return { -1, "There is no lane " + juce::String (lane + 1) + "." };
    if (send.kind == 0)
    {
        if (! isLane (send.dest))
            return { -1, "There is no lane " + juce::String (send.dest + 1) + " to send to." };
        if (laneSendWouldCycle (lane, send.dest))
            return { -1, "A send from " + laneName (lane) + " to " + laneName (send.dest)
                           + " would feed " + laneName (lane) + " back into itself." };
    }

    auto& sends = session.editModel().lanes[(size_t) lane].sends;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        sends.push_back (send);
        // The limited gain is written to the stored copy before the rebuild, so the routing is
        // made from a value in range.
        sends.back().gain = juce::jlimit (minSendDb, maxSendDb, send.gain);
        routingPart.rebuildRouting();
    });
    // Read after the edit, so this counts on applyEdit having run the lambda before it returns.
    return { (int) sends.size() - 1, {} };
}

void SessionSends::removeLaneSend (int lane, int send)
{
    if (! isSend (lane, send))
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& sends = session.editModel().lanes[(size_t) lane].sends;
        sends.erase (sends.begin() + send);
        routingPart.rebuildRouting();
    });
}

// Replaces a whole send in place, keeping its index. The checks run from cheap to costly: the send
// must exist, something must differ, and only then is a new destination examined.
SessionSends::Outcome SessionSends::setLaneSend (int lane, int send, const SessionRecords::Send& changed)
{
    if (! isSend (lane, send))
        return { -1, "There is no such send." };
    auto& present = session.editModel().lanes[(size_t) lane].sends[(size_t) send];
    auto wanted = changed;
    // Limited before the comparison, so asking for more than maxSendDb on a send already at
    // maxSendDb counts as no change.
    wanted.gain = juce::jlimit (minSendDb, maxSendDb, changed.gain);
    // Taken from the stored send, so a caller that filled in only the fields it knows doesn't wipe
    // out what is kept there.
    wanted.unknown = present.unknown;
    if (sameSend (present, wanted))
        return { send, {} };

    // A new destination is checked as a new send is.
    if (wanted.kind == 0 && (present.kind != 0 || present.dest != wanted.dest))
    {
        if (! isLane (wanted.dest))
            return { -1, "There is no lane " + juce::String (wanted.dest + 1) + " to send to." };
        if (laneSendWouldCycle (lane, wanted.dest))
            return { -1, "A send from " + laneName (lane) + " to " + laneName (wanted.dest)
                           + " would feed " + laneName (lane) + " back into itself." };
    }

    session.applyEdit ("send" + juce::String (lane) + ":" + juce::String (send), [&] (SessionModel&)
    {
        present = wanted;
        routingPart.rebuildRouting();
    });
    return { send, {} };
}

// Changes only a level, so it avoids rebuildRouting and writes the gain both to the model and to
// the aux plug-in that is already playing.
void SessionSends::setLaneSendGain (int lane, int send, float dB)
{
    // NaN has to be refused here because jlimit would let it through: both of its comparisons are
    // false for NaN.
    if (! isSend (lane, send) || std::isnan (dB))
        return;
    auto& l = session.editModel().lanes[(size_t) lane];
    const auto gain = juce::jlimit (minSendDb, maxSendDb, dB);
    if (l.sends[(size_t) send].gain == gain)
        return;

    session.applyEdit ("sendgain" + juce::String (lane) + ":" + juce::String (send), [&] (SessionModel&)
    {
        l.sends[(size_t) send].gain = gain;
        if (l.bus != nullptr)
        {
            // Only aux sends are counted, so other plug-ins on the bus don't shift the numbering:
            // for send 2 the third aux send is taken. This relies on SessionRouting placing the
            // aux sends in the order of the model's sends.
            int k = 0;
            for (auto* p : l.bus->pluginList)
                if (auto* aux = dynamic_cast<engine::AuxSendPlugin*> (p))
                    if (k++ == send)
                        aux->setGainDb (gain);
        }
    });
}

void SessionSends::setLaneSendMuted (int lane, int send, bool muted)
{
    if (! isSend (lane, send) || session.editModel().lanes[(size_t) lane].sends[(size_t) send].muted == muted)
        return;
    session.applyEdit ("send" + juce::String (lane) + ":" + juce::String (send), [&] (SessionModel&)
    {
        session.editModel().lanes[(size_t) lane].sends[(size_t) send].muted = muted;
        routingPart.rebuildRouting();
    });
}

void SessionSends::setLaneParentSend (int lane, bool parentSend)
{
    if (! isLane (lane) || session.editModel().lanes[(size_t) lane].parentSend == parentSend)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.editModel().lanes[(size_t) lane].parentSend = parentSend;
        routingPart.rebuildRouting();
    });
}

void SessionSends::setLaneChannels (int lane, int channels)
{
    // Limited before it is compared, so a request for 100 on a lane that already has 64 channels
    // does nothing.
    const auto count = juce::jlimit (1, 64, channels);
    if (! isLane (lane) || session.editModel().lanes[(size_t) lane].channels == count)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.editModel().lanes[(size_t) lane].channels = count;
        routingPart.rebuildRouting();
    });
}

// Kind 0 names a lane and kind 1 an insert, where a destination of 0 or less is the master; any
// other kind is looked up as an output device.
juce::String SessionSends::describeLaneSendTarget (const SessionRecords::Send& send) const
{
    const auto& model = session.getModel();
    if (send.kind == 0)
        return isLane (send.dest) ? model.lanes[(size_t) send.dest].name : juce::String ("(missing track)");
    if (send.kind == 1)
        return send.dest > 0 ? "Mixer " + juce::String (send.dest) + "  " + model.getInsertName (send.dest) : juce::String ("Master");

    auto& devices = session.engine.getDeviceManager();
    // The stored key is the device's name, but the text shown is its alias. A device that isn't
    // found keeps its stored name in the text, so the user can tell which one the send is waiting
    // for.
    for (int i = 0; i < devices.getNumWaveOutputDevices(); ++i)
        if (auto* d = devices.getWaveOutputDevice (i); d != nullptr && d->name == send.device)
            return d->getAlias();
    return send.device.isNotEmpty() ? send.device + " (not connected)" : juce::String ("(no output)");
}

//==============================================================================
SessionSends::Outcome SessionSends::addInsertSend (int from, int to)
{
    const int count = (int) session.editModel().inserts.size();
    // Both ends need a track as well as a number in range, since the aux send is placed on one and
    // the edit below uses the sender's track without testing it again.
    if (from < 1 || from > count || to < 1 || to > count || insertTrack (from) == nullptr || insertTrack (to) == nullptr)
        return { -1, "Sends go between mixer inserts that exist." };
    if (from == to)
        return { -1, insertName (from) + " cannot send to itself." };
    // Asked from the destination back to the sender: if insert 5 already leads to insert 2, a send
    // from 2 to 5 would close the loop.
    if (soloPart.insertReaches (to, from))
        return { -1, "A send from " + insertName (from) + " to " + insertName (to)
                       + " would close a loop: " + insertName (to) + " already leads to " + insertName (from) + "." };

    // A second send to the same insert is not made; the present one stays with its gain, and no
    // edit is applied.
    const auto sends = session.getMixer().getInsertSends (from);
    if (std::any_of (sends.begin(), sends.end(), [to] (const auto& s) { return s.first == to; }))
        return {};

    Outcome outcome;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // The aux bus of an insert is its number less one, so a send to insert 5 uses bus 4. The
        // code that finds these sends again adds the one back, and the two must stay in step.
        auto added = insertTrack (from)->pluginList.insertPlugin (engine::AuxSendPlugin::create ((juce::int64) to - 1), -1);
        if (added == nullptr)
            outcome = { -1, "The send could not be made." };
        else if (auto* aux = dynamic_cast<engine::AuxSendPlugin*> (added.get()))
            aux->setGainDb (0.0f);
    });
    return outcome;
}

// Removes the first aux send to the given insert, and does nothing if there is none.
void SessionSends::removeInsertSend (int from, int to)
{
    auto* track = from >= 1 ? insertTrack (from) : nullptr;
    if (track == nullptr)
        return;
    for (auto* p : track->pluginList)
        if (auto* aux = dynamic_cast<engine::AuxSendPlugin*> (p); aux != nullptr && aux->getBusNumber() + 1 == to)
        {
            // Deleting the plug-in changes the list being walked, so the loop must be left right
            // after it.
            session.applyEdit ({}, [aux] (SessionModel&) { aux->deleteFromParent(); });
            return;
        }
}

// The gain lives on the aux plug-in itself, not in a model record as a lane send's does. It is set
// outside applyEdit and reported with noStep, so moving this level makes no undo step of its own.
void SessionSends::setInsertSendGain (int from, int to, float dB)
{
    auto* track = from >= 1 ? insertTrack (from) : nullptr;
    if (track == nullptr || std::isnan (dB))
        return;
    for (auto* p : track->pluginList)
        if (auto* aux = dynamic_cast<engine::AuxSendPlugin*> (p); aux != nullptr && aux->getBusNumber() + 1 == to)
            aux->setGainDb (dB);
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

//==============================================================================
SessionSends::Outcome SessionSends::setInsertOutput (int insert, int destination)
{
    const int count = (int) session.editModel().inserts.size();
    if (insert < 1 || insert > count || insertTrack (insert) == nullptr)
        return { -1, "There is no mixer insert " + juce::String (insert) + "." };
    if (destination == insert)
        return { -1, insertName (insert) + " cannot play into itself." };
    // Only a real insert can close a loop. Destinations 0 (the default output) and -1 (no output)
    // skip the search.
    if (destination >= 1 && soloPart.insertReaches (destination, insert))
        return { -1, "Playing " + insertName (insert) + " into " + insertName (destination)
                       + " would close a loop: " + insertName (destination) + " already leads to " + insertName (insert) + "." };

    // Anything below -1 becomes the default output. A number beyond the count is compared as 0
    // because routeTrackToInsert also sends it to the default output: with 8 inserts, asking for
    // 12 on an insert that already plays to 0 changes nothing.
    const auto target = destination < -1 ? 0 : destination;
    if (session.getMixer().getInsertDestination (insert) == (target > count ? 0 : target))
        return {};

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // The plain route is set first because rebuildVcaBuses then points inserts that belong to
        // a VCA into its bus; the other way round, this line would pull a member out of its bus.
        routingPart.routeTrackToInsert (*insertTrack (insert), target);
        routingPart.rebuildVcaBuses();
        insertsPart.rebuildMixerFormats();
        // Read after the formats are rebuilt, so the strip mode tested is the one that holds with
        // the new destination. In mode 1 a pan that is off centre is reset to 0.
        if (auto* strip = session.getMixer().getInsertStripPlugin (insert))
            if ((int) strip->state.getProperty ("stripMode", 0) == 1 && std::abs (session.getMixer().getInsertPan (insert)) > 0.001f)
                insertsPart.setInsertPan (insert, 0.0f);
    });
    return {};
}

void SessionSends::setLaneInsert (int lane, int insert)
{
    if (! isLane (lane))
        return;
    // Numbers outside the range are pulled to its ends: with 8 inserts, 12 becomes 8 and -3
    // becomes 0, which is no insert.
    const auto number = juce::jlimit (0, (int) session.editModel().inserts.size(), insert);
    if (session.editModel().lanes[(size_t) lane].mixer == number)
        return;
    session.applyEdit ("lanemixer" + juce::String (lane), [&] (SessionModel&)
    {
        session.editModel().lanes[(size_t) lane].mixer = number;
        routingPart.rebuildRouting();
    });
}

void SessionSends::setChannelInsert (int channel, int insert)
{
    auto& channels = session.editModel().channels;
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()))
        return;
    auto& c = channels[(size_t) channel];
    if (c.control)
        return;     // a MIDI-control channel plays into the instrument it controls

    const int count = (int) session.editModel().inserts.size();
    const int number = insert < 0 ? 0 : std::min (insert, count);
    // An insert can exist without a track. Its number is still stored on the channel, but the
    // channel's track is then sent to the default output.
    const bool toInsert = number >= 1 && insertTrack (number) != nullptr;
    // Compares the track's real output as well as the stored number, so choosing the same insert
    // again still puts right a track that points elsewhere. A channel without a track has nothing
    // to put right.
    const bool trackRight = c.track == nullptr
                         || (toInsert ? c.track->getOutput().outputsToDestTrack (*insertTrack (number))
                                      : c.track->getOutput().usesDefaultAudioOut());
    if (c.mixer == number && trackRight)
        return;

    session.applyEdit ("route" + juce::String (channel), [&] (SessionModel&)
    {
        c.mixer = number;
        if (c.track != nullptr)
            routingPart.routeTrackToInsert (*c.track, toInsert ? number : 0);
        // Moving the channel's own track is enough for a plain channel; only one with routed
        // instrument outputs needs the route tracks of those outputs brought up to date.
        if (! c.outputChannels.empty())
            routingPart.rebuildRouting();
    });
}

// Works without an undo step, unlike setChannelInsert.
void SessionSends::setAudioChannelInsert (int audioChannel, int insert)
{
    auto& list = session.editModel().audioChannels;
    if (! juce::isPositiveAndBelow (audioChannel, (int) list.size()))
        return;
    auto& a = list[(size_t) audioChannel];
    a.mixer = insert < 0 ? 0 : std::min (insert, (int) session.editModel().inserts.size());
    if (a.track != nullptr)
        routingPart.routeTrackToInsert (*a.track, a.mixer >= 1 && insertTrack (a.mixer) != nullptr ? a.mixer : 0);
    // Must follow the line above: a channel with no insert has just been pointed at the default
    // output, and this step moves it on to the bus of the lane its first item lies on, if there is
    // one.
    routingPart.routeAudioChannels();
    session.applyChange (Session::UndoRule::noStep);
}

// Switching on gives each lane without a valid insert one of its own before the rebuild uses them.
// Switching off leaves the lanes' insert numbers as they are, so switching on again finds the same
// ones.
void SessionSends::setRouteToMixer (bool on)
{
    auto& model = session.editModel();
    if (model.routeToMixer == on)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        if (on)
        {
            // Undo is suspended while inserts are taken, so that work is not recorded separately
            // inside the edit around it.
            const UndoHistory::ScopedSuspend suspended (session.getUndo());
            for (auto& lane : model.lanes)
                if (lane.mixer < 1 || lane.mixer > (int) model.inserts.size())
                    lane.mixer = takeFreeInsert (session, insertsPart);
        }
        model.routeToMixer = on;
        routingPart.rebuildRouting();
    });
}

// Sets the switch and rebuilds without an undo step and without giving lanes inserts, so lanes
// that have none stay that way.
void SessionSends::setRouteToMixerFlag (bool on)
{
    session.editModel().routeToMixer = on;
    routingPart.rebuildRouting();
}

//==============================================================================
std::vector<engine::AudioTrack*> SessionSends::getTracksFeedingInsert (int insert) const
{
    // Gathers the tracks whose output leads to the insert, directly or through other tracks; aux
    // sends are not followed. For insert 1 and up the insert's own track comes first, and an
    // insert without a track gives an empty list. Below 1 the search starts from the tracks on the
    // default output.
    std::vector<engine::AudioTrack*> list;
    auto tracks = session.getEdit().getAudioTracks();
    if (insert >= 1)
    {
        if (auto* own = insertTrack (insert))
            list.push_back (own);
        else
            return list;
    }
    else
    {
        for (auto* t : tracks)
            if (! isMonitorTrack (*t) && t->getOutput().usesDefaultAudioOut())
                list.push_back (t);
    }

    // Repeats until a pass adds nothing, since a track may be listed ahead of the one it plays
    // into. If A plays into B and B into the insert, with A listed first, the first pass adds B,
    // the second A, and the third ends the loop. The test for tracks already in the list keeps
    // each from being added twice.
    for (bool added = true; added;)
    {
        added = false;
        for (auto* t : tracks)
        {
            if (isMonitorTrack (*t) || std::find (list.begin(), list.end(), t) != list.end())
                continue;
            auto* dest = t->getOutput().getDestinationTrack();
            if (dest != nullptr && std::find (list.begin(), list.end(), dest) != list.end())
            {
                list.push_back (t);
                added = true;
            }
        }
    }
    return list;
}

std::vector<int> SessionSends::getInsertsWithInputs() const
{
    std::vector<int> result;
    for (int n = 1; n <= (int) session.editModel().inserts.size(); ++n)
        if (getTracksFeedingInsert (n).size() > 1)
            result.push_back (n);
    return result;
}

//==============================================================================
int SessionSends::effectTargetOf (const engine::Plugin& plugin) const
{
    // Gives 0 for the master, the insert's number for an insert, vcaEffectTargetBase plus the
    // index for a VCA bus, and -1 for a plug-in in none of these places. getSidechainSources
    // undoes the same sum to get back to the VCA.
    if (session.getEdit().getMasterPluginList().contains (&plugin))
        return 0;
    if (auto n = session.getMixer().getInsertForPlugin (&plugin); n >= 1)
        return n;
    const auto& vcas = session.getModel().vcas;
    for (int v = 0; v < (int) vcas.size(); ++v)
        if (vcas[(size_t) v].bus != nullptr && vcas[(size_t) v].bus->pluginList.contains (&plugin))
            return SessionModel::vcaEffectTargetBase + v;
    return -1;
}

std::vector<int> SessionSends::getSidechainSources (engine::Plugin& plugin) const
{
    std::vector<int> sources;
    const int target = effectTargetOf (plugin);
    // A plug-in outside the mixer or one that takes no key gets an empty list, which makes
    // setPluginSidechainInsert refuse any insert for it.
    if (target < 0 || ! plugin.canSidechain())
        return sources;

    // What the plug-in feeds may not key it: its own place, all downstream, the master.
    std::set<int> downstream { target, 0 };
    // Follows outputs and insert sends alike. For a plug-in on insert 2, with 2 playing into 3 and
    // 3 into the master, the set becomes 0, 2 and 3, so of four inserts only 1 and 4 are offered,
    // provided they have tracks.
    if (target < SessionModel::vcaEffectTargetBase)
    {
        std::vector<int> stack { target };
        while (! stack.empty())
        {
            const int d = stack.back();
            stack.pop_back();
            // The master leads nowhere further, so a plug-in on the master can be keyed from any
            // insert that has a track.
            if (d <= 0)
                continue;
            std::vector<int> hops { session.getMixer().getInsertDestination (d) };
            for (const auto& [bus, gain] : session.getMixer().getInsertSends (d))
                hops.push_back (bus);
            for (int h : hops)
                if (h >= 0 && downstream.insert (h).second)
                    stack.push_back (h);
        }
    }
    else
    {
        // A VCA bus feeds where it goes, and so does everything after that.
        const auto& vca = session.getModel().vcas[(size_t) (target - SessionModel::vcaEffectTargetBase)];
        // A bus that doesn't play into an insert adds nothing here, so all inserts with a track
        // stay available as keys.
        for (int n = 1; n <= (int) session.editModel().inserts.size(); ++n)
            if (vca.busOutput >= 1 && (n == vca.busOutput || soloPart.insertReaches (vca.busOutput, n)))
                downstream.insert (n);
    }

    for (int i = 1; i <= (int) session.editModel().inserts.size(); ++i)
        if (downstream.count (i) == 0 && insertTrack (i) != nullptr)
            sources.push_back (i);
    return sources;
}

// An insert number without a track, 0 included, means no key and takes the present one away. Only
// a real insert has to pass the check against getSidechainSources.
SessionSends::Outcome SessionSends::setPluginSidechainInsert (engine::Plugin& plugin, int insert)
{
    const bool names = insert >= 1 && insertTrack (insert) != nullptr;
    if (names)
    {
        const auto allowed = getSidechainSources (plugin);
        if (std::find (allowed.begin(), allowed.end(), insert) == allowed.end())
            return { -1, insertName (insert) + " cannot key \"" + plugin.getName()
                           + "\": it takes no key, or its sound already passes through it." };
    }

    const auto* wanted = names ? insertTrack (insert) : nullptr;
    // Compares track ids rather than insert numbers, since the id is what the plug-in stores.
    // Choosing the present key again applies no edit.
    const auto present = plugin.getSidechainSourceID();
    if ((wanted == nullptr && ! present.isValid()) || (wanted != nullptr && present == wanted->itemID))
        return {};

    session.applyEdit ({}, [&] (SessionModel&)
    {
        applyPluginSidechain (plugin, names ? insert : 0);
    });
    return {};
}

// Makes no check for loops and applies no edit of its own; setPluginSidechainInsert does both
// around it.
void SessionSends::applyPluginSidechain (engine::Plugin& plugin, int insert)
{
    // Counts down because each broken connection shortens the list, and the wires still to come
    // keep their indices that way.
    for (int i = plugin.getNumWires(); --i >= 0;)
    {
        const auto w = plugin.getWire (i);
        plugin.breakConnection (w.sourceChannel, w.destChannel);
    }

    auto* source = insert >= 1 && insert <= (int) session.editModel().inserts.size() ? insertTrack (insert) : nullptr;
    const auto id = source != nullptr ? source->itemID : engine::EditItemID();
    if (plugin.getSidechainSourceID() != id)
        plugin.setSidechainSourceID (id);       // which wires a new source afresh
    else if (source != nullptr)
        plugin.guessSidechainRouting();
}
