/*
 * Cleans up speech in hops at 48 kHz, resampling on the way in and out when the host runs at
 * another rate. processAudio picks the path for each block; runStages moves sound through the
 * queues; denoiseHop gets an enhanced hop, from the engine if need be; finishHop mixes in dry
 * sound and applies room reduction, low end, gate, gain and bypass. When the settings ask for no
 * processing, a delay line of the same latency can stand in for the stages. prepareProcessing has
 * to run first, as it sizes the buffers and resets the channels.
 */
#include "plugins/quenra/QuenraProcessor.h"

#include "plugins/quenra/QuenraProcessorShared.h"
#include "plugins/quenra/editor/QuenraEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace quenra::detail;

// Follows the dry share in drySharesFor: 36 dB times the percentage, so 50 shows 18 dB behind a
// minus sign. The ends are words because 0 leaves the sound dry and 100 mixes in no dry at all,
// which has no dB figure.
juce::String denoiseAmountText (float percent)
{
    if (percent <= 0.0f)
        return "off";
    if (percent >= 100.0f)
        return "full";
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (juce::roundToInt (percent * 36.0f * 0.01f))
         + " dB";
}

// The number has to come first: the parameter reads typed text with getFloatValue, which takes the
// leading number and ignores the rest, so the text shown can be typed back in.
juce::String denoiseParameterText (float value)
{
    return juce::String (juce::roundToInt (value)) + " % (" + denoiseAmountText (value) + ")";
}

// The engine is made with the same value wherever the Denoise knob stands. The knob acts through
// the share of dry sound mixed back in.
DenoiserState* QuenraProcessor::makeStoredEngine() { return denoiser_create (100.0f); }

// Saved states, host automation and the constructor's lookups find parameters by id, so an id must
// stay even if its display name changes. The defaults satisfy settingsAtRest, so a new instance
// only delays its input.
juce::AudioProcessorValueTreeState::ParameterLayout QuenraProcessor::createParameterLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;
    auto range = [] (float lo, float hi, float step) { return NormalisableRange<float> (lo, hi, step); };

    layout.add (std::make_unique<AudioParameterFloat> (
        ParameterID { "strength", 1 }, "Denoise", range (0.0f, 100.0f, 0.1f), 0.0f,
        AudioParameterFloatAttributes()
            .withLabel ("%")
            .withStringFromValueFunction ([] (float v, int) { return denoiseParameterText (v); })
            .withValueFromStringFunction ([] (const String& t) { return t.getFloatValue(); })));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "room", 1 }, "Room", range (0.0f, 100.0f, 0.1f),
                                                       0.0f, AudioParameterFloatAttributes().withLabel ("%")));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "gate", 1 }, "Voice Gate", false));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "thresh", 1 }, "Gate Threshold",
                                                       range (0.0f, 1.0f, 0.01f), 0.5f));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "floor", 1 }, "Gate Floor",
                                                       range (-90.0f, 0.0f, 0.1f), -70.0f,
                                                       AudioParameterFloatAttributes().withLabel ("dB")));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "stat", 1 }, "Steady-Noise Gate", false));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "gain", 1 }, "Output Gain",
                                                       range (-12.0f, 12.0f, 0.1f), 0.0f,
                                                       AudioParameterFloatAttributes().withLabel ("dB")));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "lowend", 1 }, "Keep Low End", false));
    return layout;
}

QuenraProcessor::QuenraProcessor (EngineMaker maker)
    : tolva::KitProcessor ("Quenra", stereoBuses(), "STATE", stateVersion, createParameterLayout()),
      engineMaker (maker != nullptr ? maker : &makeStoredEngine)
{
    // It reads no dry of its own: the kit keeps one only for the bypass.
    getDryPath().keepOnlyForBypass (true);
    // Looked up once here, so that the audio thread reads an atomic through a pointer and does no
    // search by name.
    strength = parameters.getRawParameterValue ("strength");
    thresh = parameters.getRawParameterValue ("thresh");
    floorDb = parameters.getRawParameterValue ("floor");
    gate = parameters.getRawParameterValue ("gate");
    gain = parameters.getRawParameterValue ("gain");
    stat = parameters.getRawParameterValue ("stat");
    room = parameters.getRawParameterValue ("room");
    bypass = parameters.getRawParameterValue ("bypass");
    lowend = parameters.getRawParameterValue ("lowend");
}

QuenraProcessor::~QuenraProcessor()
{
    for (auto& c : channels)
        if (c.denoiser != nullptr)
            denoiser_free (c.denoiser);
    denoiser_free (startingEngine);
}

juce::AudioProcessorEditor* QuenraProcessor::createEditor()
{
    return new QuenraEditor (*this);
}

tolva::KitProcessor::Latency QuenraProcessor::prepareProcessing (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate;
    // A rate within half a hertz of 48 kHz skips the interpolators. Each ratio is input samples
    // per output sample: at 96 kHz, 2.0 on the way in and 0.5 on the way out.
    resampling = std::abs (sampleRate - 48000.0) > 0.5;
    hostToEngineRatio = (float) (sampleRate / 48000.0);
    engineToHostRatio = (float) (48000.0 / sampleRate);

    // A block at the host rate becomes up to ratio times as many 48 kHz samples;
    // each queue holds that besides what waits between blocks (less than a hop,
    // a meter frame, or the output's pre-fill and a hop: 2048 is room for any).
    // No larger: a queue's write position walks through all of it, and the
    // more memory the queues stream through, the more a block costs.
    const auto reserve = (size_t) (std::max (maximumBlockSize, 1) + 2048)
                       * (size_t) std::max (1.0f, std::ceil (std::max (engineToHostRatio, hostToEngineRatio)));
    // With blocks of 512 each queue gets 2560 samples at 48 kHz. At 44.1 kHz the larger ratio,
    // about 1.09, rounds up to 2 and makes it 5120.
    for (auto& c : channels)
        for (auto* fifo : { &c.hostInput, &c.meterInput, &c.hopInput, &c.output })
            fifo->prepare ((int) reserve);

    resampleScratch.assign (reserve, 0.0f);
    // The delay of the stages, counted at 48 kHz and converted to host samples: 2944 at 48 kHz,
    // 3008 x 2 = 6016 at 96 kHz. The delay line uses the same figure, so the sound stays in time
    // when one replaces the other; a changed delay in the stages has to be reflected here.
    const int latency = (int) std::round (sampleRate * (resampling ? 3008.0 : 2944.0) / 48000.0);
    passLatency = latency;
    // Resampling, the stages are warmed from the line when rest ends: it
    // holds as much more input as their memory reaches back (the latency, a
    // room frame and a hop at 48 kHz, and the interpolators' few samples).
    warmLength = resampling ? latency + (int) std::ceil (sampleRate * (Dereverberator::frameSize + 2 * hopSize) / 48000.0) + 16 : 0;
    for (auto& c : channels)
        c.passLine.assign ((size_t) (passLatency + hopSize + warmLength + std::max (maximumBlockSize, 1)), 0.0f);
    warmBuffer.setSize (2, std::max (maximumBlockSize, 1), false, false, false);
    restSettle = (int) std::lround (restSettleSeconds * sampleRate);
    restRamp = std::max (1, (int) std::lround (restRampSeconds * sampleRate));
    restGain.setRampLength (std::max (1, (int) std::lround (sampleRate * hopSize / 48000.0)));
    hopCacheInput.assign ((size_t) (cacheHops * hopSize), 0.0f);
    hopCacheOutput.assign ((size_t) (cacheHops * hopSize), 0.0f);

    // Comes last because it fills the queues and lines sized above and depends on the rate and the
    // resampling flag.
    resetChannels();
    return { latency, latency };
}

void QuenraProcessor::resetChannels()
{
    const bool bypassOn = isOn (bypass);
    // Designed for 48 kHz at any host rate, since the stages run on resampled sound. Two such
    // filters in series make each side of a 120 Hz crossover, whose low and high parts add up to a
    // flat level.
    auto low = juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 120.0f, 0.70710677f);
    auto high = juce::dsp::IIR::Coefficients<float>::makeHighPass (48000.0, 120.0f, 0.70710677f);

    for (auto& c : channels)
    {
        // Every engine starts where a new one does: a copy of the one kept
        // unused since it was made (hops of silence would only bring the
        // engine's memory near its start, and what it played before would
        // still be heard).
        if (c.denoiser == nullptr)
            c.denoiser = engineMaker();
        else
        {
            if (startingEngine == nullptr)
                startingEngine = engineMaker();
            if (startingEngine == nullptr || denoiser_copy (c.denoiser, startingEngine) != 0)
            {
                // Without a usable copy the old engine is replaced, so that nothing it heard
                // before the reset lingers.
                denoiser_free (c.denoiser);
                c.denoiser = engineMaker();
            }
        }

        c.engineUsed = false;
        c.inResampler.reset();
        c.outResampler.reset();
        c.silentHops = 0;
        c.bypassIdle = false;
        c.warmUpHops = 0;
        c.identicalHops = 0;
        // Both engines start out equal, so the second channel can reuse the first one's results
        // for as long as their input is identical. The first hop that differs ends this.
        c.mirroredSinceReset = true;
        c.mirroring = false;
        c.mirrorFade = 0;
        c.hostInput.clear();
        c.meterInput.clear();
        c.hopInput.clear();
        c.steadyMeter.reset();
        c.steadyLevel = c.steadyLevelSlow = 1.0f;
        c.steadyDetected = false;
        c.output.clear();
        // Lets the first blocks be served while a hop is still being gathered. These zeros stay
        // ahead of the sound, so they are part of the latency.
        c.output.pushZeros (resampling ? resampledPreFill (currentSampleRate) : 480);
        c.dryDelay.assign (engineDelay, 0.0f);
        c.dryDelayPos = 0;
        c.dereverb.reset();
        c.gateDelay.assign (alignLength, 0.0f);
        c.dryAlign.assign (alignLength, 0.0f);
        c.presenceDelay.assign (alignLength, 0.0f);
        c.gateDelayPos = c.dryAlignPos = c.presenceDelayPos = 0;
        c.gateDelayOnes = 0;
        // Starts on its target, so that playback does not open with a fade into or out of bypass.
        c.bypassMix = bypassOn ? 1.0f : 0.0f;
        for (int i = 0; i < 2; ++i)
        {
            c.dryLowFilters[(size_t) i].coefficients = low;
            c.wetLowFilters[(size_t) i].coefficients = low;
            c.wetHighFilters[(size_t) i].coefficients = high;
            c.dryLowFilters[(size_t) i].reset();
            c.wetLowFilters[(size_t) i].reset();
            c.wetHighFilters[(size_t) i].reset();
        }
        c.lowEndMix = c.speechSmooth = c.gateGain = 0.0f;
        c.gateHold = 0;
        c.outputGain = std::pow (10.0f, gain->load() / 20.0f);
        const auto shares = drySharesFor (false);
        c.dryFloor = shares.floor;
        c.voiceDry = shares.voice;
        c.resting = c.analysisSkipped = false;
        c.restExitHops = 0;
        std::fill (c.passLine.begin(), c.passLine.end(), 0.0f);
        c.passLinePos = 0;
        c.passGain = c.outputGain;
    }
    // At rest from the first sample, whatever the blocks: the stages would
    // only bring their gate up over the silence they start with.
    passingThrough = ! resampling && settingsAtRest() && ! bypassOn;
    hopPhase = 0;
    gainStillAt = outputGainTarget();
    stillFor = 1 << 30; // (prepared at the gain, and at rest unless the first block says otherwise)
    passedSince = false;
    for (auto& c : channels)
        c.analysisSkipped = passingThrough;

    const bool restFromStart = resampling && settingsAtRest();
    restMix = restFromStart ? 1.0f : 0.0f;
    // A start at rest counts as already settled, so there is no waiting time before the delay line
    // may be used alone.
    restHeld = restFromStart ? restSettle : 0;
    restAsleep = restFromStart;
    restGain.reset (std::pow (10.0f, gain->load() / 20.0f));
}

// Call it once per hop and channel: it stores the target as the gain reached, so a second call
// would give a flat ramp. While refeeding, the target is the gain already reached and the gain
// holds still.
QuenraProcessor::GainRamp QuenraProcessor::outputGainRamp (ChannelState& state) const noexcept
{
    // Across the hop from the last hop's gain: a gain set a hop at a time
    // would step the sound at every hop while the setting moves.
    const float target = refeeding ? state.outputGain : outputGainTarget();
    const GainRamp ramp { state.outputGain, target, (target - state.outputGain) / (float) hopSize };
    state.outputGain = target;
    return ramp;
}

// Gives the share of dry sound without speech (floor) and under speech (voice). At 50 percent the
// floor is -18 dB, 0.126, and its power of 0.6 makes the voice share 0.288, so speech keeps more
// of the original. At 0 both are exactly 1, and at 100 both are 0.
QuenraProcessor::DryShares QuenraProcessor::drySharesFor (bool holdAtRest) const noexcept
{
    const float e = holdAtRest ? 0.0f : strength->load() * 0.01f;
    const float r = e <= 0.0f ? 1.0f : (e >= 1.0f ? 0.0f : std::pow (10.0f, -36.0f * e / 20.0f));
    return { r, std::pow (r, 0.6f) };
}

QuenraProcessor::MixRamp QuenraProcessor::dryMixRamp (ChannelState& state, bool holdAtRest) const noexcept
{
    const auto to = drySharesFor (holdAtRest);
    const MixRamp ramp { { state.dryFloor, state.voiceDry },
                         { (to.floor - state.dryFloor) / (float) hopSize, (to.voice - state.voiceDry) / (float) hopSize } };
    // Stores the target itself and not a sum of steps, so rounding cannot keep mixAtRest from
    // finding exactly 1.0.
    state.dryFloor = to.floor;
    state.voiceDry = to.voice;
    return ramp;
}

// True once each active channel is either resting already or has ended its last ramp on dry sound
// alone. Resting any sooner would cut the ramp short with a step.
bool QuenraProcessor::mixAtRest() const noexcept
{
    for (int ch = 0; ch < activeChannels; ++ch)
        if (const auto& c = channels[(size_t) ch]; ! c.resting && (c.dryFloor != 1.0f || c.voiceDry != 1.0f))
            return false;
    return true;
}

// Returns the very same float while the setting stands still, which is what lets processAudio test
// for an unmoved gain with ==.
float QuenraProcessor::outputGainTarget() const noexcept
{
    // Worked out again only when the setting moves: a power every block and
    // hop was a tenth of what a block at rest costs at 64 samples.
    if (const float db = gain->load(); db != gainDbConverted)
    {
        gainDbConverted = db;
        gainConverted = std::pow (10.0f, db / 20.0f);
    }
    return gainConverted;
}

// Threshold, floor and the steady-noise switch are left out because they act only with the gate
// on. Output gain is left out because it is also applied on the delay line's path.
bool QuenraProcessor::settingsAtRest() const noexcept
{
    return strength->load() <= 0.0f && room->load() <= 0.0f && ! isOn (gate) && ! isOn (lowend);
}

void QuenraProcessor::leaveRest (ChannelState& c) noexcept
{
    // The engine and the stages held still while resting: the full path runs
    // on with the settings at rest until they have settled on the sound. The
    // steady-noise meter starts afresh (its minima are of the sound before the
    // rest), as does the room analyser if it missed hops.
    c.resting = false;
    // While this count runs, finishHop treats the settings as at rest, so dry sound is heard until
    // the engine has caught up.
    c.restExitHops = restWarmUpHops;
    c.meterInput.clear();
    c.steadyMeter.reset();
    c.steadyLevel = c.steadyLevelSlow = 1.0f;
    c.steadyDetected = false;
    if (c.analysisSkipped)
        c.dereverb.restartAnalysis();
    c.analysisSkipped = false;
}

void QuenraProcessor::processAudio (juce::AudioBuffer<float>& buffer, int n)
{
    const int numChannels = buffer.getNumChannels();
    activeChannels = std::min (numChannels, 2);
    for (int ch = activeChannels; ch < numChannels; ++ch)
        if (! buffer.hasBeenCleared())
            buffer.clear (ch, 0, n);
    if (n <= 0 || activeChannels == 0)
        return;

    const bool watched = meterWatch.isWatched (*this);
    // The input is recorded before the stages overwrite the buffer. The position can be read
    // relaxed because this thread is the one that advances it, in writeSpectrumAfter, after both
    // rings are filled.
    const int pos = spectrumWritePos.load (std::memory_order_relaxed);
    if (watched)
    {
        float blockPeak = 0.0f;
        for (int s = 0; s < n; ++s)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < activeChannels; ++ch)
            {
                const float x = buffer.getSample (ch, s);
                sum += x;
                blockPeak = std::max (blockPeak, std::abs (x));
            }
            spectrumBefore[(size_t) ((pos + s) % ringSize)].store (sum / (float) activeChannels, std::memory_order_relaxed);
        }
        inputPeak.store (std::max (inputPeak.load(), blockPeak));
    }

    const bool rest = settingsAtRest();
    if (resampling)
    {
        // The line takes every block, and before the stages write over it. It can then take over,
        // or warm the stages, with the past sound already in place.
        for (int ch = 0; ch < activeChannels; ++ch)
            keepPassLine (channels[(size_t) ch], buffer.getReadPointer (ch), n);
        restGain.setTarget (outputGainTarget());
        if (! rest)
            restHeld = 0;
        // Wholly at rest (the delayed input heard alone, and nothing about to
        // change that in this block): the stages stand still unless an editor
        // watches, which needs their room estimate.
        const bool wholeRest = rest && restHeld >= restSettle && restMix >= 1.0f;
        // Must come before runStages: the stages stood still while the line was heard, and would
        // otherwise go on from old sound.
        if (! wholeRest && restAsleep)
            warmStages (n);
        restAsleep = wholeRest;
        if (wholeRest && ! watched)
        {
            for (int ch = 0; ch < activeChannels; ++ch)
                passThroughRamped (channels[(size_t) ch], buffer.getWritePointer (ch), n, ch + 1 == activeChannels);
            return;
        }
        runStages (buffer, n, rest);
        mixRestResampled (buffer, n, rest);
        if (watched)
            writeSpectrumAfter (buffer, n, pos);
        return;
    }

    // At 48 kHz the line takes over once the stages stand steady at rest, to
    // the bit what they would give.
    {
        for (int ch = 0; ch < activeChannels; ++ch)
            keepPassLine (channels[(size_t) ch], buffer.getReadPointer (ch), n);
        const bool mayPass = rest && ! watched && ! isOn (bypass);
        const float gainTarget = outputGainTarget();
        // Counts samples at rest with an unmoved gain. The wait below, the latency plus two hops,
        // lets sound from before the last change leave the stages. The cap at 2^30 keeps the sum
        // from overflowing in a long silence.
        stillFor = rest && gainTarget == gainStillAt ? std::min (stillFor + n, 1 << 30) : 0;
        gainStillAt = gainTarget;
        if (passingThrough && (! mayPass || gainTarget != channels[0].outputGain))
            leavePassThrough (n);
        else if (! passingThrough && mayPass && stillFor >= passLatency + 2 * hopSize)
        {
            bool steady = true;
            for (int ch = 0; ch < activeChannels; ++ch)
                steady = steady && steadyAtRest (channels[(size_t) ch]) && channels[(size_t) ch].outputGain == gainTarget;
            if (steady)
            {
                passingThrough = true;
                for (auto& c : channels)
                {
                    // These are the two factors finishHop puts on the sound, so the level does not
                    // jump when the line takes over. Marking the analysis as skipped makes
                    // leaveRest restart it later.
                    c.passGain = c.gateGain * c.outputGain;
                    c.analysisSkipped = true;
                }
                // No hop updates this while the line plays, so the last reading would stay on
                // display.
                speechPresence.store (0.0f);
            }
        }
        // Advances in passed blocks too, so the place within the hop is not lost while the stages
        // stand still.
        hopPhase = (hopPhase + n) % hopSize;
        if (passingThrough)
        {
            for (int ch = 0; ch < activeChannels; ++ch)
                passThrough (channels[(size_t) ch], buffer.getWritePointer (ch), n);
            passedSince = true;
            return;
        }
    }

    runStages (buffer, n, rest);
    if (watched)
        writeSpectrumAfter (buffer, n, pos);
}

void QuenraProcessor::runStages (juce::AudioBuffer<float>& buffer, int n, bool rest)
{
    // Back at rest, the full path runs on (its settings at rest) until its
    // mix has ramped all the way to the dry signal: a hop.
    rest = rest && mixAtRest();
    for (int ch = 0; ch < activeChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];
        if (! rest && c.resting)
            leaveRest (c);
        // At rest the steady-noise meter has no use: the input goes straight to the hops.
        auto& first = rest ? c.hopInput : c.meterInput;
        const float* in = buffer.getReadPointer (ch);
        const int before = c.meterInput.getNumQueued();
        if (! resampling)
        {
            first.push (in, n, scale);
        }
        else
        {
            c.hostInput.push (in, n);
            // The number of 48 kHz samples the queue can yield with 8 input samples held back for
            // the interpolator: at 96 kHz, 520 queued give (520 - 8) / 2 = 256. The interpolator
            // reports how many it used, and only those are popped.
            const int k = (int) std::floor ((float) (c.hostInput.getNumQueued() - 8) / hostToEngineRatio);
            if (k > 0)
            {
                const int produced = std::min (k, (int) resampleScratch.size());
                const int used = c.inResampler.process (hostToEngineRatio, c.hostInput.data(), resampleScratch.data(), produced);
                c.hostInput.pop (used);
                first.push (resampleScratch.data(), produced, scale);
            }
        }
        if (rest)
        {
            c.meterInput.clear();
            continue;
        }
        // Passes on only what this block added, as the earlier part went to the hops last time:
        // with 100 waiting and 64 new, samples 100 to 163. It has to precede the pop below, which
        // would move those positions.
        c.hopInput.push (c.meterInput.data() + before, c.meterInput.getNumQueued() - before);

        c.steadyMeter.setGainFloor (std::pow (10.0f, -45.0f / 20.0f));
        c.steadyMeter.setOverSubtraction (5.0f);
        int taken = 0;
        // Uses up whole meter frames and leaves the remainder for the next block. The level is a
        // running average in which the newest frame counts for half.
        while (c.meterInput.getNumQueued() - taken >= SteadyNoiseMeter::frameSize)
        {
            c.steadyMeter.processFrame (c.meterInput.data() + taken);
            c.steadyLevel = 0.5f * c.steadyLevel + 0.5f * c.steadyMeter.retainedRatio;
            taken += SteadyNoiseMeter::frameSize;
        }
        c.meterInput.pop (taken);
    }

    // The first channel's queue sets the number of hops; each channel's own queue is still checked
    // before a hop is read from it.
    const int hops = channels[0].hopInput.getNumQueued() / hopSize;
    hopCacheCount = 0;
    std::array<float, hopSize> result, finished;
    if (hops > 0 && ! rest)
    {
        result.fill (0.0f);
        finished.fill (0.0f);
    }

    for (int h = 0; h < hops; ++h)
    {
        auto& c0 = channels[0];
        auto& c1 = channels[1];
        const int offset = h * hopSize;
        if (rest)
        {
            for (int ch = 0; ch < activeChannels; ++ch)
            {
                auto& c = channels[(size_t) ch];
                if (c.hopInput.getNumQueued() >= offset + hopSize)
                    restHop (c, c.hopInput.data() + offset);
            }
            continue;
        }
        if (activeChannels == 2 && c1.mirroring && c1.mirroredSinceReset && c1.hopInput.getNumQueued() >= offset + hopSize
            && std::memcmp (c0.hopInput.data() + offset, c1.hopInput.data() + offset, hopSize * sizeof (float)) != 0
            && c0.denoiser != nullptr && c1.denoiser != nullptr)
        {
            // The first engine has heard everything the second should have, so a copy hands the
            // second channel the right memory at the first hop that differs. This must happen
            // before channel 0 processes the hop, or the copy would contain one hop of the wrong
            // channel.
            if (denoiser_copy (c1.denoiser, c0.denoiser) == 0)
            {
                c1.mirroredSinceReset = c1.mirroring = false;
                c1.identicalHops = 0;
                c1.engineUsed = true;
            }
        }

        const float bypassTarget = isOn (bypass) ? 1.0f : 0.0f;
        for (int ch = 0; ch < activeChannels; ++ch)
        {
            auto& c = channels[(size_t) ch];
            if (c.hopInput.getNumQueued() < offset + hopSize)
                continue;
            const float* in = c.hopInput.data() + offset;
            const float snr = denoiseHop (ch, c, in, result.data(), h);
            // The engine stops after 150 silent hops, but finishHop runs for another 60 so that
            // its delays and room stage can empty before plain zeros replace it. A warm-up, a
            // mirror fade or an unfinished bypass fade keeps it running, since skipping would
            // freeze them midway.
            if (c.silentHops > 210 && ! c.bypassIdle && c.warmUpHops == 0 && c.mirrorFade == 0
                && std::abs (c.bypassMix - bypassTarget) < 0.0001f)
            {
                if (ch == 0)
                    speechPresence.store (0.0f);
                c.output.pushZeros (hopSize);
                // Silence has no mix to ramp: the next sound starts at the setting.
                const auto shares = drySharesFor (c.restExitHops > 0);
                c.dryFloor = shares.floor;
                c.voiceDry = shares.voice;
            }
            else
            {
                finishHop (c, in, result.data(), snr, finished.data(), c.restExitHops > 0);
                c.output.push (finished.data(), hopSize);
            }
            if (c.restExitHops > 0)
                --c.restExitHops;
        }
    }

    // Popped together after the loop, because the loop reads the hops in place by offset.
    for (int ch = 0; ch < activeChannels; ++ch)
        channels[(size_t) ch].hopInput.pop (hops * hopSize);

    for (int ch = 0; ch < activeChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];
        float* out = buffer.getWritePointer (ch);
        // At 48 kHz a short queue gives what it has, then silence. When resampling, the block is
        // silent unless the interpolator's whole input is there: 512 samples at 96 kHz need 256 +
        // 8 = 264 queued.
        if (! resampling)
        {
            const int k = std::min (c.output.getNumQueued(), n);
            std::copy (c.output.data(), c.output.data() + k, out);
            std::fill (out + k, out + n, 0.0f);
            c.output.pop (k);
        }
        else if ((double) c.output.getNumQueued() < std::ceil ((double) engineToHostRatio * n) + 8.0)
            buffer.clear (ch, 0, n);
        else
        {
            const int used = c.outResampler.process (engineToHostRatio, c.output.data(), out, n);
            c.output.pop (used);
        }
    }
}

void QuenraProcessor::writeSpectrumAfter (const juce::AudioBuffer<float>& buffer, int n, int pos)
{
    float outPeak = 0.0f;
    for (int s = 0; s < n; ++s)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < activeChannels; ++ch)
        {
            const float y = buffer.getSample (ch, s);
            sum += y;
            outPeak = std::max (outPeak, std::abs (y));
        }
        spectrumAfter[(size_t) ((pos + s) % ringSize)].store (sum / (float) activeChannels, std::memory_order_relaxed);
    }
    outputPeak.store (std::max (outputPeak.load(), outPeak));
    // Published last with release order, so a reader that acquires the new position also sees the
    // samples written to both rings.
    spectrumWritePos.store ((pos + n) % ringSize, std::memory_order_release);
}

// Takes the cheapest route that fits: zeros under full bypass, a copy of the first channel's
// result for identical input, zeros after long silence, otherwise the engine. For each hop the
// first channel must go before the second, because it fills the cache the second compares with.
// The return value is the engine's reading, or -15, which finishHop takes as no speech.
float QuenraProcessor::denoiseHop (int c, ChannelState& state, const float* in, float* result, int h)
{
    state.silentHops = quietHop (in, hopSize) ? state.silentHops + 1 : 0;

    bool same = false;
    const float* cached = nullptr;
    const float* cachedInput = nullptr;
    if (c == 1 && h < hopCacheCount)
    {
        cachedInput = hopCacheInput.data() + h * hopSize;
        cached = hopCacheOutput.data() + h * hopSize;
        same = std::memcmp (in, cachedInput, hopSize * sizeof (float)) == 0;
    }
    if (c == 1)
    {
        state.identicalHops = same ? state.identicalHops + 1 : 0;
        state.mirroredSinceReset = state.mirroredSinceReset && same;
    }

    float snr = -15.0f;
    // Fully bypassed, the result would not be heard, so the engine is left out. A running warm-up
    // is finished first.
    if (isOn (bypass) && state.bypassMix > 0.999f && state.warmUpHops == 0)
    {
        std::fill (result, result + hopSize, 0.0f);
        state.bypassIdle = true;
        state.mirroring = false;
        state.mirrorFade = 0;
    }
    else if (c == 1 && same && ! state.bypassIdle && (state.mirroredSinceReset || state.mirroring))
    {
        std::copy (cached, cached + hopSize, result);
        state.mirroring = true;
        // The first channel leaves its warm-up hop by hop; so does this one,
        // whose result is the first one's (it would stay dry for good).
        if (state.warmUpHops > 0)
            --state.warmUpHops;
        return hopCacheSnr[(size_t) h];
    }
    else if (state.silentHops > 150 && ! state.bypassIdle)
    {
        std::fill (result, result + hopSize, 0.0f);
    }
    else
    {
        snr = processHop (in, state, result);
        if (state.bypassIdle)
        {
            state.bypassIdle = false;
            // The engine heard nothing during bypass, so its first results are not used: for 30
            // hops finishHop keeps the bypass mix aimed at dry sound.
            state.warmUpHops = 30;
        }
        else if (state.warmUpHops > 0)
            --state.warmUpHops;

        if (c == 1 && cached != nullptr)
        {
            // The input differs and this channel's engine missed the mirrored hops, so its result
            // is faded in over 30 hops. The opposite fade, towards the first channel's result,
            // starts only after 150 identical hops, so brief matches do not set it off.
            if (state.mirroring && ! same)
            {
                state.mirroring = false;
                state.mirrorFade = -30;
            }
            else if (! state.mirroring && state.mirrorFade == 0 && state.identicalHops >= 150)
                state.mirrorFade = 30;

            if (state.mirrorFade != 0)
            {
                double own = 1e-9, other = 1e-9;
                for (int i = 0; i < hopSize; ++i)
                {
                    own += (double) in[i] * in[i];
                    other += (double) cachedInput[i] * cachedInput[i];
                }
                // Matches the borrowed result to this channel's loudness. The tiny starting sums
                // avoid a division by zero, and the limit of 4 stops a near-silent first channel
                // from being blown up.
                const float level = (float) std::clamp (std::sqrt (own / other), 0.0, 4.0);
                const int m = std::abs (state.mirrorFade);
                // The weight runs on from hop to hop without a step: at a count of 30 it falls
                // from 1 to 29/30, at 1 from 1/30 to 0. It belongs to this channel's own result
                // for a positive count and to the borrowed one for a negative count.
                const float a = (float) m / 30.0f, b = (float) (m - 1) / 30.0f;
                for (int i = 0; i < hopSize; ++i)
                {
                    const float w = a + (float) i * (b - a) / (float) hopSize;
                    if (state.mirrorFade > 0)
                        result[i] = w * result[i] + (1.0f - w) * level * cached[i];
                    else
                        result[i] = (1.0f - w) * result[i] + w * level * cached[i];
                }
                if (state.mirrorFade > 0)
                {
                    if (--state.mirrorFade == 0)
                        state.mirroring = same;
                }
                else
                    ++state.mirrorFade;
            }
        }
        if (c == 1)
            return snr;
    }

    if (c == 0 && h < cacheHops)
    {
        // Kept for the second channel, which may reuse the result only if its own input matches
        // this copy byte for byte.
        std::copy (in, in + hopSize, hopCacheInput.data() + h * hopSize);
        std::copy (result, result + hopSize, hopCacheOutput.data() + h * hopSize);
        hopCacheSnr[(size_t) h] = snr;
        hopCacheCount = h + 1;
    }
    return snr;
}

// The queues hold samples multiplied by scale, and this takes the factor out for the engine;
// finishHop puts it back on the result. Without an engine the result is left unwritten and NaN is
// returned, which finishHop takes as the sign to pass dry sound.
float QuenraProcessor::processHop (const float* in, ChannelState& state, float* result)
{
    std::array<float, hopSize> local;
    for (int i = 0; i < hopSize; ++i)
        local[(size_t) i] = in[i] * (1.0f / scale);
    float snr = std::numeric_limits<float>::quiet_NaN();
    if (state.denoiser != nullptr)
        snr = denoiser_process (state.denoiser, local.data(), result);
    state.engineUsed = true;
    return snr;
}

void QuenraProcessor::finishHop (ChannelState& state, const float* in, const float* enhanced, float snr,
                                       float* out, bool holdAtRest)
{
    // A hop without an enhanced result passes the dry signal: the dry delay's
    // output, so that it stays as late as an enhanced hop would be (the engine
    // is engineDelay samples behind its input) instead of jumping ahead.
    const bool unenhanced = std::isnan (snr);
    // Maps readings from -10 to 10 onto 0 to 1, so 0 gives 0.5. The dry target below then rises
    // from 0 at a presence of 0.15 to 1 at 0.45.
    const float presence = unenhanced ? 1.0f : std::clamp ((snr + 10.0f) / 20.0f, 0.0f, 1.0f);
    speechPresence.store (presence);
    const float dryTarget = std::clamp ((presence - 0.15f) / 0.3f, 0.0f, 1.0f);

    const bool gateOn = ! holdAtRest && isOn (gate);
    const float threshold = thresh->load();
    const float floorGain = std::pow (10.0f, floorDb->load() / 20.0f);
    const auto mix = dryMixRamp (state, holdAtRest);
    const auto outGain = outputGainRamp (state);

    float gateTarget = 1.0f;
    if (gateOn)
    {
        // Follows a rise quickly and a fall slowly, so a short dip does not count as steady noise.
        // The gap between 0.08 to detect and 0.25 to release keeps the verdict from flickering.
        if (state.steadyLevel > state.steadyLevelSlow)
            state.steadyLevelSlow = 0.5f * state.steadyLevel + 0.5f * state.steadyLevelSlow;
        else
            state.steadyLevelSlow = 0.97f * state.steadyLevelSlow + 0.03f * state.steadyLevel;
        if (! state.steadyDetected && state.steadyLevelSlow < 0.08f)
            state.steadyDetected = true;
        else if (state.steadyDetected && state.steadyLevelSlow > 0.25f)
            state.steadyDetected = false;

        if (isOn (stat) && state.steadyDetected)
        {
            // Steady noise closes the gate whatever the presence says, and drops the hold so that
            // it cannot reopen it. Otherwise, speech at the threshold opens the gate and keeps it
            // open for 12 further hops, which bridges short pauses.
            gateTarget = floorGain;
            state.gateHold = 0;
        }
        else if (presence >= threshold)
        {
            gateTarget = 1.0f;
            state.gateHold = 12;
        }
        else if (state.gateHold > 0)
        {
            gateTarget = 1.0f;
            --state.gateHold;
        }
        else
            gateTarget = floorGain;
    }

    // One-pole smoothing per sample at 48 kHz: 144 samples make 3 ms for opening, 1920 make 40 ms
    // for closing.
    const float attack = 1.0f - std::exp (-1.0f / 144.0f);
    const float release = 1.0f - std::exp (-1.0f / 1920.0f);
    const float bypassTarget = (isOn (bypass) || state.warmUpHops > 0) ? 1.0f : 0.0f;

    std::array<float, hopSize> mixed, aligned;
    for (int i = 0; i < hopSize; ++i)
    {
        // Reading a slot before overwriting it delays the sound by the ring's full length. This
        // first ring matches the engine's delay; dryAlign adds the delay of the room stage, so
        // aligned lines up with mixed further down.
        const float dry = state.dryDelay[(size_t) state.dryDelayPos];
        state.dryDelay[(size_t) state.dryDelayPos] = in[i];
        state.dryDelayPos = (state.dryDelayPos + 1) % engineDelay;
        // Rises within about 100 samples, falls over about 5000, so the extra dry sound lasts
        // through short gaps in speech.
        state.speechSmooth += (dryTarget - state.speechSmooth) * (dryTarget > state.speechSmooth ? 0.01f : 0.0002f);
        aligned[(size_t) i] = state.dryAlign[(size_t) state.dryAlignPos];
        state.dryAlign[(size_t) state.dryAlignPos] = dry;
        state.dryAlignPos = (state.dryAlignPos + 1) % alignLength;
        // At 50 percent Denoise the dry weight moves between 0.126 without speech and 0.288 under
        // full speech. At rest it is 1 and the enhanced sound drops out.
        const float w = std::max (state.speechSmooth * mix.voiceAt (i), mix.floorAt (i));
        const float wet = unenhanced ? dry : enhanced[i] * scale;
        mixed[(size_t) i] = (1.0f - w) * wet + w * dry;
    }

    auto& dr = state.dereverb;
    // The room is estimated from the raw input, not from the denoised mix.
    dr.pushAnalysis (in, hopSize);
    const float roomAmountNow = holdAtRest ? 0.0f : room->load() * 0.01f;
    for (int i = 0; i < hopSize; ++i)
    {
        dr.inputFrame()[768 + dr.fill] = mixed[(size_t) i];
        // The finished output is read before processFrame makes the next block. Frames are
        // processed even at an amount of 0, so turning Room up or down does not shift the sound in
        // time. The fill position carries over between calls, as the room stage has a hop size of
        // its own.
        mixed[(size_t) i] = dr.outputBlock()[dr.fill];
        if (++dr.fill == Dereverberator::hopSize)
        {
            dr.fill = 0;
            dr.processFrame (roomAmountNow);
        }
    }
    if (&state == &channels[0])
    {
        roomConfidence.store (dr.getConfidence());
        roomDecaySeconds.store (dr.getDecaySeconds());
        roomAmount.store (dr.getAmount());
    }

    const bool lowOn = ! holdAtRest && isOn (lowend);
    const float lowAttack = 1.0f - std::exp (-1.0f / 480.0f);
    const float lowRelease = 1.0f - std::exp (-1.0f / 2880.0f);
    for (int i = 0; i < hopSize; ++i)
    {
        // Presence and the gate target below are known before their sound leaves the room stage,
        // so both wait alignLength samples to act on the right part of it.
        const float p = state.presenceDelay[(size_t) state.presenceDelayPos];
        state.presenceDelay[(size_t) state.presenceDelayPos] = presence;
        state.presenceDelayPos = (state.presenceDelayPos + 1) % alignLength;
        const float lowTarget = lowOn ? std::clamp ((p - 0.45f) / 0.3f, 0.0f, 1.0f) : 0.0f;
        state.lowEndMix += (lowTarget - state.lowEndMix) * (lowTarget > state.lowEndMix ? lowAttack : lowRelease);

        const float A = aligned[(size_t) i];
        float Y = mixed[(size_t) i];
        // The filters run even with the low end off, so their memory is current when it is
        // switched on.
        const float dryLow = state.dryLowFilters[1].processSample (state.dryLowFilters[0].processSample (A));
        const float wetLow = state.wetLowFilters[1].processSample (state.wetLowFilters[0].processSample (Y));
        const float wetHigh = state.wetHighFilters[1].processSample (state.wetHighFilters[0].processSample (Y));
        // At a mix of 0 this is the processed sound put together again; at 1 everything below 120
        // Hz comes from the dry signal and the rest stays processed.
        if (lowOn)
            Y = wetHigh + wetLow + (dryLow - wetLow) * state.lowEndMix;

        const float g = state.gateDelay[(size_t) state.gateDelayPos];
        state.gateDelay[(size_t) state.gateDelayPos] = gateTarget;
        state.gateDelayPos = (state.gateDelayPos + 1) % alignLength;
        state.gateGain += (g - state.gateGain) * (g > state.gateGain ? attack : release);
        state.bypassMix += (bypassTarget - state.bypassMix) * attack;
        const float P = state.gateGain * Y * outGain.at (i);
        // The dry side takes neither gate nor output gain, so bypass gives the plain delayed
        // input. Dividing by scale returns to the host's level.
        out[i] = (P + (A - P) * state.bypassMix) / scale;
    }
    // Counts how much of the gate delay holds an open gate. At alignLength all of it does, and no
    // closed value is still waiting to come out; one closed hop starts the count again.
    state.gateDelayOnes = gateTarget == 1.0f ? std::min (state.gateDelayOnes + hopSize, alignLength) : 0;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuenraProcessor();
}
