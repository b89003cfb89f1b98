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
};

Plans plansFor (int n)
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
    if (auto it = made.find (n); it != made.end())
        return it->second;
    auto* time = fftwf_alloc_real ((size_t) n);
    auto* spectrum = fftwf_alloc_complex ((size_t) (n / 2 + 1));
    Plans p;
    p.forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE);
    p.inverse = fftwf_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE);
    fftwf_free (time);
    fftwf_free (spectrum);
    made[n] = p;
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
} // namespace

/** A real transform of n points; the spectrum split into bins of real and
    imaginary parts (rounded up to four bins, the extra ones zero). */
struct PartitionedConvolver::Fft
{
    explicit Fft (int size)
        : n (size), bins (roundUpToFour (size / 2 + 1)), plans (plansFor (size)), time ((size_t) size),
          spectrum ((size_t) (size / 2 + 1)), re ((size_t) bins, 0.0f), im ((size_t) bins, 0.0f)
    {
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
    headFft = std::make_unique<Fft> (2 * B);
    if (tailParts > 0) // a short response has no tail, and needs no tail's transform
        tailFft = std::make_unique<Fft> (2 * tailSize);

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
    for (auto& o : outputs[slot])
    {
        fft.inverse (o.pendingRe.data(), o.pendingIm.data());
        std::copy (fft.time.data + tailSize, fft.time.data + 2 * tailSize, o.tailOut.begin());
        std::fill (o.pendingRe.begin(), o.pendingRe.end(), 0.0f);
        std::fill (o.pendingIm.begin(), o.pendingIm.end(), 0.0f);
    }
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
        for (int c = 0; c < numInputs; ++c)
        {
            auto& input = inputs[(size_t) c];
            // The block being filled, zero past what it holds; a complete
            // block's spectrum goes straight into the ring for the blocks to come.
            const int held = B + fill + k;
            std::copy (input.headTime.begin(), input.headTime.begin() + held, fft.time.data);
            std::fill (fft.time.data + held, fft.time.data + 2 * B, 0.0f);
            const int ringSlot = (headNewest + 1) % layout.headPartitions;
            float* const xRe = complete ? input.headRe.data() + ringSlot * headBins : fft.re.data();
            float* const xIm = complete ? input.headIm.data() + ringSlot * headBins : fft.im.data();
            fft.forward (xRe, xIm);
            for (int slot = 0; slot < slots; ++slot)
            {
                const auto& head = *playing[slot]->head;
                for (size_t p = 0; p < own.paths.size(); ++p)
                    if (own.paths[p].input == c && head.partitions[p] > 0)
                    {
                        auto& o = outputs[slot][(size_t) own.paths[p].output];
                        multiplyAdd (o.sumRe.data(), o.sumIm.data(), xRe, xIm, head.re[p].data(),
                                     head.im[p].data(), headBins);
                    }
            }
        }
        for (int slot = slots - 1; slot >= 0; --slot)
            for (int c = 0; c < 2; ++c)
            {
                auto& o = outputs[slot][(size_t) c];
                fft.inverse (o.sumRe.data(), o.sumIm.data());
                const float* y = fft.time.data + B + fill;
                float* dest = slot == 1 ? faded[c].data() : out[c] + done;
                if (tailParts > 0)
                {
                    const float* t = o.tailOut.data() + headIndex * B + fill;
                    for (int i = 0; i < k; ++i)
                        dest[i] = y[i] + t[i];
                }
                else
                    std::copy (y, y + k, dest);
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
    for (int c = 0; c < numInputs; ++c)
    {
        auto& input = inputs[(size_t) c];
        std::copy (input.tailTime.begin(), input.tailTime.end(), fft.time.data);
        fft.forward (input.tailRe.data() + ring * tailBins, input.tailIm.data() + ring * tailBins);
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
        for (auto& o : outputs[slot])
        {
            fft.inverse (o.pendingRe.data(), o.pendingIm.data());
            std::copy (fft.time.data + P, fft.time.data + 2 * P, o.tailOut.begin());
            std::fill (o.pendingRe.begin(), o.pendingRe.end(), 0.0f);
            std::fill (o.pendingIm.begin(), o.pendingIm.end(), 0.0f);
        }
    }
    slicedUpTo = 1;
}
} // namespace tolva
