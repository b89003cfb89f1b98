#pragma once

// The audio device policies the main timer runs every half second while the
// transport is idle: closing the device while the program is in the
// background ("audio.releaseInBackground") and reopening it in front, and a
// buffer of 1024 samples or more while nothing is armed ("audio.biggerBuffer").
//
// The user's own buffer size is remembered per device type under
// "audio.buffer.<type>". A size is the user's unless the policy itself set it:
// so a buffer of 1024 or more chosen by the user is kept as it is, and the
// policy returns to whatever the user last chose. A device that does not take
// a size it was asked for (a JACK server fixes its own) is not asked again
// until something changes. Message thread.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>

namespace engine { class DeviceManager; }

class DevicePolicies
{
public:
    // What one run of the buffer policy decides, from what it sees.
    struct BufferInputs
    {
        bool biggerBuffer = false;           // "audio.biggerBuffer"
        bool anyLaneArmed = false;
        int current = 0;                     // the device's buffer size now
        std::optional<int> stored;           // "audio.buffer.<type>"
        std::optional<int> lastSetByPolicy;  // the size this policy last applied to this device
        juce::Array<int> available;          // the device's buffer sizes
    };
    struct BufferDecision
    {
        std::optional<int> store;            // a new user's size to remember
        std::optional<int> apply;            // a size to give the device
        bool operator== (const BufferDecision& o) const { return store == o.store && apply == o.apply; }
    };
    static BufferDecision decideBuffer (const BufferInputs&);

    static constexpr int bigBufferSize = 1024;

    // What the policies read of the rest of the program; all may be replaced by tests.
    struct Context
    {
        std::function<bool()> transportBusy;           // playing or recording
        std::function<bool()> anyLaneArmed;
        std::function<bool()> inForeground = [] { return juce::Process::isForegroundProcess(); };
        std::function<bool (const juce::String&, bool)> getBool;
        std::function<std::optional<int> (const juce::String&)> getStoredInt;
        std::function<void (const juce::String&, int)> storeInt;   // stores and writes the settings at once
        // Whether a device is still opening (nothing to decide on until it has).
        std::function<bool()> deviceOpening;
        // Gives the device a new setup as the chosen one (the engine's device
        // manager, which remembers it); empty: the JUCE device manager's own.
        std::function<void (const juce::AudioDeviceManager::AudioDeviceSetup&)> applySetup;
    };

    DevicePolicies (juce::AudioDeviceManager&, Context);

    // One run, inside the activity "audio device policies (background / buffer)".
    void apply();

    bool isReleased() const noexcept { return released; }

    // Opens the devices at start: the system's default (ALSA, or a running JACK
    // server), else the first other type that opens one, else the null device.
    // Returns at once: a device opens on the device manager's thread, and the
    // next type is tried when one has failed. Once a device is open, `settled`
    // is told, for the program to say once, what it means to be on the null
    // device; empty on a real device.
    static void openStartDevice (engine::DeviceManager&, int defaultInputs, int defaultOutputs,
                                 std::function<void (const juce::String& notice)> settled);

    // The context of the program: the settings store, and callbacks for the rest.
    static Context settingsContext (std::function<bool()> transportBusy, std::function<bool()> anyLaneArmed);

private:
    juce::AudioDeviceManager& devices;
    Context context;
    bool released = false;

    juce::String lastDeviceKey;          // type, name and rate of the device the two below belong to
    std::optional<int> lastSetByPolicy;
    std::optional<int> refusedSize;      // a size the device did not take
};
