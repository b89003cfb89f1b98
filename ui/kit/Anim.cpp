/*
 * Runs the registered animation steps from one timer and works out how far a follower moves on
 * each of them. Ticker::add and Ticker::tick both end in updateTimer, which starts or stops the
 * timer from two flags, running and drivenByHand. Smoothed::step takes its time from nowMs, so a
 * living ManualClock moves followers just as real time would.
 */
#include "ui/kit/Anim.h"

#include "settings/Settings.h"

#include <cmath>

namespace Anim
{
namespace
{
ManualClock* manualClock = nullptr;
}

bool motionAllowed()
{
    // The null test comes first so that the store is not read before it exists; until then motion
    // is allowed.
    return settings::appSettings == nullptr || ! settings::getBool ("ui.reduceMotion", false);
}

double nowMs()
{
    return manualClock != nullptr ? manualClock->now : juce::Time::getMillisecondCounterHiRes();
}

ManualClock::ManualClock (double startMs) : now (startMs)
{
    jassert (manualClock == nullptr);
    manualClock = this;
}

ManualClock::~ManualClock()
{
    manualClock = nullptr;
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (Ticker)

Ticker& Ticker::instance()
{
    return *getInstance();
}

Ticker::~Ticker()
{
    stopTimer();
    clearSingletonInstance();
}

void Ticker::add (juce::Component* component, Step step)
{
    JUCE_ASSERT_MESSAGE_THREAD
    entries.push_back ({ component, component != nullptr, std::move (step) });
    running = true;
    updateTimer();
}

void Ticker::tick()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Steps may add steps: they go to the emptied list and first run next tick.
    auto taken = std::move (entries);
    entries.clear();
    std::vector<Entry> survivors;

    for (auto& e : taken)
    {
        // A SafePointer reads null both for a step added without a component and for one whose
        // component has died, and bound tells the two apart.
        if (e.bound && e.component == nullptr)
            continue;

        if (e.step == nullptr || ! e.step())
            continue;

        // The step may have deleted its own component; it is dropped next tick.
        survivors.push_back (std::move (e));
    }

    for (auto& e : survivors)
        entries.push_back (std::move (e));

    running = ! entries.empty();
    updateTimer();
}

void Ticker::setDrivenByHand (bool byHand)
{
    drivenByHand = byHand;
    updateTimer();
}

void Ticker::updateTimer()
{
    if (running && ! drivenByHand)
    {
        // Starting a running timer again would restart its interval, so a burst of adds could put
        // off the next tick.
        if (! isTimerRunning())
            startTimerHz (60);
    }
    else
    {
        stopTimer();
    }
}

void openWindow (juce::Component& window, Ticker::Step frame)
{
    if (motionAllowed() && frame != nullptr)
        Ticker::instance().add (&window, std::move (frame));
}

//==============================================================================
double stepElapsedMs (double lastStepMs, double now)
{
    if (lastStepMs == 0.0)
        return 16.0;

    return juce::jlimit (0.0, 100.0, now - lastStepMs);
}

float Smoothed::coveredFraction (double elapsedMs, double efoldMs)
{
    return (float) (1.0 - std::exp (-elapsedMs / efoldMs));
}

bool Smoothed::step (float tauMs)
{
    const auto now = nowMs();
    const auto elapsed = stepElapsedMs (lastStepMs, now);
    lastStepMs = now;

    if (! motionAllowed())
    {
        current = target;
        lastStepMs = 0.0;
        return false;
    }

    // After three e-folds about 5 % of the distance is left, hence tauMs / 3. With tauMs 120 the
    // e-fold is 40 ms, and a 16 ms step covers about 0.33 of the gap. The lower bound keeps a
    // tauMs of 0 from dividing by zero.
    current += coveredFraction (elapsed, juce::jmax (1.0e-3, (double) tauMs / 3.0)) * (target - current);

    if (std::abs (current - target) > 0.0005f)
        return true;

    current = target;
    lastStepMs = 0.0;
    return false;
}
} // namespace Anim
