#pragma once

// The companion server checked from inside the running workstation, the way
// the phone's web app talks to it ("--companion-test"), and the companion
// served for a phone to be tried against ("--companion-serve"): both on the
// main window's project and the program's one companion server, on the
// message thread, with every request on a short-lived thread of its own so
// that the server, which the message thread feeds, can answer.

#include <juce_core/juce_core.h>

class CompanionServer;
class Session;
namespace engine { class Engine; }

namespace SelfTest
{
/** Report-form lines and "COMPANION PASS" or "COMPANION FAIL" (or
    "COMPANION FAIL: no session" with nothing else when the project or the
    server is missing); returns the verdict. Runs nested message loops. */
bool companionTest (engine::Engine&, Session*, const juce::String& commandLine);

/** Prepares the project (an optional film, two markers), starts the server on
    TOLVA_COMPANION_PORT (default 47830) and prints "companion: " with the
    addresses or the server's error; may keep the transport looping and stall
    the message thread now and then. Returns at once; the program keeps serving. */
void companionServe (engine::Engine&, Session*, const juce::String& commandLine);

/** Starts the server on `preferred`, a self-check's own port, or, when
    another program holds it (another test run on the machine), on a port the
    system has free, printing which; returns the port, 0 when none opened. */
int startOnTestPort (CompanionServer&, int preferred);

/** One answered "/frame" request of a connection kept open. */
struct FrameRecord
{
    int status = 0;
    juce::int64 frame = 0, length = 0;
    bool jpeg = false;
    double ms = 0.0;
};

/** Waits `delayMs`, asks the open connection for the frame after `lastGood`
    and reads the whole answer (waiting up to 4000 ms a time); appends its
    record and, on 200, makes its number the last good one. False when the
    request could not be written or the answer did not come. Any thread but
    the message thread. */
bool readFrameResponse (juce::StreamingSocket&, juce::int64& lastGood, std::vector<FrameRecord>&, int delayMs);

/** The "nothing newer" probe: after 600 ms, a request far ahead (answered
    or not), the newest frame, then the frame after it; true when that last
    answer is 204. Any thread but the message thread. */
bool fetchFrame (int port, juce::int64 lastSeen);
} // namespace SelfTest
