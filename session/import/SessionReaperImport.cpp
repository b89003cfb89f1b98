#include "session/import/SessionReaperImport.h"

#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/FreeInsert.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace
{
using ReaperProject::Node;
using namespace ReaperImportReading;

juce::String plural (int count, const char* one, const char* many)
{
    return juce::String (count) + (count == 1 ? one : many);
}

/** The kinds of REAPER source that are audio files. */
bool isAudioSource (const juce::String& kind)
{
    static const juce::StringArray audio { "WAVE", "MP3", "FLAC", "VORBIS", "OGG", "OPUS", "WAVPACK", "AIFF", "CAF" };
    return audio.contains (kind);
}

bool differs (double a, double b)
{
    return ! juce::approximatelyEqual (a, b);
}

/** The inputs of a plug-in a side-chain wire can reach (the graph's limit). */
constexpr int maxKeyInputs = 64;

/** The top of an insert's fader (and of the master's), in dB. */
const float faderTopDb = engine::volumeFaderPositionToDB (1.0f);

/** The Tracktion fader position of a level in dB. */
double faderPosition (double dB)
{
    return dB <= -100.0 ? 0.0 : std::exp ((dB - 6.0) / 20.0);
}

/** One run of the import: the Session's operations it needs, kept to the
    model and the Edit tracks the model points at. */
class ReaperImporter
{
public:
    ReaperImporter (Session& s, ReaperImportResult& r, ReaperPluginHost host)
        : session (s), result (r), plugins (s, r, std::move (host)) {}

    void run (const Node& project, const juce::File& folder);

private:
    struct TrackInfo
    {
        std::shared_ptr<Node> block;
        juce::String name;
        int lane = -1;
        int insert = 0;
        int folderParent = -1;
        /** The plug-ins its chain put on the insert, which receives into
            channels past the first pair key. */
        std::vector<engine::Plugin::Ptr> effects;
    };

    Session& session;
    ReaperImportResult& result;
    ReaperPluginMapper plugins;
    juce::File projectFolder;
    std::vector<TrackInfo> tracks;
    std::set<int> takenInserts;
    int placeholderLane = -1;
    /** Missing media file names, in the order met, with the items each would have made. */
    std::vector<std::pair<juce::String, int>> missingFiles;
    /** The envelope blocks the import brought in (or described with a note of their own). */
    std::set<const Node*> envelopesTaken;

    /** For the Session's operations that take an undo snapshot of their own:
        the import is one step. */
    UndoHistory::ScopedSuspend withoutSnapshots()  { return UndoHistory::ScopedSuspend (session.getUndo()); }

    void importTempo (const Node& project, bool emptyProject);
    void removePlaceholderLanes();
    void importMaster (const Node& project);
    void importMarkers (const Node& project);
    void importTrack (const std::shared_ptr<Node>& block, int index, std::vector<int>& folderStack);
    /** What one track's items left out or changed, for its notes. */
    struct ItemTally
    {
        int midiItems = 0;
        int otherItems = 0;
        juce::StringArray otherKinds;
        int levelsChanged = 0;
    };
    void importItem (const Node& item, const TrackInfo& track, std::map<juce::String, int>& channelForFile,
                     std::set<int>& usedChannels, ItemTally&);
    void noteVideo (const TrackInfo&, const Take&, const juce::File&, double position);
    void addItemNotes (const TrackInfo&, const ItemTally&);
    void routeFolders();
    void importSends();
    void importEnvelopes();
    /** A note for each envelope with points that the import did not bring in. */
    void noteEnvelopesLeftOut (const Node& project);
    void addSummaryNotes (bool routeToMixerWasOff);

    int findFreeInsert();
    bool isInsertUntouched (int n) const;
    int addAudioChannel (const juce::String& name);
    bool reaches (int from, int to) const;
    bool setInsertOutput (int insert, int destination);
    bool addInsertSend (int from, int to, float gainDb, const Receive&, bool wideSource);
    void importReceive (const TrackInfo& into, const Receive&, bool& preFader);
    void keyEffects (const TrackInfo& into, const TrackInfo& from, const Receive&);
    void setInsertVolumePan (int insert, float dB, float pan);
    /** A fader level above the top of the Session's faders is set at the
        top; the track's note says so. */
    void noteFaderBeyondTop (const juce::String& trackName, float dB);
};

//==============================================================================
void ReaperImporter::run (const Node& project, const juce::File& folder)
{
    projectFolder = folder;
    const bool emptyProject = session.getModel().audioItems.empty() && session.getModel().placements.empty() && session.getModel().automationClips.empty();

    importTempo (project, emptyProject);
    if (emptyProject)
        removePlaceholderLanes();
    importMaster (project);
    importMarkers (project);

    const bool routeToMixerWasOff = ! session.getModel().routeToMixer;
    session.editModel().routeToMixer = true;

    std::vector<int> folderStack;
    int index = 0;
    for (const auto& block : project.getChildren ("TRACK"))
        importTrack (block, index++, folderStack);

    routeFolders();
    importSends();
    importEnvelopes();
    noteEnvelopesLeftOut (project);
    addSummaryNotes (routeToMixerWasOff);

    if (placeholderLane >= 0 && session.getModel().lanes.size() > 1)
    {
        session.editModel().lanes.erase (session.editModel().lanes.begin());
        for (auto& item : session.editModel().audioItems)
            item.lane = std::max (0, item.lane - 1);
        for (auto& clip : session.editModel().automationClips)
            clip.lane = std::max (0, clip.lane - 1);
        result.firstLane = std::max (0, result.firstLane - 1);
    }

    session.getRouting().rebuildRouting();
    session.getItems().rebuildAllAudioItems();
    session.getAutomation().rebuildAutomationCurves();
    // The imported items are part of the song the transport plays and loops.
    session.updatePlaybackRange();
}

void ReaperImporter::importTempo (const Node& project, bool emptyProject)
{
    const auto tempoLine = project.getLine ("TEMPO");
    if (tempoLine.size() < 2)
        return;
    const double bpm = ReaperProject::toDouble (tempoLine[1]);

    if (! emptyProject)
    {
        if (differs (bpm, session.getTempo().getBpm()))
            result.notes.add ("This project already has content, so it kept its tempo (" + juce::String (session.getTempo().getBpm(), 1)
                              + "); the REAPER project's is " + tempoLine[1] + " bpm.");
        return;
    }

    const auto quiet = withoutSnapshots();
    session.getTempo().setTempo (bpm);
    if (tempoLine.size() >= 4)
        session.getTempo().setTimeSignature (ReaperProject::toInt (tempoLine[2]), ReaperProject::toInt (tempoLine[3]));

    auto envelope = project.getChild ("TEMPOENVEX");
    if (envelope == nullptr)
        return;
    envelopesTaken.insert (envelope.get());

    double previousValue = bpm, previousTime = 0.0, beat = 0.0;
    int previousShape = 1;
    bool ramped = false;
    for (const auto& p : readEnvelopePoints (*envelope))
    {
        if (p.time <= 0.0001)
        {
            previousValue = p.value;
            previousShape = p.shape;
            if (differs (p.value, session.getTempo().getBpm()))
                session.getTempo().setTempo (p.value);
            continue;
        }

        const bool jump = previousShape == 1;
        const double v = jump ? previousValue : (previousValue + p.value) / 2.0;
        ramped = ramped || ! jump;
        beat += (p.time - previousTime) * v / 60.0;
        if (differs (p.value, previousValue) && std::isfinite (beat))
        {
            const auto limited = juce::jlimit (engine::TempoSequence::minBPM, engine::TempoSequence::maxBPM, p.value);
            session.getEdit().tempoSequence.insertTempo (beat, limited, 0.0f);
        }
        previousValue = p.value;
        previousShape = p.shape;
        previousTime = p.time;
    }
    if (ramped)
        result.notes.add ("Gradual tempo changes (ramps) became sudden changes at their end.");
}

void ReaperImporter::removePlaceholderLanes()
{
    if (session.getModel().lanes.empty())
        return;
    for (size_t i = 0; i < session.getModel().lanes.size(); ++i)
    {
        const auto& lane = session.getModel().lanes[i];
        if (lane.name != "Track " + juce::String ((int) i + 1) || ! lane.sends.empty())
            return;
    }
    session.editModel().lanes.resize (1);
    placeholderLane = 0;
}

void ReaperImporter::importMaster (const Node& project)
{
    if (project.hasLine ("MASTER_VOLUME"))
    {
        const auto masterDb = gainToDb (project.getDouble ("MASTER_VOLUME", 0, 1.0));
        session.getInserts().setMasterVolumeDb (masterDb);
        noteFaderBeyondTop ("Master", masterDb);
        session.getInserts().setInsertPan (0, (float) juce::jlimit (-1.0, 1.0, project.getDouble ("MASTER_VOLUME", 1, 0.0)));
    }
    if (auto chain = project.getChild ("MASTERFXLIST"))
        plugins.importChain (0, *chain, "Master");
}

void ReaperImporter::importMarkers (const Node& project)
{
    std::map<int, size_t> openRegions;   // REAPER number -> index in the marker list
    for (const auto& entry : project.items)
    {
        const auto& line = entry.tokens;
        if (entry.child != nullptr || line.size() < 3 || line[0] != "MARKER")
            continue;

        const auto number = ReaperProject::toInt (line[1]);
        const auto time = ReaperProject::toDouble (line[2]);
        const auto flags = line.size() > 4 ? ReaperProject::toInt (line[4]) : 0;
        const bool region = (flags & 1) != 0;

        if (auto open = openRegions.find (number); region && open != openRegions.end())
        {
            session.editModel().markers[open->second].end = time;
            openRegions.erase (open);
            continue;
        }

        SessionRecords::Marker m;
        m.start = std::max (0.0, time);
        m.name = line[3].isNotEmpty() ? line[3] : juce::String (number);
        m.colour = line.size() > 5 ? reaperColour (ReaperProject::toInt (line[5])) : juce::Colour();
        if (region)
        {
            m.end = m.start;
            openRegions[number] = session.getModel().markers.size();
            ++result.regions;
        }
        else
        {
            ++result.markers;
        }
        session.editModel().markers.push_back (m);
    }
    session.getMarkers().sortMarkers();
}

void ReaperImporter::importTrack (const std::shared_ptr<Node>& block, int index, std::vector<int>& folderStack)
{
    const auto& t = *block;
    TrackInfo info;
    info.block = block;
    info.name = t.getString ("NAME", 0, {});
    if (info.name.isEmpty())
        info.name = "Track " + juce::String (index + 1);

    auto colour = SessionModel::getChannelHueColour ((int) session.getModel().lanes.size());
    colour = colour.withSaturation (colour.getSaturation() * 0.7f);
    if (const auto reaper = reaperColour (t.getInt ("PEAKCOL", 0, 0)); ! reaper.isTransparent())
        colour = reaper;

    info.folderParent = folderStack.empty() ? -1 : folderStack.back();
    const auto folderCode = t.getInt ("ISBUS", 0, 0);
    if (folderCode == 1)
        folderStack.push_back (index);
    else if (folderCode == 2)
    {
        const auto depth = std::abs ((juce::int64) t.getInt ("ISBUS", 1, -1));
        for (juce::int64 n = 0; n < depth && ! folderStack.empty(); ++n)
            folderStack.pop_back();
    }

    SessionRecords::Lane lane;
    lane.name = info.name;
    lane.colour = colour;
    lane.mute = t.getInt ("MUTESOLO", 0, 0) != 0;
    lane.solo = t.getInt ("MUTESOLO", 1, 0) != 0;
    lane.channels = juce::jlimit (1, 64, t.getInt ("NCHAN", 0, 2));
    info.insert = findFreeInsert();
    lane.mixer = info.insert;
    info.lane = (int) session.getModel().lanes.size();
    session.editModel().lanes.push_back (lane);
    if (result.firstLane < 0)
        result.firstLane = info.lane;

    {
        const auto quiet = withoutSnapshots();
        session.getInserts().setInsertName (info.insert, info.name);
        session.getInserts().setInsertColour (info.insert, colour);
    }
    const auto faderDb = gainToDb (t.getDouble ("VOLPAN", 0, 1.0));
    setInsertVolumePan (info.insert, faderDb, (float) juce::jlimit (-1.0, 1.0, t.getDouble ("VOLPAN", 1, 0.0)));
    noteFaderBeyondTop (info.name, faderDb);
    ++result.tracks;

    if (auto chain = t.getChild ("FXCHAIN"))
    {
        auto* insertTrack = session.getMixer().getInsertTrack (info.insert);
        std::set<engine::Plugin*> before;
        if (insertTrack != nullptr)
            for (auto* p : insertTrack->pluginList)
                before.insert (p);
        plugins.importChain (info.insert, *chain, info.name);
        if (insertTrack != nullptr)
            for (auto* p : insertTrack->pluginList)
                if (before.count (p) == 0)
                    info.effects.emplace_back (p);
    }

    if (t.hasLine ("HWOUT"))
        result.addNoteOnce ("Hardware outputs weren't brought in (set them in Routing).");

    std::map<juce::String, int> channelForFile;
    std::set<int> usedChannels;
    ItemTally tally;
    for (const auto& item : t.getChildren ("ITEM"))
        importItem (*item, info, channelForFile, usedChannels, tally);
    addItemNotes (info, tally);

    tracks.push_back (std::move (info));
}

void ReaperImporter::importItem (const Node& item, const TrackInfo& track, std::map<juce::String, int>& channelForFile,
                                 std::set<int>& usedChannels, ItemTally& tally)
{
    const auto read = readItemTakes (item);
    const auto active = juce::jlimit (0, (int) read.takes.size() - 1, read.active);
    const auto& take = read.takes[(size_t) active];

    if (take.sourceType == "MIDI" || take.sourceType == "MIDIPOOL")
    {
        ++tally.midiItems;
        return;
    }

    // Sub-projects, clicks, generators and sources of newer versions are
    // not audio files: an audio item made of them would play nothing. A
    // video is named in a note of its own.
    const bool video = take.sourceType == "VIDEO";
    if (! video && ! isAudioSource (take.sourceType))
    {
        ++tally.otherItems;
        tally.otherKinds.addIfNotAlreadyThere (take.sourceType.isEmpty() ? juce::String ("without a kind") : take.sourceType);
        return;
    }
    if (take.file.isEmpty())
        return;

    const auto file = findReaperMedia (take.file, projectFolder);
    if (! file.existsAsFile())
    {
        ++result.missingItems;
        const auto name = take.file.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        result.missingMedia.addIfNotAlreadyThere (name);
        auto known = std::find_if (missingFiles.begin(), missingFiles.end(), [&name] (const auto& m) { return m.first == name; });
        if (known == missingFiles.end())
            missingFiles.emplace_back (name, 1);
        else
            ++known->second;
        return;
    }

    if (video)
    {
        noteVideo (track, take, file, item.getDouble ("POSITION", 0, 0.0));
        return;
    }

    const auto path = file.getFullPathName();
    auto channel = channelForFile.find (path);
    if (channel == channelForFile.end())
    {
        const auto made = addAudioChannel (file.getFileNameWithoutExtension());
        if (made < 0)
            return;
        channel = channelForFile.emplace (path, made).first;
    }

    SessionRecords::AudioItem a;
    a.file = path;
    a.lane = track.lane;
    a.channel = channel->second;
    a.start = std::max (0.0, item.getDouble ("POSITION", 0, 0.0));
    a.length = std::max (0.001, item.getDouble ("LENGTH", 0, 1.0));
    a.offset = std::max (0.0, take.sectionStart + take.startOffset);
    a.speed = juce::jlimit (0.25, 4.0, take.playRate);
    a.stretch = take.preservePitch ? 1 : 0;
    a.pitch = (float) take.pitch;
    a.reverse = take.reversed;
    a.channelMode = juce::isPositiveAndNotGreaterThan (take.channelMode, 4) ? take.channelMode : 0;
    a.invertPhase = take.volume < 0.0;
    a.loop = item.getInt ("LOOP", 0, 0) != 0;
    a.muted = item.getInt ("MUTE", 0, 0) != 0;
    // The item's and the take's levels add up; what one of them cannot hold
    // the other takes, so the item plays as loud as it did where it can.
    const auto itemDb = gainToDb (item.getDouble ("VOLPAN", 0, 1.0)), takeDb = gainToDb (std::abs (take.volume));
    const auto wanted = std::isfinite (itemDb + takeDb) ? itemDb + takeDb : 0.0f;
    a.knobGain = juce::jlimit (-60.0f, 12.0f, takeDb);
    a.edgeVolume = juce::jlimit (-60.0f, 24.0f, wanted - a.knobGain);
    a.knobGain = juce::jlimit (-60.0f, 12.0f, wanted - a.edgeVolume);
    if (std::abs (a.edgeVolume + a.knobGain - wanted) > 0.01f)
        ++tally.levelsChanged;
    a.pan = (float) juce::jlimit (-1.0, 1.0, take.pan);

    const auto fadeLength = [&item] (const char* key)
    {
        const auto automatic = item.getDouble (key, 2, 0.0);
        return automatic > 0.0 ? automatic : item.getDouble (key, 1, 0.0);
    };
    const auto fadeIn = fadeLength ("FADEIN"), fadeOut = fadeLength ("FADEOUT");
    a.fadeInType = fadeTypeFor (item.getInt ("FADEIN", 0, 0));
    a.fadeOutType = fadeTypeFor (item.getInt ("FADEOUT", 0, 0));
    a.fadeIn = fadeIn < 0.0 ? 0.0 : std::min (fadeIn, a.length);
    a.fadeOut = fadeOut < 0.0 ? 0.0 : std::min (fadeOut, a.length - a.fadeIn);

    if (read.takes.size() > 1)
        result.addNoteOnce ("Items with several takes: only the active take was brought in.");

    session.editModel().audioItems.push_back (std::move (a));
    usedChannels.insert (channel->second);
    ++result.audioItems;
}

void ReaperImporter::noteVideo (const TrackInfo& track, const Take& take, const juce::File& file, double position)
{
    // The video link is no part of the undo history, so linking it here would
    // outlive an undo of the import; the user links it, told where it goes.
    const auto firstFrame = std::max (0.0, position) - std::max (0.0, take.sectionStart + take.startOffset);
    result.notes.add (track.name + ": the video item " + file.getFileName() + " wasn't brought in; link it as the project's video"
                      + " (its first frame at " + juce::String (firstFrame, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " s).");
}

void ReaperImporter::addItemNotes (const TrackInfo& track, const ItemTally& tally)
{
    if (tally.midiItems > 0)
        result.notes.add (track.name + ": " + plural (tally.midiItems, " MIDI item", " MIDI items") + " not brought in yet.");
    if (tally.otherItems > 0)
        result.notes.add (track.name + ": " + plural (tally.otherItems, " item", " items") + " whose source isn't audio ("
                          + tally.otherKinds.joinIntoString (", ") + (tally.otherItems == 1 ? ") was" : ") were") + " left out.");
    if (tally.levelsChanged > 0)
        result.notes.add (track.name + ": " + plural (tally.levelsChanged, " item was", " items were")
                          + " beyond the levels an item reaches (-120 to +36 dB); "
                          + (tally.levelsChanged == 1 ? "it plays" : "they play") + " at the nearest one.");
}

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

void ReaperImporter::importEnvelopes()
{
    bool muteEnvelope = false;
    for (const auto& t : tracks)
    {
        const auto volumeOffset = gainToDb (t.block->getDouble ("VOLPAN", 0, 1.0));
        for (auto* blockName : { "VOLENV2", "VOLENV", "PANENV2", "PANENV" })
        {
            const bool isVolume = juce::String (blockName).startsWith ("VOL");
            auto block = t.block->getChild (blockName);
            if (block == nullptr)
                continue;
            // A volume envelope's points are amplitudes whatever its VOLTYPE:
            // VOLTYPE 1 only shapes how REAPER draws and moves between them
            // (along its fader's scale), which a fader-position curve here does too.
            const auto points = readEnvelopePoints (*block);
            const auto target = "mix:" + juce::String (t.insert) + (isVolume ? ":vol" : ":pan");
            auto* parameter = session.getAutomation().resolveParameterTarget (target);
            if (points.empty() || parameter == nullptr)
                continue;
            if (std::any_of (session.getModel().automationClips.begin(), session.getModel().automationClips.end(),
                             [&target] (const auto& c) { return c.target == target; }))
                continue;

            SessionRecords::AutomationClip clip;
            clip.target = target;
            clip.name = t.block->getString ("NAME", 0, {}) + (isVolume ? " volume" : " pan");
            clip.lane = t.lane;
            std::vector<double> beats;
            for (const auto& p : points)
                beats.push_back (session.getTempo().timeToBeats (p.time));
            clip.start = std::max (0.0, beats.front());
            clip.length = std::max (1.0, beats.back() - clip.start + 1.0);

            const auto& range = parameter->getValueRange();
            int beyondTop = 0;
            for (size_t i = 0; i < points.size(); ++i)
            {
                double value;
                if (isVolume)
                {
                    const auto dB = (double) gainToDb (points[i].value) + volumeOffset;
                    beyondTop += dB > faderTopDb + 0.01 ? 1 : 0;
                    value = faderPosition (juce::jlimit (-100.0, (double) faderTopDb, dB));
                }
                else
                    value = range.convertTo0to1 ((float) juce::jlimit (range.start, range.end, (float) juce::jlimit (-1.0, 1.0, -points[i].value)));
                value = juce::jlimit (0.0, 1.0, value);

                const auto position = std::max (0.0, beats[i] - clip.start);
                clip.points.push_back ({ position, value });

                // A jump holds its value until just before the next point.
                if (points[i].shape == 1 && i + 1 < points.size() && beats[i + 1] - beats[i] > 0.002)
                    clip.points.push_back ({ std::max (0.0, beats[i + 1] - 0.001 - clip.start), value });
            }
            session.editModel().automationClips.push_back (std::move (clip));
            envelopesTaken.insert (block.get());
            ++result.envelopes;
            if (beyondTop > 0)
                result.notes.add (t.name + ": " + plural (beyondTop, " point", " points") + " of its volume envelope went above +"
                                  + juce::String (faderTopDb, 0) + " dB; " + (beyondTop == 1 ? "it is" : "they are") + " at +"
                                  + juce::String (faderTopDb, 0) + " dB now.");
        }
        // The mute envelopes have a note of their own.
        for (const auto& mute : t.block->getChildren ("MUTEENV"))
        {
            envelopesTaken.insert (mute.get());
            muteEnvelope = true;
        }
    }
    if (muteEnvelope)
        result.notes.add ("Mute envelopes weren't brought in.");
}

namespace
{
    bool isEnvelopeBlock (const juce::String& name)
    {
        // VOLENV, VOLENV2, PARMENV, TEMPOENVEX ...
        return name.endsWith ("ENVEX") || name.trimCharactersAtEnd ("0123456789").endsWith ("ENV");
    }

    bool isPluginBlock (const juce::String& name)
    {
        static const juce::StringArray kinds { "VST", "AU", "JS", "DX", "CLAP", "LV2", "VIDEO_EFFECT" };
        return kinds.contains (name);
    }

    /** The envelope block named in the user's words ("pre-FX volume envelope"). */
    juce::String envelopeNoun (const Node& envelope, const juce::String& plugin, bool ofTake)
    {
        static const std::map<juce::String, juce::String> names {
            { "VOLENV2", "volume" }, { "VOLENV", "pre-FX volume" }, { "VOLENV3", "trim volume" },
            { "PANENV2", "pan" }, { "PANENV", "pre-FX pan" }, { "WIDTHENV2", "width" }, { "WIDTHENV", "pre-FX width" },
            { "MUTEENV", "mute" }, { "AUXVOLENV", "send volume" }, { "AUXPANENV", "send pan" }, { "AUXMUTEENV", "send mute" },
            { "HWVOLENV", "hardware output volume" }, { "HWPANENV", "hardware output pan" }, { "HWMUTEENV", "hardware output mute" },
            { "PLAYSPEEDENV", "play rate" }, { "TEMPOENVEX", "tempo" }, { "PITCHENV", "pitch" }
        };
        static const std::map<juce::String, juce::String> takeNames {
            { "VOLENV", "take volume" }, { "PANENV", "take pan" }, { "MUTEENV", "take mute" }, { "PITCHENV", "take pitch" }
        };

        if (envelope.name == "PARMENV" || envelope.name == "PROGRAMENV")
        {
            const auto what = envelope.name == "PROGRAMENV"
                                ? juce::String ("program")
                                : "parameter " + juce::String (ReaperProject::toInt (envelope.params[0]) + 1);
            return "envelope of " + (plugin.isNotEmpty() ? plugin + "'s " : juce::String ("a plugin's ")) + what;
        }

        auto key = envelope.name;
        if (key.startsWith ("MASTER"))
            key = key.substring (6);
        if (ofTake)
            if (auto found = takeNames.find (key); found != takeNames.end())
                return found->second + " envelope";
        if (auto found = names.find (key); found != names.end())
            return found->second + " envelope";
        return envelope.name + " envelope";
    }

    int countPoints (const Node& envelope)
    {
        int points = 0;
        for (const auto& entry : envelope.items)
            points += entry.isLine() && entry.tokens.size() >= 3 && entry.tokens[0] == "PT" ? 1 : 0;
        return points;
    }
}

void ReaperImporter::noteEnvelopesLeftOut (const Node& project)
{
    // Who owns the blocks below a point of the walk: a track (or the master),
    // the plug-in whose settings came last in a chain, and whether it is in an item.
    struct Place
    {
        const Node* block;
        juce::String owner;
        bool inItem = false;
        int depth = 0;
    };
    struct LeftOut { juce::String owner, noun; int envelopes = 0, points = 0; };
    std::vector<LeftOut> leftOut;

    // The nesting comes from the file, so the walk keeps its own list of
    // blocks to visit (in the file's order, a level at a time) and stops at a
    // depth no REAPER project reaches.
    constexpr int deepest = 32;
    std::deque<Place> pending { { &project, "Master" } };
    while (! pending.empty())
    {
        const auto place = pending.front();
        pending.pop_front();
        juce::String plugin;

        for (const auto& entry : place.block->items)
        {
            if (entry.isLine())
                continue;
            const auto& child = *entry.child;

            if (isPluginBlock (child.name))
                plugin = child.params[0];

            if (isEnvelopeBlock (child.name))
            {
                if (envelopesTaken.count (&child) > 0 || readEnvelopePoints (child).empty())
                    continue;
                const auto noun = envelopeNoun (child, plugin, place.inItem);
                const auto owner = child.name == "TEMPOENVEX" ? juce::String ("The project") : place.owner;
                auto same = std::find_if (leftOut.begin(), leftOut.end(),
                                          [&] (const auto& l) { return l.owner == owner && l.noun == noun; });
                if (same == leftOut.end())
                {
                    leftOut.push_back (LeftOut { owner, noun });
                    same = std::prev (leftOut.end());
                }
                ++same->envelopes;
                same->points += countPoints (child);
                continue;
            }

            if (place.depth + 1 >= deepest)
                continue;
            Place next { &child, place.owner, place.inItem || child.name == "ITEM", place.depth + 1 };
            if (child.name == "TRACK")
                for (const auto& t : tracks)
                    if (t.block.get() == &child)
                        next.owner = t.name;
            pending.push_back (next);
        }
    }

    for (const auto& l : leftOut)
        result.notes.add (l.owner + ": "
                          + (l.envelopes == 1 ? "the " + l.noun : juce::String (l.envelopes) + " " + l.noun.replaceFirstOccurrenceOf ("envelope", "envelopes"))
                          + " (" + plural (l.points, " point", " points") + (l.envelopes == 1 ? ") wasn't" : ") weren't") + " brought in.");
}

void ReaperImporter::addSummaryNotes (bool routeToMixerWasOff)
{
    if (! missingFiles.empty())
    {
        juce::StringArray listed;
        for (const auto& [name, items] : missingFiles)
            listed.add (name + " (" + plural (items, " item", " items") + ")");
        result.notes.add ((missingFiles.size() == 1 ? "This file wasn't found, so its items were left out: "
                                                    : "These files weren't found, so their items were left out: ")
                          + listed.joinIntoString (", ") + ".");
    }

    if (result.pluginsLoaded > 0)
        result.notes.add (plural (result.pluginsLoaded, " plugin", " plugins") + " loaded with their settings"
                          + (result.vst2Loaded > 0 ? " (" + juce::String (result.vst2Loaded)
                                                         + " were VST2 in REAPER: their VST3 got the VST2 settings; check those)"
                                                   : juce::String())
                          + ".");
    if (result.pluginsFound > 0)
        result.notes.add ("Found " + plural (result.pluginsFound, " plugin", " plugins")
                          + " in your VST3 folders that hadn't been scanned yet; they're in the plugin list now.");
    if (result.reaEqReplaced > 0)
        result.notes.add (plural (result.reaEqReplaced, " ReaEQ is", " ReaEQs are")
                          + " now Tonvar, with the same bands (a shelf pulled all the way down became a cut).");
    if (result.altiverbReplaced > 0)
        result.notes.add (plural (result.altiverbReplaced, " Altiverb is", " Altiverbs are")
                          + " now Ambiro, on Ambiro' own room (Altiverb's settings aren't brought across): pick the room in each.");
    if (result.vintageVerbReplaced > 0)
        result.notes.add (plural (result.vintageVerbReplaced, " ValhallaVintageVerb is", " ValhallaVintageVerbs are")
                          + " now Halvex, with the same mix, size and modulation and about the same decay"
                            " (pre-delay, filters and the reverb mode at Halvex's own).");
    if (! result.pluginsNotLoaded.isEmpty())
        result.notes.add (plural (result.pluginsNotLoaded.size(), " plugin wasn't", " plugins weren't") + " loaded: see the list.");
    if (routeToMixerWasOff)
        result.notes.add ("Route to Mixer is now on: every Track plays through its Mixer track.");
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
}

//==============================================================================
ReaperImportResult importReaperProject (Session& session, const juce::File& rpp, ReaperPluginHost host)
{
    ReaperImportResult result;
    ReaperProject::ReadReport report;
    const auto project = ReaperProject::loadFile (rpp, result.error, &report);
    if (project == nullptr)
        return result;

    // One undo step: the model as it was, taken before anything changes. The
    // operations that would take snapshots of their own run without them
    // (ReaperImporter::withoutSnapshots), while the parameter moves of the
    // import (levels, pans) land in this step, as they do for any edit.
    auto& history = session.getUndo();
    const auto stepsBefore = history.getUndoEntries().size();
    session.applyEdit ({}, [&] (SessionModel&)
    {
        history.endMerging();
        juce::ValueTree step;
        if (history.getUndoEntries().size() > stepsBefore)
            step = history.getUndoEntries().back();

        const auto insertsBefore = session.getModel().inserts.size(), audioChannelsBefore = session.getModel().audioChannels.size();
        for (const auto& sentence : report.describe())
            result.notes.add (sentence);
        ReaperImporter (session, result, std::move (host)).run (*project, rpp.getParentDirectory());

        // Inserts and audio channels the import made stay when it is undone (the
        // history keeps no structure); the step records them as they were made,
        // unused, so that undoing leaves them free for the next import.
        if (step.isValid())
        {
            if (auto list = step.getChildWithName ("INSERTS"); list.isValid())
                for (auto n = insertsBefore; n < session.getModel().inserts.size(); ++n)
                    list.appendChild (juce::ValueTree ("INSERT").setProperty ("name", "Insert " + juce::String ((int) n + 1), nullptr), nullptr);
            if (auto list = step.getChildWithName ("AUDIOCHANNELS"); list.isValid())
                for (auto n = audioChannelsBefore; n < session.getModel().audioChannels.size(); ++n)
                    list.appendChild (juce::ValueTree ("ACH").setProperty ("mixer", 0, nullptr), nullptr);
            step.setProperty ("numInserts", (int) session.getModel().inserts.size(), nullptr);
            step.setProperty ("numAudioChannels", (int) session.getModel().audioChannels.size(), nullptr);
        }
        history.endMerging();
    });
    return result;
}

ReaperImportResult Session::importReaperProject (const juce::File& rpp)
{
    return ::importReaperProject (*this, rpp);
}
