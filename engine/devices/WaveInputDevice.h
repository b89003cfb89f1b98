#pragma once

#include "engine/devices/InputDevice.h"

namespace engine
{

/** One or two input channels of the current audio device, recorded as one take:
    the pairs of the device's inputs by default ("In 1 + 2"), with a lone last
    channel as a mono device. */
class WaveInputDevice : public InputDevice
{
public:
    WaveInputDevice (DeviceManager&, const juce::String& name, int leftChannel, int rightChannel);

    /** Device channel indices; right is -1 for a mono device. */
    int getLeftChannel() const noexcept             { return leftChannel; }
    int getRightChannel() const noexcept            { return rightChannel; }
    bool isStereo() const noexcept                  { return rightChannel >= 0; }
    int getNumChannels() const noexcept             { return isStereo() ? 2 : 1; }

    /** Bits per sample of recorded takes: 16, 24 or 32 (float); anything else is 24. */
    int getRecordingBitDepth() const noexcept       { return bitDepth.load(); }
    void setRecordingBitDepth (int bits) noexcept   { bitDepth = (bits == 16 || bits == 32) ? bits : 24; }

    /** Moves takes earlier by this much beyond the device's reported latencies
        (limited to -500..500 ms). */
    double getRecordAdjustmentMs() const noexcept   { return adjustmentMs.load(); }
    void setRecordAdjustmentMs (double ms) noexcept { adjustmentMs = std::isfinite (ms) ? juce::jlimit (-500.0, 500.0, ms) : 0.0; }

    /** Audio thread: the device callback's inputs for a block. */
    void processDeviceInput (const float* const* inputs, int numInputs, int numSamples) noexcept;

private:
    friend class DeviceManager;
    int leftChannel, rightChannel;
    std::atomic<int> bitDepth { 24 };
    std::atomic<double> adjustmentMs { 0.0 };
};

/** A pair (or a lone last channel) of the current audio device's outputs, that
    a track's output can name ("device:<name>"). */
struct WaveOutputDevice
{
    juce::String name, alias;
    int leftChannel = 0, rightChannel = -1;
    bool enabled = true;

    juce::String getAlias() const                   { return alias.isNotEmpty() ? alias : name; }
    bool isStereo() const noexcept                  { return rightChannel >= 0; }
};

/** The device names for channel pairs: "Out 1 + 2" from "Out 1" and "Out 2",
    "Left + Right" for names without a shared stem. */
juce::String makeChannelPairName (const juce::String& first, const juce::String& second);

} // namespace engine
