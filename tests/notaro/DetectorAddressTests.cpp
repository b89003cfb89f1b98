// Notaro's detector on samples at any address. A host's buffer, and every lag
// the detector's sums take, start anywhere: the same samples placed off a
// 32-byte boundary must give the same sums and the same output to the bit
// (clang's AVX2 code once took a vector read at an odd lag for an aligned
// one and crashed the plug-in there, where g++'s read it unaligned).
//
// Plain C++ on the detector alone, without JUCE: built with the program's
// compiler and once more with clang under the address and undefined-behaviour
// sanitizers (tests/notaro/CMakeLists.txt).

#include "plugins/notaro/dsp/PitchCorrector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int alignment = 32;

/** Room for n values of T and four more, starting on a 32-byte boundary. */
template <typename T>
struct AlignedBlock
{
    explicit AlignedBlock (int n) : storage ((size_t) (n + 4) * sizeof (T) + alignment)
    {
        auto address = reinterpret_cast<std::uintptr_t> (storage.data());
        start = reinterpret_cast<T*> (storage.data() + (alignment - address % alignment) % alignment);
    }
    std::vector<unsigned char> storage;
    T* start = nullptr;
};

/** A band-limited sawtooth at hz: every harmonic below 0.4 of the rate. */
std::vector<float> sawtooth (double hz, double rate, int n)
{
    std::vector<float> out ((size_t) n);
    const double twoPi = 6.283185307179586;
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int h = 1; h * hz < 0.4 * rate; ++h)
            v += std::sin (twoPi * h * hz * i / rate) / h;
        out[(size_t) i] = (float) (0.3 * v);
    }
    return out;
}
} // namespace

TEST (NotaroDetector, TheSumsAreTheSameToTheBitFromAnyAddress)
{
    // The detector's sizes at 48 kHz, and one with a tail after the last
    // whole eight and a last group of fewer than four lags.
    struct Shape { int count, maxLag; };
    for (const Shape shape : { Shape { 192, 160 }, Shape { 61, 37 } })
    {
        const int n = shape.count + shape.maxLag;
        std::mt19937 random (11);
        std::uniform_real_distribution<double> noise (-0.5, 0.5);
        std::vector<double> samples ((size_t) n);
        for (auto& s : samples)
            s = noise (random);

        AlignedBlock<double> block (n);
        std::vector<double> reference, referenceRefined;
        for (int offset = 0; offset < 4; ++offset)
        {
            SCOPED_TRACE (::testing::Message() << shape.count << " x " << shape.maxLag << ", "
                                               << offset * sizeof (double) << " bytes past a 32-byte boundary");
            double* x = block.start + offset;
            std::copy (samples.begin(), samples.end(), x);
            std::vector<double> out ((size_t) shape.maxLag + 1, 0.0), refined;
            PitchCorrector::differenceFunction (x, shape.count, shape.maxLag, out.data());
            for (int lag : { 1, 2, 3, 5, shape.maxLag })
                refined.push_back (PitchCorrector::squaredDifferences (x, x + lag, shape.count));
            // The plain sum of one lag, as a check that the sums are sums.
            double plain = 0.0;
            for (int k = 0; k < shape.count; ++k)
                plain += (x[k] - x[k + 1]) * (x[k] - x[k + 1]);
            EXPECT_NEAR (out[1], plain, 1e-12 * plain);

            if (offset == 0)
            {
                reference = out;
                referenceRefined = refined;
                continue;
            }
            for (int tau = 1; tau <= shape.maxLag; ++tau)
                ASSERT_EQ (out[(size_t) tau], reference[(size_t) tau]) << "lag " << tau;
            EXPECT_EQ (refined, referenceRefined);
        }
    }
}

TEST (NotaroDetector, ABufferOneFloatPastABoundaryIsCorrectedAsAnAlignedOne)
{
    // Half a second of a 220 Hz voice, in the host's blocks of 256, from a
    // buffer on a 32-byte boundary and from one a float past it.
    constexpr double rate = 48000.0, hz = 220.0;
    const int n = (int) rate / 2;
    const auto voice = sawtooth (hz, rate, n);
    AlignedBlock<float> aligned (n), odd (n + 1);
    std::vector<float> outputs[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "aligned" : "one float past");
        float* io = pass == 0 ? aligned.start : odd.start + 1;
        std::copy (voice.begin(), voice.end(), io);
        PitchCorrector e;
        e.prepare (rate, 1);
        PitchCorrector::Settings pullToEveryNote;
        pullToEveryNote.noteMask = 0xfff;
        e.setSettings (pullToEveryNote);
        for (int start = 0; start < n; start += 256)
        {
            float* channels[] = { io + start };
            e.process (channels, 1, std::min (256, n - start));
        }
        ASSERT_GT (e.getFramesWritten(), 100);
        const auto& last = e.getFrame (e.getFramesWritten() - 1);
        EXPECT_TRUE (last.voiced);
        EXPECT_NEAR (last.period, rate / hz, 1.0);
        outputs[pass].assign (io, io + n);
    }
    EXPECT_EQ (outputs[0], outputs[1]) << "the same to the bit";
}
