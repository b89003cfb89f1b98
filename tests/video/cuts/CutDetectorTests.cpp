// The cut detector on frames drawn here: every cut is at a frame the test
// chose, so "within one frame" is exact, and each rule that rejects a peak
// (flash, lighting, local change, spacing) is met by a picture made to trip it.

#include "video/cuts/CutDetector.h"
#include "video/cuts/FindCuts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using FFmpeg::CutDetector;
constexpr int W = 192, H = 108;

/** An RGB picture of W x H, with values 0..1 per channel. */
struct Picture
{
    std::vector<float> v = std::vector<float> ((size_t) W * H * 3, 0.0f);
    float& at (int x, int y, int c) { return v[((size_t) y * W + (size_t) x) * 3 + (size_t) c]; }
    float at (int x, int y, int c) const { return v[((size_t) y * W + (size_t) x) * 3 + (size_t) c]; }
};

/** A textured scene: blocks of random colours with smooth stripes over them,
    moved by `shift` pixels (wrapping), so it can pan. */
Picture scene (int seed, double shift = 0.0)
{
    Picture p;
    juce::Random random (seed);
    constexpr int block = 12, bw = 64, bh = 16;
    std::vector<float> colours ((size_t) bw * bh * 3);
    for (auto& c : colours)
        c = 0.15f + 0.7f * random.nextFloat();
    const double stripe = 5.0 + random.nextInt (9), phase = random.nextDouble() * 6.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const double sx = x + shift;
            const int bx = ((int) std::floor (sx / block) % bw + bw) % bw, by = y / block;
            for (int c = 0; c < 3; ++c)
            {
                const double wave = 0.1 * std::sin (sx / stripe + phase + c);
                p.at (x, y, c) = (float) juce::jlimit (0.0, 1.0, colours[((size_t) by * bw + (size_t) bx) * 3 + (size_t) c] + wave);
            }
        }
    return p;
}

Picture blend (const Picture& a, const Picture& b, float amountOfB)
{
    Picture p;
    for (size_t i = 0; i < p.v.size(); ++i)
        p.v[i] = a.v[i] + (b.v[i] - a.v[i]) * amountOfB;
    return p;
}

Picture mapped (const Picture& a, float gain, float offset)
{
    Picture p;
    for (size_t i = 0; i < p.v.size(); ++i)
        p.v[i] = juce::jlimit (0.0f, 1.0f, a.v[i] * gain + offset);
    return p;
}

Picture flat (float level)
{
    Picture p;
    std::fill (p.v.begin(), p.v.end(), level);
    return p;
}

std::vector<CutDetector::Cut> detect (int frames, const std::function<Picture (int)>& frameAt, double fps = 25.0, double threshold = 0.32)
{
    CutDetector detector (W, H, CutDetector::Params::forThreshold (threshold, fps));
    std::vector<juce::uint8> bytes ((size_t) W * H * 3);
    for (int n = 0; n < frames; ++n)
    {
        const auto p = frameAt (n);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, p.v[i]) * 255.0f);
        detector.pushFrame (bytes.data());
    }
    return detector.finish();
}

juce::String describe (const std::vector<CutDetector::Cut>& cuts)
{
    juce::String s;
    for (auto& c : cuts)
        s << "(" << (int) c.frame << " kind " << c.kind << " score " << juce::String (c.score, 3) << ") ";
    return s.isEmpty() ? "no cuts" : s;
}

//==============================================================================
TEST (CutDetectorWindows, FollowTheRate)
{
    struct Case { double fps; int median, shortSpan, longSpan, spacing, ring; };
    for (const auto& k : { Case { 25.0, 12, 6, 15, 8, 38 }, Case { 24.0, 12, 6, 14, 7, 36 }, Case { 30.0, 15, 8, 18, 9, 44 },
                           Case { 5.0, 4, 3, 6, 6, 20 } })
    {
        const auto w = CutDetector::Windows::forRate (k.fps);
        EXPECT_EQ (w.medianWindow, k.median) << k.fps;
        EXPECT_EQ (w.shortSpan, k.shortSpan) << k.fps;
        EXPECT_EQ (w.longSpan, k.longSpan) << k.fps;
        EXPECT_EQ (w.minSpacing, k.spacing) << k.fps;
        EXPECT_EQ (w.ringSize, k.ring) << k.fps;
    }
    EXPECT_EQ (CutDetector::roundHalfEven (12.5), 12);
    EXPECT_EQ (CutDetector::roundHalfEven (7.5), 8);
    EXPECT_EQ (CutDetector::roundHalfEven (7.49), 7);
}

TEST (CutDetectorParams, InterpolateTheThreshold)
{
    struct Case { double threshold, ratio, floor, share; };
    for (const auto& k : { Case { 0.32, 4.0, 0.08, 0.45 }, Case { 0.27, 3.5, 0.065, 0.50 }, Case { 0.6, 6.0, 0.12, 0.40 },
                           Case { 0.1, 3.0, 0.05, 0.55 }, Case { 0.385, 5.0, 0.10, 0.425 } })
    {
        const auto p = CutDetector::Params::forThreshold (k.threshold, 25.0);
        EXPECT_NEAR (p.ratio, k.ratio, 1.0e-9) << k.threshold;
        EXPECT_NEAR (p.floor, k.floor, 1.0e-9) << k.threshold;
        EXPECT_NEAR (p.localShare, k.share, 1.0e-9) << k.threshold;
    }
    EXPECT_EQ (CutDetector::Params::forThreshold (0.32, 0.0).fps, 25.0);
}

TEST (CutSearchSize, KeepsTheLongSideAt192)
{
    struct Case { int w, h, ew, eh; };
    for (const auto& k : { Case { 1920, 1080, 192, 108 }, Case { 1080, 1920, 108, 192 }, Case { 4096, 858, 192, 40 },
                           Case { 1000, 100, 192, 18 }, Case { 1200, 100, 192, 16 }, Case { 160, 90, 192, 108 },
                           Case { 720, 576, 192, 154 } })
    {
        const auto s = FFmpeg::cutSearchSize (k.w, k.h);
        EXPECT_EQ (s.width, k.ew) << k.w << "x" << k.h;
        EXPECT_EQ (s.height, k.eh) << k.w << "x" << k.h;
    }
}

//==============================================================================
TEST (CutDetector, FindsAHardCutBetweenTwoPanningShotsOnItsFrame)
{
    for (int cutAt : { 17, 40, 63 })
    {
        const auto cuts = detect (90, [cutAt] (int n) { return n < cutAt ? scene (1, n * 1.5) : scene (2, -n * 1.0); });
        ASSERT_EQ (cuts.size(), 1u) << describe (cuts);
        EXPECT_EQ (cuts[0].frame, cutAt);
        EXPECT_EQ (cuts[0].kind, CutDetector::hardCut);
        EXPECT_GE (cuts[0].score, 0.08);
    }
}

TEST (CutDetector, FindsEveryCutOfAnEditAtTheEditorsFrames)
{
    const std::vector<int> starts { 0, 30, 55, 100, 112, 150 };
    auto shotOf = [&] (int n) { int s = 0; while (s + 1 < (int) starts.size() && n >= starts[(size_t) s + 1]) ++s; return s; };
    const auto cuts = detect (180, [&] (int n) { return scene (10 + shotOf (n), n * 0.7); });
    ASSERT_EQ (cuts.size(), starts.size() - 1) << describe (cuts);
    for (size_t i = 0; i < cuts.size(); ++i)
        EXPECT_EQ (cuts[i].frame, starts[i + 1]);
}

TEST (CutDetector, NoCutInASteadyPanAStillOrASlowZoom)
{
    EXPECT_TRUE (detect (120, [] (int n) { return scene (3, n * 2.0); }).empty());
    EXPECT_TRUE (detect (60, [] (int) { return scene (4); }).empty());

    // A zoom: the scene scaled up a little more every frame around its centre.
    const auto base = scene (5);
    const auto zoom = detect (100, [&] (int n)
    {
        Picture p;
        const double s = 1.0 + n * 0.004;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                const int sx = juce::jlimit (0, W - 1, (int) (W / 2 + (x - W / 2) / s));
                const int sy = juce::jlimit (0, H - 1, (int) (H / 2 + (y - H / 2) / s));
                for (int c = 0; c < 3; ++c)
                    p.at (x, y, c) = base.at (sx, sy, c);
            }
        return p;
    });
    EXPECT_TRUE (zoom.empty()) << describe (zoom);
}

TEST (CutDetector, AFlashALightingChangeOrAMovingObjectIsNotACut)
{
    const auto a = scene (6);
    const auto flash = detect (80, [&] (int n) { return n == 40 ? flat (1.0f) : a; });
    EXPECT_TRUE (flash.empty()) << describe (flash);

    const auto brighter = detect (80, [&] (int n) { return n < 40 ? a : mapped (a, 0.7f, 0.2f); });
    EXPECT_TRUE (brighter.empty()) << describe (brighter);

    const auto contrast = detect (80, [&] (int n) { return n < 40 ? mapped (a, 0.5f, 0.25f) : a; });
    EXPECT_TRUE (contrast.empty()) << describe (contrast);

    // A bright object jumps into two regions of the 4 x 6 grid: a big change,
    // all of it in one place.
    const auto object = detect (80, [&] (int n)
    {
        auto p = a;
        if (n >= 40)
            for (int y = 0; y < 27; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int c = 0; c < 3; ++c)
                        p.at (x, y, c) = 1.0f - p.at (x, y, c) * 0.2f;
        return p;
    });
    EXPECT_TRUE (object.empty()) << describe (object);
}

TEST (CutDetector, OfTwoCutsThreeFramesApartTheStrongerStays)
{
    // A to a half-changed B at 40, then to an unrelated C at 43: the second change is the larger.
    const auto a = scene (7), c = scene (8);
    const auto b = blend (a, scene (9), 0.5f);
    const auto cuts = detect (90, [&] (int n) { return n < 40 ? a : (n < 43 ? b : c); });
    ASSERT_EQ (cuts.size(), 1u) << describe (cuts);
    EXPECT_EQ (cuts[0].frame, 43);
}

TEST (CutDetector, ADissolveIsOneCutInItsMiddle)
{
    // 25 frames of blend from frame 40: the middle one is 52.
    const auto a = scene (11), b = scene (12);
    const auto cuts = detect (110, [&] (int n) { return blend (a, b, juce::jlimit (0.0f, 1.0f, (n - 39) / 26.0f)); });
    ASSERT_EQ (cuts.size(), 1u) << describe (cuts);
    EXPECT_EQ (cuts[0].kind, CutDetector::dissolve);
    EXPECT_NEAR ((double) cuts[0].frame, 52.0, 1.0);
    EXPECT_EQ (cuts[0].score, 0.5);
}

/** A fading out over the ten frames before `black`, black up to `up`, then B
    fading in over ten frames from `up` (whose first frame is already lit). */
Picture throughBlack (const Picture& a, const Picture& b, int n, int black, int up)
{
    if (n < black)
        return mapped (a, juce::jlimit (0.0f, 1.0f, (black - n) / 10.0f), 0.0f);
    if (n < up)
        return flat (0.0f);
    return mapped (b, juce::jlimit (0.0f, 1.0f, (n - up + 1) / 10.0f), 0.0f);
}

TEST (CutDetector, FadesThroughBlackMarkTheirEnds)
{
    // A fades to black at 40, black holds to 54 (0.6 s), B comes up at 55.
    const auto a = scene (13), b = scene (14);
    const auto cuts = detect (100, [&] (int n) { return throughBlack (a, b, n, 40, 55); });
    ASSERT_EQ (cuts.size(), 2u) << describe (cuts);
    EXPECT_EQ (cuts[0].frame, 40);
    EXPECT_EQ (cuts[0].kind, CutDetector::fadeOut);
    EXPECT_EQ (cuts[0].score, 0.9);
    EXPECT_EQ (cuts[1].frame, 55);
    EXPECT_EQ (cuts[1].kind, CutDetector::fadeIn);

    // Starting in black: the picture coming up is a cut, frame 0 never is.
    const auto up = detect (60, [&] (int n) { return throughBlack (a, a, n, 0, 10); });
    ASSERT_EQ (up.size(), 1u) << describe (up);
    EXPECT_EQ (up[0].frame, 10);
    EXPECT_EQ (up[0].kind, CutDetector::fadeIn);

    // Too short a black (0.2 s) gives the fade in only.
    const auto dip = detect (90, [&] (int n) { return throughBlack (a, b, n, 40, 45); });
    ASSERT_EQ (dip.size(), 1u) << describe (dip);
    EXPECT_EQ (dip[0].frame, 45);
    EXPECT_EQ (dip[0].kind, CutDetector::fadeIn);

    // Ending in black: a fade out where the black begins.
    const auto end = detect (70, [&] (int n) { return throughBlack (a, b, n, 50, 1000); });
    ASSERT_EQ (end.size(), 1u) << describe (end);
    EXPECT_EQ (end[0].frame, 50);
    EXPECT_EQ (end[0].kind, CutDetector::fadeOut);
}

TEST (CutDetector, AFilmTooShortForItsWindowsStillEnds)
{
    EXPECT_TRUE (detect (0, [] (int) { return flat (0.5f); }).empty());
    const auto cuts = detect (8, [] (int n) { return n < 4 ? scene (15) : scene (16); });
    for (auto& c : cuts)
        EXPECT_GT (c.frame, 0);
}
} // namespace
