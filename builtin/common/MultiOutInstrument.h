#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace engine { class Plugin; }

/** What an instrument with separately routable outputs offers besides its plug-in
    base: the built-in drums and pads and the wrapper of an outside instrument
    derive from it as a second base. The routing reaches the implementing plug-in
    by cross-casting (asPlugin) and uses the interface only when that works.

    The routing carries each used output to a mixer track of its own: the plug-in
    widens its output to cover the routed outputs, and the track's sends take each
    output's channel range to its destination (engine::AuxSendPlugin::setChannels),
    so every output reaches the engine as channels of its own.

    Every call is made on the message thread. An implementation hands what
    setUsedOutputs and setOutputChannelCount deliver to its audio thread as atomics,
    and restarts the Edit's playback when its output channel count changes. */
struct MultiOutInstrument
{
    struct Output
    {
        juce::String name;          // "Drums", "Kick" ...
        int firstChannel = 0;       // in the plug-in's output; also the routing's key for it, kept in projects
        int numChannels = 2;

        bool operator== (const Output& o) const noexcept
        {
            return name == o.name && firstChannel == o.firstChannel && numChannels == o.numChannels;
        }
    };

    virtual ~MultiOutInstrument() = default;

    /** The outputs now, the main output first (what the channel plays on its own
        track when nothing is routed). Called often: cheap, and equal as long as the
        layout is unchanged. */
    virtual std::vector<Output> getOutputs() = 0;

    /** The channel count of all outputs together. */
    virtual int getMaxOutputChannels() = 0;

    /** The indices (into getOutputs, 1 or more) of the outputs routed separately;
        empty for none. */
    virtual void setUsedOutputs (const std::vector<int>& outputIndices) = 0;

    /** Whether an output that is not routed separately is still heard in the main
        output (true) or is silent (false). */
    virtual bool mixesUnroutedIntoMain()                    { return false; }

    /** The layout changed since the plug-in was loaded and plays correctly only
        once it is loaded again. */
    virtual bool outputsChanged()                           { return false; }

    /** The channel count the instrument's track will carry. */
    virtual void setOutputChannelCount (int)                {}

    /** The plug-in behind the interface, or null. */
    engine::Plugin* asPlugin() noexcept;

    /** What the routing compares to see the layout change: the maximum channel
        count, then "|first:count:name" per output, then "|changed" when the
        instrument says its outputs changed. */
    juce::String describeOutputs();
};
