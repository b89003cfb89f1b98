/*
 * Turns the live state of an instrument channel, a track's clips or the packed undo parts into
 * fixed-format text. The work is split in two: the Session methods read the Edit, routing and
 * plug-ins into plain structs, and the formatters turn those structs into strings without touching
 * the project. Output and level reports go on to the log, while the other descriptions are
 * returned to the caller. Two function-local statics are shared by the whole program: the log sink
 * and the replaceable peak sources. Level reports use up the peaks they read, so a second report
 * straight after the first covers only the time between them.
 */
#include "session/SessionDiagnostics.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionRouting.h"

#include "engine/model/Clip.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace SessionDiagnostics
{
std::function<void (const juce::String&)>& logSink()
{
    // Made on the first call, so it can be used during start-up whatever the order of static
    // initialisation. Callers install a sink by assigning to the returned reference.
    static std::function<void (const juce::String&)> sink;
    return sink;
}

void log (const juce::String& report)
{
    // An unset std::function tests false, which sends the report to JUCE's logger instead.
    if (auto& sink = logSink())
        sink (report);
    else
        juce::Logger::writeToLog (report);
}

PeakSources& peakSources()
{
    static PeakSources sources;
    return sources;
}

juce::String formatOutputs (const OutputsReport& r)
{
    juce::String s;
    s << "OUTPUTS of " << r.channelName << " (" << r.pluginName << "), " << r.reason << ":\n";
    s << indent << "host: " << r.totalInputs << " in, " << r.totalOutputs << " out; input buses";
    for (size_t i = 0; i < r.inputBuses.size(); ++i)
    {
        const auto& b = r.inputBuses[i];
        s << " [" << (int) i << " " << (b.enabled ? juce::String (b.channels) : juce::String ("off")) << " " << b.name << "]";
    }

    s << "\n" << indent << "output buses";
    // Running 1-based number of the first channel of each bus. Only enabled buses move it on:
    // stereo Main, disabled Aux, mono Kick print as [0 @1 2 Main] [1 @3 off Aux] [2 @3 1 Kick].
    int first = 1;
    for (size_t i = 0; i < r.outputBuses.size(); ++i)
    {
        const auto& b = r.outputBuses[i];
        s << " [" << (int) i << " @" << first << " " << (b.enabled ? juce::String (b.channels) : juce::String ("off")) << " " << b.name << "]";
        if (b.enabled)
            first += b.channels;
    }

    s << "\n" << indent << "plugin's channel names:";
    // Stops at the first empty name, not just at the end of the list: "L", "R", "", "X" prints
    // only 1=L 2=R. At most 256 names are written.
    for (int k = 1; k <= std::min (256, r.channelNames.size()) && r.channelNames[k - 1].isNotEmpty(); ++k)
        s << " " << k << "=" << r.channelNames[k - 1];

    s << "\n" << indent << "outputs listed:";
    for (const auto& o : r.listed)
        s << " [" << o.name << " @" << (o.firstChannel + 1) << " x" << o.channelCount << "]";

    s << "\n" << indent << "routed:";
    // Outputs are stored from 0 and printed from 1, while insert numbers are printed as stored.
    // The pairs 0 to -1 and 2 to 5 become 1->main 3->Mixer 5.
    for (const auto& [output, insert] : r.routed)
        s << " " << (output + 1) << "->" << (insert == -1 ? juce::String ("main") : "Mixer " + juce::String (insert));
    return s;
}

juce::String peakText (float peak)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also reads as
    // -inf.
    if (! (peak >= 0.00001f))
        return "-inf";
    // 0.5 gives -6.0. The lower limit catches rounding at the threshold, where the float nearest
    // to 0.00001 lies a hair under -100 dB.
    return juce::String (std::max (-100.0, 20.0 * std::log10 ((double) peak)), 1);
}

juce::String formatLevels (const LevelsReport& r)
{
    juce::String s;
    s << "LEVELS of " << r.channelName << " while playing (peak dB over the last 5 s)\n" << indent << "instrument channels with sound:";

    bool anySound = false;
    const auto count = std::min<size_t> (r.outputPeaks.size(), 64);
    for (size_t c = 0; c < count; ++c)
    {
        const auto peak = r.outputPeaks[c];
        // Same threshold as peakText, so a channel listed here never shows -inf.
        if (! (peak >= 0.00001f))
            continue;
        anySound = true;

        // The last listed output that holds the channel names it.
        juce::String label;
        // There is no break, so a later output overwrites the label of an earlier one that
        // overlaps it. With Kick at first channel 2 and two channels wide, c = 3 prints as 4 (Kick
        // R). A channel that no output covers keeps empty brackets.
        for (const auto& o : r.listed)
            if ((int) c >= o.firstChannel && (int) c < o.firstChannel + o.channelCount)
            {
                label = o.name;
                if (o.channelCount == 2)
                    label << ((int) c == o.firstChannel ? " L" : " R");
            }
        s << " " << (int) c + 1 << " (" << label << ") " << peakText (peak) << ";";
    }
    if (! anySound)
        s << " none";

    const auto routeLine = [&s] (const RouteLevels& l)
    {
        s << "\n" << indent << l.name << " -> " << l.destination << ": L " << peakText (l.left) << " R " << peakText (l.right);
    };
    // Left out entirely when no peaks could be read, which keeps "no meter" apart from a metered
    // but silent track.
    if (r.main)
        routeLine (*r.main);
    for (const auto& route : r.routes)
        routeLine (route);

    for (const auto& [insert, names] : r.alsoFeeding)
        if (! names.isEmpty())
            s << "\n" << indent << "Mixer " << insert << " also gets: " << names.joinIntoString (", ");
    return s;
}

juce::String formatPackedParts (const std::vector<PackedPart>& parts)
{
    std::map<juce::String, std::pair<int, juce::int64>> groups;
    for (const auto& p : parts)
    {
        // The map creates a zeroed entry for a new type and keeps types in sorted order, so the
        // text doesn't depend on the order of the parts.
        auto& g = groups[p.type];
        ++g.first;
        g.second += p.compressedBytes;
    }
    juce::String s;
    for (const auto& [type, g] : groups)
        s << type << " " << g.first << "x " << (g.second / 1024) << " KB; ";
    return s;
}
}

//==============================================================================
namespace
{
    using namespace SessionDiagnostics;

    engine::ExternalPlugin* instrumentHostOf (const Session& s, int channel)
    {
        // Null for a built-in instrument as well as for no instrument, so both reports below cover
        // external plug-ins only.
        return dynamic_cast<engine::ExternalPlugin*> (s.findInstrumentPlugin (channel));
    }

    /** Stands in for the instrument host's list of outputs: each enabled
        output bus of the instance is one output. */
    std::vector<ListedOutput> listedOutputsOf (juce::AudioPluginInstance& instance)
    {
        std::vector<ListedOutput> listed;
        // Counts channels of enabled buses only: a stereo bus, a disabled one and a mono one give
        // outputs starting at 0 and 2.
        int first = 0;
        for (int i = 0; i < instance.getBusCount (false); ++i)
            if (auto* bus = instance.getBus (false, i); bus != nullptr && bus->isEnabled())
            {
                listed.push_back ({ bus->getName(), first, bus->getNumberOfChannels() });
                first += bus->getNumberOfChannels();
            }
        return listed;
    }

    // Keeps disabled buses, unlike listedOutputsOf, because the report prints them as "off".
    std::vector<Bus> busesOf (juce::AudioPluginInstance& instance, bool input)
    {
        std::vector<Bus> buses;
        for (int i = 0; i < instance.getBusCount (input); ++i)
            if (auto* bus = instance.getBus (input, i))
                buses.push_back ({ bus->getName(), bus->getNumberOfChannels(), bus->isEnabled() });
        return buses;
    }
}

void Session::describeOutputs (int channel, const juce::String& reason)
{
    auto* host = instrumentHostOf (*this, channel);
    auto* instance = host != nullptr ? host->getAudioPluginInstance() : nullptr;
    // Past this point the channel index is known to be valid: findInstrumentPlugin answers null
    // for an index out of range, and then there is no instance. The unchecked channels[] reads
    // below rely on that.
    if (instance == nullptr)
        return;

    OutputsReport r;
    r.channelName = channels[(size_t) channel].name;
    r.pluginName = instance->getName();
    r.reason = reason;
    r.totalInputs = instance->getTotalNumInputChannels();
    r.totalOutputs = instance->getTotalNumOutputChannels();
    r.inputBuses = busesOf (*instance, true);
    r.outputBuses = busesOf (*instance, false);
    host->getChannelNames (nullptr, &r.channelNames);
    r.listed = listedOutputsOf (*instance);
    r.routed = channels[(size_t) channel].outputChannels;
    SessionDiagnostics::log (formatOutputs (r));
}

void Session::describeLevels (int channel)
{
    auto* host = instrumentHostOf (*this, channel);
    // The host test must stay first: it rules out a bad index before channels[] is read.
    if (host == nullptr || channels[(size_t) channel].track == nullptr)
        return;
    const auto& ch = channels[(size_t) channel];
    auto& sources = SessionDiagnostics::peakSources();

    LevelsReport r;
    r.channelName = ch.name;
    if (auto* instance = host->getAudioPluginInstance())
        r.listed = listedOutputsOf (*instance);
    // An installed source replaces the meters altogether. Otherwise the routing's own instrument
    // host is read, up to its channel count or the number of meters it keeps, whichever is
    // smaller; with neither, the list stays empty and the report says none.
    if (sources.takeInstrumentPeaks)
        r.outputPeaks = sources.takeInstrumentPeaks (channel);
    else if (auto* multi = getRouting().getInstrumentHost (channel))
        for (int c = 0; c < std::min (multi->getMaxOutputChannels(), TolvaInstrumentPlugin::maxPeakChannels); ++c)
            r.outputPeaks.push_back (multi->takeChannelPeak (c));

    // A track's peaks are those of the probe the routing put last on it.
    const auto takeTrackPeaks = [&sources] (const engine::AudioTrack& t) -> std::optional<std::pair<float, float>>
    {
        if (sources.takeTrackPeaks)
            return sources.takeTrackPeaks (t.itemID.toString());
        // Searches from the end of the list, and skips channels plug-ins whose probe flag is off.
        // Finding none gives nullopt rather than silence, and the caller then writes no line for
        // the track.
        for (int i = t.pluginList.size(); --i >= 0;)
            if (auto* probe = dynamic_cast<TolvaChannelsPlugin*> (t.pluginList[i]); probe != nullptr && probe->probe.load())
                return std::pair<float, float> { probe->takeProbePeak (0), probe->takeProbePeak (1) };
        return std::nullopt;
    };

    if (const auto peaks = takeTrackPeaks (*ch.track))
        r.main = RouteLevels { "main (" + (r.listed.empty() ? juce::String() : r.listed.front().name) + ")",
                               describeDestination (*ch.track), peaks->first, peaks->second };

    // The channel's route tracks are those the routing made for it, whatever their names say.
    const auto prefix = "Tolva route " + ch.name + " ";
    std::set<const engine::AudioTrack*> routeTracks;
    if (const auto* route = getRouting().getChannelRoute (channel))
        for (auto id : route->routeTracks)
            if (auto* t = dynamic_cast<engine::AudioTrack*> (edit->findTrackForID (id)))
            {
                // Remembered even when the track has no peaks, because the search for other
                // feeders below must leave out every route track.
                routeTracks.insert (t);
                // The usual prefix is cut only for display: for channel Kit, "Tolva route Kit
                // Snare" shows as "Snare", and a renamed track shows its full name.
                if (const auto peaks = takeTrackPeaks (*t))
                    r.routes.push_back ({ t->getName().startsWith (prefix) ? t->getName().substring (prefix.length()) : t->getName(),
                                          describeDestination (*t), peaks->first, peaks->second });
            }

    // A set, so an insert reached by several outputs is reported once. With the channel on insert
    // 3 and outputs going to -1, 5 and 5, it holds 3 and 5.
    std::set<int> reached;
    reached.insert (ch.mixer);
    for (const auto& [output, insert] : ch.outputChannels)
        reached.insert (insert == -1 ? ch.mixer : insert);
    for (const auto n : reached)
    {
        auto* insertTrack = getMixer().getInsertTrack (n);
        // Inserts are numbered from 1, so zero and negative numbers are passed over, as is an
        // insert without a track.
        if (n <= 0 || insertTrack == nullptr)
            continue;
        juce::StringArray others;
        // Only tracks whose output goes directly to the insert count; one that arrives through
        // another track isn't named. The channel's own track and its routes are left out, since
        // the level lines already cover them.
        for (auto* t : edit->getAudioTracks())
            if (t != ch.track && t != insertTrack && routeTracks.count (t) == 0 && t->getOutput().getDestinationTrack() == insertTrack)
                others.add (t->getName());
        if (! others.isEmpty())
            r.alsoFeeding.push_back ({ n, others });
    }
    SessionDiagnostics::log (formatLevels (r));
}

juce::String Session::describeDestination (const engine::AudioTrack& track) const
{
    auto* destination = track.getOutput().getDestinationTrack();
    if (destination == nullptr)
        return "Master / device";
    // Inserts are recognised by their track, not by name. The fifth one, named Drums, reads Mixer
    // 5 'Drums'; a destination that is no insert gives its plain track name.
    for (size_t i = 0; i < inserts.size(); ++i)
        if (inserts[i].track == destination)
            return "Mixer " + juce::String ((int) i + 1) + " '" + inserts[i].name + "'";
    return destination->getName();
}

juce::String Session::describeTrackClips (const engine::ClipTrack& track) const
{
    juce::StringArray texts;
    for (auto* clip : track.getClips())
    {
        const auto position = clip->getPosition();
        juce::String s;
        s << juce::String (position.getStart()) << "/" << juce::String (position.getEnd()) << "/" << juce::String (position.getOffset());
        if (clip->isMuted())
            s << "m";
        s << "[";
        if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
        {
            // Tests for the SEQUENCE element, not for notes in it: an empty sequence still prints
            // its channel, and a clip without the element prints ch0.
            const auto hasNotes = midi->state.getChildWithName ("SEQUENCE").isValid();
            s << "ch" << (hasNotes ? midi->getMidiChannel() : 0);
            if (hasNotes)
            {
                const engine::MidiList list (midi->state.getChildWithName ("SEQUENCE"));
                for (const auto& n : list.getNotes())
                    s << " " << n.noteNumber << "@" << juce::String (n.startBeat) << ":" << juce::String (n.lengthInBeats) << "v" << n.velocity;
                for (const auto& e : list.getControllerEvents())
                    s << " cc" << e.type << "@" << juce::String (e.beat) << "=" << e.value;
            }
        }
        else if (auto* audio = dynamic_cast<engine::AudioClipBase*> (clip))
        {
            s << audio->getSourceFile().getFileName() << " g" << juce::String (audio->getGainDB()) << " fi" << juce::String (audio->getFadeIn())
              << " fo" << juce::String (audio->getFadeOut()) << " s" << juce::String (audio->getSpeedRatio());
        }
        s << "]";
        texts.add (s);
    }
    // Sorted so that two tracks holding the same clips in a different order give equal text;
    // comparing tracks depends on it.
    texts.sort (false);
    return texts.joinIntoString (" ");
}

juce::String Session::describePackedParts() const
{
    std::vector<SessionDiagnostics::PackedPart> parts;
    for (const auto& part : getUndo().getPackedParts())
        parts.push_back ({ part.type, part.compressedBytes });
    return SessionDiagnostics::formatPackedParts (parts);
}
