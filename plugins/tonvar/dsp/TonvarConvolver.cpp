#include "plugins/tonvar/dsp/TonvarConvolver.h"

#include "plugins/tonvar/dsp/TonvarFir.h"

#include <cstring>

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>
#endif

namespace tonvar
{
namespace
{
// Four bins at a time: SSE on every x86-64, NEON on arm64.
using Four = float __attribute__ ((vector_size (16)));

Four load (const float* p) noexcept
{
    Four v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

void store (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof (v)); }

/** y = s + x h, bin by bin, the spectra split into real and imaginary parts. */
void multiplyAdd (float* yRe, float* yIm, const float* sRe, const float* sIm, const float* xRe, const float* xIm,
                  const float* hRe, const float* hIm, int bins) noexcept
{
    for (int b = 0; b < bins; b += 4)
    {
        const auto xr = load (xRe + b), xi = load (xIm + b), hr = load (hRe + b), hi = load (hIm + b);
        store (yRe + b, load (sRe + b) + xr * hr - xi * hi);
        store (yIm + b, load (sIm + b) + xr * hi + xi * hr);
    }
}

/** y = the sum over the partitions of x[p] h[p], in one pass over the bins
    (the sums stay in registers); the filter's partitions lie `bins` apart. */
void sumOfProducts (float* yRe, float* yIm, int bins, int count, const float* const* xRe, const float* const* xIm,
                    const float* hRe, const float* hIm) noexcept
{
    for (int b = 0; b < bins; b += 4)
    {
        Four sr {}, si {};
        for (int p = 0; p < count; ++p)
        {
            const auto xr = load (xRe[p] + b), xi = load (xIm[p] + b);
            const auto hr = load (hRe + p * bins + b), hi = load (hIm + p * bins + b);
            sr += xr * hr - xi * hi;
            si += xr * hi + xi * hr;
        }
        store (yRe + b, sr);
        store (yIm + b, si);
    }
}

int roundUpToFour (int n) { return (n + 3) & ~3; }

int ceilDiv (int a, int b) { return (a + b - 1) / b; }

#if JUCE_DSP_USE_STATIC_FFTW
// The bundle's own FFTW: plans on aligned arrays of its own (so its vector
// code runs), the spectra split into real and imaginary parts as the
// convolution uses them. The planner is made safe for the design thread and
// JUCE's own FFTs before any thread runs.
const bool fftwPlannerIsThreadSafe = []
{
    fftwf_make_planner_thread_safe();
    return true;
}();

class RealFft
{
public:
    /** `measured`: FFTW times candidate plans for this size (tens of
        milliseconds the first time in a process, kept after that) rather
        than guessing one. */
    RealFft (int sizeToUse, bool measured) : n (sizeToUse), numBins (roundUpToFour (sizeToUse / 2 + 1))
    {
        for (auto** a : { &timeIn, &out })
            *a = allocate (n);
        for (auto** a : { &xr, &xi, &yr, &yi })
            *a = allocate (numBins);
        spectrum = allocate (2 * numBins);
        auto* complex = reinterpret_cast<fftwf_complex*> (spectrum);
        const auto flags = measured ? FFTW_MEASURE : FFTW_ESTIMATE;
        forwardPlan = fftwf_plan_dft_r2c_1d (n, timeIn, complex, flags);
        inversePlan = fftwf_plan_dft_c2r_1d (n, complex, out, flags);
        std::fill (timeIn, timeIn + n, 0.0f); // measuring wrote into the arrays
        std::fill (spectrum, spectrum + 2 * numBins, 0.0f);
        std::fill (out, out + n, 0.0f);
    }

    ~RealFft()
    {
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        for (auto* a : { timeIn, out, xr, xi, yr, yi, spectrum })
            fftwf_free (a);
    }

    void forward() noexcept
    {
        fftwf_execute (forwardPlan);
        for (int b = 0; b <= n / 2; ++b)
        {
            xr[b] = spectrum[2 * b];
            xi[b] = spectrum[2 * b + 1];
        }
    }

    void inverse() noexcept
    {
        for (int b = 0; b <= n / 2; ++b)
        {
            spectrum[2 * b] = yr[b];
            spectrum[2 * b + 1] = yi[b];
        }
        fftwf_execute (inversePlan);
    }

    float inverseScale() const noexcept { return 1.0f / (float) n; }

    float* time() noexcept { return timeIn; }
    float* xRe() noexcept { return xr; }
    float* xIm() noexcept { return xi; }
    float* yRe() noexcept { return yr; }
    float* yIm() noexcept { return yi; }
    float* result() noexcept { return out; }

private:
    static float* allocate (int count)
    {
        auto* a = fftwf_alloc_real ((size_t) count);
        std::fill (a, a + count, 0.0f);
        return a;
    }

    int n, numBins;
    float *timeIn = nullptr, *out = nullptr, *xr = nullptr, *xi = nullptr, *yr = nullptr, *yi = nullptr, *spectrum = nullptr;
    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;
};
#else
// JUCE's FFT, whichever it has: the spectra split out of and back into its
// interleaved layout.
class RealFft
{
public:
    RealFft (int sizeToUse, bool)
        : n (sizeToUse), order (juce::roundToInt (std::log2 (sizeToUse))), fft (order),
          buffer ((size_t) (2 * n), 0.0f), timeIn ((size_t) n, 0.0f), out ((size_t) n, 0.0f),
          xr ((size_t) roundUpToFour (n / 2 + 1), 0.0f), xi (xr), yr (xr), yi (xr), scale (measureInverseFftScale (order))
    {
    }

    void forward() noexcept
    {
        std::copy (timeIn.begin(), timeIn.end(), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        for (int b = 0; b <= n / 2; ++b)
        {
            xr[(size_t) b] = buffer[(size_t) (2 * b)];
            xi[(size_t) b] = buffer[(size_t) (2 * b + 1)];
        }
    }

    void inverse() noexcept
    {
        for (int b = 0; b <= n / 2; ++b)
        {
            buffer[(size_t) (2 * b)] = yr[(size_t) b];
            buffer[(size_t) (2 * b + 1)] = yi[(size_t) b];
        }
        fft.performRealOnlyInverseTransform (buffer.data());
        std::copy (buffer.begin(), buffer.begin() + n, out.begin());
    }

    float inverseScale() const noexcept { return scale; }

    float* time() noexcept { return timeIn.data(); }
    float* xRe() noexcept { return xr.data(); }
    float* xIm() noexcept { return xi.data(); }
    float* yRe() noexcept { return yr.data(); }
    float* yIm() noexcept { return yi.data(); }
    float* result() noexcept { return out.data(); }

private:
    int n, order;
    juce::dsp::FFT fft;
    std::vector<float> buffer, timeIn, out, xr, xi, yr, yi;
    float scale;
};
#endif
} // namespace

struct Convolver::Fft : RealFft
{
    using RealFft::RealFft;
};

Convolver::Convolver() = default;
Convolver::~Convolver() { freeAll(); }

void Convolver::freeAll()
{
    for (auto*& f : filters)
    {
        delete f;
        f = nullptr;
    }
    delete waiting;
    waiting = nullptr;
    for (auto*& f : released)
    {
        delete f;
        f = nullptr;
    }
}

void Convolver::prepare (double sampleRate, int maximumBlock, int taps, int initialDelay)
{
    freeAll();
    numTaps = juce::jmax (1, taps);
    p0 = juce::jlimit (64, 8192, juce::nextPowerOfTwo (juce::jmax (1, maximumBlock)));
    fadeLength = juce::jmax (1, (int) (0.05 * sampleRate));

    const auto setUp = [] (Level& level, int size, int partitions)
    {
        level.size = size;
        level.partitions = partitions;
        level.bins = roundUpToFour (size + 1);
        level.fft = std::make_unique<Fft> (2 * size, true);
    };
    setUp (head, p0, juce::jmin (8, ceilDiv (numTaps, p0)));
    const auto headTaps = head.size * head.partitions;
    if (numTaps > headTaps)
    {
        setUp (tail, headTaps, juce::jmin (maxPartitions, ceilDiv (numTaps - headTaps, headTaps)));
        numTaps = juce::jmin (numTaps, headTaps + tail.partitions * tail.size); // longer filters are cut
    }
    else
    {
        tail = {};
    }

    for (auto& out : slotOut)
        out.assign ((size_t) p0, 0.0f);
    for (auto& ch : channelState)
    {
        ch.history.assign ((size_t) juce::nextPowerOfTwo ((head.partitions + 1) * head.size), 0.0f);
        ch.in0.assign ((size_t) (2 * head.size), 0.0f);
        ch.fdlRe0.assign ((size_t) (head.partitions * head.bins), 0.0f);
        ch.fdlIm0 = ch.fdlRe0;
        ch.in1.assign ((size_t) (2 * tail.size), 0.0f);
        ch.fdlRe1.assign ((size_t) (tail.partitions * tail.bins), 0.0f);
        ch.fdlIm1 = ch.fdlRe1;
        for (int s = 0; s < 2; ++s)
        {
            ch.sumRe[s].assign ((size_t) head.bins, 0.0f);
            ch.sumIm[s] = ch.sumRe[s];
            ch.out1[s].assign ((size_t) tail.size, 0.0f);
        }
    }
    reset();

    std::vector<float> delay ((size_t) numTaps, 0.0f);
    delay[(size_t) juce::jlimit (0, numTaps - 1, initialDelay)] = 1.0f;
    filters[0] = makeFilter (delay.data(), numTaps).release();
    attach (0);
}

std::unique_ptr<Convolver::Filter> Convolver::makeFilter (const float* taps, int count) const
{
    auto f = std::make_unique<Filter>();
    f->headSize = p0;
    f->numTaps = numTaps;

    const auto transform = [&] (const Level& level, int firstTap, std::vector<float>& re, std::vector<float>& im)
    {
        // An FFT of its own: this runs beside the audio thread's.
        Fft fft (2 * level.size, false);
        const auto scale = fft.inverseScale();
        re.assign ((size_t) (level.partitions * level.bins), 0.0f);
        im = re;
        for (int p = 0; p < level.partitions; ++p)
        {
            auto* time = fft.time();
            std::fill (time, time + 2 * level.size, 0.0f);
            for (int k = 0; k < level.size; ++k)
            {
                const auto t = firstTap + p * level.size + k;
                if (t < juce::jmin (count, numTaps))
                    time[k] = taps[t];
            }
            fft.forward();
            for (int b = 0; b <= level.size; ++b)
            {
                re[(size_t) (p * level.bins + b)] = fft.xRe()[b] * scale;
                im[(size_t) (p * level.bins + b)] = fft.xIm()[b] * scale;
            }
        }
    };
    transform (head, 0, f->re0, f->im0);
    if (tail.size > 0)
        transform (tail, head.size * head.partitions, f->re1, f->im1);
    return f;
}

void Convolver::release (Filter* f) noexcept
{
    if (f == nullptr)
        return;
    for (auto*& slot : released)
        if (slot == nullptr)
        {
            slot = f;
            return;
        }
    // Never reached: at most three filters are let go between two collections
    // (the caller collects after every call). Keep it rather than free it here.
    jassertfalse;
}

Convolver::Filter* Convolver::takeReleased() noexcept
{
    for (auto*& slot : released)
        if (slot != nullptr)
            return std::exchange (slot, nullptr);
    return nullptr;
}

void Convolver::setFilter (Filter* f) noexcept
{
    if (f == nullptr)
        return;
    if (f->headSize != p0 || f->numTaps != numTaps)
    {
        release (f); // made before the last prepare
        return;
    }
    if (filters[1] == nullptr)
    {
        filters[1] = f;
        attach (1);
        return;
    }
    release (std::exchange (waiting, f));
}

void Convolver::reset() noexcept
{
    fill0 = fill1 = 0;
    historyPos = 0;
    for (auto& ch : channelState)
    {
        for (auto* v : { &ch.history, &ch.in0, &ch.in1, &ch.fdlRe0, &ch.fdlIm0, &ch.fdlRe1, &ch.fdlIm1, &ch.sumRe[0],
                         &ch.sumIm[0], &ch.sumRe[1], &ch.sumIm[1], &ch.out1[0], &ch.out1[1] })
            std::fill (v->begin(), v->end(), 0.0f);
        ch.newest0 = ch.newest1 = 0;
    }
}

void Convolver::attach (int slot) noexcept
{
    if (slot == 1)
        fadePosition = 0;
    for (auto& ch : channelState)
    {
        headSums (ch, slot);
        if (tail.size > 0)
            tailOutput (ch, slot);
    }
}

void Convolver::headSums (Channel& ch, int slot) noexcept
{
    // What the head's older partitions add to the block now arriving: the
    // spectra of the blocks before it times partitions 1, 2, ...
    const float* re[maxPartitions];
    const float* im[maxPartitions];
    for (int p = 1; p < head.partitions; ++p)
    {
        const auto block = (ch.newest0 - (p - 1) + head.partitions) % head.partitions;
        re[p - 1] = ch.fdlRe0.data() + block * head.bins;
        im[p - 1] = ch.fdlIm0.data() + block * head.bins;
    }
    const auto* f = filters[slot];
    sumOfProducts (ch.sumRe[slot].data(), ch.sumIm[slot].data(), head.bins, head.partitions - 1, re, im,
                   f->re0.data() + head.bins, f->im0.data() + head.bins);
}

void Convolver::tailOutput (Channel& ch, int slot) noexcept
{
    // The tail's taps start a whole long block in: their output for the long
    // block now arriving comes from the blocks already complete.
    const float* re[maxPartitions];
    const float* im[maxPartitions];
    for (int p = 0; p < tail.partitions; ++p)
    {
        const auto block = (ch.newest1 - p + tail.partitions) % tail.partitions;
        re[p] = ch.fdlRe1.data() + block * tail.bins;
        im[p] = ch.fdlIm1.data() + block * tail.bins;
    }
    auto& fft = *tail.fft;
    const auto* f = filters[slot];
    sumOfProducts (fft.yRe(), fft.yIm(), tail.bins, tail.partitions, re, im, f->re1.data(), f->im1.data());
    fft.inverse();
    std::copy (fft.result() + tail.size, fft.result() + 2 * tail.size, ch.out1[slot].begin());
}

void Convolver::completeHeadBlock (Channel& ch) noexcept
{
    // The head's transform holds the complete block's spectrum.
    auto& fft = *head.fft;
    ch.newest0 = (ch.newest0 + 1) % head.partitions;
    std::copy (fft.xRe(), fft.xRe() + head.bins, ch.fdlRe0.begin() + ch.newest0 * head.bins);
    std::copy (fft.xIm(), fft.xIm() + head.bins, ch.fdlIm0.begin() + ch.newest0 * head.bins);
    for (int slot = 0; slot < 2; ++slot)
        if (filters[slot] != nullptr)
            headSums (ch, slot);
    std::copy (ch.in0.begin() + head.size, ch.in0.end(), ch.in0.begin());
    std::fill (ch.in0.begin() + head.size, ch.in0.end(), 0.0f);
}

void Convolver::completeTailBlock (Channel& ch) noexcept
{
    auto& fft = *tail.fft;
    std::copy (ch.in1.begin(), ch.in1.end(), fft.time());
    fft.forward();
    ch.newest1 = (ch.newest1 + 1) % tail.partitions;
    std::copy (fft.xRe(), fft.xRe() + tail.bins, ch.fdlRe1.begin() + ch.newest1 * tail.bins);
    std::copy (fft.xIm(), fft.xIm() + tail.bins, ch.fdlIm1.begin() + ch.newest1 * tail.bins);
    for (int slot = 0; slot < 2; ++slot)
        if (filters[slot] != nullptr)
            tailOutput (ch, slot);
    std::copy (ch.in1.begin() + tail.size, ch.in1.end(), ch.in1.begin());
    std::fill (ch.in1.begin() + tail.size, ch.in1.end(), 0.0f);
}

void Convolver::finishFade() noexcept
{
    release (filters[0]);
    filters[0] = std::exchange (filters[1], nullptr);
    for (auto& ch : channelState)
    {
        std::swap (ch.sumRe[0], ch.sumRe[1]);
        std::swap (ch.sumIm[0], ch.sumIm[1]);
        std::swap (ch.out1[0], ch.out1[1]);
    }
    if (waiting != nullptr)
    {
        filters[1] = std::exchange (waiting, nullptr);
        attach (1);
    }
}

void Convolver::realign() noexcept
{
    // The head's blocks start again here: its blocks' spectra are rebuilt from
    // the input kept, as though the blocks had always fallen this way.
    auto& fft = *head.fft;
    const auto mask = (int) channelState[0].history.size() - 1;
    for (auto& ch : channelState)
    {
        for (int p = 0; p < head.partitions; ++p)
        {
            const auto first = historyPos - (p + 2) * head.size;
            for (int k = 0; k < 2 * head.size; ++k)
                fft.time()[k] = ch.history[(size_t) ((first + k) & mask)];
            fft.forward();
            const auto slot = (head.partitions - p) % head.partitions;
            std::copy (fft.xRe(), fft.xRe() + head.bins, ch.fdlRe0.begin() + slot * head.bins);
            std::copy (fft.xIm(), fft.xIm() + head.bins, ch.fdlIm0.begin() + slot * head.bins);
        }
        ch.newest0 = 0;
        for (int k = 0; k < head.size; ++k)
            ch.in0[(size_t) k] = ch.history[(size_t) ((historyPos - head.size + k) & mask)];
        std::fill (ch.in0.begin() + head.size, ch.in0.end(), 0.0f);
        for (int slot = 0; slot < 2; ++slot)
            if (filters[slot] != nullptr)
                headSums (ch, slot);
    }
    fill0 = 0;
}

void Convolver::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, 2);
    // A host that sent a shorter block leaves the head's blocks out of step
    // with its own, and every block after would cost two: step them again.
    if (fill0 != 0 && numSamples >= head.size)
        realign();

    auto& fft = *head.fft;
    const auto mask = (int) channelState[0].history.size() - 1;
    for (int pos = 0; pos < numSamples;)
    {
        auto piece = juce::jmin (numSamples - pos, head.size - fill0);
        if (tail.size > 0)
            piece = juce::jmin (piece, tail.size - fill1);
        const auto headDone = fill0 + piece == head.size;
        const auto tailDone = tail.size > 0 && fill1 + piece == tail.size;
        const auto fading = filters[1] != nullptr;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& ch = channelState[c];
            auto* x = channels[c] + pos;
            std::copy (x, x + piece, ch.in0.begin() + head.size + fill0);
            if (tail.size > 0)
                std::copy (x, x + piece, ch.in1.begin() + tail.size + fill1);
            const auto first = juce::jmin (piece, mask + 1 - historyPos);
            std::copy (x, x + first, ch.history.begin() + historyPos);
            std::copy (x + first, x + piece, ch.history.begin());

            // The current block's spectrum, its samples still to come as zeros.
            std::copy (ch.in0.begin(), ch.in0.end(), fft.time());
            fft.forward();

            for (int slot = 0; slot < (fading ? 2 : 1); ++slot)
            {
                const auto* f = filters[slot];
                multiplyAdd (fft.yRe(), fft.yIm(), ch.sumRe[slot].data(), ch.sumIm[slot].data(), fft.xRe(), fft.xIm(),
                             f->re0.data(), f->im0.data(), head.bins);
                fft.inverse();
                const auto* y = fft.result() + head.size + fill0;
                auto* out = slotOut[slot].data();
                if (tail.size > 0)
                {
                    const auto* t = ch.out1[slot].data() + fill1;
                    for (int k = 0; k < piece; ++k)
                        out[k] = y[k] + t[k];
                }
                else
                {
                    std::copy (y, y + piece, out);
                }
            }

            if (fading)
            {
                const auto step = 1.0f / (float) fadeLength;
                for (int k = 0; k < piece; ++k)
                {
                    const auto g = juce::jmin (1.0f, (float) (fadePosition + k + 1) * step);
                    x[k] = slotOut[0][(size_t) k] + g * (slotOut[1][(size_t) k] - slotOut[0][(size_t) k]);
                }
            }
            else
            {
                std::copy (slotOut[0].begin(), slotOut[0].begin() + piece, x);
            }

            if (headDone)
                completeHeadBlock (ch);
            if (tailDone)
                completeTailBlock (ch);
        }

        historyPos = (historyPos + piece) & mask;
        fill0 = headDone ? 0 : fill0 + piece;
        if (tail.size > 0)
            fill1 = tailDone ? 0 : fill1 + piece;
        if (fading)
        {
            fadePosition += piece;
            if (fadePosition >= fadeLength)
                finishFade();
        }
        pos += piece;
    }
}
} // namespace tonvar
