#pragma once

// The linear-phase filter's convolution, without latency of its own (the
// filter's delay is the plug-in's whole latency): the family's partitioned
// convolver, its first taps in partitions the size of the host's block and the
// later ones in partitions eight times as long. A new filter takes over by a
// 50 ms crossfade, playing from its first sample on all the input heard so far.

#include "plugins/common/PartitionedConvolver.h"

#include <memory>
#include <vector>

namespace tonvar
{
class Convolver
{
public:
    /** One FIR transformed for a convolver's layout. Built by `makeFilter` off
        the audio thread (it allocates and transforms). */
    struct Filter
    {
        int headSize = 0, numTaps = 0; // the layout it was made for
        std::unique_ptr<tolva::PartitionedConvolver::Response> response;
    };

    /** Off the audio thread (while the audio thread leaves this convolver
        alone): sizes everything for blocks of at most `maximumBlock`
        samples and filters of `numTaps` taps, and starts with a filter that
        only delays by `initialDelay` samples. Frees the filters it held. */
    void prepare (double sampleRate, int maximumBlock, int numTaps, int initialDelay);

    /** Frees everything (the engine too): nothing is prepared, `process`
        leaves the sound alone and filters made now fit no layout. Off the
        audio thread, while the audio thread leaves this convolver alone. */
    void unprepare();
    bool isPrepared() const noexcept { return engine != nullptr; }

    /** Any thread but the audio thread: `taps` (the prepared number of them)
        transformed for this convolver's layout as last prepared. */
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
    void release (Filter*) noexcept;
    void afterFade() noexcept;
    void freeAll();

    std::unique_ptr<tolva::PartitionedConvolver> engine; // both channels: 0 to 0, 1 to 1
    int p0 = 64, numTaps = 0, fadeLength = 2400;
    std::vector<float> silence, unused; // a mono call's second channel, in and out

    Filter* filters[2] {}; // [0] playing (null: the prepared delay), [1] fading in
    Filter* waiting = nullptr;
    Filter* released[3] {};
};
} // namespace tonvar
