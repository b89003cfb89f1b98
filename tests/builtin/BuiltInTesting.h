#pragma once

// Built-in plug-ins hosted without an Edit: the stand-in host with the types
// registered, and rendering a buffer through a plug-in in blocks the way the
// playback graph calls it, on a thread marked as an audio thread.

#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

namespace builtintest
{

struct Host : hostingtest::StandInHost
{
    template <typename... Types>
    void registerTypes()
    {
        (manager.createBuiltInType<Types>(), ...);
    }

    /** A new plug-in of a registered type, from a fresh state or a saved one. */
    template <typename T>
    juce::ReferenceCountedObjectPtr<T> make (const juce::ValueTree& saved = {})
    {
        auto state = saved.isValid() ? saved : engine::Plugin::create (T::xmlTypeName);
        auto p = getPluginCache().createNewPlugin (state);
        return dynamic_cast<T*> (p.get());
    }
};

struct RenderOptions
{
    int blockSize = 64;
    double sampleRate = 48000.0;
    bool isRendering = false;
    bool initialise = true;
};

/** Runs the buffer through the plug-in in place, in blocks (the last one shorter). */
inline void render (engine::Plugin& p, juce::AudioBuffer<float>& buffer, RenderOptions o = {})
{
    if (o.initialise)
    {
        engine::PluginInitialisationInfo info;
        info.sampleRate = o.sampleRate;
        info.blockSizeSamples = o.blockSize;
        p.baseClassInitialise (info);
    }

    audiothreadguard::AudioThreadScope audio;

    for (int start = 0; start < buffer.getNumSamples(); start += o.blockSize)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = std::min (o.blockSize, buffer.getNumSamples() - start);
        rc.isPlaying = true;
        rc.isRendering = o.isRendering;
        p.applyToBuffer (rc);
    }
}

/** A copy of one channel as a buffer of its own. */
inline juce::AudioBuffer<float> channel (const juce::AudioBuffer<float>& b, int c)
{
    juce::AudioBuffer<float> out (1, b.getNumSamples());
    out.copyFrom (0, 0, b, c, 0, b.getNumSamples());
    return out;
}

/** A buffer of `channels` channels holding `gain` times one channel of a signal
    (the other channels silent unless also written). */
inline void addScaled (juce::AudioBuffer<float>& dest, int destChannel, const juce::AudioBuffer<float>& src,
                       int srcChannel, float gain)
{
    dest.addFrom (destChannel, 0, src, srcChannel, 0, src.getNumSamples(), gain);
}

/** Each output channel as a weighted sum of input channels; an empty row is silence. */
using Recipe = std::vector<std::vector<std::pair<int, float>>>;

/** Checks that every channel of `out` is its recipe's sum of `in` (a null below
    -120 dB), or exact silence for an empty row. */
inline void expectMade (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, const Recipe& recipe, const char* what)
{
    ASSERT_EQ ((int) recipe.size(), out.getNumChannels()) << what;

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        juce::AudioBuffer<float> expected (1, in.getNumSamples());
        expected.clear();
        for (auto [from, gain] : recipe[(size_t) c])
            expected.addFrom (0, 0, in, from, 0, in.getNumSamples(), gain);

        auto got = channel (out, c);
        if (recipe[(size_t) c].empty())
            EXPECT_EQ (measure::peak (got), 0.0f) << what << ": channel " << c << " should be silent";
        else
            EXPECT_LT (measure::nullTestDb (got, expected), -120.0) << what << ": channel " << c;
    }
}

} // namespace builtintest
