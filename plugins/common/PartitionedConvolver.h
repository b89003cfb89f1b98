#pragma once

// The family's convolution: responses of up to a million taps played without
// latency of their own (or, buffered, with a fixed one), at a cost that grows
// with the response's length divided by a long partition, not by the host's
// block.
//
// A response is cut into a head of short partitions and a tail of long ones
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
// The spectra of the input heard so far are kept apart from the response's, so
// another response (an equaliser's new filter) can take over by a crossfade
// without a gap: from the moment it is handed over it plays on everything the
// convolver has heard, as though it had always played.
//
// A convolver and its responses are made off the audio thread (they allocate
// and transform); the audio thread only resets, hands over and processes.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace tolva
{
class PartitionedConvolver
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

    /** One response: input channel (0 or 1) to output channel (0 or 1). */
    struct Path
    {
        int input = 0, output = 0;
        const float* taps = nullptr;
        int length = 0;
    };

    /** The spectra of the paths' partitions at one partition length, shared by
        convolvers of layouts with the same tail partition. */
    struct Spectra;

    /** The paths (at most four) transformed for a convolver's layout: what a
        convolver plays. Any thread but the audio thread. */
    class Response
    {
    public:
        ~Response();
        int getPathLength (int path) const noexcept;

    private:
        friend class PartitionedConvolver;
        Response() = default;
        std::vector<Path> paths; // their taps are not kept
        std::shared_ptr<const Spectra> head, tail;
    };

    /** Any thread but the audio thread: transforms the paths (at most four)
        for the layout, and makes room for input and output at their lengths.
        `tail`, when given, is the tail spectra of another convolver of these
        paths with the same tail partition (they are shared). */
    PartitionedConvolver (Layout, const std::vector<Path>&, std::shared_ptr<const Spectra> tail = {});
    virtual ~PartitionedConvolver();

    std::shared_ptr<const Spectra> tailSpectra() const noexcept { return own.tail; }

    /** The samples the output comes later than the input. */
    int getLatency() const noexcept { return layout.buffered ? layout.headSize : 0; }
    /** The taps of the path now playing (0 when there is no such path). */
    int getPathLength (int path) const noexcept;

    /** Any thread but the audio thread: another response for this convolver,
        with the paths' inputs and outputs it was made with, each cut to the
        length it was made with. */
    std::unique_ptr<Response> makeResponse (const std::vector<Path>&) const;

    /** Audio thread: fades from the response playing to `next` over
        `fadeSamples`, linearly. Does nothing (false) while a fade is under way.
        The caller keeps `next` alive until takeFinished gives it back, or for
        as long as it plays. */
    bool fadeTo (const Response* next, int fadeSamples) noexcept;
    bool isFading() const noexcept { return playing[1] != nullptr; }

    /** Audio thread: true once after a fade ended; `replaced` is then the
        response it faded from, or null when that was the convolver's own. */
    bool takeFinished (const Response*& replaced) noexcept;

    /** Audio thread: forgets the input heard so far (not the responses). */
    void reset() noexcept;

    /** Audio thread: `numSamples` of the inputs (one or two channels as the
        paths use) convolved into both outputs, which are written (not added
        to). The outputs may be the inputs' arrays. */
    void process (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

private:
    struct Fft;
    struct Input;
    struct Output;

    std::unique_ptr<Response> transform (const std::vector<Path>&, std::shared_ptr<const Spectra> sharedTail) const;
    void processDirect (const float* const* inputs, float* const* outputs, int numSamples) noexcept;
    void completeHeadBlock() noexcept;
    void headSums (int slot) noexcept;
    void tailSlice (int upTo) noexcept;
    void tailSums (int slot, int from, int to, int newest) noexcept;
    void completeTailBlock() noexcept;
    void attach (int slot) noexcept;
    void finishFade() noexcept;

    Layout layout;
    int headBins = 0, tailSize = 0, tailBins = 0;
    int headParts = 0, tailParts = 0; // partitions in use (the most any response may use)
    int numInputs = 1;
    Response own;
    const Response* playing[2] { &own, nullptr }; // [1]: fading in
    std::unique_ptr<Fft> headFft, tailFft;
    std::vector<Input> inputs;
    std::vector<Output> outputs[2]; // per playing response
    std::vector<float> faded[2];    // a fading response's output, per output channel
    int fill = 0;          // samples of the head block being filled
    int headIndex = 0;     // head blocks complete in this tail period
    int slicedUpTo = 1;    // tail partitions summed so far this period
    int headNewest = 0, tailNewest = 0;
    std::vector<float> gatherIn[2], gatherOut[2]; // a buffered convolver's blocks
    int gathered = 0;
    int fadePosition = 0, fadeLength = 1;
    bool fadeEnded = false;
    const Response* fadedOut = nullptr;
};
} // namespace tolva
