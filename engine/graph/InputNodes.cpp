#include "engine/graph/InputNodes.h"

namespace engine::graph
{

LiveAudioInputNode::LiveAudioInputNode (const juce::String& deviceName, std::shared_ptr<LiveAudioBuffer> l)
    : Node ("input " + deviceName, {}, l->audio.getNumChannels()), live (std::move (l))
{
}

void LiveAudioInputNode::process (const ProcessContext& pc)
{
    midi.clear();

    // A device block may be played in several graph blocks: read on from where the
    // last one stopped until the device delivers the next.
    auto block = live->blockIndex.load (std::memory_order_acquire);

    if (block != lastBlock)
    {
        lastBlock = block;
        readPosition = 0;
    }

    auto available = live->numSamples.load() - readPosition;
    auto n = juce::jlimit (0, pc.numSamples, available);

    auto monitoring = live->monitoring.load();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (monitoring && n > 0)
            audio.copyFrom (ch, 0, live->audio, ch, readPosition, n);
        else
            audio.clear (ch, 0, n);

        if (n < pc.numSamples)
            audio.clear (ch, n, pc.numSamples - n);
    }

    readPosition += n;
}

//==============================================================================
LiveMidiInputNode::LiveMidiInputNode (const juce::String& trackName, std::shared_ptr<LiveMidiQueue> q,
                                      std::shared_ptr<LiveBlockClock> c, int channels)
    : Node ("live MIDI " + trackName, {}, channels), queue (std::move (q)), clock (std::move (c))
{
}

void LiveMidiInputNode::process (const ProcessContext& pc)
{
    midi.clear();

    if (numChannels > 0)
        audio.clear (0, pc.numSamples);

    // A device block may be played in several graph blocks: place on from where
    // the last one stopped.
    auto block = clock != nullptr ? clock->blockIndex.load (std::memory_order_acquire) : 0;

    if (block != lastBlock)
    {
        lastBlock = block;
        played = 0;
    }

    auto sr = pc.sampleRate;
    auto deviceSamples = clock != nullptr ? clock->numSamples.load() : 0;
    auto deviceStart = clock != nullptr ? clock->startSeconds.load() : 0.0;
    auto placing = deviceSamples > 0 && sr > 0;

    // The clock of this graph block's first sample, one device block back, and of
    // the sample after its last.
    auto from = deviceStart + (double) (played - deviceSamples) / sr;
    auto to = from + pc.numSamples / sr;
    auto lastPlace = (double) (pc.numSamples - 1) / sr;

    auto isDue = [&] (double time)
    {
        // A stamp far ahead of the device's clock is from another clock: at once.
        return ! placing || time <= 0.0 || time < to || time > deviceStart + 1.0;
    };

    queue->popDue (isDue, [&] (const juce::MidiMessage& m, int source, double time)
    {
        if (queue->withheldControllers.withholds (m) || ! hasRoomForMidi (midi))
            return;

        auto place = 0.0;

        if (placing && time > from && time <= deviceStart + 1.0)
            place = juce::jlimit (0.0, lastPlace, std::floor ((time - from) * sr + 1.0e-6) / sr);

        midi.addMidiMessage (m, place, source);
    });

    played += pc.numSamples;
}

//==============================================================================
void addLiveInputNodes (Edit& edit, Track& track, PlaybackGraph& graph, std::vector<NodeInput>& ins)
{
    auto* audioTrack = dynamic_cast<AudioTrack*> (&track);

    if (audioTrack == nullptr)
        return;

    bool wantsMidi = audioTrack->getLiveMidiQueue()->used.load();

    for (auto* instance : edit.getEditInputDevices().getInstancesTargeting (track.itemID))
    {
        if (instance->isMidi())
            wantsMidi = true;
        else if (auto live = instance->getLiveAudioBuffer())
            ins.push_back ({ graph.add<LiveAudioInputNode> (instance->getInputDevice().getName(), live), 0 });
    }

    // Without other inputs the track stays two silent channels wide.
    if (wantsMidi)
        ins.push_back ({ graph.add<LiveMidiInputNode> (track.getName(), audioTrack->getLiveMidiQueue(),
                                                               edit.getEditInputDevices().getLiveBlockClock(), ins.empty() ? 2 : 0), 0 });
}

} // namespace engine::graph
