/*
 * Runs one stereo signal through the input gain, drive, the per-sample modules, the cuts, width,
 * mix and output gain. prepare sets up the modules first, as the total latency and the dry rings'
 * length come from them, then starts the ramps at the given settings. process copies the input to
 * a work buffer, stores it in the rings for the mix, drives it in sub-blocks and finishes the rest
 * sample by sample. prepare and process both take the module ramps' targets from glidedTargets, so
 * their order agrees.
 */
#include "plugins/patrel/dsp/PatrelChain.h"

#include <algorithm>
#include <cmath>

namespace patrel
{
namespace
{
/** Grows a scratch buffer to the block; contents are not kept. */
void ensureSize (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumSamples() < numSamples)
        buffer.setSize (2, numSamples, false, false, true);
}
} // namespace

void Chain::prepare (const tolva::dsp::ProcessSpec& newSpec, const Settings& settings)
{
    spec = newSpec;
    spec.sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    spec.maximumBlockSize = std::max (1, spec.maximumBlockSize);
    work.setSize (2, spec.maximumBlockSize, false, true, false);
    alignedDry.setSize (2, spec.maximumBlockSize, false, true, false);

    noise.prepare (spec.sampleRate);
    wobble.prepare (spec.sampleRate);
    drive.prepare (spec.sampleRate, spec.maximumBlockSize);
    tape.prepare (spec.sampleRate);
    digital.prepare (spec.sampleRate);
    space.prepare (spec.sampleRate);
    device.prepare (spec.sampleRate);

    // Needs the drive and the wobble prepared. The wobble's delay counts even with its switch off,
    // because process runs it either way.
    latency = drive.getLatencySamples() + wobble.baseDelay;
    // One slot more than the latency lets process write a sample and then read the oldest; at zero
    // latency the single slot returns the sample just written.
    for (auto& ring : dryRings)
        ring.assign ((size_t) latency + 1, 0.0f);
    dryPosition = 0;

    lowCut.prepare (spec.sampleRate, true, 21.0f);
    highCut.prepare (spec.sampleRate, false, 19900.0f);
    startRamps (settings);
}

void Chain::reset (const Settings& settings)
{
    prepare (spec, settings);
}

void Chain::startRamps (const Settings& s) noexcept
{
    // 30 ms, counted as JUCE's ramps count it (the ramps this chain always had).
    const int length = (int) std::floor (0.03 * spec.sampleRate);
    const std::pair<tolva::dsp::BasicParameterSmoother<float>*, float> ramps[] = {
        { &inputGain, s.inputGain }, { &outputGain, s.outputGain }, { &mixAmount, s.mix }, { &widthAmount, s.width }
    };
    for (auto [ramp, start] : ramps)
    {
        ramp->setRampLength (length);
        // The ramp sits at its start value at once, so the first block after preparing doesn't
        // glide in from an old setting.
        ramp->reset (start);
    }
    const auto targets = glidedTargets (s);
    for (size_t i = 0; i < glides.size(); ++i)
    {
        glides[i].setRampLength (length);
        glides[i].reset (targets[i]);
    }
}

std::array<float, Chain::glidedCount> Chain::glidedTargets (const Settings& s) noexcept
{
    std::array<float, glidedCount> t {};
    t[digitalAmount] = s.digitalAmount;
    t[digitalBits] = s.digitalBits;
    t[digitalRate] = s.digitalRate;
    t[tapeAmount] = s.tapeAmount;
    t[tapeDropouts] = s.tapeDropouts;
    t[tapeBump] = s.tapeBump;
    // The wobble runs even when off, so its switch acts by gliding the amount to 0. The other
    // modules here are skipped by their flags in process.
    t[wobbleAmount] = s.wobbleOn ? s.wobbleAmount : 0.0f;
    t[wobbleBalance] = s.wobbleBalance;
    t[wobbleRate] = s.wobbleRate;
    t[deviceAmount] = s.deviceAmount;
    t[deviceBreakup] = s.deviceBreakup;
    t[spaceAmount] = s.spaceAmount;
    t[spacePredelay] = s.spacePredelayMs;
    t[noiseLevel] = s.noiseLevel;
    t[noiseFollow] = s.noiseFollow;
    return t;
}

Chain::Peaks Chain::process (const float* inL, const float* inR, float* outL, float* outR, int n, const Settings& s) noexcept
{
    Peaks peaks;
    if (n <= 0)
        return peaks;

    ensureSize (work, n);
    inputGain.setTarget (s.inputGain);
    outputGain.setTarget (s.outputGain);
    mixAmount.setTarget (s.mix);
    widthAmount.setTarget (s.width);

    lowCut.setCorner (s.lowCutHz);
    highCut.setCorner (s.highCutHz);

    // Input stage: both work channels from the input, a mono input on both.
    float* workL = work.getWritePointer (0);
    float* workR = work.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float g = inputGain.getNextValue();
        float l = inL != nullptr ? inL[i] : 0.0f;
        float r = inR != nullptr ? inR[i] : 0.0f;
        // One non-finite input sample would stay in every filter and delay
        // line and silence the output for good: it enters as silence.
        if (! std::isfinite (l) || ! std::isfinite (r))
            l = r = 0.0f;
        peaks.input = std::max ({ peaks.input, std::abs (l), std::abs (r) });
        workL[i] = l * g;
        workR[i] = r * g;
    }

    // The dry the mix control blends against: the gained input delayed by the
    // whole latency.
    ensureSize (alignedDry, n);
    {
        // With a latency of 3 the ring has 4 slots: a sample goes into slot 0, the position moves
        // to 1, and slot 1 holds the one written three samples earlier.
        const int size = (int) dryRings[0].size();
        int pos = dryPosition;
        float* dryL = alignedDry.getWritePointer (0);
        float* dryR = alignedDry.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            dryRings[0][(size_t) pos] = workL[i];
            dryRings[1][(size_t) pos] = workR[i];
            pos = pos + 1 == size ? 0 : pos + 1;
            dryL[i] = dryRings[0][(size_t) pos];
            dryR[i] = dryRings[1][(size_t) pos];
        }
        dryPosition = pos;
    }

    // Drive, in sub-blocks the oversampler was prepared for.
    {
        juce::dsp::AudioBlock<float> whole (work);
        for (int start = 0; start < n; start += spec.maximumBlockSize)
        {
            // With 512 prepared and 1200 samples to do, the passes are 512, 512 and 176.
            const int h = std::min (spec.maximumBlockSize, n - start);
            drive.process (whole.getSubBlock ((size_t) start, (size_t) h), s.driveType, s.driveAmount, s.driveTone,
                           s.driveMix, s.driveOn);
        }
    }

    // Types, tones and the decay are passed once per block, and only to modules that are on,
    // before the loop that uses them.
    if (s.deviceOn)
        device.setType (s.deviceType, s.deviceTone);
    if (s.spaceOn)
        space.setType (s.spaceType, s.spaceDecay);
    if (s.noiseOn)
        noise.setType (s.noiseType, s.noiseTone);
    const auto targets = glidedTargets (s);
    bool gliding = false;
    for (size_t g = 0; g < glides.size(); ++g)
    {
        glides[g].setTarget (targets[g]);
        // Checked after setTarget, as a new target is what starts a glide. One moving ramp is
        // enough to step them all for the block.
        gliding = gliding || glides[g].isSmoothing();
    }
    // (Controls that stand still are their settings: no glide to step.)
    auto v = targets;

    const float* dryL = alignedDry.getReadPointer (0);
    const float* dryR = alignedDry.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        if (gliding)
            for (size_t g = 0; g < glides.size(); ++g)
                v[g] = glides[g].getNextValue();
        float l = workL[i], r = workR[i];
        if (s.digitalOn)
            digital.process (l, r, v[digitalAmount], v[digitalBits], v[digitalRate]);
        if (s.tapeOn)
            tape.process (l, r, v[tapeAmount], v[tapeDropouts], v[tapeBump]);
        wobble.process (l, r, v[wobbleAmount], v[wobbleBalance], v[wobbleRate]);
        if (s.deviceOn)
            device.process (l, r, v[deviceAmount], v[deviceBreakup]);
        if (s.spaceOn)
            space.process (l, r, v[spaceAmount], v[spacePredelay]);
        if (s.noiseOn)
            noise.process (l, r, v[noiseLevel], v[noiseFollow], (std::abs (l) + std::abs (r)) * 0.5f);

        lowCut.process (l, r);
        highCut.process (l, r);

        // Width scales only half the difference between the sides. From 0.8 and 0.2, mid is 0.5
        // and side 0.3: a width of 0 gives 0.5 on both, 1 gives the same pair back and 2 gives 1.1
        // and -0.1.
        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * widthAmount.getNextValue();
        l = mid + side;
        r = mid - side;

        const float mixNow = mixAmount.getNextValue();
        const float gainNow = outputGain.getNextValue();
        // Mix 0 leaves the delayed dry signal and 1 the processed one; the output gain applies to
        // both. With 1.0 wet, 0.2 dry and a mix of 0.25 the result is 0.4 before the gain.
        l = ((l - dryL[i]) * mixNow + dryL[i]) * gainNow;
        r = ((r - dryR[i]) * mixNow + dryR[i]) * gainNow;

        // Comes before the peak so that no NaN or infinity reaches the meter.
        if (! std::isfinite (l) || ! std::isfinite (r))
            l = r = 0.0f;
        peaks.output = std::max ({ peaks.output, std::abs (l), std::abs (r) });

        if (outR != nullptr)
        {
            outL[i] = l;
            outR[i] = r;
        }
        else
        {
            // A mono output gets the mean of both sides, while the peak above was taken before
            // this fold.
            outL[i] = (l + r) * 0.5f;
        }
    }
    return peaks;
}
} // namespace patrel
