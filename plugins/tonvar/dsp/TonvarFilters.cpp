#include "plugins/tonvar/dsp/TonvarFilters.h"

#include <algorithm>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace tonvar
{
namespace
{
double limitFrequency (double f, double sampleRate) { return juce::jlimit (10.0, 0.4999 * sampleRate, f); }
} // namespace

int BandSettings::getStageQs (double* qs) const
{
    if (! isCut (type))
    {
        qs[0] = q;
        return 1;
    }
    const int n = slopeIndex <= 0 ? 1 : (slopeIndex == 1 ? 2 : 4);
    for (int i = 1; i <= n; ++i)
        qs[i - 1] = 1.0 / (2.0 * std::cos ((2.0 * i - 1.0) * juce::MathConstants<double>::pi / (4.0 * n)));
    // The band's Q shapes the corner: 0.7071 is plain Butterworth.
    qs[n - 1] *= q / 0.70710678;
    return n;
}

int BandSettings::designSvf (double sr, double gainFactor, SvfStage* stages) const
{
    double qs[4];
    const int n = getStageQs (qs);
    const auto d = usesGain (type) ? gainFactor * gain : 0.0;
    const auto A = std::pow (10.0, d / 40.0);
    const auto fc = limitFrequency (frequency, sr);

    for (int i = 0; i < n; ++i)
    {
        auto g = std::tan (juce::MathConstants<double>::pi * fc / sr);
        const auto qi = juce::jmax (0.02, qs[i]);
        auto k = 1.0 / qi;
        auto& s = stages[i];
        switch (type)
        {
            case lowCut:    s.m0 = 1; s.m1 = -k; s.m2 = -1; break;
            case lowShelf:  g /= std::sqrt (A); s.m0 = 1; s.m1 = k * (A - 1); s.m2 = A * A - 1; break;
            case bell:      k = 1.0 / (qi * A); s.m0 = 1; s.m1 = k * (A * A - 1); s.m2 = 0; break;
            case notch:     s.m0 = 1; s.m1 = -k; s.m2 = 0; break;
            case highShelf: g *= std::sqrt (A); s.m0 = A * A; s.m1 = k * (1 - A) * A; s.m2 = 1 - A * A; break;
            default:        s.m0 = 0; s.m1 = 0; s.m2 = 1; break; // high cut
        }
        s.a1 = 1.0 / (1.0 + g * (g + k));
        s.a2 = g * s.a1;
        s.a3 = g * s.a2;
    }
    return n;
}

Biquad designBiquad (int type, double sr, double frequency, double gainDb, double q)
{
    const auto fc = limitFrequency (frequency, sr);
    const auto qc = juce::jmax (0.02, q);
    using C = tolva::dsp::BiquadCoefficients;
    switch (type)
    {
        case lowCut: return C::highPass (sr, fc, qc);
        case notch: return C::notch (sr, fc, qc);
        case bell: return C::peaking (sr, fc, qc, gainDb);
        case lowShelf: return C::lowShelf (sr, fc, qc, gainDb);
        case highShelf: return C::highShelf (sr, fc, qc, gainDb);
        default: return C::lowPass (sr, fc, qc); // high cut
    }
}

double powerResponse (const Biquad& c, double w)
{
    const auto c1 = std::cos (w), c2 = std::cos (2 * w), s1 = std::sin (w), s2 = std::sin (2 * w);
    const auto reB = c.b0 + c.b1 * c1 + c.b2 * c2, imB = c.b1 * s1 + c.b2 * s2;
    const auto reA = 1 + c.a1 * c1 + c.a2 * c2, imA = c.a1 * s1 + c.a2 * s2;
    return (reB * reB + imB * imB) / juce::jmax (reA * reA + imA * imA, 1.0e-30);
}

namespace
{
/** Calls `use` with each second-order stage of every band that is on. */
template <typename Use>
void forEachStage (const Bands& bandList, double sr, double gainScale, Use&& use)
{
    for (const auto& b : bandList)
    {
        if (! b.on)
            continue;
        double qs[4];
        const auto n = b.getStageQs (qs);
        const auto g = BandSettings::usesGain (b.type) ? b.gain * gainScale : 0.0;
        for (int i = 0; i < n; ++i)
            use (designBiquad (b.type, sr, b.frequency, g, qs[i]));
    }
}
} // namespace

std::vector<Biquad> bandBiquads (const Bands& bandList, double sr, double gainScale)
{
    std::vector<Biquad> result;
    forEachStage (bandList, sr, gainScale, [&] (const Biquad& stage) { result.push_back (stage); });
    return result;
}

double computeAutoGain (const Bands& bandList, double sr, double gainScale)
{
    // Up to 20 biquads: kept on the stack, this runs on the audio thread.
    std::array<Biquad, numBands * 4> stages;
    int count = 0;
    forEachStage (bandList, sr, gainScale, [&] (const Biquad& stage) { stages[(size_t) count++] = stage; });

    double sum = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        const auto f = 40.0 * std::pow (400.0, (i + 0.5) / 64.0);
        double p = 1.0;
        if (f < 0.49 * sr)
        {
            const auto w = 2.0 * juce::MathConstants<double>::pi * f / sr;
            for (int s = 0; s < count; ++s)
                p *= powerResponse (stages[(size_t) s], w);
        }
        sum += p;
    }
    return 10.0 * std::log10 (sum / 64.0);
}

// ---------------------------------------------------------------------------

ZeroLatencyBands::Band::Band()
{
    frequency.reset (1.0);
    q.reset (1.0);
    gain.reset (0.0);
}

void ZeroLatencyBands::Band::redesign (double sr)
{
    BandSettings s;
    s.type = type;
    s.slopeIndex = slope;
    s.frequency = frequency.getCurrentValue();
    s.gain = gain.getCurrentValue();
    s.q = q.getCurrentValue();
    numStages = s.designSvf (sr, 1.0, stages.data());
    // Then each stage's output is its input: x + 0 s2 + 0 v1, to the bit.
    passesThrough = true;
    for (int i = 0; i < numStages; ++i)
    {
        const auto& st = stages[(size_t) i];
        passesThrough = passesThrough && st.m0 == 1.0 && st.m1 == 0.0 && st.m2 == 0.0;
    }
}

ZeroLatencyBands::ZeroLatencyBands() = default;

void ZeroLatencyBands::prepare (double newSampleRate, const Bands& settings, double gainScale)
{
    sampleRate = newSampleRate;
    mixIncrement = 1.0 / (0.02 * sampleRate);
    settleLength = (int) (0.04 * sampleRate);

    const auto ramp = (int) std::floor (0.05 * sampleRate);
    for (auto& b : bands)
    {
        b.frequency.setRampLength (ramp);
        b.q.setRampLength (ramp);
        b.gain.setRampLength (ramp);
        b.clearStates();
        b.settle = 0;
        b.pendingType = b.pendingSlope = -1;
        b.resting = false;
    }
    setTargets (settings, gainScale, true);
    for (auto& b : bands)
        b.mix = b.onTarget ? 1.0 : 0.0;
}

void ZeroLatencyBands::setTargets (const Bands& settings, double gainScale)
{
    setTargets (settings, gainScale, false);
}

void ZeroLatencyBands::skip (int numSamples) noexcept
{
    for (auto& b : bands)
    {
        // Designed anew as they move, and a change of shape or slope taken at
        // once (nothing of the band is heard): the zero-latency path, when it
        // plays again, sounds as the bands are set then.
        bool moving = b.frequency.isSmoothing() || b.q.isSmoothing() || b.gain.isSmoothing();
        b.frequency.skip (numSamples);
        b.q.skip (numSamples);
        b.gain.skip (numSamples);
        if (b.takePendingShape())
            moving = true;
        if (moving)
            b.redesign (sampleRate);
        b.mix = b.onTarget ? 1.0 : 0.0;
    }
}

void ZeroLatencyBands::clear() noexcept
{
    for (auto& b : bands)
        b.clearStates();
}

void ZeroLatencyBands::setTargets (const Bands& settings, double gainScale, bool reset)
{
    for (int i = 0; i < numBands; ++i)
    {
        const auto& b = settings[(size_t) i];
        auto& st = bands[(size_t) i];
        const auto e = BandSettings::usesGain (b.type) ? b.gain * gainScale : 0.0;

        if (reset)
        {
            st.frequency.reset (b.frequency);
            st.q.reset (b.q);
            st.gain.reset (e);
            st.type = b.type;
            st.slope = b.slopeIndex;
            st.pendingType = st.pendingSlope = -1;
            st.redesign (sampleRate);
        }
        else
        {
            st.frequency.setTarget (b.frequency);
            st.q.setTarget (b.q);
            st.gain.setTarget (e);
            // A change of shape (or of a cut's slope) waits until the band has
            // faded out; one withdrawn in time is simply dropped.
            st.pendingType = b.type == st.type ? -1 : b.type;
            const auto counting = st.pendingType >= 0 ? st.pendingType : st.type;
            if (BandSettings::isCut (counting))
            {
                st.pendingSlope = b.slopeIndex == st.slope ? -1 : b.slopeIndex;
            }
            else
            {
                st.pendingSlope = -1;
                st.slope = b.slopeIndex;
            }
        }
        st.onTarget = b.on;
    }
}

namespace
{
// Two doubles, one per channel: the stereo pair steps through each stage in
// one vector operation (SSE2 on every x86-64, NEON on arm64).
using Pair = double __attribute__ ((vector_size (16)));

// (Short: a band gliding at a strong gain is designed anew every sub-block,
// and longer steps of its design are heard as a roughness under the glide.)
constexpr int subBlock = 8;
constexpr int maxStages = numBands * 4;
// Stages run together in one pass over a sub-block: their states stay in
// registers, and the stages' chains of dependent operations overlap.
constexpr int stagesPerPass = 4;

// How a band takes part in one sub-block.
enum class Part { none, full, ramp, silent };

/** One trapezoidal SVF stage with its output mix folded in:
        v1 = a1 s1 + a2 (x - s2),  lp = s2 + g v1,
        y = m0 x + m1 v1 + m2 lp = m0 x + m2 s2 + (m1 + m2 g) v1,
        s1' = 2 v1 - s1,  s2' = 2 lp - s2 = s2 + 2 g v1. */
struct Stage
{
    Pair a1, a2, g2, m0, m2, c1;
    double* state; // s1 of both channels, then s2 of both
    // m0 is 1 and m2 is 0 (a bell, a notch): y = x + c1 v1, the same value
    // without the multiplies by 1 and 0.
    bool plain;

    static Stage from (const BandSettings::SvfStage& c, double* state) noexcept
    {
        const auto g = c.a2 / c.a1;
        const auto both = [] (double v) { return Pair { v, v }; };
        return { both (c.a1), both (c.a2), both (2.0 * g), both (c.m0), both (c.m2), both (c.m1 + c.m2 * g), state,
                 c.m0 == 1.0 && c.m2 == 0.0 };
    }
};

/** Runs `n` samples of the pair through N stages in place; `Plain` when
    every one of them is plain. */
template <int N, bool Plain>
void runPass (const Stage* stages, Pair* buffer, int n) noexcept
{
    Pair s1[N], s2[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
    {
        s1[i] = Pair { stages[i].state[0], stages[i].state[1] };
        s2[i] = Pair { stages[i].state[2], stages[i].state[3] };
    }
    for (int k = 0; k < n; ++k)
    {
        auto x = buffer[k];
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
        {
            const auto& c = stages[i];
            const auto v1 = c.a1 * s1[i] + c.a2 * (x - s2[i]);
            if constexpr (Plain)
                x = x + c.c1 * v1;
            else
                x = c.m0 * x + c.m2 * s2[i] + c.c1 * v1;
            s1[i] = v1 + v1 - s1[i];
            s2[i] = s2[i] + c.g2 * v1;
        }
        buffer[k] = x;
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
    {
        stages[i].state[0] = s1[i][0];
        stages[i].state[1] = s1[i][1];
        stages[i].state[2] = s2[i][0];
        stages[i].state[3] = s2[i][1];
    }
}

/** Runs the samples through every stage given, a few stages a pass, the
    passes as even as they can be (five stages run as three and two). */
void runStages (const Stage* stages, int count, Pair* buffer, int n) noexcept
{
    while (count > 0)
    {
        const auto passes = (count + stagesPerPass - 1) / stagesPerPass;
        const auto now = (count + passes - 1) / passes;
        const bool plain = std::all_of (stages, stages + now, [] (const Stage& st) { return st.plain; });
        switch (now * 2 + (plain ? 1 : 0))
        {
            case 2:  runPass<1, false> (stages, buffer, n); break;
            case 3:  runPass<1, true> (stages, buffer, n); break;
            case 4:  runPass<2, false> (stages, buffer, n); break;
            case 5:  runPass<2, true> (stages, buffer, n); break;
            case 6:  runPass<3, false> (stages, buffer, n); break;
            case 7:  runPass<3, true> (stages, buffer, n); break;
            case 9:  runPass<4, true> (stages, buffer, n); break;
            default: runPass<4, false> (stages, buffer, n); break;
        }
        stages += now;
        count -= now;
    }
}

/** A stretch of the channels (the second may be missing) as pairs, in double. */
void readStretch (const float* left, const float* right, Pair* signal, int n) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    // Four frames at a time, interleaved and widened in registers: the same
    // conversions as the loop below, without a shuffle a sample.
    if (right != nullptr)
        for (; k + 4 <= n; k += 4)
        {
            const auto l = _mm_loadu_ps (left + k), r = _mm_loadu_ps (right + k);
            const auto lo = _mm_unpacklo_ps (l, r), hi = _mm_unpackhi_ps (l, r);
            _mm_store_pd (reinterpret_cast<double*> (signal + k), _mm_cvtps_pd (lo));
            _mm_store_pd (reinterpret_cast<double*> (signal + k + 1), _mm_cvtps_pd (_mm_movehl_ps (lo, lo)));
            _mm_store_pd (reinterpret_cast<double*> (signal + k + 2), _mm_cvtps_pd (hi));
            _mm_store_pd (reinterpret_cast<double*> (signal + k + 3), _mm_cvtps_pd (_mm_movehl_ps (hi, hi)));
        }
#endif
    for (; k < n; ++k)
        signal[k] = Pair { (double) left[k], right != nullptr ? (double) right[k] : 0.0 };
}

/** The pairs back into the channels, rounded to float. */
void writeStretch (const Pair* signal, float* left, float* right, int n) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    // Four frames at a time, narrowed and taken apart in registers (the same
    // rounding as the loops below).
    if (right != nullptr)
        for (; k + 4 <= n; k += 4)
        {
            const auto* d = reinterpret_cast<const double*> (signal + k);
            const auto ab = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (d)), _mm_cvtpd_ps (_mm_load_pd (d + 2)));
            const auto cd = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (d + 4)), _mm_cvtpd_ps (_mm_load_pd (d + 6)));
            _mm_storeu_ps (left + k, _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (right + k, _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (3, 1, 3, 1)));
        }
#endif
    for (int i = k; i < n; ++i)
        left[i] = (float) signal[i][0];
    if (right != nullptr)
        for (int i = k; i < n; ++i)
            right[i] = (float) signal[i][1];
}
} // namespace

void ZeroLatencyBands::rest (Band& b) noexcept
{
    if (b.resting)
        return;
    b.clearStates();
    b.resting = true;
}

bool ZeroLatencyBands::standsStill() const noexcept
{
    for (const auto& b : bands)
    {
        if (b.frequency.isSmoothing() || b.q.isSmoothing() || b.gain.isSmoothing() || b.pendingType >= 0 || b.pendingSlope >= 0)
            return false;
        if (b.onTarget ? b.mix != 1.0 : b.mix > 0.0)
            return false;
    }
    return true;
}

void ZeroLatencyBands::processStill (float* const* channels, int numChannels, int numSamples) noexcept
{
    // What the sub-blocks below come to when nothing glides, fades or waits: the
    // bands that are on run fully, each sub-block through the same chain of
    // stages, and those that are off stay cleared. The chain is made once and
    // runs over longer stretches; every sample sees the same operations.
    Stage chain[maxStages];
    int chained = 0;
    for (auto& b : bands)
    {
        if (! b.onTarget)
        {
            b.clearStates();
            b.settle = settleLength;
            continue;
        }
        if (b.passesThrough)
        {
            rest (b);
            continue;
        }
        b.resting = false;
        for (int s = 0; s < b.numStages; ++s)
            chain[chained++] = Stage::from (b.stages[(size_t) s], &b.state[s][0][0]);
    }
    if (numChannels <= 0 || chained == 0)
        return;

    constexpr int stretch = 256;
    Pair signal[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const auto L = juce::jmin (stretch, numSamples - start);
        auto* left = channels[0] + start;
        auto* right = numChannels > 1 ? channels[1] + start : nullptr;
        readStretch (left, right, signal, L);
        runStages (chain, chained, signal, L);
        writeStretch (signal, left, right, L);
    }
}

void ZeroLatencyBands::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (standsStill())
    {
        processStill (channels, numChannels, numSamples);
        return;
    }

    std::array<Part, numBands> parts {};
    std::array<double, numBands> startMix {};
    Stage chain[maxStages];
    Pair signal[subBlock], copy[subBlock];

    for (int start = 0; start < numSamples; start += subBlock)
    {
        const auto L = juce::jmin (subBlock, numSamples - start);

        // First every band's glide, fade and pending change for this
        // sub-block; none of it depends on the signal.
        for (size_t i = 0; i < bands.size(); ++i)
        {
            auto& b = bands[i];
            parts[i] = Part::none;
            bool moving = b.frequency.isSmoothing() || b.q.isSmoothing() || b.gain.isSmoothing();
            b.frequency.skip (L);
            b.q.skip (L);
            b.gain.skip (L);

            if (b.mix <= 0.0)
            {
                if (b.takePendingShape())
                {
                    b.clearStates();
                    b.settle = settleLength;
                    moving = true;
                }
                if (! b.onTarget)
                {
                    b.clearStates();
                    b.settle = settleLength;
                    if (moving)
                        b.redesign (sampleRate);
                    continue;
                }
                if (b.settle > 0)
                {
                    // Run silently from cleared states so the band fades in
                    // without a click.
                    if (moving)
                        b.redesign (sampleRate);
                    b.settle -= L;
                    parts[i] = Part::silent;
                    continue;
                }
            }

            const auto target = (b.onTarget && b.pendingType < 0 && b.pendingSlope < 0) ? 1.0 : 0.0;
            const auto oldMix = b.mix;
            const auto step = L * mixIncrement;
            const auto newMix = juce::jlimit (0.0, 1.0, target > oldMix ? oldMix + step : oldMix - step);
            b.mix = target == oldMix ? oldMix : newMix;

            if (moving)
                b.redesign (sampleRate);
            if (oldMix <= 0.0 && b.mix <= 0.0)
                continue;
            startMix[i] = oldMix;
            parts[i] = (oldMix == 1.0 && b.mix == 1.0) ? Part::full : Part::ramp;
        }

        // A band that passes the signal through is left out (its sound is
        // the same without it). One that had been left out and now shapes
        // the sound again starts from cleared states: its gain glides from
        // 0 dB, so what it adds grows from nothing and the glide does not step.
        for (size_t i = 0; i < bands.size(); ++i)
        {
            auto& b = bands[i];
            if (parts[i] == Part::none)
                continue;
            if (b.passesThrough)
            {
                rest (b);
                parts[i] = Part::none;
                continue;
            }
            b.resting = false;
        }

        // Then the signal, in band order, in double precision. The stages of
        // bands that run fully are chained; a band that fades or settles runs
        // on a copy of the signal at its place in the chain.
        if (numChannels <= 0)
            continue;
        auto* left = channels[0] + start;
        auto* right = numChannels > 1 ? channels[1] + start : nullptr;
        readStretch (left, right, signal, L);

        int chained = 0;
        for (size_t i = 0; i < bands.size(); ++i)
        {
            auto& b = bands[i];
            if (parts[i] == Part::none)
                continue;
            if (parts[i] == Part::full)
            {
                for (int s = 0; s < b.numStages; ++s)
                    chain[chained++] = Stage::from (b.stages[(size_t) s], &b.state[s][0][0]);
                continue;
            }

            runStages (chain, chained, signal, L);
            chained = 0;
            Stage own[4];
            for (int s = 0; s < b.numStages; ++s)
                own[s] = Stage::from (b.stages[(size_t) s], &b.state[s][0][0]);
            std::copy (signal, signal + L, copy);
            runStages (own, b.numStages, copy, L);
            if (parts[i] == Part::ramp)
            {
                const auto mixStep = (b.mix - startMix[i]) / L;
                for (int k = 0; k < L; ++k)
                {
                    const auto m = startMix[i] + mixStep * (k + 1);
                    signal[k] += Pair { m, m } * (copy[k] - signal[k]);
                }
            }
        }
        runStages (chain, chained, signal, L);

        writeStretch (signal, left, right, L);
    }
}
} // namespace tonvar
