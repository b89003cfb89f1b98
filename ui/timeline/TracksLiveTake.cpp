/*
 * Registers a level client on an input for the tap's lifetime and turns its decibel readings into
 * a linear gain for drawing.
 */
#include "ui/timeline/TracksLiveTake.h"

#include <cmath>

namespace tracks
{
InputLevelTap::InputLevelTap (std::shared_ptr<engine::InputDevice> in) : input (std::move (in))
{
    if (input != nullptr)
        input->levelMeasurer.addClient (client);
}

InputLevelTap::~InputLevelTap()
{
    if (input != nullptr)
        input->levelMeasurer.removeClient (client);
}

float InputLevelTap::readGain()
{
    const float dB = juce::jmax (client.getAndClearAudioLevel (0), client.getAndClearAudioLevel (1));
    // -20 dB gives 10^(-20/20) = 0.1; levels above 0 dB clamp to 1.
    return dB <= -100.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, std::pow (10.0f, dB / 20.0f));
}
} // namespace tracks
