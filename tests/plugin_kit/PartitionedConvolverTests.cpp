// The family's partitioned convolver when a response takes over from another:
// before the hand-over the output is the first response's convolution, after
// the fade it is the second's over all the input heard (as though it had
// always played, no gap), and in between the straight line from one to the
// other. Handed over mid-way through head and tail blocks, in blocks of
// changing sizes, with many tail partitions.

#include "plugins/common/PartitionedConvolver.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** Noise dying away by 26 dB over its length (from the shared test signals). */
std::vector<float> fading (int length, int seed)
{
    const auto noise = testsignals::whiteNoise (length, 0.5f, 1, seed);
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = noise.getSample (0, i) * std::exp (-3.0f * (float) i / (float) length);
    return v;
}

double directSum (const std::vector<float>& x, const std::vector<float>& h, int n)
{
    double sum = 0.0;
    for (int k = 0; k < (int) h.size() && k <= n; ++k)
        sum += (double) h[(size_t) k] * x[(size_t) (n - k)];
    return sum;
}

struct Case
{
    int headSize, switchAt, fade;
    std::vector<int> blocks; // repeated
};

void PrintTo (const Case& c, std::ostream* os) { *os << "head " << c.headSize << ", hand-over at " << c.switchAt; }

class ConvolverHandOver : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (ConvolverHandOver, PlaysTheNewResponseOnAllTheInputHeardAfterALinearFade)
{
    const auto& c = GetParam();
    constexpr int taps = 6000, length = 14000;
    const auto a = fading (taps, 1), b = fading (taps, 2);
    const auto left = fading (length, 3), right = fading (length, 4);
    using Convolver = tolva::PartitionedConvolver;
    Convolver conv ({ c.headSize, 8, false }, { { 0, 0, a.data(), taps }, { 1, 1, a.data(), taps } });
    auto next = conv.makeResponse ({ { 0, 0, b.data(), taps }, { 1, 1, b.data(), taps } });

    std::vector<float> outLeft ((size_t) length), outRight ((size_t) length);
    std::copy (left.begin(), left.end(), outLeft.begin());
    std::copy (right.begin(), right.end(), outRight.begin());
    bool finished = false;
    for (int pos = 0, i = 0; pos < length; ++i)
    {
        if (pos == c.switchAt)
        {
            ASSERT_TRUE (conv.fadeTo (next.get(), c.fade));
            EXPECT_FALSE (conv.fadeTo (next.get(), c.fade)) << "a second hand-over waits for the fade's end";
        }
        int n = std::min (c.blocks[(size_t) i % c.blocks.size()], length - pos);
        if (pos < c.switchAt)
            n = std::min (n, c.switchAt - pos);
        float* channels[2] = { outLeft.data() + pos, outRight.data() + pos };
        conv.process (channels, channels, n); // in place
        const Convolver::Response* replaced = &*next;
        if (conv.takeFinished (replaced))
        {
            finished = true;
            EXPECT_EQ (replaced, nullptr) << "the convolver's own response is never handed back";
        }
        pos += n;
    }
    EXPECT_TRUE (finished);
    EXPECT_FALSE (conv.isFading());

    double worst = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double g = n < c.switchAt ? 0.0 : std::min (1.0, (double) (n - c.switchAt + 1) / c.fade);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? left : right;
            const double fromA = directSum (x, a, n), fromB = directSum (x, b, n);
            const double expected = fromA + g * (fromB - fromA);
            worst = std::max (worst, std::abs ((ch == 0 ? outLeft : outRight)[(size_t) n] - expected));
        }
    }
    EXPECT_LT (worst, 2.0e-5) << "head " << c.headSize << ", hand-over at " << c.switchAt;
}

INSTANTIATE_TEST_SUITE_P (Cases, ConvolverHandOver,
                          ::testing::Values (Case { 64, 3001, 700, { 64 } },        // inside a head and a tail block
                                             Case { 64, 4096, 512, { 37, 200, 1 } }, // on a tail block's edge, odd blocks
                                             Case { 128, 2500, 2400, { 128, 7 } },   // a long fade over tail blocks
                                             Case { 64, 0, 100, { 64 } }));          // before anything was heard

TEST (PartitionedConvolver, ANewResponseIsCutToTheLengthTheConvolverWasMadeFor)
{
    const std::vector<float> one { 1.0f };
    const auto longer = fading (4000, 5);
    tolva::PartitionedConvolver conv ({ 64, 8, false }, { { 0, 0, longer.data(), 1000 } });
    auto response = conv.makeResponse ({ { 0, 0, longer.data(), 4000 } });
    EXPECT_EQ (response->getPathLength (0), 1000);
}
