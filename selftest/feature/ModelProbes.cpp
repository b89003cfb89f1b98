/*
 * Turns the session's model, its engine tracks and saved project data into verdicts, counts and
 * short texts that a test can compare. Most functions are a single pass over one list of the model
 * and stand alone. compareWithFullRebuild is the exception: it describes all tracks, has the
 * session rebuild their clips, and describes them again. Lookups that find nothing answer with an
 * empty text or list, or with a value outside the normal range.
 */
#include "selftest/feature/ModelProbes.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/UiDriving.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionInserts.h"
#include "ui/timeline/SequencerPanel.h"

#include "platform/SafeXml.h"

#include <sstream>

namespace FeatureTests
{
// Stops at the first broken rule, so `problem` names one fault even when there are several. On
// success `problem` is left as it was; read it only after false.
bool checkModelReferences (const Session& session, juce::String& problem)
{
    const auto& m = session.getModel();
    const int lanes = (int) m.lanes.size(), sequences = (int) m.sequences.size();
    const int channels = (int) m.channels.size(), audioChannels = (int) m.audioChannels.size();
    const int inserts = (int) m.inserts.size();
    auto fail = [&problem] (const juce::String& what) { problem = what; return false; };

    if (lanes < 1)
        return fail ("no Track");
    // Written as not-greater so that a NaN length fails too; `length <= 0.0` would let it through.
    for (const auto& p : m.placements)
        if (p.lane >= lanes || p.lane < 0 || p.seq >= sequences || p.seq < 0 || ! (p.length > 0.0))
            return fail ("placement");
    for (const auto& item : m.audioItems)
        if (item.lane >= lanes || item.lane < 0 || item.channel >= audioChannels || item.channel < 0 || ! (item.length > 0.0))
            return fail ("audio item");
    for (const auto& clip : m.automationClips)
        if (clip.lane >= lanes || clip.lane < 0)
            return fail ("automation clip");
    // A sequence holds one note list per channel, empty ones included. With 3 channels and a
    // sequence of 2 lists the text is "sequence notes 2 vs 3".
    for (const auto& s : m.sequences)
        if ((int) s.notes.size() != channels)
            return fail ("sequence notes " + juce::String ((int) s.notes.size()) + " vs " + juce::String (channels));
    // The mixer number may equal the insert count, unlike the lane and channel indices above: with
    // 4 inserts, 0 to 4 pass and 5 fails.
    for (const auto& c : m.channels)
        if (c.track == nullptr || c.mixer < 0 || c.mixer > inserts)
            return fail ("channel");
    for (const auto& lane : m.lanes)
    {
        // Only a send of kind 0 has its destination checked as a lane index; other kinds pass
        // whatever they hold.
        for (const auto& send : lane.sends)
            if (send.kind == 0 && (send.dest >= lanes || send.dest < 0))
                return fail ("lane send");
        if (lane.mixer < 0 || lane.mixer > inserts)
            return fail ("lane mixer");
    }
    return true;
}

namespace
{
// Numbers as a plain output stream writes them (six significant digits).
juce::String streamed (double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// Where two texts first differ; the shorter one's end when one begins the other.
int firstDifference (const juce::String& a, const juce::String& b)
{
    // "abc" against "abd" gives 2, "abc" against "abcd" gives 3, and equal texts give their
    // length, so the result alone does not prove a difference.
    const int n = std::min (a.length(), b.length());
    for (int j = 0; j < n; ++j)
        if (a[j] != b[j])
            return j;
    return n;
}

// A template because channels and audio channels are separate lists that share only the `track`
// member used here. A record without a track still adds an empty text, which keeps text i
// belonging to record i.
template <typename Records>
juce::StringArray describeTracks (const Session& session, const Records& records)
{
    juce::StringArray texts;
    for (const auto& r : records)
        texts.add (r.track != nullptr ? session.describeTrackClips (*r.track) : juce::String());
    return texts;
}
} // namespace

void compareWithFullRebuild (bool& pass, Session& session, const juce::String& label)
{
    pump (50);
    // A reference, not a copy: the descriptions made after the rebuild read the model as it is
    // then.
    const auto& m = session.getModel();
    const auto hadChannels = describeTracks (session, m.channels);
    const auto hadAudio = describeTracks (session, m.audioChannels);

    // The order matters. The texts above must exist before anything is rebuilt, and the channels
    // must forget their built state before the refresh, or it would not start from nothing.
    session.getChannels().getClips().forgetBuiltChannels();
    session.getChannels().refreshAllChannels();
    session.getItems().rebuildAllAudioItems();

    const auto fullChannels = describeTracks (session, m.channels);
    int channelsDiffering = 0;
    // Compares the indices both lists have.
    for (int i = 0; i < std::min (hadChannels.size(), fullChannels.size()); ++i)
    {
        const auto& had = hadChannels[i];
        const auto& full = fullChannels[i];
        if (had == full)
            continue;
        // Counts every differing channel but prints only the first, which keeps the log short when
        // many differ.
        if (channelsDiffering++ == 0)
        {
            const int j = firstDifference (had, full);
            // Shows up to 80 characters before the difference and 200 from it on: j = 500 prints
            // 420 to 699, while j = 30 starts at 0.
            const int a = std::max (0, j - 80);
            SelfTest::printLine ("  channel " + juce::String (i) + " differs at " + juce::String (j) + ":\n    had  "
                                 + had.substring (a, j + 200) + "\n    full " + full.substring (a, j + 200));
        }
    }

    const auto fullAudio = describeTracks (session, m.audioChannels);
    int audioDiffering = 0;
    for (int i = 0; i < std::min (hadAudio.size(), fullAudio.size()); ++i)
    {
        if (hadAudio[i] == fullAudio[i])
            continue;
        if (audioDiffering++ == 0)
        {
            SelfTest::printLine ("  audio channel " + juce::String (i) + ":\n    had  " + hadAudio[i].substring (0, 400)
                                 + "\n    full " + fullAudio[i].substring (0, 400));
            // Lists the model's items on this channel, so the printed clips can be held against
            // what they were built from.
            for (const auto& item : m.audioItems)
                if (item.channel == i)
                    SelfTest::printLine ("    item lane " + juce::String (item.lane) + " start " + streamed (item.start)
                                         + " len " + streamed (item.length) + " fades " + streamed (item.fadeIn) + "/"
                                         + streamed (item.fadeOut) + " muted " + juce::String ((int) item.muted));
        }
    }

    check (pass, "stress: " + label + ": every channel's clips are what a full rebuild makes", channelsDiffering == 0,
           juce::String (channelsDiffering) + " of " + juce::String (fullChannels.size()) + " differ");
    check (pass, "...and every audio channel's", audioDiffering == 0,
           juce::String (audioDiffering) + " of " + juce::String (fullAudio.size()) + " differ");
}

void stressLog (const juce::String& text)
{
    SelfTest::printLine ("STRESS " + text);
}

// One digit per channel in model order: on, off, on gives "101".
juce::String channelOnPattern (const Session& session)
{
    juce::String pattern;
    for (const auto& c : session.getModel().channels)
        pattern << (c.enabled ? "1" : "0");
    return pattern;
}

juce::String notesText (const Session& session)
{
    const auto& m = session.getModel();
    juce::String text;
    // Covers a negative index as well as one past the end, so a model without sequences gives an
    // empty text.
    if (! juce::isPositiveAndBelow (m.currentSequence, (int) m.sequences.size()))
        return text;
    const auto& lists = m.sequences[(size_t) m.currentSequence].notes;
    if (lists.empty())
        return text;
    // Every note leaves a space behind it, the last one too; an expected text has to end the same
    // way.
    for (const auto& note : lists.front())
        text << juce::String (note.start) << ":" << note.velocity << " ";
    return text;
}

// Keeps the track's own clip order, so the same clips in another order give a different text.
juce::String clipIdsText (const engine::ClipTrack& track)
{
    juce::StringArray ids;
    for (auto* clip : track.getClips())
        ids.add (clip->getItemID().toString());
    return ids.joinIntoString (",");
}

int midiNoteCount (const engine::ClipTrack& track)
{
    int count = 0;
    // Clips of other kinds fail the cast and add nothing.
    for (auto* clip : track.getClips())
        if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
            count += midi->getSequence().getNumNotes();
    return count;
}

// Looks only at the Sequencer channels' tracks; the audio channels' tracks are not visited.
int midiClipCount (const Session& session)
{
    int count = 0;
    for (const auto& c : session.getModel().channels)
        if (c.track != nullptr)
            for (auto* clip : c.track->getClips())
                count += dynamic_cast<engine::MidiClip*> (clip) != nullptr ? 1 : 0;
    return count;
}

juce::String joinInts (const std::vector<int>& numbers)
{
    juce::StringArray parts;
    for (auto n : numbers)
        parts.add (juce::String (n));
    return parts.joinIntoString (",");
}

// Has the same format as channelOrderText, so the panel's order and the model's can be compared as
// texts.
juce::String panelOrderText (const SequencerPanel& panel)
{
    return joinInts (panel.getChannelDisplayOrder());
}

int panelOrderIndex (const SequencerPanel& panel, int channel)
{
    const auto order = panel.getChannelDisplayOrder();
    const auto found = std::find (order.begin(), order.end(), channel);
    // A channel that is not shown gives the size of the order, not -1: in 2,0,1 channel 0 gives 1
    // and channel 7 gives 3.
    return (int) std::distance (order.begin(), found);
}

juce::String channelOrderText (const Session& session)
{
    return joinInts (session.getModel().getChannelDisplayOrder());
}

juce::String firstLaneNames (const Session& session)
{
    const auto& lanes = session.getModel().lanes;
    juce::StringArray names;
    for (size_t i = 0; i < std::min<size_t> (5, lanes.size()); ++i)
        names.add (lanes[i].name);
    return names.joinIntoString (" ");
}

juce::String laneNames (const Session& session)
{
    juce::StringArray names;
    for (const auto& lane : session.getModel().lanes)
        names.add (lane.name);
    return names.joinIntoString (" ");
}

// The match is exact, and with duplicate names the lowest index wins.
int laneIndex (const Session& session, const juce::String& name)
{
    const auto& lanes = session.getModel().lanes;
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].name == name)
            return (int) i;
    return -1;
}

int laneMixer (const Session& session, const juce::String& name)
{
    const int i = laneIndex (session, name);
    // -1 can't be mistaken for a real mixer number, since checkModelReferences accepts none below
    // 0.
    return i < 0 ? -1 : session.getModel().lanes[(size_t) i].mixer;
}

// Routing on with three lanes at 0, 2 and 2 gives "on: 0 2 2".
juce::String laneMixerText (const Session& session)
{
    const auto& m = session.getModel();
    juce::String text (m.routeToMixer ? "on:" : "off:");
    for (const auto& lane : m.lanes)
        text << " " << lane.mixer;
    return text;
}

juce::String insertOnPattern (const Session& session)
{
    juce::String pattern;
    // Seven digits whatever the model's insert count, so texts taken before and after a change
    // line up.
    for (int i = 0; i < 7; ++i)
        pattern << (session.getInserts().isInsertOn (i) ? "1" : "0");
    return pattern;
}

juce::String placementsText (const Session& session)
{
    juce::StringArray parts;
    for (const auto& p : session.getModel().placements)
        parts.add (juce::String (p.lane) + "@" + juce::String (p.start));
    return parts.joinIntoString (" ").trim();
}

juce::String historyText (Session& session)
{
    // Needed for the call only; the position does not appear in the text.
    int current = 0;
    juce::StringArray labels;
    for (const auto& entry : session.getUndo().getEntries (current))
        labels.add (entry.label);
    return labels.joinIntoString (" | ");
}

// An index outside the list or a channel without a track gives an empty list. The raw pointers do
// not keep the clips alive, so use them before the track changes.
std::vector<engine::Clip*> videoSoundClips (const Session& session)
{
    const auto& m = session.getModel();
    std::vector<engine::Clip*> clips;
    const int channel = m.video.soundChannel;
    if (! juce::isPositiveAndBelow (channel, (int) m.audioChannels.size()) || m.audioChannels[(size_t) channel].track == nullptr)
        return clips;
    for (auto* clip : m.audioChannels[(size_t) channel].track->getClips())
        clips.push_back (clip);
    return clips;
}

std::pair<int, int> countItemClips (const Session& session, int lane)
{
    const auto& m = session.getModel();
    int muted = 0, matched = 0;
    for (size_t ch = 0; ch < m.audioChannels.size(); ++ch)
    {
        auto* track = m.audioChannels[ch].track;
        if (track == nullptr)
            continue;
        for (auto* clip : track->getClips())
        {
            const double start = clip->getPosition().getStart();
            // An item stands for a clip when lane and channel agree and the starts lie within
            // 1e-6, which absorbs rounding: for an item at 2.0, a clip at 2.0000005 matches and
            // one at 2.00001 does not.
            for (const auto& item : m.audioItems)
                if (item.lane == lane && item.channel == (int) ch && std::abs (item.start - start) <= 1e-6)
                {
                    ++matched;
                    muted += clip->isMuted() ? 1 : 0;
                    // One match is enough; without this, two items at the same start would count
                    // the clip twice.
                    break;
                }
        }
    }
    return { muted, matched };
}

juce::StringArray audioItemFiles (const juce::File& projectFile)
{
    juce::StringArray files;
    const auto xml = platform::SafeXml::parseFile (projectFile);
    if (! xml)
        return files;
    const auto tree = juce::ValueTree::fromXml (*xml.element);
    // A missing AUDIOITEMS gives an invalid tree without children, hence an empty list, just as an
    // unreadable file does. An item without "file" adds an empty string, so the count still equals
    // the number of items.
    for (const auto& item : tree.getChildWithName ("AUDIOITEMS"))
        files.add (item.getProperty ("file").toString());
    return files;
}

double stateParamValue (const juce::XmlElement* state, const juce::String& id)
{
    if (state == nullptr)
        return -999.0;
    for (auto* param : state->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value", 0.0);
    return -999.0;
}

float firstParameterValue (engine::Plugin& plugin)
{
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin);
    auto* instance = outside != nullptr ? outside->getAudioPluginInstance() : nullptr;
    if (instance == nullptr || instance->getParameters().isEmpty())
        return -1.0f;
    return instance->getParameters()[0]->getValue();
}
} // namespace FeatureTests
