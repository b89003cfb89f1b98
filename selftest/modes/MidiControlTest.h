#pragma once

// "--midicontrol-test": the MIDI control channel from end to end on a demo
// project: which instrument it plays by port and MIDI channel, which channels
// the keyboard plays, the six controls and their CCs in playback and renders,
// control moves recorded into lanes (in the Sequencer and into arrangement
// blocks), a moved control not fought by its old take, controller links with
// and without omni, saving and opening, the fader curves with their defaults
// and the window's curve settings, and the MIDI input meter. With
// TOLVA_CURVES_PNG set, pictures of the window go to that base path.
// Message thread; it runs nested message loops.

namespace engine { class Engine; }

namespace SelfTest
{
/** Prints its check lines and "MIDI CONTROL PASS" or "MIDI CONTROL FAIL";
    returns the verdict. A control channel that cannot be made, a failed save
    or a project that does not open again print a "FAIL..." line and return
    false without a verdict line. Leaves the demo flag set. */
bool midiControlTest (engine::Engine&);
} // namespace SelfTest
