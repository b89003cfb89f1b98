#include "plugins/halvex/dsp/HalvexOutputMix.h"

#include <algorithm>
#include <cmath>

namespace halvex
{
namespace
{

constexpr double halfPi = 1.57079632679489661923;

float outputGainOf (float db) noexcept
{
    // Silence from -100 dB down, as the Output control shows it.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f);
}
} // namespace

float peakOf (const float* x, int n, float from) noexcept
{
    float lanes[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l)
            lanes[l] = std::max (lanes[l], std::abs (x[i + l]));
    for (; i < n; ++i)
        from = std::max (from, std::abs (x[i]));
    for (float l : lanes)
        from = std::max (from, l);
    return from;
}

void OutputMix::prepare (const tolva::dsp::ProcessSpec& spec, const Settings& s) noexcept
{
    sampleRate = spec.sampleRate;
    const double rate = sampleRate;
    const double mix = s.mixPercent / 100.0 * halfPi;
    for (auto* r : { &dryGain, &wetGain, &outputGain, &widthGain })
        r->setRampLength (std::max (1, (int) std::floor (0.03 * rate)));
    dryGain.reset ((float) std::cos (mix));
    wetGain.reset ((float) std::sin (mix));
    outputGain.reset (outputGainOf (s.outputDb));
    widthGain.reset (s.widthPercent / 100.0f);
    fastEnv = slowEnv = inAvg = wetAvg = 0;
    onsetHoldOff = 0;
    holdOff = (int) (0.07 * rate);
    // The meters' followers: each one's step towards its input per sample.
    auto coefficient = [rate] (double seconds) { return (float) (1.0 - std::exp (-1.0 / (seconds * rate))); };
    follow = { coefficient (0.001), coefficient (0.03), coefficient (0.06), coefficient (0.3), coefficient (0.12) };
    heldMix = std::numeric_limits<float>::quiet_NaN(); // (worked out again in the first block)
    heldOutput = std::numeric_limits<float>::quiet_NaN();
}

bool OutputMix::setSettingsAndCheckForRest (const Settings& s, bool inputAndEngineSilent) noexcept
{
    // The gains' targets are worked out again only when their settings move
    // (a cosine, a sine and a power each block cost more than a small block's mix).
    const float mixSetting = s.mixPercent, og = s.outputDb;
    if (mixSetting != heldMix)
    {
        heldMix = mixSetting;
        const double mix = mixSetting / 100.0 * halfPi;
        heldDry = (float) std::cos (mix);
        heldWet = (float) std::sin (mix);
    }
    if (og != heldOutput)
    {
        heldOutput = og;
        heldOutputGain = outputGainOf (og);
    }
    dryGain.setTarget (heldDry);
    wetGain.setTarget (heldWet);
    outputGain.setTarget (heldOutputGain);
    widthGain.setTarget (s.widthPercent / 100.0f);

    // (After the targets: a setting that moved while the input and the reverb
    // were silent glides from the block it arrived in, wherever the host's
    // blocks put the silence.)
    if (inputAndEngineSilent && ! dryGain.isSmoothing() && ! wetGain.isSmoothing() && ! outputGain.isSmoothing()
        && ! widthGain.isSmoothing())
    {
        fastEnv = slowEnv = inAvg = wetAvg = 0;
        return true;
    }
    return false;
}

void OutputMix::restMeters() noexcept
{
    fastEnv = slowEnv = inAvg = wetAvg = 0;
    onsetHoldOff = 0;
}

void OutputMix::process (const float* const* dry, int in, float* const* w, float* const* out, int P, int n,
                         const Routing& routing, bool bypassed, bool watched, Readings& readings) noexcept
{
    const bool surround = routing.surround;
    const int m = std::min (in, 2);
    const float F = m > 0 ? 1.0f / (float) m : 0.0f;
    const auto& [a1, a30, a60, a300, a120] = follow;
    float peakIn = 0;
    if (! watched)
        restMeters();
    const bool mixing = widthGain.isSmoothing() || outputGain.isSmoothing() || dryGain.isSmoothing() || wetGain.isSmoothing();

    // A stretch at a time: the gains per sample (the same all along unless one
    // is gliding), then each channel's mix along the stretch, then the meters'
    // envelopes and onsets sample by sample.
    constexpr int stretch = 256;
    for (int from = 0; from < n; from += stretch)
    {
        const int len = std::min (stretch, n - from);
        float width[stretch], dryPart[stretch], wetPart[stretch], wetShare[stretch], level[stretch], wetSum[stretch];
        const float shareOfOutputs = surround ? 0.25f : 0.5f;
        auto gainsOf = [shareOfOutputs, bypassed] (float wd, float g, float d, float v) {
            return std::array<float, 4> { wd, d * g, v * g, bypassed ? 0.0f : v * shareOfOutputs };
        };
        // (Gains that hold are used as they are; the arrays only while one glides.)
        const auto held = gainsOf (widthGain.getCurrentValue(), outputGain.getCurrentValue(), dryGain.getCurrentValue(),
                                   wetGain.getCurrentValue());
        if (mixing)
            for (int i = 0; i < len; ++i)
            {
                const float wd = widthGain.getNextValue(), g = outputGain.getNextValue();
                const float d = dryGain.getNextValue(), v = wetGain.getNextValue();
                const auto gains = gainsOf (wd, g, d, v);
                width[i] = gains[0];
                dryPart[i] = gains[1];
                wetPart[i] = gains[2];
                wetShare[i] = gains[3];
            }
        else if (watched)
            std::fill (wetShare, wetShare + len, held[3]);
        if (watched)
        {
            std::fill (level, level + len, 0.0f);
            std::fill (wetSum, wetSum + len, 0.0f);
        }
        const auto gliding = [] (const float* g) { return [g] (int i) { return g[i]; }; };
        const auto steady = [] (float g) { return [g] (int) { return g; }; };
        auto widen = [&] (float* l, float* r, auto widthAt) {
            for (int i = 0; i < len; ++i)
            {
                const float mid = (l[i] + r[i]) * 0.5f, side = (l[i] - r[i]) * 0.5f * widthAt (i);
                l[i] = mid + side;
                r[i] = mid - side;
            }
        };
        static constexpr float silence[stretch] {};
        if (! mixing && ! watched && ! surround && P == 2 && routing.wetMap[0] == 0 && routing.wetMap[1] == 1)
        {
            // Stereo with the gains held and no meter: the widening and both
            // channels' mix in one pass, the same operations in the same
            // order (the wet pair is left as the core gave it, which nothing
            // reads after the mix while no meter does).
            auto dryOf = [&] (int c) {
                const int ds = routing.dryMap[(size_t) c];
                return (ds >= 0 && ds < in) ? dry[ds] + from : silence;
            };
            const float* x0 = dryOf (0);
            const float* x1 = dryOf (1);
            const float* l = w[0] + from;
            const float* r = w[1] + from;
            float* o0 = out[0] + from;
            float* o1 = out[1] + from;
            const float wd = held[0], d = held[1], v = held[2];
            for (int i = 0; i < len; ++i)
            {
                const float mid = (l[i] + r[i]) * 0.5f, side = (l[i] - r[i]) * 0.5f * wd;
                const float left = mid + side, right = mid - side;
                const float a = d * x0[i] + v * left, b = d * x1[i] + v * right;
                o0[i] = a;
                o1[i] = b;
            }
            continue;
        }
        for (int pair : { 0, 3 })
        {
            if (pair == 3 && ! surround)
                break;
            if (mixing)
                widen (w[pair] + from, w[pair + 1] + from, gliding (width));
            else
                widen (w[pair] + from, w[pair + 1] + from, steady (held[0]));
        }
        auto mixInto = [len] (float* o, const float* x, const float* y, auto dryAt, auto wetAt) {
            for (int i = 0; i < len; ++i)
                o[i] = dryAt (i) * x[i] + wetAt (i) * y[i];
        };
        float monoWet[stretch];
        for (int c = 0; c < P; ++c)
        {
            const int ds = routing.dryMap[(size_t) c];
            const float* x = (ds >= 0 && ds < in) ? dry[ds] + from : silence;
            const float* y = routing.wetMap[(size_t) c] >= 0 ? w[routing.wetMap[(size_t) c]] + from : silence;
            if (P == 1 && ! surround)
            {
                for (int i = 0; i < len; ++i)
                    monoWet[i] = (w[0][from + i] + w[1][from + i]) * 0.5f;
                y = monoWet;
            }
            float* o = out[c] + from;
            if (mixing)
                mixInto (o, x, y, gliding (dryPart), gliding (wetPart));
            else
                mixInto (o, x, y, steady (held[1]), steady (held[2]));
            if (watched)
                for (int i = 0; i < len; ++i)
                    wetSum[i] += std::abs (y[i]);
        }
        if (! watched)
            continue;
        for (int c = 0; c < std::min (in, 8); ++c)
        {
            const float* d = dry[c] + from;
            if (watched)
                peakIn = peakOf (d, len, peakIn);
            if (c < m)
                for (int i = 0; i < len; ++i)
                    level[i] += std::abs (d[i]);
        }
        // Each follower as y * (1 - a) + a * x, its rising and falling steps
        // both worked out: the rising one is the faster, so the step towards
        // the input is the larger of the two either way (a branch on the
        // direction would be a coin toss on noise). On locals, which the
        // onsets' stores cannot alias.
        const float k1 = 1.0f - a1, k30 = 1.0f - a30, k60 = 1.0f - a60, k300 = 1.0f - a300, k120 = 1.0f - a120;
        float fast = fastEnv, slow = slowEnv, inMean = inAvg, wetMean = wetAvg;
        int holding = onsetHoldOff;
        for (int i = 0; i < len; ++i)
        {
            const float lev = level[i] * F;
            fast = std::max (fast * k1 + a1 * lev, fast * k30 + a30 * lev);
            slow = std::max (slow * k60 + a60 * lev, slow * k300 + a300 * lev);
            inMean = inMean * k120 + a120 * lev;
            wetMean = wetMean * k120 + a120 * (wetShare[i] * wetSum[i]);
            if (holding > 0)
                --holding;
            else if (fast > 0.004f && fast > 1.7f * slow)
            {
                const float db = fast > 0.0f ? std::max (-100.0f, std::log10 (fast) * 20.0f) : -100.0f;
                const int count = readings.onsetCount->load (std::memory_order_relaxed);
                (*readings.onsetLevels)[(size_t) (count & 63)].store (std::clamp ((db + 48.0f) / 42.0f, 0.15f, 1.0f),
                                                                       std::memory_order_relaxed);
                readings.onsetCount->store (count + 1, std::memory_order_release);
                holding = holdOff;
            }
        }
        fastEnv = fast;
        slowEnv = slow;
        inAvg = inMean;
        wetAvg = wetMean;
        onsetHoldOff = holding;
    }
    readings.inputPeak = peakIn;
    readings.inputAverage = inAvg;
    readings.wetAverage = wetAvg;
}
} // namespace halvex
