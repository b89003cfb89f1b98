#pragma once

#include "engine/hosting/Plugin.h"

namespace engine
{

/** Marks where a track's freeze stops ("freezePoint"): freezing renders the track
    up to here, and the plug-ins after it stay live. It does nothing to the sound
    and the graph leaves it out. A track without one freezes up to its fader. */
class FreezePointPlugin : public Plugin
{
public:
    explicit FreezePointPlugin (const PluginCreationInfo&);
    ~FreezePointPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create();

    juce::String getName() const override                   { return "Freeze Point"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Freeze"; }
    bool canBeDisabled() override                           { return false; }
};

} // namespace engine
