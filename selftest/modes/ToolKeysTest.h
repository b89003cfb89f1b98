#pragma once

// "--toolkeys-test": the tool keys of the key bindings act on the piano roll
// while it is the editor being worked in and on Tracks otherwise, a held tool
// key gives the tool back when it comes up, and a tool the piano roll lacks
// (Slide) changes nothing there. Runs once per process in the ordinary
// workstation, with the main window; adds a synth channel and leaves it.
// Message thread (it runs the message loop while it waits).

class MainComponent;

namespace SelfTest
{
/** Prints one label-form line per check and "PASS" or "FAIL"; returns the
    verdict. A second call in the same process returns false at once. */
bool toolKeysTest (MainComponent&);
} // namespace SelfTest
