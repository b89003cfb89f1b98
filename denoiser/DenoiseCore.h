#pragma once

// One running instance of the speech-enhancement engine: three streaming
// networks (an encoder, an ERB-gain decoder and a multi-frame-filter decoder),
// the per-channel transform state, the look-ahead queues of recent spectra and
// the settings every hop needs.
//
// Each hop analyses 480 new samples into a frame, runs the networks on the
// newest frame, applies their gains to the frame two hops older (the encoder's
// look-ahead) and filters the low bins over the five newest frames, so the
// output lags the input by fftSize - hopSize + convLookahead * hopSize samples
// (1440 at 48 kHz). Quiet stretches and the SNR estimate's extremes skip the
// decoders, and long silence skips the networks altogether. With the voice
// guard (RuntimeParams::voiceGuard, VoiceGuard.h) each bin keeps what a
// measured noise floor says is voice, and the silence skip waits for quiet
// input long enough to have left the queues.
//
// Built on the message thread (parsing and preparing the networks is far
// slower than a hop). processHop runs on the audio thread: every buffer is
// made at construction, the queues are rings of fixed frames, and a hop
// neither allocates nor locks (nor logs unless a log sink is connected).
// Copying an engine copies every state and shares the prepared networks and
// FFT plans. copyStateFrom between two engines built from the same archive
// copies every state value by value into the destination's own buffers and
// allocates nothing, so that it may run on the audio thread.

#include "ModelArchive.h"
#include "Network.h"
#include "StftState.h"
#include "VoiceGuard.h"
#include <optional>

namespace denoiser
{

/** Recent spectrum frames, oldest first, in slots made at construction. */
class FrameQueue
{
public:
    FrameQueue() = default;
    FrameQueue (std::size_t capacity, std::size_t frameSize);

    /** Takes over another queue of the same sizes, value by value. */
    void copyStateFrom (const FrameQueue& other) noexcept;

    std::size_t size() const noexcept                       { return count; }
    std::vector<float>& at (std::size_t fromOldest) noexcept { return slots[(head + fromOldest) % slots.size()]; }
    const std::vector<float>& at (std::size_t fromOldest) const noexcept { return slots[(head + fromOldest) % slots.size()]; }
    void popOldest() noexcept;
    void pushCopy (const std::vector<float>& frame) noexcept;  // a full queue drops its oldest frame first
    void fillWithZeros (std::size_t frames) noexcept;

private:
    std::vector<std::vector<float>> slots;
    std::size_t head = 0, count = 0;
};

/** What the networks decided for one hop. */
struct NetworkResult
{
    bool hasMask = false;
    std::size_t maskRows = 0;
    const float* mask = nullptr;            // maskRows x nbErb gains
    float localSnr = 0.0f;
    bool hasCoefficients = false;
    const float* coefficients = nullptr;    // (C, nbDf, dfOrder, 2)
    bool erbStage = false;
    const char* error = nullptr;
};

/** A hop's outcome: the local SNR in dB, or an error text (static, so that an
    error allocates nothing). */
struct HopResult
{
    float localSnr = 0.0f;
    const char* error = nullptr;
};

/** alpha = exp(-(hop / rate) / tau), rounded to the fewest decimals (3 or
    more) that keep it below 1. */
float calcNormAlpha (std::size_t sampleRate, std::size_t hopSize, float tau);

/** The multi-frame filter: the low bins of `output` become the sum over the
    queue's oldest dfOrder frames of frame x coefficient. */
const char* applyMultiFrameFilter (const FrameQueue& rollingSpecX, const float* coefficients, std::size_t nbDf,
                                   std::size_t dfOrder, std::size_t freqSize, std::size_t channels,
                                   std::vector<float>& output) noexcept;

/** Scales each bin of `enhanced` in complete groups of four by the post-filter gain. */
void applyPostFilter (const Complex* noisy, Complex* enhanced, std::size_t bins, float beta) noexcept;

class DenoiseCore
{
public:
    /** Message thread. Consumes the archive. Fatal conditions (a missing
        section or key, bad dimensions) throw Fatal; other failures are errors. */
    static Expected<DenoiseCore> create (ModelArchive archive, const RuntimeParams& params);

    DenoiseCore (const DenoiseCore&) = default;
    DenoiseCore& operator= (const DenoiseCore&) = default;
    DenoiseCore (DenoiseCore&&) = default;
    DenoiseCore& operator= (DenoiseCore&&) = default;

    /** Audio thread. noisy and enhanced: `channels` rows of hopSize samples.
        A sample that is not a finite number (NaN, an infinity) is taken as 0:
        it would otherwise stay in the running normalisations and the networks'
        recurrent state, and every later hop would come out as NaN. */
    HopResult processHop (const float* const* noisy, float* const* enhanced) noexcept;

    /** Whether the two engines were built from the same networks and
        configuration for as many channels, so that copyStateFrom applies. */
    bool sharesModelsWith (const DenoiseCore& other) const noexcept;

    /** Continues exactly where `other` stands: every stream state, setting and
        counter taken over value by value, the networks and plans kept. Only for
        an engine that sharesModelsWith(other). Audio thread; allocates nothing. */
    void copyStateFrom (const DenoiseCore& other) noexcept;

    // Read by the tests and the C-callable functions.
    std::size_t getHopSize() const noexcept           { return hopSize; }
    std::size_t getNbDf() const noexcept              { return nbDf; }
    std::size_t getLookahead() const noexcept         { return lookahead; }
    float getNormAlpha() const noexcept               { return normAlpha; }
    std::optional<float> getAttenuationLimit() const  { return attenuationLimit; }
    std::uint64_t getSkipCount() const noexcept       { return skipCount; }
    const FrameQueue& getRollingSpecY() const noexcept { return rollingSpecY; }
    const FrameQueue& getRollingSpecX() const noexcept { return rollingSpecX; }
    const std::vector<StftState>& getChannelStates() const noexcept { return channelStates; }
    const VoiceGuard* getVoiceGuard() const noexcept  { return voiceGuard ? &*voiceGuard : nullptr; }
    std::size_t getDfOrder() const noexcept           { return dfOrder; }
    std::size_t getConvLookahead() const noexcept     { return convLookahead; }
    std::size_t getConvCh() const noexcept            { return convCh; }

private:
    DenoiseCore() = default;
    void reset();
    NetworkResult runNetworks() noexcept;

    std::vector<float> spectrumBuf;     // (C, 1, 1, freqSize, 2)
    std::vector<float> erbFeatBuf;      // (C, 1, 1, nbErb)
    std::vector<float> specFeatBuf;     // (C, 1, nbDf, 2)
    std::vector<float> featSpecInput;   // feat_spec as the encoder takes it: (C, 2, 1, nbDf)
    std::vector<float> zeroMask;        // the all-zero mask of a noise-only hop
    std::vector<float> synthesisFrame;  // one channel's frame handed to synthesis
    std::vector<float> noisyScratch;    // the hop's input with every sample that is not a number made 0
    std::optional<onnx::NetworkRun> encoder, erbDecoder, dfDecoder;
    std::vector<StftState> channelStates;
    FrameQueue rollingSpecY, rollingSpecX;
    std::optional<float> attenuationLimit;
    std::optional<VoiceGuard> voiceGuard;     // when the parameters ask for it
    std::size_t lookahead = 0, dfLookahead = 0, convLookahead = 0, sampleRate = 0, channels = 1, fftSize = 0,
                hopSize = 0, nbErb = 0, minNbErbFreqs = 0, nbDf = 0, freqSize = 0, dfOrder = 0, convCh = 0;
    std::uint64_t skipCount = 0;
    std::uint64_t quietHops = 0;            // consecutive hops of quiet input
    float postFilterBeta = 0.0f, normAlpha = 0.0f, minDbThreshold = 0.0f, maxDbErbThreshold = 0.0f,
          maxDbDfThreshold = 0.0f;
    bool postFilter = false;
    std::uint64_t modelFingerprint = 0;     // of the networks' bytes, the configuration and the channel count
};

} // namespace denoiser
