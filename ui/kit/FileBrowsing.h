#pragma once

// What every file chooser of the program does beyond JUCE's own browser (the
// one JUCE shows on Linux without a desktop's chooser): it opens in a folder
// that exists (JUCE's falls back to the program's working folder when given
// no start, and shows an empty list for a folder that has gone), and a full
// path to a file typed into its name box followed by Return chooses the file,
// as a double click on it does (JUCE only goes to its folder). The theme's
// look-and-feel hands every browser over as it is laid out. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace FileBrowsing
{
// Where a chooser asked to start at `asked` opens: the folder itself, or a
// file's folder, or the nearest folder above that exists; the user's home
// folder when nothing was asked or nothing of it exists.
juce::File startingFolder (const juce::File& asked);

// Takes a browser over once (later calls do nothing): moves it to its
// starting folder and makes Return on a typed full path choose the file.
void adopt (juce::FileBrowserComponent& browser, juce::TextEditor& filenameBox);
} // namespace FileBrowsing
