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

namespace
{
/** The samples mixed at a time: the gains and the meters' sums of a stretch
    are kept in arrays on the stack. */
constexpr int stretch = 256;
constexpr float silence[stretch] {};

/** A sample's width, dry and wet gains (both times the output gain) and
    the wet's share in the wet meter. */
std::array<float, 4> gainsOf (float wd, float g, float d, float v, float shareOfOutputs, bool bypassed) noexcept
{
    return { wd, d * g, v * g, bypassed ? 0.0f : v * shareOfOutputs };
}

/** A gain per sample from an array while it glides, or one that holds. */
auto gliding (const float* g) noexcept
{
    return [g] (int i) { return g[i]; };
}
auto steady (float g) noexcept
{
    return [g] (int) { return g; };
}

/** A wet pair widened in place (mid and side, the side times the width). */
template <typename Width>
void widen (float* l, float* r, int len, Width widthAt) noexcept
{
    for (int i = 0; i < len; ++i)
    {
        const float mid = (l[i] + r[i]) * 0.5f, side = (l[i] - r[i]) * 0.5f * widthAt (i);
        l[i] = mid + side;
        r[i] = mid - side;
    }
}

template <typename Dry, typename Wet>
void mixInto (float* o, const float* x, const float* y, int len, Dry dryAt, Wet wetAt) noexcept
{
    for (int i = 0; i < len; ++i)
        o[i] = dryAt (i) * x[i] + wetAt (i) * y[i];
}
} // namespace

/** One stretch's gains per sample (while one glides) and its meters' sums. */
struct OutputMix::Stretch
{
    int from = 0, len = 0;
    std::array<float, 4> held {}; // the gains as they stand (gainsOf's)
    float width[stretch], dryPart[stretch], wetPart[stretch], wetShare[stretch], level[stretch], wetSum[stretch];
};

void OutputMix::process (const float* const* dry, int in, float* const* w, float* const* out, int P, int n,
                         const Routing& routing, bool bypassed, bool watched, Readings& readings) noexcept
{
    const int m = std::min (in, 2);
    const float F = m > 0 ? 1.0f / (float) m : 0.0f;
    float peakIn = 0;
    if (! watched)
        restMeters();
    const bool mixing = widthGain.isSmoothing() || outputGain.isSmoothing() || dryGain.isSmoothing() || wetGain.isSmoothing();
    // Stereo with the gains held and no meter: the widening and the mix in one pass.
    const bool stereoHeld = ! mixing && ! watched && ! routing.surround && P == 2 && routing.wetMap[0] == 0 && routing.wetMap[1] == 1;

    // A stretch at a time: the gains per sample (the same all along unless one
    // is gliding), then each channel's mix along the stretch, then the meters'
    // envelopes and onsets sample by sample.
    for (int from = 0; from < n; from += stretch)
    {
        Stretch s;
        s.from = from;
        s.len = std::min (stretch, n - from);
        glideStretchGains (s, mixing, watched, bypassed, routing.surround);
        if (stereoHeld)
        {
            mixStereoHeld (s, dry, in, w, out, routing);
            continue;
        }
        widenPairs (s, w, mixing, routing.surround);
        mixChannels (s, dry, in, w, out, P, routing, mixing, watched);
        if (! watched)
            continue;
        peakIn = sumInput (s, dry, in, m, peakIn);
        followLevels (s, F, readings);
    }
    readings.inputPeak = peakIn;
    readings.inputAverage = inAvg;
    readings.wetAverage = wetAvg;
}

void OutputMix::glideStretchGains (Stretch& s, bool mixing, bool watched, bool bypassed, bool surround) noexcept
{
    const float shareOfOutputs = surround ? 0.25f : 0.5f;
    // (Gains that hold are used as they are; the arrays only while one glides.)
    s.held = gainsOf (widthGain.getCurrentValue(), outputGain.getCurrentValue(), dryGain.getCurrentValue(), wetGain.getCurrentValue(),
                      shareOfOutputs, bypassed);
    if (mixing)
        for (int i = 0; i < s.len; ++i)
        {
            const float wd = widthGain.getNextValue(), g = outputGain.getNextValue();
            const float d = dryGain.getNextValue(), v = wetGain.getNextValue();
            const auto gains = gainsOf (wd, g, d, v, shareOfOutputs, bypassed);
            s.width[i] = gains[0];
            s.dryPart[i] = gains[1];
            s.wetPart[i] = gains[2];
            s.wetShare[i] = gains[3];
        }
    else if (watched)
        std::fill (s.wetShare, s.wetShare + s.len, s.held[3]);
    if (watched)
    {
        std::fill (s.level, s.level + s.len, 0.0f);
        std::fill (s.wetSum, s.wetSum + s.len, 0.0f);
    }
}

void OutputMix::mixStereoHeld (const Stretch& s, const float* const* dry, int in, const float* const* w, float* const* out,
                               const Routing& routing) noexcept
{
    // The widening and both channels' mix in one pass, the same operations
    // in the same order (the wet pair is left as the core gave it, which
    // nothing reads after the mix while no meter does).
    const int from = s.from, len = s.len;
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
    const float wd = s.held[0], d = s.held[1], v = s.held[2];
    for (int i = 0; i < len; ++i)
    {
        const float mid = (l[i] + r[i]) * 0.5f, side = (l[i] - r[i]) * 0.5f * wd;
        const float left = mid + side, right = mid - side;
        const float a = d * x0[i] + v * left, b = d * x1[i] + v * right;
        o0[i] = a;
        o1[i] = b;
    }
}

void OutputMix::widenPairs (const Stretch& s, float* const* w, bool mixing, bool surround) noexcept
{
    for (int pair : { 0, 3 })
    {
        if (pair == 3 && ! surround)
            break;
        if (mixing)
            widen (w[pair] + s.from, w[pair + 1] + s.from, s.len, gliding (s.width));
        else
            widen (w[pair] + s.from, w[pair + 1] + s.from, s.len, steady (s.held[0]));
    }
}

void OutputMix::mixChannels (Stretch& s, const float* const* dry, int in, const float* const* w, float* const* out, int P,
                             const Routing& routing, bool mixing, bool watched) noexcept
{
    const int from = s.from, len = s.len;
    float monoWet[stretch];
    for (int c = 0; c < P; ++c)
    {
        const int ds = routing.dryMap[(size_t) c];
        const float* x = (ds >= 0 && ds < in) ? dry[ds] + from : silence;
        const float* y = routing.wetMap[(size_t) c] >= 0 ? w[routing.wetMap[(size_t) c]] + from : silence;
        if (P == 1 && ! routing.surround)
        {
            for (int i = 0; i < len; ++i)
                monoWet[i] = (w[0][from + i] + w[1][from + i]) * 0.5f;
            y = monoWet;
        }
        float* o = out[c] + from;
        if (mixing)
            mixInto (o, x, y, len, gliding (s.dryPart), gliding (s.wetPart));
        else
            mixInto (o, x, y, len, steady (s.held[1]), steady (s.held[2]));
        if (watched)
            for (int i = 0; i < len; ++i)
                s.wetSum[i] += std::abs (y[i]);
    }
}

float OutputMix::sumInput (Stretch& s, const float* const* dry, int in, int m, float peakIn) noexcept
{
    // The input's peak over its channels, and its level over the first two.
    for (int c = 0; c < std::min (in, 8); ++c)
    {
        const float* d = dry[c] + s.from;
        peakIn = peakOf (d, s.len, peakIn);
        if (c < m)
            for (int i = 0; i < s.len; ++i)
                s.level[i] += std::abs (d[i]);
    }
    return peakIn;
}

void OutputMix::followLevels (const Stretch& s, float F, Readings& readings) noexcept
{
    // Each follower as y * (1 - a) + a * x, its rising and falling steps
    // both worked out: the rising one is the faster, so the step towards
    // the input is the larger of the two either way (a branch on the
    // direction would be a coin toss on noise). On locals, which the
    // onsets' stores cannot alias.
    const auto& [a1, a30, a60, a300, a120] = follow;
    const float k1 = 1.0f - a1, k30 = 1.0f - a30, k60 = 1.0f - a60, k300 = 1.0f - a300, k120 = 1.0f - a120;
    float fast = fastEnv, slow = slowEnv, inMean = inAvg, wetMean = wetAvg;
    int holding = onsetHoldOff;
    for (int i = 0; i < s.len; ++i)
    {
        const float lev = s.level[i] * F;
        fast = std::max (fast * k1 + a1 * lev, fast * k30 + a30 * lev);
        slow = std::max (slow * k60 + a60 * lev, slow * k300 + a300 * lev);
        inMean = inMean * k120 + a120 * lev;
        wetMean = wetMean * k120 + a120 * (s.wetShare[i] * s.wetSum[i]);
        if (holding > 0)
            --holding;
        else if (fast > 0.004f && fast > 1.7f * slow)
        {
            noteOnset (fast, readings);
            holding = holdOff;
        }
    }
    fastEnv = fast;
    slowEnv = slow;
    inAvg = inMean;
    wetAvg = wetMean;
    onsetHoldOff = holding;
}

void OutputMix::noteOnset (float fast, Readings& readings) noexcept
{
    const float db = fast > 0.0f ? std::max (-100.0f, std::log10 (fast) * 20.0f) : -100.0f;
    const int count = readings.onsetCount->load (std::memory_order_relaxed);
    (*readings.onsetLevels)[(size_t) (count & 63)].store (std::clamp ((db + 48.0f) / 42.0f, 0.15f, 1.0f), std::memory_order_relaxed);
    readings.onsetCount->store (count + 1, std::memory_order_release);
}
} // namespace halvex
