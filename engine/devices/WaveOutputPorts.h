#pragma once

// The output pairs of the open device as ports a user switches and watches:
// switching one on or off, and the level of what the device is handed on it.
// Kept beside the device manager, which reaches them only from its audio
// callback and its destructor.

#include <juce_audio_devices/juce_audio_devices.h>

namespace engine
{
class DeviceManager;
class LevelMeasurer;

/** Switches output pair `index` of the open device on or off: its channels
    join or leave the device's active outputs and the device opens again with
    them, as the chosen device from then on. Returns an error text (empty on
    success). Message thread. */
juce::String setWaveOutputEnabled (DeviceManager&, int index, bool enabled);

/** What the device plays on output pair `index`, measured once every engine
    callback has added its part (after the overload silence): for meters, each
    a client of it. Lives as long as the manager. Null beyond the pairs
    measured, or when more managers are alive than are measured. Message thread. */
LevelMeasurer* getWaveOutputLevelMeasurer (DeviceManager&, int index);

namespace detail
{
/** Before the device starts (and when a meter first asks): which device
    channel each of the channels its callback is handed is. Any thread. */
void followActiveOutputs (const DeviceManager&, juce::AudioIODevice*) noexcept;
/** Audio thread: measures the block the device gets, only for the pairs a
    meter reads; no lock, no allocation. */
void measureWaveOutputs (const DeviceManager&, const float* const* outputs, int numOutputs, int numSamples) noexcept;
/** The manager is going (its device closed): its measurers are free again. */
void forgetWaveOutputMeters (const DeviceManager&) noexcept;
} // namespace detail
} // namespace engine
