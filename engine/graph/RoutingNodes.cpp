/*
 * Shapes and joins the branches of a playback graph: a branch can be faded to silence, have its
 * channels moved, be summed with others, or be tapped into a bus and added in elsewhere. In each
 * block a node's process reads its inputs' buffers and fills its own, or lets getAudioOutput hand
 * out the input's buffer where no change is needed. The sound a SendNode leaves in sendBuffer is
 * what a ReturnNode adds in through port 1. prepare has to run before process, and takeOverFrom,
 * called at a graph swap, carries over levels and unfinished notes so that a rebuild is not heard.
 */
#include "engine/graph/RoutingNodes.h"

namespace engine
{

TrackMutingNode::TrackMutingNode (graph::NodeInput in, bool m)
    : Node ("track muting", { in }, in.node->getNumChannels()), muted (m), gain (m ? 0.0f : 1.0f)
{
}

void TrackMutingNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);
    // At 48 kHz the ramp takes 0.01 * 48000 = 480 samples, so step is 1/480. The lower limit of
    // one sample keeps a rate of zero from dividing by zero.
    step = (float) (1.0 / std::max (1.0, rampSeconds * sampleRate));
}

void TrackMutingNode::takeOverFrom (graph::Node& previous) noexcept
{
    // Just the level is taken, not the mute state. If the old node was open at 1 and this one is
    // muted, it starts at 1 and falls to 0; left at the constructor's value it would already sit
    // at its target and cut.
    if (auto* p = dynamic_cast<TrackMutingNode*> (&previous))
        gain = p->gain;
}

const juce::AudioBuffer<float>& TrackMutingNode::getAudioOutput (int) const
{
    // process decides passing for each block, so the buffer to read is known once this node has
    // processed.
    return passing ? inputs[0].node->getAudioOutput (inputs[0].port) : audio;
}

void TrackMutingNode::process (const graph::ProcessContext& pc)
{
    midi.clear();
    auto n = pc.numSamples;
    auto target = muted ? 0.0f : 1.0f;

    // MIDI has no ramp: a muted node stops passing it at once, while its sound is still fading.
    if (! muted)
        copyInputMidi (inputs[0].node->getMidiOutput(), false);

    // The exact comparison works because a finishing ramp stores the target itself in gain, not a
    // sum of steps.
    if (gain == target)
    {
        passing = ! muted;

        if (muted)
            audio.clear (0, n);

        return;
    }

    // Ramping: a straight line at a fixed slope, so a switch made in the middle of a
    // ramp turns back from where it is.
    passing = false;
    auto& in = inputs[0].node->getAudioOutput (inputs[0].port);
    // The small subtraction keeps a rounding error from adding a step, such as 480.00003 becoming
    // 481. Muting at 48 kHz in blocks of 256: 480 steps are left, so this block ramps 256 samples
    // down to about 0.467. The next has 224 left, reaches exactly 0 and holds it for its last 32
    // samples.
    auto stepsLeft = (int) std::ceil (std::abs (target - gain) / step - 1.0e-4f);
    auto rampLength = juce::jlimit (1, n, stepsLeft);
    auto end = rampLength == stepsLeft ? target : gain + (target > gain ? step : -step) * (float) rampLength;
    auto delta = (end - gain) / (float) rampLength;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // An input buffer with fewer channels than this node has its last channel repeated.
        auto* src = in.getReadPointer (std::min (ch, in.getNumChannels() - 1));
        auto* dst = audio.getWritePointer (ch);

        for (int i = 0; i < rampLength; ++i)
            dst[i] = src[i] * (gain + delta * (float) (i + 1));

        for (int i = rampLength; i < n; ++i)
            dst[i] = src[i] * end;
    }

    gain = end;
}

ChannelRemappingNode::ChannelRemappingNode (graph::NodeInput in, ChannelMap m, int outs)
    : Node ("channel remapping", { in }, outs), map (std::move (m))
{
}

void ChannelRemappingNode::process (const graph::ProcessContext& pc)
{
    auto& in = inputs[0].node->getAudioOutput (inputs[0].port);
    // The pairs add to the output, so it has to start silent; two pairs with the same destination
    // are mixed there.
    audio.clear (0, pc.numSamples);

    // A pair that names a channel either side lacks is skipped, so a map made for a wider input
    // still works on a narrow one.
    for (auto [from, to] : map)
        if (from >= 0 && from < in.getNumChannels() && to >= 0 && to < numChannels)
            audio.addFrom (to, 0, in, from, 0, pc.numSamples);

    copyInputMidi (inputs[0].node->getMidiOutput(), false);
}

} // namespace engine

namespace engine::graph
{

// At least one channel, even without inputs. It is static because it runs before the base class is
// constructed.
int SummingNode::widest (const std::vector<NodeInput>& ins, int minChannels)
{
    int w = minChannels;

    for (auto& i : ins)
        w = std::max (w, i.node->getNumChannels());

    return std::max (1, w);
}

// ins is not moved into the base, since widest reads it in the same call and arguments may be
// evaluated in any order.
SummingNode::SummingNode (juce::String n, std::vector<NodeInput> ins, int minChannels)
    : Node (std::move (n), ins, widest (ins, minChannels))
{
}

const juce::AudioBuffer<float>& SummingNode::getAudioOutput (int) const
{
    // This condition must stay the same as the one in process and in mayPassOn: process leaves
    // audio unwritten when it holds.
    if (inputs.size() == 1 && inputs[0].node->getNumChannels() == numChannels)
        return inputs[0].node->getAudioOutput (inputs[0].port);

    return audio;
}

void SummingNode::takeOverFrom (Node& previous) noexcept
{
    // Merged rather than assigned, so notes already given to this node through endNotes are kept.
    if (auto* p = dynamic_cast<SummingNode*> (&previous))
        notesToEnd |= p->notesToEnd;
}

void SummingNode::addPendingNoteOffs() noexcept
{
    if (notesToEnd.none())
        return;

    // Bit 316 is 2 * 128 + 60, which becomes a note-off for note 60 on MIDI channel 3, as JUCE
    // counts channels from 1.
    for (size_t i = 0; i < notesToEnd.size(); ++i)
        if (notesToEnd.test (i) && hasRoomForMidi (midi))
            midi.addMidiMessage (juce::MidiMessage::noteOff ((int) (i / 128) + 1, (int) (i % 128)), 0.0, 0);

    notesToEnd.reset();
}

void SummingNode::sortMidi() noexcept
{
    // In place and stable (a library stable sort may allocate): by time, and at one
    // time note-offs before note-ons. Blocks hold few messages.
    auto& m = midi.messages;
    auto before = [] (const MidiMessageArray::MidiMessageWithSource& a, const MidiMessageArray::MidiMessageWithSource& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        return a.isNoteOff() && b.isNoteOn();
    };

    // An insertion sort: messages already in order cost one comparison each, and those that
    // compare equal are not swapped.
    for (int i = 1; i < m.size(); ++i)
        for (int j = i; j > 0 && before (m.getReference (j), m.getReference (j - 1)); --j)
            std::swap (m.getReference (j), m.getReference (j - 1));
}

void SummingNode::process (const ProcessContext& pc)
{
    midi.clear();
    addPendingNoteOffs();
    auto pendingOffs = midi.size();
    size_t first = 0;

    // The audio needs no work here, as getAudioOutput hands out the input's own buffer.
    if (inputs.size() == 1 && inputs[0].node->getNumChannels() == numChannels)
    {
        copyInputMidi (inputs[0].node->getMidiOutput(), true);
        return;
    }

    // The first input of full width is copied rather than added to silence.
    if (! inputs.empty() && inputs[0].node->getNumChannels() == numChannels)
    {
        auto& in = inputs[0].node->getAudioOutput (inputs[0].port);

        for (int ch = 0; ch < numChannels; ++ch)
            audio.copyFrom (ch, 0, in, ch, 0, pc.numSamples);

        copyInputMidi (inputs[0].node->getMidiOutput(), true);
        first = 1;
    }
    else
    {
        audio.clear (0, pc.numSamples);
    }

    // Counts the inputs that brought MIDI; the note-offs added above are left out of the count.
    int sources = midi.size() > pendingOffs ? 1 : 0;
    addInputsAudio (first, pc.numSamples);

    for (auto i = first; i < inputs.size(); ++i)
    {
        auto had = midi.size();
        copyInputMidi (inputs[i].node->getMidiOutput(), true);
        sources += midi.size() > had ? 1 : 0;
    }

    // A single input's messages keep the order they came in; sorting is for lists that were
    // joined.
    if (sources > 1 || (sources > 0 && pendingOffs > 0))
        sortMidi();
}

SinkNode::SinkNode (NodeInput in) : Node ("sink", { in }, in.node->getNumChannels()) {}

void SinkNode::process (const ProcessContext& pc)
{
    audio.clear (0, pc.numSamples);
    midi.clear();
}

SendNode::SendNode (juce::String n, NodeInput in, Settings s, juce::int64 bus)
    : Node (std::move (n), { in }, in.node->getNumChannels()), busNumber (bus), settings (std::move (s))
{
    // The limits set here are what process indexes with. From an 8-channel chain, sourceChannel 2,
    // numChannels 2 and destChannel 4 give takenChannels 2 and busChannels 6. On a stereo chain a
    // sourceChannel of 5 becomes 1, leaving one channel to take.
    auto available = std::max (1, numChannels);
    settings.sourceChannel = juce::jlimit (0, available - 1, settings.sourceChannel);
    settings.destChannel = std::max (0, settings.destChannel);
    takenChannels = available - settings.sourceChannel;

    if (settings.numChannels > 0)
        takenChannels = std::min (takenChannels, settings.numChannels);

    busChannels = settings.destChannel + takenChannels;
}

void SendNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);
    sendBuffer.setSize (std::max (1, busChannels), maxBlockSize);
    sendBuffer.clear();
    gains.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    // A gain is not negative, so -1 marks that nothing has been sent yet and the first block
    // starts at its target without a ramp.
    lastGain = -1.0f;
}

void SendNode::takeOverFrom (Node& previous) noexcept
{
    if (auto* p = dynamic_cast<SendNode*> (&previous); p != nullptr && p->busNumber == busNumber)
        lastGain = p->lastGain;
}

void SendNode::process (const ProcessContext& pc)
{
    auto& in = inputs[0].node->getAudioOutput (inputs[0].port);
    auto n = pc.numSamples;

    copyInputMidi (inputs[0].node->getMidiOutput(), false);

    // The copy below starts at destChannel, so the bus channels under it are kept silent here.
    for (int ch = 0; ch < settings.destChannel; ++ch)
        sendBuffer.clear (ch, 0, n);

    auto copyTaken = [&]
    {
        for (int i = 0; i < takenChannels; ++i)
            sendBuffer.copyFrom (settings.destChannel + i, 0, in,
                                 std::min (settings.sourceChannel + i, in.getNumChannels() - 1), 0, n);

        const auto first = settings.destChannel;
        // Channels holding 0.6 and 0.2 are summed to 0.8 in the first, scaled to 0.4, then copied
        // to both. Polarity is turned afterwards, on the mean.
        if (settings.monoSum && takenChannels > 1)
        {
            for (int i = 1; i < takenChannels; ++i)
                sendBuffer.addFrom (first, 0, sendBuffer, first + i, 0, n);
            sendBuffer.applyGain (first, 0, n, 1.0f / (float) takenChannels);
            for (int i = 1; i < takenChannels; ++i)
                sendBuffer.copyFrom (first + i, 0, sendBuffer, first, 0, n);
        }

        if (settings.invertPolarity)
            for (int i = 0; i < takenChannels; ++i)
                juce::FloatVectorOperations::negate (sendBuffer.getWritePointer (first + i), sendBuffer.getReadPointer (first + i), n);
    };

    // A copy of a curve changed since the graph was built is not played (see
    // AutomationCurve::getEditCount): the level stays where it is.
    if (! settings.gainAutomation.empty()
        && (settings.level == nullptr || settings.level->getCurve().getEditCount() == settings.gainAutomationEdits))
    {
        auto& points = settings.gainAutomation;
        auto* g = gains.data();

        // The curve is read in seconds on the timeline, and -100 dB or less becomes a gain of 0.
        for (int i = 0; i < n; ++i)
            g[i] = juce::Decibels::decibelsToGain (automationValueAt (points, (double) (pc.timelineSample + i) / pc.sampleRate), -100.0f);

        copyTaken();

        for (int i = 0; i < takenChannels; ++i)
            juce::FloatVectorOperations::multiply (sendBuffer.getWritePointer (settings.destChannel + i), g, n);

        // Kept so that a later block or a replacing node without a usable curve ramps from the
        // level last heard.
        lastGain = g[n - 1];

        if (settings.level != nullptr)
            settings.level->setCurrentValueFromAudioThread (automationValueAt (points, (double) (pc.timelineSample + n - 1) / pc.sampleRate));

        return;
    }

    auto target = settings.level != nullptr ? juce::Decibels::decibelsToGain (settings.level->getCurrentValue(), -100.0f) : 1.0f;
    auto start = lastGain < 0.0f ? target : lastGain;

    // A steady level on sound taken as it is: the copy and the level in one pass
    // (the same products as a copy and then the gain).
    if (start == target && target != 0.0f && ! settings.monoSum && ! settings.invertPolarity && ! in.hasBeenCleared())
    {
        for (int i = 0; i < takenChannels; ++i)
            sendBuffer.copyFrom (settings.destChannel + i, 0,
                                 in.getReadPointer (std::min (settings.sourceChannel + i, in.getNumChannels() - 1)), n, target);

        lastGain = target;
        return;
    }

    copyTaken();

    // A level changed from 1.0 to 0.5 is spread over this block, and the next one starts at 0.5.
    for (int i = 0; i < takenChannels; ++i)
    {
        auto ch = settings.destChannel + i;

        if (start == target)
            sendBuffer.applyGain (ch, 0, n, target);
        else
            sendBuffer.applyGainRamp (ch, 0, n, start, target);
    }

    lastGain = target;
}

// The chain must come first: ReturnNode takes its MIDI from inputs[0].
static std::vector<NodeInput> chainAndSends (NodeInput chain, const std::vector<NodeInput>& sends)
{
    std::vector<NodeInput> v { chain };
    v.insert (v.end(), sends.begin(), sends.end());
    return v;
}

/** As wide as the chain and as the widest bus range a send fills. */
static int returnWidth (NodeInput chain, const std::vector<NodeInput>& sends)
{
    int w = chain.node->getNumChannels();

    // The width of the port is asked for, not the node's: a send from a stereo chain to bus
    // channels 3-4 is 4 wide at port 1.
    for (auto& s : sends)
        w = std::max (w, s.node->getNumChannelsOfPort (s.port));

    return std::max (1, w);
}

ReturnNode::ReturnNode (NodeInput chain, std::vector<NodeInput> sends, juce::int64 bus)
    : Node ("aux return " + juce::String (bus), chainAndSends (chain, sends), returnWidth (chain, sends)),
      busNumber (bus)
{
}

void ReturnNode::process (const ProcessContext& pc)
{
    audio.clear (0, pc.numSamples);
    addInputsAudio (0, pc.numSamples);
    // MIDI comes from the chain alone; the sends add just their sound.
    copyInputMidi (inputs[0].node->getMidiOutput(), false);
}

} // namespace engine::graph
