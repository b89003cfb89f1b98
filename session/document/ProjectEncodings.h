#pragma once

#include "session/model/SessionRecords.h"

/** How values are spelt in the project document and in undo snapshots. */
namespace ProjectEncodings
{
    /** Eight upper-case hex digits, alpha first. */
    juce::String colourToText (juce::Colour);
    /** Shifts every hex digit in, four bits at a time (other characters are
        skipped, so only the last eight count); empty gives transparent black. */
    juce::Colour colourFromText (const juce::String&);

    /** Splits at a separator keeping empty entries; an empty text has none. */
    juce::StringArray split (const juce::String& text, juce::juce_wchar separator);

    /** The shortest text that reads back as exactly this value: a saved and
        reopened project holds the very numbers it had, so it sounds the same.
        A float is spelt as a float ("0.1", not the double nearest to it). */
    juce::String number (double value);
    juce::String number (float value);

    /** Spells every real-valued property in the tree, and in its children, by
        number (double): JUCE writes a double attribute with fewer digits than
        it takes to read the same double back. */
    void spellRealsExactly (juce::ValueTree&);

    // Typed reads of one attribute. A missing attribute gives the default; a
    // real that is not finite (a damaged "nan" or "inf") gives the default too,
    // since positions and levels that are not numbers would spread through
    // every later calculation.
    int readInt (const juce::ValueTree&, const juce::Identifier&, int defaultValue);
    double readReal (const juce::ValueTree&, const juce::Identifier&, double defaultValue);
    bool readBool (const juce::ValueTree&, const juce::Identifier&, bool defaultValue);
    juce::String readText (const juce::ValueTree&, const juce::Identifier&);
    double textToReal (const juce::String&, double defaultValue = 0.0);
}

juce::String encodeNoteList (const std::vector<SessionRecords::Note>&);
std::vector<SessionRecords::Note> decodeNoteList (const juce::String&);
