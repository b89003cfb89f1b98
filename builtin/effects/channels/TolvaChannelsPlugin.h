#pragma once

#include "builtin/common/BuiltInPlugin.h"

#include <atomic>

/** The channel-mode processor ("tolvaChannels") that the Session's routing puts on
    tracks to set how many channels a signal has and which channels go where:

    - count mode (0): keeps `chCount` channels and silences the rest; 1 or less
      folds every channel to mono on the first two (dual mono);
    - remap mode (1): moves `chRemapCount` channels from `chSource` on to `chDest`
      on (0 or less: every channel from `chSource` to the last) and silences the rest;
    - source mode (2): takes channel `chSource` of a multichannel input as the
      signal on both sides.

    With `tolvaReduce` set the graph narrows the track to this plug-in's output
    count. At most 64 channels are handled. It has no parameters; the routing
    writes its settings and can make it measure the peaks of its first two output
    channels (the probe).

    Message thread, but for applyToBuffer (audio thread) and the probe's peaks
    (any thread). */
class TolvaChannelsPlugin : public builtin::BuiltInPlugin
{
public:
    explicit TolvaChannelsPlugin (const engine::PluginCreationInfo&);
    ~TolvaChannelsPlugin() override;

    static const char* xmlTypeName;
    static constexpr int maxChannels = 64;

    enum Mode { countMode = 0, remapMode = 1, sourceMode = 2 };

    juce::String getName() const override                   { return "Channels"; }
    juce::String getSelectableDescription() override        { return "Tolva Channels"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Ch"; }

    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return false; }
    bool isSynth() override                                 { return false; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    int getNumOutputChannelsGivenInputs (int numInputs) override;
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override;

    /** The output channel count declared without knowing the input. */
    int getLayoutChannelCount() const noexcept;

    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Reads the mode and counts back (missing ones take their defaults); the
        routing sets `tolvaReduce` and the probe itself. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    builtin::StateValue<int> chMode, chCount, chSource, chRemapCount, chDest;
    builtin::StateValue<bool> tolvaReduce;

    /** Any thread: measure the peaks of output channels 0 and 1. */
    std::atomic<bool> probe { false };
    /** Any thread: the highest magnitude of output channel 0 or 1 since the last
        call, which starts the measuring again from 0. */
    float takeProbePeak (int channel) noexcept;

private:
    std::atomic<float> probePeaks[2] { { 0.0f }, { 0.0f } };

    void raiseProbePeak (int channel, float magnitude) noexcept;
};
