// The engine measured on its own: where the early reflections land and how loud
// they are against the image-source geometry of the room, the late network's
// decay time from the energy decay curve, and how unlike the two outputs are.

#include "plugins/halvex/dsp/ReverbCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Runs the engine over `input` (one input) and returns both outputs. */
std::vector<std::vector<float>> render (halvex::ReverbCore& engine, const std::vector<float>& input)
{
    std::vector<std::vector<float>> out (5, std::vector<float> (input.size()));
    const int block = 256;
    for (size_t start = 0; start < input.size(); start += block)
    {
        const int n = (int) std::min<size_t> (block, input.size() - start);
        const float* ins[5];
        float* outs[5];
        for (int k = 0; k < 5; ++k)
        {
            ins[k] = input.data() + start;
            outs[k] = out[(size_t) k].data() + start;
        }
        engine.process (ins, outs, n);
    }
    return out;
}

halvex::ReverbSettings shoebox()
{
    halvex::ReverbSettings s;
    s.mode = halvex::modeRoom;
    s.roomW = 10.0f;
    s.roomL = 12.0f;
    s.roomH = 4.0f;
    s.size = 70.0f; // the designed room, unscaled
    s.walls = 0;    // concrete
    s.floor = 4;    // wood
    s.ceiling = 2;  // plaster
    s.srcX = 0.3f; s.srcY = 0.8f; s.lisX = 0.6f; s.lisY = 0.3f;
    s.predelay = 0.0f;
    s.lowcut = 20.0f;
    s.highcut = 20000.0f;
    s.modulation = 0.0f;
    return s;
}

struct Point { double x, y, z; };
double distance (Point a, Point b) { return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

TEST (HalvexEarly, FirstOrderTapsSitWhereTheMirroredSourceIs)
{
    halvex::ReverbCore engine;
    engine.prepare (fs, 1, false);
    const auto s = shoebox();
    engine.setSettings (s);
    render (engine, std::vector<float> (64, 0.0f));

    const double W = 10, L = 12, H = 4;
    const Point src { 0.3 * W, 0.8 * L, std::min (0.6 * H, 1.6) };
    const Point lis { 0.6 * W, 0.3 * L, std::min (0.45 * H, 1.2) };
    const double d0 = distance (src, lis);
    struct Image { int nx, ny, nz; Point at; double reflection; };
    const double rWall = std::sqrt (1 - 0.02), rFloor = std::sqrt (1 - 0.10), rCeiling = std::sqrt (1 - 0.04);
    const Image images[] {
        { -1, 0, 0, { -src.x, src.y, src.z }, rWall },        { 1, 0, 0, { 2 * W - src.x, src.y, src.z }, rWall },
        { 0, -1, 0, { src.x, -src.y, src.z }, rWall },        { 0, 1, 0, { src.x, 2 * L - src.y, src.z }, rWall },
        { 0, 0, -1, { src.x, src.y, -src.z }, rFloor },       { 0, 0, 1, { src.x, src.y, 2 * H - src.z }, rCeiling },
    };
    // The taps are stored in the order nx, ny, nz from -3 to 3 (nz innermost), orders 1 .. 3 only.
    auto tapIndex = [] (int wx, int wy, int wz) {
        int t = 0;
        for (int nx = -3; nx <= 3; ++nx)
            for (int ny = -3; ny <= 3; ++ny)
                for (int nz = -3; nz <= 3; ++nz)
                {
                    const int o = std::abs (nx) + std::abs (ny) + std::abs (nz);
                    if (o == 0 || o > 3)
                        continue;
                    if (nx == wx && ny == wy && nz == wz)
                        return t;
                    ++t;
                }
        return -1;
    };
    double scale = 0;
    for (const auto& im : images)
    {
        SCOPED_TRACE (testing::Message() << "image " << im.nx << " " << im.ny << " " << im.nz);
        const auto& tap = engine.getTap (0, tapIndex (im.nx, im.ny, im.nz));
        const double d = distance (im.at, lis);
        EXPECT_EQ (tap.order, 1);
        EXPECT_EQ (tap.currentDelay, std::round ((d - d0) / 343.0 * fs));

        const double theta = std::atan2 (im.at.x - lis.x, im.at.y - lis.y) * 180 / pi;
        const double gL = (std::cos ((theta + 55) * pi / 180) + 1) / 2, gR = (std::cos ((theta - 55) * pi / 180) + 1) / 2;
        const double n = std::sqrt (gL * gL + gR * gR), f = std::abs (theta) > 90 ? 0.85 : 1.0;
        const double e = std::abs (im.at.z - lis.z) / d * 0.4, c0 = 1 / std::sqrt (2.0);
        const double amplitude = im.reflection * d0 / d;
        const double wantL = ((1 - e) * gL / n * f + e * c0) * amplitude;
        const double wantR = ((1 - e) * gR / n * f + e * c0) * amplitude;
        if (scale == 0)
            scale = tap.currentGains[0] / wantL; // the one normalisation every tap shares
        EXPECT_NEAR (tap.currentGains[0], wantL * scale, 1e-5);
        EXPECT_NEAR (tap.currentGains[1], wantR * scale, 1e-5);
    }
    EXPECT_GT (scale, 0.0);
}

TEST (HalvexEarly, RenderedReflectionsBeginAtTheNearestImagesDelayAfterThePreDelay)
{
    for (float predelayMs : { 0.0f, 10.0f })
    {
        SCOPED_TRACE (predelayMs);
        halvex::ReverbCore engine;
        engine.prepare (fs, 1, false);
        auto s = shoebox();
        s.late = 0.0f;
        s.diffusion = 0.0f; // no decorrelation blend: the taps reach the output as they are
        s.early = 100.0f;
        s.predelay = predelayMs;
        engine.setSettings (s);
        std::vector<float> input (9600, 0.0f);
        input[0] = 1.0f;
        const auto out = render (engine, input);

        double nearest = 1e9;
        for (int t = 0; t < halvex::ReverbCore::tapsPerInput; ++t)
            if (engine.getTap (0, t).active)
                nearest = std::min (nearest, engine.getTap (0, t).currentDelay);
        const int expected = (int) nearest + (int) std::round (predelayMs * fs / 1000.0);
        int first = -1;
        for (size_t i = 0; i < out[0].size() && first < 0; ++i)
            if (std::abs (out[0][i]) > 1e-7f || std::abs (out[1][i]) > 1e-7f)
                first = (int) i;
        EXPECT_EQ (first, expected);
    }
}

TEST (HalvexEarly, OpenAirOnEverySurfaceSilencesEveryTap)
{
    halvex::ReverbCore engine;
    engine.prepare (fs, 2, false);
    auto s = shoebox();
    s.walls = s.floor = s.ceiling = 14;
    engine.setSettings (s);
    render (engine, std::vector<float> (64, 0.0f));
    for (int j = 0; j < 2; ++j)
        for (int t = 0; t < halvex::ReverbCore::tapsPerInput; ++t)
            EXPECT_FALSE (engine.getTap (j, t).active) << j << " " << t;
}

/** The decay time from the backward-integrated energy: the -5 .. -25 dB slope, to -60 dB. */
double decayTime (const std::vector<float>& x)
{
    std::vector<double> edc (x.size());
    double sum = 0;
    for (size_t i = x.size(); i-- > 0;)
    {
        sum += (double) x[i] * x[i];
        edc[i] = sum;
    }
    const double total = edc[0];
    // Least squares over the curve in dB between the two levels.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < edc.size(); ++i)
    {
        const double db = 10 * std::log10 (edc[i] / total + 1e-300);
        if (db > -5 || db < -25)
            continue;
        const double t = (double) i / fs;
        n += 1; sx += t; sy += db; sxx += t * t; sxy += t * db;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

class HalvexLateDecay : public testing::TestWithParam<std::tuple<int, float>>
{
};

// The late reverb alone, its bands decaying alike: a plate holds its high band
// 1.35 times longer, which its high decay evens out.
halvex::ReverbSettings lateOnly (int mode, float decay)
{
    auto s = shoebox();
    s.mode = mode;
    s.decay = decay;
    s.lowdecay = 1.0f;
    s.highdecay = mode == halvex::modePlate ? 1.0f / 1.35f : 1.0f;
    s.early = 0.0f;
    return s;
}

TEST_P (HalvexLateDecay, TheTailFallsSixtyDecibelsInTheSetDecayTime)
{
    const auto [mode, decay] = GetParam();
    halvex::ReverbCore engine;
    engine.prepare (fs, 1, false);
    engine.setSettings (lateOnly (mode, decay));
    std::vector<float> input ((size_t) ((decay * 1.6 + 0.3) * fs), 0.0f);
    input[0] = 1.0f;
    const auto out = render (engine, input);
    const double measured = decayTime (out[0]);
    EXPECT_NEAR (measured, decay, 0.06 * decay) << "mode " << mode;
}

INSTANTIATE_TEST_SUITE_P (Times, HalvexLateDecay,
                          testing::Values (std::make_tuple ((int) halvex::modeRoom, 0.6f), std::make_tuple ((int) halvex::modeHall, 2.0f),
                                           std::make_tuple ((int) halvex::modeChamber, 4.0f), std::make_tuple ((int) halvex::modePlate, 1.2f)));

// A decay set while the tail rings, long after the network's glides have come
// to rest, takes the tail to the new time: the network takes up the new gains
// however long its old ones had held.
class HalvexLateDecayChange : public testing::TestWithParam<std::tuple<int, float, float>>
{
};

TEST_P (HalvexLateDecayChange, TheTailFollowsADecaySetWhileItRings)
{
    const auto [mode, before, after] = GetParam();
    halvex::ReverbCore engine;
    engine.prepare (fs, 1, false);
    auto s = lateOnly (mode, before);
    engine.setSettings (s);
    // Three seconds of noise under the first decay, then the new one for the
    // tail that follows in silence.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> sound ((size_t) (3.0 * fs));
    for (auto& x : sound)
        x = noise (random);
    render (engine, sound);
    s.decay = after;
    engine.setSettings (s);
    const auto tail = render (engine, std::vector<float> ((size_t) ((after * 1.6 + 0.5) * fs), 0.0f));
    // (From 0.1 s on, once the gains have glided over.)
    const std::vector<float> settled (tail[0].begin() + (long) (0.1 * fs), tail[0].end());
    EXPECT_NEAR (decayTime (settled), after, 0.1 * after) << "mode " << mode << ", " << before << " s to " << after << " s";
}

INSTANTIATE_TEST_SUITE_P (Times, HalvexLateDecayChange,
                          testing::Values (std::make_tuple ((int) halvex::modeHall, 4.0f, 0.8f),
                                           std::make_tuple ((int) halvex::modePlate, 0.6f, 2.0f)));

TEST (HalvexLateDecay, TheHighBandDiesSoonerWhenHighDecayIsShort)
{
    halvex::ReverbCore engine;
    engine.prepare (fs, 1, false);
    auto s = shoebox();
    s.decay = 2.0f;
    s.lowdecay = 1.0f;
    s.highdecay = 0.25f;
    engine.setSettings (s);
    render (engine, std::vector<float> (64, 0.0f));
    for (int i = 0; i < halvex::ReverbCore::lineCount; ++i)
    {
        const auto g = engine.getLineTargetGains (i);
        const double samples = engine.getLineTargetLength (i) + engine.getLoopAllPassLength (i);
        // Each line's mid gain is -60 dB over the decay time, its high gain over a quarter of it.
        EXPECT_NEAR (20 * std::log10 (g[1]) * fs / samples, -60.0 / 2.0, 0.3) << i;
        EXPECT_LT (g[2], g[1]) << i;
    }
}

TEST (HalvexLate, TheTwoOutputsOfTheTailAreDecorrelated)
{
    halvex::ReverbCore engine;
    engine.prepare (fs, 1, false);
    auto s = shoebox();
    s.early = 0.0f;
    s.decay = 2.0f;
    engine.setSettings (s);
    std::vector<float> input ((size_t) fs, 0.0f);
    input[0] = 1.0f;
    const auto out = render (engine, input);
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = (size_t) (0.1 * fs); i < out[0].size(); ++i)
    {
        lr += (double) out[0][i] * out[1][i];
        ll += (double) out[0][i] * out[0][i];
        rr += (double) out[1][i] * out[1][i];
    }
    ASSERT_GT (ll, 0.0);
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.2);
    EXPECT_NEAR (10 * std::log10 (ll / rr), 0.0, 1.5); // and about as loud
}
} // namespace

// The modulators run on a grid of the engine's own, and turn on through a
// silence the engine skips, so the host's block size (1, 64, 512, 4096, or
// sizes that cut the chunks anywhere) changes nothing but the rounding of the
// paths a short chunk takes, also after a pause long enough to let the reverb
// fall silent (where the blocks decide when the engine stops rendering).
TEST (HalvexModulation, TheOutputDoesNotDependOnTheBlockSize)
{
    auto render = [] (int block, int mode, bool pause)
    {
        halvex::ReverbCore engine;
        engine.prepare (48000.0, 2, false);
        halvex::ReverbSettings s;
        s.mode = mode;
        s.modulation = 100.0f;
        if (pause)
            s.decay = 0.5f;
        engine.setSettings (s);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        const int total = (pause ? 6 : 3) * 48000;
        const auto sounding = [pause] (int i) { return pause ? i < 48000 || (i >= 4 * 48000 && i < 5 * 48000) : i < 2 * 48000; };
        std::vector<float> in[2], out[2], all;
        for (auto* v : { &in[0], &in[1], &out[0], &out[1] })
            v->assign ((size_t) block, 0.0f);
        const float* ins[2] = { in[0].data(), in[1].data() };
        float* outs[2] = { out[0].data(), out[1].data() };
        for (int done = 0; done < total; done += block)
        {
            const int n = std::min (block, total - done);
            for (int i = 0; i < n; ++i)
                in[0][(size_t) i] = in[1][(size_t) i] = sounding (done + i) ? noise (random) : 0.0f;
            engine.process (ins, outs, n);
            for (int i = 0; i < n; ++i)
            {
                all.push_back (out[0][(size_t) i]);
                all.push_back (out[1][(size_t) i]);
            }
        }
        return all;
    };
    for (bool pause : { false, true })
        for (int mode : { halvex::modeHall, halvex::modePlate })
        {
            const auto reference = render (512, mode, pause);
            float peak = 0.0f;
            for (auto v : reference)
                peak = std::max (peak, std::abs (v));
            ASSERT_GT (peak, 0.01f);
            for (int block : { 1, 64, 4096, 100, 37 })
            {
                const auto other = render (block, mode, pause);
                ASSERT_EQ (other.size(), reference.size());
                float worst = 0.0f;
                for (size_t i = 0; i < other.size(); ++i)
                    worst = std::max (worst, std::abs (other[i] - reference[i]));
                EXPECT_LT (20.0 * std::log10 (std::max (worst, 1e-30f) / peak), -100.0)
                    << "mode " << mode << ", blocks of " << block << (pause ? ", with a pause" : "");
            }
        }
}

// A modulation depth set while the reverb rests in a silence is the one the
// sound after it is heard with: as a fresh engine set to it from the start,
// its modulators turned through the same length of silence, hears that sound
// (the depth jumps to its setting while nothing rings).
TEST (HalvexModulation, ADepthSetInASilenceIsTheOneTheNextSoundHears)
{
    constexpr int before = 24000, rest = 3 * 48000, after = 48000;
    auto render = [] (float modulationFirst, float modulationAfter, bool soundFirst) {
        halvex::ReverbCore engine;
        engine.prepare (fs, 2, false);
        halvex::ReverbSettings s;
        s.mode = halvex::modePlate;
        s.decay = 0.5f;
        s.modulation = modulationFirst;
        engine.setSettings (s);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        std::vector<float> in[2], out[2], heard;
        for (auto* v : { &in[0], &in[1], &out[0], &out[1] })
            v->assign (64, 0.0f);
        const float* ins[2] = { in[0].data(), in[1].data() };
        float* outs[2] = { out[0].data(), out[1].data() };
        for (int done = 0; done < before + rest + after; done += 64)
        {
            if (done == before + 2 * rest / 3)
            {
                s.modulation = modulationAfter;
                engine.setSettings (s);
            }
            const bool sounding = done >= before + rest || (soundFirst && done < before);
            for (int i = 0; i < 64; ++i)
            {
                const float x = noise (random); // (drawn in the silence too: both renders hear the same sound after it)
                in[0][(size_t) i] = in[1][(size_t) i] = sounding ? x : 0.0f;
            }
            engine.process (ins, outs, 64);
            if (done >= before + rest)
                for (int i = 0; i < 64; ++i)
                    heard.push_back (out[0][(size_t) i] - out[1][(size_t) i] * 0.5f);
        }
        return heard;
    };
    const auto fresh = render (100.0f, 100.0f, false);
    const auto stillAtFirst = render (0.0f, 0.0f, false);
    const auto setInTheSilence = render (0.0f, 100.0f, true);
    auto levelOf = [] (const std::vector<float>& a, const std::vector<float>& b) {
        double d = 0, e = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            d += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
            e += (double) b[i] * b[i];
        }
        return 10.0 * std::log10 (std::max (d, 1e-300) / e);
    };
    // (The two depths sound apart: the check below would see a depth left behind.)
    ASSERT_GT (levelOf (stillAtFirst, fresh), -40.0);
    EXPECT_LT (levelOf (setInTheSilence, fresh), -100.0);
}
