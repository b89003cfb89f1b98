#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace engine
{

class Engine;

/** The engine's audio and MIDI devices. It holds the JUCE device manager; opening
    devices is left to initialise(), so the program can add its own device types
    first. */
class DeviceManager : public juce::ChangeBroadcaster
{
public:
    explicit DeviceManager (Engine&);
    ~DeviceManager() override;

    /** Opens the devices with these default channel counts; returns the error text
        of the device manager (empty on success). */
    juce::String initialise (int defaultNumInputs = 512, int defaultNumOutputs = 512);
    bool isInitialised() const noexcept                     { return initialised; }

    juce::AudioDeviceManager deviceManager;

    double getSampleRate() const;
    int getBlockSize() const;

    /** Above this CPU proportion the engine's callback outputs silence. */
    std::atomic<double> cpuOverloadThreshold { 0.98 };

    Engine& engine;

private:
    bool initialised = false;
};

} // namespace engine
