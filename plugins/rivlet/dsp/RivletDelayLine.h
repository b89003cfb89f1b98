#pragma once

// One side of the delay: a circular buffer read with four-point cubic
// interpolation, and the two high-pass and two low-pass one-pole sections
// the repeats pass through on their way back into the line.

#include <array>
#include <vector>

namespace rivlet
{
class DelayLine
{
public:
    /** Message thread (prepare): room for `length` samples, silent. */
    void prepare (int length);

    /** Audio thread: zeroes the filter states (the buffer stays). */
    void resetFilters() noexcept { states.fill (0.0f); }

    /** Audio thread: the one-pole coefficient G = g / (1 + g) of the two
        high-pass and of the two low-pass sections. */
    void setCoefficients (float highPass, float lowPass) noexcept { highPassG = highPass; lowPassG = lowPass; }

    /** Audio thread: the sample `delay` samples before the next write
        (fractional delays by Catmull-Rom interpolation). */
    float read (double delay) const noexcept;

    /** Audio thread: the tap through the active sections, in series. */
    float filter (float x, bool lowCut, bool highCut) noexcept;

    /** Audio thread: writes the next sample, softly limited above 1 so that a
        line never holds a value of 2 or more, and advances. */
    void write (float x) noexcept;

    int size() const noexcept { return (int) buffer.size(); }

    /** Any value of magnitude 1 and above goes to sign x (1 + tanh (|x| - 1)). */
    static float saturate (float x) noexcept;

private:
    std::vector<float> buffer;
    int writePos = 0;
    float highPassG = 0.0f, lowPassG = 0.0f;
    std::array<float, 4> states {};
};
} // namespace rivlet
