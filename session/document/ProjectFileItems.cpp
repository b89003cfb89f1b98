// The document forms of audio items, automation clips, markers, sequences
// with their notes and controller lanes, lane sends and the video record. Undo
// snapshots use the same functions, so an undone edit comes back exactly as a
// saved one would.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectFileSchema.h"

#include <algorithm>

using namespace ProjectEncodings;
namespace Schema = ProjectFileSchema;

//==============================================================================
juce::ValueTree ProjectFile::createAudioItemTree (const SessionRecords::AudioItem& item)
{
    // Uses create rather than createWithUnknown because the envelopes must go in before the item's
    // unknown content. Each envelope carries its own unknown content inside its element.
    auto t = Schema::item().create (item);
    for (const auto& e : item.envelopes)
        t.appendChild (Schema::envelope().createWithUnknown (e), nullptr);
    item.unknown.restoreInto (t);
    return t;
}

SessionRecords::AudioItem ProjectFile::readAudioItemTree (const juce::ValueTree& t)
{
    SessionRecords::AudioItem item;
    // The table goes first: the older-file step below overwrites three of the values it sets, so
    // reversing the two would lose the old volume.
    Schema::item().read (item, t);

    // Older files had one volume, "gain"; it became the edge volume.
    if (! t.hasProperty ("edgeVolume"))
    {
        // With gain="-6" and no edgeVolume the item gets edgeVolume -6 and zero for the other two,
        // whatever defaults the table gave them. With neither attribute all three are zero. A file
        // that has edgeVolume never has its gain looked at here.
        item.edgeVolume = (float) readReal (t, "gain", 0.0);
        item.waveVolume = 0.0f;
        item.knobGain = 0.0f;
    }

    for (const auto& child : t)
        if (child.hasType (Schema::envelope().element))
            item.envelopes.push_back (Schema::envelope().recordFrom (child));

    item.unknown = Schema::item().unknownIn (t);
    return item;
}

//==============================================================================
juce::ValueTree ProjectFile::createAutomationClipTree (const SessionRecords::AutomationClip& clip)
{
    return Schema::automation().createWithUnknown (clip);
}

SessionRecords::AutomationClip ProjectFile::readAutomationClipTree (const juce::ValueTree& t)
{
    return Schema::automation().recordFrom (t);
}

//==============================================================================
juce::ValueTree ProjectFile::createMarkerListTree (const std::vector<SessionRecords::Marker>& markers)
{
    // An empty vector still gives a valid container element, just without children.
    juce::ValueTree list (Schema::marker().container);
    for (const auto& m : markers)
        list.appendChild (Schema::marker().createWithUnknown (m), nullptr);
    return list;
}

std::vector<SessionRecords::Marker> ProjectFile::readMarkerListTree (const juce::ValueTree& list)
{
    std::vector<SessionRecords::Marker> markers;
    for (const auto& t : list)
        if (t.hasType (Schema::marker().element))
            markers.push_back (Schema::marker().recordFrom (t));
    // The rest of the program gets markers in time order whatever order the document had. The
    // stable sort keeps markers with equal starts in document order, so they do not swap places
    // between a save and a reopen.
    std::stable_sort (markers.begin(), markers.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    return markers;
}

//==============================================================================
juce::ValueTree ProjectFile::createSequenceTree (const SessionRecords::Sequence& s,
                                                 const std::function<juce::String (size_t)>& notesText)
{
    auto t = Schema::sequence().create (s);
    // Channels without notes leave no element, so each list stores its channel index. With notes
    // in channels 0 and 3 only, two elements are written, numbered 0 and 3. notesText is asked
    // only for channels that have notes.
    for (size_t c = 0; c < s.notes.size(); ++c)
        if (! s.notes[c].empty())
            t.appendChild (Schema::notes().create ({ (int) c, notesText ? notesText (c) : encodeNoteList (s.notes[c]) }), nullptr);
    s.writeControllerEvents (t);
    s.unknown.restoreInto (t);
    return t;
}

SessionRecords::Sequence ProjectFile::readSequenceTree (const juce::ValueTree& t, size_t channelCount)
{
    auto s = Schema::sequence().recordFrom (t);
    // Must precede the loop, which assigns into the vector by index. Channels with no element keep
    // an empty list.
    s.notes.resize (channelCount);
    for (const auto& child : t)
    {
        if (! child.hasType (Schema::notes().element))
            continue;
        Schema::NoteList notes;
        Schema::notes().read (notes, child);
        // With channelCount 4, a list read as channel 4 is dropped. If two elements name the same
        // channel the later one replaces the earlier, whereas controller lanes are merged.
        if (juce::isPositiveAndBelow (notes.channel, (int) channelCount))
            s.notes[(size_t) notes.channel] = decodeNoteList (notes.data);
    }
    s.readControllerEvents (t);
    return s;
}

void ProjectFile::appendSendTrees (const SessionRecords::Lane& lane, juce::ValueTree& laneTree)
{
    // Only appends: send elements already in laneTree stay, so a second call on the same tree
    // would double them.
    for (const auto& send : lane.sends)
        laneTree.appendChild (Schema::send().createWithUnknown (send), nullptr);
}

void ProjectFile::readSendTrees (SessionRecords::Lane& lane, const juce::ValueTree& laneTree)
{
    // The lane's earlier sends are replaced, not added to, so a lane that already holds sends can
    // be read again.
    lane.sends.clear();
    for (const auto& s : laneTree)
        if (s.hasType (Schema::send().element))
            lane.sends.push_back (Schema::send().recordFrom (s));
}

//==============================================================================
juce::ValueTree ProjectFile::createVideoTree (const VideoLink& v)
{
    auto t = Schema::video().create (v);
    for (auto c : v.cuts)
        t.appendChild (Schema::cut().create ({ c }), nullptr);
    // The index is stored because unnamed shots are skipped. The names "", "Door", "" give one
    // element with index 1, which reads back as "", "Door": empty names at the end are not kept.
    for (int i = 0; i < v.shotNames.size(); ++i)
        if (v.shotNames[i].isNotEmpty())
            t.appendChild (Schema::shot().create ({ i, v.shotNames[i] }), nullptr);
    return t;
}

VideoLink ProjectFile::readVideoTree (const juce::ValueTree& t)
{
    VideoLink v;
    if (! t.isValid())
        return v;

    Schema::video().read (v, t);
    for (const auto& child : t)
    {
        if (child.hasType (Schema::cut().element))
        {
            Schema::Cut cut;
            Schema::cut().read (cut, child);
            v.cuts.push_back (cut.time);
        }
        else if (child.hasType (Schema::shot().element))
        {
            Schema::Shot shot;
            Schema::shot().read (shot, child);
            // Pads with empty names until the index exists, so shots may come in any order. Index
            // 3 on an empty list adds four entries, and the last is then set.
            while (v.shotNames.size() <= shot.index)
                v.shotNames.add ({});
            v.shotNames.set (shot.index, shot.name);
        }
    }
    // Cuts are written in list order, so ascending times are established here on reading.
    std::sort (v.cuts.begin(), v.cuts.end());
    return v;
}


//==============================================================================
void SessionRecords::Sequence::writeControllerEvents (juce::ValueTree& parent) const
{
    for (const auto& [channel, lanesOfChannel] : controllerLanes)
    {
        for (const auto& [id, points] : lanesOfChannel)
        {
            // A lane without points writes no element, and a target held for it is not written
            // either.
            if (points.empty())
                continue;

            // The target stays unset unless laneTargets has an entry for this channel and id. The
            // reader then makes no entry, so a lane without a target remains distinct from one
            // that has one.
            Schema::ControllerEvents events { channel, id, points, std::nullopt };
            if (auto c = laneTargets.find (channel); c != laneTargets.end())
                if (auto target = c->second.find (id); target != c->second.end())
                    events.target = target->second;
            parent.appendChild (Schema::events().create (events), nullptr);
        }
    }
}

void SessionRecords::Sequence::readControllerEvents (const juce::ValueTree& parent)
{
    // Both maps are emptied first, so lanes and targets from before the read cannot survive beside
    // the ones in the tree.
    controllerLanes.clear();
    laneTargets.clear();

    for (const auto& child : parent)
    {
        if (! child.hasType (Schema::events().element))
            continue;

        Schema::ControllerEvents events;
        Schema::events().read (events, child);
        if (events.target.has_value())
            laneTargets[events.channel][events.controller] = *events.target;

        // Two elements of one lane add up.
        auto& points = controllerLanes[events.channel][events.controller];
        points.insert (points.end(), events.points.begin(), events.points.end());
        // Runs after every element, so points merged from several elements end up in beat order.
        // Points on the same beat keep their order: of two at beat 4, the one from the earlier
        // element stays first.
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    }
}
