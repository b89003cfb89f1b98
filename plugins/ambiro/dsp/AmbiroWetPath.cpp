/*
 * Runs the three stages around a room's convolution: preDelay writes the delayed input that feeds
 * the room, shape filters the room's output in place, and mix blends that output with the dry
 * input. The caller passes its settings with each block, and the stages take them as targets for
 * the gains, the delay and the filters to glide to. The delay line, filters and glides carry over
 * from one block to the next, so blocks must arrive in order. prepare has to come first, since it
 * sizes the delay line and lands the ramps.
 */
#include "plugins/ambiro/dsp/AmbiroWetPath.h"

#include <algorithm>
#include <cmath>

namespace ambiro
{
void WetPath::prepare (const tolva::dsp::ProcessSpec& spec, const Settings& s)
{
    preparedSpec = spec;
    rate = spec.sampleRate;
    const int blockSize = std::max (1, spec.maximumBlockSize);

    resetEq();
    // With eqValid false the first runEq lands on its band settings at once instead of gliding
    // from what the glides held before.
    eqValid = false;
    eqPhase = 0;
    for (auto& g : eqGlides)
        for (auto* r : { &g.frequency, &g.q })
            r->prepare (spec);
    for (auto& g : eqGlides)
        g.gainDb.prepare (spec);

    // Holds 260 ms plus one block: at 48 kHz with blocks of 512 that is 512 + 12480 + 4 = 12996
    // samples a channel. preDelay limits a longer setting to what fits.
    preDelayLine.setSize (2, blockSize + (int) (0.26 * rate) + 4);
    preDelayLine.clear();
    preDelayWrite = 0;

    // The ramps count their steps as JUCE's did, so they stay what they were.
    const int fastSteps = (int) std::floor (0.03 * rate);
    for (auto* r : { &dryGain, &wetGain, &outputGain, &width })
        r->setRampLength (fastSteps);
    preDelaySamples.setRampLength ((int) std::floor (0.08 * rate));
    setMixTargets (s);
    // Landing each ramp on the target just set keeps the first block from gliding in from older
    // values.
    for (auto* r : { &dryGain, &wetGain, &outputGain, &width })
        r->reset (r->getTargetValue());
    preDelaySamples.reset ((float) (s.preDelayMs * 0.001 * rate));

    const juce::dsp::ProcessSpec filterSpec { rate, (juce::uint32) blockSize, 2 };
    for (auto* f : { &lowCut, &highCut })
    {
        f->prepare (filterSpec);
        f->reset();
        f->setResonance (0.70710677f);
    }
    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCut.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    // An empty glide has started false, so the next runCut takes its corner and its on or off
    // state without a glide.
    lowCutGlide = {};
    highCutGlide = {};
}

// Shared by prepare, which then lands the ramps, and mix, which lets them run on from where they
// stand.
void WetPath::setMixTargets (const Settings& s) noexcept
{
    dryGain.setTarget (s.dryGain);
    wetGain.setTarget (s.wetGain);
    outputGain.setTarget (s.outputGain);
    width.setTarget (s.width);
}

void WetPath::preDelay (const float* source0, const float* source1, float* wet0, float* wet1, int n,
                        const Settings& s) noexcept
{
    // Read with linear interpolation.
    preDelaySamples.setTarget ((float) (s.preDelayMs * 0.001 * rate));
    const int N = preDelayLine.getNumSamples();
    auto* line0 = preDelayLine.getWritePointer (0);
    auto* line1 = preDelayLine.getWritePointer (1);
    const auto* d0 = source0;
    const auto* d1 = source1;
    auto* w0 = wet0;
    auto* w1 = wet1;
    const bool sum = s.sumToMono;
    for (int i = 0; i < n; ++i)
    {
        float l = d0[i], r = d1[i];
        if (sum)
            l = r = (l + r) * 0.5f;
        // Written before the read below, so a delay of 0 gives back the sample just stored.
        line0[preDelayWrite] = l;
        line1[preDelayWrite] = r;
        const float d = juce::jlimit (0.0f, (float) (N - 2), preDelaySamples.getNextValue());
        // The read point trails the write point by d samples and may fall between two of them.
        // With the write at 10 and d = 2.25, p is 7.75, so the output is a quarter of sample 7
        // plus three quarters of sample 8.
        float p = (float) preDelayWrite - d;
        if (p < 0.0f)
            p += (float) N;
        const int k = (int) p;
        const float f = p - (float) k;
        const int k1 = (k + 1) % N;
        w0[i] = line0[k] + (line0[k1] - line0[k]) * f;
        w1[i] = line1[k] + (line1[k1] - line1[k]) * f;
        if (++preDelayWrite == N)
            preDelayWrite = 0;
    }
}

void WetPath::shape (float* w0, float* w1, int n, const Settings& s) noexcept
{
    // Low and high cut. The corner glides in octaves, the filter designed
    // anew each sample while it moves, and a cut turned off (or on) fades
    // out (or in) over 20 ms with the filter running on: a corner moved a
    // block at a time, or a filter started again from silence, clicks.
    runCut (lowCut, lowCutGlide, s.lowCutHz, s.lowCutOff, w0, w1, n);
    runCut (highCut, highCutGlide, s.highCutHz, s.highCutOff, w0, w1, n);
    runEq (w0, w1, n, s);
}

void WetPath::runCut (juce::dsp::StateVariableTPTFilter<float>& filter, CutGlide& glide, float setting, bool off, float* w0,
                      float* w1, int n) noexcept
{
    // Kept in octaves, so halfway from 100 to 400 Hz is 200 Hz. The upper limit holds the corner
    // below half the sample rate: at 44.1 kHz a setting of 20 kHz becomes 19845 Hz.
    const double target = std::log2 (std::clamp ((double) setting, 20.0, 0.45 * rate));
    const float wetTarget = off ? 0.0f : 1.0f;
    if (! glide.started)
    {
        glide = { target, off ? 0.0f : 1.0f, true };
        filter.setCutoffFrequency ((float) std::exp2 (target));
    }
    // A cut that is faded out and at rest leaves the audio untouched. The exact comparisons work
    // because the loop below ends by making both values equal to their targets. The reset lets the
    // next fade-in start from an empty filter.
    if (glide.wet == 0.0f && wetTarget == 0.0f && glide.octave == target)
    {
        filter.reset();
        return;
    }
    // At 48 kHz both times are 960 samples: a full fade is done by then, while the corner has
    // covered about 63 % of its distance.
    const double follow = 1.0 - std::exp (-1.0 / (0.02 * rate));
    const float fade = (float) (1.0 / (0.02 * rate));
    for (int i = 0; i < n; ++i)
    {
        if (glide.octave != target)
        {
            glide.octave += (target - glide.octave) * follow;
            // The approach slows as it nears its target, so the last 0.0001 octave (about 0.07 Hz
            // at 1 kHz) is jumped, and the filter needs no further redesign.
            if (std::abs (target - glide.octave) < 1.0e-4)
                glide.octave = target;
            filter.setCutoffFrequency ((float) std::exp2 (glide.octave));
        }
        if (glide.wet != wetTarget)
            glide.wet = glide.wet < wetTarget ? std::min (wetTarget, glide.wet + fade) : std::max (wetTarget, glide.wet - fade);
        const float y0 = filter.processSample (0, w0[i]), y1 = filter.processSample (1, w1[i]);
        w0[i] += (y0 - w0[i]) * glide.wet;
        w1[i] += (y1 - w1[i]) * glide.wet;
    }
    filter.snapToZero();
}

void WetPath::resetEq() noexcept
{
    for (auto& channel : eq)
        for (auto& section : channel)
            section.reset();
}

// Designs band b from where its glides stand now, not from its setting, and hands the same design
// to both channels.
void WetPath::designBand (size_t b, int type, bool glide) noexcept
{
    const auto& g = eqGlides[b];
    const EqBand band { type, g.frequency.getCurrentValue(), g.gainDb.getCurrentValue(), g.q.getCurrentValue() };
    const auto design = eqCoefficients (band, rate);
    for (auto& channel : eq)
    {
        channel[b].setTarget (design, std::abs (band.gainDb) >= 0.0001, true);
        if (! glide)
            channel[b].arrive();
    }
}

void WetPath::runEq (float* w0, float* w1, int n, const Settings& s) noexcept
{
    const auto& bands = s.bands;
    // A band whose setting moved glides to it (see eqStep); a band at 0 dB
    // is left out once its setting stands still. Switched off, the EQ takes
    // its bands' settings without a glide.
    const bool jump = ! eqValid || ! s.eqOn;
    for (size_t b = 0; b < 4; ++b)
    {
        auto& g = eqGlides[b];
        // A change of type has no settings in between, so the three glides jump. The sections
        // still glide to the new design, except on the first run, when eqValid is false.
        if (jump || bands[b].type != eqTypes[b])
        {
            g.gainDb.reset (bands[b].gainDb);
            g.frequency.reset (bands[b].frequency);
            g.q.reset (bands[b].q);
            eqTypes[b] = bands[b].type;
            designBand (b, eqTypes[b], eqValid);
            continue;
        }
        g.gainDb.setTarget (bands[b].gainDb);
        g.frequency.setTarget (bands[b].frequency);
        g.q.setTarget (bands[b].q);
    }
    // Set only after the loop, which needs the old value to know the first run.
    eqValid = true;
    if (s.eqOn != eqWasOn)
    {
        resetEq();
        eqWasOn = s.eqOn;
    }
    if (! s.eqOn)
    {
        // Ends the section glides that designBand has just started above.
        for (auto& channel : eq)
            for (auto& section : channel)
                section.arrive();
        eqPhase = (eqPhase + n) % eqStep;
        return;
    }
    bool moving = false;
    for (const auto& g : eqGlides)
        moving = moving || g.moving();
    if (! moving)
    {
        for (size_t b = 0; b < 4; ++b)
        {
            eq[0][b].process (w0, n);
            eq[1][b].process (w1, n);
        }
        eqPhase = (eqPhase + n) % eqStep;
        return;
    }
    // Up to each point of the grid (or the block's end): the moving bands
    // designed where their glides stand there, each section gliding to it.
    for (int start = 0; start < n;)
    {
        // A piece ends at the next grid point or with the block. With eqPhase 10 and n = 40 the
        // pieces are 6, 16, 16 and 2 samples, and eqPhase ends at 2.
        const int length = std::min (n - start, eqStep - eqPhase);
        for (size_t b = 0; b < 4; ++b)
            if (auto& g = eqGlides[b]; g.moving())
            {
                // The glides move to the piece's end before the design, so the sections head for
                // where the settings will be by then. As moving is tested before the skip, a band
                // whose glide ends in this piece still gets its last design.
                g.gainDb.skip (length);
                g.frequency.skip (length);
                g.q.skip (length);
                designBand (b, eqTypes[b], true);
            }
        for (size_t b = 0; b < 4; ++b)
        {
            eq[0][b].process (w0 + start, length);
            eq[1][b].process (w1 + start, length);
        }
        start += length;
        eqPhase = (eqPhase + length) % eqStep;
    }
}

float WetPath::mix (const float* wetL, const float* wetR, const float* dryL, const float* dryR, float* out0, float* out1, int n,
                    const Settings& s) noexcept
{
    setMixTargets (s);
    float inPeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float w = width.getNextValue(), g = outputGain.getNextValue();
        const float d = dryGain.getNextValue(), v = wetGain.getNextValue();
        // Width scales only the difference between the sides. Wet samples 0.8 and 0.4 give mid 0.6
        // and side 0.2; a width of 2 makes them 1.0 and 0.2, a width of 0 makes both 0.6.
        const float mid = (wetL[i] + wetR[i]) * 0.5f;
        const float side = (wetL[i] - wetR[i]) * 0.5f * w;
        const float L = ((mid + side) * v + d * dryL[i]) * g;
        const float R = ((mid - side) * v + d * dryR[i]) * g;
        if (out1 != nullptr)
        {
            out0[i] = L;
            out1[i] = R;
        }
        else
            out0[i] = (L + R) * 0.5f;
        // The dry samples are read again after the outputs are written, so the outputs must not
        // share memory with dryL or dryR, or the peak would be taken from the mix.
        inPeak = std::max ({ inPeak, std::abs (dryL[i]), std::abs (dryR[i]) });
    }
    return inPeak;
}
} // namespace ambiro
