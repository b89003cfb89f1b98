/*
 * Loads named tensors from a binary file as floats, serves a speech signal from one such file, and
 * estimates the pitch of a signal over time. The speech goes through the same reader once and is
 * then kept for the whole run. The pitch tracker stands apart: it takes bare samples and first
 * measures every frame's level, because its silence threshold depends on the loudest one.
 */
#include "tests/support/TestVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testvectors
{
// After the six-byte mark comes a tensor count, then for each tensor its name length, name, kind,
// rank, dimensions and values, in the machine's byte order. A file that cannot be opened reads as
// empty and throws as not being a test vector file.
std::map<std::string, Tensor> read (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    std::size_t pos = 0;
    auto u32 = [&]
    {
        if (pos + 4 > bytes.size())
            throw std::runtime_error ("test vectors cut short: " + path);
        std::uint32_t v;
        std::memcpy (&v, bytes.data() + pos, 4);
        pos += 4;
        return v;
    };

    if (bytes.size() < 6 || std::memcmp (bytes.data(), "TVEC1\n", 6) != 0)
        throw std::runtime_error ("not a test vector file: " + path);

    pos = 6;
    std::map<std::string, Tensor> tensors;

    for (auto count = u32(); count > 0; --count)
    {
        const auto nameLength = u32();

        if (pos + nameLength > bytes.size())
            throw std::runtime_error ("test vectors cut short: " + path);

        std::string name (reinterpret_cast<const char*> (bytes.data() + pos), nameLength);
        pos += nameLength;
        const auto kind = u32();
        Tensor t;
        // Starting at 1 lets a tensor of rank 0 hold a single value; dimensions 2 and 3 give 6.
        std::size_t n = 1;

        for (auto rank = u32(); rank > 0; --rank)
            n *= t.dims.emplace_back (u32());

        const auto width = kind == 0 ? 4u : 2u;

        if (pos + n * width > bytes.size())
            throw std::runtime_error ("test vectors cut short: " + path);

        t.values.resize (n);

        for (std::size_t i = 0; i < n; ++i, pos += width)
        {
            if (kind == 0)
            {
                std::memcpy (&t.values[i], bytes.data() + pos, 4);
            }
            else
            {
                std::int16_t s;
                std::memcpy (&s, bytes.data() + pos, 2);
                // Maps 16-bit samples to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
                t.values[i] = static_cast<float> (s) / 32768.0f;
            }
        }

        tensors[name] = std::move (t);
    }

    return tensors;
}

const std::vector<float>& speech()
{
    // Read on the first call only; if that throws, the next call tries again.
    static const std::vector<float> voice = read (TOLVA_TEST_SPEECH_VECTORS).at ("speech").values;
    return voice;
}

// Gives one pitch in Hz per step, or 0 where the frame is too quiet or does not repeat clearly
// enough. Input too short for one window plus the longest lag gives an empty track.
std::vector<double> voicedPitchTrack (const float* x, int numSamples, int window, int step, double rate,
                                      double minCorrelation, double floorDb)
{
    const int minLag = (int) (rate / 1500.0), maxLag = (int) (rate / 50.0);
    std::vector<double> levels;

    for (int t = 0; t + window + maxLag + 1 < numSamples; t += step)
    {
        double e = 0.0;
        for (int i = 0; i < window; ++i)
            e += (double) x[t + i] * x[t + i];
        levels.push_back (e / window);
    }

    const double loudest = levels.empty() ? 0.0 : *std::max_element (levels.begin(), levels.end());
    // Levels are mean squares, hence the division by 10: a floorDb of 40 skips frames below
    // 1/10000 of the loudest.
    const double floor = loudest * std::pow (10.0, -floorDb / 10.0);
    std::vector<double> track (levels.size(), 0.0);
    std::vector<double> r ((size_t) maxLag + 2, 0.0);

    for (size_t k = 0; k < levels.size(); ++k)
    {
        if (levels[k] <= floor || levels[k] <= 0.0)
            continue;

        const float* w = x + (std::ptrdiff_t) k * step;
        double e0 = 0.0, best = 0.0;
        for (int i = 0; i < window; ++i)
            e0 += (double) w[i] * w[i];

        // Runs one lag past maxLag so that the peak search can read a right-hand neighbour there.
        for (int lag = minLag; lag <= maxLag + 1; ++lag)
        {
            double acc = 0.0, e1 = 0.0;
            for (int i = 0; i < window; ++i)
            {
                acc += (double) w[i] * w[i + lag];
                e1 += (double) w[i + lag] * w[i + lag];
            }
            r[(size_t) lag] = acc / std::sqrt (e0 * e1 + 1e-30);
            best = std::max (best, r[(size_t) lag]);
        }

        if (best < minCorrelation)
            continue;

        // The first local maximum close to the best one is the period (not a multiple of it).
        for (int lag = minLag + 1; lag <= maxLag; ++lag)
        {
            const double v = r[(size_t) lag];
            if (v > 0.9 * best && v >= r[(size_t) lag - 1] && v >= r[(size_t) lag + 1])
            {
                const double a = r[(size_t) lag - 1], c = r[(size_t) lag + 1];
                const double denom = a - 2.0 * v + c;
                // Fits a parabola through the three points to place the peak between lags: 0.90,
                // 0.98, 0.94 give an offset of 0.17, so lag 240 at 48 kHz reads 199.9 Hz instead
                // of 200. A flat top keeps the whole lag.
                const double offset = std::abs (denom) > 1e-12 ? 0.5 * (a - c) / denom : 0.0;
                track[k] = rate / (lag + offset);
                break;
            }
        }
    }

    return track;
}
} // namespace testvectors
