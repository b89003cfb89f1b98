/*
 * Meters a block twice over: all channels through `measurer`, then pair by pair through measurers
 * made in the constructor.
 */
#include "engine/hosting/LevelMeterPlugin.h"

namespace engine
{

const char* LevelMeterPlugin::xmlTypeName = "level";

juce::ValueTree LevelMeterPlugin::create()
{
    return Plugin::create (xmlTypeName);
}

LevelMeterPlugin::LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    // Made once and kept until destruction, so a pointer from getPairMeasurer stays valid while
    // the plug-in lives.
    for (auto& m : pairMeasurers)
        m = std::make_unique<LevelMeasurer>();
}

LevelMeasurer* LevelMeterPlugin::getPairMeasurer (int pair) const noexcept
{
    return pair >= 0 && pair < maxPairs ? pairMeasurers[(size_t) pair].get() : nullptr;
}

LevelMeterPlugin::~LevelMeterPlugin()
{
}

void LevelMeterPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    auto& b = *rc.destBuffer;
    measurer.processBuffer (b, rc.bufferStartSample, rc.getNumSamples());

    // Rounded up for a last odd channel: 5 channels make (5 + 1) / 2 = 3 pairs, the last one
    // channel wide.
    auto pairs = std::min (maxPairs, (b.getNumChannels() + 1) / 2);
    numPairs = pairs;

    for (int p = 0; p < pairs; ++p)
    {
        // A view of the pair's two channels: two pointers fit the buffer's own space, no allocation.
        auto width = std::min (2, b.getNumChannels() - 2 * p);
        juce::AudioBuffer<float> pair (b.getArrayOfWritePointers() + 2 * p, width, b.getNumSamples());
        pairMeasurers[(size_t) p]->processBuffer (pair, rc.bufferStartSample, rc.getNumSamples());
    }
}

} // namespace engine
