// The REAPER import's entry and its run: tempo, master, markers, the tracks
// as lanes and inserts, their items, and the notes that sum the import up.

#include "session/import/SessionReaperImport.h"
#include "session/import/ReaperImporter.h"

#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <map>
#include <set>

namespace reaperimport
{
// The words bring their own leading space: plural (1, " item", " items") gives "1 item". A count
// of 0 takes the plural form.
juce::String plural (int count, const char* one, const char* many)
{
    return juce::String (count) + (count == 1 ? one : many);
}

// Taken from the engine's own fader curve at its top position, so it follows that curve instead of
// repeating a number.
const float faderTopDb = engine::volumeFaderPositionToDB (1.0f);

namespace
{
/** The kinds of REAPER source that are audio files. */
bool isAudioSource (const juce::String& kind)
{
    // Built once, on the first call. The comparison is case-sensitive, and VIDEO and MIDI are
    // absent because importItem handles them by themselves.
    static const juce::StringArray audio { "WAVE", "MP3", "FLAC", "VORBIS", "OGG", "OPUS", "WAVPACK", "AIFF", "CAF" };
    return audio.contains (kind);
}

// Tempos pass through text and floating point, so an exact comparison could report a change where
// there is none.
bool differs (double a, double b)
{
    return ! juce::approximatelyEqual (a, b);
}
} // namespace

//==============================================================================
void ReaperImporter::run (const Node& project, const juce::File& folder)
{
    projectFolder = folder;
    // Judged before the first import step, because the steps below fill the model. It decides
    // whether the REAPER tempo is taken over and whether the starting lanes may go.
    const bool emptyProject = session.getModel().audioItems.empty() && session.getModel().placements.empty() && session.getModel().automationClips.empty();

    importTempo (project, emptyProject);
    if (emptyProject)
        removePlaceholderLanes();
    importMaster (project);
    importMarkers (project);

    // Remembered before the switch is turned on, so the summary can tell the user that the import
    // changed it.
    const bool routeToMixerWasOff = ! session.getModel().routeToMixer;
    session.editModel().routeToMixer = true;

    // Indices of the folder tracks still open, innermost last. importTrack reads a track's parent
    // from it and then opens or closes folders for the tracks that follow.
    std::vector<int> folderStack;
    int index = 0;
    // The index counts TRACK blocks in file order from 0. importTrack adds one TrackInfo per block
    // on every path, so a folder index from the stack is also a position in the tracks list.
    for (const auto& block : project.getChildren ("TRACK"))
        importTrack (block, index++, folderStack);

    // Folder routing, sends and envelopes wait until every track has its lane and insert, since a
    // track may refer to one further down the file.
    routeFolders();
    importSends();
    importEnvelopes();
    noteEnvelopesLeftOut (project);
    // Reads the counters that the steps above add to, so it has to come after them.
    addSummaryNotes (routeToMixerWasOff);

    // The placeholder goes only when the import brought at least one lane, so the project is never
    // left without one. Erasing lane 0 moves the others down by one, and everything that names a
    // lane must follow: an item on lane 1 is now on lane 0. TrackInfo::lane is not shifted here,
    // so the steps that use the tracks have to run before this.
    if (placeholderLane >= 0 && session.getModel().lanes.size() > 1)
    {
        session.editModel().lanes.erase (session.editModel().lanes.begin());
        for (auto& item : session.editModel().audioItems)
            item.lane = std::max (0, item.lane - 1);
        for (auto& clip : session.editModel().automationClips)
            clip.lane = std::max (0, clip.lane - 1);
        result.firstLane = std::max (0, result.firstLane - 1);
    }

    // The rebuilds run once, at the end, when lanes, items and automation clips have their final
    // numbers.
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

    // A project with content keeps its tempo, as a new one would move that content against the
    // beat. The user is told only when the two tempos differ.
    if (! emptyProject)
    {
        if (differs (bpm, session.getTempo().getBpm()))
            result.notes.add ("This project already has content, so it kept its tempo (" + juce::String (session.getTempo().getBpm(), 1)
                              + "); the REAPER project's is " + tempoLine[1] + " bpm.");
        return;
    }

    // Held in a named variable so that it lasts to the end of the function and covers the setTempo
    // calls for envelope points too. Otherwise these could take undo snapshots of their own and
    // split the import's single step.
    const auto quiet = withoutSnapshots();
    session.getTempo().setTempo (bpm);
    if (tempoLine.size() >= 4)
        session.getTempo().setTimeSignature (ReaperProject::toInt (tempoLine[2]), ReaperProject::toInt (tempoLine[3]));

    auto envelope = project.getChild ("TEMPOENVEX");
    if (envelope == nullptr)
        return;
    envelopesTaken.insert (envelope.get());

    // Envelope points are in seconds while insertTempo wants beats, so the loop adds up the beats
    // between neighbouring points. From 120 bpm, a point at 10 s with 90 bpm lands on beat 10 *
    // 120 / 60 = 20 if the tempo jumps there. If it ramps there, the average of 105 bpm puts it on
    // beat 17.5.
    double previousValue = bpm, previousTime = 0.0, beat = 0.0;
    int previousShape = 1;
    bool ramped = false;
    for (const auto& p : readEnvelopePoints (*envelope))
    {
        // A point at the very start replaces the starting tempo instead of adding a change at beat
        // 0. previousTime stays 0, so the first stretch is still counted from the start.
        if (p.time <= 0.0001)
        {
            previousValue = p.value;
            previousShape = p.shape;
            if (differs (p.value, session.getTempo().getBpm()))
                session.getTempo().setTempo (p.value);
            continue;
        }

        // The shape belongs to the point a stretch begins with, hence previousShape. Shape 1 holds
        // the value until the next point; for the others the mean of both ends stands in for the
        // whole stretch.
        const bool jump = previousShape == 1;
        const double v = jump ? previousValue : (previousValue + p.value) / 2.0;
        ramped = ramped || ! jump;
        beat += (p.time - previousTime) * v / 60.0;
        // A point that repeats the tempo adds no change, but its stretch has already been counted
        // in beat. A beat that isn't finite is not passed on to the tempo sequence.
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
    // The lanes count as placeholders only if each one still has its default name for its place
    // ("Track 1", "Track 2" and so on) and no sends. A single lane that differs keeps them all.
    for (size_t i = 0; i < session.getModel().lanes.size(); ++i)
    {
        const auto& lane = session.getModel().lanes[i];
        if (lane.name != "Track " + juce::String ((int) i + 1) || ! lane.sends.empty())
            return;
    }
    // One lane stays for now, so the model keeps a lane if the REAPER project has no tracks; run
    // erases it once imported lanes stand behind it.
    session.editModel().lanes.resize (1);
    placeholderLane = 0;
}

void ReaperImporter::importMaster (const Node& project)
{
    if (project.hasLine ("MASTER_VOLUME"))
    {
        // The first field is a linear gain and the second the pan from -1 to 1. Insert 0 is the
        // master, so pan and plug-in chain go there.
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
    // A region comes as two MARKER lines with the same number: the first opens it, the second only
    // gives its end. Lines for number 2 at 4 s and 9 s make one region from 4 to 9. Indices are
    // kept rather than pointers because the list grows during the loop.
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

        // Only a line with the region bit set can close a region, so a plain marker with the same
        // number leaves it open. Erasing the entry lets the number be used again for another
        // region.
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
            // Until its second line turns up the region has no length, and it stays that way if
            // the line never comes.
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
    // Sorting has to wait for the end of the loop, since openRegions holds positions in the
    // unsorted list.
    session.getMarkers().sortMarkers();
}

// Makes one lane and one insert for a TRACK block, then loads its plug-in chain and its items. The
// TrackInfo it stores ties block, lane, insert and folder parent together for the routing, send
// and envelope steps that follow the loop.
void ReaperImporter::importTrack (const std::shared_ptr<Node>& block, int index, std::vector<int>& folderStack)
{
    const auto& t = *block;
    TrackInfo info;
    info.block = block;
    info.name = t.getString ("NAME", 0, {});
    if (info.name.isEmpty())
        info.name = "Track " + juce::String (index + 1);

    // The colour starts from the lane's place in the list, at 70 % saturation, and gives way to
    // the track's own colour if it has one.
    auto colour = SessionModel::getChannelHueColour ((int) session.getModel().lanes.size());
    colour = colour.withSaturation (colour.getSaturation() * 0.7f);
    if (const auto reaper = reaperColour (t.getInt ("PEAKCOL", 0, 0)); ! reaper.isTransparent())
        colour = reaper;

    // The parent is read before the stack changes, so a folder doesn't become its own parent and
    // the track that closes a folder still belongs to it. Three tracks with ISBUS codes 1, 0 and 2
    // (closing one level) get the parents -1, 0 and 0, and leave the stack empty.
    info.folderParent = folderStack.empty() ? -1 : folderStack.back();
    const auto folderCode = t.getInt ("ISBUS", 0, 0);
    if (folderCode == 1)
        folderStack.push_back (index);
    else if (folderCode == 2)
    {
        // The second field says how many folders end here: -2 closes two. Widening to 64 bits
        // keeps abs defined for the smallest int, and the loop ends with the stack, so too large a
        // count does no harm.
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
    // Taken before the push, when the size is the index the new lane will get.
    info.lane = (int) session.getModel().lanes.size();
    session.editModel().lanes.push_back (lane);
    if (result.firstLane < 0)
        result.firstLane = info.lane;

    {
        // The block ends the snapshot-free stretch after name and colour. Volume and pan below are
        // parameter moves, which are meant to land in the import's own undo step.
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
        // The plug-ins are noted before the chain is loaded, so that afterwards only those it
        // added become the track's effects, in list order. Any the insert already held are passed
        // over.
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

    // These live for one track only: items of the same file on this track share an audio channel,
    // while the same file on another track gets a channel of its own there.
    std::map<juce::String, int> channelForFile;
    std::set<int> usedChannels;
    ItemTally tally;
    for (const auto& item : t.getChildren ("ITEM"))
        importItem (*item, info, channelForFile, usedChannels, tally);
    addItemNotes (info, tally);

    tracks.push_back (std::move (info));
}

// Brings in the active take of one item. Whatever can't come in leaves early and is accounted for:
// MIDI and unsuitable kinds in the track's tally, missing files in the result, a video in a note.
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
    // Checked before the video branch, so a missing video is listed as missing rather than offered
    // for linking.
    if (! file.existsAsFile())
    {
        ++result.missingItems;
        // Backslashes are turned first, so a path written on Windows also yields its bare name:
        // "audio\kick.wav" becomes "kick.wav". Files are counted by that name, so two of the same
        // name in different folders share one entry.
        const auto name = take.file.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        result.missingMedia.addIfNotAlreadyThere (name);
        // A list rather than a map keeps the files in the order they were first missed, which is
        // the order the summary names them in.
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

    // The channel is made only here, after the checks above, so an item that is left out uses none
    // up. If none can be made the item is dropped.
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
    // Both parts count into the file: a section from 2 s with a take offset of 0.5 s starts
    // reading at 2.5 s.
    a.offset = std::max (0.0, take.sectionStart + take.startOffset);
    a.speed = juce::jlimit (0.25, 4.0, take.playRate);
    a.stretch = take.preservePitch ? 1 : 0;
    a.pitch = (float) take.pitch;
    a.reverse = take.reversed;
    a.channelMode = juce::isPositiveAndNotGreaterThan (take.channelMode, 4) ? take.channelMode : 0;
    // A negative take volume stands for inverted phase, so the sign goes here and the level below
    // uses the absolute value.
    a.invertPhase = take.volume < 0.0;
    a.loop = item.getInt ("LOOP", 0, 0) != 0;
    a.muted = item.getInt ("MUTE", 0, 0) != 0;
    // The item's and the take's levels add up; what one of them cannot hold
    // the other takes, so the item plays as loud as it did where it can.
    const auto itemDb = gainToDb (item.getDouble ("VOLPAN", 0, 1.0)), takeDb = gainToDb (std::abs (take.volume));
    const auto wanted = std::isfinite (itemDb + takeDb) ? itemDb + takeDb : 0.0f;
    // The take's level goes to knobGain, the rest to edgeVolume, and knobGain is then set again to
    // take what edgeVolume couldn't hold. Item -70 dB and take +6 dB want -64: knobGain starts at
    // 6, edgeVolume stops at -60, and knobGain ends at -4, which adds up. Item +30 and take +10
    // want 40 but reach only 24 + 12 = 36, so the item is counted as changed.
    a.knobGain = juce::jlimit (-60.0f, 12.0f, takeDb);
    a.edgeVolume = juce::jlimit (-60.0f, 24.0f, wanted - a.knobGain);
    a.knobGain = juce::jlimit (-60.0f, 12.0f, wanted - a.edgeVolume);
    if (std::abs (a.edgeVolume + a.knobGain - wanted) > 0.01f)
        ++tally.levelsChanged;
    a.pan = (float) juce::jlimit (-1.0, 1.0, take.pan);

    // An automatic fade length, when there is one, wins over the one set by hand.
    const auto fadeLength = [&item] (const char* key)
    {
        const auto automatic = item.getDouble (key, 2, 0.0);
        return automatic > 0.0 ? automatic : item.getDouble (key, 1, 0.0);
    };
    const auto fadeIn = fadeLength ("FADEIN"), fadeOut = fadeLength ("FADEOUT");
    a.fadeInType = fadeTypeFor (item.getInt ("FADEIN", 0, 0));
    a.fadeOutType = fadeTypeFor (item.getInt ("FADEOUT", 0, 0));
    // The fade-in is limited to the item and the fade-out to what the fade-in leaves, so they
    // don't overlap: fades of 7 s and 5 s on a 10 s item become 7 s and 3 s.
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

// One sentence per reason and track, with a count, so that a track full of MIDI items doesn't
// flood the notes.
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


void ReaperImporter::addSummaryNotes (bool routeToMixerWasOff)
{
    if (! missingFiles.empty())
    {
        juce::StringArray listed;
        // Gives entries such as "kick.wav (3 items)", counted over all tracks.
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
} // namespace reaperimport


//==============================================================================
ReaperImportResult importReaperProject (Session& session, const juce::File& rpp, ReaperPluginHost host)
{
    ReaperImportResult result;
    ReaperProject::ReadReport report;
    // A file that can't be read returns here with the error set, before the history or the model
    // is touched.
    const auto project = ReaperProject::loadFile (rpp, result.error, &report);
    if (project == nullptr)
        return result;

    // One undo step: the model as it was, taken before anything changes. The
    // operations that would take snapshots of their own run without them
    // (ReaperImporter::withoutSnapshots), while the parameter moves of the
    // import (levels, pans) land in this step, as they do for any edit.
    auto& history = session.getUndo();
    // Compared inside the edit to tell whether applyEdit added a step. If it didn't, step stays
    // invalid and no older entry is altered.
    const auto stepsBefore = history.getUndoEntries().size();
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Closes the step before the work and again after it, so neither the edit before the
        // import nor the one after it merges with it.
        history.endMerging();
        // A ValueTree is a shared handle, so what is appended to it below changes the tree it was
        // taken from, not a copy.
        juce::ValueTree step;
        if (history.getUndoEntries().size() > stepsBefore)
            step = history.getUndoEntries().back();

        const auto insertsBefore = session.getModel().inserts.size(), audioChannelsBefore = session.getModel().audioChannels.size();
        for (const auto& sentence : report.describe())
            result.notes.add (sentence);
        reaperimport::ReaperImporter (session, result, std::move (host)).run (*project, rpp.getParentDirectory());

        // Inserts and audio channels the import made stay when it is undone (the
        // history keeps no structure); the step records them as they were made,
        // unused, so that undoing leaves them free for the next import.
        if (step.isValid())
        {
            // One entry for each insert made: going from 10 to 13 adds "Insert 11" to "Insert 13".
            // The counts set below have to agree with the lengths of these lists.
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
    // The leading :: is needed, since inside the class the plain name finds this method and hides
    // the free function.
    return ::importReaperProject (*this, rpp);
}
