#include "plugins/common/PartitionedConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace tolva
{
namespace
{
// Four bins at a time: SSE on every x86-64, NEON on arm64.
using Four = float __attribute__ ((vector_size (16)));

/** Pairs of spectra (an input block's and a partition's) whose products are
    summed into one output, in order. */
struct Products
{
    static constexpr int most = 8;
    const float* xRe[most];
    const float* xIm[most];
    const float* hRe[most];
    const float* hIm[most];
    int count = 0;
};

/** y += the products' sum, each bin's sum kept in registers across the
    products instead of going through memory after each: the same additions in
    the same order as one multiplyAdd per product. */
template <typename V, int width>
__attribute__ ((always_inline)) inline void sumProducts (float* yRe, float* yIm, const Products& p, int from, int bins) noexcept
{
    for (int b = from; b + width <= bins; b += width)
    {
        V re, im;
        std::memcpy (&re, yRe + b, sizeof (V));
        std::memcpy (&im, yIm + b, sizeof (V));
        for (int k = 0; k < p.count; ++k)
        {
            V xr, xi, hr, hi;
            std::memcpy (&xr, p.xRe[k] + b, sizeof (V));
            std::memcpy (&xi, p.xIm[k] + b, sizeof (V));
            std::memcpy (&hr, p.hRe[k] + b, sizeof (V));
            std::memcpy (&hi, p.hIm[k] + b, sizeof (V));
            re = re + xr * hr - xi * hi;
            im = im + xr * hi + xi * hr;
        }
        std::memcpy (yRe + b, &re, sizeof (V));
        std::memcpy (yIm + b, &im, sizeof (V));
    }
}

using Eight = float __attribute__ ((vector_size (32)));

// Eight bins at a time where the machine has AVX (no fused multiply-adds: the
// sums round as the four-bin ones do).
__attribute__ ((target ("avx"))) void sumProductsAvx (float* yRe, float* yIm, const Products& p, int bins) noexcept
{
    sumProducts<Eight, 8> (yRe, yIm, p, 0, bins);
    const int done = bins & ~7;
    sumProducts<Four, 4> (yRe, yIm, p, done, bins);
}

const bool hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

void sumProducts (float* yRe, float* yIm, const Products& p, int bins) noexcept
{
    if (p.count == 0)
        return;
    if (hasAvx)
        sumProductsAvx (yRe, yIm, p, bins);
    else
        sumProducts<Four, 4> (yRe, yIm, p, 0, bins);
}

/** y += x h, bin by bin, the spectra split into real and imaginary parts. */
void multiplyAdd (float* yRe, float* yIm, const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                  int bins) noexcept
{
    Products p;
    p.xRe[0] = xRe;
    p.xIm[0] = xIm;
    p.hRe[0] = hRe;
    p.hIm[0] = hIm;
    p.count = 1;
    sumProducts (yRe, yIm, p, bins);
}

int roundUpToFour (int n) { return (n + 3) & ~3; }

int ceilDiv (int a, int b) { return (a + b - 1) / b; }

/** FFTW's plans for a real transform of one size each way, made once per
    process (measured: FFTW times candidates the first time) and executed on
    each convolver's own arrays, which FFTW aligns as it aligned the planning's. */
struct Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
    fftwf_plan pairForward = nullptr, pairInverse = nullptr; // complex, of two real signals at once
};

Plans plansFor (int n, bool pairs)
{
    static std::mutex lock;
    static std::map<int, Plans> made;
    const std::lock_guard<std::mutex> guard (lock);
    static const bool threadSafe = [] {
        // JUCE's own FFTs in the bundle plan through the same library.
        fftwf_make_planner_thread_safe();
        return true;
    }();
    juce::ignoreUnused (threadSafe);
    if (auto it = made.find (n); it != made.end() && (! pairs || it->second.pairForward != nullptr))
        return it->second;
    auto& p = made[n];
    if (pairs && p.pairForward == nullptr)
    {
        auto* a = fftwf_alloc_complex ((size_t) n);
        auto* b = fftwf_alloc_complex ((size_t) n);
        p.pairForward = fftwf_plan_dft_1d (n, a, b, FFTW_FORWARD, FFTW_MEASURE);
        p.pairInverse = fftwf_plan_dft_1d (n, b, a, FFTW_BACKWARD, FFTW_MEASURE);
        fftwf_free (a);
        fftwf_free (b);
    }
    if (p.forward != nullptr)
        return p;
    auto* time = fftwf_alloc_real ((size_t) n);
    auto* spectrum = fftwf_alloc_complex ((size_t) (n / 2 + 1));
    p.forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE);
    p.inverse = fftwf_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE);
    fftwf_free (time);
    fftwf_free (spectrum);
    return p;
}

template <typename T>
struct FftwArray
{
    explicit FftwArray (size_t count) : data (static_cast<T*> (fftwf_malloc (count * sizeof (T))))
    {
        std::memset (data, 0, count * sizeof (T));
    }
    ~FftwArray() { fftwf_free (data); }
    FftwArray (const FftwArray&) = delete;
    FftwArray& operator= (const FftwArray&) = delete;
    T* data;
};

// Lanes are picked with __builtin_shufflevector, which both GCC and clang (the
// fuzzing build) know.

Four loadFour (const float* p) noexcept
{
    Four v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

void storeFour (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof (v)); }

/** z[i] = (a[i], b[i]) for i < count. */
void interleave (const float* a, const float* b, fftwf_complex* z, int count) noexcept
{
    auto* out = &z[0][0];
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto x = loadFour (a + i), y = loadFour (b + i);
        storeFour (out + 2 * i, __builtin_shufflevector (x, y, 0, 4, 1, 5));
        storeFour (out + 2 * i + 4, __builtin_shufflevector (x, y, 2, 6, 3, 7));
    }
    for (; i < count; ++i)
    {
        z[i][0] = a[i];
        z[i][1] = b[i];
    }
}

/** a[i] = z[i]'s real part (+ addA[i] when given), b[i] its imaginary part
    (+ addB[i]), for i < count. */
void split (const fftwf_complex* z, float* a, float* b, const float* addA, const float* addB, int count) noexcept
{
    const auto* in = &z[0][0];
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto x = loadFour (in + 2 * i), y = loadFour (in + 2 * i + 4);
        auto re = __builtin_shufflevector (x, y, 0, 2, 4, 6), im = __builtin_shufflevector (x, y, 1, 3, 5, 7);
        if (addA != nullptr)
        {
            re = re + loadFour (addA + i);
            im = im + loadFour (addB + i);
        }
        storeFour (a + i, re);
        storeFour (b + i, im);
    }
    for (; i < count; ++i)
    {
        a[i] = z[i][0] + (addA != nullptr ? addA[i] : 0.0f);
        b[i] = z[i][1] + (addB != nullptr ? addB[i] : 0.0f);
    }
}
} // namespace

/** A real transform of n points; the spectrum split into bins of real and
    imaginary parts (rounded up to four bins, the extra ones zero). With
    `pairs`, two real signals also go through one complex transform each way
    (one signal the real part, the other the imaginary), which costs about
    what one real transform does. */
struct PartitionedConvolver::Fft
{
    explicit Fft (int size, bool pairs = false)
        : n (size), bins (roundUpToFour (size / 2 + 1)), plans (plansFor (size, pairs)), time ((size_t) size),
          spectrum ((size_t) (size / 2 + 1)), re ((size_t) bins, 0.0f), im ((size_t) bins, 0.0f),
          re2 ((size_t) (pairs ? bins : 0), 0.0f), im2 (re2), pairTime ((size_t) (pairs ? size : 1)),
          pairSpectrum ((size_t) (pairs ? size : 1))
    {
    }

    /** The first `held` samples of a and b (the rest zero) -> their spectra. */
    void forwardPair (const float* a, const float* b, int held, float* aRe, float* aIm, float* bRe, float* bIm) noexcept
    {
        auto* z = pairTime.data;
        interleave (a, b, z, held);
        std::memset (z + held, 0, sizeof (fftwf_complex) * (size_t) (n - held));
        fftwf_execute_dft (plans.pairForward, z, pairSpectrum.data);
        // A real signal's spectrum is conjugate-symmetric: Z[k] and Z[n - k]
        // part the two (a = (Z[k] + conj Z[n-k]) / 2, b = (Z[k] - conj Z[n-k]) / 2i).
        const auto* Z = pairSpectrum.data;
        const auto* zf = &Z[0][0];
        const int half = n / 2;
        int k = 1;
        for (; k + 4 <= half; k += 4)
        {
            // Bins k to k + 3 beside n - k down to n - k - 3.
            const auto p0 = loadFour (zf + 2 * k), p1 = loadFour (zf + 2 * k + 4);
            const auto m0 = loadFour (zf + 2 * (n - k - 3)), m1 = loadFour (zf + 2 * (n - k - 1));
            const auto pr = __builtin_shufflevector (p0, p1, 0, 2, 4, 6), pi = __builtin_shufflevector (p0, p1, 1, 3, 5, 7);
            const auto mr = __builtin_shufflevector (m0, m1, 6, 4, 2, 0), mi = __builtin_shufflevector (m0, m1, 7, 5, 3, 1);
            const Four halfOf { 0.5f, 0.5f, 0.5f, 0.5f };
            storeFour (aRe + k, halfOf * (pr + mr));
            storeFour (aIm + k, halfOf * (pi - mi));
            storeFour (bRe + k, halfOf * (pi + mi));
            storeFour (bIm + k, halfOf * (mr - pr));
        }
        const auto unpack = [&] (int bin) {
            const auto& p = Z[bin];
            const auto& m = Z[(n - bin) & (n - 1)];
            aRe[bin] = 0.5f * (p[0] + m[0]);
            aIm[bin] = 0.5f * (p[1] - m[1]);
            bRe[bin] = 0.5f * (p[1] + m[1]);
            bIm[bin] = 0.5f * (m[0] - p[0]);
        };
        for (; k <= half; ++k)
            unpack (k);
        unpack (0);
    }

    /** Two spectra -> pairTime (unscaled): the first's signal in the real
        parts, the second's in the imaginary. */
    void inversePair (const float* aRe, const float* aIm, const float* bRe, const float* bIm) noexcept
    {
        auto* Z = pairSpectrum.data;
        const int h = n / 2;
        // What a real inverse ignores: the imaginary parts at 0 and n / 2.
        Z[0][0] = aRe[0];
        Z[0][1] = bRe[0];
        Z[h][0] = aRe[h];
        Z[h][1] = bRe[h];
        auto* zf = &Z[0][0];
        int k = 1;
        for (; k + 4 <= h; k += 4)
        {
            const auto ar = loadFour (aRe + k), ai = loadFour (aIm + k), br = loadFour (bRe + k), bi = loadFour (bIm + k);
            const auto zr = ar - bi, zi = ai + br, wr = ar + bi, wi = br - ai;
            storeFour (zf + 2 * k, __builtin_shufflevector (zr, zi, 0, 4, 1, 5));
            storeFour (zf + 2 * k + 4, __builtin_shufflevector (zr, zi, 2, 6, 3, 7));
            storeFour (zf + 2 * (n - k - 3), __builtin_shufflevector (wr, wi, 3, 7, 2, 6));
            storeFour (zf + 2 * (n - k - 1), __builtin_shufflevector (wr, wi, 1, 5, 0, 4));
        }
        for (; k < h; ++k)
        {
            Z[k][0] = aRe[k] - bIm[k];
            Z[k][1] = aIm[k] + bRe[k];
            Z[n - k][0] = aRe[k] + bIm[k];
            Z[n - k][1] = bRe[k] - aIm[k];
        }
        fftwf_execute_dft (plans.pairInverse, Z, pairTime.data);
    }

    /** time() -> re, im. */
    void forward() noexcept { forward (re.data(), im.data()); }

    /** time() -> the given bins (those past n / 2 are left as they are). */
    void forward (float* toRe, float* toIm) noexcept
    {
        fftwf_execute_dft_r2c (plans.forward, time.data, spectrum.data);
        for (int b = 0; b <= n / 2; ++b)
        {
            toRe[b] = spectrum.data[b][0];
            toIm[b] = spectrum.data[b][1];
        }
    }

    /** The given spectrum -> time() (unscaled: n times the signal). */
    void inverse (const float* yRe, const float* yIm) noexcept
    {
        for (int b = 0; b <= n / 2; ++b)
        {
            spectrum.data[b][0] = yRe[b];
            spectrum.data[b][1] = yIm[b];
        }
        fftwf_execute_dft_c2r (plans.inverse, spectrum.data, time.data);
    }

    int n, bins;
    Plans plans;
    FftwArray<float> time;
    FftwArray<fftwf_complex> spectrum;
    std::vector<float> re, im;
    std::vector<float> re2, im2; // a second signal's bins
    FftwArray<fftwf_complex> pairTime, pairSpectrum;
};

struct PartitionedConvolver::Spectra
{
    int size = 0, bins = 0;                   // partition length; bins a partition
    std::vector<int> partitions;              // per path
    std::vector<std::vector<float>> re, im;   // per path: partition after partition, `bins` apart
};

struct PartitionedConvolver::Input
{
    std::vector<float> headTime;              // [previous block | block being filled, as far as it is]
    std::vector<float> tailTime;              // [previous block | block being filled]
    std::vector<float> headRe, headIm;        // the last head blocks' spectra, a ring
    std::vector<float> tailRe, tailIm;        // the last tail blocks' spectra, a ring
};

struct PartitionedConvolver::Output
{
    std::vector<float> olderRe, olderIm;      // this head block's sum of the older head blocks
    std::vector<float> pendingRe, pendingIm;  // this period's sum of the older tail blocks
    std::vector<float> tailOut;               // the tail's output for this period
    std::vector<float> sumRe, sumIm;          // scratch
};

PartitionedConvolver::Response::~Response() = default;

int PartitionedConvolver::Response::getPathLength (int path) const noexcept
{
    return path >= 0 && path < (int) paths.size() ? paths[(size_t) path].length : 0;
}

PartitionedConvolver::PartitionedConvolver (Layout layoutToUse, const std::vector<Path>& paths, std::shared_ptr<const Spectra> sharedTail)
    : layout (layoutToUse)
{
    jassert (! paths.empty() && paths.size() <= 4);
    const int B = layout.headSize;
    tailSize = B * layout.headPartitions;
    headBins = roundUpToFour (B + 1);
    tailBins = roundUpToFour (tailSize + 1);
    numInputs = 1;
    int longest = 0;
    for (auto& p : paths)
    {
        numInputs = std::max (numInputs, p.input + 1);
        longest = std::max (longest, p.length);
    }
    headParts = std::max (1, ceilDiv (std::min (longest, tailSize), B));
    tailParts = std::max (0, ceilDiv (longest, tailSize) - 1);
    headFft = std::make_unique<Fft> (2 * B, true);
    if (tailParts > 0) // a short response has no tail, and needs no tail's transform
        tailFft = std::make_unique<Fft> (2 * tailSize, true);

    auto made = transform (paths, std::move (sharedTail));
    own.paths = std::move (made->paths);
    own.head = std::move (made->head);
    own.tail = std::move (made->tail);

    inputs.resize ((size_t) numInputs);
    for (auto& in : inputs)
    {
        in.headTime.assign ((size_t) (2 * B), 0.0f);
        in.headRe.assign ((size_t) (layout.headPartitions * headBins), 0.0f);
        in.headIm = in.headRe;
        if (tailParts > 0)
        {
            in.tailTime.assign ((size_t) (2 * tailSize), 0.0f);
            in.tailRe.assign ((size_t) (tailParts * tailBins), 0.0f);
            in.tailIm = in.tailRe;
        }
    }
    for (auto& slot : outputs)
    {
        slot.resize (2);
        for (auto& out : slot)
        {
            out.olderRe.assign ((size_t) headBins, 0.0f);
            out.olderIm = out.olderRe;
            out.sumRe.assign ((size_t) (tailParts > 0 ? std::max (headBins, tailBins) : headBins), 0.0f);
            out.sumIm = out.sumRe;
            if (tailParts > 0)
            {
                out.pendingRe.assign ((size_t) tailBins, 0.0f);
                out.pendingIm = out.pendingRe;
                out.tailOut.assign ((size_t) tailSize, 0.0f);
            }
        }
    }
    for (auto& f : faded)
        f.assign ((size_t) B, 0.0f);
    if (layout.buffered)
        for (int c = 0; c < 2; ++c)
        {
            gatherIn[c].assign ((size_t) B, 0.0f);
            gatherOut[c].assign ((size_t) B, 0.0f);
        }
}

PartitionedConvolver::~PartitionedConvolver() = default;

std::unique_ptr<PartitionedConvolver::Response> PartitionedConvolver::transform (const std::vector<Path>& paths,
                                                                                 std::shared_ptr<const Spectra> sharedTail) const
{
    const int B = layout.headSize;
    // Transforms of its own: this may run beside the audio thread's.
    Fft headTransform (2 * B);
    // Each path's partitions, transformed with the inverse's 1 / n folded in.
    const auto spectraOf = [&paths] (Fft& fft, int size, int offset, int most) {
        auto s = std::make_shared<Spectra>();
        s->size = size;
        s->bins = fft.bins;
        const float scale = 1.0f / (float) fft.n;
        for (auto& p : paths)
        {
            const int available = std::max (0, std::min (p.length, offset + most * size) - offset);
            const int count = ceilDiv (available, size);
            s->partitions.push_back (count);
            std::vector<float> re ((size_t) (count * fft.bins), 0.0f), im (re);
            for (int k = 0; k < count; ++k)
            {
                std::fill (fft.time.data, fft.time.data + fft.n, 0.0f);
                const int start = offset + k * size;
                const int taps = std::min (size, p.length - start);
                for (int i = 0; i < taps; ++i)
                    fft.time.data[i] = p.taps[start + i] * scale;
                fft.forward();
                std::copy (fft.re.begin(), fft.re.end(), re.begin() + k * fft.bins);
                std::copy (fft.im.begin(), fft.im.end(), im.begin() + k * fft.bins);
            }
            s->re.push_back (std::move (re));
            s->im.push_back (std::move (im));
        }
        return s;
    };
    std::unique_ptr<Response> r (new Response());
    r->head = spectraOf (headTransform, B, 0, headParts);
    if (sharedTail != nullptr && sharedTail->size == tailSize && sharedTail->partitions.size() == paths.size())
        r->tail = std::move (sharedTail);
    else if (tailParts > 0)
    {
        Fft tailTransform (2 * tailSize);
        r->tail = spectraOf (tailTransform, tailSize, tailSize, tailParts);
    }
    else
    {
        auto none = std::make_shared<Spectra>();
        none->size = tailSize;
        none->partitions.assign (paths.size(), 0);
        none->re.resize (paths.size());
        none->im.resize (paths.size());
        r->tail = std::move (none);
    }
    r->paths = paths;
    for (auto& p : r->paths)
        p.taps = nullptr;
    return r;
}

std::unique_ptr<PartitionedConvolver::Response> PartitionedConvolver::makeResponse (const std::vector<Path>& paths) const
{
    // The same paths as the convolver's own, none longer than its own.
    jassert (paths.size() == own.paths.size());
    std::vector<Path> cut;
    for (size_t p = 0; p < paths.size() && p < own.paths.size(); ++p)
    {
        auto path = paths[p];
        path.input = own.paths[p].input;
        path.output = own.paths[p].output;
        path.length = std::min (path.length, own.paths[p].length);
        cut.push_back (path);
    }
    return transform (cut, {});
}

int PartitionedConvolver::getPathLength (int path) const noexcept
{
    return playing[0]->getPathLength (path);
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& in : inputs)
        for (auto* v : { &in.headTime, &in.tailTime, &in.headRe, &in.headIm, &in.tailRe, &in.tailIm })
            std::fill (v->begin(), v->end(), 0.0f);
    for (auto& slot : outputs)
        for (auto& out : slot)
            for (auto* v : { &out.olderRe, &out.olderIm, &out.pendingRe, &out.pendingIm, &out.tailOut })
                std::fill (v->begin(), v->end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (gatherIn[c].begin(), gatherIn[c].end(), 0.0f);
        std::fill (gatherOut[c].begin(), gatherOut[c].end(), 0.0f);
    }
    fill = headIndex = gathered = 0;
    slicedUpTo = 1;
    headNewest = tailNewest = 0;
}

bool PartitionedConvolver::fadeTo (const Response* next, int fadeSamples) noexcept
{
    if (next == nullptr || isFading() || next->paths.size() != own.paths.size())
        return false;
    playing[1] = next;
    fadeLength = std::max (1, fadeSamples);
    fadePosition = 0;
    attach (1);
    return true;
}

bool PartitionedConvolver::takeFinished (const Response*& replaced) noexcept
{
    if (! fadeEnded)
        return false;
    fadeEnded = false;
    replaced = std::exchange (fadedOut, nullptr);
    return true;
}

namespace
{
/** A tail period's output for both output channels from their sums of
    products, which are cleared for the next period. */
template <typename Transform, typename Outputs>
void tailOutputsOf (Transform& fft, Outputs& o, int size) noexcept
{
    fft.inversePair (o[0].pendingRe.data(), o[0].pendingIm.data(), o[1].pendingRe.data(), o[1].pendingIm.data());
    split (fft.pairTime.data + size, o[0].tailOut.data(), o[1].tailOut.data(), nullptr, nullptr, size);
    for (size_t c = 0; c < 2; ++c)
    {
        std::fill (o[c].pendingRe.begin(), o[c].pendingRe.end(), 0.0f);
        std::fill (o[c].pendingIm.begin(), o[c].pendingIm.end(), 0.0f);
    }
}
} // namespace

void PartitionedConvolver::attach (int slot) noexcept
{
    // What the response would have summed by now had it always played: the
    // older head blocks for the block being filled, the tail's output for this
    // period, and the slices of the next one summed so far.
    headSums (slot);
    if (tailParts == 0)
        return;
    auto& fft = *tailFft;
    const auto& spectra = *playing[slot]->tail;
    for (auto& o : outputs[slot])
    {
        std::fill (o.pendingRe.begin(), o.pendingRe.end(), 0.0f);
        std::fill (o.pendingIm.begin(), o.pendingIm.end(), 0.0f);
    }
    const int M = tailParts;
    for (size_t p = 0; p < own.paths.size(); ++p)
    {
        auto& input = inputs[(size_t) own.paths[p].input];
        auto& o = outputs[slot][(size_t) own.paths[p].output];
        for (int part = 0; part < spectra.partitions[p]; ++part)
        {
            const int ring = ((tailNewest - part) % M + M) % M;
            multiplyAdd (o.pendingRe.data(), o.pendingIm.data(), input.tailRe.data() + ring * tailBins,
                         input.tailIm.data() + ring * tailBins, spectra.re[p].data() + part * tailBins,
                         spectra.im[p].data() + part * tailBins, tailBins);
        }
    }
    tailOutputsOf (fft, outputs[slot], tailSize);
    tailSums (slot, 1, slicedUpTo, tailNewest);
}

void PartitionedConvolver::finishFade() noexcept
{
    fadedOut = playing[0] == &own ? nullptr : playing[0];
    playing[0] = std::exchange (playing[1], nullptr);
    std::swap (outputs[0], outputs[1]);
    fadeEnded = true;
}

void PartitionedConvolver::process (const float* const* in, float* const* out, int numSamples) noexcept
{
    if (! layout.buffered)
    {
        processDirect (in, out, numSamples);
        return;
    }
    const int B = layout.headSize;
    for (int done = 0; done < numSamples;)
    {
        const int k = std::min (numSamples - done, B - gathered);
        for (int c = 0; c < numInputs; ++c)
            std::copy (in[c] + done, in[c] + done + k, gatherIn[c].data() + gathered);
        for (int c = 0; c < 2; ++c)
            std::copy (gatherOut[c].data() + gathered, gatherOut[c].data() + gathered + k, out[c] + done);
        gathered += k;
        done += k;
        if (gathered == B)
        {
            const float* blockIn[2] = { gatherIn[0].data(), gatherIn[1].data() };
            float* blockOut[2] = { gatherOut[0].data(), gatherOut[1].data() };
            processDirect (blockIn, blockOut, B);
            gathered = 0;
        }
    }
}

void PartitionedConvolver::processDirect (const float* const* in, float* const* out, int numSamples) noexcept
{
    const int B = layout.headSize;
    auto& fft = *headFft;
    for (int done = 0; done < numSamples;)
    {
        int k = std::min (numSamples - done, B - fill);
        const bool fading = isFading();
        if (fading)
            k = std::min (k, fadeLength - fadePosition); // a fade ends where its piece does
        for (int c = 0; c < numInputs; ++c)
        {
            auto& input = inputs[(size_t) c];
            std::copy (in[c] + done, in[c] + done + k, input.headTime.data() + B + fill);
            if (tailParts > 0)
                std::copy (in[c] + done, in[c] + done + k, input.tailTime.data() + tailSize + headIndex * B + fill);
        }

        // This head block's spectrum (complete or not) times the first
        // partition, with the older blocks' sum, back to time: for the
        // response playing, and the one fading in.
        const int slots = fading ? 2 : 1;
        for (int slot = 0; slot < slots; ++slot)
            for (auto& o : outputs[slot])
            {
                std::copy (o.olderRe.begin(), o.olderRe.end(), o.sumRe.begin());
                std::copy (o.olderIm.begin(), o.olderIm.end(), o.sumIm.begin());
            }
        const bool complete = fill + k == B;
        // The blocks being filled, zero past what they hold; a complete block's
        // spectrum goes straight into the ring for the blocks to come (an
        // incomplete one's into the transform's scratch bins, the first
        // input's and the second's).
        const int held = B + fill + k;
        const int ringSlot = (headNewest + 1) % layout.headPartitions;
        float* xRe[2] {};
        float* xIm[2] {};
        for (int c = 0; c < numInputs; ++c)
        {
            auto& input = inputs[(size_t) c];
            xRe[c] = complete ? input.headRe.data() + ringSlot * headBins : (c == 0 ? fft.re.data() : fft.re2.data());
            xIm[c] = complete ? input.headIm.data() + ringSlot * headBins : (c == 0 ? fft.im.data() : fft.im2.data());
        }
        if (numInputs == 2)
            fft.forwardPair (inputs[0].headTime.data(), inputs[1].headTime.data(), held, xRe[0], xIm[0], xRe[1], xIm[1]);
        else
        {
            std::copy (inputs[0].headTime.begin(), inputs[0].headTime.begin() + held, fft.time.data);
            std::fill (fft.time.data + held, fft.time.data + 2 * B, 0.0f);
            fft.forward (xRe[0], xIm[0]);
        }
        for (int c = 0; c < numInputs; ++c)
        {
            for (int slot = 0; slot < slots; ++slot)
            {
                const auto& head = *playing[slot]->head;
                for (size_t p = 0; p < own.paths.size(); ++p)
                    if (own.paths[p].input == c && head.partitions[p] > 0)
                    {
                        auto& o = outputs[slot][(size_t) own.paths[p].output];
                        multiplyAdd (o.sumRe.data(), o.sumIm.data(), xRe[c], xIm[c], head.re[p].data(),
                                     head.im[p].data(), headBins);
                    }
            }
        }
        for (int slot = slots - 1; slot >= 0; --slot)
        {
            auto& o = outputs[slot];
            fft.inversePair (o[0].sumRe.data(), o[0].sumIm.data(), o[1].sumRe.data(), o[1].sumIm.data());
            const bool tail = tailParts > 0;
            const int at = headIndex * B + fill;
            split (fft.pairTime.data + B + fill, slot == 1 ? faded[0].data() : out[0] + done,
                   slot == 1 ? faded[1].data() : out[1] + done, tail ? o[0].tailOut.data() + at : nullptr,
                   tail ? o[1].tailOut.data() + at : nullptr, k);
        }
        if (fading)
        {
            // Linear from the response playing to the one coming in.
            const float step = 1.0f / (float) fadeLength;
            for (int c = 0; c < 2; ++c)
            {
                float* dest = out[c] + done;
                const float* next = faded[c].data();
                for (int i = 0; i < k; ++i)
                {
                    const float g = std::min (1.0f, (float) (fadePosition + i + 1) * step);
                    dest[i] = dest[i] + g * (next[i] - dest[i]);
                }
            }
            fadePosition += k;
        }

        fill += k;
        done += k;
        if (complete)
            completeHeadBlock();
        if (fading && fadePosition >= fadeLength)
            finishFade();
    }
}

void PartitionedConvolver::headSums (int slot) noexcept
{
    // The next block's sum of the older blocks: block j-p times partition p.
    const int K = layout.headPartitions;
    for (auto& o : outputs[slot])
    {
        std::fill (o.olderRe.begin(), o.olderRe.end(), 0.0f);
        std::fill (o.olderIm.begin(), o.olderIm.end(), 0.0f);
    }
    const auto& head = *playing[slot]->head;
    for (size_t p = 0; p < own.paths.size(); ++p)
    {
        auto& input = inputs[(size_t) own.paths[p].input];
        auto& o = outputs[slot][(size_t) own.paths[p].output];
        Products products;
        for (int part = 1; part < head.partitions[p]; ++part)
        {
            const int ring = ((headNewest - (part - 1)) % K + K) % K;
            const int k = products.count++;
            products.xRe[k] = input.headRe.data() + ring * headBins;
            products.xIm[k] = input.headIm.data() + ring * headBins;
            products.hRe[k] = head.re[p].data() + part * headBins;
            products.hIm[k] = head.im[p].data() + part * headBins;
            if (products.count == Products::most)
            {
                sumProducts (o.olderRe.data(), o.olderIm.data(), products, headBins);
                products.count = 0;
            }
        }
        sumProducts (o.olderRe.data(), o.olderIm.data(), products, headBins);
    }
}

void PartitionedConvolver::completeHeadBlock() noexcept
{
    const int B = layout.headSize, K = layout.headPartitions;
    headNewest = (headNewest + 1) % K;
    fill = 0;
    for (auto& input : inputs)
    {
        std::copy (input.headTime.begin() + B, input.headTime.end(), input.headTime.begin());
    }
    for (int slot = 0; slot < (isFading() ? 2 : 1); ++slot)
        headSums (slot);

    if (tailParts == 0)
        return;
    ++headIndex;
    if (headIndex == K)
    {
        completeTailBlock();
        headIndex = 0;
    }
    else
    {
        // An equal share of the older tail blocks' products for each head block
        // of the period before its last.
        const int share = ceilDiv (tailParts - 1, K - 1);
        tailSlice (std::min (tailParts, 1 + headIndex * share));
    }
}

void PartitionedConvolver::tailSums (int slot, int from, int to, int newest) noexcept
{
    // Partition part meets tail block q - part, which lies part - 1 behind the
    // newest in the ring (block q is still being filled).
    const int M = tailParts;
    const auto& tail = *playing[slot]->tail;
    for (int part = from; part < to; ++part)
    {
        const int ring = ((newest - (part - 1)) % M + M) % M;
        for (size_t p = 0; p < own.paths.size(); ++p)
            if (part < tail.partitions[p])
            {
                auto& input = inputs[(size_t) own.paths[p].input];
                auto& o = outputs[slot][(size_t) own.paths[p].output];
                multiplyAdd (o.pendingRe.data(), o.pendingIm.data(), input.tailRe.data() + ring * tailBins,
                             input.tailIm.data() + ring * tailBins, tail.re[p].data() + part * tailBins,
                             tail.im[p].data() + part * tailBins, tailBins);
            }
    }
}

void PartitionedConvolver::tailSlice (int upTo) noexcept
{
    if (upTo <= slicedUpTo)
        return;
    for (int slot = 0; slot < (isFading() ? 2 : 1); ++slot)
        tailSums (slot, slicedUpTo, upTo, tailNewest);
    slicedUpTo = upTo;
}

void PartitionedConvolver::completeTailBlock() noexcept
{
    const int P = tailSize, M = tailParts;
    tailSlice (M);
    auto& fft = *tailFft;
    const int ring = (tailNewest + 1) % M;
    if (numInputs == 2)
        fft.forwardPair (inputs[0].tailTime.data(), inputs[1].tailTime.data(), 2 * P, inputs[0].tailRe.data() + ring * tailBins,
                         inputs[0].tailIm.data() + ring * tailBins, inputs[1].tailRe.data() + ring * tailBins,
                         inputs[1].tailIm.data() + ring * tailBins);
    else
    {
        std::copy (inputs[0].tailTime.begin(), inputs[0].tailTime.end(), fft.time.data);
        fft.forward (inputs[0].tailRe.data() + ring * tailBins, inputs[0].tailIm.data() + ring * tailBins);
    }
    for (auto& input : inputs)
    {
        std::copy (input.tailTime.begin() + P, input.tailTime.end(), input.tailTime.begin());
        std::fill (input.tailTime.begin() + P, input.tailTime.end(), 0.0f);
    }
    tailNewest = ring;
    for (int slot = 0; slot < (isFading() ? 2 : 1); ++slot)
    {
        const auto& tail = *playing[slot]->tail;
        for (size_t p = 0; p < own.paths.size(); ++p)
            if (tail.partitions[p] > 0)
            {
                auto& input = inputs[(size_t) own.paths[p].input];
                auto& o = outputs[slot][(size_t) own.paths[p].output];
                multiplyAdd (o.pendingRe.data(), o.pendingIm.data(), input.tailRe.data() + ring * tailBins,
                             input.tailIm.data() + ring * tailBins, tail.re[p].data(), tail.im[p].data(), tailBins);
            }
        tailOutputsOf (fft, outputs[slot], P);
    }
    slicedUpTo = 1;
}
} // namespace tolva
