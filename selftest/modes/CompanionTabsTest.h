#pragma once

// The companion web app's tabs end to end against the running workstation:
// the app's install files, the virtual MIDI input and a note from the phone
// heard on the master, the mixer commands, a MIDI-control channel's faders,
// channel selection, the project's scale and a Sampler's pads. The companion
// server runs it when "--companion-tabs-test" is on the command line, 2000 ms
// after the main window made the server; it prints label-form lines and
// "COMPANION TABS PASS" or "... FAIL", sets the exit code and quits.

class CompanionServer;
class Session;

namespace SelfTest
{
/** The test itself, on the message thread (it runs nested message loops):
    the check lines; the result for the verdict. */
bool companionTabsTest (CompanionServer&, Session*);

/** Hands companionTabsTest to the companion server (before the main window is made). */
void installCompanionTabsTest();
} // namespace SelfTest
