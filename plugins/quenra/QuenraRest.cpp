// The processor's rest and pass-through paths: while the settings and the
// input rest the engine is not run, its delay line alone carries the sound, and
// leaving rest warms the stages before they are heard.

#include "plugins/quenra/QuenraProcessor.h"
#include "plugins/quenra/QuenraProcessorShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace quenra::detail;

namespace
{
// Passes `count` samples (at most the ring's length) through a delay ring in
// stretches: each comes out as the sample written a ring's length before it.
void throughRing (std::vector<float>& ring, int& pos, const float* in, float* out, int count) noexcept
{
    const int length = (int) ring.size();
    for (int done = 0; done < count;)
    {
        const int k = std::min (count - done, length - pos);
        std::copy (ring.data() + pos, ring.data() + pos + k, out + done);
        std::copy (in + done, in + done + k, ring.data() + pos);
        pos = pos + k == length ? 0 : pos + k;
        done += k;
    }
}
} // namespace

bool QuenraProcessor::steadyAtRest (const ChannelState& c) const noexcept
{
    // As finishRestHop's steady case: the gate's delay holds only 1, neither
    // the gate nor the bypass mix moves, and nothing else is under way.
    const float attack = 1.0f - std::exp (-1.0f / 144.0f);
    const float gateNext = c.gateGain + (1.0f - c.gateGain) * attack;
    return c.resting && c.restExitHops == 0 && c.warmUpHops == 0 && ! c.bypassIdle && c.mirrorFade == 0
           && c.bypassMix == 0.0f && gateNext == c.gateGain && c.gateDelayOnes >= alignLength;
}

void QuenraProcessor::keepPassLine (ChannelState& c, const float* in, int n) noexcept
{
    const int size = (int) c.passLine.size();
    for (int i = 0; i < n;)
    {
        const int k = std::min (n - i, size - c.passLinePos);
        std::copy (in + i, in + i + k, c.passLine.data() + c.passLinePos);
        i += k;
        c.passLinePos = (c.passLinePos + k) % size;
    }
}

void QuenraProcessor::passThrough (ChannelState& c, float* out, int n) const noexcept
{
    // The block's input went in last: its output starts the latency before it.
    const int size = (int) c.passLine.size();
    int from = c.passLinePos - n - passLatency;
    from = ((from % size) + size) % size;
    const float g = c.passGain;
    for (int i = 0; i < n;)
    {
        const int k = std::min (n - i, size - from);
        const float* line = c.passLine.data() + from;
        for (int j = 0; j < k; ++j)
            out[i + j] = line[j] * g;
        i += k;
        from = (from + k) % size;
    }
}

void QuenraProcessor::leavePassThrough (int blockKept) noexcept
{
    // The stages are as they were when the line took over (or as prepared),
    // their queues as long as then. The latency of input before this block,
    // and as much more as puts their hops where they would be had they run
    // on, goes through them on the rest path, hop by hop; as much of their
    // output goes (the line was heard in its place), and every stale sample
    // they held goes with it. They pick up steady at rest.
    passingThrough = false;
    if (! passedSince)
        return; // nothing went by the stages: they are as prepared
    passedSince = false;
    const juce::ScopedValueSetter<bool> holdGain (refeeding, true);
    for (int ch = 0; ch < activeChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];
        c.resting = true;
        c.dryFloor = c.voiceDry = 1.0f;
        c.restExitHops = c.warmUpHops = c.mirrorFade = 0;
        c.bypassIdle = false;
        c.bypassMix = 0.0f;
        c.gateGain = 1.0f;
        std::fill (c.gateDelay.begin(), c.gateDelay.end(), 1.0f);
        c.gateDelayOnes = alignLength;

        // The block just kept is the newest; the latency before it is fed.
        const int size = (int) c.passLine.size();
        const int queued = c.hopInput.getNumQueued();
        const int feed = passLatency + ((hopPhase - queued - passLatency) % hopSize + hopSize) % hopSize;
        int from = ((c.passLinePos - blockKept - feed) % size + size) % size;
        int toDrop = feed;
        for (int fed = 0; fed < feed;)
        {
            const int room = hopSize - c.hopInput.getNumQueued();
            const int k = std::min ({ feed - fed, room, size - from });
            c.hopInput.push (c.passLine.data() + from, k, scale);
            fed += k;
            from = (from + k) % size;
            if (c.hopInput.getNumQueued() == hopSize)
            {
                restHop (c, c.hopInput.data());
                c.hopInput.pop (hopSize);
            }
            const int drop = std::min (toDrop, c.output.getNumQueued());
            c.output.pop (drop);
            toDrop -= drop;
        }
        c.output.pop (std::min (toDrop, c.output.getNumQueued()));
    }
}

void QuenraProcessor::passThroughRamped (ChannelState& c, float* out, int n, bool lastChannel) noexcept
{
    // passThrough with the output gain's own ramp (resampling rates, where the
    // stages do not ramp it while they rest); every channel reads the same
    // ramp. A steady gain (nearly always) takes passThrough's stretches.
    if (! restGain.isSmoothing())
    {
        c.passGain = restGain.getTargetValue();
        passThrough (c, out, n);
        return;
    }
    auto ramp = restGain;
    const int size = (int) c.passLine.size();
    int from = ((c.passLinePos - n - passLatency) % size + size) % size;
    for (int i = 0; i < n; ++i)
    {
        out[i] = c.passLine[(size_t) from] * ramp.getNextValue();
        from = from + 1 == size ? 0 : from + 1;
    }
    if (lastChannel)
        restGain = ramp;
}

void QuenraProcessor::mixRestResampled (juce::AudioBuffer<float>& buffer, int n, bool rest) noexcept
{
    // Resampling, rest is the input delayed by the latency: the resampled
    // stages would band-limit it (at 96 kHz nothing above 24 kHz would
    // pass) and smear it between samples. Once the settings have been at rest
    // for restSettleSeconds (the stages' gate, fades and engine have settled
    // on their rest path by then), the output crossfades from the stages to
    // the delayed input over restRampSeconds; leaving rest, it crossfades
    // back from wherever it is. The crossfade moves a sample at a time from
    // when the settings moved, so every block length hears the same.
    const float step = 1.0f / (float) restRamp;
    const int settled = std::max (0, std::min (n, restSettle - restHeld)); // samples of this block before rest has settled
    if (restMix <= 0.0f && (! rest || settled == n))
    {
        // The stages alone, all through the block.
        restGain.skip (n);
        if (rest)
            restHeld = std::min (restSettle, restHeld + n);
        return;
    }
    for (int ch = 0; ch < activeChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];
        float* out = buffer.getWritePointer (ch);
        auto ramp = restGain;
        float mix = restMix;
        const int size = (int) c.passLine.size();
        int from = ((c.passLinePos - n - passLatency) % size + size) % size;
        for (int i = 0; i < n; ++i)
        {
            const bool toRest = rest && i >= settled;
            mix = toRest ? std::min (1.0f, mix + step) : std::max (0.0f, mix - step);
            const float delayed = c.passLine[(size_t) from] * ramp.getNextValue();
            out[i] += (delayed - out[i]) * mix;
            from = from + 1 == size ? 0 : from + 1;
        }
        if (ch + 1 == activeChannels)
        {
            restGain = ramp;
            restMix = mix;
        }
    }
    if (rest)
        restHeld = std::min (restSettle, restHeld + n);
}

void QuenraProcessor::warmStages (int blockKept)
{
    // The stages stood still while the delayed input was heard alone. They
    // start again from a clean signal path (the engine, the room's decay
    // times and the counters of what they heard stay) and hear the input the
    // line holds before this block, their output let go, so that they sound
    // as if they had run on when the crossfade brings them in. The same
    // samples go through them for every block length.
    const bool bypassOn = isOn (bypass);
    for (int ch = 0; ch < activeChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];
        c.hostInput.clear();
        c.meterInput.clear();
        c.hopInput.clear();
        c.inResampler.reset();
        c.outResampler.reset();
        c.output.clear();
        c.output.pushZeros (resampledPreFill (currentSampleRate));
        std::fill (c.dryDelay.begin(), c.dryDelay.end(), 0.0f);
        std::fill (c.dryAlign.begin(), c.dryAlign.end(), 0.0f);
        std::fill (c.presenceDelay.begin(), c.presenceDelay.end(), 0.0f);
        std::fill (c.gateDelay.begin(), c.gateDelay.end(), 1.0f);
        c.dryDelayPos = c.dryAlignPos = c.presenceDelayPos = c.gateDelayPos = 0;
        c.gateDelayOnes = alignLength;
        c.gateGain = 1.0f;
        c.gateHold = 0;
        c.bypassMix = bypassOn ? 1.0f : 0.0f;
        c.bypassIdle = false;
        c.warmUpHops = c.restExitHops = c.mirrorFade = c.silentHops = 0;
        c.resting = true;
        c.dryFloor = c.voiceDry = 1.0f;
        c.dereverb.fill = 0;
        for (auto* filters : { &c.dryLowFilters, &c.wetLowFilters, &c.wetHighFilters })
            for (auto& f : *filters)
                f.reset();
        c.lowEndMix = 0.0f;
        c.outputGain = restGain.getCurrentValue();
    }

    warming = true;
    const int size = (int) channels[0].passLine.size();
    const int room = warmBuffer.getNumSamples();
    for (int fed = 0; fed < warmLength;)
    {
        const int k = std::min (warmLength - fed, room);
        juce::AudioBuffer<float> piece (warmBuffer.getArrayOfWritePointers(), activeChannels, 0, k);
        for (int ch = 0; ch < activeChannels; ++ch)
        {
            const auto& line = channels[(size_t) ch].passLine;
            int from = ((channels[(size_t) ch].passLinePos - blockKept - warmLength + fed) % size + size) % size;
            float* to = piece.getWritePointer (ch);
            for (int i = 0; i < k; ++i)
            {
                to[i] = line[(size_t) from];
                from = from + 1 == size ? 0 : from + 1;
            }
        }
        runStages (piece, k, true);
        fed += k;
    }
    warming = false;
}

void QuenraProcessor::restHop (ChannelState& state, const float* in)
{
    // The hop's counters move as denoiseHop moves them (the silence pause and
    // the thirty hops of dry signal after a bypass), without the engine.
    state.silentHops = quietHop (in, hopSize) ? state.silentHops + 1 : 0;
    if (! state.resting)
    {
        state.resting = true;
        state.mirrorFade = 0;
        state.dryFloor = state.voiceDry = 1.0f; // the rest path's mix: the dry signal alone
    }

    if (isOn (bypass) && state.bypassMix > 0.999f && state.warmUpHops == 0)
    {
        state.bypassIdle = true;
        state.mirroring = false;
    }
    else if (state.silentHops > 150 && ! state.bypassIdle)
    {
    }
    else if (state.bypassIdle)
    {
        state.bypassIdle = false;
        state.warmUpHops = 30;
    }
    else if (state.warmUpHops > 0)
        --state.warmUpHops;

    const float bypassTarget = isOn (bypass) ? 1.0f : 0.0f;
    if (state.silentHops > 210 && ! state.bypassIdle && state.warmUpHops == 0
        && std::abs (state.bypassMix - bypassTarget) < 0.0001f)
    {
        if (&state == &channels[0])
            speechPresence.store (0.0f);
        state.output.pushZeros (hopSize);
        return;
    }

    const bool analyse = ! warming && meterWatch.isWatched (*this);
    state.analysisSkipped = state.analysisSkipped || ! analyse;
    std::array<float, hopSize> finished;
    finishRestHop (state, in, finished.data(), analyse);
    state.output.push (finished.data(), hopSize);
}

void QuenraProcessor::finishRestHop (ChannelState& state, const float* in, float* out, bool analyse)
{
    // finishHop at rest: the wet signal weighs 0, so the mix is the dry
    // signal; the room stage passes it unchanged; the gate's target is 1 and
    // the crossover is off. The same sums in the same order, in stretches.
    if (&state == &channels[0])
        speechPresence.store (0.0f);

    std::array<float, hopSize> dry, aligned, wet;
    throughRing (state.dryDelay, state.dryDelayPos, in, dry.data(), hopSize);
    throughRing (state.dryAlign, state.dryAlignPos, dry.data(), aligned.data(), hopSize);

    auto& dr = state.dereverb;
    if (analyse)
        dr.pushAnalysis (in, hopSize);
    for (int i = 0; i < hopSize;)
    {
        const int k = std::min (hopSize - i, Dereverberator::hopSize - dr.fill);
        std::copy (dry.data() + i, dry.data() + i + k, dr.inputFrame() + 768 + dr.fill);
        std::copy (dr.outputBlock() + dr.fill, dr.outputBlock() + dr.fill + k, wet.data() + i);
        i += k;
        dr.fill += k;
        if (dr.fill == Dereverberator::hopSize)
        {
            dr.fill = 0;
            dr.passFrame (analyse);
        }
    }
    if (&state == &channels[0])
    {
        roomConfidence.store (dr.getConfidence());
        roomDecaySeconds.store (dr.getDecaySeconds());
        roomAmount.store (dr.getAmount());
    }

    const auto outGain = outputGainRamp (state);
    const float attack = 1.0f - std::exp (-1.0f / 144.0f);
    const float release = 1.0f - std::exp (-1.0f / 1920.0f);
    const float bypassTarget = (isOn (bypass) || state.warmUpHops > 0) ? 1.0f : 0.0f;

    // Steady (the gate's delay holds only 1 and neither ramp moves any more):
    // each sample is a product and a mix.
    const float gateNext = state.gateGain + (1.0f - state.gateGain) * (1.0f > state.gateGain ? attack : release);
    const float bypassNext = state.bypassMix + (bypassTarget - state.bypassMix) * attack;
    if (gateNext == state.gateGain && bypassNext == state.bypassMix && state.gateDelayOnes >= alignLength && outGain.steady())
    {
        state.gateDelayPos = (state.gateDelayPos + hopSize) % alignLength;
        const float gateGain = state.gateGain, bypassMix = state.bypassMix;
        for (int i = 0; i < hopSize; ++i)
        {
            const float P = gateGain * wet[(size_t) i] * outGain.to;
            out[i] = (P + (aligned[(size_t) i] - P) * bypassMix) / scale;
        }
        return;
    }

    for (int i = 0; i < hopSize; ++i)
    {
        const float g = state.gateDelay[(size_t) state.gateDelayPos];
        state.gateDelay[(size_t) state.gateDelayPos] = 1.0f;
        state.gateDelayPos = (state.gateDelayPos + 1) % alignLength;
        state.gateGain += (g - state.gateGain) * (g > state.gateGain ? attack : release);
        state.bypassMix += (bypassTarget - state.bypassMix) * attack;
        const float P = state.gateGain * wet[(size_t) i] * outGain.at (i);
        out[i] = (P + (aligned[(size_t) i] - P) * state.bypassMix) / scale;
    }
    state.gateDelayOnes = std::min (state.gateDelayOnes + hopSize, alignLength);
}
