#pragma once

#include "engine/hosting/AutomationCurve.h"
#include "lockfree/LockFreeQueue.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <vector>

namespace engine
{

class AutomatableParameter;

/** How a parameter's automation and the user's moves meet while the transport plays.
    - off:   the curve is not played; the parameter keeps the value it is given.
    - read:  the curve is played; moves are not written (the default).
    - touch: while the user holds the control its moves are written over the curve;
             on release the curve takes over again after a short glide.
    - latch: as touch, but after the release the last value is written on until the
             transport stops (then the glide back).
    - write: from the start of playing to the stop, the parameter's value (moved or
             not) is written over everything that was there. */
enum class AutomationMode
{
    off, read, touch, latch, write
};

/** Writes the user's moves of parameters into their curves while the transport plays.

    A move, a gesture's start and its end may come from any thread (the UI, a control
    surface's thread, a hosted plug-in's audio thread): each is queued lock-free with
    the Edit time it was made at, and nothing else is done on that thread, so the audio
    thread never touches a curve. The message thread takes the queue every few
    milliseconds and keeps the moves of each running pass. A pass is written into the
    curve when it ends (a touch's release, the stop for latch and write), as one undo
    step for the passes that end together. While a pass runs its parameter is held off
    its curve (AutomatableParameter::isAutomationOverridden()), so playback plays what
    the user does.

    The transport owns one per Edit and tells it when playing starts and stops; the
    parameters reach it through their PluginHost. */
class AutomationRecorder : private juce::Timer
{
public:
    /** `editTimeNow` gives the Edit time being heard; it is called on the message
        thread only. A move made there is stamped with it; a move made on another
        thread with its value as the message thread last read it (every 10 ms while
        playing). */
    explicit AutomationRecorder (std::function<double()> editTimeNow);
    ~AutomationRecorder() override;

    /** How long the written pass takes to return to the curve it replaced. */
    static constexpr double returnGlideSeconds = 0.1;

    //==============================================================================
    // Any thread (the parameters call these). Lock-free; a move that finds the
    // queue full is dropped (the pass keeps the moves before and after it).
    void gestureBegan (AutomatableParameter&) noexcept;
    void valueMoved (AutomatableParameter&, float value) noexcept;
    void gestureEnded (AutomatableParameter&) noexcept;

    bool isPlaying() const noexcept             { return playing.load (std::memory_order_acquire); }

    //==============================================================================
    // Message thread.
    /** The transport started playing at this Edit time: parameters in write mode start a pass. */
    void playStarted (double editTime);
    /** The transport stopped at this Edit time: every running pass is written. */
    void playStopped (double editTime);

    /** A parameter's mode changed (a write-mode parameter is remembered for the next start). */
    void modeChanged (AutomatableParameter&);
    /** A parameter is going: its queued moves and its pass are dropped. */
    void forget (AutomatableParameter&);

    /** Takes the queued moves into the running passes and writes the passes that
        ended. A timer calls it; tests may call it directly. */
    void takeQueued();

    /** How many passes are running (tests and displays). */
    int getNumRunningPasses() const noexcept    { return (int) passes.size(); }

private:
    enum class Kind : int { begin, move, end };

    struct Event
    {
        AutomatableParameter* parameter = nullptr;     // holds a reference while queued
        Kind kind = Kind::move;
        double time = 0.0;
        float value = 0.0f;
    };

    struct Pass
    {
        AutomatableParameter* parameter = nullptr;     // holds a reference while the pass runs
        AutomationMode mode = AutomationMode::read;
        double start = 0.0;
        float startValue = 0.0f;
        std::vector<AutomationPoint> moves;
        bool held = false;              // the user holds the control now
        float lastValue = 0.0f;
    };

    const std::function<double()> timeNow;
    lockfree::LockFreeQueue<Event> queue { 8192 };
    std::atomic<bool> playing { false };
    std::atomic<double> lastTime { 0.0 };
    double now() noexcept;                              // any thread
    std::vector<Pass> passes;
    std::vector<AutomatableParameter*> writers;        // write mode, each holding a reference

    void post (AutomatableParameter&, Kind, float value) noexcept;
    void handle (const Event&);
    Pass* findPass (AutomatableParameter&);
    Pass& startPass (AutomatableParameter&, AutomationMode, double time, float value);
    void endPasses (const std::vector<size_t>& indexes, double endTime);
    static void writePass (Pass&, double endTime);

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (AutomationRecorder)
};

} // namespace engine
