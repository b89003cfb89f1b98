#pragma once

#include "engine/util/LevelMeasurer.h"
#include "engine/hosting/Plugin.h"
#include <memory>

namespace engine
{

/** A level meter ("level"): measures what passes and passes it on unchanged.
    `measurer` takes every channel (its clients see the first eight); each stereo
    pair of the channels (1-2, 3-4, ... of a multi-output instrument, up to 130
    channels) also has a measurer of its own. */
class LevelMeterPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeterPlugin>;

    explicit LevelMeterPlugin (const PluginCreationInfo&);
    ~LevelMeterPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create();

    juce::String getName() const override                   { return "Level Meter"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Meter"; }
    bool canBeDisabled() override                           { return false; }

    void applyToBuffer (const PluginRenderContext&) override;

    LevelMeasurer measurer;

    static constexpr int maxPairs = 65;
    /** Any thread: the measurer of channels 2 * pair and 2 * pair + 1 (a last odd
        channel is a pair of its own); null past maxPairs. */
    LevelMeasurer* getPairMeasurer (int pair) const noexcept;
    /** Any thread: how many pairs the last block had. */
    int getNumPairs() const noexcept        { return numPairs.load(); }

private:
    std::array<std::unique_ptr<LevelMeasurer>, maxPairs> pairMeasurers;
    std::atomic<int> numPairs { 0 };
};

} // namespace engine
