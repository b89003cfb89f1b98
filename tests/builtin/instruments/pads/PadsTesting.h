#pragma once

// The pad sampler hosted without an Edit, with sound files of the test's own in
// a temporary folder that stands in for the built-in sound kit folder, and a
// renderer that plays MIDI at given samples (and runs the test's own steps
// between blocks) on a thread the audio-thread guard watches.

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/builtin/instruments/sampler/SamplerTestFiles.h"

#include <functional>

namespace padstest
{
using Plugin = TolvaPadsPlugin;
using namespace builtin::pads;

/** A constant level for `seconds` at `rate`, in `channels` channels. */
inline juce::AudioBuffer<float> level (float value, double rate, double seconds, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) std::lround (rate * seconds));
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, b.getNumSamples());
    return b;
}

/** A ramp from 0 up to `top` over `frames` frames (frame i holds i * top / frames). */
inline juce::AudioBuffer<float> ramp (int frames, float top = 0.9f)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, (float) i * top / (float) frames);
    return b;
}

struct Event
{
    int sample;
    juce::MidiMessage message;
};

struct PadsFixture : ::testing::Test
{
    builtintest::Host host;
    juce::File folder = hostingtest::makeTempFolder ("pads");
    juce::File kitFolder = folder.getChildFile ("Tolva KIT");

    void SetUp() override
    {
        host.registerTypes<Plugin>();
        kitFolder.createDirectory();
        Plugin::kitFolderOverride() = kitFolder;
    }

    void TearDown() override
    {
        Plugin::kitFolderOverride() = juce::File();
        folder.deleteRecursively();
    }

    juce::ReferenceCountedObjectPtr<Plugin> make (const juce::ValueTree& saved = {})
    {
        return host.make<Plugin> (saved);
    }

    /** A 16-bit WAV of the buffer at `rate`, below the test's folder. */
    juce::File wav (const juce::String& relativePath, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
    {
        auto f = folder.getChildFile (relativePath);
        f.getParentDirectory().createDirectory();
        return samplertest::writeWav (f, audio, { rate, audio.getNumChannels() });
    }

    /** Gives the pad a sound and waits for it. */
    void give (Plugin& p, int pad, const juce::File& f)
    {
        p.setPadFile (pad, f);
        ASSERT_TRUE (p.waitForLoads (20000));
        ASSERT_NE (p.getPadSound (pad), nullptr) << f.getFullPathName() << ": " << p.getPadMessage (pad);
    }

    struct RenderSetup
    {
        int blockSize = 64;
        int channels = 2;
        bool offline = false;
        std::function<void (int firstSample)> beforeBlock;
    };

    /** Renders numSamples at 48 kHz, the events placed at their samples. */
    juce::AudioBuffer<float> render (Plugin& p, int numSamples, std::vector<Event> events, RenderSetup setup)
    {
        if (! p.isInitialised())
            p.baseClassInitialise ({ 0.0, 48000.0, setup.blockSize });

        juce::AudioBuffer<float> out (setup.channels, numSamples);
        out.clear();
        engine::MidiMessageArray midi;
        midi.reserve (256);

        for (int start = 0; start < numSamples; start += setup.blockSize)
        {
            const int n = std::min (setup.blockSize, numSamples - start);
            if (setup.beforeBlock)
                setup.beforeBlock (start);

            midi.clear();
            for (auto& e : events)
                if (e.sample >= start && e.sample < start + n)
                    midi.addMidiMessage (e.message, (e.sample - start) / 48000.0, 0);

            audiothreadguard::AudioThreadScope audio;
            engine::PluginRenderContext rc;
            rc.destBuffer = &out;
            rc.bufferStartSample = start;
            rc.bufferNumSamples = n;
            rc.bufferForMidiMessages = &midi;
            rc.isPlaying = true;
            rc.isRendering = setup.offline;
            p.applyToBuffer (rc);
        }

        return out;
    }

    juce::AudioBuffer<float> render (Plugin& p, int numSamples, std::vector<Event> events = {})
    {
        return render (p, numSamples, std::move (events), RenderSetup());
    }
};

inline juce::MidiMessage on (int note, int velocity = 127)     { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
inline juce::MidiMessage off (int note)                         { return juce::MidiMessage::noteOff (1, note); }

/** The largest magnitude of a channel over samples from..to. */
inline float peakOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    from = juce::jlimit (0, b.getNumSamples(), from);
    to = juce::jlimit (from, b.getNumSamples(), to);
    return to > from ? b.getMagnitude (channel, from, to - from) : 0.0f;
}

/** One past the last sample of the channel above the threshold (0 when none). */
inline int soundingEnd (const juce::AudioBuffer<float>& b, int channel, float threshold = 0.05f)
{
    for (int i = b.getNumSamples(); --i >= 0;)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i + 1;
    return 0;
}
} // namespace padstest
