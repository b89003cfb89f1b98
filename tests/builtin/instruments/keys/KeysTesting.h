#pragma once

// A keys plug-in hosted without an Edit over a library of the test's own
// (TOLVA_KEYS_DIR), and rendering it with MIDI at given times.

#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/builtin/instruments/library/LibraryTestFiles.h"
#include "tests/support/ScopedVariable.h"

namespace keystest
{

struct Midi
{
    double seconds;
    juce::MidiMessage message;
};

/** Renders `seconds` of the plug-in in blocks, the MIDI placed on its block. */
inline juce::AudioBuffer<float> play (engine::Plugin& p, double seconds, std::vector<Midi> midi, int channels = 2,
                                      double rate = 48000.0, int block = 256, bool offline = false, bool initialise = true)
{
    if (initialise)
    {
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = block;
        p.baseClassInitialise (info);
    }

    const auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> out (channels, total);
    out.clear();
    engine::MidiMessageArray messages;
    size_t next = 0;

    for (int start = 0; start < total; start += block)
    {
        const auto n = std::min (block, total - start);
        messages.clear();
        while (next < midi.size() && midi[next].seconds * rate < start + n)
        {
            messages.addMidiMessage (midi[next].message, std::max (0.0, midi[next].seconds - start / rate), 0);
            ++next;
        }

        audiothreadguard::AudioThreadScope audio;
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = n;
        rc.bufferForMidiMessages = &messages;
        rc.isPlaying = true;
        rc.isRendering = offline;
        p.applyToBuffer (rc);
    }

    return out;
}

inline juce::MidiMessage on (int note, int velocity)    { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
inline juce::MidiMessage off (int note)                 { return juce::MidiMessage::noteOff (1, note); }
inline juce::MidiMessage cc (int number, int value)     { return juce::MidiMessage::controllerEvent (1, number, value); }

/** A part of a buffer as a buffer of its own. */
inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, double from, double to, double rate = 48000.0)
{
    const auto a = (int) (from * rate), e = std::min (b.getNumSamples(), (int) (to * rate));
    juce::AudioBuffer<float> out (b.getNumChannels(), std::max (1, e - a));
    out.clear();
    for (int c = 0; c < b.getNumChannels(); ++c)
        if (e > a)
            out.copyFrom (c, 0, b, c, a, e - a);
    return out;
}

} // namespace keystest
