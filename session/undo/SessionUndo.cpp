// The Session's side of its undo history: whole-model snapshots, made before
// each edit and put back by undo and redo, and the answers the history asks of
// the Session (UndoHistory::Project). The Edit's own tree is not in a snapshot;
// the Edit follows the model through the rebuilds.

#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLoudness.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionVideoLane.h"
#include "session/document/ProjectEncodings.h"
#include "session/document/ProjectFileSchema.h"
#include "session/undo/ParameterUndo.h"
#include "session/FaderRecords.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"

#include "engine/model/Track.h"
#include "engine/model/Edit.h"

namespace Schema = ProjectFileSchema;

namespace
{
    // A snapshot holds each record in the form its document table gives it
    // (Table::writeSnapshot), so that a value the document keeps is undone too.
    // Records an undo makes anew (placements, sequences, VCAs) keep what this
    // version does not know.
    template <typename Record>
    juce::ValueTree snapshotWithUnknownOf (const Schema::Table<Record>& table, const Record& record)
    {
        auto t = table.snapshotOf (record);
        record.unknown.restoreInto (t);
        return t;
    }

    bool equivalentChild (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& type)
    {
        const auto ca = a.getChildWithName (type), cb = b.getChildWithName (type);
        if (! ca.isValid() && ! cb.isValid())
            return true;
        return ca.isValid() && cb.isValid() && ca.isEquivalentTo (cb);
    }

    // The snapshot's own attributes beside the project's: they decide whether
    // an undo must rebuild the channels and routing.
    const char* const structureAttributes[] { "bpm", "numChannels", "numInserts", "numAudioChannels" };

    bool stripIsOn (engine::Plugin* strip)
    {
        return strip == nullptr || ! (bool) strip->state.getProperty ("stripOff", false);
    }

    // The video link's file, sync and sound are settings of the picture and
    // stay out of undo; its cuts and shot names are edits of the project (an
    // editor's list replaces them), so they come back with an undo, but only
    // onto the film they were made for. Every name is kept, empty ones too,
    // so that the list returns as long as it was.
    const juce::Identifier videoCutsType ("VIDEOCUTS");

    juce::ValueTree createVideoCutsTree (const VideoLink& video)
    {
        juce::ValueTree t (videoCutsType);
        t.setProperty ("file", video.file, nullptr);
        t.setProperty ("cutsScanned", video.cutsScanned, nullptr);
        t.setProperty ("cutsFrom", video.cutsFrom, nullptr);
        for (auto time : video.cuts)
            t.appendChild (Schema::cut().create ({ time }), nullptr);
        for (int i = 0; i < video.shotNames.size(); ++i)
            t.appendChild (Schema::shot().create ({ i, video.shotNames[i] }), nullptr);
        return t;
    }

    void readVideoCutsTree (VideoLink& video, const juce::ValueTree& t)
    {
        if (t.getProperty ("file").toString() != video.file)
            return;
        video.cutsScanned = (bool) t.getProperty ("cutsScanned", false);
        video.cutsFrom = t.getProperty ("cutsFrom").toString();
        video.cuts.clear();
        video.shotNames.clear();
        for (const auto& child : t)
        {
            if (child.hasType (Schema::cut().element))
            {
                Schema::Cut cut;
                Schema::cut().read (cut, child);
                video.cuts.push_back (cut.time);
            }
            else if (child.hasType (Schema::shot().element))
            {
                Schema::Shot shot;
                Schema::shot().read (shot, child);
                video.shotNames.add (shot.name);
            }
        }
    }

    juce::int64 millionths (double v)
    {
        return (juce::int64) std::nearbyint (v * 1000000.0);   // ties to even in the default rounding mode
    }
}

juce::ValueTree Session::createSnapshot()
{
    juce::ValueTree s ("SNAPSHOT");
    Schema::project().writeSnapshot ({ this, &windowLayout }, s);
    s.setProperty ("bpm", edit != nullptr ? edit->tempoSequence.getTempo (0).bpm : 120.0, nullptr);
    if (edit != nullptr)
        s.appendChild (getTempo().createTempoMapTree(), nullptr);
    s.setProperty ("numChannels", (int) channels.size(), nullptr);
    s.setProperty ("numInserts", (int) inserts.size(), nullptr);

    juce::ValueTree channelList ("CHANNELS");
    for (const auto& c : channels)
        channelList.appendChild (Schema::channel().snapshotOf (c), nullptr);
    s.appendChild (channelList, nullptr);

    juce::ValueTree insertList ("INSERTS");
    insertList.setProperty ("masterOn", stripIsOn (getMixer().getInsertStripPlugin (0)), nullptr);
    for (int n = 1; n <= (int) inserts.size(); ++n)
    {
        const Schema::InsertEntry entry { &inserts[(size_t) n - 1], windowLayout.isInsertDocked (n) };
        insertList.appendChild (Schema::insert().snapshotOf (entry).setProperty ("on", stripIsOn (getMixer().getInsertStripPlugin (n)), nullptr), nullptr);
    }
    s.appendChild (insertList, nullptr);

    // Lanes are matched by uid when an undo puts back their order.
    for (auto& l : lanes)
        if (l.uid == 0)
            l.uid = ++laneUidCounter;

    juce::ValueTree laneList ("LANES");
    for (const auto& l : lanes)
    {
        auto t = Schema::lane().snapshotOf (l).setProperty ("uid", l.uid, nullptr);
        ProjectFile::appendSendTrees (l, t);
        laneList.appendChild (t, nullptr);
    }
    s.appendChild (laneList, nullptr);

    juce::ValueTree sequenceList ("SEQUENCES");
    for (size_t index = 0; index < sequences.size(); ++index)
        sequenceList.appendChild (ProjectFile::createSequenceTree (sequences[index], [this, index] (size_t c)
                                  { return getNotesText ((int) index, (int) c); }), nullptr);
    s.appendChild (sequenceList, nullptr);

    juce::ValueTree placementList ("PLACEMENTS");
    for (const auto& p : placements)
        placementList.appendChild (snapshotWithUnknownOf (Schema::placement(), p), nullptr);
    s.appendChild (placementList, nullptr);

    juce::ValueTree audioChannelList ("AUDIOCHANNELS");
    for (const auto& a : audioChannels)
        audioChannelList.appendChild (Schema::audioChannel().snapshotOf (a), nullptr);
    s.appendChild (audioChannelList, nullptr);

    juce::ValueTree itemList ("AUDIOITEMS");
    for (const auto& item : audioItems)
    {
        // The identity rides along (snapshots only), so that views following
        // an item find it again after undo.
        auto t = document.createAudioItemTree (item);
        if (item.uid != 0)
            t.setProperty ("uid", item.uid, nullptr);
        itemList.appendChild (t, nullptr);
    }
    s.appendChild (itemList, nullptr);
    s.setProperty ("numAudioChannels", (int) audioChannels.size(), nullptr);

    juce::ValueTree automationList ("AUTOMATION");
    for (const auto& clip : automationClips)
        automationList.appendChild (document.createAutomationClipTree (clip), nullptr);
    s.appendChild (automationList, nullptr);

    s.appendChild (document.createMarkerListTree(), nullptr);

    juce::ValueTree linkList (Schema::link().container);
    for (const auto& link : controllerLinks)
        linkList.appendChild (snapshotWithUnknownOf (Schema::link(), link), nullptr);
    s.appendChild (linkList, nullptr);
    s.appendChild (createVideoCutsTree (video), nullptr);

    if (edit != nullptr)
        s.appendChild (createMixerSnapshot(), nullptr);
    return s;
}

juce::String Session::getNotesText (int sequence, int channel)
{
    const auto& notes = sequences[(size_t) sequence].notes[(size_t) channel];

    // Every field of every note goes into the hash: any change makes a new text.
    juce::uint64 h = 14695981039346656037ull;
    auto mix = [&h] (const void* data, size_t size)
    {
        for (auto* b = static_cast<const juce::uint8*> (data), *end = b + size; b != end; ++b)
            h = (h ^ *b) * 1099511628211ull;
    };
    for (const auto& n : notes)
    {
        const double values[] { (double) n.note, n.start, n.length, (double) n.velocity, (double) n.pan, (double) n.finePitch,
                                (double) n.release, (double) n.cutoff, (double) n.resonance, n.muted ? 1.0 : 0.0 };
        mix (values, sizeof (values));
    }

    auto& cached = notesTextCache[{ sequence, channel }];
    if (cached.hash == h && cached.count == (int) notes.size() && (cached.text.isNotEmpty() || notes.empty()))
        return cached.text;
    cached = { h, (int) notes.size(), encodeNoteList (notes) };
    return cached.text;
}

//==============================================================================
std::set<Session::BlockFootprint> Session::getBlockFootprints() const
{
    std::set<BlockFootprint> set;
    for (const auto& p : placements)
        set.insert ({ 0, p.lane, millionths (p.start), millionths (p.start + p.length) });
    for (const auto& item : audioItems)
        set.insert ({ 1, item.lane, millionths (item.start), millionths (item.start + item.length) });
    return set;
}

std::set<int> Session::findDirtyAudioChannels (const juce::ValueTree& present, const juce::ValueTree& target)
{
    // Per audio channel, its items' texts in order, in both states.
    std::map<int, std::pair<juce::StringArray, juce::StringArray>> byChannel;
    std::vector<std::pair<int, int>> channelAndLane;
    for (int side = 0; side < 2; ++side)
    {
        for (const auto& item : (side == 0 ? present : target).getChildWithName ("AUDIOITEMS"))
        {
            const int channel = item.getProperty ("channel", -1);
            auto& texts = byChannel[channel];
            (side == 0 ? texts.first : texts.second).add (item.toXmlString());
            channelAndLane.push_back ({ channel, (int) item.getProperty ("lane", -1) });
        }
    }

    std::set<int> dirty;
    for (const auto& [channel, texts] : byChannel)
        if (texts.first != texts.second)
            dirty.insert (channel);

    // Items of other channels that share a lane with a changed one are mixed with it.
    std::set<int> marked;
    for (const auto& [channel, lane] : channelAndLane)
        if (dirty.count (channel) != 0)
            marked.insert (lane);
    for (const auto& [channel, lane] : channelAndLane)
        if (marked.count (lane) != 0)
            dirty.insert (channel);
    return dirty;
}

//==============================================================================
void Session::applySnapshot (const juce::ValueTree& target, const juce::ValueTree& present)
{
    const UndoHistory::ScopedSuspend quiet (getUndo());
    // Snapshots leave the faders to the parameter steps (as they always have):
    // whatever plug-ins this step made again or put back, the records take
    // their levels, however the step ends.
    struct FadersFollow
    {
        Session& session;
        ~FadersFollow() { faderRecordsFollowPlugins (session); }
    } fadersFollow { *this };

    bool sameStructure = present.isValid();
    for (auto type : { "CHANNELS", "INSERTS", "LANES", "AUDIOCHANNELS", "MIXER" })
        sameStructure = sameStructure && equivalentChild (target, present, type);
    for (auto name : structureAttributes)
        sameStructure = sameStructure && target.getProperty (name) == present.getProperty (name);
    // Every project value but the current sequence reaches the mixer or the routing.
    for (const auto& f : Schema::project().fields)
        if (f.isInSnapshots() && juce::String (f.name) != "currentSequence")
            sameStructure = sameStructure && target.getProperty (f.name) == present.getProperty (f.name);
    const bool sameItems = sameStructure && equivalentChild (target, present, "AUDIOITEMS");
    const bool sameAutomation = sameStructure && equivalentChild (target, present, "AUTOMATION");

    const auto channelList = target.getChildWithName ("CHANNELS");
    for (int i = 0; i < std::min ((int) channels.size(), channelList.getNumChildren()); ++i)
    {
        const auto t = channelList.getChild (i);
        auto& c = channels[(size_t) i];
        Schema::channel().readSnapshot (c, t);
        if (c.track != nullptr)
            c.track->setName (c.name);
    }
    getChannels().followChannelRecords();

    const auto insertList = target.getChildWithName ("INSERTS");
    for (int j = 0; j < std::min ((int) inserts.size(), insertList.getNumChildren()); ++j)
    {
        const auto t = insertList.getChild (j);
        auto& insert = inserts[(size_t) j];
        Schema::InsertEntry entry { &insert, windowLayout.isInsertDocked (j + 1) };
        Schema::insert().readSnapshot (entry, t);
        windowLayout.setInsertDocked (j + 1, entry.docked);
        if (insert.track != nullptr)
        {
            insert.track->setName (insert.name);
            if (insert.track->getColour() != insert.colour)
                insert.track->setColour (insert.colour);
        }
        if (auto* strip = getMixer().getInsertStripPlugin (j + 1))
            strip->state.setProperty ("stripOff", ! (bool) t.getProperty ("on", true), nullptr);
    }
    if (insertList.isValid())
        if (auto* masterStrip = getMixer().getInsertStripPlugin (0))
            masterStrip->state.setProperty ("stripOff", ! (bool) insertList.getProperty ("masterOn", true), nullptr);

    const auto laneList = target.getChildWithName ("LANES");
    putLanesInOrder (laneList);
    for (int j = 0; j < laneList.getNumChildren(); ++j)
    {
        const auto t = laneList.getChild (j);
        if (j >= (int) lanes.size())
            lanes.emplace_back();
        auto& lane = lanes[(size_t) j];
        Schema::lane().readSnapshot (lane, t);
        lane.uid = (int) t.getProperty ("uid", lane.uid);
        ProjectFile::readSendTrees (lane, t);
    }
    if (laneList.getNumChildren() > 0 && laneList.getNumChildren() < (int) lanes.size())
    {
        // A lane that goes takes its bus track with it.
        while ((int) lanes.size() > laneList.getNumChildren())
        {
            auto& lane = lanes.back();
            lane.armed = false;
            if (lane.bus != nullptr && edit != nullptr)
                edit->deleteTrack (lane.bus);
            lanes.pop_back();
        }
    }

    const auto audioChannelList = target.getChildWithName ("AUDIOCHANNELS");
    followAudioChannelCount (audioChannelList);
    for (int j = 0; j < std::min ((int) audioChannels.size(), audioChannelList.getNumChildren()); ++j)
        Schema::audioChannel().readSnapshot (audioChannels[(size_t) j], audioChannelList.getChild (j));

    std::set<int> dirtyAudioChannels;
    if (! sameItems)
    {
        if (sameStructure)
            dirtyAudioChannels = findDirtyAudioChannels (present, target);
        audioItems.clear();
        for (const auto& t : target.getChildWithName ("AUDIOITEMS"))
        {
            auto tree = t.createCopy();
            const int uid = tree.getProperty ("uid", 0);
            tree.removeProperty ("uid", nullptr);
            auto item = document.readAudioItemTree (tree);
            item.uid = uid;
            audioItemUidCounter = std::max (audioItemUidCounter, uid);
            audioItems.push_back (std::move (item));
        }
    }

    sequences.clear();
    for (const auto& t : target.getChildWithName ("SEQUENCES"))
        sequences.push_back (ProjectFile::readSequenceTree (t, channels.size()));

    placements.clear();
    for (const auto& t : target.getChildWithName ("PLACEMENTS"))
        placements.push_back (Schema::placement().recordFromSnapshot (t));

    Schema::ProjectLevel level { this, &windowLayout };
    Schema::project().readSnapshot (level, target);
    currentSequence = juce::jlimit (0, std::max (0, (int) sequences.size() - 1), currentSequence);

    // Automation points lie on beats, so a tempo map put back moves their curves.
    bool sameTempoMap = true;
    if (edit != nullptr && target.hasProperty ("bpm"))
    {
        const double bpm = target.getProperty ("bpm");
        if (! juce::approximatelyEqual (bpm, edit->tempoSequence.getTempo (0).bpm))
        {
            edit->tempoSequence.setTempoBpm (0, bpm);
            sameTempoMap = false;
        }
    }
    if (edit != nullptr && getTempo().applyTempoMapTree (target.getChildWithName ("TEMPOMAP")))
        sameTempoMap = false;

    if (! sameAutomation)
    {
        automationClips.clear();
        for (const auto& t : target.getChildWithName ("AUTOMATION"))
            automationClips.push_back (document.readAutomationClipTree (t));
    }

    if (auto markerList = target.getChildWithName ("MARKERS"); markerList.isValid())
        document.readMarkerListTree (markerList);

    // The links come back with the tables that keep what they consume from the instruments.
    if (auto linkList = target.getChildWithName (Schema::link().container); linkList.isValid())
    {
        controllerLinks.clear();
        for (const auto& t : linkList)
            controllerLinks.push_back (Schema::link().recordFromSnapshot (t));
        getAutomation().updateControllerTable();
    }

    if (auto videoCuts = target.getChildWithName (videoCutsType); videoCuts.isValid())
        readVideoCutsTree (video, videoCuts);

    if (! sameStructure)
    {
        applyMixerSnapshot (target.getChildWithName ("MIXER"));
        getLoudness().followDialogueChoice();
        getRouting().rebuildRouting();
    }
    // Formats come back with the records; the strips and channel counts follow them.
    getInserts().rebuildMixerFormats();
    lastRebuiltAudioChannels.clear();
    if (! sameItems)
    {
        if (! sameStructure)
            for (int a = 0; a < (int) audioChannels.size(); ++a)
                lastRebuiltAudioChannels.insert (a);
        else
            for (auto a : dirtyAudioChannels)
                if (juce::isPositiveAndBelow (a, (int) audioChannels.size()))
                    lastRebuiltAudioChannels.insert (a);
        // Only the channels whose items changed (with the lanes they share)
        // get their clips rebuilt; the others keep theirs.
        getItems().getAudio().rebuildAudioChannels (lastRebuiltAudioChannels);
    }
    if (! sameAutomation || ! sameTempoMap)
        getAutomation().rebuildAutomationCurves();
    getChannels().refreshAllChannels();
    markModified();
}

void Session::putLanesInOrder (const juce::ValueTree& laneList)
{
    if (laneList.getNumChildren() != (int) lanes.size() || lanes.empty())
        return;

    for (auto& l : lanes)
        if (l.uid == 0)
            l.uid = ++laneUidCounter;

    std::vector<size_t> order;
    std::set<size_t> used;
    for (const auto& t : laneList)
    {
        const int uid = t.getProperty ("uid", 0);
        if (uid == 0)
            return;
        auto found = std::find_if (lanes.begin(), lanes.end(), [uid] (const Lane& l) { return l.uid == uid; });
        if (found == lanes.end())
            return;
        const auto index = (size_t) std::distance (lanes.begin(), found);
        if (! used.insert (index).second)
            return;
        order.push_back (index);
    }

    bool inOrder = true;
    for (size_t i = 0; i < order.size(); ++i)
        inOrder = inOrder && order[i] == i;
    if (inOrder)
        return;

    std::vector<Lane> reordered;
    for (auto index : order)
        reordered.push_back (std::move (lanes[index]));
    lanes = std::move (reordered);

    for (size_t n = 0; n < lanes.size(); ++n)
        if (lanes[n].bus != nullptr)
            lanes[n].bus->setName ("Tolva bus " + juce::String ((int) n + 1) + ": " + lanes[n].name);
}

//==============================================================================
bool Session::canApplySnapshot (const juce::ValueTree& target) const
{
    // Audio channels only ever grow at the end (an item added for a file makes
    // one), so a state with another count goes back by trimming or regrowing
    // the tail (followAudioChannelCount); the other structures must match.
    return (int) target.getProperty ("numChannels", -1) == (int) channels.size()
        && (int) target.getProperty ("numInserts", -1) == (int) inserts.size()
        && (int) target.getProperty ("numAudioChannels", -1) >= 0;
}

void Session::followAudioChannelCount (const juce::ValueTree& audioChannelList)
{
    const int wanted = audioChannelList.getNumChildren();
    if (! audioChannelList.isValid() || wanted == (int) audioChannels.size())
        return;

    // A channel that goes takes its track (and the clips on it) with it,
    // unless another record plays through that track too.
    auto ownedElsewhere = [this] (const engine::AudioTrack* track)
    {
        for (const auto& i : inserts)
            if (i.track == track)
                return true;
        for (const auto& c : channels)
            if (c.track == track)
                return true;
        for (const auto& l : lanes)
            if (l.bus == track)
                return true;
        return std::any_of (audioChannels.begin(), audioChannels.end() - 1, [track] (const auto& a) { return a.track == track; });
    };
    while ((int) audioChannels.size() > wanted)
    {
        if (auto* track = audioChannels.back().track; track != nullptr && edit != nullptr && ! ownedElsewhere (track))
            edit->deleteTrack (track);
        audioChannels.pop_back();
    }

    // One that comes back is made as the file's item made it: lean, unless a
    // lane records or plays through it (then it keeps its fader and meter).
    std::set<int> inUse { video.soundChannel, video.audioChannel };
    for (const auto& lane : lanes)
    {
        inUse.insert (lane.recordChannel);
        inUse.insert (lane.playChannel);
    }
    while ((int) audioChannels.size() < wanted)
    {
        const int index = (int) audioChannels.size();
        SessionRecords::AudioChannel record;
        Schema::audioChannel().readSnapshot (record, audioChannelList.getChild (index));
        if (getItems().getAudio().addAudioChannel (record.name, record.mixer, inUse.count (index) == 0) < 0)
            break;
    }
}

bool Session::hasPendingParameterChanges() const
{
    return paramUndo != nullptr && paramUndo->hasPending();
}

void Session::absorbParameterChanges()
{
    if (paramUndo != nullptr)
        paramUndo->absorbFor();
}

void Session::historyCleared()
{
    // A history is cleared when the model was built or rebuilt (a project
    // opened, made or brought in): its faders' records take what its plug-ins hold.
    faderRecordsFollowPlugins (*this);
    if (paramUndo != nullptr)
    {
        paramUndo->dropPending();
        // A history is cleared when the model was built or rebuilt: listen to
        // the parameters of what is there now.
        if (paramUndo->computeParamSetHash() != paramUndo->getParamSetHash())
            paramUndo->attachListeners();
    }
}
