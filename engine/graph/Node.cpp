/*
 * Gives nodes their shared buffers, latency sums and input mixing, and implements the node that
 * delays a signal. A node's latency is fixed from its inputs when it is constructed, and prepare()
 * must run before process() because it allocates the buffers used there. LatencyNode writes each
 * block into a ring and reads it back a fixed distance behind, while its MIDI waits in a queue on
 * a running sample count. takeOverFrom() moves the ring, the queue and their positions together,
 * since each position only has meaning with its own buffer.
 */
#include "engine/graph/Node.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace engine::graph
{

// upstreamLatency is computed from `inputs`, so `inputs` has to stay declared before it in the
// class.
Node::Node (juce::String n, std::vector<NodeInput> in, int channels)
    : name (std::move (n)), inputs (std::move (in)), numChannels (std::max (0, channels)), upstreamLatency (maxInputLatency())
{
    latency = upstreamLatency;
}

void Node::prepare (double, int maxBlockSize)
{
    // At least one channel is allocated, even for a node that has none.
    audio.setSize (std::max (1, numChannels), maxBlockSize);
    audio.clear();
    midi.reserve (maxMidiMessagesPerBlock);
}

void Node::redirectInputs (const Node* from, Node* to) noexcept
{
    // Only the node pointer changes: the port is kept, and the latency is not worked out again.
    for (auto& in : inputs)
        if (in.node == from)
            in.node = to;
}

void Node::setOwnLatency (int samples)
{
    // With inputs at 64 and 256 samples and 100 of its own, the latency is 356. A negative value
    // counts as 0, and upstreamLatency keeps its built value.
    latency = maxInputLatency() + std::max (0, samples);
}

int Node::maxInputLatency() const
{
    int l = 0;

    for (auto& i : inputs)
        if (i.node != nullptr)
            l = std::max (l, i.node->getLatencySamples());

    return l;
}

void Node::addInputAudio (const juce::AudioBuffer<float>& source, int numSamples, float gain)
{
    auto srcChannels = source.getNumChannels();

    if (srcChannels == 0 || numChannels == 0)
        return;

    // Mono goes to the first two channels only; in a six-channel node the other four get nothing
    // from it.
    if (srcChannels == 1 && numChannels > 1)
    {
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, source, 0, 0, numSamples, gain);
        return;
    }

    for (int ch = 0; ch < std::min (srcChannels, numChannels); ++ch)
        audio.addFrom (ch, 0, source, ch, 0, numSamples, gain);
}

namespace
{
    template <int numSources>
    void addSources (float* d, const float* const* s, int n) noexcept
    {
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS
        // Unaligned loads are used because the buffers need not start on a 16-byte boundary. For n
        // = 10 this covers samples 0 to 7 and the plain loop below does 8 and 9.
        for (; i + 4 <= n; i += 4)
        {
            auto v = _mm_add_ps (_mm_loadu_ps (d + i), _mm_loadu_ps (s[0] + i));

            if constexpr (numSources > 1) v = _mm_add_ps (v, _mm_loadu_ps (s[1] + i));
            if constexpr (numSources > 2) v = _mm_add_ps (v, _mm_loadu_ps (s[2] + i));
            if constexpr (numSources > 3) v = _mm_add_ps (v, _mm_loadu_ps (s[3] + i));

            _mm_storeu_ps (d + i, v);
        }
       #endif

        for (; i < n; ++i)
        {
            auto v = d[i] + s[0][i];

            if constexpr (numSources > 1) v += s[1][i];
            if constexpr (numSources > 2) v += s[2][i];
            if constexpr (numSources > 3) v += s[3][i];

            d[i] = v;
        }
    }
}

void Node::addInputsAudio (size_t first, int numSamples)
{
    constexpr int maxTogether = 4;

    for (auto i = first; i < inputs.size();)
    {
        // A cleared buffer takes its first input as a copy, and an input known to
        // be silent is left out (juce::AudioBuffer::addFrom): those go one by one.
        const juce::AudioBuffer<float>* group[maxTogether];
        int count = 0;

        // Six full-width inputs with sound, added to a cleared buffer, go as 1, 4 and 1: the first
        // copy ends the cleared state, which lets the next four be grouped.
        if (numSamples > 0 && numChannels > 0 && ! audio.hasBeenCleared())
        {
            for (; count < maxTogether && i + (size_t) count < inputs.size(); ++count)
            {
                auto& in = inputs[i + (size_t) count];
                auto& source = in.node->getAudioOutput (in.port);

                // The group stops here rather than skipping this input, which keeps the order of
                // the additions. A narrower input needs the channel handling of addInputAudio().
                if (source.getNumChannels() < numChannels || source.hasBeenCleared())
                    break;

                group[count] = &source;
            }
        }

        if (count < 2)
        {
            addInputAudio (inputs[i].node->getAudioOutput (inputs[i].port), numSamples);
            ++i;
            continue;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* s[maxTogether] = {};

            for (int k = 0; k < count; ++k)
                s[k] = group[k]->getReadPointer (ch);

            auto* d = audio.getWritePointer (ch);

            switch (count)
            {
                case 2:  addSources<2> (d, s, numSamples); break;
                case 3:  addSources<3> (d, s, numSamples); break;
                default: addSources<4> (d, s, numSamples); break;
            }
        }

        i += (size_t) count;
    }
}

void Node::copyInputMidi (const MidiMessageArray& source, bool append)
{
    if (! append)
        midi.clear();

    for (auto& m : source)
        if (hasRoomForMidi (midi))
            midi.add (m);

    // The flag is only ever raised here, so appending a source without it does not cancel one set
    // by an earlier source.
    midi.isAllNotesOff = midi.isAllNotesOff || source.isAllNotesOff;
}

//==============================================================================
LatencyNode::LatencyNode (NodeInput input, int delaySamples)
    : Node ("latency", { input }, input.node->getNumChannelsOfPort (input.port)), delay (std::max (0, delaySamples))
{
    setOwnLatency (delay);
}

void LatencyNode::prepare (double sr, int maxBlockSize)
{
    Node::prepare (sr, maxBlockSize);
    // The ring must be longer than the delay, or writing would overwrite samples not yet read. A
    // delay of 100 with blocks of 512 gives 613 samples.
    ring.setSize (std::max (1, numChannels), delay + maxBlockSize + 1);
    ring.clear();
    writePos = 0;
    pendingMidi.clear();
    pendingMidi.reserve (1024);
    samplesProcessed = 0;
}

void LatencyNode::takeOverFrom (Node& previous) noexcept
{
    auto* p = dynamic_cast<LatencyNode*> (&previous);

    // writePos is an index into a ring of exactly this length, so a ring of another shape cannot
    // be taken over and the delay starts from silence.
    if (p == nullptr || p->delay != delay || p->ring.getNumChannels() != ring.getNumChannels()
         || p->ring.getNumSamples() != ring.getNumSamples())
        return;

    // Swapped, not copied: nothing is allocated or freed here, and the replaced
    // graph is freed on the message thread with whatever it holds then.
    std::swap (ring, p->ring);
    // The queue brings its reserved capacity along, which process() depends on to avoid
    // allocating.
    std::swap (pendingMidi, p->pendingMidi);
    writePos = p->writePos;
    samplesProcessed = p->samplesProcessed;
}

void LatencyNode::process (const ProcessContext& pc)
{
    auto& src = inputs[0].node->getAudioOutput (inputs[0].port);
    auto n = pc.numSamples;
    auto ringSize = ring.getNumSamples();

    // Write the block, then read it back `delay` samples behind.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* r = ring.getWritePointer (ch);
        // A source with fewer channels repeats its last one in the remaining outputs.
        auto* in = src.getReadPointer (std::min (ch, src.getNumChannels() - 1));
        auto* out = audio.getWritePointer (ch);
        int w = writePos;
        // Adding ringSize keeps the value positive before the modulo: at writePos 0, a delay of
        // 100 in a ring of 613 reads from 513.
        int rd = (writePos - delay + ringSize) % ringSize;

        for (int i = 0; i < n; ++i)
        {
            // Written before it is read, so a delay of 0 returns the sample just stored.
            r[w] = in[i];
            out[i] = r[rd];
            if (++w == ringSize) w = 0;
            if (++rd == ringSize) rd = 0;
        }
    }

    writePos = (writePos + n) % ringSize;

    // MIDI: queue what came in, release what is due in this block.
    auto& inMidi = inputs[0].node->getMidiOutput();
    midi.clear();
    midi.isAllNotesOff = inMidi.isAllNotesOff;

    for (auto& m : inMidi)
    {
        // Testing the capacity first means push_back() does not allocate on the audio thread. At
        // 48000 Hz with a delay of 1000, a message stamped 0.005 in a block starting at 4096 is
        // due at 4096 + 240 + 1000 = 5336; the 512-sample block from 5120 then plays it 216
        // samples in.
        if (pendingMidi.size() < pendingMidi.capacity())
            pendingMidi.push_back ({ m, samplesProcessed + juce::roundToInt (m.getTimeStamp() * pc.sampleRate) + delay, m.mpeSourceID });
        else
            MidiMessageArray::noteDropped();
    }

    auto blockEnd = samplesProcessed + n;
    size_t kept = 0;

    for (size_t i = 0; i < pendingMidi.size(); ++i)
    {
        auto& p = pendingMidi[i];

        if (p.dueSample < blockEnd && midi.size() < maxMidiMessagesPerBlock)      // else it waits for the next block
        {
            // A message held back by a full block is already overdue, so its offset is raised to 0
            // and it plays at the block's start.
            midi.addMidiMessage (p.message, (double) (std::max ((juce::int64) 0, p.dueSample - samplesProcessed)) / pc.sampleRate, p.source);
        }
        else
        {
            // Messages still waiting move down over the released ones, keeping their order without
            // a second buffer.
            if (kept != i)
                pendingMidi[kept] = p;
            ++kept;
        }
    }

    pendingMidi.resize (kept);
    samplesProcessed = blockEnd;
}

} // namespace engine::graph
