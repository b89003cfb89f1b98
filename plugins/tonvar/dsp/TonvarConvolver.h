#pragma once

// The linear-phase filter's convolution, without latency of its own (the
// filter's delay is the plug-in's whole latency): the first taps in partitions
// the size of the host's block, computed again as each block's samples arrive,
// and the later taps in partitions eight times as long, computed once each such
// partition of input is complete, since their result is needed only a
// partition later. A new filter takes over by a 50 ms crossfade.

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace tonvar
{
class Convolver
{
public:
    /** The partition spectra of one FIR for a convolver's layout. Built by
        `makeFilter` off the audio thread (it allocates and transforms). */
    struct Filter
    {
        int headSize = 0, numTaps = 0; // the layout it was made for
        std::vector<float> re0, im0, re1, im1; // partitions of each level, bin-major per partition
    };

    /** Message thread: sizes everything for blocks of at most `maximumBlock`
        samples and filters of `numTaps` taps, and starts with a filter that
        only delays by `initialDelay` samples. Frees the filters it held. */
    void prepare (double sampleRate, int maximumBlock, int numTaps, int initialDelay);

    /** Any thread but the audio thread: the spectra of `taps` (the prepared
        number of them) for this convolver's layout as last prepared. */
    std::unique_ptr<Filter> makeFilter (const float* taps, int numTaps) const;

    /** Audio thread: fades to the filter given over 50 ms (once a fade under
        way has ended), taking it over. */
    void setFilter (Filter*) noexcept;

    /** Audio thread: one filter the convolver let go (faded out, replaced
        while it waited, or made for another layout), for the caller to free
        off the audio thread; nullptr when there is none left. */
    Filter* takeReleased() noexcept;

    /** Audio thread: forgets the signal (not the filter). */
    void reset() noexcept;

    /** Audio thread: filters the channels (at most two) in place. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    Convolver();
    ~Convolver();

private:
    struct Fft; // a real FFT of one size with split spectra
    struct Level
    {
        int size = 0, partitions = 0, bins = 0; // bins rounded up to a multiple of 4
        std::unique_ptr<Fft> fft;
    };
    struct Channel
    {
        std::vector<float> history;            // the last input, a ring
        std::vector<float> in0, in1;           // [previous block | current block]
        std::vector<float> fdlRe0, fdlIm0;     // spectra of the last blocks, a ring
        std::vector<float> fdlRe1, fdlIm1;
        std::vector<float> sumRe[2], sumIm[2]; // per filter slot: older head partitions' sum
        std::vector<float> out1[2];            // per filter slot: the tail's output for this long block
        int newest0 = 0, newest1 = 0;
    };

    void attach (int slot) noexcept;
    void headSums (Channel&, int slot) noexcept;
    void tailOutput (Channel&, int slot) noexcept;
    void completeHeadBlock (Channel&) noexcept;
    void completeTailBlock (Channel&) noexcept;
    void finishFade() noexcept;
    void realign() noexcept;
    void release (Filter*) noexcept;
    void freeAll();

    // Partitions a level may have: the tail of a 16383-tap filter after a
    // head of 8 x 64 taps has 31.
    static constexpr int maxPartitions = 64;
    Level head, tail;
    int p0 = 64, numTaps = 0;
    int fill0 = 0, fill1 = 0, historyPos = 0;
    Channel channelState[2];
    std::vector<float> slotOut[2];

    Filter* filters[2] {}; // [0] playing, [1] fading in
    Filter* waiting = nullptr;
    Filter* released[3] {};
    int fadePosition = 0, fadeLength = 2400;
};
} // namespace tonvar
