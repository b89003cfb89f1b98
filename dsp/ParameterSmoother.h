#pragma once

#include "dsp/ProcessSpec.h"

#include <algorithm>
#include <cmath>

namespace tolva::dsp
{
/** How a smoother's value moves to its target: by equal steps, or by equal
    ratios (a frequency or a Q, whose glide should sound even in octaves; the
    values must then stay above zero). */
enum class Ramp
{
    linear,
    multiplicative
};

/** Moves a parameter to its target in a straight line over a fixed time, so
    that a control moved by the host or the user changes the sound without a
    click. A new target starts a new ramp from wherever the value is, so a
    moving control never jumps; the last step lands exactly on the target.

    The value type is double, or float where a plug-in's ramps must stay what
    its float ramps always were (its output is compared with older renders).
    A multiplicative ramp moves by a constant ratio a sample instead of a
    constant step, with the same length and landing.

    setTarget may be called once per block from the thread that processes;
    getNextValue and skip are audio-thread work and allocate nothing. */
template <typename Value, Ramp shape = Ramp::linear>
class BasicParameterSmoother
{
public:
    explicit BasicParameterSmoother (double rampLengthSeconds = 0.02) noexcept : rampSeconds (rampLengthSeconds) {}

    void prepare (const ProcessSpec& spec) noexcept
    {
        rampLength = std::max (1, (int) std::lround (rampSeconds * std::max (spec.sampleRate, 1.0)));
        reset (target);
    }

    /** Sets the ramp's length in samples (at least 1) and jumps to the target,
        for an owner that counts its ramps in samples itself. */
    void setRampLength (int samples) noexcept
    {
        rampLength = std::max (1, samples);
        reset (target);
    }

    /** Jumps to `value` with no ramp: for prepare and a new start only. */
    void reset (Value value) noexcept
    {
        current = target = value;
        step = Value (0);
        remaining = 0;
    }

    void reset() noexcept { reset (target); }

    void setTarget (Value value) noexcept
    {
        if (value == target)
            return;
        target = value;
        remaining = rampLength;
        if constexpr (shape == Ramp::linear)
            step = (target - current) / (Value) rampLength;
        else
            step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (Value) rampLength);
    }

    Value getNextValue() noexcept
    {
        if (remaining <= 0)
            return target;
        if constexpr (shape == Ramp::linear)
            current = --remaining == 0 ? target : current + step;
        else
            current = --remaining == 0 ? target : current * step;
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
        if constexpr (shape == Ramp::linear)
            current += step * (Value) numSamples;
        else
            current *= (Value) std::pow (step, numSamples);
        remaining -= numSamples;
    }

    /** Fills `out` with the next `numSamples` values. */
    void process (Value* out, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = getNextValue();
    }

    bool isSmoothing() const noexcept { return remaining > 0; }
    Value getCurrentValue() const noexcept { return current; }
    Value getTargetValue() const noexcept { return target; }
    int getRampLength() const noexcept { return rampLength; }

private:
    double rampSeconds;
    Value current {}, target {}, step {};
    int rampLength = 960, remaining = 0;
};

using ParameterSmoother = BasicParameterSmoother<double>;
} // namespace tolva::dsp
