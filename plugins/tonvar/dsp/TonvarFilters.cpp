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

ZeroLatencyBands::ZeroLatencyBands() : aheadCoefficients (std::make_unique<AheadCoefficients>()) {}

ZeroLatencyBands::~ZeroLatencyBands() = default;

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
// and longer steps of its design are heard as a roughness under the glide.
// Each step of its design steps what the band lifts by the glide's move over
// the sub-block, which against a clean tone is sharper the higher the rate:
// in sub-blocks of 8, a bell at +24 dB near a 220 Hz tone gliding at an
// automation's pace stepped 5 times the tone's own sharpest step at 96 kHz.)
constexpr int subBlock = 2;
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
    bit. For `n` of at least skew (N - 1). Its code starts on a cache line:
    placed as the linker happened to place it, its loop ran a tenth slower. */
template <int N, bool Plain>
__attribute__ ((aligned (64))) void runSkewedPass (const Stage* stages, Pair* buffer, int n) noexcept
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

// With AVX a register holds four doubles: two samples of both channels.
using Quad = __m256d;

// How many samples ahead the look-ahead passes work each stage's states:
// two leave the states' loop the longest wait of a step, eight cost more
// multiplies a sample than four.
constexpr int aheadSamples = 4;

// ---------------------------------------------------------------------------
// Looking ahead: each stage's states worked several samples at a time.

/** A stage as a state-space system of its two states S = (s1, s2), the step
    above with its terms gathered:
        S' = A S + B x,  y = C S + D x,
        A = I + E,  E = [e - 1, -f; f, -h],  B = (f, h),  C = (p, m2 - q),  D = m0 + q.
    K samples on:
        S[n + K] = S[n] + (A^K - I) S[n] + sum_j A^(K-1-j) B x[n + j],
        y[n + j] = C A^j S[n] + sum_(i<j) C A^(j-1-i) B x[n + i] + D x[n + j].
    A state's own loop then waits on three operations every K samples, not
    every sample; the outputs come off the states at the start of the K and
    wait on nothing of their own. A^K - I is worked from E (small where the
    stage's frequency is low) so that the states keep their low bits as the
    step's s2 + increment does. */
template <int K>
struct AheadStage
{
    double a[2][2];    // A^K - I
    double m[2][K];    // the weight of input j in the states K samples on
    double c[K][2];    // the states' weights in output j
    double d[K][K];    // the weight of input i in output j (i <= j)

    static AheadStage from (const Stage& st) noexcept
    {
        const double e = st.e[0], f = st.f[0], h = st.h[0];
        const double E[2][2] = { { e - 1.0, -f }, { f, -h } };
        const double B[2] = { f, h };
        const double C[2] = { st.p[0], st.m2[0] - st.q[0] };
        const double D = st.m0[0] + st.q[0];
        // P[j] = A^j - I, P[j + 1] = P[j] + E + E P[j].
        double P[K + 1][2][2] {};
        for (int j = 0; j < K; ++j)
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    P[j + 1][r][c] = (P[j][r][c] + E[r][c]) + (E[r][0] * P[j][0][c] + E[r][1] * P[j][1][c]);
        const auto power = [&P] (int j, int r, int c) { return P[j][r][c] + (r == c ? 1.0 : 0.0); };

        AheadStage s {};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                s.a[r][c] = P[K][r][c];
        for (int j = 0; j < K; ++j)
            for (int r = 0; r < 2; ++r)
                s.m[r][j] = power (K - 1 - j, r, 0) * B[0] + power (K - 1 - j, r, 1) * B[1];
        for (int j = 0; j < K; ++j)
            for (int c = 0; c < 2; ++c)
                s.c[j][c] = C[0] * power (j, 0, c) + C[1] * power (j, 1, c);
        for (int j = 0; j < K; ++j)
        {
            s.d[j][j] = D;
            for (int i = 0; i < j; ++i)
            {
                const auto b0 = power (j - 1 - i, 0, 0) * B[0] + power (j - 1 - i, 0, 1) * B[1];
                const auto b1 = power (j - 1 - i, 1, 0) * B[0] + power (j - 1 - i, 1, 1) * B[1];
                s.d[j][i] = C[0] * b0 + C[1] * b1;
            }
        }
        return s;
    }
};

/** A stage's look-ahead coefficients with the time in the register: an AVX2
    register holds two samples of both channels (or s1 and s2 of both), so
    every lane does work whatever the number of stages. */
template <int K>
struct PackedStage
{
    Quad a0, a1;               // (A^K - I) s1's and s2's weights in (s1, s2)
    Quad m[K];                 // input i's weights in (s1, s2) K samples on
    Quad c0[K / 2], c1[K / 2]; // s1's and s2's weights in (y 2p, y 2p+1)
    Quad dx[K / 2][K];         // input i's weights in (y 2p, y 2p+1), i <= 2p
    Quad d;                    // each input's own weight in its output
};

TONVAR_AVX2 inline __attribute__ ((always_inline)) Quad halves (double lo, double hi) noexcept
{
    return _mm256_set_pd (hi, hi, lo, lo);
}

template <int K>
TONVAR_AVX2 inline __attribute__ ((always_inline)) PackedStage<K> packedOf (const AheadStage<K>& s) noexcept
{
    PackedStage<K> r;
    r.a0 = halves (s.a[0][0], s.a[1][0]);
    r.a1 = halves (s.a[0][1], s.a[1][1]);
    for (int i = 0; i < K; ++i)
        r.m[i] = halves (s.m[0][i], s.m[1][i]);
    for (int p = 0; p < K / 2; ++p)
    {
        r.c0[p] = halves (s.c[2 * p][0], s.c[2 * p + 1][0]);
        r.c1[p] = halves (s.c[2 * p][1], s.c[2 * p + 1][1]);
        for (int i = 0; i < K; ++i)
            r.dx[p][i] = i < 2 * p ? halves (s.d[2 * p][i], s.d[2 * p + 1][i])
                                   : i == 2 * p ? halves (0.0, s.d[2 * p + 1][i]) : _mm256_setzero_pd();
    }
    r.d = _mm256_set1_pd (s.d[0][0]);
    return r;
}

/** K samples of one stage in place, two to a register: `io` holds the K
    samples of both channels, `state` s1 and s2 of both. The samples' copies
    in both halves of a register come straight from memory (a load, not a
    shuffle). */
template <int K>
TONVAR_AVX2 inline __attribute__ ((always_inline)) void packedStep (const PackedStage<K>& c, double* io, Quad& state) noexcept
{
    constexpr int P = K / 2;
    const auto b1 = _mm256_permute2f128_pd (state, state, 0x00);
    const auto b2 = _mm256_permute2f128_pd (state, state, 0x11);
    Quad x[P], bx[K];
#pragma GCC unroll 2
    for (int p = 0; p < P; ++p)
        x[p] = _mm256_loadu_pd (io + 4 * p);
#pragma GCC unroll 4
    for (int i = 0; i < K; ++i)
        bx[i] = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (io + 2 * i));
#pragma GCC unroll 2
    for (int p = 0; p < P; ++p)
    {
        auto v = (c.c0[p] * b1 + c.c1[p] * b2) + c.d * x[p];
#pragma GCC unroll 4
        for (int i = 0; i <= 2 * p; ++i)
            v += c.dx[p][i] * bx[i];
        _mm256_storeu_pd (io + 4 * p, v);
    }
    auto u = c.m[0] * bx[0];
#pragma GCC unroll 4
    for (int i = 1; i < K; ++i)
        u += c.m[i] * bx[i];
    state = (state + u) + (c.a0 * b1 + c.a1 * b2);
}

/** Step b of the packed look-ahead pass: stage i works block b - i of the
    buffer in place, which stage i - 1 gave in the step before, so that the
    stages of a step do not wait for each other. `Masked` while it fills or
    empties: a stage without a block keeps its states. */
template <int N, int K, bool Masked>
TONVAR_AVX2 inline __attribute__ ((always_inline)) void packedWavefrontStep (const PackedStage<K>* c, Quad* state,
                                                                              double* io, int b, int blocks) noexcept
{
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
    {
        if (Masked && (b - i < 0 || b - i >= blocks))
            continue;
        packedStep<K> (c[i], io + 2 * K * (b - i), state[i]);
    }
}

/** Where the look-ahead passes keep their coefficients while the stages stay
    as they are: worked out again only for a place of the chain whose stage
    changed, not every block. */
struct PackedSlots
{
    PackedStage<aheadSamples> slot[maxStages]; // first: see AheadCoefficients
    double key[maxStages][7] {};                // the stage each slot was worked from
    bool known[maxStages] {};

    TONVAR_AVX2 const PackedStage<aheadSamples>* take (const Stage* stages, int at, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& st = stages[i];
            const double now[7] = { st.e[0], st.f[0], st.h[0], st.p[0], st.q[0], st.m0[0], st.m2[0] };
            auto* was = key[at + i];
            if (known[at + i] && std::equal (now, now + 7, was))
                continue;
            slot[at + i] = packedOf<aheadSamples> (AheadStage<aheadSamples>::from (st));
            std::copy (now, now + 7, was);
            known[at + i] = true;
        }
        return slot + at;
    }
};

/** The look-ahead pass with the time in the register, the stages skewed
    by a block each. Runs the first n - n % K samples. */
template <int N, int K>
TONVAR_AVX2 void runPacked (const Stage* stages, const PackedStage<K>* c, Pair* buffer, int n) noexcept
{
    const int blocks = n / K;
    Quad state[N];
    for (int i = 0; i < N; ++i)
        state[i] = _mm256_loadu_pd (stages[i].state);
    auto* io = reinterpret_cast<double*> (buffer);
    int b = 0;
    for (; b < std::min (N - 1, blocks); ++b)
        packedWavefrontStep<N, K, true> (c, state, io, b, blocks);
    for (; b < blocks; ++b)
        packedWavefrontStep<N, K, false> (c, state, io, b, blocks);
    for (; b < blocks + N - 1; ++b)
        packedWavefrontStep<N, K, true> (c, state, io, b, blocks);

    for (int i = 0; i < N; ++i)
        _mm256_storeu_pd (stages[i].state, state[i]);
}

/** A pass of one to four stages (at place `at` of the chain) looking ahead,
    over a whole number of blocks. */
void runAheadPass (const Stage* stages, int count, int at, PackedSlots& slots, Pair* buffer, int n) noexcept
{
    const auto* c = slots.take (stages, at, count);
    switch (count)
    {
        case 1:  runPacked<1, aheadSamples> (stages, c, buffer, n); break;
        case 2:  runPacked<2, aheadSamples> (stages, c, buffer, n); break;
        case 3:  runPacked<3, aheadSamples> (stages, c, buffer, n); break;
        default: runPacked<4, aheadSamples> (stages, c, buffer, n); break;
    }
}
#else
struct PackedSlots
{
};
#endif

/** A pass of one to four stages, one sample through all of them after the
    other; `kind` is the stages' number times two, plus one when all are plain. */
void runPerSample (const Stage* stages, int kind, Pair* buffer, int n) noexcept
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

/** Runs the samples through every stage given, a few stages a pass, the
    passes as even as they can be (five stages run as three and two). A
    long pass of several stages runs them as `way` says (looking ahead with
    the coefficients kept in `slots`). */
void runStages (const Stage* stages, int count, Pair* buffer, int n, ZeroLatencyBands::Passes way,
                PackedSlots* slots = nullptr) noexcept
{
    using Passes = ZeroLatencyBands::Passes;
    // Below this the skewed passes' filling and emptying cost more than the
    // overlap wins (the gliding bands' sub-blocks are shorter).
    constexpr int longPass = 32;
    for (int at = 0; count > 0;)
    {
        const auto passes = (count + stagesPerPass - 1) / stagesPerPass;
        const auto now = (count + passes - 1) / passes;
        const bool plain = std::all_of (stages, stages + now, [] (const Stage& st) { return st.plain; });
        const auto kind = now * 2 + (plain ? 1 : 0);
        // (A lone stage gains from looking ahead too: its own loop is all
        // there is to wait on.)
        const bool ahead = way == Passes::ahead && slots != nullptr;
        if (n < longPass || (now == 1 && ! ahead) || way == Passes::perSample)
        {
            runPerSample (stages, kind, buffer, n);
        }
#if defined(__x86_64__)
        else if (ahead)
        {
            const int whole = n - n % aheadSamples;
            runAheadPass (stages, now, at, *slots, buffer, whole);
            // What is left of the stretch, one sample at a time from the
            // states the blocks left.
            if (whole < n)
                runPerSample (stages, kind, buffer + whole, n - whole);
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
        at += now;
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

/** The pairs back into the channels, rounded to float and then times
    `gain` (a float multiply, as one after the conversion would be). */
void writeStretch (const Pair* signal, float* left, float* right, int n, float gain) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    // Four frames at a time, narrowed and taken apart in registers (the same
    // rounding as the loops below).
    if (right != nullptr)
    {
        const auto g = _mm_set1_ps (gain);
        for (; k + 4 <= n; k += 4)
        {
            const auto* d = reinterpret_cast<const double*> (signal + k);
            auto ab = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (d)), _mm_cvtpd_ps (_mm_load_pd (d + 2)));
            auto cd = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (d + 4)), _mm_cvtpd_ps (_mm_load_pd (d + 6)));
            if (gain != 1.0f)
            {
                ab = _mm_mul_ps (ab, g);
                cd = _mm_mul_ps (cd, g);
            }
            _mm_storeu_ps (left + k, _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (right + k, _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (3, 1, 3, 1)));
        }
    }
#endif
    for (int i = k; i < n; ++i)
        left[i] = (float) signal[i][0] * gain;
    if (right != nullptr)
        for (int i = k; i < n; ++i)
            right[i] = (float) signal[i][1] * gain;
}
} // namespace

// The look-ahead passes' coefficients, kept from block to block while the
// bands stand still.
struct AheadCoefficients
{
    // The stretch the look-ahead passes run in place, right before the
    // coefficients of the chain's first stages: together under 4 KB, so that
    // no coefficient's load shares the low twelve bits of the address with a
    // store into the stretch (which made the loop wait on the stores, by a
    // tenth or more, wherever the stack happened to lie against the heap).
    static constexpr int stretch = 128;
    alignas (64) Pair signal[stretch];
    PackedSlots slots;
};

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
    passes = p == Passes::ahead && ! hasAvx2Build() ? Passes::skewed : p;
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

void ZeroLatencyBands::processStill (float* const* channels, int numChannels, int numSamples, float gain) noexcept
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
    if (numChannels <= 0)
        return;
    if (chained == 0)
    {
        if (gain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (channels[ch], gain, numSamples);
        return;
    }

    const bool inPlace = passes == Passes::ahead;
    Pair own[256];
    auto* signal = inPlace ? aheadCoefficients->signal : own;
    const int stretch = inPlace ? AheadCoefficients::stretch : 256;
    for (int start = 0; start < numSamples; start += stretch)
    {
        const auto L = juce::jmin (stretch, numSamples - start);
        auto* left = channels[0] + start;
        auto* right = numChannels > 1 ? channels[1] + start : nullptr;
        readStretch (left, right, signal, L);
        runStages (chain, chained, signal, L, passes, &aheadCoefficients->slots);
        writeStretch (signal, left, right, L, gain);
    }
}

void ZeroLatencyBands::process (float* const* channels, int numChannels, int numSamples, float gain) noexcept
{
    if (standsStill())
    {
        processStill (channels, numChannels, numSamples, gain);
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

        writeStretch (signal, left, right, L, gain);
    }
}
} // namespace tonvar
