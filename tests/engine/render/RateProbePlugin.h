#pragma once

#include "engine/hosting/Plugin.h"

#include <cmath>

namespace enginetest
{
/** Plays a sine of a fixed period in samples at the rate it runs at (so its
    pitch tells that rate) on top of its input, and keeps the rate it was
    prepared at: what a render's tests hear to know the rate its plug-ins ran
    at. Register it with the engine's plug-in manager (createBuiltInType). */
class RateProbePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "tolvaTestRateProbe";
    static constexpr double periodSamples = 100.0;
    static constexpr float level = 0.25f;

    explicit RateProbePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~RateProbePlugin() override {}

    juce::String getPluginType() override   { return xmlTypeName; }

    void initialise (const engine::PluginInitialisationInfo& info) override
    {
        preparedAt = info.sampleRate;
        phase = 0;
    }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        for (int i = 0; i < rc.getNumSamples(); ++i, ++phase)
        {
            const auto v = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) phase / periodSamples);
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.addSample (ch, rc.bufferStartSample + i, v);
        }
    }

    double preparedAt = 0.0;

private:
    juce::int64 phase = 0;
};
} // namespace enginetest
