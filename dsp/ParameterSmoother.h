#pragma once

#include "dsp/ProcessSpec.h"

#include <algorithm>
#include <cmath>

namespace tolva::dsp
{
/** Moves a parameter to its target in a straight line over a fixed time, so
    that a control moved by the host or the user changes the sound without a
    click. A new target starts a new ramp from wherever the value is, so a
    moving control never jumps; the last step lands exactly on the target.

    setTarget may be called once per block from the thread that processes;
    getNextValue and skip are audio-thread work and allocate nothing. */
class ParameterSmoother
{
public:
    explicit ParameterSmoother (double rampLengthSeconds = 0.02) noexcept : rampSeconds (rampLengthSeconds) {}

    void prepare (const ProcessSpec& spec) noexcept
    {
        rampLength = std::max (1, (int) std::lround (rampSeconds * std::max (spec.sampleRate, 1.0)));
        reset (target);
    }

    /** Jumps to `value` with no ramp: for prepare and a new start only. */
    void reset (double value) noexcept
    {
        current = target = value;
        step = 0.0;
        remaining = 0;
    }

    void reset() noexcept { reset (target); }

    void setTarget (double value) noexcept
    {
        if (value == target)
            return;
        target = value;
        remaining = rampLength;
        step = (target - current) / rampLength;
    }

    double getNextValue() noexcept
    {
        if (remaining <= 0)
            return target;
        current = --remaining == 0 ? target : current + step;
        return current;
    }

    /** Moves on by `numSamples` without reading the values between. */
    void skip (int numSamples) noexcept
    {
        if (numSamples >= remaining)
        {
            current = target;
            remaining = 0;
            return;
        }
        current += step * numSamples;
        remaining -= numSamples;
    }

    /** Fills `out` with the next `numSamples` values. */
    void process (float* out, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = (float) getNextValue();
    }

    bool isSmoothing() const noexcept { return remaining > 0; }
    double getCurrentValue() const noexcept { return current; }
    double getTargetValue() const noexcept { return target; }
    int getRampLength() const noexcept { return rampLength; }

private:
    double rampSeconds;
    double current = 0.0, target = 0.0, step = 0.0;
    int rampLength = 960, remaining = 0;
};
} // namespace tolva::dsp
