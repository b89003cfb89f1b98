#pragma once

// "--anim-test": the interface's motion, in the running workstation with a
// project that has blocks (the demo): an edit's result is there at once and
// then moves (a duplicated block slides in, what a redo brings back flashes,
// copied notes slide in, deleted notes leave fading ghosts), every animation
// ends after its time, a knob's double-click reset glides as one gesture, the
// Browser slides out and back, the Mixer fades in, a save starts the top
// bar's shimmer, and with "ui.reduceMotion" on nothing slides. A few moments
// are written as pictures ("anim_<name>.png" in the temporary folder) to be
// looked at. Runs once per process. Message thread (it runs the message loop
// while it waits).

class MainComponent;

namespace SelfTest
{
/** Prints one report-form line per check and "ANIM PASS" or "ANIM FAIL";
    returns the verdict. The loop's sweep is checked only `withPlayback`
    (a device that plays: the command line's "--jack"). Leaves
    "ui.reduceMotion" off. A second call in the same process returns false. */
bool animationTest (MainComponent&, bool withPlayback);
} // namespace SelfTest
