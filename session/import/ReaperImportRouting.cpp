// The REAPER import's routing: folders into their parents' inserts, sends and
// receives as insert sends or side-chain keys, and the inserts it takes.

#include "session/import/ReaperImporter.h"

#include "session/ops/FreeInsert.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionRouting.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"
#include "engine/model/TrackOutput.h"

#include <set>

namespace reaperimport
{
namespace
{
/** The inputs of a plug-in a side-chain wire can reach (the graph's limit). */
constexpr int maxKeyInputs = 64;
} // namespace

void ReaperImporter::routeFolders()
{
    for (const auto& t : tracks)
    {
        int destination = -1;
        if (t.block->getInt ("MAINSEND", 0, 1) != 0)
            destination = t.folderParent >= 0 ? tracks[(size_t) t.folderParent].insert : 0;
        setInsertOutput (t.insert, destination);
    }
}

void ReaperImporter::importSends()
{
    bool preFader = false;
    for (const auto& k : tracks)
    {
        for (const auto& entry : k.block->items)
        {
            const auto& line = entry.tokens;
            if (entry.child != nullptr || line.isEmpty() || line[0] != "AUXRECV")
                continue;
            if (const auto receive = readReceive (line); receive && juce::isPositiveAndBelow (receive->source, (int) tracks.size()))
                importReceive (k, *receive, preFader);
        }
    }
    if (preFader)
        result.notes.add ("Pre-fader sends became post-fader sends (Tolva's sends are post-fader).");
}

namespace
{
    juce::String channelsText (int first, int count)
    {
        if (count <= 1)
            return "channel " + juce::String (first + 1);
        return "channels " + juce::String (first + 1) + "/" + juce::String (first + count);
    }
}

void ReaperImporter::importReceive (const TrackInfo& into, const Receive& r, bool& preFader)
{
    const auto& from = tracks[(size_t) r.source];
    const auto receiveText = "the receive from " + from.name;

    // MIDI between tracks has no counterpart: Tolva's sends carry audio.
    if (! r.carriesAudio())
    {
        if (r.midi)
            result.notes.add (into.name + ": " + receiveText + " carried MIDI only, which Tolva's sends don't carry; it was left out.");
        return;
    }

    // Channels past the first pair feed the track's plug-ins, not its sound:
    // in REAPER they are what a compressor or gate listens to.
    if (r.destChannel >= 2)
    {
        keyEffects (into, from, r);
        return;
    }

    const bool muted = r.muted;
    const auto wantedDb = muted ? -100.0f : gainToDb (r.volume);
    const bool wideSource = juce::isPositiveAndBelow (from.lane, (int) session.getModel().lanes.size())
                            && session.getModel().lanes[(size_t) from.lane].channels > 2;
    if (! addInsertSend (from.insert, into.insert, wantedDb, r, wideSource))
    {
        result.addNoteOnce ("A send that would feed a track back into itself was left out.");
        return;
    }
    ++result.sends;
    preFader = preFader || r.mode != 0;

    if (! muted && wantedDb > engine::AuxSendPlugin::maxGainDb)
        result.notes.add (into.name + ": " + receiveText + " was at " + juce::String (wantedDb, 1) + " dB; sends reach +"
                          + juce::String (engine::AuxSendPlugin::maxGainDb, 0) + " dB, so it is there now.");
    if (std::abs (r.pan) > 0.001)
        result.notes.add (into.name + ": " + receiveText + " was panned; Tolva's sends aren't, so it arrives centred.");
    if (r.destMono && r.sourceCount > 1)
        result.notes.add (into.name + ": " + receiveText + " was mixed to one channel; it arrives summed on "
                          + channelsText (r.destChannel, r.sourceCount) + ".");
}

void ReaperImporter::keyEffects (const TrackInfo& into, const TrackInfo& from, const Receive& r)
{
    const auto where = channelsText (r.destChannel, r.destMono ? 1 : r.sourceCount);
    const auto receiveText = "the receive from " + from.name + " into " + where;

    auto* sourceTrack = session.getMixer().getInsertTrack (from.insert);
    std::vector<engine::Plugin*> keyed;
    for (const auto& p : into.effects)
        if (p->getOwnerList() != nullptr && p->canSidechain())
            keyed.push_back (p.get());

    if (sourceTrack == nullptr || keyed.empty())
    {
        result.notes.add (into.name + ": " + receiveText + " had no plug-in here to key; it was left out.");
        return;
    }
    // A muted key keys nothing in REAPER; a key here has no switch of its own.
    if (r.muted)
    {
        result.notes.add (into.name + ": " + receiveText + " was muted, so it keys nothing here; it was left out.");
        return;
    }
    if (from.insert == into.insert || reaches (into.insert, from.insert))
    {
        result.addNoteOnce ("A send that would feed a track back into itself was left out.");
        return;
    }

    // The key is the source's sound as its insert makes it, wired channel by
    // channel onto the plug-ins' inputs past their main pair.
    // The count and channels come from the file: no wire past the inputs a
    // plug-in's node can take.
    const auto count = r.destMono ? 1 : r.sourceCount;
    for (auto* p : keyed)
    {
        p->setSidechainSourceID (sourceTrack->itemID);
        for (int i = 0; i < count && r.destChannel + i < maxKeyInputs; ++i)
            p->makeConnection (r.sourceChannel + i, r.destChannel + i);
    }
    ++result.keys;

    if (std::abs (gainToDb (r.volume)) > 0.01f || r.mono || r.invertPolarity)
        result.notes.add (into.name + ": the side-chain key from " + from.name
                          + " is taken as its insert plays it (a key keeps no level, polarity or mono of its own).");
}

//==============================================================================
bool ReaperImporter::isInsertUntouched (int n) const
{
    const auto& mixer = session.getMixer();
    return session.getModel().getInsertName (n).startsWith ("Insert ") && mixer.getEffects (n).empty()
           && mixer.getInsertSends (n).empty() && mixer.getInsertDestination (n) == 0
           && ! isInsertInUse (session, n);
}

int ReaperImporter::findFreeInsert()
{
    for (int n = 1;; ++n)
    {
        if (n > (int) session.getModel().inserts.size())
        {
            if ((int) session.getModel().inserts.size() >= SessionRecords::maxInserts)
                return (int) session.getModel().inserts.size();    // at the limit the last insert takes the track
            session.getInserts().appendInsert ("Insert " + juce::String (n), SessionModel::getInsertHueColour (n));
            if (n > (int) session.getModel().inserts.size())
                return (int) session.getModel().inserts.size();    // the Edit made no track: the last insert, or none
            takenInserts.insert (n);
            return n;
        }
        if (takenInserts.count (n) == 0 && isInsertUntouched (n))
        {
            takenInserts.insert (n);
            return n;
        }
    }
}

int ReaperImporter::addAudioChannel (const juce::String& name)
{
    // The same record, track and route as SessionAudioItems::addAudioChannel
    // makes, but without its grey track colour: imported channels have always
    // been saved without one, and an import saved again must give the same
    // bytes as before.
    auto* track = session.getInserts().addTrack (name, {});
    if (track == nullptr)
        return -1;

    SessionRecords::AudioChannel a;
    a.name = name;
    a.mixer = 0;
    a.track = track;
    session.editModel().audioChannels.push_back (a);
    session.getRouting().makeTrackLean (*track);
    session.getRouting().routeTrackToInsert (*track, 0);
    return (int) session.getModel().audioChannels.size() - 1;
}

bool ReaperImporter::reaches (int from, int to) const
{
    // Whether sound leaving insert `from` arrives at insert `to`, through
    // outputs and sends. Each insert is visited once, so a loop ends it.
    std::set<int> seen;
    std::vector<int> open { from };
    while (! open.empty())
    {
        const auto n = open.back();
        open.pop_back();
        if (n == to)
            return true;
        if (n <= 0 || ! seen.insert (n).second)
            continue;
        open.push_back (session.getMixer().getInsertDestination (n));
        for (const auto& send : session.getMixer().getInsertSends (n))
            open.push_back (send.first);
    }
    return false;
}

bool ReaperImporter::setInsertOutput (int insert, int destination)
{
    auto* track = session.getMixer().getInsertTrack (insert);
    if (track == nullptr || destination == insert)
        return false;
    if (destination > 0 && (session.getMixer().getInsertTrack (destination) == nullptr || reaches (destination, insert)))
        return false;

    if (destination < 0)
        track->getOutput().setOutputToNone();
    else if (destination == 0)
        track->getOutput().setOutputToDefaultDevice (false);
    else
        track->getOutput().setOutputToTrack (session.getMixer().getInsertTrack (destination));
    return true;
}

bool ReaperImporter::addInsertSend (int from, int to, float gainDb, const Receive& r, bool wideSource)
{
    auto* source = session.getMixer().getInsertTrack (from);
    if (source == nullptr || session.getMixer().getInsertTrack (to) == nullptr || from == to || reaches (to, from))
        return false;

    auto plugin = source->pluginList.insertPlugin (engine::AuxSendPlugin::create (to - 1), source->pluginList.size());
    auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin.get());
    if (send == nullptr)
        return false;
    send->setGainDb (juce::jlimit (engine::AuxSendPlugin::minGainDb, engine::AuxSendPlugin::maxGainDb, gainDb));

    // The pair (or group) of the source it takes, where it arrives; a receive
    // of 1/2 into 1/2 from a track of two channels stays a send of everything.
    const bool wholeSource = ! wideSource && r.sourceChannel == 0 && r.sourceCount == 2 && r.destChannel == 0;
    if (! wholeSource)
        send->setChannels (r.sourceChannel, r.sourceCount, r.destChannel);
    send->setPolarityAndMono (r.invertPolarity, r.mono || (r.destMono && r.sourceCount > 1));
    return true;
}

void ReaperImporter::noteFaderBeyondTop (const juce::String& trackName, float dB)
{
    if (dB > faderTopDb + 0.01f)
        result.notes.add (trackName + ": its fader was at " + juce::String (dB, 1) + " dB; faders reach +"
                          + juce::String (faderTopDb, 0) + " dB, so it is there now.");
}

void ReaperImporter::setInsertVolumePan (int insert, float dB, float pan)
{
    // Insert 0 would be the master: a track without an insert sets nothing.
    if (insert < 1)
        return;
    session.getInserts().setInsertVolumeDb (insert, dB);
    session.getInserts().setInsertPan (insert, pan);
}
} // namespace reaperimport
