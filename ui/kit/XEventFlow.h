#pragma once

// Keeps the X server's events reaching the program (JUCE 7.0.5, X11).
//
// JUCE reads the display's events only when its connection has data waiting.
// Every call that waits for an answer from the X server (where the pointer
// is, which window has the keyboard, a window's attributes: JUCE makes such
// calls from its own timers and handlers) reads whatever events came in the
// meantime into Xlib's queue, where nothing looks at them until more data
// reaches the connection. A click arriving at that moment waits, unseen, for
// the next event: one made without moving the mouse opens its menu only when
// the mouse moves again, and a second click made meanwhile closes the menu
// the first one opens as soon as both arrive. On a loaded machine the answers
// take longer and this happens often.
//
// Once started, a short timer looks at the queue (no call to the server)
// and, when events wait there, has the server send an empty message to
// JUCE's own hidden window: that wakes JUCE's reader, which reads the queue
// out and ignores the message. It runs until JUCE shuts down. Nothing
// without an X display. Message thread.

#include <juce_events/juce_events.h>

class XEventFlow : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** Starts the check for the rest of the program; later calls do nothing. */
    static void start();

    /** How long an event can wait in the queue at most. */
    static constexpr int checkIntervalMs = 20;

    ~XEventFlow() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (XEventFlow)

private:
    XEventFlow();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventFlow)
};
