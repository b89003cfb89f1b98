#pragma once

// What a bundle of ours costs while nothing happens. Each bundle carries its
// own JUCE, and on Linux JUCE's VST3 wrapper runs that JUCE's messages on a
// thread of its own until a host's run loop takes them over. That thread looks
// for work and, finding none, sleeps one millisecond: a thousand wakes a second
// for every loaded bundle, editor or not.
//
// A VST3 host offers a plug-in its run loop (Steinberg::Linux::IRunLoop) only
// through the frame of an open editor, and there the wrapper already hands
// every file descriptor JUCE listens on to that loop and stops its own thread.
// For the rest of the time this keeps the wrapper's thread asleep in poll()
// on those same descriptors (the message queue's, the display's, any a plug-in
// registers), so it wakes only when a message, a timer or an event is there.
//
// It does so from inside the wrapper's loop: a descriptor that is always
// readable has a callback that waits. While a host's loop drives JUCE the
// descriptor is disarmed (the host's thread never waits here); once the
// wrapper's thread runs again a one-second timer arms it again.
//
// One per bundle: the bundle build routes the wrapper's making of a processor
// through startForThisBundle (BundleEntry.cpp), whatever the processor, and
// the loop lives until the bundle's JUCE shuts down. Built into bundles only.

#include <juce_core/juce_core.h>

#include <memory>

namespace tolva
{
class IdleMessageLoop
{
public:
    IdleMessageLoop();
    ~IdleMessageLoop();

    /** The host's thread, once JUCE is up (the wrapper makes a processor):
        the bundle's loop, made the first time. */
    static void startForThisBundle();

private:
    struct Wrapper;
    struct Rest;
    struct Rearm;
    std::unique_ptr<Wrapper> messageThread; // the wrapper's thread, kept alive while this lives
    std::shared_ptr<Rest> rest;
    std::unique_ptr<Rearm> rearm;

    JUCE_DECLARE_NON_COPYABLE (IdleMessageLoop)
};
} // namespace tolva
