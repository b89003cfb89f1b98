#pragma once

// The reverb's convolution: a response of up to a million taps played without
// latency of its own (or, for "Low CPU", with a fixed one), at a cost that
// grows with the response's length divided by a long partition, not by the
// host's block.
//
// The response is cut into a head of short partitions and a tail of long ones
// (uniform within each). The head's partitions are as long as the head block;
// the block being filled is transformed again as each host call brings samples
// (so the first taps reach the output in the call they arrive in), the older
// head blocks are summed once per head block. The tail's partitions are as long
// as all the head's together, so a tail partition's result is due only when its
// input is complete; the products of the older tail blocks are spread over the
// head blocks of a tail period, a slice each, and only the newest block's
// product and one transform each way are left for the period's end. Nothing
// runs on another thread.
//
// A convolver and its spectra are made off the audio thread (they allocate and
// transform); the audio thread only resets and processes.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace ambiro
{
class Convolver
{
public:
    /** How a response is cut: partitions of `headSize` samples, `headPartitions`
        of them before the tail, whose partitions are headSize x headPartitions
        long. A buffered convolver gathers whole head blocks first: its output
        is `headSize` samples late, and it transforms once a head block whatever
        the host's block. */
    struct Layout
    {
        int headSize = 128, headPartitions = 32;
        bool buffered = false;
    };
    static constexpr Layout zeroLatency { 128, 32, false };
    static constexpr Layout lowCpu { 512, 8, true };

    /** One response: input channel (0 or 1) to output channel (0 or 1). */
    struct Path
    {
        int input = 0, output = 0;
        const float* taps = nullptr;
        int length = 0;
    };

    /** The spectra of the paths' partitions, shared by convolvers of layouts
        with the same tail partition. Any thread but the audio thread. */
    struct Spectra;

    /** Any thread but the audio thread: transforms the paths (at most four)
        for the layout. `tail`, when given, is the tail spectra of another
        convolver of these paths with the same tail partition (they are shared). */
    Convolver (Layout, const std::vector<Path>&, std::shared_ptr<const Spectra> tail = {});
    ~Convolver();

    /** Both layouts the processor uses, for one set of paths, sharing the tail's spectra. */
    static std::pair<std::unique_ptr<Convolver>, std::unique_ptr<Convolver>> makeBoth (const std::vector<Path>&);

    std::shared_ptr<const Spectra> tailSpectra() const noexcept { return tail; }

    /** The samples the output comes later than the input. */
    int getLatency() const noexcept { return layout.buffered ? layout.headSize : 0; }
    /** The taps of the path, 0 when there is no such path. */
    int getPathLength (int path) const noexcept;

    /** Audio thread: forgets the input heard so far. */
    void reset() noexcept;

    /** Audio thread: `numSamples` of the inputs (one or two channels as the
        paths use) convolved into both outputs, which are written (not added
        to). The outputs may be the inputs' arrays. */
    void process (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

private:
    struct Fft;
    struct Input;
    struct Output;

    void processDirect (const float* const* inputs, float* const* outputs, int numSamples) noexcept;
    void completeHeadBlock() noexcept;
    void tailSlice (int upTo) noexcept;
    void completeTailBlock() noexcept;

    Layout layout;
    int headBins = 0, tailSize = 0, tailBins = 0;
    int headParts = 0, tailParts = 0; // partitions in use
    int numInputs = 1;
    std::vector<Path> paths;
    std::shared_ptr<const Spectra> head, tail;
    std::unique_ptr<Fft> headFft, tailFft;
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    int fill = 0;          // samples of the head block being filled
    int headIndex = 0;     // head blocks complete in this tail period
    int slicedUpTo = 1;    // tail partitions summed so far this period
    int headNewest = 0, tailNewest = 0;
    std::vector<float> gatherIn[2], gatherOut[2]; // a buffered convolver's blocks
    int gathered = 0;
};
} // namespace ambiro
