// The undo history as a list for the history view: a label and time per
// step, the present state between the undo and the redo side, and jumps to any
// entry. Labels come from comparing neighbouring snapshots section by section
// and are cached in the entries once made.

#include "session/Session.h"

namespace
{
    struct Section
    {
        const char* type;
        const char* singular;
        const char* plural;
        const char* changeText;
    };

    const Section sections[] {
        { "PLACEMENTS", "block", "blocks", "Edit blocks" },
        { "AUDIOITEMS", "audio item", "audio items", "Edit audio items" },
        { "AUTOMATION", "automation clip", "automation clips", "Edit automation" },
        { "MARKERS", "marker", "markers", "Edit markers" },
        { "SEQUENCES", "Sequence", "Sequences", "Edit notes" },
        { "LANES", "Track", "Tracks", "Tracks" },
        { "INSERTS", "Mixer track", "Mixer tracks", "Mixer tracks" },
        { "CHANNELS", "channel", "channels", "Channels" },
        { "MIXER", nullptr, nullptr, "Mixer" },
    };

    bool sameBpm (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        const double x = a.getProperty ("bpm", 0.0), y = b.getProperty ("bpm", 0.0);
        return std::abs (x - y) <= std::max (std::numeric_limits<double>::min(),
                                             std::numeric_limits<double>::epsilon() * std::max (std::abs (x), std::abs (y)));
    }

    juce::String paramsLabel (const juce::ValueTree& params)
    {
        return params.getProperty ("label", "Parameter").toString();
    }
}

juce::String Session::describeHistoryStep (const juce::ValueTree& from, const juce::ValueTree& to)
{
    if (from.hasType ("PARAMS"))
        return paramsLabel (from);

    const auto tag = from.getProperty ("tag").toString();
    if (tag == "midiImport")   return "Import MIDI";
    if (tag.startsWith ("tempo")) return "Tempo";
    if (tag == "timesig")      return "Time signature";
    if (tag == "steps")        return "Steps";

    juce::StringArray parts;
    if (! sameBpm (from, to))
        parts.add ("Tempo");

    for (const auto& section : sections)
    {
        const auto a = from.getChildWithName (section.type), b = to.getChildWithName (section.type);
        if ((! a.isValid() && ! b.isValid()) || (a.isValid() && b.isValid() && a.isEquivalentTo (b)))
            continue;

        const int countA = a.getNumChildren(), countB = b.getNumChildren();
        if (section.singular != nullptr && countA != countB)
        {
            const int m = std::abs (countB - countA);
            parts.add (juce::String (countA < countB ? "Add " : "Delete ")
                       + (m == 1 ? juce::String (section.singular) : juce::String (m) + " " + section.plural));
        }
        else
        {
            parts.add (section.changeText);
        }
    }

    parts.removeDuplicates (false);
    if (parts.isEmpty())
        return from.getChildWithName ("PARAMS").isValid() ? "Parameters" : "Edit";
    if (parts.size() <= 2)
        return parts.joinIntoString (", ");
    return parts[0] + ", " + parts[1] + ", ...";
}

std::vector<Session::HistoryEntry> Session::getHistoryEntries (int& current)
{
    std::vector<HistoryEntry> list;
    list.push_back ({ projectFile != juce::File() ? "Opened" : "Start", 0 });

    juce::ValueTree presentState;
    auto present = [&]
    {
        if (! presentState.isValid())
            presentState = createSnapshot();
        return presentState;
    };

    for (size_t i = 0; i < undoStack.size(); ++i)
    {
        const auto& entry = undoStack[i];
        const juce::int64 time = entry.getProperty ("time", 0);
        if (entry.hasType ("PARAMS"))
        {
            list.push_back ({ paramsLabel (entry), time });
            continue;
        }
        if (entry.hasProperty ("nextLabel"))
        {
            list.push_back ({ entry.getProperty ("nextLabel").toString(), time });
            continue;
        }

        juce::ValueTree next;
        for (auto j = i + 1; j < undoStack.size() && ! next.isValid(); ++j)
            if (undoStack[j].hasType ("SNAPSHOT"))
                next = unpackSnapshot (undoStack[j]);

        const bool nextIsStored = next.isValid();
        const auto label = describeHistoryStep (unpackSnapshot (entry), nextIsStored ? next : present());
        if (nextIsStored)
            undoStack[i].setProperty ("nextLabel", label, nullptr);   // lands in the stored (packed or not) entry
        list.push_back ({ label, time });
    }

    current = (int) undoStack.size();

    juce::ValueTree from;
    for (auto i = redoStack.size(); i > 0; --i)
    {
        auto& entry = redoStack[i - 1];
        const juce::int64 time = entry.getProperty ("time", 0);
        if (entry.hasType ("PARAMS"))
        {
            list.push_back ({ paramsLabel (entry), time });
            continue;
        }

        const auto unpacked = unpackSnapshot (entry);
        if (entry.hasProperty ("prevLabel"))
        {
            list.push_back ({ entry.getProperty ("prevLabel").toString(), time });
        }
        else
        {
            auto start = (from.isValid() ? from : present()).createCopy();
            if (entry.hasProperty ("prevTag"))
                start.setProperty ("tag", entry.getProperty ("prevTag"), nullptr);
            const auto label = describeHistoryStep (start, unpacked);
            entry.setProperty ("prevLabel", label, nullptr);
            list.push_back ({ label, time });
        }
        from = unpacked;
    }
    return list;
}

bool Session::goToHistoryStep (int n)
{
    flushParameterUndo();
    while ((int) undoStack.size() > n)
        if (! undo())
            return false;
    while ((int) undoStack.size() < n && ! redoStack.empty())
        if (! redo())
            return false;
    return true;
}
