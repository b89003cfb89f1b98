#pragma once

// The main window's heartbeat, 30 ticks a second: the loading card while a
// project opens, the audio device policies every 15th tick, the instruments'
// output check and the watch over the chosen audio device once a second, the autosave count
// (1800 ticks a minute, "backup.autosaveMinutes", held while the transport
// runs), the interface's own per-tick work and the window title. The main
// component starts it; tests call tick() by hand. Message thread.

#include "ui/main/DeviceWatch.h"

#include <juce_events/juce_events.h>

#include <functional>

class ProjectLife;
class DevicePolicies;
class Session;

class MainTimer final : private juce::Timer
{
public:
    static constexpr int ticksPerSecond = 30;
    static constexpr int ticksPerMinute = 60 * ticksPerSecond;

    struct Parts
    {
        std::function<bool()> transportBusy;                  // playing or recording
        // Whether the interface around the Session exists (its steps wait for it).
        std::function<bool()> interfaceBuilt = [] { return true; };
        // The interface's own steps of a tick (top bar, panels, takes), after the autosave.
        std::function<void()> interfaceTick;
        std::function<void (const juce::String&)> setTitle;
        std::function<void (float progress, const juce::String& text)> updateLoadingCard;
        std::function<int()> autosaveMinutes;                 // default: "backup.autosaveMinutes", 2
        std::function<double()> nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
        // Once a second: multi-output instruments whose outputs changed get
        // theirs routed (default: the Session's check).
        std::function<void()> checkInstrumentOutputs;
        // Once a second: the watch over the chosen audio device (default: the
        // engine's devices, held off while the policies keep the device closed
        // or the transport records).
        std::function<void()> watchDevice;
        // Once a second, in the watch's place when set: the chosen audio device
        // guard's step (the settings' guard, which retries the user's device).
        std::function<void()> guardAudioDevice;
    };

    MainTimer (ProjectLife&, DevicePolicies*, Parts);
    ~MainTimer() override;

    void start() { startTimerHz (ticksPerSecond); }
    void stop() { stopTimer(); }

    void tick();

    int getAutosaveTicks() const noexcept { return autosaveTicks; }
    DeviceWatch& getDeviceWatch() noexcept { return deviceWatch; }

    // "<name>[*]  -  Tolva DAW", the name "Untitled" without a project file.
    static juce::String titleFor (const Session&);
    // The loading card's text after `seconds` at loader progress p.
    static juce::String loadingText (const juce::String& name, float progress, double seconds);

private:
    ProjectLife& life;
    DevicePolicies* policies;
    Parts parts;

    DeviceWatch deviceWatch;
    int policyTicks = 0, autosaveTicks = 0;
    juce::String lastTitle, lastCardText;
    float lastCardProgress = -1.0f;

    void timerCallback() override { tick(); }
};
