#pragma once

#include "engine/devices/LevelMeasurer.h"
#include "engine/hosting/Plugin.h"

namespace engine
{

/** A level meter ("level"): measures what passes and passes it on unchanged. */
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
};

} // namespace engine
