/*
 * Opens the JUCE audio device and reports its sample rate and block size, answering 44100 Hz and
 * 512 samples while there is no current device, so that callers get usable numbers before
 * initialise() or after a failed opening.
 */
#include "engine/DeviceManager.h"

namespace engine
{

DeviceManager::DeviceManager (Engine& e) : engine (e) {}

DeviceManager::~DeviceManager()
{
    deviceManager.closeAudioDevice();
}

juce::String DeviceManager::initialise (int defaultNumInputs, int defaultNumOutputs)
{
    initialised = true;
    auto error = deviceManager.initialise (defaultNumInputs, defaultNumOutputs, nullptr, true);
    sendChangeMessage();
    return error;
}

double DeviceManager::getSampleRate() const
{
    if (auto* d = deviceManager.getCurrentAudioDevice())
        return d->getCurrentSampleRate();

    return 44100.0;
}

int DeviceManager::getBlockSize() const
{
    if (auto* d = deviceManager.getCurrentAudioDevice())
        return d->getCurrentBufferSizeSamples();

    return 512;
}

} // namespace engine
