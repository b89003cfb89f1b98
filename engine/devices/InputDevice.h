#pragma once

#include "engine/util/LevelMeasurer.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>

namespace engine
{

class DeviceManager;

/** What an input device does with what it hears while nobody records it. */
enum class MonitorMode
{
    off,        // never passed on to its target tracks
    automatic,  // passed on while one of its targets is armed for recording
    on          // always passed on
};

/** An audio or MIDI input of the device manager. Settings are changed on the
    message thread; the audio and MIDI threads only read them. */
class InputDevice : public std::enable_shared_from_this<InputDevice>
{
public:
    enum class Type { wave, midi };

    InputDevice (DeviceManager& dm, Type t, const juce::String& deviceName) : deviceManager (dm), type (t), name (deviceName) {}
    virtual ~InputDevice() = default;

    DeviceManager& deviceManager;
    const Type type;

    bool isMidi() const noexcept                    { return type == Type::midi; }
    const juce::String& getName() const noexcept    { return name; }

    /** The name shown for it: its alias when one is set, else its name. */
    juce::String getAlias() const                   { return alias.isNotEmpty() ? alias : name; }
    void setAlias (const juce::String&);

    bool isEnabled() const noexcept                 { return enabled.load(); }
    virtual void setEnabled (bool);

    MonitorMode getMonitorMode() const noexcept     { return monitorMode.load(); }
    void setMonitorMode (MonitorMode m) noexcept    { monitorMode = m; }

    LevelMeasurer levelMeasurer;

protected:
    juce::String name, alias;
    std::atomic<bool> enabled { true };
    std::atomic<MonitorMode> monitorMode { MonitorMode::automatic };

    JUCE_DECLARE_NON_COPYABLE (InputDevice)
};

} // namespace engine
