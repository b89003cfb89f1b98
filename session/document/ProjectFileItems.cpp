// The document forms of audio items, automation clips, markers, the video
// record and controller lanes. Undo snapshots use the same functions, so an
// undone edit comes back exactly as a saved one would.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectEncodings.h"
#include "session/document/ProjectFileSchema.h"

#include <algorithm>

using namespace ProjectEncodings;
namespace Schema = ProjectFileSchema;

namespace
{
    void setIfNotZero (juce::ValueTree& t, const char* name, double value)
    {
        if (value != 0.0)
            t.setProperty (name, value, nullptr);
    }

    juce::ValueTree createEnvelopeTree (const SessionRecords::Envelope& e)
    {
        juce::ValueTree t ("ENVELOPE");
        t.setProperty ("plugin", e.plugin, nullptr);
        t.setProperty ("param", e.param, nullptr);
        t.setProperty ("name", e.name, nullptr);
        t.setProperty ("visible", e.visible, nullptr);

        juce::StringArray points;
        for (const auto& p : e.points)
            points.add (fixed (p.time, 6) + ":" + fixed (p.value, 5));
        t.setProperty ("points", points.joinIntoString (";"), nullptr);

        e.unknown.restoreInto (t);
        return t;
    }

    SessionRecords::Envelope readEnvelopeTree (const juce::ValueTree& t)
    {
        SessionRecords::Envelope e;
        e.plugin = readText (t, "plugin");
        e.param = readText (t, "param");
        e.name = readText (t, "name");
        e.visible = readBool (t, "visible", true);

        for (const auto& entry : split (readText (t, "points"), ';'))
        {
            if (! entry.containsChar (':'))
                continue;
            SessionRecords::EnvelopePoint p;
            p.time = textToReal (entry.upToFirstOccurrenceOf (":", false, false));
            p.value = (float) juce::jlimit (0.0, 1.0, textToReal (entry.fromFirstOccurrenceOf (":", false, false)));
            e.points.push_back (p);
        }
        std::stable_sort (e.points.begin(), e.points.end(),
                          [] (const auto& a, const auto& b) { return a.time < b.time; });

        e.unknown = UnknownContent::capture (t, Schema::envelope, Schema::none);
        return e;
    }
}

//==============================================================================
juce::ValueTree ProjectFile::createAudioItemTree (const SessionRecords::AudioItem& item)
{
    juce::ValueTree t ("ITEM");
    t.setProperty ("file", item.file, nullptr);
    t.setProperty ("lane", item.lane, nullptr);
    t.setProperty ("channel", item.channel, nullptr);
    t.setProperty ("start", item.start, nullptr);
    t.setProperty ("offset", item.offset, nullptr);
    t.setProperty ("length", item.length, nullptr);
    t.setProperty ("fadeIn", item.fadeIn, nullptr);
    t.setProperty ("fadeOut", item.fadeOut, nullptr);
    t.setProperty ("fadeInType", item.fadeInType, nullptr);
    t.setProperty ("fadeOutType", item.fadeOutType, nullptr);
    t.setProperty ("edgeVolume", (double) item.edgeVolume, nullptr);
    setIfNotZero (t, "waveVolume", item.waveVolume);
    setIfNotZero (t, "knobGain", item.knobGain);
    t.setProperty ("muted", item.muted, nullptr);
    t.setProperty ("pan", (double) item.pan, nullptr);
    t.setProperty ("pitch", (double) item.pitch, nullptr);
    t.setProperty ("speed", item.speed, nullptr);
    t.setProperty ("stretch", item.stretch, nullptr);
    if (item.channelMode != 0)
        t.setProperty ("channelMode", item.channelMode, nullptr);
    if (item.invertPhase)
        t.setProperty ("invertPhase", "1", nullptr);
    t.setProperty ("reverse", item.reverse, nullptr);
    t.setProperty ("locked", item.locked, nullptr);
    t.setProperty ("loop", item.loop, nullptr);
    t.setProperty ("followTempo", item.followTempo, nullptr);
    t.setProperty ("tempoBpm", item.tempoBpm, nullptr);
    t.setProperty ("snapOffset", item.snapOffset, nullptr);
    t.setProperty ("recordedFrom", item.recordedFrom, nullptr);
    setIfNotZero (t, "lowCut", item.lowCut);
    setIfNotZero (t, "highCut", item.highCut);
    if (item.declick != 0)
        t.setProperty ("declick", item.declick, nullptr);
    if (! item.fx.isEmpty())
        t.setProperty ("fx", item.fx.joinIntoString (","), nullptr);
    if (item.video)
        t.setProperty ("video", "1", nullptr);

    for (const auto& e : item.envelopes)
        t.appendChild (createEnvelopeTree (e), nullptr);

    item.unknown.restoreInto (t);
    return t;
}

SessionRecords::AudioItem ProjectFile::readAudioItemTree (const juce::ValueTree& t)
{
    SessionRecords::AudioItem item;
    item.file = readText (t, "file");
    item.lane = readInt (t, "lane", 0);
    item.channel = readInt (t, "channel", 0);
    item.start = readReal (t, "start", 0.0);
    item.offset = readReal (t, "offset", 0.0);
    item.length = readReal (t, "length", 0.0);
    item.fadeIn = readReal (t, "fadeIn", 0.0);
    item.fadeOut = readReal (t, "fadeOut", 0.0);
    item.fadeInType = readInt (t, "fadeInType", 1);
    item.fadeOutType = readInt (t, "fadeOutType", 1);

    // Older files had one volume, "gain"; it became the edge volume.
    if (t.hasProperty ("edgeVolume"))
    {
        item.edgeVolume = (float) readReal (t, "edgeVolume", 0.0);
        item.waveVolume = (float) readReal (t, "waveVolume", 0.0);
        item.knobGain = (float) readReal (t, "knobGain", 0.0);
    }
    else
    {
        item.edgeVolume = (float) readReal (t, "gain", 0.0);
    }

    item.muted = readBool (t, "muted", false);
    item.pan = (float) readReal (t, "pan", 0.0);
    item.pitch = (float) readReal (t, "pitch", 0.0);
    item.speed = readReal (t, "speed", 1.0);
    item.stretch = readInt (t, "stretch", 0);
    item.channelMode = std::max (0, readInt (t, "channelMode", 0));
    item.invertPhase = readBool (t, "invertPhase", false);
    item.reverse = readBool (t, "reverse", false);
    item.locked = readBool (t, "locked", false);
    item.loop = readBool (t, "loop", false);
    item.followTempo = readBool (t, "followTempo", false);
    item.tempoBpm = readReal (t, "tempoBpm", 0.0);
    item.snapOffset = readReal (t, "snapOffset", 0.0);
    item.recordedFrom = readText (t, "recordedFrom");
    item.lowCut = (float) readReal (t, "lowCut", 0.0);
    item.highCut = (float) readReal (t, "highCut", 0.0);
    item.declick = readIntClamped (t, "declick", 0, -3, 3);

    for (const auto& entry : split (readText (t, "fx"), ','))
        if (entry.trim().isNotEmpty())
            item.fx.add (entry);

    item.video = readBool (t, "video", false);

    for (const auto& child : t)
        if (child.hasType ("ENVELOPE"))
            item.envelopes.push_back (readEnvelopeTree (child));

    item.unknown = UnknownContent::capture (t, Schema::item, Schema::itemChildren);
    return item;
}

//==============================================================================
juce::ValueTree ProjectFile::createAutomationClipTree (const SessionRecords::AutomationClip& clip)
{
    juce::ValueTree t ("AUTO");
    t.setProperty ("target", clip.target, nullptr);
    t.setProperty ("name", clip.name, nullptr);
    t.setProperty ("lane", clip.lane, nullptr);
    t.setProperty ("start", clip.start, nullptr);
    t.setProperty ("length", clip.length, nullptr);
    t.setProperty ("muted", clip.muted, nullptr);

    juce::StringArray points;
    for (const auto& p : clip.points)
        points.add (fixed (p.position, 6) + "," + fixed (p.value, 5));
    t.setProperty ("points", points.joinIntoString (";"), nullptr);

    clip.unknown.restoreInto (t);
    return t;
}

SessionRecords::AutomationClip ProjectFile::readAutomationClipTree (const juce::ValueTree& t)
{
    SessionRecords::AutomationClip clip;
    clip.target = readText (t, "target");
    clip.name = readText (t, "name");
    clip.lane = readInt (t, "lane", 0);
    clip.start = readReal (t, "start", 0.0);
    clip.length = readReal (t, "length", 0.0);
    clip.muted = readBool (t, "muted", false);

    for (const auto& entry : split (readText (t, "points"), ';'))
    {
        SessionRecords::AutomationPoint p;
        if (entry.containsChar (','))
        {
            p.position = textToReal (entry.upToFirstOccurrenceOf (",", false, false));
            p.value = (double) (float) textToReal (entry.fromFirstOccurrenceOf (",", false, false));
        }
        else
        {
            p.position = textToReal (entry);
        }
        clip.points.push_back (p);
    }

    clip.unknown = UnknownContent::capture (t, Schema::automation, Schema::none);
    return clip;
}

//==============================================================================
juce::ValueTree ProjectFile::createMarkerListTree (const std::vector<SessionRecords::Marker>& markers)
{
    juce::ValueTree list ("MARKERS");
    for (const auto& m : markers)
    {
        juce::ValueTree t ("MARKER");
        t.setProperty ("start", m.start, nullptr);
        if (m.isRegion())
            t.setProperty ("end", m.end, nullptr);
        t.setProperty ("name", m.name, nullptr);
        // Markers spell their colour as plain lower-case hex, unlike every other element.
        if (m.colour.getAlpha() != 0)
            t.setProperty ("colour", juce::String::toHexString ((juce::int64) m.colour.getARGB()), nullptr);
        m.unknown.restoreInto (t);
        list.appendChild (t, nullptr);
    }
    return list;
}

std::vector<SessionRecords::Marker> ProjectFile::readMarkerListTree (const juce::ValueTree& list)
{
    std::vector<SessionRecords::Marker> markers;
    for (const auto& t : list)
    {
        if (! t.hasType ("MARKER"))
            continue;
        SessionRecords::Marker m;
        m.start = std::max (0.0, readReal (t, "start", 0.0));
        m.end = readReal (t, "end", -1.0);
        m.name = readText (t, "name");
        m.colour = t.hasProperty ("colour") ? colourFromText (readText (t, "colour")) : juce::Colour();
        m.unknown = UnknownContent::capture (t, Schema::marker, Schema::none);
        markers.push_back (m);
    }
    std::stable_sort (markers.begin(), markers.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    return markers;
}

//==============================================================================
juce::ValueTree ProjectFile::createVideoTree (const VideoLink& v)
{
    juce::ValueTree t ("VIDEO");
    t.setProperty ("file", v.file, nullptr);
    t.setProperty ("fps", v.fps, nullptr);
    t.setProperty ("startTimecode", v.startTimecode, nullptr);
    t.setProperty ("offset", v.offset, nullptr);
    t.setProperty ("locked", v.locked, nullptr);
    t.setProperty ("sound", v.sound, nullptr);
    t.setProperty ("pull", v.pull, nullptr);
    t.setProperty ("overlays", v.overlaysText(), nullptr);
    t.setProperty ("audioChannel", v.audioChannel, nullptr);
    t.setProperty ("volume", (double) (float) v.volume, nullptr);
    t.setProperty ("muted", v.muted, nullptr);
    t.setProperty ("duration", v.duration, nullptr);
    if (v.soundFile.isNotEmpty())
        t.setProperty ("soundFile", v.soundFile, nullptr);
    t.setProperty ("soundChannel", v.soundChannel, nullptr);
    t.setProperty ("cutsScanned", v.cutsScanned, nullptr);
    if (v.cutsFrom.isNotEmpty())
        t.setProperty ("cutsFrom", v.cutsFrom, nullptr);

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

    v.file = readText (t, "file");
    v.fps = readReal (t, "fps", 25.0);
    v.startTimecode = readReal (t, "startTimecode", 0.0);
    v.offset = readReal (t, "offset", 0.0);
    v.locked = readBool (t, "locked", true);
    v.sound = readBool (t, "sound", false);
    v.pull = readInt (t, "pull", 0);
    v.setOverlaysFromText (t.getProperty ("overlays", "1100").toString());
    v.audioChannel = readInt (t, "audioChannel", -1);
    v.volume = (double) (float) readReal (t, "volume", 0.0);
    v.muted = readBool (t, "muted", false);
    v.duration = readReal (t, "duration", 0.0);
    v.soundFile = readText (t, "soundFile");
    v.soundChannel = readInt (t, "soundChannel", -1);
    v.cutsScanned = readBool (t, "cutsScanned", false);
    v.cutsFrom = readText (t, "cutsFrom");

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
