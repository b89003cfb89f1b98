#pragma once

// The workstation's command vocabulary: every action a key, a key-binding
// macro or the settings window's key list can run, with its stable id (what
// the user's stored key bindings name), its label, its group and its default
// key, in the order they are registered and listed. The menus and the top bar
// name actions by these ids. Plain data; what each action does is the main
// component's (MainActions.cpp).

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ActionTable
{
struct Row
{
    const char* id;
    const char* label;
    const char* group;       // "Transport", "File", "Edit", "Markers", "Sequencer", "Mixer" or "View"
    const char* defaultKey;  // JUCE's key description ("ctrl + S"), or "" for none
};

// Every row, in registration order.
const std::vector<Row>& rows();

// The row of an id, or null.
const Row* find (const juce::String& id);

// The row's default keys (none, or one).
juce::Array<juce::KeyPress> defaultKeys (const Row& row);

// The seven tools' ids, by tool index (0 Point ... 6 Mute).
const juce::StringArray& toolIds();
} // namespace ActionTable
