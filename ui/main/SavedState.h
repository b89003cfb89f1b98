#pragma once

// Reading the main window's saved interface state: the layout and window
// keys of the settings store and the attributes of a project's "UI" element.
// What was saved may be damaged (edited by hand, cut short, written by
// another version): a value that does not read as what its key holds gives
// the key's default, so a damaged value never becomes a silly layout, and
// the store itself is left as it is until the interface writes the key anew.
// Message thread.

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace SavedState
{
// A whole number written as text ("256", " -3 "); anything else is nothing.
std::optional<int> parseInt (const juce::String& text);
// A switch as the store writes one ("1"/"0", "true"/"false"); anything else is nothing.
std::optional<bool> parseBool (const juce::String& text);

// The settings store's value, or the default when the store is closed, the key
// is missing or its value is damaged.
int readInt (const juce::String& key, int defaultValue);
bool readBool (const juce::String& key, bool defaultValue);

// A project's "UI" attribute, or the default when it is missing or damaged.
int uiInt (const juce::ValueTree& ui, const juce::Identifier& attribute, int defaultValue);
bool uiBool (const juce::ValueTree& ui, const juce::Identifier& attribute, bool defaultValue);
} // namespace SavedState
