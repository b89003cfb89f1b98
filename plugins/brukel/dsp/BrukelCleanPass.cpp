#include "plugins/brukel/dsp/BrukelCleanPass.h"

#if defined(__SSE4_1__)
 #include "plugins/brukel/dsp/BrukelLanes.h"

 #include <algorithm>
 #include <atomic>
 #include <cstddef>
 #include <cstring>
 #include <type_traits>

 #include <immintrin.h>

// (See BrukelLanes.h: eight-lane vectors pass only inside the AVX2 build.)
 #pragma GCC diagnostic ignored "-Wpsabi"

namespace brukel
{
namespace
{
template <typename F, typename I>
[[gnu::always_inline]] inline F loadLanes (const float* x, int count) noexcept
{
    F v = {};
    if (count == (int) (sizeof (F) / sizeof (float)))
        std::memcpy (&v, x, sizeof (F));
    else
        std::memcpy (&v, x, sizeof (float) * (size_t) count);
    return v;
}

template <typename F>
[[gnu::always_inline]] inline void storeLanes (float* y, F v, int count) noexcept
{
    if (count == (int) (sizeof (F) / sizeof (float)))
        std::memcpy (y, &v, sizeof (F));
    else
        std::memcpy (y, &v, sizeof (float) * (size_t) count);
}

template <typename F, typename I>
[[gnu::always_inline]] inline float largestLane (F v) noexcept
{
    float r = v[0];
    for (int k = 1; k < (int) (sizeof (F) / sizeof (float)); ++k)
        r = std::max (r, v[k]);
    return r;
}

// (GCC cannot see that every entry of the stages' arrays a stage reads was
// written by the stage before, a turn earlier.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

/** The work beside the attack and release chain in eight stages, each a
    group's vector at a time, its result kept here for the next stage: the
    level, its logarithm's exponent and mantissa, the mantissa's ratio, the
    level in dB, the curve's target and its attack and release parts; then the
    gain's power of two in two stages and the audio. On the pass's stack. */
struct StageResults
{
    alignas (32) float mantissas[256], ratios[256], levels[256];
    alignas (32) int exponents[256];
    alignas (32) float targets[256], attackParts[256], releaseParts[256];
    alignas (32) float wholes[256], fractions[256], audibles[256], gains[256];
};

/** The eight stages over one chunk, each on group h (L samples from h * L,
    fewer in the chunk's last), with the peaks and the smallest gain they
    gather. */
template <typename F, typename I>
struct Stages
{
    static constexpr int L = (int) (sizeof (F) / sizeof (float));

    const CleanPass& c; // the pass's copy, which the stores cannot alias
    StageResults& r;
    int n;
    F peak0 {}, peak1 {}, least {};

    [[gnu::always_inline]] int countOf (int j) const noexcept { return std::min (L, n - j * L); }

    [[gnu::always_inline]] static F load (const float* x) noexcept
    {
        F v;
        std::memcpy (&v, x, sizeof (v));
        return v;
    }

    template <typename V>
    [[gnu::always_inline]] static void store (void* y, const V& v) noexcept
    {
        std::memcpy (y, &v, sizeof (v));
    }

    [[gnu::always_inline]] void levelOf (std::ptrdiff_t h) noexcept
    {
        const std::ptrdiff_t i0 = h * L;
        const int count = countOf ((int) h);
        const F a0 = lanes::magnitude<F, I> (loadLanes<F, I> (c.x0 + i0, count));
        const F a1 = lanes::magnitude<F, I> (loadLanes<F, I> (c.x1 + i0, count));
        peak0 = lanes::larger<F, I> (peak0, a0);
        peak1 = lanes::larger<F, I> (peak1, a1);
        store (c.louder + i0, lanes::larger<F, I> (a0, a1));
    }

    [[gnu::always_inline]] void logarithmSplitOf (std::ptrdiff_t h) noexcept
    {
        const std::ptrdiff_t i0 = h * L;
        const auto parts = lanes::log2Split<F, I> (lanes::larger<F, I> (load (c.louder + i0), F {} + 1.0e-6f));
        store (r.exponents + i0, parts.e);
        store (r.mantissas + i0, parts.m);
    }

    [[gnu::always_inline]] void ratioOf (std::ptrdiff_t h) noexcept
    {
        const std::ptrdiff_t i0 = h * L;
        store (r.ratios + i0, lanes::log2Ratio (load (r.mantissas + i0)));
    }

    [[gnu::always_inline]] void decibelsOf (std::ptrdiff_t h) noexcept
    {
        // The level in dB, -120 below 1e-6 (from its logarithm on).
        const std::ptrdiff_t i0 = h * L;
        I e;
        std::memcpy (&e, r.exponents + i0, sizeof (e));
        const F floorDb = F {} - 120.0f, lv = load (c.louder + i0);
        const F db = lanes::larger<F, I> (6.02059991f * lanes::log2Series<F, I> (load (r.ratios + i0), e), floorDb);
        store (r.levels + i0, lanes::pick<F, I> ((I) (lv >= 1.0e-6f), db, floorDb));
    }

    [[gnu::always_inline]] void targetOf (std::ptrdiff_t h) noexcept
    {
        const std::ptrdiff_t i0 = h * L;
        const F t = lanes::kneeTarget<F, I> (load (r.levels + i0), c.threshold, c.half, c.slope, c.kneeScale);
        store (r.targets + i0, t);
        store (r.attackParts + i0, c.attackKeep * t);
        store (r.releaseParts + i0, c.releaseKeep * t);
    }

    [[gnu::always_inline]] void powerSplitOf (std::ptrdiff_t h) noexcept
    {
        // The gain in dB as a linear gain, 0 at -100 dB and below (the
        // whole part and the rest of its power of two; then the power).
        const std::ptrdiff_t i0 = h * L;
        const F db = loadLanes<F, I> (c.gainDbs + i0, countOf ((int) h));
        least = lanes::smaller<F, I> (least, db);
        const F zero = {};
        store (r.audibles + i0, lanes::pick<F, I> ((I) (db > -100.0f), zero + 1.0f, zero));
        const auto parts = lanes::exp2Split<F, I> (db * 0.166096405f);
        store (r.wholes + i0, parts.n);
        store (r.fractions + i0, parts.f);
    }

    [[gnu::always_inline]] void gainOf (std::ptrdiff_t h) noexcept
    {
        const std::ptrdiff_t i0 = h * L;
        store (r.gains + i0, lanes::exp2Finish<F, I> ({ load (r.wholes + i0), load (r.fractions + i0) }) * load (r.audibles + i0));
    }

    [[gnu::always_inline]] void audioOf (std::ptrdiff_t h) noexcept
    {
        const std::ptrdiff_t i0 = h * L;
        const int count = countOf ((int) h);
        const F gain = load (r.gains + i0);
        if (! c.audio)
        {
            std::memcpy (c.gains + i0, &gain, sizeof (float) * (size_t) count);
            return;
        }
        const auto out = [&] (const float* x, float* y) {
            const F v = loadLanes<F, I> (x + i0, count);
            storeLanes (y + i0, (c.makeup * (gain * v) - v) * c.mix + v, count);
        };
        out (c.x0, c.y0);
        if (c.y1 != nullptr)
            out (c.x1, c.y1);
    }
};

/** The chain's step at sample i: the gain in dB from the one before, by the
    attack's or the release's coefficient as the target lies below or above
    it. Both candidates and the one kept by a blend on the comparison: a
    multiply, an add and the blend, 7 cycles. (A permute that puts the kept
    one of a pair in place takes fewer instructions but costs 11 on a Zen 3,
    its latency and the moves between the processor's arithmetic and its
    shuffles.) */
template <int L>
[[gnu::always_inline]] inline void chainStep (__m128& g, __m128 ac, __m128 rc, const StageResults& r, float* gainDbs,
                                              std::ptrdiff_t i) noexcept
{
    if constexpr (L == 8)
    {
        // Written out (AVX), each load inside the operation that uses
        // it. The products and sums in the other order are the same to
        // the bit, and g > t is t < g; the lanes above the first stay 0.
        __m128 attacked, released, falling;
        __asm__ ("vmulss %[g], %[ac], %[a]\n\t"
                 "vmulss %[g], %[rc], %[r]\n\t"
                 "vaddss %[ap], %[a], %[a]\n\t"
                 "vaddss %[rp], %[r], %[r]\n\t"
                 "vcmpss $0x0e, %[t], %[g], %[m]\n\t"
                 "vblendvps %[m], %[a], %[r], %[g]\n\t"
                 "vmovss %[g], %[out]"
                 : [g] "+x" (g), [a] "=&x" (attacked), [r] "=&x" (released), [m] "=&x" (falling), [out] "=m" (gainDbs[i])
                 : [ac] "x" (ac), [rc] "x" (rc), [ap] "m" (r.attackParts[i]), [rp] "m" (r.releaseParts[i]), [t] "m" (r.targets[i]));
        return;
    }
    const __m128 t = _mm_load_ss (r.targets + i);
    const __m128 attacked = _mm_add_ss (_mm_load_ss (r.attackParts + i), _mm_mul_ss (ac, g));
    const __m128 released = _mm_add_ss (_mm_load_ss (r.releaseParts + i), _mm_mul_ss (rc, g));
    // (A whole-register comparison: the lanes above the first do not
    // matter, and the one of a single lane costs a merge.)
    g = _mm_blendv_ps (released, attacked, _mm_cmplt_ps (t, g));
    _mm_store_ss (gainDbs + i, g);
}

/** A software pipeline over the chunk: turn j runs the chain through group
    j, and between its steps each stage on its own group, five groups ahead
    down to four behind, so that every stage's input was made a turn before.
    The processor takes instructions into its window in their order and lets
    them go in that order: were the stages of one group worked out in one
    turn, the window would fill waiting on their own chain (a division, the
    series, the curve: longer than a group's attack and release), and the
    chain's steps in one piece would fill its queues. At either end of the
    chunk the stages whose group lies outside it are left out. */
template <typename F, typename I>
[[gnu::always_inline]] inline void runPipeline (Stages<F, I>& s, __m128& g) noexcept
{
    constexpr int L = Stages<F, I>::L;
    const int groups = (s.n + L - 1) / L;
    const __m128 ac = _mm_set_ss (s.c.attackCoefficient), rc = _mm_set_ss (s.c.releaseCoefficient);
    const auto step = [&] (std::ptrdiff_t i) { chainStep<L> (g, ac, rc, s.r, s.c.gainDbs, i); };
    const auto within = [groups] (std::ptrdiff_t h) { return (std::size_t) h < (std::size_t) groups; };
    // One turn, as a macro (a lambda would keep the gain in memory);
    // `checked` leaves out what lies outside the chunk, at its ends.
#define BRUKEL_CHAIN(k)                                        \
    if constexpr (L == 8)                                      \
    {                                                          \
        if (! checked || (k) < steps)                          \
            step (i0 + (k));                                   \
    }                                                          \
    else if constexpr ((k) % 2 == 0)                           \
    {                                                          \
        if (! checked || (k) / 2 < steps)                      \
            step (i0 + (k) / 2);                               \
    }
#define BRUKEL_STAGE(stage, h)        \
    if (! checked || within (h))      \
        s.stage (h);
#define BRUKEL_TURN(isChecked)                                                  \
    {                                                                          \
        constexpr bool checked = isChecked;                                    \
        const std::ptrdiff_t i0 = j * L;                                       \
        const int steps = ! checked || within (j) ? s.countOf ((int) j) : 0;   \
        BRUKEL_CHAIN (0) BRUKEL_STAGE (levelOf, j + 5)                         \
        BRUKEL_CHAIN (1) BRUKEL_STAGE (logarithmSplitOf, j + 4)                \
        BRUKEL_CHAIN (2) BRUKEL_STAGE (ratioOf, j + 3)                         \
        BRUKEL_CHAIN (3) BRUKEL_STAGE (decibelsOf, j + 2)                      \
        BRUKEL_CHAIN (4) BRUKEL_STAGE (targetOf, j + 1)                        \
        BRUKEL_CHAIN (5) BRUKEL_STAGE (powerSplitOf, j - 2)                    \
        BRUKEL_CHAIN (6) BRUKEL_STAGE (gainOf, j - 3)                          \
        BRUKEL_CHAIN (7) BRUKEL_STAGE (audioOf, j - 4)                         \
    }
    for (std::ptrdiff_t j = -5; j < groups + 4; ++j)
    {
        if (j >= 4 && j + 5 < groups)
            BRUKEL_TURN (false)
        else
            BRUKEL_TURN (true)
    }
#undef BRUKEL_TURN
#undef BRUKEL_STAGE
#undef BRUKEL_CHAIN
}

template <typename F, typename I>
[[gnu::always_inline]] inline float smallestLane (F v) noexcept
{
    float r = v[0];
    for (int k = 1; k < (int) (sizeof (F) / sizeof (float)); ++k)
        r = std::min (r, v[k]);
    return r;
}

/** One chunk of the clean character in one loop. The attack and release
    carry each sample's gain to the next (about seven cycles a sample that
    nothing can shorten without changing its rounding); the rest has no such
    chain, so each turn of the loop works out the next group's targets and the
    gains and audio of groups before a vector at a time while the chain runs
    through this group, spread between the chain's steps. */
template <typename F, typename I>
[[gnu::always_inline]] inline void fullPassIn (CleanPass& p) noexcept
{
    // Read from a copy the stores cannot alias.
    const CleanPass c = p;
    StageResults results;
    Stages<F, I> stages { c, results, c.n };
    __m128 g = _mm_set_ss (c.gainDb);

    runPipeline (stages, g);

    p.gainDb = _mm_cvtss_f32 (g);
    p.peak0 = largestLane<F, I> (stages.peak0);
    p.peak1 = largestLane<F, I> (stages.peak1);
    p.minGainDb = smallestLane<F, I> (stages.least);
}

/** Whether any lane of a comparison's mask is set. */
template <typename F, typename I>
[[gnu::always_inline]] inline bool anyLane (I mask) noexcept
{
    int bits;
    if constexpr (sizeof (F) == 32)
        __asm__ ("vmovmskps %1, %0" : "=r" (bits) : "x" (mask)); // (AVX: inlined only into the AVX2 build)
    else
        bits = _mm_movemask_ps ((__m128) mask);
    return bits != 0;
}

template <typename F, typename I>
[[gnu::always_inline]] inline void cleanPassIn (CleanPass& p) noexcept
{
    if (p.quietLevel <= 0.0f)
    {
        fullPassIn<F, I> (p);
        return;
    }

    // Resting (the gain where a quiet key leaves it, 0 dB): each group whose
    // key lies under the knee takes no level, curve or power, its gain is 1
    // and stays, and its audio is written as it is read. From the first
    // group that is not quiet on, the full pass takes the rest of the chunk
    // (the gain there starting from its rest, as it would have stayed).
    constexpr int L = (int) (sizeof (F) / sizeof (float));
    // Read from a copy the stores cannot alias.
    const CleanPass c = p;
    const int n = c.n, whole = n / L;
    const F m = F {} + c.makeup, mix = F {} + c.mix, resting = F {} + c.gainDb, one = F {} + 1.0f;
    F peak0 = {}, peak1 = {};
    // One group of `count` samples from i0: false where it is not quiet.
    const auto rest = [&] (int i0, int count, auto full) {
        // (A whole group's count is a constant, so its loads and stores are plain.)
        const int k = decltype (full)::value ? L : count;
        const F v0 = loadLanes<F, I> (c.x0 + i0, k), v1 = loadLanes<F, I> (c.x1 + i0, k);
        const F a0 = lanes::magnitude<F, I> (v0), a1 = lanes::magnitude<F, I> (v1);
        const F lv = lanes::larger<F, I> (a0, a1);
        if (anyLane<F, I> (lv >= c.quietLevel))
            return false;
        peak0 = lanes::larger<F, I> (peak0, a0);
        peak1 = lanes::larger<F, I> (peak1, a1);
        std::memcpy (c.louder + i0, &lv, sizeof (lv));
        storeLanes (c.gainDbs + i0, resting, k);
        if (! c.audio)
            storeLanes (c.gains + i0, one, k);
        else
        {
            storeLanes (c.y0 + i0, (m * v0 - v0) * mix + v0, k);
            if (c.y1 != nullptr)
                storeLanes (c.y1 + i0, (m * v1 - v1) * mix + v1, k);
        }
        return true;
    };
    int i0 = 0;
    for (int j = 0; j < whole && rest (i0, L, std::true_type {}); ++j)
        i0 += L;
    if (i0 == whole * L && i0 < n && rest (i0, n - i0, std::false_type {}))
        i0 = n;

    const float restPeak0 = largestLane<F, I> (peak0), restPeak1 = largestLane<F, I> (peak1);
    p.minGainDb = c.gainDb; // 0, the rest
    p.peak0 = restPeak0;
    p.peak1 = restPeak1;
    if (i0 < n)
    {
        // (The rest's gains, all 0 dB, leave the pass's smallest gain as it is.)
        CleanPass q = c;
        q.x0 += i0;
        q.x1 += i0;
        q.y0 += i0;
        q.y1 = c.y1 != nullptr ? c.y1 + i0 : nullptr;
        q.n = n - i0;
        q.louder += i0;
        q.gainDbs += i0;
        q.gains += i0;
        fullPassIn<F, I> (q);
        p.gainDb = q.gainDb;
        p.minGainDb = q.minGainDb;
        p.peak0 = std::max (restPeak0, q.peak0);
        p.peak1 = std::max (restPeak1, q.peak1);
    }
}

__attribute__ ((target ("avx2"))) void cleanPassWide (CleanPass& p) noexcept
{
    cleanPassIn<lanes::Float8, lanes::Int8> (p);
}

void cleanPassNarrow (CleanPass& p) noexcept
{
    cleanPassIn<lanes::Float4, lanes::Int4> (p);
}

// Eight lanes where the processor has AVX2, four elsewhere (or when asked).
const bool hasWideLanes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
std::atomic<bool> wideLanes { hasWideLanes };
#pragma GCC diagnostic pop
} // namespace

void runCleanPass (CleanPass& p) noexcept
{
    (wideLanes.load (std::memory_order_relaxed) ? cleanPassWide : cleanPassNarrow) (p);
}

bool useWideCleanLanes (bool wide) noexcept
{
    wideLanes.store (wide && hasWideLanes);
    return wideLanes.load();
}
} // namespace brukel
#endif
