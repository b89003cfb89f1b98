#pragma once

// "--controller-test": the project's MIDI-controller mapping without any
// hardware. Made-up messages of a control surface (a motorised fader sending
// pitch bend, endless encoders, absolute knobs) go into a test project's
// controller input; MIDI learn must tell the kinds apart, drive the volumes
// they were learnt for, keep the linked controls from the instruments, take a
// fader flicked while learning as absolute, heal a link wrongly made relative,
// keep the links through saving and opening, and key bindings must move a
// volume and take a key from another action. Runs with no main window, on the
// message thread.

namespace engine { class Engine; }

namespace SelfTest
{
/** Prints one label-form line a check (every check runs even after a failed
    one) and "CONTROLLER PASS" or "CONTROLLER FAIL"; returns the verdict. */
bool controllerTest (engine::Engine&);
} // namespace SelfTest
