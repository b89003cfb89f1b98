#include "engine/graph/PluginNode.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Identifiers.h"

namespace engine
{

int PluginNode::latencyInSamples (Plugin& p, double sampleRate)
{
    auto seconds = p.getLatencySeconds();
    return std::isfinite (seconds) && seconds > 0.0 ? (int) std::llround (seconds * sampleRate) : 0;
}

static std::vector<graph::NodeInput> inputsOf (graph::NodeInput main, graph::NodeInput side, graph::NodeInput modulation)
{
    std::vector<graph::NodeInput> v { main };

    if (side.node != nullptr)
        v.push_back (side);

    if (modulation.node != nullptr)
        v.push_back (modulation);

    return v;
}

static juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance* instance, const juce::String& paramID)
{
    if (instance == nullptr)
        return nullptr;

    // Hosted parameters are named by the instance's parameter id, or its index.
    auto& params = instance->getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        auto pid = hp != nullptr ? hp->getParameterID() : juce::String();

        if ((pid.isNotEmpty() ? pid : juce::String (i)) == paramID)
            return params[i];
    }

    return nullptr;
}

/** automationValueAt's value, looked for first where the next point was last found
    (playing on, the time is usually still before it). */
static float automationValueNear (const std::vector<AutomationPoint>& points, double time, size_t hint) noexcept
{
    if (time <= points.front().time)
        return points.front().value;

    if (time >= points.back().time)
        return points.back().value;

    // The first point after `time`, as the search would find it.
    if (hint < 1 || hint >= points.size() || points[hint].time <= time || points[hint - 1].time > time)
        return automationValueAt (points, time);

    return interpolateAutomation (points[hint - 1], points[hint], time);
}

PluginNode::PluginNode (Plugin::Ptr p, graph::NodeInput input, const Options& o)
    : Node (p->getName(), inputsOf (input, o.sidechain, o.modulations.empty() ? graph::NodeInput() : o.modulation), 0),
      plugin (std::move (p)), options (o)
{
    if (options.modulation.node != nullptr && ! options.modulations.empty())
        modulationInput = options.sidechain.node != nullptr ? 2 : 1;

    inputChannels = input.node->getNumChannels();
    pluginOutputs = std::max (0, plugin->getNumOutputChannelsGivenInputs (std::max (1, inputChannels)));

    for (int i = 0; i < plugin->getNumWires(); ++i)
    {
        auto w = plugin->getWire (i);

        if (options.sidechain.node != nullptr && w.sourceChannel >= 0 && w.destChannel >= 0
              && w.sourceChannel < options.sidechain.node->getNumChannels() && w.destChannel < 64)
            wires.push_back ({ w.sourceChannel, w.destChannel });
    }

    int widestWire = 0;
    for (auto& w : wires)
        widestWire = std::max (widestWire, w.dest + 1);

    bufferChannels = std::max ({ inputChannels, pluginOutputs, widestWire, 1 });

    if (options.reduceToPluginOutputs && pluginOutputs > 0)
        numChannels = pluginOutputs;
    else
        numChannels = std::max (inputChannels, pluginOutputs);

    numChannels = std::max (1, numChannels);

    auto* instance = dynamic_cast<ExternalPlugin*> (plugin.get()) != nullptr
                        ? static_cast<ExternalPlugin*> (plugin.get())->getAudioPluginInstance() : nullptr;

    for (auto& param : plugin->getAutomatableParameters())
    {
        AutomatedParameter a { param, {}, {} };

        if (modulationInput >= 0)
            for (auto& m : options.modulations)
                if (m.parameter == param && m.channel >= 0 && m.channel < options.modulation.node->getNumChannels())
                    a.modulations.emplace_back (m.channel, juce::jlimit (-1.0f, 1.0f, m.amount));

        if (! param->hasAutomationPoints() && a.modulations.empty())
        {
            // Left at a value the last graph's modifiers gave it: put back as this one starts.
            if (param->getCurrentValue() != param->getUnmodulatedValue())
                toRestore.emplace_back (param, findHostedParameter (instance, param->paramID));

            continue;
        }

        a.curveEdits = param->getCurve().getEditCount();
        if (param->hasAutomationPoints())
            a.points = param->getCurve().getPoints();

        a.hosted = findHostedParameter (instance, param->paramID);
        modulated = modulated || ! a.modulations.empty();
        automation.push_back (std::move (a));
    }

    if (automation.size() == 1)
    {
        auto& a = automation.front();
        piecesTogether = ! a.points.empty() && a.modulations.empty() && a.hosted == nullptr
                           && plugin->takesPiecesOf (*a.parameter, bufferChannels);
    }

    // The plug-in delays what passes through; a side-chain arrives aligned to the main input.
    pluginLatency = latencyInSamples (*plugin, options.sampleRate);
    setOwnLatency (pluginLatency);

    bypassesItself = plugin->getsBypassedByItself();
    wetAmount = bypassesItself || plugin->isEnabledForAudio() ? 1.0f : 0.0f;
    pluginRanLastBlock = wetAmount > 0.0f;
    dryChannels = std::max (1, std::min (numChannels, bufferChannels));
}

juce::int64 PluginNode::playHeadSampleFor (const graph::ProcessContext& pc) const noexcept
{
    // process() hands in the block at this node's own time, already less the
    // latency upstream of the plug-in.
    return pc.timelineSample;
}

bool PluginNode::stillMatchesPlugin() const
{
    return latencyInSamples (*plugin, options.sampleRate) == pluginLatency
        && std::max (0, plugin->getNumOutputChannelsGivenInputs (std::max (1, inputChannels))) == pluginOutputs;
}

void PluginNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);

    // Usually the plug-in works in place in the node's output, or in its input's
    // buffer when nothing else reads that (a track's chain): no copy at all then.
    inPlace = bufferChannels == numChannels;
    worksInInput = inPlace && ownsFirstInputBuffer && inputChannels == numChannels;
    buffer.setSize (inPlace ? 1 : bufferChannels, inPlace ? 1 : maxBlockSize);
    renderContext.destBufferChannels = juce::AudioChannelSet::canonicalChannelSet (bufferChannels);
    pluginMidi.reserve (graph::maxMidiMessagesPerBlock);

    if (! automation.empty())
    {
        runMidi.reserve (graph::maxMidiMessagesPerBlock);
        midiOut.reserve (graph::maxMidiMessagesPerBlock);
    }

    // A block of 2048 cut every 32 samples, at the grid and at a point or two fits
    // at once; more go over in turns.
    if (piecesTogether)
        pieces.resize ((size_t) std::clamp (maxBlockSize / maxMovingRunLength + maxBlockSize / pieceGrid + 8, 16, 512));

    rampLength = std::max (1, (int) std::lround (switchRampSeconds * sampleRate));
    delayedDry.setSize (dryChannels, maxBlockSize);
    delayedDry.clear();
    dryRing.setSize (dryChannels, pluginLatency > 0 ? pluginLatency + maxBlockSize : 1);
    dryRing.clear();
    dryWritePos = 0;
}

void PluginNode::takeOverFrom (graph::Node& previous) noexcept
{
    auto* p = dynamic_cast<PluginNode*> (&previous);

    // The automation's grid stays where playback started.
    if (p != nullptr)
        gridOrigin = p->gridOrigin;

    if (p == nullptr || p->plugin.get() != plugin.get() || p->pluginLatency != pluginLatency
         || p->dryChannels != dryChannels || p->bypassesItself != bypassesItself
         || p->dryRing.getNumChannels() != dryRing.getNumChannels()
         || p->dryRing.getNumSamples() != dryRing.getNumSamples())
        return;

    // Swapped, not copied: nothing is allocated or freed on the audio thread, and the
    // replaced graph is freed on the message thread with whatever it holds then.
    std::swap (dryRing, p->dryRing);
    dryWritePos = p->dryWritePos;
    wetAmount = p->wetAmount;
    catchUpRemaining = p->catchUpRemaining;
    pluginRanLastBlock = p->pluginRanLastBlock;
    wasPlaying = p->wasPlaying;
}

void PluginNode::delayDry (const juce::AudioBuffer<float>& in, int n) noexcept
{
    if (pluginLatency == 0)
    {
        for (int ch = 0; ch < dryChannels; ++ch)
            delayedDry.copyFrom (ch, 0, in, ch, 0, n);

        return;
    }

    // The ring holds the latency and a block more, so the block written now is
    // there whole before the part of it that is due is read.
    auto size = dryRing.getNumSamples();
    auto readPos = (dryWritePos - pluginLatency + size) % size;

    for (int ch = 0; ch < dryChannels; ++ch)
    {
        auto first = std::min (n, size - dryWritePos);
        dryRing.copyFrom (ch, dryWritePos, in, ch, 0, first);
        dryRing.copyFrom (ch, 0, in, ch, first, n - first);

        auto firstOut = std::min (n, size - readPos);
        delayedDry.copyFrom (ch, 0, dryRing, ch, readPos, firstOut);
        delayedDry.copyFrom (ch, firstOut, dryRing, ch, 0, n - firstOut);
    }

    dryWritePos = (dryWritePos + n) % size;
}

void PluginNode::mixWithDry (juce::AudioBuffer<float>& b, int n, float target) noexcept
{
    auto step = 1.0f / (float) rampLength;
    auto channels = std::min (b.getNumChannels(), bufferChannels);

    for (int i = 0; i < n; ++i)
    {
        float g = 0.0f;

        if (catchUpRemaining > 0)
            --catchUpRemaining;
        else
            g = wetAmount = target > wetAmount ? std::min (target, wetAmount + step)
                                               : std::max (target, wetAmount - step);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* d = b.getWritePointer (ch);
            auto dry = ch < dryChannels ? delayedDry.getSample (ch, i) : 0.0f;
            d[i] = dry + g * (d[i] - dry);
        }
    }
}

juce::int64 PluginNode::pieceEndAfter (juce::int64 fromSample, double sampleRate) noexcept
{
    // Up to the next automation point of any parameter, so that a step lands on its
    // sample, and to the end of the grid's cell; while a curve moves (or a signal
    // modulates), maxMovingRunLength samples at most. Where the pieces end depends
    // on where they start, on the timeline and on where playback started only,
    // not on the blocks.
    auto offsetSamples = options.automationTimeOffset * sampleRate;
    auto end = std::numeric_limits<juce::int64>::max();
    bool moving = modulated;

    for (auto& a : automation)
    {
        if (a.points.empty())
            continue;

        // The first point after t: playing on, a step or two on from the last one's.
        auto t = ((double) fromSample - offsetSamples) / sampleRate;
        auto k = std::min (a.nextPoint, a.points.size());

        if (k > 0 && a.points[k - 1].time > t)
            k = (size_t) (std::upper_bound (a.points.begin(), a.points.end(), t,
                                            [] (double time, const AutomationPoint& p) { return time < p.time; })
                          - a.points.begin());
        else
            while (k < a.points.size() && a.points[k].time <= t)
                ++k;

        a.nextPoint = k;
        auto it = a.points.begin() + (std::ptrdiff_t) k;

        if (it == a.points.end())
            continue;

        // Playing on, the same point as the last piece's (its sample worked out once).
        if (a.sampleKnownFor != k || a.sampleKnownAt != sampleRate)
        {
            a.nextPointSample = (juce::int64) std::ceil (it->time * sampleRate + offsetSamples - 1.0e-7);
            a.sampleKnownFor = k;
            a.sampleKnownAt = sampleRate;
        }

        const auto pointSample = a.nextPointSample;
        end = std::min (end, std::max (fromSample + 1, pointSample));
        moving = moving || (it != a.points.begin() && (it - 1)->value != it->value);
    }

    end = std::min (end, gridCellEnd (fromSample, gridOrigin));

    if (moving)
        end = std::min (end, fromSample + maxMovingRunLength);

    return end;
}

int PluginNode::runUntilSignalJumps (int pos, int maxLength) const noexcept
{
    // A moving signal: cut where it jumps, so a step lands on its sample.
    if (! modulated)
        return maxLength;

    auto& signals = inputs[(size_t) modulationInput].node->getAudioOutput (inputs[(size_t) modulationInput].port);
    auto length = maxLength;

    for (auto& a : automation)
    {
        for (auto& [channel, amount] : a.modulations)
        {
            auto* x = signals.getReadPointer (channel, pos);

            for (int i = 1; i < length; ++i)
            {
                if (std::abs (x[i] - x[i - 1]) > modulationJump)
                {
                    length = i;
                    break;
                }
            }
        }
    }

    return length;
}

void PluginNode::processAutomated (const graph::ProcessContext& pc, PluginRenderContext& rc)
{
    auto n = pc.numSamples;
    auto sr = pc.sampleRate;
    midiOut.clear();
    midiOut.isAllNotesOff = pluginMidi.isAllNotesOff;
    int midiRead = 0;

    // A block taken back into a loop just after it wrapped (see atOwnTime) runs up
    // to the loop's end and carries on from its start: it is split there, so each
    // side reads the automation at its own place.
    auto wrapAt = pc.isLooping && pc.loopEndSample > pc.loopStartSample
                    && pc.timelineSample < pc.loopEndSample && pc.timelineSample + n > pc.loopEndSample
                      ? (int) (pc.loopEndSample - pc.timelineSample) : n;

    if (pc.jumped)
        gridOrigin = pc.timelineSample;

    // Only the one curve moves it, in this block without a loop's end and with no
    // MIDI to cut into pieces: the pieces go over together.
    if (piecesTogether && wrapAt == n && pluginMidi.isEmpty() && ! pieces.empty())
    {
        auto& a = automation.front();

        if (a.parameter->getCurve().getEditCount() == a.curveEdits)
        {
            processPiecesTogether (pc, rc);
            return;
        }
    }

    for (int pos = 0; pos < n;)
    {
        auto from = pos < wrapAt ? pc.timelineSample + pos : pc.loopStartSample + (pos - wrapAt);
        auto room = pos < wrapAt ? wrapAt - pos : n - pos;

        // The rest of a piece the last block ended inside: its values are the ones
        // at the piece's start (set again, should anything else have moved them),
        // and the plug-in carries on what it started with them.
        const bool continues = ! modulated && from == lastRunEnd && from < heldPieceEnd && ! (pos == 0 && pc.jumped);
        auto pieceEnd = continues ? heldPieceEnd : pieceEndAfter (from, sr);
        auto length = (int) std::min<juce::int64> (room, pieceEnd - from);

        if (auto untilJump = modulated ? runUntilSignalJumps (pos, length) : length; untilJump < length)
        {
            length = untilJump;
            pieceEnd = from + length;
        }

        lastRunEnd = from + length;
        heldPieceEnd = pieceEnd;
        rc.continuesPiece = continues;
        rc.pieceLength = (int) (pieceEnd - from);
        auto time = continues ? heldPieceTime : (double) from / sr - options.automationTimeOffset;
        heldPieceTime = time;
        rc.parametersMoving = false;

        for (auto& a : automation)
        {
            // Without a curve the value set is the base. A curve changed since this
            // graph was built is not played from the old copy (the change asks for a
            // new graph).
            bool followsCurve = ! a.points.empty() && a.parameter->getCurve().getEditCount() == a.curveEdits;

            if (! followsCurve && a.modulations.empty())
                continue;

            rc.parametersMoving = true;

            auto v = followsCurve ? automationValueNear (a.points, time, a.nextPoint) : a.parameter->getUnmodulatedValue();

            if (! a.modulations.empty())
            {
                auto& range = a.parameter->getValueRange();
                auto& signals = inputs[(size_t) modulationInput].node->getAudioOutput (inputs[(size_t) modulationInput].port);
                auto normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, v));

                for (auto& [channel, amount] : a.modulations)
                    normalised += amount * signals.getSample (channel, pos);

                v = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
            }

            a.parameter->setCurrentValueFromAudioThread (v);

            // A hosted plug-in picks the value up at the start of its next process call.
            if (a.hosted != nullptr && a.hosted->getValue() != v)
                a.hosted->setValue (v);
        }

        // This run's MIDI, timed from the run's start.
        runMidi.clear();
        runMidi.isAllNotesOff = pos == 0 && pluginMidi.isAllNotesOff;
        auto runEnd = pos + length == n || midiRead >= pluginMidi.size() ? std::numeric_limits<double>::max()
                                                                          : (double) (pos + length) / sr;

        for (; midiRead < pluginMidi.size(); ++midiRead)
        {
            auto& m = pluginMidi[midiRead];

            if (m.getTimeStamp() >= runEnd - 0.5 / sr)
                break;

            if (graph::hasRoomForMidi (runMidi))
                runMidi.addMidiMessage (m, std::max (0.0, m.getTimeStamp() - (double) pos / sr), m.mpeSourceID);
        }

        rc.bufferStartSample = pos;
        rc.bufferNumSamples = length;
        rc.morePiecesFollow = pos + length < n;
        rc.bufferForMidiMessages = &runMidi;
        rc.editTime = TimeRange ((double) from / sr, (double) (from + length) / sr);
        plugin->applyToBufferWithTiming (rc);

        // What the plug-in sends on (a MIDI effect), back on the block's time.
        for (auto& m : runMidi)
            if (graph::hasRoomForMidi (midiOut))
                midiOut.addMidiMessage (m, m.getTimeStamp() + (double) pos / sr, m.mpeSourceID);

        midiOut.isAllNotesOff = midiOut.isAllNotesOff || runMidi.isAllNotesOff;
        pos += length;
    }

    std::swap (pluginMidi.messages, midiOut.messages);
    pluginMidi.isAllNotesOff = midiOut.isAllNotesOff;
}

void PluginNode::processPiecesTogether (const graph::ProcessContext& pc, PluginRenderContext& rc)
{
    // The pieces processAutomated would cut, at the values it would give them (its
    // loop without modulation, loops and MIDI); the plug-in's MIDI stays as it is.
    const auto n = pc.numSamples;
    const auto sr = pc.sampleRate;
    auto& a = automation.front();
    int count = 0;
    auto value = a.parameter->getCurrentValue();

    const auto handOver = [&]
    {
        if (count == 0)
            return;

        rc.parametersMoving = true;
        rc.continuesPiece = rc.morePiecesFollow = false;
        rc.pieceLength = 0;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = n;
        rc.bufferForMidiMessages = &pluginMidi;
        rc.editTime = TimeRange (pc.getStartSeconds(), pc.getEndSeconds());
        plugin->applyToPiecesWithTiming (rc, pieces.data(), count);
        count = 0;
    };

    for (int pos = 0; pos < n;)
    {
        const auto from = pc.timelineSample + pos;
        const bool continues = from == lastRunEnd && from < heldPieceEnd && ! (pos == 0 && pc.jumped);
        const auto pieceEnd = continues ? heldPieceEnd : pieceEndAfter (from, sr);
        const auto length = (int) std::min<juce::int64> (n - pos, pieceEnd - from);
        const auto time = continues ? heldPieceTime : (double) from / sr - options.automationTimeOffset;

        lastRunEnd = from + length;
        heldPieceEnd = pieceEnd;
        heldPieceTime = time;
        value = automationValueNear (a.points, time, a.nextPoint);
        pieces[(size_t) count++] = { pos, length, (int) (pieceEnd - from), continues, value };

        if (count == (int) pieces.size())
            handOver();

        pos += length;
    }

    handOver();
    a.parameter->setCurrentValueFromAudioThread (value);
}

const juce::AudioBuffer<float>& PluginNode::getAudioOutput (int) const
{
    if (worksInInput)
    {
        auto& in = inputs[0].node->getAudioOutput (inputs[0].port);

        if (in.getNumChannels() == bufferChannels)
            return in;
    }

    return audio;
}

void PluginNode::process (const graph::ProcessContext& block)
{
    // Automation and the play head at the Edit time this block's audio left the
    // timeline: behind a latent plug-in that is earlier than the block's position.
    const auto pc = atOwnTime (block);

    // Stopped, or the timeline jumped while playing: what the plug-in still holds
    // (tails, voices) belongs to where playback was.
    if (pc.jumped && wasPlaying && ! pc.isRendering)
        plugin->resetRequestedByPlayback();

    wasPlaying = pc.isPlaying;

    if (! restored)
    {
        restored = true;

        for (auto& [param, hosted] : toRestore)
        {
            auto v = param->getUnmodulatedValue();
            param->setCurrentValueFromAudioThread (v);

            if (hosted != nullptr && hosted->getValue() != v)
                hosted->setValue (v);
        }
    }

    auto n = pc.numSamples;
    auto& in = inputs[0].node->getAudioOutput (inputs[0].port);
    auto inChannels = std::min (in.getNumChannels(), inputChannels);
    bool useInput = worksInInput && in.getNumChannels() == bufferChannels;
    auto& buffer = useInput ? const_cast<juce::AudioBuffer<float>&> (in) : (inPlace ? audio : this->buffer);

    if (! useInput)
    {
        for (int ch = 0; ch < inChannels; ++ch)
            buffer.copyFrom (ch, 0, in, ch, 0, n);

        for (int ch = inChannels; ch < bufferChannels; ++ch)
            buffer.clear (ch, 0, n);

        // A mono input into a plug-in that makes two channels of it: give it both sides.
        if (inChannels == 1 && pluginOutputs >= 2 && bufferChannels >= 2)
            buffer.copyFrom (1, 0, in, 0, 0, n);
    }

    pluginMidi.clear();
    auto& inMidi = inputs[0].node->getMidiOutput();

    for (auto& m : inMidi)
        if (graph::hasRoomForMidi (pluginMidi))
            pluginMidi.add (m);

    pluginMidi.isAllNotesOff = inMidi.isAllNotesOff || (pc.jumped && pc.isPlaying);

    auto target = plugin->isEnabledForAudio() ? 1.0f : 0.0f;

    // The dry signal is what came in, before any side-chain is added. Without
    // latency it is only this block's input, needed only when this block mixes
    // with it or switches off; a hosted plug-in that wants it for its own dry
    // gain then takes its input itself (the same samples, no side-chain to
    // leave out and no channels it would not have had here).
    const bool switchedOff = ! bypassesItself && target == 0.0f && wetAmount == 0.0f;
    const bool catchingUp = ! bypassesItself && (! pluginRanLastBlock ? pluginLatency > 0 : catchUpRemaining > 0);
    const bool dryNeeded = pluginLatency > 0 || switchedOff || catchingUp
                             || (! bypassesItself && wetAmount != target)
                             || options.sidechain.node != nullptr || dryChannels != bufferChannels;

    if (dryNeeded)
        delayDry (buffer, n);

    if (! bypassesItself && target == 0.0f && wetAmount == 0.0f)
    {
        // Switched off: the input passes on as late as the plug-in would have made it,
        // and its MIDI as it came.
        for (int ch = 0; ch < bufferChannels; ++ch)
        {
            if (ch < dryChannels)
                buffer.copyFrom (ch, 0, delayedDry, ch, 0, n);
            else
                buffer.clear (ch, 0, n);
        }

        pluginRanLastBlock = false;
    }
    else
    {
        // Back on after it stood still: heard once what it makes has caught up.
        if (! pluginRanLastBlock && ! bypassesItself)
            catchUpRemaining = pluginLatency;

        pluginRanLastBlock = true;

        if (options.sidechain.node != nullptr)
        {
            // Read through the inputs (the side-chain is the second), which the worker pool may rewire.
            auto& side = inputs[1].node->getAudioOutput (inputs[1].port);

            for (auto& w : wires)
                if (w.dest < bufferChannels)
                    buffer.addFrom (w.dest, 0, side, w.source, 0, n);
        }

        // Kept from block to block: the channel set of a wide buffer (over 128 channels)
        // lives on the heap, so it is made once in prepare and never copied here.
        auto& rc = renderContext;
        rc.destBuffer = &buffer;
        rc.midiBufferOffset = 0.0;
        rc.isScrubbing = rc.allowBypassedProcessing = false;
        rc.isPlaying = pc.isPlaying;
        rc.isRendering = pc.isRendering;
        rc.isBufferClear = false;
        rc.delayedDry = dryNeeded ? &delayedDry : nullptr;
        rc.bypassed = bypassesItself && target == 0.0f;
        rc.position.timelineSample = playHeadSampleFor (pc);
        rc.position.sampleRate = pc.sampleRate;
        rc.position.isLooping = pc.isLooping;
        rc.position.loopStartSample = pc.loopStartSample;
        rc.position.loopEndSample = pc.loopEndSample;
        rc.position.tempoMap = options.tempoMap;

        if (automation.empty())
        {
            rc.parametersMoving = rc.continuesPiece = rc.morePiecesFollow = false;
            rc.pieceLength = 0;
            rc.bufferStartSample = 0;
            rc.bufferNumSamples = n;
            rc.bufferForMidiMessages = &pluginMidi;
            rc.editTime = TimeRange (pc.getStartSeconds(), pc.getEndSeconds());
            plugin->applyToBufferWithTiming (rc);
        }
        else
        {
            processAutomated (pc, rc);
        }

        if (! bypassesItself && (wetAmount != target || catchUpRemaining > 0))
            mixWithDry (buffer, n, target);
    }

    // Narrowing keeps the plug-in's outputs; a plug-in with fewer outputs than the
    // chain is wide passes the rest of the incoming channels through.
    if (! inPlace)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (ch < bufferChannels)
                audio.copyFrom (ch, 0, buffer, ch, 0, n);
            else
                audio.clear (ch, 0, n);
        }
    }

    midi.clear();

    for (auto& m : pluginMidi)
        if (graph::hasRoomForMidi (midi))
            midi.add (m);

    midi.isAllNotesOff = pluginMidi.isAllNotesOff;
}

} // namespace engine
