#pragma once

// A linearly smoothed gain: a new target is reached in a fixed number of
// samples by equal steps; the same target set again changes nothing. Audio
// thread (prepared on the message thread).

namespace meldrin
{
struct LinearRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int length = 0, remaining = 0;

    void prepare (int rampSamples, float value) noexcept
    {
        length = rampSamples > 0 ? rampSamples : 0;
        jumpTo (value);
    }

    void jumpTo (float value) noexcept
    {
        current = target = value;
        step = 0.0f;
        remaining = 0;
    }

    void setTarget (float value) noexcept
    {
        if (value == target)
            return;
        target = value;
        if (length <= 0)
        {
            jumpTo (value);
            return;
        }
        step = (target - current) / (float) length;
        remaining = length;
    }

    float next() noexcept
    {
        if (remaining > 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }
};
} // namespace meldrin
