#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Where the project's windows and panels were: which mixer strips are docked,
    whether the loudness panel shows and floats and where, and the panel state
    the main window keeps in the project's `UI` element.

    It is not part of the project's content: the Session holds it beside its
    model, and the project file stores it in the places the document has always
    kept it (attributes of the root and of each INSERT, and the UI element).
    Used on the message thread only. */
struct WindowLayout
{
    juce::ValueTree panels;             // the document's UI element; invalid when there is none
    bool masterDocked = false;
    bool loudnessShown = true;
    bool loudnessFloating = false;
    juce::String loudnessWindow;        // the floating loudness panel's place; empty for the default
    std::vector<bool> dockedInserts;    // index = insert number - 1; missing entries are not docked

    /** Insert numbers are 1-based; 0 (or below) is the master. */
    bool isInsertDocked (int insert) const;
    void setInsertDocked (int insert, bool docked);
};
