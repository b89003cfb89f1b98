/*
 * Stores and reads a clip's notes and controller events directly as children of one ValueTree,
 * with no cached copy. The add methods clean their input, append a child and return it through the
 * same converter the getters use, so both give identical values. The getters build a new vector
 * sorted by beat on each call, whatever order the children are in.
 */
#include "engine/model/MidiList.h"
#include "engine/model/Identifiers.h"
#include "engine/util/ValueTreeUtils.h"

namespace engine
{

void MidiList::clear (juce::UndoManager* um)
{
    // Goes backwards so that a removal doesn't shift the indices still to be visited. Children of
    // other types stay.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto c = state.getChild (i);

        if (c.hasType (IDs::NOTE) || c.hasType (IDs::CONTROL))
            state.removeChild (i, um);
    }
}

static MidiNote noteFromTree (const juce::ValueTree& v)
{
    MidiNote n;
    // Limits apply to the returned copy only: a stored 200 reads as 127 while the tree keeps 200,
    // and a missing pitch reads as 60.
    n.noteNumber = juce::jlimit (0, 127, getInt (v, IDs::p, 60));
    n.startBeat = getDouble (v, IDs::b, 0.0);
    n.lengthInBeats = std::max (0.0, getDouble (v, IDs::l, 0.0));
    n.velocity = juce::jlimit (0, 127, getInt (v, IDs::v, 100));
    n.colour = getInt (v, IDs::c, 0);
    // Shares the tree node, so changes made through it reach the clip.
    n.state = v;
    return n;
}

static MidiControllerEvent controllerFromTree (const juce::ValueTree& v)
{
    MidiControllerEvent e;
    e.beat = getDouble (v, IDs::b, 0.0);
    e.type = getInt (v, IDs::type, 0);
    e.value = juce::jlimit (0, 16383, getInt (v, IDs::val, 0));
    e.state = v;
    return e;
}

MidiNote MidiList::addNote (int noteNumber, double startBeat, double lengthInBeats, int velocity, int colourIndex,
                            juce::UndoManager* um)
{
    juce::ValueTree v (IDs::NOTE);
    // The node has no parent yet, so its properties bypass the undo manager; the append below is
    // the one undoable step, and undoing it removes the whole note.
    v.setProperty (IDs::p, juce::jlimit (0, 127, noteNumber), nullptr);
    // A NaN beat would break the ordering the sort in getNotes() depends on.
    v.setProperty (IDs::b, std::isfinite (startBeat) ? startBeat : 0.0, nullptr);
    v.setProperty (IDs::l, std::isfinite (lengthInBeats) ? std::max (0.0, lengthInBeats) : 0.0, nullptr);
    v.setProperty (IDs::v, juce::jlimit (0, 127, velocity), nullptr);
    v.setProperty (IDs::c, colourIndex, nullptr);
    state.appendChild (v, um);
    return noteFromTree (v);
}

MidiControllerEvent MidiList::addControllerEvent (double beat, int controllerType, int value, juce::UndoManager* um)
{
    juce::ValueTree v (IDs::CONTROL);
    v.setProperty (IDs::b, std::isfinite (beat) ? beat : 0.0, nullptr);
    v.setProperty (IDs::type, controllerType, nullptr);
    // Controller value 127 is stored as 127 x 128 = 16256, within the 14-bit limit.
    v.setProperty (IDs::val, juce::jlimit (0, 16383, value), nullptr);
    state.appendChild (v, um);
    return controllerFromTree (v);
}

std::vector<MidiNote> MidiList::getNotes() const
{
    std::vector<MidiNote> notes;

    for (auto c : state)
        if (c.hasType (IDs::NOTE))
            notes.push_back (noteFromTree (c));

    // Stable, so notes on the same beat keep their tree order.
    std::stable_sort (notes.begin(), notes.end(), [] (const MidiNote& a, const MidiNote& b) { return a.startBeat < b.startBeat; });
    return notes;
}

std::vector<MidiControllerEvent> MidiList::getControllerEvents() const
{
    std::vector<MidiControllerEvent> events;

    for (auto c : state)
        if (c.hasType (IDs::CONTROL))
        {
            auto e = controllerFromTree (c);

            // Events of other types stay in the tree but aren't returned.
            if (isValidControllerType (e.type))
                events.push_back (e);
        }

    std::stable_sort (events.begin(), events.end(), [] (const MidiControllerEvent& a, const MidiControllerEvent& b) { return a.beat < b.beat; });
    return events;
}

int MidiList::getNumNotes() const
{
    int n = 0;

    for (auto c : state)
        if (c.hasType (IDs::NOTE))
            ++n;

    return n;
}

} // namespace engine
