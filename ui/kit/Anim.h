#pragma once

// The interface's animation clock: one shared 60 Hz ticker that every small
// animation (menu fades, knob and fader resets, button hovers, panel openings)
// registers its steps with, the shared exponential follower, and the one
// setting that turns motion off ("ui.reduceMotion").
//
// One timer serves every animation and stops itself when the last step ends,
// so a quiet interface wakes no timer at all. Everything here belongs to the
// message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Anim
{
/** False when the settings store is open and "ui.reduceMotion" is on.
    Message thread (read from the store on every call). */
bool motionAllowed();

/** The clock the interface's animations and timed gestures read, in
    milliseconds: JUCE's high-resolution counter, unless a ManualClock is
    standing in for it. Message thread. */
double nowMs();

/** Stands in for the interface's clock while it lives, so that tests move
    time by hand instead of racing the real one. One at a time. */
class ManualClock
{
public:
    explicit ManualClock (double startMs = 1000.0);
    ~ManualClock();

    void advance (double ms)        { now += ms; }
    double now;

    JUCE_DECLARE_NON_COPYABLE (ManualClock)
};

/** The one 60 Hz clock of the interface. A step returns true to run again on
    the next tick; a step bound to a component is dropped once that component
    is deleted. Steps run in the order they were added; a step added during a
    tick first runs on the next one, ahead of this tick's survivors.

    The single instance is deleted with JUCE's other singletons at shutdown,
    while the message manager still exists (a plain function-local static would
    outlive it and stop its timer against a gone timer thread). */
class Ticker : private juce::Timer,
               public juce::DeletedAtShutdown
{
public:
    using Step = std::function<bool()>;

    /** Made on first use. Message thread. */
    static Ticker& instance();

    /** Registers a step (component may be null: the step then runs until it
        returns false) and starts the clock when it is idle. Message thread. */
    void add (juce::Component* component, Step step);

    /** One tick, as the timer runs it. Message thread. */
    void tick();

    /** Whether the clock runs: it has steps to run. */
    bool isRunning() const noexcept             { return running; }
    int getNumSteps() const noexcept            { return (int) entries.size(); }

    /** While on, the clock never starts its timer: tests call tick() themselves
        and may pump the message loop without animations moving under them. */
    void setDrivenByHand (bool byHand);

    ~Ticker() override;

    JUCE_DECLARE_SINGLETON (Ticker, false)

private:
    Ticker() = default;

    struct Entry
    {
        juce::Component::SafePointer<juce::Component> component;
        bool bound = false;
        Step step;
    };

    std::vector<Entry> entries;
    bool running = false, drivenByHand = false;

    void timerCallback() override               { tick(); }
    void updateTimer();

    JUCE_DECLARE_NON_COPYABLE (Ticker)
};

/** Runs a window's opening animation: `frame` is called once a tick while it
    returns true, and no longer once the window is deleted. With motion turned
    off nothing runs and the window simply appears. Message thread. */
void openWindow (juce::Component& window, Ticker::Step frame);

/** An exponential follower: the owner sets target and calls step on each tick
    until it returns false. A value that has settled forgets its step time, so
    the next movement begins with a nominal 16 ms step rather than a jump. */
struct Smoothed
{
    float current = 0.0f;
    float target = 0.0f;
    double lastStepMs = 0.0;        // 0: not moving

    /** Moves current towards target so that about 95 % of the distance is
        covered after tauMs; returns true while still moving. With motion
        turned off it lands on the target at once. Message thread. */
    bool step (float tauMs);

    /** The rule behind step, for any follower: after `elapsedMs`, the part of the
        remaining distance covered with an e-fold time of `efoldMs`. */
    static float coveredFraction (double elapsedMs, double efoldMs);
};

/** The elapsed time a follower may use for one step: 16 ms on its first step
    (last = 0), else now - last limited to 0..100 ms, so that a stalled message
    loop makes a value jump at most one capped step. */
double stepElapsedMs (double lastStepMs, double nowMs);
} // namespace Anim
