#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <vector>

namespace engine
{

/** One note of a MIDI clip (NOTE element: p, b, l, v, c). */
struct MidiNote
{
    int noteNumber = 60;
    double startBeat = 0.0;         // relative to the clip start
    double lengthInBeats = 1.0;
    int velocity = 100;             // 0..127
    int colour = 0;
    juce::ValueTree state;
};

/** One controller event (CONTROL element: b, type, val). Types 0..127 are
    controllers, whose values are the 7-bit value x 128; pitchWheelType is the
    pitch wheel with its 14-bit value. */
struct MidiControllerEvent
{
    static constexpr int pitchWheelType = 4101;

    double beat = 0.0;
    int type = 0;
    int value = 0;
    juce::ValueTree state;
};

/** The notes and controller events of a MIDI clip, kept as NOTE and CONTROL
    children of its SEQUENCE element. Read straight from the tree, so loading a
    clip costs nothing until it is asked. */
class MidiList
{
public:
    MidiList() = default;
    explicit MidiList (const juce::ValueTree& sequenceState) : state (sequenceState) {}

    juce::ValueTree state;

    void clear (juce::UndoManager*);

    MidiNote addNote (int noteNumber, double startBeat, double lengthInBeats, int velocity, int colourIndex,
                      juce::UndoManager*);
    MidiControllerEvent addControllerEvent (double beat, int controllerType, int value, juce::UndoManager*);

    std::vector<MidiNote> getNotes() const;
    std::vector<MidiControllerEvent> getControllerEvents() const;
    int getNumNotes() const;

    static bool isValidControllerType (int type) noexcept   { return (type >= 0 && type <= 127) || type == MidiControllerEvent::pitchWheelType; }
};

} // namespace engine
