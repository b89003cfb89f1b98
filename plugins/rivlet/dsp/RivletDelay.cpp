/*
 * Runs two delay lines with filtered feedback between or within them and mixes their repeats with
 * the input. prepare sizes the lines and puts the smoothed gains at their settings; process then
 * takes a block through one of three routes: whole runs with steady gains, runs with moving gains,
 * or single samples when the delay is short or crossfading. The routes share the filter, envelope
 * and ducking states, and since they can alternate within a block they have to compute the same
 * result. A new delay time fades from the old tap to the new one.
 */
#include "plugins/rivlet/dsp/RivletDelay.h"

#include <algorithm>
#include <cmath>

namespace rivlet
{
namespace
{
constexpr float pi = 3.141592653589793238f;

float onePoleCoefficient (float hz, double sampleRate)
{
    // The tangent grows without limit towards half the sample rate, so the frequency stops just
    // short of it.
    const double f = std::clamp ((double) hz, 5.0, 0.49 * sampleRate);
    const double g = std::tan (3.141592653589793238 * f / sampleRate);
    // For 1 kHz at 48 kHz, g is about 0.0655 and the coefficient about 0.0615.
    return (float) (g / (1.0 + g));
}
} // namespace

double StereoDelay::targetDelaySamples (const Settings& s) const noexcept
{
    // At least one sample back, because the current one is not written yet when the lines are
    // read; the upper end stays inside the length prepare allots. At 48 kHz the range is 1 to
    // 287996.
    return std::clamp (s.delayMs * 0.001 * sampleRate, 1.0, 6.0 * sampleRate - 4.0);
}

void StereoDelay::setSmootherTargets (const Settings& s) noexcept
{
    const float m = s.mixPercent / 100.0f;
    // Even at 100 percent each pass loses a little, so the repeats die away instead of circling
    // forever.
    feedbackGain.setTarget (std::min (1.0f, s.feedbackPercent / 100.0f) * 0.995f);
    // Dry and wet are both full at 50 percent, and only one falls on either side: 30 percent gives
    // dry 1 and wet 0.6, 75 percent gives dry 0.5 and wet 1.
    dryGain.setTarget (std::min (1.0f, 2.0f * (1.0f - m)));
    wetGain.setTarget (std::min (1.0f, 2.0f * m));
    const float outputDb = s.outputDb;
    // The power is worked out only when the setting moves; the NaN from prepare forces it the
    // first time.
    if (! (outputDb == cachedOutputDb))
    {
        cachedOutputDb = outputDb;
        outputLinear = std::pow (10.0f, outputDb / 20.0f);
    }
    outputGain.setTarget (outputLinear);
    widthGain.setTarget (s.widthPercent / 100.0f);
}

void StereoDelay::prepare (const tolva::dsp::ProcessSpec& spec, const Settings& settings)
{
    // Every time constant below divides by the rate, so a missing one is replaced.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;

    // Room for the longest time, 6 s, and the interpolator's neighbours.
    const int length = (int) std::ceil (6.0 * sampleRate) + 8;
    for (auto& line : lines)
        line.prepare (length);

    currentDelay = targetDelay = settings.delayMs * 0.001 * sampleRate;
    // 1 means that no crossfade is running.
    crossfadeProgress = 1.0f;
    // 50 ms, 2400 samples at 48 kHz; never 0, as process divides by it.
    crossfadeLength = std::max (1, (int) (sampleRate * 0.05));

    // Per-sample factors for the remaining distance to a target: after 5 ms for the attack, or 10
    // ms for the gain smoothing, about 37 percent is left.
    attackCoefficient = (float) std::exp (-1.0 / (0.005 * sampleRate));
    smoothingCoefficient = (float) std::exp (-1.0 / (0.01 * sampleRate));
    cachedReleaseMs = cachedOutputDb = std::numeric_limits<float>::quiet_NaN();

    const int ramp = (int) std::floor (0.03 * sampleRate);
    for (auto* s : { &feedbackGain, &dryGain, &wetGain, &outputGain, &widthGain })
        s->setRampLength (ramp);
    // The targets have to be set before the loop below jumps to them; this way playback starts at
    // the settings instead of gliding there from old values.
    setSmootherTargets (settings);
    for (auto* s : { &feedbackGain, &dryGain, &wetGain, &outputGain, &widthGain })
        s->reset (s->getTargetValue());

    duckEnvelope = 0.0f;
    duckGain = 1.0f;
    // No cut frequency is negative, so the first block computes the filter coefficients.
    cachedLowCut = cachedHighCut = -1.0f;
}

void StereoDelay::reset (const Settings& settings)
{
    // Only the sample rate of the spec is read by prepare; the other two values are fillers.
    prepare ({ sampleRate, 0, 2 }, settings);
}

StereoDelay::Result StereoDelay::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                                          float inputScale, const Settings& settings) noexcept
{
    const float lowCutHz = settings.lowCutHz, highCutHz = settings.highCutHz;
    if (lowCutHz != cachedLowCut || highCutHz != cachedHighCut)
    {
        const float hp = onePoleCoefficient (lowCutHz, sampleRate), lp = onePoleCoefficient (highCutHz, sampleRate);
        for (auto& line : lines)
            line.setCoefficients (hp, lp);
        cachedLowCut = lowCutHz;
        cachedHighCut = highCutHz;
    }
    const bool lowCut = settings.lowCutOn, highCut = settings.highCutOn;

    setSmootherTargets (settings);

    const bool pingPong = settings.pingPong;
    const float depth = settings.duckPercent / 100.0f;
    // The coefficients are worked out again only when their settings move.
    const float attack = attackCoefficient, gainSmoothing = smoothingCoefficient;
    if (const float ms = settings.duckReleaseMs; ! (ms == cachedReleaseMs))
    {
        cachedReleaseMs = ms;
        releaseCoefficient = (float) std::exp (-1.0 / (ms * 0.001 * sampleRate));
    }
    const float release = releaseCoefficient;
    const Ducking ducking (depth, duckingEnds);

    // A running crossfade is left to finish: moving its target halfway would make the output jump.
    // Changes that arrive meanwhile are picked up when it ends. Differences of up to half a sample
    // are ignored.
    if (crossfadeProgress >= 1.0f)
    {
        const double f = targetDelaySamples (settings);
        if (std::abs (f - currentDelay) > 0.5)
        {
            targetDelay = f;
            crossfadeProgress = 0.0f;
        }
    }

    const float crossfadeStep = 1.0f / (float) crossfadeLength;

    auto& line0 = lines[0];
    auto& line1 = lines[1];
    float blockInPeak = 0.0f, blockOutPeak = 0.0f;
    // The states each sample waits on are locals for the block (through the
    // members they went to memory and back every sample: an output or line
    // write might have aliased them), and a steady whole-sample delay is read
    // without its interpolation. The same arithmetic.
    auto sections0 = line0.sections(), sections1 = line1.sections();
    float envelope = duckEnvelope, ducked = duckGain;
    // The range is checked first so that the cast to int below is valid.
    const bool wholeDelay = currentDelay >= 0.0 && currentDelay < (double) line0.size()
                         && currentDelay == std::floor (currentDelay);
    const int wholeSamples = wholeDelay ? (int) currentDelay : 0;

    // The part of a sample after its reads and filters: the feedback into the
    // lines, the ducking, the mix and the output.
    auto finish = [&] (int i, float l, float r, float a, float b, float c, float e) __attribute__ ((always_inline)) {
        // The level comes from the input alone, so the repeats don't duck themselves.
        const float level = std::max (std::abs (l), std::abs (r));
        blockInPeak = std::max (blockInPeak, level);
        const float fb = feedbackGain.getNextValue();

        if (pingPong)
        {
            line0.write ((l + r) * 0.5f + e * fb);
            line1.write (c * fb);
        }
        else
        {
            line0.write (l + c * fb);
            line1.write (r + e * fb);
        }

        // The factor is the share of the old distance that stays, so the nearer it is to 1, the
        // slower the envelope moves.
        envelope = level + (envelope - level) * (level > envelope ? attack : release);
        const float target = depth > 0.0f ? ducking.target (envelope) : 1.0f;
        ducked = target + (ducked - target) * gainSmoothing;

        const float width = widthGain.getNextValue();
        const float dry = dryGain.getNextValue();
        const float wet = wetGain.getNextValue() * ducked;
        const float out = outputGain.getNextValue();
        // The output uses the reads before the filters (a, b), while the feedback uses those after
        // them (c, e): the first repeat is unfiltered and each later one has been filtered once
        // more. Width scales only the side part, so 0 makes both channels equal.
        const float mid = (a + b) * 0.5f, side = (a - b) * 0.5f * width;
        const float left = ((mid + side) * wet + dry * l) * out;
        const float right = ((mid - side) * wet + dry * r) * out;
        if (outR != nullptr)
        {
            outL[i] = left;
            outR[i] = right;
        }
        else
        {
            outL[i] = (left + right) * 0.5f;
        }
        // Taken from the two sides even when they are folded into one output.
        blockOutPeak = std::max ({ blockOutPeak, std::abs (left), std::abs (right) });
    };

    // A run whose gains all hold: the two lines' filters (a line a lane) and
    // the ducking's envelope in one pass, so that their chains, each waiting
    // on itself, overlap; the ducking's gain; then the feedback and the mix
    // four samples at a time, and the lines' writes. Each sample gets the
    // operations of finish() in their order; a gain that holds is its target,
    // as getNextValue() gives it.
    auto settledRun = [&] (int i, int m, const float* ra, const float* rb) __attribute__ ((always_inline)) {
        // The arrays hold one longest run, so m must not exceed n.
        constexpr int n = DelayLine::longestRun;
        std::array<float, n> rc, re, envelopes, ducks, writes0, writes1;
        const float* l0 = inL + i;
        const float* r0 = inR + i;
        // The filter switches come in as types, so they are settled once per run and not tested
        // for each sample.
        auto filterAndFollow = [&] (auto low, auto high) __attribute__ ((always_inline)) {
            DelayLine::SectionPair pair (sections0, sections1);
            for (int j = 0; j < m; ++j)
            {
                const auto y = pair.run (lanes::Four { ra[j], rb[j], 0.0f, 0.0f }, low, high);
                rc[(size_t) j] = y[0];
                re[(size_t) j] = y[1];
                const float level = std::max (std::abs (l0[j] * inputScale), std::abs (r0[j] * inputScale));
                blockInPeak = std::max (blockInPeak, level);
                envelope = level + (envelope - level) * lanes::greaterPicks (level, envelope, attack, release);
                envelopes[(size_t) j] = envelope;
            }
            // The other routes go on from sections0 and sections1, so the states must return there
            // before the run ends.
            pair.giveBack (sections0, sections1);
        };
        using On = std::true_type;
        using Off = std::false_type;
        if (lowCut)
            highCut ? filterAndFollow (On(), On()) : filterAndFollow (On(), Off());
        else
            highCut ? filterAndFollow (Off(), On()) : filterAndFollow (Off(), Off());

        if (depth > 0.0f)
        {
            // The targets four at a time (none waits on another), then the
            // smoothing, which waits on itself.
            int j = 0;
            for (; j + 4 <= m; j += 4)
                lanes::store (ducks.data() + j, ducking.targets (lanes::load (envelopes.data() + j)));
            for (; j < m; ++j)
                ducks[(size_t) j] = ducking.target (envelopes[(size_t) j]);
            for (j = 0; j < m; ++j)
            {
                ducked = ducks[(size_t) j] + (ducked - ducks[(size_t) j]) * gainSmoothing;
                ducks[(size_t) j] = ducked;
            }
        }
        else if (1.0f + (ducked - 1.0f) * gainSmoothing == ducked)
        {
            // Its own next value: every sample of the run gives it again.
            std::fill (ducks.begin(), ducks.begin() + m, ducked);
        }
        else
        {
            for (int j = 0; j < m; ++j)
            {
                ducked = 1.0f + (ducked - 1.0f) * gainSmoothing;
                ducks[(size_t) j] = ducked;
            }
        }

        // Reading the targets without stepping the smoothers is right only because the caller has
        // checked that none is still moving.
        const float fb = feedbackGain.getTargetValue(), width = widthGain.getTargetValue(), dry = dryGain.getTargetValue();
        const float wetLevel = wetGain.getTargetValue(), out = outputGain.getTargetValue();
        // Generic so that groups of four and the leftover single samples use one formula; it must
        // stay equal to the one in finish.
        auto mixOf = [&] (auto l, auto r, auto a, auto b, auto c, auto e, auto duck) __attribute__ ((always_inline)) {
            using T = decltype (l);
            T toLine0, toLine1;
            if (pingPong)
            {
                toLine0 = (l + r) * 0.5f + e * fb;
                toLine1 = c * fb;
            }
            else
            {
                toLine0 = l + c * fb;
                toLine1 = r + e * fb;
            }
            const T wet = wetLevel * duck;
            const T mid = (a + b) * 0.5f, side = (a - b) * 0.5f * width;
            const T left = ((mid + side) * wet + dry * l) * out;
            const T right = ((mid - side) * wet + dry * r) * out;
            return std::array<T, 4> { toLine0, toLine1, left, right };
        };
        using lanes::Four;
        using lanes::load;
        using lanes::magnitude;
        using lanes::store;
        Four peaks {};
        int j = 0;
        for (; j + 4 <= m; j += 4)
        {
            // All the inputs of the group are loaded before anything is stored, since the outputs
            // may be the same memory.
            const auto [toLine0, toLine1, left, right] =
                mixOf (load (l0 + j) * inputScale, load (r0 + j) * inputScale, load (ra + j), load (rb + j), load (rc.data() + j),
                       load (re.data() + j), load (ducks.data() + j));
            store (writes0.data() + j, toLine0);
            store (writes1.data() + j, toLine1);
            if (outR != nullptr)
            {
                store (outL + i + j, left);
                store (outR + i + j, right);
            }
            else
            {
                store (outL + i + j, (left + right) * 0.5f);
            }
            const Four l = magnitude (left), r = magnitude (right);
            peaks = peaks < l ? l : peaks;
            peaks = peaks < r ? r : peaks;
        }
        // The four lanes hold separate maxima, which are joined here.
        blockOutPeak = std::max ({ blockOutPeak, peaks[0], peaks[1], peaks[2], peaks[3] });
        // Up to three samples remain: a run of 30 makes seven groups and leaves two.
        for (; j < m; ++j)
        {
            const auto [toLine0, toLine1, left, right] = mixOf (l0[j] * inputScale, r0[j] * inputScale, ra[j], rb[j], rc[(size_t) j],
                                                                re[(size_t) j], ducks[(size_t) j]);
            writes0[(size_t) j] = toLine0;
            writes1[(size_t) j] = toLine1;
            if (outR != nullptr)
            {
                outL[i + j] = left;
                outR[i + j] = right;
            }
            else
            {
                outL[i + j] = (left + right) * 0.5f;
            }
            blockOutPeak = std::max ({ blockOutPeak, std::abs (left), std::abs (right) });
        }
        // The lines are written only now, after the whole run has been read; finish writes them
        // sample by sample instead.
        line0.writeRun (writes0.data(), m);
        line1.writeRun (writes1.data(), m);
    };

    // A steady delay longer than a run reads nothing a run writes: a run's
    // reads, then (while a gain moves) its filters (the two lines' eight
    // sections with nothing else between their steps, so that they overlap),
    // then the rest sample by sample. Every sample gets the same operations in
    // the same order.
    constexpr int runLength = DelayLine::longestRun;
    for (int i = 0; i < numSamples;)
    {
        const int m = std::min (runLength, numSamples - i);
        // With a shorter delay, a late sample of the run would need what an early one has yet to
        // write: at a delay of 10, the eleventh sample reads the first. The margin of 3 leaves
        // room for the interpolation's neighbours, and the second test keeps the run clear of the
        // far end of the line.
        if (crossfadeProgress >= 1.0f && currentDelay >= (double) (runLength + 3)
            && currentDelay + (double) (runLength + 3) < (double) line0.size())
        {
            std::array<float, runLength> ra, rb, rc, re;
            // wholeSamples dates from the start of the block, so it is compared again in case a
            // crossfade has since ended on another delay.
            if (wholeDelay && currentDelay == (double) wholeSamples)
                line0.readWholePair (line1, wholeSamples, m, ra.data(), rb.data());
            else
                line0.readPair (line1, currentDelay, m, ra.data(), rb.data());

            // One moving gain is enough to need a new value for every sample, which the settled
            // route doesn't provide.
            if (! (feedbackGain.isSmoothing() || dryGain.isSmoothing() || wetGain.isSmoothing() || outputGain.isSmoothing()
                   || widthGain.isSmoothing()))
            {
                settledRun (i, m, ra.data(), rb.data());
                i += m;
                continue;
            }
            // The filters can run ahead of the rest because their inputs are already read and
            // don't depend on this run's writes.
            for (int j = 0; j < m; ++j)
            {
                rc[(size_t) j] = sections0.run (ra[(size_t) j], lowCut, highCut);
                re[(size_t) j] = sections1.run (rb[(size_t) j], lowCut, highCut);
            }
            // finish writes both lines and steps the gains, so it has to be called once per sample
            // and in order.
            for (int j = 0; j < m; ++j, ++i)
                finish (i, inL[i] * inputScale, inR[i] * inputScale, ra[(size_t) j], rb[(size_t) j], rc[(size_t) j],
                        re[(size_t) j]);
            continue;
        }

        const float l = inL[i] * inputScale, r = inR[i] * inputScale;

        float a, b;
        if (crossfadeProgress < 1.0f)
        {
            // A raised cosine, flat at both ends: progress 0.25 gives w = 0.146, 0.5 gives 0.5.
            // The two weights add up to 1, so equal taps keep their level.
            const float w = 0.5f - 0.5f * std::cos (pi * crossfadeProgress);
            // Both lines have taken the same number of writes, so the positions found in one hold
            // for the other.
            const auto from = line0.locate (currentDelay), to = line0.locate (targetDelay);
            a = line0.read (from) * (1.0f - w) + line0.read (to) * w;
            b = line1.read (from) * (1.0f - w) + line1.read (to) * w;
            crossfadeProgress += crossfadeStep;
            if (crossfadeProgress >= 1.0f)
            {
                // By now the new tap carries nearly the full weight, so it can take over without a
                // step. If the setting has moved on meanwhile, the next crossfade starts at once
                // from here.
                currentDelay = targetDelay;
                const double f = targetDelaySamples (settings);
                if (std::abs (f - currentDelay) > 0.5)
                {
                    targetDelay = f;
                    crossfadeProgress = 0.0f;
                }
            }
        }
        else if (wholeDelay && currentDelay == (double) wholeSamples)
        {
            a = line0.readWhole (wholeSamples);
            b = line1.readWhole (wholeSamples);
        }
        else
        {
            // Both lines are written in step, so one tap serves the two.
            const auto tap = line0.locate (currentDelay);
            a = line0.read (tap);
            b = line1.read (tap);
        }

        // Filtered once per sample on every route, so the filter states stay continuous when the
        // route changes.
        const float c = sections0.run (a, lowCut, highCut);
        const float e = sections1.run (b, lowCut, highCut);
        finish (i, l, r, a, b, c, e);
        ++i;
    }

    line0.sections() = sections0;
    line1.sections() = sections1;
    duckEnvelope = envelope;
    duckGain = ducked;
    line0.sections() = sections0;
    line1.sections() = sections1;
    duckEnvelope = envelope;
    duckGain = ducked;
    // The gain is that of the block's last sample, while the peaks cover the whole block.
    return { blockInPeak, blockOutPeak, duckGain };
}
} // namespace rivlet
