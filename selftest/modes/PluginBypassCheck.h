#pragma once

// "--plugin-bypass-check": an outside VST3 plug-in run offline over a test
// signal with its own bypass parameter on and off. Bypassed, it must give the
// signal back as it came in, later only by the latency it reports. Message
// thread; the runs block it for their length.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace engine { class Engine; }

namespace SelfTest
{
/** One offline run: the VST3 format, the plug-in type found in the file, and
    a reader over the test signal; all the caller's. */
struct BypassRequest
{
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription type;
    juce::AudioFormatReader* signal = nullptr;
    /** When not negative, every parameter but the bypass is set to this
        normalised value before the run (for a plug-in whose own settings
        leave the signal as it is, so that the bypass can be seen); those
        that load others (a program, a scene) are left where they are. */
    float otherParameters = -1.0f;
};

/** A new instance of the type at 48000 Hz in blocks of 512, its bypass
    parameter set, run over the whole signal: its first two output channels,
    as long as the signal, and the latency it reports. Empty (no channels) when
    no instance could be made or it has no bypass parameter ("no host bypass
    parameter" is printed then). */
juce::AudioBuffer<float> pluginBypassCheck (const BypassRequest&, bool bypassed, int& latency);

/** The largest difference, over both channels, between out[i] and
    in[i - latency] for every i from the latency on; infinite when either
    buffer has fewer than two channels or they differ in length. */
double largestDifferenceAfterLatency (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int latency);

/** The mode: prints one comparison line (" ok" when the bypassed output
    matches within 0.0001 and the active one clearly does not, else " WRONG"),
    or "FAIL: couldn't run <file>" when the plug-in or the signal cannot be
    used; returns whether it passed. A plug-in that leaves the signal as it is
    with its own settings is run again with its other parameters moved: a
    bypass that did nothing would pass unseen otherwise. */
bool pluginBypassMode (engine::Engine&, const juce::File& plugin, const juce::File& signal);
} // namespace SelfTest
