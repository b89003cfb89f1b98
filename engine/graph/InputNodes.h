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
    /** The thread that builds the graph (the message thread). */
    LiveAudioInputNode (const juce::String& deviceName, std::shared_ptr<LiveAudioBuffer>);
    /** Audio thread: reads what the device's callback wrote into the live buffer. */
    void process (const ProcessContext&) override;

private:
    std::shared_ptr<LiveAudioBuffer> live;
    int readPosition = 0;
    int lastBlock = -1;
};

/** Messages played live on a track: keyboards through the track's input device
    instances, and injectLiveMidiMessage; the controllers the track withholds stay out.

    A message is played one device block after the block it arrived in, at the
    sample it arrived at within that block (by its LiveMidiClock stamp), so that
    what is played keeps its timing however the blocks fall. One that arrived
    earlier than that plays at the block's start; one not yet due waits. Without a
    device playing (or a stamp) a message plays at the start of the next block. */
class LiveMidiInputNode final : public Node
{
public:
    /** The thread that builds the graph (the message thread). */
    LiveMidiInputNode (const juce::String& trackName, std::shared_ptr<LiveMidiQueue>,
                       std::shared_ptr<LiveBlockClock>, int numChannels);
    /** Audio thread: takes what the queue holds for this block. */
    void process (const ProcessContext&) override;

private:
    std::shared_ptr<LiveMidiQueue> queue;
    std::shared_ptr<LiveBlockClock> clock;
    int lastBlock = -1;
    int played = 0;         // samples of the device block played in earlier graph blocks
};

/** The thread that builds the graph: adds the track's live inputs to what its
    summing node takes in. */
void addLiveInputNodes (Edit&, Track&, PlaybackGraph&, std::vector<NodeInput>& trackInputs);

} // namespace engine::graph
