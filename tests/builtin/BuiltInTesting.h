#pragma once

// Built-in plug-ins hosted without an Edit: the stand-in host with the types
// registered, and rendering a buffer through a plug-in in blocks the way the
// playback graph calls it, on a thread marked as an audio thread.

#include "engine/util/MidiMessageArray.h"
#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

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

/** What a thread playing the plug-in met while this thread prepared it again
    and again for other rates and block sizes, and reset it, as the playback
    context does when another owner prepared the instance meanwhile. */
struct PlayedWhilePrepared
{
    int blocks = 0;          // blocks the playing thread ran
    int heard = 0;           // blocks with a sample above -80 dB
    int notFinite = 0;       // samples that were not finite numbers
};

/** The playing thread holds `note` down in 256-sample blocks; `rounds`
    preparations at 44.1, 96 and 48 kHz (blocks of 128, 512, 256) and resets
    run beside it. Under a sanitizer, whatever either side touches of the other's
    state is reported. */
inline PlayedWhilePrepared playWhilePrepared (engine::Plugin& p, int note = 60, int rounds = 150)
{
    constexpr int block = 256;
    p.baseClassInitialise ({ 0.0, 48000.0, block });

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    PlayedWhilePrepared result;

    std::thread player ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        engine::MidiMessageArray midi;
        audiothreadguard::AudioThreadScope audio;

        for (int b = 0; ! stop.load() || b < 8; ++b)
        {
            midi.clear();
            if (b % 64 == 0)
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 0);

            buffer.clear();
            engine::PluginRenderContext rc;
            rc.destBuffer = &buffer;
            rc.bufferStartSample = 0;
            rc.bufferNumSamples = block;
            rc.bufferForMidiMessages = &midi;
            rc.isPlaying = true;
            rc.isBufferClear = true;
            p.applyToBuffer (rc);

            bool loud = false;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const auto v = buffer.getSample (c, i);
                    result.notFinite += std::isfinite (v) ? 0 : 1;
                    loud = loud || std::abs (v) > 1.0e-4f;
                }
            result.heard += loud ? 1 : 0;
            blocks.fetch_add (1);
        }
    });

    const double rates[] = { 44100.0, 96000.0, 48000.0 };
    const int sizes[] = { 128, 512, block };

    for (int i = 0; i < rounds; ++i)
    {
        // Each preparation waits for the player to have run a block since the last.
        for (const auto seen = blocks.load(); blocks.load() == seen;)
            std::this_thread::yield();
        p.baseClassInitialise ({ 0.0, rates[i % 3], sizes[i % 3] });
        p.baseClassDeinitialise();
        if (i % 10 == 9)
            p.reset();
    }

    stop.store (true);
    player.join();
    p.baseClassDeinitialise();
    result.blocks = blocks.load();
    return result;
}

} // namespace builtintest
