// The document forms of audio items, automation clips, markers, the video
// record and controller lanes. Undo snapshots use the same functions, so an
// undone edit comes back exactly as a saved one would.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectFileSchema.h"

#include <algorithm>

using namespace ProjectEncodings;
namespace Schema = ProjectFileSchema;

namespace
{
    template <typename Record>
    Record readElement (const Schema::Table<Record>& table, const juce::ValueTree& t)
    {
        Record r;
        table.read (r, t);
        r.unknown = table.unknownIn (t);
        return r;
    }

    template <typename Record>
    juce::ValueTree createElement (const Schema::Table<Record>& table, const Record& r)
    {
        auto t = table.create (r);
        r.unknown.restoreInto (t);
        return t;
    }
}

//==============================================================================
juce::ValueTree ProjectFile::createAudioItemTree (const SessionRecords::AudioItem& item)
{
    auto t = Schema::item().create (item);
    for (const auto& e : item.envelopes)
        t.appendChild (createElement (Schema::envelope(), e), nullptr);
    item.unknown.restoreInto (t);
    return t;
}

SessionRecords::AudioItem ProjectFile::readAudioItemTree (const juce::ValueTree& t)
{
    SessionRecords::AudioItem item;
    Schema::item().read (item, t);

    // Older files had one volume, "gain"; it became the edge volume.
    if (! t.hasProperty ("edgeVolume"))
    {
        item.edgeVolume = (float) readReal (t, "gain", 0.0);
        item.waveVolume = 0.0f;
        item.knobGain = 0.0f;
    }

    for (const auto& child : t)
        if (child.hasType (Schema::envelope().element))
            item.envelopes.push_back (readElement (Schema::envelope(), child));

    item.unknown = Schema::item().unknownIn (t);
    return item;
}

//==============================================================================
juce::ValueTree ProjectFile::createAutomationClipTree (const SessionRecords::AutomationClip& clip)
{
    return createElement (Schema::automation(), clip);
}

SessionRecords::AutomationClip ProjectFile::readAutomationClipTree (const juce::ValueTree& t)
{
    return readElement (Schema::automation(), t);
}

//==============================================================================
juce::ValueTree ProjectFile::createMarkerListTree (const std::vector<SessionRecords::Marker>& markers)
{
    juce::ValueTree list (Schema::marker().container);
    for (const auto& m : markers)
        list.appendChild (createElement (Schema::marker(), m), nullptr);
    return list;
}

std::vector<SessionRecords::Marker> ProjectFile::readMarkerListTree (const juce::ValueTree& list)
{
    std::vector<SessionRecords::Marker> markers;
    for (const auto& t : list)
        if (t.hasType (Schema::marker().element))
            markers.push_back (readElement (Schema::marker(), t));
    std::stable_sort (markers.begin(), markers.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    return markers;
}

//==============================================================================
juce::ValueTree ProjectFile::createVideoTree (const VideoLink& v)
{
    auto t = Schema::video().create (v);
    for (auto c : v.cuts)
    {
        juce::ValueTree cut ("CUT");
        cut.setProperty ("time", c, nullptr);
        t.appendChild (cut, nullptr);
    }
    for (int i = 0; i < v.shotNames.size(); ++i)
    {
        if (v.shotNames[i].isEmpty())
            continue;
        juce::ValueTree shot ("SHOT");
        shot.setProperty ("index", i, nullptr);
        shot.setProperty ("name", v.shotNames[i], nullptr);
        t.appendChild (shot, nullptr);
    }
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
        if (child.hasType ("CUT"))
        {
            v.cuts.push_back (readReal (child, "time", 0.0));
        }
        else if (child.hasType ("SHOT"))
        {
            const auto index = readIntClamped (child, "index", 0, 0, 9999);
            while (v.shotNames.size() <= index)
                v.shotNames.add ({});
            v.shotNames.set (index, readText (child, "name"));
        }
    }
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
            if (points.empty())
                continue;

            juce::ValueTree events ("EVENTS");
            events.setProperty ("channel", channel, nullptr);
            events.setProperty ("controller", id, nullptr);

            juce::StringArray entries;
            for (const auto& p : points)
                entries.add (fixed (p.beat, 5) + ":" + juce::String (p.value));
            events.setProperty ("data", entries.joinIntoString (";"), nullptr);

            if (auto c = laneTargets.find (channel); c != laneTargets.end())
                if (auto target = c->second.find (id); target != c->second.end())
                    events.setProperty ("target", target->second, nullptr);

            parent.appendChild (events, nullptr);
        }
    }
}

void SessionRecords::Sequence::readControllerEvents (const juce::ValueTree& parent)
{
    controllerLanes.clear();
    laneTargets.clear();

    for (const auto& events : parent)
    {
        if (! events.hasType ("EVENTS"))
            continue;

        const auto channel = readInt (events, "channel", 0);
        const auto id = readInt (events, "controller", 0);
        if (events.hasProperty ("target"))
            laneTargets[channel][id] = readText (events, "target");

        auto& points = controllerLanes[channel][id];
        for (const auto& entry : split (readText (events, "data"), ';'))
        {
            ControllerPoint p;
            if (entry.containsChar (':'))
            {
                p.beat = textToReal (entry.upToFirstOccurrenceOf (":", false, false));
                p.value = entry.fromFirstOccurrenceOf (":", false, false).getIntValue();
            }
            else
            {
                p.beat = textToReal (entry);
            }
            points.push_back (p);
        }
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    }
}
