#pragma once

// One side of the delay: a circular buffer read with four-point cubic
// interpolation, and the two high-pass and two low-pass one-pole sections
// the repeats pass through on their way back into the line.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace rivlet
{
class DelayLine
{
public:
    /** Message thread (prepare): room for `length` samples, silent. */
    void prepare (int length);

    /** Audio thread: zeroes the filter states (the buffer stays). */
    void resetFilters() noexcept { filters.states.fill (0.0f); }

    /** Audio thread: the one-pole coefficient G = g / (1 + g) of the two
        high-pass and of the two low-pass sections. */
    void setCoefficients (float highPass, float lowPass) noexcept
    {
        filters.highPassG = highPass;
        filters.lowPassG = lowPass;
    }

    /** Where a read `delay` samples before the next write falls: the four
        neighbours and the fraction. Lines of the same size written in step
        share it. */
    struct Tap
    {
        int previous, index, next, afterNext;
        float fraction;
    };
    Tap locate (double delay) const noexcept { return locate (delay, 0); }
    /** The tap locate (delay) gives once `ahead` more samples are written. */
    Tap locate (double delay, int ahead) const noexcept;

    /** Audio thread: the sample at the tap (fractional delays by Catmull-Rom
        interpolation). */
    float read (const Tap&) const noexcept;
    float read (double delay) const noexcept { return read (locate (delay)); }

    /** Audio thread: the sample `delay` (a whole number of samples, under the
        line's size) before the next write: read (delay) to the bit, without
        the interpolation where it can only give the sample itself. */
    float readWhole (int delay, int ahead = 0) const noexcept;

    /** The four one-pole sections' coefficients and states. A block's loop
        takes a copy (held in registers: through the line, each state would go
        to memory and back every sample, since a write into the buffer might
        alias it) and gives it back afterwards. */
    struct Sections
    {
        float highPassG = 0.0f, lowPassG = 0.0f;
        std::array<float, 4> states {};

        /** The tap through the active sections, in series. */
        float run (float x, bool lowCut, bool highCut) noexcept;
    };
    Sections& sections() noexcept { return filters; }

    /** Audio thread: the tap through the active sections, in series. */
    float filter (float x, bool lowCut, bool highCut) noexcept { return filters.run (x, lowCut, highCut); }

    /** Audio thread: writes the next sample, softly limited above 1 so that a
        line never holds a value of 2 or more, and advances. */
    void write (float x) noexcept;

    int size() const noexcept { return (int) buffer.size(); }

    /** Any value of magnitude 1 and above goes to sign x (1 + tanh (|x| - 1)). */
    static float saturate (float x) noexcept;

private:
    std::vector<float> buffer;
    int writePos = 0;
    Sections filters;
};

// Inline: the processor runs them for both lines every sample, and the two
// lines' filter chains overlap once the compiler sees them side by side.
inline DelayLine::Tap DelayLine::locate (double delay, int ahead) const noexcept
{
    const int n = (int) buffer.size();
    int position = writePos + ahead;
    while (position >= n)
        position -= n;
    double p = (double) position - delay;
    while (p < 0.0)
        p += n;
    const int i = std::min ((int) p, n - 1);
    const int i1 = i + 1 == n ? 0 : i + 1;
    return { i == 0 ? n - 1 : i - 1, i, i1, i1 + 1 == n ? 0 : i1 + 1, (float) (p - i) };
}

inline float DelayLine::read (const Tap& tap) const noexcept
{
    const float* d = buffer.data();
    const float xm1 = d[tap.previous], x0 = d[tap.index], x1 = d[tap.next], x2 = d[tap.afterNext];
    const float t = tap.fraction;
    return (((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + (1.5f * (x0 - x1) + 0.5f * (x2 - xm1)) * t) * t + 0.5f * (x1 - xm1)) * t + x0;
}

inline float DelayLine::readWhole (int delay, int ahead) const noexcept
{
    // At a fraction of 0 the interpolation gives x0 plus a signed zero: x0
    // itself unless x0 is a zero, whose sign the sum may change.
    const int n = (int) buffer.size();
    int i = writePos + ahead - delay;
    while (i >= n)
        i -= n;
    while (i < 0)
        i += n;
    const float x0 = buffer[(size_t) i];
    return x0 != 0.0f ? x0 : read (locate ((double) delay, ahead));
}

inline float DelayLine::Sections::run (float x, bool lowCut, bool highCut) noexcept
{
    auto section = [] (float in, float g, float& z) {
        const float v = (in - z) * g;
        const float lp = z + v;
        z = lp + v;
        return lp;
    };
    if (lowCut)
    {
        x = x - section (x, highPassG, states[0]);
        x = x - section (x, highPassG, states[1]);
    }
    if (highCut)
    {
        x = section (x, lowPassG, states[2]);
        x = section (x, lowPassG, states[3]);
    }
    return x;
}

inline float DelayLine::saturate (float x) noexcept
{
    const float a = std::abs (x);
    if (a < 1.0f)
        return x;
    return std::copysign (1.0f + std::tanh (a - 1.0f), x);
}

inline void DelayLine::write (float x) noexcept
{
    buffer[(size_t) writePos] = saturate (x);
    if (++writePos == (int) buffer.size())
        writePos = 0;
}
} // namespace rivlet
