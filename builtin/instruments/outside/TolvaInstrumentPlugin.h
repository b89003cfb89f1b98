#pragma once

#include "builtin/common/MultiOutInstrument.h"
#include "engine/hosting/ExternalPlugin.h"

#include <array>
#include <atomic>

/** An outside VST3 instrument on an instrument channel ("tolvaVST"): the engine's
    ExternalPlugin (it loads, hosts, renders and saves the outside plug-in exactly
    as that does) that also offers the hosted instrument's output buses as separate
    outputs (MultiOutInstrument). Beyond the engine's hosting it
      - lists the hosted plug-in's enabled output buses with usable names, and
        notices when a VST3 has renamed or regrouped its outputs since it loaded;
      - widens its own output to the channels the routing uses;
      - keeps a peak per output channel for the level diagnostics while its
        outputs are routed.

    The state is the engine's external-plug-in state with the type "tolvaVST";
    what the routing sets is not saved (the next routing rebuild sets it again).

    Threads: the outputs, the flags and the restarts belong to the message thread;
    applyToBuffer (audio thread) only raises the peaks, which the message thread
    takes with an atomic exchange. */
class TolvaInstrumentPlugin : public engine::ExternalPlugin,
                              public MultiOutInstrument
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TolvaInstrumentPlugin>;

    explicit TolvaInstrumentPlugin (const engine::PluginCreationInfo&);
    ~TolvaInstrumentPlugin() override;

    static const char* xmlTypeName;

    /** The state of a new wrapper for a description: the engine's external-plug-in
        state with the type "tolvaVST". */
    static juce::ValueTree createState (const juce::PluginDescription&);

    static constexpr int maxPeakChannels = 64;

    juce::String getPluginType() override                   { return xmlTypeName; }

    /** The hosted plug-in's own count, or while outputs are routed the larger of
        that and every output's channels (limited to what the routing needs). */
    int getNumOutputChannelsGivenInputs (int numInputs) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    // MultiOutInstrument
    std::vector<Output> getOutputs() override;
    /** The hosted plug-in's output channels; 2 while nothing is hosted. */
    int getMaxOutputChannels() override;
    void setUsedOutputs (const std::vector<int>&) override;
    bool mixesUnroutedIntoMain() override                   { return false; }
    bool outputsChanged() override                          { return outputLayoutChanged; }
    void setOutputChannelCount (int) override;

    bool isMultiOutActive() const noexcept                  { return multiOutActive.load(); }

    /** Message thread: the highest absolute sample of an output channel since the
        last call, and 0 from then on (0 for a channel out of range). */
    float takeChannelPeak (int channel) noexcept;

    //==============================================================================
    /** The check of a VST3's buses against its output channel names, which it may
        change while running: each bus takes its first channel's name; the layout
        counts as changed when a bus's first channel has no name, or when a bus's
        channels are not all named alike or share that name with a neighbouring
        bus's first channel, unless the name holds "unassigned" (in any case). */
    static bool checkBusNames (std::vector<Output>& buses, const juce::StringArray& channelNames);

    /** A processor's enabled output buses that have channels, in order, with their
        channels counted on from 0; a bus without a name is "Output " and its place
        among all the output buses, from 1. */
    static std::vector<Output> readBuses (const juce::AudioProcessor&);

private:
    std::atomic<bool> multiOutActive { false };
    int neededOutputChannels = 0;
    bool outputLayoutChanged = false;
    std::array<std::atomic<float>, maxPeakChannels> channelPeaks {};

    JUCE_DECLARE_NON_COPYABLE (TolvaInstrumentPlugin)
};
