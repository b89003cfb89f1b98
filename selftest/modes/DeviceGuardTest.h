#pragma once

// "--device-guard-test": whether the workstation keeps the audio device the
// user chose (JACK) across a close on purpose, an unexpected drop and a switch
// to another driver. Runs with no project, the message loop going while it
// waits, so the device and the engine's own timers work as in ordinary use.
// Message thread.

namespace engine { class Engine; }

namespace SelfTest
{
/** Runs every step even after a failed one, prints the check lines and the
    verdict "DEVICE GUARD PASS" or "DEVICE GUARD FAIL", and returns the verdict. */
bool deviceGuardTest (engine::Engine&);
} // namespace SelfTest
