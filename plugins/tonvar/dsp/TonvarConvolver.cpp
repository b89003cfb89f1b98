#include "plugins/tonvar/dsp/TonvarConvolver.h"

#include "plugins/tonvar/dsp/TonvarFir.h"

#include <cstring>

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

/** y += x h, bin by bin, the spectra split into real and imaginary parts. */
void multiplyAdd (float* yRe, float* yIm, const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                  int bins) noexcept
{
    for (int b = 0; b < bins; b += 4)
    {
        const auto xr = load (xRe + b), xi = load (xIm + b), hr = load (hRe + b), hi = load (hIm + b);
        store (yRe + b, load (yRe + b) + xr * hr - xi * hi);
        store (yIm + b, load (yIm + b) + xr * hi + xi * hr);
    }
}

int roundUpToFour (int n) { return (n + 3) & ~3; }

int ceilDiv (int a, int b) { return (a + b - 1) / b; }
} // namespace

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

    const auto setUp = [] (Level& level, int size, int partitions, float& scale)
    {
        level.size = size;
        level.partitions = partitions;
        level.bins = roundUpToFour (size + 1);
        const auto order = juce::roundToInt (std::log2 (2 * size));
        level.fft = std::make_unique<juce::dsp::FFT> (order);
        scale = measureInverseFftScale (order);
    };
    setUp (head, p0, juce::jmin (8, ceilDiv (numTaps, p0)), inverseScale0);
    const auto headTaps = head.size * head.partitions;
    if (numTaps > headTaps)
        setUp (tail, headTaps, ceilDiv (numTaps - headTaps, headTaps), inverseScale1);
    else
        tail = {};

    const auto largest = juce::jmax (head.size, tail.size);
    fftBuffer.assign ((size_t) (4 * largest), 0.0f);
    spectrumRe.assign ((size_t) juce::jmax (head.bins, tail.bins), 0.0f);
    spectrumIm = spectrumRe;
    productRe.assign ((size_t) head.bins, 0.0f);
    productIm = productRe;
    for (auto& out : slotOut)
        out.assign ((size_t) p0, 0.0f);

    for (auto& ch : channelState)
    {
        ch.in0.assign ((size_t) (2 * head.size), 0.0f);
        ch.history.assign ((size_t) juce::nextPowerOfTwo ((head.partitions + 1) * head.size), 0.0f);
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

    const auto transform = [&] (const Level& level, int firstTap, float scale, std::vector<float>& re, std::vector<float>& im)
    {
        // An FFT of its own: this runs beside the audio thread's.
        juce::dsp::FFT fft (juce::roundToInt (std::log2 (2 * level.size)));
        std::vector<float> buffer ((size_t) (4 * level.size));
        re.assign ((size_t) (level.partitions * level.bins), 0.0f);
        im = re;
        for (int p = 0; p < level.partitions; ++p)
        {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            for (int k = 0; k < level.size; ++k)
            {
                const auto t = firstTap + p * level.size + k;
                if (t < juce::jmin (count, numTaps))
                    buffer[(size_t) k] = taps[t];
            }
            fft.performRealOnlyForwardTransform (buffer.data(), true);
            for (int b = 0; b <= level.size; ++b)
            {
                re[(size_t) (p * level.bins + b)] = buffer[(size_t) (2 * b)] * scale;
                im[(size_t) (p * level.bins + b)] = buffer[(size_t) (2 * b + 1)] * scale;
            }
        }
    };
    transform (head, 0, inverseScale0, f->re0, f->im0);
    if (tail.size > 0)
        transform (tail, head.size * head.partitions, inverseScale1, f->re1, f->im1);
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
    // (the caller collects after every call). Keep it playing rather than free
    // it here.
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
        for (auto* v : { &ch.history, &ch.in0, &ch.in1, &ch.fdlRe0, &ch.fdlIm0, &ch.fdlRe1, &ch.fdlIm1, &ch.sumRe[0], &ch.sumIm[0],
                         &ch.sumRe[1], &ch.sumIm[1], &ch.out1[0], &ch.out1[1] })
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
    auto* re = ch.sumRe[slot].data();
    auto* im = ch.sumIm[slot].data();
    std::fill (re, re + head.bins, 0.0f);
    std::fill (im, im + head.bins, 0.0f);
    const auto* f = filters[slot];
    for (int p = 1; p < head.partitions; ++p)
    {
        const auto block = (ch.newest0 - (p - 1) + head.partitions) % head.partitions;
        multiplyAdd (re, im, ch.fdlRe0.data() + block * head.bins, ch.fdlIm0.data() + block * head.bins,
                     f->re0.data() + p * head.bins, f->im0.data() + p * head.bins, head.bins);
    }
}

void Convolver::tailOutput (Channel& ch, int slot) noexcept
{
    // The tail's taps start a whole long block in: their output for the long
    // block now arriving comes from the blocks already complete.
    std::fill (spectrumRe.begin(), spectrumRe.begin() + tail.bins, 0.0f);
    std::fill (spectrumIm.begin(), spectrumIm.begin() + tail.bins, 0.0f);
    const auto* f = filters[slot];
    for (int p = 0; p < tail.partitions; ++p)
    {
        const auto block = (ch.newest1 - p + tail.partitions) % tail.partitions;
        multiplyAdd (spectrumRe.data(), spectrumIm.data(), ch.fdlRe1.data() + block * tail.bins,
                     ch.fdlIm1.data() + block * tail.bins, f->re1.data() + p * tail.bins, f->im1.data() + p * tail.bins,
                     tail.bins);
    }
    for (int b = 0; b <= tail.size; ++b)
    {
        fftBuffer[(size_t) (2 * b)] = spectrumRe[(size_t) b];
        fftBuffer[(size_t) (2 * b + 1)] = spectrumIm[(size_t) b];
    }
    tail.fft->performRealOnlyInverseTransform (fftBuffer.data());
    std::copy (fftBuffer.begin() + tail.size, fftBuffer.begin() + 2 * tail.size, ch.out1[slot].begin());
}

void Convolver::completeHeadBlock (Channel& ch) noexcept
{
    // spectrumRe/Im hold the complete block's spectrum.
    ch.newest0 = (ch.newest0 + 1) % head.partitions;
    std::copy (spectrumRe.begin(), spectrumRe.begin() + head.bins, ch.fdlRe0.begin() + ch.newest0 * head.bins);
    std::copy (spectrumIm.begin(), spectrumIm.begin() + head.bins, ch.fdlIm0.begin() + ch.newest0 * head.bins);
    for (int slot = 0; slot < 2; ++slot)
        if (filters[slot] != nullptr)
            headSums (ch, slot);
    std::copy (ch.in0.begin() + head.size, ch.in0.end(), ch.in0.begin());
    std::fill (ch.in0.begin() + head.size, ch.in0.end(), 0.0f);
}

void Convolver::completeTailBlock (Channel& ch) noexcept
{
    std::copy (ch.in1.begin(), ch.in1.end(), fftBuffer.begin());
    std::fill (fftBuffer.begin() + 2 * tail.size, fftBuffer.begin() + 4 * tail.size, 0.0f);
    tail.fft->performRealOnlyForwardTransform (fftBuffer.data(), true);
    ch.newest1 = (ch.newest1 + 1) % tail.partitions;
    auto* re = ch.fdlRe1.data() + ch.newest1 * tail.bins;
    auto* im = ch.fdlIm1.data() + ch.newest1 * tail.bins;
    for (int b = 0; b <= tail.size; ++b)
    {
        re[b] = fftBuffer[(size_t) (2 * b)];
        im[b] = fftBuffer[(size_t) (2 * b + 1)];
    }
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
    const auto mask = (int) channelState[0].history.size() - 1;
    for (auto& ch : channelState)
    {
        for (int p = 0; p < head.partitions; ++p)
        {
            const auto first = historyPos - (p + 2) * head.size;
            for (int k = 0; k < 2 * head.size; ++k)
                fftBuffer[(size_t) k] = ch.history[(size_t) ((first + k) & mask)];
            std::fill (fftBuffer.begin() + 2 * head.size, fftBuffer.begin() + 4 * head.size, 0.0f);
            head.fft->performRealOnlyForwardTransform (fftBuffer.data(), true);
            const auto slot = (head.partitions - p) % head.partitions;
            for (int b = 0; b <= head.size; ++b)
            {
                ch.fdlRe0[(size_t) (slot * head.bins + b)] = fftBuffer[(size_t) (2 * b)];
                ch.fdlIm0[(size_t) (slot * head.bins + b)] = fftBuffer[(size_t) (2 * b + 1)];
            }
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
            for (int k = 0; k < piece; ++k)
                ch.history[(size_t) ((historyPos + k) & mask)] = x[k];
            if (tail.size > 0)
                std::copy (x, x + piece, ch.in1.begin() + tail.size + fill1);

            // The current block's spectrum, its samples still to come as zeros.
            std::copy (ch.in0.begin(), ch.in0.end(), fftBuffer.begin());
            std::fill (fftBuffer.begin() + 2 * head.size, fftBuffer.begin() + 4 * head.size, 0.0f);
            head.fft->performRealOnlyForwardTransform (fftBuffer.data(), true);
            for (int b = 0; b <= head.size; ++b)
            {
                spectrumRe[(size_t) b] = fftBuffer[(size_t) (2 * b)];
                spectrumIm[(size_t) b] = fftBuffer[(size_t) (2 * b + 1)];
            }
            for (int b = head.size + 1; b < head.bins; ++b)
                spectrumRe[(size_t) b] = spectrumIm[(size_t) b] = 0.0f;

            for (int slot = 0; slot < (fading ? 2 : 1); ++slot)
            {
                const auto* f = filters[slot];
                auto* re = productRe.data();
                auto* im = productIm.data();
                std::copy (ch.sumRe[slot].begin(), ch.sumRe[slot].end(), re);
                std::copy (ch.sumIm[slot].begin(), ch.sumIm[slot].end(), im);
                multiplyAdd (re, im, spectrumRe.data(), spectrumIm.data(), f->re0.data(), f->im0.data(), head.bins);
                for (int b = 0; b <= head.size; ++b)
                {
                    const auto r = re[b], i = im[b];
                    fftBuffer[(size_t) (2 * b)] = r;
                    fftBuffer[(size_t) (2 * b + 1)] = i;
                }
                head.fft->performRealOnlyInverseTransform (fftBuffer.data());
                auto* out = slotOut[slot].data();
                for (int k = 0; k < piece; ++k)
                    out[k] = fftBuffer[(size_t) (head.size + fill0 + k)];
                if (tail.size > 0)
                    for (int k = 0; k < piece; ++k)
                        out[k] += ch.out1[slot][(size_t) (fill1 + k)];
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
