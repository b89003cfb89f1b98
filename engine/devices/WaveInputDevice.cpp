/*
 * Passes alias and enabled changes of an input on to the device manager, feeds each block of an
 * enabled wave input to its level measurer, and builds the names of channel pairs.
 */
#include "engine/devices/WaveInputDevice.h"
#include "engine/devices/DeviceManager.h"

namespace engine
{

void InputDevice::setAlias (const juce::String& newAlias)
{
    // A name typed back as the alias is kept as an empty alias, like no alias at all.
    alias = newAlias.trim() == name ? juce::String() : newAlias.trim();
    deviceManager.storeAlias (*this);
}

void InputDevice::setEnabled (bool shouldBeEnabled)
{
    // The exchange hands back the old value, so setting the same state twice sends one change
    // message at most.
    if (enabled.exchange (shouldBeEnabled) != shouldBeEnabled)
        deviceManager.sendChangeMessage();
}

WaveInputDevice::WaveInputDevice (DeviceManager& dm, const juce::String& n, int left, int right)
    : InputDevice (dm, Type::wave, n), leftChannel (left), rightChannel (right)
{
}

void WaveInputDevice::processDeviceInput (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    if (! isEnabled() || leftChannel >= numInputs)
        return;

    // A right channel beyond numInputs becomes null, and the block is then measured as mono from
    // the left.
    const float* chans[2] = { inputs[leftChannel], isStereo() && rightChannel < numInputs ? inputs[rightChannel] : nullptr };

    if (chans[0] == nullptr)
        return;

    // Refers to the device's own samples without copying; the cast is there because AudioBuffer
    // takes non-const pointers.
    juce::AudioBuffer<float> view (const_cast<float* const*> (chans), chans[1] != nullptr ? 2 : 1, numSamples);
    levelMeasurer.processBuffer (view, 0, numSamples);
}

juce::String makeChannelPairName (const juce::String& first, const juce::String& second)
{
    // "Out 1" and "Out 2" share the stem "Out ": the pair is "Out 1 + 2".
    auto stemOf = [] (const juce::String& s) { return s.trimCharactersAtEnd ("0123456789"); };
    auto stem = stemOf (first);

    // "Left" has no digits to trim, so its stem equals the whole name and both names are written
    // out in full.
    if (stem.isNotEmpty() && stem != first && stem == stemOf (second) && second.length() > stem.length())
        return first + " + " + second.substring (stem.length());

    return first + " + " + second;
}

} // namespace engine
