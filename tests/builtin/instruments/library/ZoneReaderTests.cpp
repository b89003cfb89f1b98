// The voices' block reader of 16-bit zones against Catmull-Rom written out from
// its definition (the cubic through the four taps, in doubles), over noise at
// full scale: steps up and down in pitch, the first frames (whose tap before
// the array is zero), a loop's wrap back to frame 0 in the middle of a group,
// the last frame before the guard, one array for both sides, odd lengths. The
// fast path must also give the values of reading sample by sample, bit for bit,
// as the voices' sound must not change with the reader.

#include "builtin/instruments/library/ZoneReader.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using builtin::instruments::catmullRom16;
using builtin::instruments::guardSamples;
using builtin::instruments::interpolateStereo;

/** A zone's frames and guard, behind one value that is no part of it: a tap
    read before the zone's first frame would find it instead of a zero. */
struct Noise
{
    Noise (int frames, unsigned seed) : held ((size_t) frames + guardSamples + 1, 0)
    {
        std::mt19937 random (seed);
        std::uniform_int_distribution<int> value (-32768, 32767);
        held[0] = 30000;
        for (int i = 1; i <= frames; ++i)
            held[(size_t) i] = (std::int16_t) value (random);
    }
    const std::int16_t* data() const noexcept               { return held.data() + 1; }
    std::int16_t operator[] (size_t i) const noexcept       { return held[i + 1]; }

    std::vector<std::int16_t> held;
};

double definition (const Noise& y, int idx, double f)
{
    const double ym = idx >= 1 ? y[(size_t) idx - 1] : 0.0, y0 = y[(size_t) idx], y1 = y[(size_t) idx + 1], y2 = y[(size_t) idx + 2];
    return 0.5 * (2.0 * y0 + (y1 - ym) * f + (2.0 * ym - 5.0 * y0 + 4.0 * y1 - y2) * f * f
                  + (3.0 * y0 - ym - 3.0 * y1 + y2) * f * f * f);
}

struct Case
{
    const char* name;
    int frames;
    double start, step;
    int loopStart, loopEnd;     // loopEnd 0: no loop, the reading stops at the end
    bool shared;                // one array for both sides
};
} // namespace

TEST (ZoneReader, NullsAgainstCatmullRomFromItsDefinitionAndMatchesTheSampleBySampleReading)
{
    const Case cases[] = {
        { "up a fifth from the start",            4000, 0.0,     1.4983070768766815, 0, 0,    false },
        { "down an octave, mid-sample",           4000, 1234.37, 0.5,                0, 0,    false },
        { "rate change, a sample per frame",      3000, 0.0,     1.0884353741496597, 0, 0,    true },
        { "exactly on the frames",                 500, 0.0,     1.0,                0, 0,    false },
        { "reaching the last frame",               401, 3.25,    2.9732,             0, 0,    false },
        { "a loop from frame 0 wraps mid-group",   300, 0.0,     1.25,               0, 37,   false },
        { "a loop further in",                    5000, 10.5,    0.83,               1200, 1450, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Noise left (c.frames, 7u), rightOwn (c.frames, 11u);
        const auto& right = c.shared ? left : rightOwn;

        // The positions a voice walks, as many as the sample (or 4000 loop frames) give.
        std::vector<int> idx;
        std::vector<float> frac;
        const double loopLength = c.loopEnd > 0 ? (double) (c.loopEnd - c.loopStart) : 0.0;
        for (double p = c.start; idx.size() < 4000;)
        {
            if (loopLength > 0.0 && p >= (double) c.loopEnd)
                p -= loopLength;
            if ((int) p >= c.frames)
                break;
            idx.push_back ((int) p);
            frac.push_back ((float) (p - (int) p));
            p += c.step;
        }
        ASSERT_GT (idx.size(), 120u);

        const auto n = (int) idx.size();
        juce::AudioBuffer<float> read (2, n), reference (2, n);
        // Blocks of odd lengths, as the voices' chunks end where they will.
        for (int k = 0, block = 61; k < n; k += block, block = block % 7 + 61)
        {
            const auto m = std::min (block, n - k);
            interpolateStereo (left.data(), right.data(), idx.data() + k, frac.data() + k, m,
                               read.getWritePointer (0, k), read.getWritePointer (1, k));
        }

        int unequal = 0;
        for (int k = 0; k < n; ++k)
        {
            reference.setSample (0, k, (float) (definition (left, idx[(size_t) k], frac[(size_t) k]) / 32768.0));
            reference.setSample (1, k, (float) (definition (right, idx[(size_t) k], frac[(size_t) k]) / 32768.0));
            unequal += read.getSample (0, k) != catmullRom16 (left.data(), idx[(size_t) k], frac[(size_t) k]) ? 1 : 0;
            unequal += read.getSample (1, k) != catmullRom16 (right.data(), idx[(size_t) k], frac[(size_t) k]) ? 1 : 0;
        }
        read.applyGain (1.0f / 32768.0f);

        EXPECT_LT (measure::nullTestDb (read, reference), -100.0);
        EXPECT_EQ (unequal, 0);
    }
}
