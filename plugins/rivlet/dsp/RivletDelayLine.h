#pragma once

// One side of the delay: a circular buffer read with four-point cubic
// interpolation, and the two high-pass and two low-pass one-pole sections
// the repeats pass through on their way back into the line.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace rivlet
{
// Four floats side by side (the compiler's vector extension): each lane gets
// the operations a float would, in the same order, so lanes round as floats do.
namespace lanes
{
using Four = float __attribute__ ((vector_size (16)));
using FourMask = int __attribute__ ((vector_size (16)));
/** Four floats from or to anywhere (no alignment asked: a copy the compiler
    makes one unaligned load or store). */
inline Four load (const float* p) noexcept
{
    Four v;
    std::memcpy (&v, p, sizeof v);
    return v;
}
inline void store (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof v); }
/** |v| in each lane, as std::abs gives it: the sign bit cleared. */
inline Four magnitude (Four v) noexcept { return (Four) ((FourMask) v & 0x7fffffff); }
/** Every lane of a comparison's mask set (on x86 its four sign bits at once). */
inline bool all (FourMask m) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps ((Four) m) == 0xf;
#else
    return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}
/** x > y ? a : b, by a mask rather than a branch: a branch on how a signal
    compares with its envelope goes either way at random. */
inline float greaterPicks (float x, float y, float a, float b) noexcept
{
    const Four picked = Four { x } > Four { y } ? Four { a } : Four { b };
    return picked[0];
}
} // namespace lanes

class DelayLine
{
public:
    /** Message thread (prepare): room for `length` samples, silent. */
    void prepare (int length);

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

    /** The longest run readPair takes. */
    static constexpr int longestRun = 64;

    /** Audio thread: `count` (at most longestRun) samples read at a delay that
        holds for them, from this line into `here` and from `other` (of the
        same size, written in step) into `there`: the j-th is read (locate
        (delay, j)) to the bit. Where the run's neighbours lie in a row of the
        buffer, four samples are interpolated at a time. */
    void readPair (const DelayLine& other, double delay, int count, float* here, float* there) const noexcept;

    /** Audio thread: the sample `delay` (a whole number of samples, under the
        line's size) before the next write: read (delay) to the bit, without
        the interpolation where it can only give the sample itself. */
    float readWhole (int delay, int ahead = 0) const noexcept;

    /** Audio thread: readPair for a whole `delay` (under the line's size):
        the j-th is readWhole (delay, j), copied four at a time where the run
        lies in a row of the buffer and holds no zero. */
    void readWholePair (const DelayLine& other, int delay, int count, float* here, float* there) const noexcept;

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

    /** Two lines' sections side by side, a line a lane (the last two lanes
        idle): each lane the arithmetic of its line's Sections::run, with one
        instruction for both lines' step. */
    struct SectionPair
    {
        lanes::Four highPassG, lowPassG;
        std::array<lanes::Four, 4> states;

        SectionPair (const Sections& a, const Sections& b) noexcept;
        /** The states back into the lines' own sections. */
        void giveBack (Sections& a, Sections& b) const noexcept;
        /** Lanes 0 and 1 of x through the active sections of their lines. */
        lanes::Four run (lanes::Four x, bool lowCut, bool highCut) noexcept;
    };

    /** Audio thread: the tap through the active sections, in series. */
    float filter (float x, bool lowCut, bool highCut) noexcept { return filters.run (x, lowCut, highCut); }

    /** Audio thread: writes the next sample, softly limited above 1 so that a
        line never holds a value of 2 or more, and advances. */
    void write (float x) noexcept;

    /** Audio thread: writes `count` samples as write() writes them one after
        the other, four at a time where none needs the soft limit. */
    void writeRun (const float* xs, int count) noexcept;

    int size() const noexcept { return (int) buffer.size(); }

    /** Any value of magnitude 1 and above goes to sign x (1 + tanh (|x| - 1)). */
    static float saturate (float x) noexcept;

private:
    /** The Catmull-Rom interpolation at fraction t, of one sample or of four
        side by side: the same operations in the same order either way. */
    template <typename T>
    static T cubic (T xm1, T x0, T x1, T x2, T t) noexcept
    {
        return (((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + (1.5f * (x0 - x1) + 0.5f * (x2 - xm1)) * t) * t + 0.5f * (x1 - xm1)) * t + x0;
    }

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
    return cubic (xm1, x0, x1, x2, tap.fraction);
}


inline void DelayLine::readPair (const DelayLine& other, double delay, int count, float* here, float* there) const noexcept
{
    const int n = (int) buffer.size();
    // In a row: no write position of the run wraps, nor does any read
    // position, and each read's index is the first's plus its place. The
    // fractions are worked out as locate() does, sample by sample.
    std::array<float, longestRun> fractions;
    const double start = (double) writePos - delay;
    bool inRow = writePos + count <= n && start >= 1.0;
    const int first = inRow ? (int) start : 0;
    if (inRow)
    {
        int apart = 0;
        for (int j = 0; j < count; ++j)
        {
            const double p = (double) (writePos + j) - delay;
            const int i = (int) p;
            fractions[(size_t) j] = (float) (p - i);
            apart |= i - (first + j);
        }
        inRow = apart == 0 && first + count + 2 <= n;
    }
    if (! inRow)
    {
        for (int j = 0; j < count; ++j)
        {
            const auto tap = locate (delay, j);
            here[j] = read (tap);
            there[j] = other.read (tap);
        }
        return;
    }

    const float* a = buffer.data() + first;
    const float* b = other.buffer.data() + first;
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const lanes::Four t = lanes::load (fractions.data() + j);
        lanes::store (here + j, cubic (lanes::load (a + j - 1), lanes::load (a + j), lanes::load (a + j + 1), lanes::load (a + j + 2), t));
        lanes::store (there + j, cubic (lanes::load (b + j - 1), lanes::load (b + j), lanes::load (b + j + 1), lanes::load (b + j + 2), t));
    }
    for (; j < count; ++j)
    {
        const float t = fractions[(size_t) j];
        here[j] = cubic (a[j - 1], a[j], a[j + 1], a[j + 2], t);
        there[j] = cubic (b[j - 1], b[j], b[j + 1], b[j + 2], t);
    }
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

namespace sections
{
/** The two high-pass sections (if on) and the two low-pass ones (if on), in
    series, on one sample or on lanes of one. */
template <typename T>
[[gnu::always_inline]] inline T run (T x, T highPassG, T lowPassG, std::array<T, 4>& states, bool lowCut, bool highCut) noexcept
{
    auto section = [] (T in, T g, T& z) {
        const T v = (in - z) * g;
        const T lp = z + v;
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
} // namespace sections

inline void DelayLine::readWholePair (const DelayLine& other, int delay, int count, float* here, float* there) const noexcept
{
    const int first = writePos - delay;
    int j = 0;
    if (first >= 0 && writePos + count <= (int) buffer.size())
    {
        const float* a = buffer.data() + first;
        const float* b = other.buffer.data() + first;
        for (; j + 4 <= count; j += 4)
        {
            const lanes::Four x = lanes::load (a + j), y = lanes::load (b + j);
            if (lanes::all ((x != 0.0f) & (y != 0.0f)))
            {
                lanes::store (here + j, x);
                lanes::store (there + j, y);
            }
            else
            {
                for (int q = j; q < j + 4; ++q)
                {
                    here[q] = readWhole (delay, q);
                    there[q] = other.readWhole (delay, q);
                }
            }
        }
    }
    for (; j < count; ++j)
    {
        here[j] = readWhole (delay, j);
        there[j] = other.readWhole (delay, j);
    }
}

inline float DelayLine::Sections::run (float x, bool lowCut, bool highCut) noexcept
{
    return sections::run (x, highPassG, lowPassG, states, lowCut, highCut);
}

inline DelayLine::SectionPair::SectionPair (const Sections& a, const Sections& b) noexcept
    : highPassG { a.highPassG, b.highPassG, 0.0f, 0.0f }, lowPassG { a.lowPassG, b.lowPassG, 0.0f, 0.0f }
{
    for (size_t k = 0; k < states.size(); ++k)
        states[k] = lanes::Four { a.states[k], b.states[k], 0.0f, 0.0f };
}

inline void DelayLine::SectionPair::giveBack (Sections& a, Sections& b) const noexcept
{
    for (size_t k = 0; k < states.size(); ++k)
    {
        a.states[k] = states[k][0];
        b.states[k] = states[k][1];
    }
}

inline lanes::Four DelayLine::SectionPair::run (lanes::Four x, bool lowCut, bool highCut) noexcept
{
    return sections::run (x, highPassG, lowPassG, states, lowCut, highCut);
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

inline void DelayLine::writeRun (const float* xs, int count) noexcept
{
    const int n = (int) buffer.size();
    while (count > 0)
    {
        const int m = std::min (count, n - writePos);
        float* d = buffer.data() + writePos;
        int k = 0;
        for (; k + 4 <= m; k += 4)
        {
            const lanes::Four v = lanes::load (xs + k);
            if (lanes::all (lanes::magnitude (v) < 1.0f))
                lanes::store (d + k, v);
            else
                for (int q = k; q < k + 4; ++q)
                    d[q] = saturate (xs[q]);
        }
        for (; k < m; ++k)
            d[k] = saturate (xs[k]);
        xs += m;
        count -= m;
        writePos += m;
        if (writePos == n)
            writePos = 0;
    }
}
} // namespace rivlet
