#include "plugins/tonvar/dsp/TonvarFilters.h"

#include <algorithm>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__)
 #include <immintrin.h>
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

/** One trapezoidal SVF stage, stepped in the order that keeps each state's
    own loop short. With d = x - s2 the stage is
        v1 = a1 s1 + a2 d,  s1' = 2 v1 - s1 = (2 a1 - 1) s1 + 2 a2 d,
        s2' = s2 + 2 g v1 = (s2 + 2 a2 s1) + 2 g a2 d    (g a1 = a2),
        y = m0 x + m2 s2 + c1 v1 = ((m0 x + m2 s2) + c1 a2 d) + c1 a1 s1,
    c1 = m1 + m2 g folding the low-pass output (s2 + g v1) in. Each state
    waits on three dependent operations a sample (worked out from v1, s2
    would wait on five) and the input reaches the output in four, so a
    stage's loop is short and the stages of a pass overlap. */
struct Stage
{
    Pair e, f, h, p, q, m0, m2;
    double* state; // s1 of both channels, then s2 of both
    // m0 is 1 and m2 is 0 (a bell, a notch): y = (x + q d) + p s1, without
    // the multiplies by 1 and 0.
    bool plain;

    static Stage from (const BandSettings::SvfStage& k, double* state) noexcept
    {
        const auto g = k.a2 / k.a1;
        const auto c1 = k.m1 + k.m2 * g;
        const auto both = [] (double v) { return Pair { v, v }; };
        return { both (2.0 * k.a1 - 1.0), both (2.0 * k.a2), both (2.0 * g * k.a2), both (c1 * k.a1), both (c1 * k.a2),
                 both (k.m0), both (k.m2), state, k.m0 == 1.0 && k.m2 == 0.0 };
    }
};

/** One sample of the pair through a stage; returns its output. */
template <bool Plain>
inline Pair step (const Stage& c, Pair x, Pair& s1, Pair& s2) noexcept
{
    const auto d = x - s2;
    const auto n1 = c.e * s1 + c.f * d;
    const auto n2 = (s2 + c.f * s1) + c.h * d;
    Pair y;
    if constexpr (Plain)
        y = (x + c.q * d) + c.p * s1;
    else
        y = ((c.m0 * x + c.m2 * s2) + c.q * d) + c.p * s1;
    s1 = n1;
    s2 = n2;
    return y;
}

template <int N>
void loadStates (const Stage* stages, Pair* s1, Pair* s2) noexcept
{
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
    {
        s1[i] = Pair { stages[i].state[0], stages[i].state[1] };
        s2[i] = Pair { stages[i].state[2], stages[i].state[3] };
    }
}

template <int N>
void storeStates (const Stage* stages, const Pair* s1, const Pair* s2) noexcept
{
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
    {
        stages[i].state[0] = s1[i][0];
        stages[i].state[1] = s1[i][1];
        stages[i].state[2] = s2[i][0];
        stages[i].state[3] = s2[i][1];
    }
}

/** Runs `n` samples of the pair through N stages in place, one sample
    through all of them after the other; `Plain` when every one is plain. */
template <int N, bool Plain>
void runPass (const Stage* stages, Pair* buffer, int n) noexcept
{
    Pair s1[N], s2[N];
    loadStates<N> (stages, s1, s2);
    for (int k = 0; k < n; ++k)
    {
        auto x = buffer[k];
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            x = step<Plain> (stages[i], x, s1[i], s2[i]);
        buffer[k] = x;
    }
    storeStates<N> (stages, s1, s2);
}

// In a long pass each stage runs this many samples behind the one before it.
constexpr int skew = 2;

/** The same pass with stage i at sample k - skew i in step k: a stage takes
    the sample the one before it gave `skew` steps earlier, so the stages of
    a step do not wait for each other within the sample and the processor
    need not look far ahead to overlap them. Every sample meets the same
    operations in the same order as in the pass above: the same output to the
    bit. For `n` of at least skew (N - 1). */
template <int N, bool Plain>
void runSkewedPass (const Stage* stages, Pair* buffer, int n) noexcept
{
    Pair s1[N], s2[N];
    loadStates<N> (stages, s1, s2);
    // Between stage i and i + 1 the last `skew` samples stage i gave, the
    // oldest first.
    Pair between[N][skew] {};
    const auto stepAll = [&] (int k, int first, int last) noexcept
    {
        Pair out[N] {};
#pragma GCC unroll 4
        for (int i = first; i <= last; ++i)
            out[i] = step<Plain> (stages[i], i == 0 ? buffer[k] : between[i - 1][0], s1[i], s2[i]);
        if (last == N - 1)
            buffer[k - skew * (N - 1)] = out[N - 1];
        // Every line moves on, a stage's that has finished too: the next
        // stage still reads what it gave.
#pragma GCC unroll 4
        for (int i = 0; i + 1 < N; ++i)
        {
#pragma GCC unroll 4
            for (int j = 0; j + 1 < skew; ++j)
                between[i][j] = between[i][j + 1];
            between[i][skew - 1] = out[i];
        }
    };
    constexpr int fill = skew * (N - 1);
    // Filling: the later stages start as their first sample reaches them.
    for (int k = 0; k < fill; ++k)
        stepAll (k, 0, std::min (N - 1, k / skew));
    for (int k = fill; k < n; ++k)
        stepAll (k, 0, N - 1);
    // Emptying: the last samples leave the later stages.
    for (int k = n; k < n + fill; ++k)
        stepAll (k, (k - n) / skew + 1, N - 1);
    storeStates<N> (stages, s1, s2);
}

#if defined(__x86_64__)
 #define TONVAR_AVX2 __attribute__ ((target ("avx2")))

// With AVX a register holds four doubles: two stages for both channels, the
// stages a few samples apart, so one operation steps both.
using Quad = __m256d;
struct QuadStage { Quad e, f, h, p, q, m0, m2; };

TONVAR_AVX2 inline Quad quadOf (Pair low, Pair high) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 ((__m128d) low), (__m128d) high, 1);
}

/** step() on two stages at once: the same operations lane by lane (no
    fused multiply-adds), so the same values to the bit. */
template <bool Plain>
TONVAR_AVX2 inline __attribute__ ((always_inline)) Quad step (const QuadStage& c, Quad x, Quad& s1, Quad& s2) noexcept
{
    const auto d = x - s2;
    const auto n1 = c.e * s1 + c.f * d;
    const auto n2 = (s2 + c.f * s1) + c.h * d;
    Quad y;
    if constexpr (Plain)
        y = (x + c.q * d) + c.p * s1;
    else
        y = ((c.m0 * x + c.m2 * s2) + c.q * d) + c.p * s1;
    s1 = n1;
    s2 = n2;
    return y;
}

// The wavefront's stages run this many samples apart: enough for a stage's
// output to be ready when the next one takes it.
constexpr int quadSkew = 3;

/** Step k of the wavefront: stage i takes sample k - quadSkew i. `Masked`
    while it fills or empties: a stage without a sample keeps its states. */
template <int N, bool Plain, bool Masked>
TONVAR_AVX2 inline __attribute__ ((always_inline)) void wavefrontStep (const QuadStage* c, Quad* s1, Quad* s2,
                                                                        Quad (*history)[quadSkew], Pair* buffer, int k,
                                                                        int n) noexcept
{
    constexpr int G = (N + 1) / 2;
    constexpr int fill = quadSkew * (N - 1);
    // Each stage's input: the first stage's from the buffer, every other's
    // what the stage before it gave quadSkew steps ago.
    Quad x[G];
    const auto first = (__m128d) (! Masked || k < n ? buffer[k] : Pair {});
    x[0] = _mm256_insertf128_pd (_mm256_castpd128_pd256 (first), _mm256_castpd256_pd128 (history[0][0]), 1);
#pragma GCC unroll 2
    for (int g = 1; g < G; ++g)
        x[g] = _mm256_permute2f128_pd (history[g - 1][0], history[g][0], 0x21);

    Quad y[G];
#pragma GCC unroll 2
    for (int g = 0; g < G; ++g)
    {
        if constexpr (Masked)
        {
            const long long lo = k - quadSkew * (2 * g) >= 0 && k - quadSkew * (2 * g) < n ? -1 : 0;
            const long long hi = 2 * g + 1 < N && k - quadSkew * (2 * g + 1) >= 0 && k - quadSkew * (2 * g + 1) < n ? -1 : 0;
            const auto mask = _mm256_castsi256_pd (_mm256_set_epi64x (hi, hi, lo, lo));
            auto a = s1[g], b = s2[g];
            y[g] = step<Plain> (c[g], x[g], a, b);
            s1[g] = _mm256_blendv_pd (s1[g], a, mask);
            s2[g] = _mm256_blendv_pd (s2[g], b, mask);
        }
        else
        {
            y[g] = step<Plain> (c[g], x[g], s1[g], s2[g]);
        }
    }

    if (! Masked || k >= fill)
    {
        const auto last = y[G - 1];
        buffer[k - fill] = (Pair) ((N - 1) % 2 == 0 ? _mm256_castpd256_pd128 (last) : _mm256_extractf128_pd (last, 1));
    }
#pragma GCC unroll 2
    for (int g = 0; g < G; ++g)
    {
#pragma GCC unroll 4
        for (int j = 0; j + 1 < quadSkew; ++j)
            history[g][j] = history[g][j + 1];
        history[g][quadSkew - 1] = y[g];
    }
}

/** runSkewedPass with two stages a register (stages 2j and 2j + 1 in group j;
    an odd last stage shares its register with a stage that does nothing).
    Stage i works on sample k - quadSkew i in step k; while the wavefront
    fills and empties, a stage without a sample keeps its states. The same
    output to the bit as the passes above. For `n` of at least
    quadSkew (N - 1). */
template <int N, bool Plain>
TONVAR_AVX2 void runWavefront (const Stage* stages, Pair* buffer, int n) noexcept
{
    constexpr int G = (N + 1) / 2;
    constexpr int fill = quadSkew * (N - 1);
    const Pair zero {};
    QuadStage c[G];
    Quad s1[G], s2[G], history[G][quadSkew];
    for (int g = 0; g < G; ++g)
    {
        const auto& lo = stages[2 * g];
        const bool real = 2 * g + 1 < N;
        const auto& hi = stages[real ? 2 * g + 1 : 2 * g];
        const auto pick = [real, zero] (Pair v) { return real ? v : zero; };
        c[g] = { quadOf (lo.e, pick (hi.e)), quadOf (lo.f, pick (hi.f)), quadOf (lo.h, pick (hi.h)),
                 quadOf (lo.p, pick (hi.p)), quadOf (lo.q, pick (hi.q)), quadOf (lo.m0, pick (hi.m0)),
                 quadOf (lo.m2, pick (hi.m2)) };
        const Pair hs1 = real ? Pair { hi.state[0], hi.state[1] } : zero;
        const Pair hs2 = real ? Pair { hi.state[2], hi.state[3] } : zero;
        s1[g] = quadOf (Pair { lo.state[0], lo.state[1] }, hs1);
        s2[g] = quadOf (Pair { lo.state[2], lo.state[3] }, hs2);
        for (int j = 0; j < quadSkew; ++j)
            history[g][j] = _mm256_setzero_pd();
    }

    // Filling, the stages all running, emptying.
    int k = 0;
    for (; k < fill; ++k)
        wavefrontStep<N, Plain, true> (c, s1, s2, history, buffer, k, n);
    for (; k < n; ++k)
        wavefrontStep<N, Plain, false> (c, s1, s2, history, buffer, k, n);
    for (; k < n + fill; ++k)
        wavefrontStep<N, Plain, true> (c, s1, s2, history, buffer, k, n);

    for (int i = 0; i < N; ++i)
    {
        const auto& q1 = s1[i / 2];
        const auto& q2 = s2[i / 2];
        const auto h1 = (Pair) (i % 2 == 0 ? _mm256_castpd256_pd128 (q1) : _mm256_extractf128_pd (q1, 1));
        const auto h2 = (Pair) (i % 2 == 0 ? _mm256_castpd256_pd128 (q2) : _mm256_extractf128_pd (q2, 1));
        stages[i].state[0] = h1[0];
        stages[i].state[1] = h1[1];
        stages[i].state[2] = h2[0];
        stages[i].state[3] = h2[1];
    }
}

#endif

/** Runs the samples through every stage given, a few stages a pass, the
    passes as even as they can be (five stages run as three and two). A
    long pass of several stages runs them as `way` says; every way gives
    the same output to the bit. */
void runStages (const Stage* stages, int count, Pair* buffer, int n, ZeroLatencyBands::Passes way) noexcept
{
    using Passes = ZeroLatencyBands::Passes;
    // Below this the skewed passes' filling and emptying cost more than the
    // overlap wins (the gliding bands' sub-blocks are shorter).
    constexpr int longPass = 32;
    while (count > 0)
    {
        const auto passes = (count + stagesPerPass - 1) / stagesPerPass;
        const auto now = (count + passes - 1) / passes;
        const bool plain = std::all_of (stages, stages + now, [] (const Stage& st) { return st.plain; });
        const auto kind = now * 2 + (plain ? 1 : 0);
        if (n < longPass || now == 1 || way == Passes::perSample)
        {
            switch (kind)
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
        }
#if defined(__x86_64__)
        else if (way == Passes::avx2)
        {
            switch (kind)
            {
                case 4:  runWavefront<2, false> (stages, buffer, n); break;
                case 5:  runWavefront<2, true> (stages, buffer, n); break;
                case 6:  runWavefront<3, false> (stages, buffer, n); break;
                case 7:  runWavefront<3, true> (stages, buffer, n); break;
                case 9:  runWavefront<4, true> (stages, buffer, n); break;
                default: runWavefront<4, false> (stages, buffer, n); break;
            }
        }
#endif
        else
        {
            switch (kind)
            {
                case 4:  runSkewedPass<2, false> (stages, buffer, n); break;
                case 5:  runSkewedPass<2, true> (stages, buffer, n); break;
                case 6:  runSkewedPass<3, false> (stages, buffer, n); break;
                case 7:  runSkewedPass<3, true> (stages, buffer, n); break;
                case 9:  runSkewedPass<4, true> (stages, buffer, n); break;
                default: runSkewedPass<4, false> (stages, buffer, n); break;
            }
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

bool ZeroLatencyBands::hasAvx2Build() noexcept
{
#if defined(__x86_64__)
    static const bool avx2 = [] {
        __builtin_cpu_init(); // this may run before the library's own constructors
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

void ZeroLatencyBands::usePasses (Passes p) noexcept
{
    passes = p == Passes::avx2 && ! hasAvx2Build() ? Passes::skewed : p;
}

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
        runStages (chain, chained, signal, L, passes);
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

            runStages (chain, chained, signal, L, passes);
            chained = 0;
            Stage own[4];
            for (int s = 0; s < b.numStages; ++s)
                own[s] = Stage::from (b.stages[(size_t) s], &b.state[s][0][0]);
            std::copy (signal, signal + L, copy);
            runStages (own, b.numStages, copy, L, passes);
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
        runStages (chain, chained, signal, L, passes);

        writeStretch (signal, left, right, L);
    }
}
} // namespace tonvar
