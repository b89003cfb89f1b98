// The REAPER import's envelopes: volume and pan as automation of the inserts
// and the master, and a note for each envelope left out.

#include "session/import/ReaperImporter.h"

#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/AutomatableParameter.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"

#include <algorithm>
#include <deque>
#include <map>

namespace reaperimport
{
namespace
{
/** The Tracktion fader position of a level in dB. */
double faderPosition (double dB)
{
    // The curve reaches 1 at +6 dB: 0 dB gives about 0.74 and -14 dB about 0.37. At -100 dB and
    // below it is cut to exactly 0.
    return dB <= -100.0 ? 0.0 : std::exp ((dB - 6.0) / 20.0);
}
} // namespace

// Writes one automation clip per insert volume or pan target and records each block it used in
// `envelopesTaken`. It has to run before `noteEnvelopesLeftOut`, which reports the envelopes with
// points that are not in that set.
void ReaperImporter::importEnvelopes()
{
    bool muteEnvelope = false;
    for (const auto& t : tracks)
    {
        // The track's static level is added to every point in dB, since the clip drives the fader
        // itself: a track at 0.5 (about -6 dB) with a point at 1.0 ends up at about -6 dB.
        const auto volumeOffset = gainToDb (t.block->getDouble ("VOLPAN", 0, 1.0));
        // The order is a priority: both volume names lead to the same target, as do both pan
        // names, and the first one with points claims it.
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
            // One clip per target. A block skipped here is not marked as taken, so it is still
            // reported later.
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
            // Leaves a beat after the last point: points from beat 4 to beat 12 make a clip 9
            // beats long.
            clip.length = std::max (1.0, beats.back() - clip.start + 1.0);

            const auto& range = parameter->getValueRange();
            int beyondTop = 0;
            for (size_t i = 0; i < points.size(); ++i)
            {
                double value;
                // Volume goes through the fader curve. Pan changes sign and is limited to -1..1
                // and the parameter's own range before it is scaled to 0..1, so a point of 0.25
                // goes in as -0.25.
                if (isVolume)
                {
                    const auto dB = (double) gainToDb (points[i].value) + volumeOffset;
                    // Counted before the limit below hides it; the 0.01 dB margin keeps rounding
                    // from raising a note.
                    beyondTop += dB > faderTopDb + 0.01 ? 1 : 0;
                    value = faderPosition (juce::jlimit (-100.0, (double) faderTopDb, dB));
                }
                else
                    value = range.convertTo0to1 ((float) juce::jlimit (range.start, range.end, (float) juce::jlimit (-1.0, 1.0, -points[i].value)));
                value = juce::jlimit (0.0, 1.0, value);

                const auto position = std::max (0.0, beats[i] - clip.start);
                // Positions count from the clip's start. In a clip starting at 0, a jump point at
                // beat 4 followed by one at beat 8 is written at 4 and again at 7.999; the 0.002
                // beat minimum gap keeps the second after the first.
                clip.points.push_back ({ position, value });

                // A jump holds its value until just before the next point.
                if (points[i].shape == 1 && i + 1 < points.size() && beats[i + 1] - beats[i] > 0.002)
                    clip.points.push_back ({ std::max (0.0, beats[i + 1] - 0.001 - clip.start), value });
            }
            session.editModel().automationClips.push_back (std::move (clip));
            // Blocks are known by address, so the later walk must go over the same node tree.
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
            // Marked even though nothing is imported, so that the walk doesn't list them again
            // beside the single note below.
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
            // The index is raised by one for the user: 3 reads as "parameter 4".
            const auto what = envelope.name == "PROGRAMENV"
                                ? juce::String ("program")
                                : "parameter " + juce::String (ReaperProject::toInt (envelope.params[0]) + 1);
            return "envelope of " + (plugin.isNotEmpty() ? plugin + "'s " : juce::String ("a plugin's ")) + what;
        }

        // The master's blocks share the track wording: "MASTERVOLENV2" is looked up as "VOLENV2".
        auto key = envelope.name;
        if (key.startsWith ("MASTER"))
            key = key.substring (6);
        // The same block name means something else inside an item, so the take table goes first;
        // names it lacks fall through to the general one.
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
        // A point needs at least "PT" and two values; other lines of the block don't count.
        for (const auto& entry : envelope.items)
            points += entry.isLine() && entry.tokens.size() >= 3 && entry.tokens[0] == "PT" ? 1 : 0;
        return points;
    }
}

// Walks the whole block tree, gathers the envelopes that have points but were not taken, and adds
// one note per owner and kind. It only reads `envelopesTaken`, so `importEnvelopes` must have
// filled it.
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
    // Envelopes lying outside any track's block are put down to the master.
    std::deque<Place> pending { { &project, "Master" } };
    while (! pending.empty())
    {
        const auto place = pending.front();
        pending.pop_front();
        // Starts empty for each block and follows the file's order: a parameter envelope belongs
        // to the last plug-in block before it among its siblings.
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
                // The tempo envelope would otherwise carry the name of the block it lies in, such
                // as "Master".
                const auto owner = child.name == "TEMPOENVEX" ? juce::String ("The project") : place.owner;
                auto same = std::find_if (leftOut.begin(), leftOut.end(),
                                          [&] (const auto& l) { return l.owner == owner && l.noun == noun; });
                if (same == leftOut.end())
                {
                    leftOut.push_back (LeftOut { owner, noun });
                    // Adding may move the vector's storage, so the iterator is taken afresh.
                    same = std::prev (leftOut.end());
                }
                ++same->envelopes;
                same->points += countPoints (child);
                continue;
            }

            // Blocks at depth 31 are the last to be visited; envelopes directly inside them are
            // still reported.
            if (place.depth + 1 >= deepest)
                continue;
            // Once below an item, every deeper block counts as in it, which selects the take
            // wording.
            Place next { &child, place.owner, place.inItem || child.name == "ITEM", place.depth + 1 };
            if (child.name == "TRACK")
                for (const auto& t : tracks)
                    if (t.block.get() == &child)
                        next.owner = t.name;
            pending.push_back (next);
        }
    }

    // Two take volume envelopes of 3 and 5 points on "Bass" become "Bass: 2 take volume envelopes
    // (8 points) weren't brought in." Only the first "envelope" is made plural, which also suits
    // "envelope of a plugin's program".
    for (const auto& l : leftOut)
        result.notes.add (l.owner + ": "
                          + (l.envelopes == 1 ? "the " + l.noun : juce::String (l.envelopes) + " " + l.noun.replaceFirstOccurrenceOf ("envelope", "envelopes"))
                          + " (" + plural (l.points, " point", " points") + (l.envelopes == 1 ? ") wasn't" : ") weren't") + " brought in.");
}

} // namespace reaperimport
