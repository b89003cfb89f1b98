#pragma once

// "--drag-preview-test": how the Browser's sound preview answers the mouse,
// with every event sent through the main window's peer as real input would
// come: a click on an item on Tracks leaves a running preview alone, dragging
// the item stops it, pressing a file in the Browser plays it, dragging it out
// of the Browser stops the preview and the drop puts the file on Tracks; and
// the preview volume (dB to gain, stored, silent at the bottom). Runs once per
// process in the ordinary workstation, with the main window. Message thread
// (it runs the message loop while it waits).

class MainComponent;

namespace SelfTest
{
/** Prints one label-form line per check and "PASS" or "FAIL"; returns the
    verdict. A second call in the same process returns false at once. */
bool dragPreviewTest (MainComponent&);
} // namespace SelfTest
