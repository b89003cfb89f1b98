#pragma once

#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/graph/PlaybackGraph.h"

namespace engine::graph
{

/** What an audio input hears, played into its target track in the block it
    arrives in (silence while its device is not monitored). */
class LiveAudioInputNode final : public Node
{
public:
    LiveAudioInputNode (const juce::String& deviceName, std::shared_ptr<LiveAudioBuffer>);
    void process (const ProcessContext&) override;

private:
    std::shared_ptr<LiveAudioBuffer> live;
    int readPosition = 0;
    int lastBlock = -1;
};

/** Messages played live on a track: keyboards through the track's input device
    instances, and injectLiveMidiMessage. */
class LiveMidiInputNode final : public Node
{
public:
    LiveMidiInputNode (const juce::String& trackName, std::shared_ptr<LiveMidiQueue>, int numChannels);
    void process (const ProcessContext&) override;

private:
    std::shared_ptr<LiveMidiQueue> queue;
};

/** Adds the track's live inputs to what its summing node takes in. */
void addLiveInputNodes (Edit&, Track&, PlaybackGraph&, std::vector<NodeInput>& trackInputs);

} // namespace engine::graph
