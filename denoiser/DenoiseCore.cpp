/*
 * Turns fixed-size hops of noisy samples into denoised ones with three neural networks: an
 * encoder, a decoder giving gains per frequency band, and a decoder giving filter coefficients for
 * the lowest bins. create validates the model configuration, prepares and cross-checks the
 * networks, then calls reset, which sizes the working buffers that processHop relies on. For each
 * hop, processHop analyses the samples into spectrumBuf, queues that spectrum twice, has
 * runNetworks derive gains and coefficients, and applies them to queued spectra before synthesis.
 * One queue receives the gains in place, while the other keeps the noisy spectra for the filter
 * and as reference. Missing configuration entries go to fail, while malformed values and failed
 * network runs come back as errors.
 */
#include "DenoiseCore.h"
#include "Log.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace denoiser
{
namespace
{
// There is nothing to return after fail, so fail must not come back to its caller. The reference
// points into config, which has to outlive it.
const IniDocument::Section& requireSection (const IniDocument& config, const char* name)
{
    if (auto* s = config.section (name))
        return *s;

    fail (std::string ("missing section ") + name + " in the model configuration");
}

// The section itself wins over the fallback, and an entry that is present but empty still counts
// as found, leaving the parsers to refuse it.
const std::string& requireKey (const IniDocument::Section& section, const char* key,
                               const IniDocument::Section* fallback = nullptr)
{
    auto found = section.find (key);

    if (found != section.end())
        return found->second;

    if (fallback != nullptr && (found = fallback->find (key)) != fallback->end())
        return found->second;

    fail (std::string ("missing key ") + key + " in the model configuration");
}

// Unsigned decimal: digits only, an optional leading '+'.
Expected<std::size_t> parseUnsigned (const std::string& text, const char* key)
{
    // Skips one leading plus sign, so "+12" reads as 12, while "+" alone and the empty text both
    // end at the check below with no digits left.
    std::size_t i = (! text.empty() && text[0] == '+') ? 1 : 0;

    if (i == text.size())
        return Error { std::string ("invalid digit found in string (") + key + ")" };

    std::uint64_t value = 0;

    for (; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return Error { std::string ("invalid digit found in string (") + key + ")" };

        // Tested before the multiplication, because value * 10 + 9 must still fit in 64 bits; a
        // check afterwards would see a number that had already wrapped round.
        if (value > (UINT64_MAX - 9) / 10)
            return Error { std::string ("number too large to fit in target type (") + key + ")" };

        value = value * 10 + static_cast<std::uint64_t> (text[i] - '0');
    }

    // The sizes below make buffers: a value far beyond any model is refused
    // here rather than failing an allocation.
    if (value > (1u << 20))
        return Error { std::string ("number too large for a model dimension (") + key + ")" };

    return static_cast<std::size_t> (value);
}

// strtof stops at the first character it cannot use, so comparing end with the end of the text
// refuses trailing characters: "0.99x" is an error rather than 0.99. The empty text needs its own
// test, since there end equals both the start and the end.
Expected<float> parseFloat (const std::string& text, const char* key)
{
    char* end = nullptr;
    const float value = std::strtof (text.c_str(), &end);

    if (text.empty() || end != text.c_str() + text.size())
        return Error { std::string ("invalid float literal (") + key + ")" };

    return value;
}

// Parses, checks the operator set, lets extend edit the graph, and only then prepares it. extend
// has to come before prepare because it may append nodes and replace the output names, which are a
// copy so that the caller's list stays as given.
Expected<onnx::NetworkRun> prepareNetwork (const std::vector<std::uint8_t>& bytes, const char* what,
                                           const std::vector<onnx::InputDeclaration>& inputs,
                                           const std::vector<std::string>& outputs,
                                           const std::function<void (onnx::Model&, std::vector<std::string>&)>& extend = {})
{
    auto model = onnx::Model::parse (bytes.data(), bytes.size());

    if (! model.ok())
        return Error::because (std::string ("Could not load the ") + what, model.error());

    // The operators are read with the meaning of operator sets 7 to 17 (the
    // runtime takes the axes of Squeeze, Unsqueeze and ReduceSum, and the
    // pads of Pad, as attributes or inputs, as the set in force has them).
    if (model.value().opsetVersion < 7 || model.value().opsetVersion > 17)
        return Error { std::string ("Could not load the ") + what + " (operator set "
                       + std::to_string (model.value().opsetVersion) + " is not supported)" };

    auto outputNames = outputs;

    if (extend)
        extend (model.value(), outputNames);

    auto prepared = onnx::PreparedNetwork::prepare (model.value(), inputs, outputNames);

    if (! prepared.ok())
        return Error::because (std::string ("Could not prepare the ") + what, prepared.error());

    return onnx::NetworkRun (prepared.value());
}

// Used for log lines only. With one channel and 32 bands, the first encoder input reads "feat_erb
// (1, 1, S, 32)", S standing for the time axis.
std::string shapeText (const std::vector<onnx::InputDeclaration>& inputs)
{
    std::string text;

    for (const auto& input : inputs)
    {
        text += (text.empty() ? "" : ", ") + input.name + " (";

        for (std::size_t i = 0; i < input.shape.size(); ++i)
            text += (i > 0 ? ", " : "") + (input.shape[i] == onnx::timeAxis ? std::string ("S") : std::to_string (input.shape[i]));

        text += ")";
    }

    return text;
}
} // namespace

// At least one slot is made even for a capacity of 0, because the ring arithmetic takes positions
// modulo the slot count. The frames are allocated here, so pushing later only copies and can be
// noexcept.
FrameQueue::FrameQueue (std::size_t capacity, std::size_t frameSize)
    : slots (std::max<std::size_t> (capacity, 1), std::vector<float> (frameSize, 0.0f))
{
}

// Copies slot for slot, together with head and count, so both rings have the same layout
// afterwards. With different slot counts head would name another frame, so nothing at all is
// copied then.
void FrameQueue::copyStateFrom (const FrameQueue& other) noexcept
{
    if (other.slots.size() != slots.size())
        return;

    for (std::size_t i = 0; i < slots.size(); ++i)
        std::copy (other.slots[i].begin(), other.slots[i].begin() + static_cast<std::ptrdiff_t> (std::min (slots[i].size(), other.slots[i].size())), slots[i].begin());

    head = other.head;
    count = other.count;
}

// Only moves head on; the samples stay in the slot until a later push overwrites them. Popping an
// empty queue does nothing.
void FrameQueue::popOldest() noexcept
{
    if (count == 0)
        return;

    head = (head + 1) % slots.size();
    --count;
}

void FrameQueue::pushCopy (const std::vector<float>& frame) noexcept
{
    if (count == slots.size())
        popOldest();        // full: the oldest frame makes room rather than being overwritten out of order

    // The free slot follows the newest frame, wrapping at the end: with 3 slots, head 2 and count
    // 2, slots 2 and 0 are in use and the frame goes to (2 + 2) % 3 = 1.
    auto& slot = slots[(head + count) % slots.size()];
    // A longer frame is cut to the slot, and a shorter one leaves the rest of the slot with its
    // earlier values, so callers should push frames of the size given to the constructor.
    std::copy (frame.begin(), frame.begin() + static_cast<std::ptrdiff_t> (std::min (frame.size(), slot.size())), slot.begin());
    ++count;
}

// Sets how many frames the queue appears to hold, which fixes the delay between a push and the
// moment a frame reaches a given position. A count above the capacity is cut to it.
void FrameQueue::fillWithZeros (std::size_t frames) noexcept
{
    head = 0;
    count = std::min (frames, slots.size());

    for (auto& slot : slots)
        std::fill (slot.begin(), slot.end(), 0.0f);
}

// Gives the smoothing factor exp(-hop time / tau), rounded to the fewest decimals, at least three,
// that keep it below 1. A hop of 480 at 48000 Hz with tau 1 gives 0.99005, returned as 0.99.
float calcNormAlpha (std::size_t sampleRate, std::size_t hopSize, float tau)
{
    const float dt = static_cast<float> (hopSize) / static_cast<float> (sampleRate);
    const float a = std::exp (-dt / tau);

    // A factor of exactly 1 would freeze the running averages, as new input would weigh 1 - alpha
    // = 0. So 0.9999 is refused at three decimals, where it rounds to 1, and taken at four.
    // Stopping before 38 keeps scale within the range of a float.
    for (int p = 3; p < 38; ++p)
    {
        float scale = 1.0f;

        for (int i = 0; i < p; ++i)
            scale *= 10.0f;

        const float r = std::round (a * scale) / scale;

        if (r < 1.0f)
            return r;
    }

    // Reached when no rounding fell below 1, for example when the hop is so short against tau that
    // exp itself gave 1.
    return a;
}

// Builds a complete engine or returns an error. The networks are prepared first, as their declared
// shapes need only the channel count and three configuration values; the engine's fields are
// filled next and its state is sized last.
Expected<DenoiseCore> DenoiseCore::create (ModelArchive archive, const RuntimeParams& params)
{
    const auto& config = archive.config;
    const auto& mervotane = requireSection (config, "mervotane");
    const auto& df = requireSection (config, "df");

    auto number = [] (const std::string& text, const char* key) { return parseUnsigned (text, key); };
    const auto channels = static_cast<std::int64_t> (params.channels);

    // The upper bound matches the array of 64 row pointers in processHop; raising one means
    // raising the other.
    if (params.channels == 0 || params.channels > 64)
        return Error { "the channel count must be between 1 and 64" };

    // The encoder.
    logLine (LogLevel::debug, "Start init encoder.");
    auto nbErbValue = number (requireKey (df, "nb_erb"), "nb_erb");
    auto nbDfValue = number (requireKey (df, "nb_df"), "nb_df");

    if (! nbErbValue.ok()) return nbErbValue.error();
    if (! nbDfValue.ok()) return nbDfValue.error();

    const auto nbErbI = static_cast<std::int64_t> (nbErbValue.value());
    const auto nbDfI = static_cast<std::int64_t> (nbDfValue.value());
    const std::vector<onnx::InputDeclaration> encoderInputs {
        { "feat_erb", { channels, 1, onnx::timeAxis, nbErbI } },
        { "feat_spec", { channels, 2, onnx::timeAxis, nbDfI } } };
    logLine (LogLevel::debug, "Encoder inputs: " + shapeText (encoderInputs));
    // The order of these names is a contract: runNetworks reads the outputs by index (0 to 3 for
    // e0 to e3, 4 for emb, 5 for c0, 6 for lsnr), and the shape check further down counts on it
    // too.
    auto encoder = prepareNetwork (archive.encoderBytes, "encoder", encoderInputs,
                                   { "e0", "e1", "e2", "e3", "emb", "c0", "lsnr" });

    if (! encoder.ok())
        return encoder.error();

    logLine (LogLevel::info, "Init encoder");

    // The ERB decoder, its mask reduced over the channels as asked.
    logLine (LogLevel::debug, "Start init ERB decoder.");
    auto convChValue = number (requireKey (mervotane, "conv_ch"), "conv_ch");

    if (! convChValue.ok()) return convChValue.error();

    const auto convChI = static_cast<std::int64_t> (convChValue.value());
    // The widths follow from two configuration values: with nb_erb 32 and conv_ch 64, emb is 32 *
    // 64 / 4 = 512 wide, e3 and e2 are 8, e1 is 16 and e0 is 32. runNetworks must pass its
    // pointers in this same order.
    const std::vector<onnx::InputDeclaration> erbInputs {
        { "emb", { channels, onnx::timeAxis, nbErbI * convChI / 4 } },
        { "e3", { channels, convChI, onnx::timeAxis, nbErbI / 4 } },
        { "e2", { channels, convChI, onnx::timeAxis, nbErbI / 4 } },
        { "e1", { channels, convChI, onnx::timeAxis, nbErbI / 2 } },
        { "e0", { channels, convChI, onnx::timeAxis, nbErbI } } };
    logLine (LogLevel::debug, "ERB decoder inputs: " + shapeText (erbInputs));
    const auto reduceMask = params.reduceMask;
    auto erbDecoder = prepareNetwork (archive.erbDecoderBytes, "ERB decoder", erbInputs, { "m" },
        [reduceMask, channels] (onnx::Model& model, std::vector<std::string>& outputs)
        {
            // Without reduction the mask keeps one row of gains per channel. Otherwise nodes are
            // appended that fold the rows into one, and processHop then gives that row to all
            // channels, which keeps their balance.
            if (reduceMask == ReduceMask::None)
                return;

            onnx::Attribute axes;
            axes.name = "axes";
            axes.type = 7;
            // Axis 0 is the channel axis. keepdims leaves it in place with length 1, so the mask
            // still has the four dimensions that runNetworks checks for.
            axes.ints = { 0 };
            onnx::Attribute keep;
            keep.name = "keepdims";
            keep.type = 2;
            keep.i = 1;

            if (reduceMask == ReduceMask::Max)
            {
                model.nodes.push_back ({ "ReduceMax", "reduce_mask_max", "", { "m" }, { "reduce_mask_max" }, { axes, keep } });
                outputs = { "reduce_mask_max" };
                return;
            }

            // The mean is built as a sum followed by a product with 1 / channels. For two channels
            // with gains 0.4 and 0.8 in a band, the sum 1.2 times 0.5 gives 0.6, where the maximum
            // would give 0.8.
            onnx::Tensor ch;
            ch.name = "ch";
            ch.dims = { 1, 1, 1, 1 };
            ch.floats = { 1.0f / static_cast<float> (channels) };
            model.initializers["ch"] = ch;
            model.nodes.push_back ({ "ReduceSum", "reduce_mask_sum", "", { "m" }, { "reduce_mask_sum" }, { axes, keep } });
            model.nodes.push_back ({ "Mul", "reduce_mask_div_ch", "", { "reduce_mask_sum", "ch" }, { "reduce_mask_div_ch" }, {} });
            outputs = { "reduce_mask_div_ch" };
        });

    if (! erbDecoder.ok())
        return erbDecoder.error();

    logLine (LogLevel::info, "Init ERB decoder");

    // The multi-frame-filter decoder.
    logLine (LogLevel::debug, "Start init DF decoder.");
    const std::vector<onnx::InputDeclaration> dfInputs {
        { "emb", { channels, onnx::timeAxis, nbErbI * convChI / 4 } },
        { "c0", { channels, convChI, onnx::timeAxis, nbDfI } } };
    logLine (LogLevel::debug, "DF decoder inputs: " + shapeText (dfInputs));
    auto dfDecoder = prepareNetwork (archive.dfDecoderBytes, "DF decoder", dfInputs, { "coefs" });

    if (! dfDecoder.ok())
        return dfDecoder.error();

    logLine (LogLevel::info, "Init DF decoder");

    DenoiseCore engine;

    // The dimensions.
    struct Key { const char* name; std::size_t* field; const IniDocument::Section* section; const IniDocument::Section* fallback; };
    // Each row names a key, the field it fills and where to look. Only df_order and df_lookahead
    // may come from the second section, and only when the first lacks them.
    const Key keys[] = {
        { "sr", &engine.sampleRate, &df, nullptr },
        { "hop_size", &engine.hopSize, &df, nullptr },
        { "fft_size", &engine.fftSize, &df, nullptr },
        { "min_nb_erb_freqs", &engine.minNbErbFreqs, &df, nullptr },
        { "nb_erb", &engine.nbErb, &df, nullptr },
        { "nb_df", &engine.nbDf, &df, nullptr },
        { "df_order", &engine.dfOrder, &df, &mervotane },
        { "conv_lookahead", &engine.convLookahead, &mervotane, nullptr },
        { "df_lookahead", &engine.dfLookahead, &df, &mervotane } };

    for (const auto& key : keys)
    {
        auto value = number (requireKey (*key.section, key.name, key.fallback), key.name);

        if (! value.ok())
            return value.error();

        *key.field = value.value();
    }

    engine.convCh = convChValue.value();

    // These values are used as divisors, as sizes or, for dfOrder, as dfOrder - 1, which would
    // wrap at 0. nbDf may not exceed the number of bins, because runNetworks copies that many from
    // the start of each spectrum.
    if (engine.sampleRate == 0 || engine.fftSize == 0 || engine.dfOrder == 0 || engine.nbDf > engine.fftSize / 2 + 1)
        return Error { "the model's dimensions do not fit together" };

    // An explicit factor takes precedence and is used unrounded; norm_tau is required only when it
    // is absent.
    if (df.count ("norm_alpha") > 0)
    {
        auto alpha = parseFloat (df.at ("norm_alpha"), "norm_alpha");

        if (! alpha.ok())
            return alpha.error();

        engine.normAlpha = alpha.value();
    }
    else
    {
        auto tau = parseFloat (requireKey (df, "norm_tau"), "norm_tau");

        if (! tau.ok())
            return tau.error();

        engine.normAlpha = calcNormAlpha (engine.sampleRate, engine.hopSize, tau.value());
    }

    // The sign is dropped, so -20 and 20 mean the same limit.
    const float a = std::fabs (params.attenuationLimitDb);

    if (a >= 100.0f)
    {
        // No value means that none of the noisy signal is mixed back in.
        engine.attenuationLimit.reset();
    }
    else if (a < 0.01f)
    {
        logLine (LogLevel::warning, "Attenuation limit too strong. No noise reduction will be performed");
        // Exactly 1 is a marker as well as a share: processHop compares against it to copy the
        // input through without running the networks.
        engine.attenuationLimit = 1.0f;
    }
    else
    {
        char text[96];
        std::snprintf (text, sizeof (text), "Running with an attenuation limit of %g dB", static_cast<double> (a));
        logLine (LogLevel::info, text);
        // The limit becomes the share of noisy signal kept in the mix: 20 dB gives 10^(-20/20) =
        // 0.1, so a bin the networks silence completely still comes out 20 dB below its input.
        engine.attenuationLimit = std::pow (10.0f, -a / 20.0f);
    }

    engine.freqSize = engine.fftSize / 2 + 1;

    const auto& train = requireSection (config, "train");
    const auto& model = requireKey (train, "model");

    if (model == "mervotane2")
        return Error { "Mervotane2 models are deprecated. Please use version v0.3.1 for these models." };

    if (model != "mervotane3")
        return Error { "Unsupported model type " + model };

    engine.lookahead = std::max (engine.convLookahead, engine.dfLookahead);
    logLine (LogLevel::info, "Running with model type " + model + " lookahead " + std::to_string (engine.lookahead));

    // The networks' results must have the sizes the hop reads.
    const auto checkOutput = [] (const onnx::NetworkRun& run, std::size_t i, std::size_t expected, const char* what) -> bool
    {
        std::size_t n = 1;
        for (auto d : run.outputShape (i)) n *= static_cast<std::size_t> (d);
        (void) what;
        return n == expected;
    };

    const auto c = params.channels;

    // runNetworks takes the first value of this output for the whole hop, so the first channel's
    // figure decides the stages for all of them.
    if (! checkOutput (encoder.value(), 6, c, "lsnr"))
        return Error { "the encoder's lsnr output is not one value per channel" };

    for (std::size_t i = 0; i < 6; ++i)
    {
        const auto& produced = encoder.value().outputShape (i);
        // The ERB decoder takes e3 to e0 in descending order after emb, so encoder output i
        // belongs to its input 4 - i: e0 to input 4, e3 to input 1. The hop passes bare pointers,
        // so a mismatch has to be caught here.
        const auto& wanted = (i == 4 ? dfDecoder.value().prepared().inputShape (0)
                              : i == 5 ? dfDecoder.value().prepared().inputShape (1)
                                       : erbDecoder.value().prepared().inputShape (4 - i));

        if (produced != wanted)
            return Error { "the encoder's outputs do not have the shapes the decoders take" };
    }

    if (erbDecoder.value().prepared().inputShape (0) != dfDecoder.value().prepared().inputShape (0))
        return Error { "the decoders take embeddings of different shapes" };

    // The networks are moved into the engine only after the checks above have read their shapes.
    engine.encoder.emplace (std::move (encoder.value()));
    engine.erbDecoder.emplace (std::move (erbDecoder.value()));
    engine.dfDecoder.emplace (std::move (dfDecoder.value()));

    // A frame holds the spectra of all channels one after another, each as freqSize pairs of real
    // and imaginary floats; an fft_size of 960 gives 481 bins and so 962 floats per channel.
    engine.rollingSpecY = FrameQueue (engine.lookahead + engine.dfOrder, c * engine.freqSize * 2);
    engine.rollingSpecX = FrameQueue (std::max (engine.lookahead, engine.dfOrder), c * engine.freqSize * 2);

    // Only the first channel's state is made here. reset adds the others, so channels must be set
    // before it is called.
    engine.channelStates.emplace_back (engine.sampleRate, engine.fftSize, engine.hopSize, engine.nbErb, engine.minNbErbFreqs);
    engine.channelStates.back().initMeanNormState();
    engine.channelStates.back().initUnitNormState (engine.nbDf);

    engine.channels = c;
    engine.postFilterBeta = params.postFilterBeta;
    engine.minDbThreshold = params.minDbThreshold;
    engine.maxDbErbThreshold = params.maxDbErbThreshold;
    engine.maxDbDfThreshold = params.maxDbDfThreshold;
    engine.postFilter = params.postFilter;
    engine.skipCount = 0;
    engine.quietHops = 0;

    if (params.voiceGuard)
        engine.voiceGuard.emplace (c, engine.freqSize);

    // FNV-1a over what decides the engine's structure and its weights.
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash] (const void* data, std::size_t size)
    {
        auto* b = static_cast<const std::uint8_t*> (data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
        // The extra step after each block marks its end, so that "ab" followed by "c" does not
        // feed the hash the same bytes as "a" followed by "bc".
        hash = (hash ^ 0xff) * 1099511628211ull;
    };

    for (const auto* bytes : { &archive.encoderBytes, &archive.erbDecoderBytes, &archive.dfDecoderBytes })
        mix (bytes->data(), bytes->size());

    for (const auto& [sectionName, section] : config.sections)
        for (const auto& [key, value] : section)
        {
            mix (sectionName.data(), sectionName.size());
            mix (key.data(), key.size());
            mix (value.data(), value.size());
        }

    // Channel count, mask reduction and the presence of the guard change the structure, so they
    // are part of the fingerprint. Limits, thresholds and post-filter settings are left out
    // because copyStateFrom carries them over.
    mix (&params.channels, sizeof (params.channels));
    mix (&params.reduceMask, sizeof (params.reduceMask));
    mix (&params.voiceGuard, sizeof (params.voiceGuard));
    engine.modelFingerprint = hash;

    engine.reset();
    return engine;
}

void DenoiseCore::reset()
{
    // The queue of gains holds convLookahead + dfOrder frames, which may be more
    // than the capacity lookahead + dfOrder only if convLookahead > lookahead:
    // never, as lookahead is the larger of the two look-aheads.
    rollingSpecY.fillWithZeros (convLookahead + dfOrder);
    // This queue starts full, at its capacity, so the first hops already find enough frames for
    // the filter and the noisy reference, all of them silent.
    rollingSpecX.fillWithZeros (std::max (lookahead, dfOrder));

    while (channelStates.size() < channels)
    {
        channelStates.emplace_back (sampleRate, fftSize, hopSize, nbErb, minNbErbFreqs);
        channelStates.back().initMeanNormState();
        channelStates.back().initUnitNormState (nbDf);
    }

    // All buffers of the hop get their sizes here, so that the noexcept path can write into them
    // without allocating.
    spectrumBuf.assign (channels * freqSize * 2, 0.0f);
    erbFeatBuf.assign (channels * nbErb, 0.0f);
    specFeatBuf.assign (channels * nbDf * 2, 0.0f);
    featSpecInput.assign (channels * nbDf * 2, 0.0f);
    // Never written after this point: runNetworks hands it out as the mask when a hop is to be
    // silenced.
    zeroMask.assign (channels * nbErb, 0.0f);
    synthesisFrame.assign (freqSize * 2, 0.0f);
    noisyScratch.assign (channels * hopSize, 0.0f);

    if (voiceGuard)
        voiceGuard->reset();
}

// The test to make before copyStateFrom: equal fingerprints mean the same weights, configuration
// and structure, and the remaining comparisons cover the sizes that the copies depend on.
bool DenoiseCore::sharesModelsWith (const DenoiseCore& other) const noexcept
{
    return modelFingerprint == other.modelFingerprint && channels == other.channels && freqSize == other.freqSize
        && nbDf == other.nbDf && nbErb == other.nbErb && channelStates.size() == other.channelStates.size();
}

// Takes over the running state and the adjustable settings of another engine, so that this one can
// carry on from the same point. Both engines need their three networks in place, as the optionals
// are read without a check. The scratch rows and the synthesis frame are left out because each hop
// rewrites them before reading.
void DenoiseCore::copyStateFrom (const DenoiseCore& other) noexcept
{
    const auto copyValues = [] (const std::vector<float>& from, std::vector<float>& to)
    {
        std::copy (from.begin(), from.begin() + static_cast<std::ptrdiff_t> (std::min (from.size(), to.size())), to.begin());
    };

    copyValues (other.spectrumBuf, spectrumBuf);
    copyValues (other.erbFeatBuf, erbFeatBuf);
    copyValues (other.specFeatBuf, specFeatBuf);
    copyValues (other.featSpecInput, featSpecInput);
    encoder->copyStateFrom (*other.encoder);
    erbDecoder->copyStateFrom (*other.erbDecoder);
    dfDecoder->copyStateFrom (*other.dfDecoder);

    for (std::size_t c = 0; c < channelStates.size() && c < other.channelStates.size(); ++c)
        channelStates[c].copyStateFrom (other.channelStates[c]);

    rollingSpecY.copyStateFrom (other.rollingSpecY);
    rollingSpecX.copyStateFrom (other.rollingSpecX);
    attenuationLimit = other.attenuationLimit;

    if (voiceGuard && other.voiceGuard)
        voiceGuard->copyStateFrom (*other.voiceGuard);

    skipCount = other.skipCount;
    quietHops = other.quietHops;
    postFilterBeta = other.postFilterBeta;
    normAlpha = other.normAlpha;
    minDbThreshold = other.minDbThreshold;
    maxDbErbThreshold = other.maxDbErbThreshold;
    maxDbDfThreshold = other.maxDbDfThreshold;
    postFilter = other.postFilter;
}

// Computes the features of the newest spectrum, runs the encoder, and lets its signal-to-noise
// estimate decide which decoders run. The mask and coefficients in the result are pointers rather
// than copies, so they must be used before the networks run again.
NetworkResult DenoiseCore::runNetworks() noexcept
{
    NetworkResult result;
    const float alpha = normAlpha;

    for (std::size_t c = 0; c < channels; ++c)
    {
        auto* frame = reinterpret_cast<Complex*> (spectrumBuf.data() + c * freqSize * 2);
        auto& state = channelStates[c];
        state.erbFeatures (frame, alpha, erbFeatBuf.data() + c * nbErb);

        auto* features = reinterpret_cast<Complex*> (specFeatBuf.data() + c * nbDf * 2);
        std::copy (frame, frame + nbDf, features);

        for (std::size_t f = 0; f < nbDf && f < state.unitNormState.size(); ++f)
        {
            auto& norm = state.unitNormState[f];
            // The average is updated before it is used, so the current bin already counts in its
            // own scaling. With alpha 0.99, an average of 1 and a magnitude of 2, it becomes 0.99
            // + 0.02 = 1.01 and the bin is scaled to about 1.99.
            norm = norm * alpha + std::abs (features[f]) * (1.0f - alpha);
            features[f] = Complex (features[f].real() / std::sqrt (norm), features[f].imag() / std::sqrt (norm));
        }

        // feat_spec is (C, 2, 1, nbDf): the real parts, then the imaginary parts.
        for (std::size_t f = 0; f < nbDf; ++f)
        {
            featSpecInput[(c * 2 + 0) * nbDf + f] = features[f].real();
            featSpecInput[(c * 2 + 1) * nbDf + f] = features[f].imag();
        }
    }

    const float* encoderInputs[] = { erbFeatBuf.data(), featSpecInput.data() };

    if ((result.error = encoder->run (encoderInputs)) != nullptr)
        return result;

    const float lsnr = encoder->output (6)[0];
    result.localSnr = lsnr;
    // With thresholds of -10, 30 and 20 dB for minimum, ERB and DF, an estimate of 10 runs both
    // decoders, 25 only the ERB decoder, 35 neither, and -12 neither but with the zero mask. The
    // comparisons are negated, so an estimate that is not a number selects both stages.
    result.erbStage = ! (lsnr < minDbThreshold || lsnr > maxDbErbThreshold);
    const bool dfStage = result.erbStage && ! (lsnr > maxDbDfThreshold);

    if (isLogging())
    {
        char text[128];
        std::snprintf (text, sizeof (text), "Enhancing frame with lsnr %5.1f dB. Applying stage 1: %s and stage 2: %s.",
                       static_cast<double> (lsnr), result.erbStage ? "true" : "false", dfStage ? "true" : "false");
        logLine (LogLevel::trace, text);
    }

    const float* e0 = encoder->output (0);
    const float* e1 = encoder->output (1);
    const float* e2 = encoder->output (2);
    const float* e3 = encoder->output (3);
    const float* emb = encoder->output (4);
    const float* c0 = encoder->output (5);

    if (result.erbStage)
    {
        const float* inputs[] = { emb, e3, e2, e1, e0 };

        if ((result.error = erbDecoder->run (inputs)) != nullptr)
            return result;

        const auto& shape = erbDecoder->outputShape (0);

        // The row count is left open, since it is 1 after a reduction and the channel count
        // otherwise. The band count must be exact because processHop steps through the rows by
        // nbErb.
        if (shape.size() != 4 || shape[1] != 1 || shape[2] != 1 || shape[3] != static_cast<std::int64_t> (nbErb))
        {
            result.error = "the ERB decoder's mask is not of shape (C, 1, 1, nb_erb)";
            return result;
        }

        result.hasMask = true;
        result.maskRows = static_cast<std::size_t> (shape[0]);
        // This points at the decoder's own output.
        result.mask = erbDecoder->output (0);
    }
    else if (lsnr < minDbThreshold)
    {
        result.hasMask = true;
        result.maskRows = channels;
        // Below the minimum the hop is treated as noise alone: the gains are all 0 and neither
        // decoder is run.
        result.mask = zeroMask.data();
    }

    if (dfStage)
    {
        const float* inputs[] = { emb, c0 };

        if ((result.error = dfDecoder->run (inputs)) != nullptr)
            return result;

        std::size_t count = 1;

        for (auto d : dfDecoder->outputShape (0))
            count *= static_cast<std::size_t> (d);

        // applyMultiFrameFilter indexes the coefficients without bounds checks, so their number is
        // verified here.
        if (count != channels * nbDf * dfOrder * 2)
        {
            result.error = "the DF decoder's coefficients do not number C x nb_df x df_order x 2";
            return result;
        }

        result.hasCoefficients = true;
        result.coefficients = dfDecoder->output (0);
    }

    return result;
}

// Replaces the lowest nbDf bins of each channel in output with a weighted sum over dfOrder queued
// spectra, using complex weights. Bins above nbDf keep what output held, which is the masked
// spectrum when called from processHop. Returns null on success, or a text before touching output.
const char* applyMultiFrameFilter (const FrameQueue& queue, const float* coefficients, std::size_t nbDf,
                                   std::size_t dfOrder, std::size_t freqSize, std::size_t channels,
                                   std::vector<float>& output) noexcept
{
    if (queue.size() == 0)
        return "the multi-frame filter's queue is empty";

    auto* o = reinterpret_cast<Complex*> (output.data());
    auto* k = reinterpret_cast<const Complex*> (coefficients);

    for (std::size_t c = 0; c < channels; ++c)
        std::fill (o + c * freqSize, o + c * freqSize + nbDf, Complex {});

    // With fewer frames queued than dfOrder, the missing terms simply add nothing.
    for (std::size_t t = 0; t < dfOrder && t < queue.size(); ++t)
    {
        auto* x = reinterpret_cast<const Complex*> (queue.at (t).data());

        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t f = 0; f < nbDf; ++f)
            {
                const auto a = x[c * freqSize + f];
                // The weights of one bin lie next to each other: with dfOrder 5, bin 3 of the
                // first channel uses entries 15 to 19.
                const auto b = k[(c * nbDf + f) * dfOrder + t];
                // Written out: std::complex's product checks for infinities and NaNs.
                o[c * freqSize + f] += Complex (a.real() * b.real() - a.imag() * b.imag(),
                                                a.real() * b.imag() + a.imag() * b.real());
            }
    }

    return nullptr;
}

// Lowers bins further the more the networks have already reduced them. With beta 0.02, a gain of 1
// stays 1, 0.5 becomes about 0.49 and 0.1 about 0.056. Bins are taken in groups of four, and those
// left after the last full group stay as they are.
void applyPostFilter (const Complex* noisy, Complex* enhanced, std::size_t bins, float beta) noexcept
{
    const float halfPi = 3.14159265358979323846f * 0.5f;

    for (std::size_t i = 0; i + 4 <= bins; i += 4)
        for (std::size_t j = i; j < i + 4; ++j)
        {
            float g = std::abs (enhanced[j]) / (std::abs (noisy[j]) + 1e-12f);
            // A gain that is not a number becomes 1, for which the factor pf / g is 1 as well. The
            // cap at 1 and the floor keep the sine within its rising quarter wave and the
            // divisions away from zero.
            g = std::isnan (g) ? 1.0f : std::min (g, 1.0f);
            g = std::max (g, 1e-12f);
            const float gs = g * std::sin (g * halfPi);
            const float ratio = g / gs;
            const float pf = (1.0f + beta) * g / (1.0f + beta * ratio * ratio);
            enhanced[j] *= pf / g;
        }
}

// Processes one hop of hopSize samples per channel and returns the signal-to-noise estimate with a
// null error. On an error return, enhanced has not been written, so the caller must supply the
// output itself.
HopResult DenoiseCore::processHop (const float* const* noisyInput, float* const* enhanced) noexcept
{
    float peak = 0.0f, sumSquares = 0.0f;
    const float* noisy[64];

    for (std::size_t c = 0; c < channels; ++c)
    {
        float* row = noisyScratch.data() + c * hopSize;
        noisy[c] = row;

        // Samples that are not finite become 0, because one of them would stay in the running
        // averages of the features and spoil the hops that follow. The copy also completes all
        // reading before enhanced is written, so input and output may be the same memory.
        for (std::size_t i = 0; i < hopSize; ++i)
            row[i] = std::isfinite (noisyInput[c][i]) ? noisyInput[c][i] : 0.0f;
    }

    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < hopSize; ++i)
        {
            const float x = noisy[c][i];

            if (std::fabs (x) > peak)
                peak = std::fabs (x);

            sumSquares += x * x;
        }

    const float meanSquare = sumSquares / static_cast<float> (channels * hopSize);

    // The mean is taken over all channels together, so one loud channel keeps the hop from
    // counting as quiet. The bound equals -70 dB relative to full scale, an effective value of
    // about 0.0003.
    if (meanSquare < 1e-7f)
    {
        ++skipCount;
        ++quietHops;
    }
    else
    {
        skipCount = 0;
        quietHops = 0;
    }

    // Hops passed unmasked (a clean voice) count towards the skip as quiet
    // ones do, so the first quiet hop after them would already be skipped and
    // the voice still in the queues (the look-ahead's hops) lost, and come out
    // stale when the input resumes. The guarded engine skips only once the
    // input itself has been quiet for as long, by when the queues hold quiet.
    if (skipCount > 5 && (! voiceGuard || quietHops > 5))
    {
        for (std::size_t c = 0; c < channels; ++c)
            std::fill (enhanced[c], enhanced[c] + hopSize, 0.0f);

        // A skipped hop leaves the queues, the analysis state and the networks as they were, and
        // reports a fixed estimate in place of a computed one.
        return { -15.0f, nullptr };
    }

    if (peak > 0.9999f && isLogging())
    {
        char text[64];
        std::snprintf (text, sizeof (text), "Possible clipping detected (%.3f).", static_cast<double> (peak));
        logLine (LogLevel::warning, text);
    }

    // One frame leaves for each that enters, which keeps the count set by reset. rollingSpecY may
    // hold fewer frames than its capacity: with look-aheads of 0 and 2 and dfOrder 5 it holds 5 of
    // 7, and without the pop it would grow to 7 and change the delay.
    rollingSpecY.popOldest();
    rollingSpecX.popOldest();

    for (std::size_t c = 0; c < channels; ++c)
        channelStates[c].analyse (noisy[c], reinterpret_cast<Complex*> (spectrumBuf.data() + c * freqSize * 2));

    rollingSpecY.pushCopy (spectrumBuf);
    rollingSpecX.pushCopy (spectrumBuf);

    // Placed after the pushes, so the queues stay current while the input is passed through, and
    // processing can go on from them if the limit is changed, as copyStateFrom can do.
    if (attenuationLimit && *attenuationLimit == 1.0f)
    {
        for (std::size_t c = 0; c < channels; ++c)
            std::copy (noisy[c], noisy[c] + hopSize, enhanced[c]);

        return { 35.0f, nullptr };
    }

    const auto result = runNetworks();

    if (result.error != nullptr)
        return { 0.0f, result.error };

    if (rollingSpecY.size() < dfOrder)
        return { 0.0f, "the queue of spectra is shorter than the filter's order" };

    // A reference, so the gains below change the frame inside rollingSpecY. The networks have
    // looked at the newest spectrum, while the gains go to this queued one, which is how the
    // look-ahead takes effect.
    auto& target = rollingSpecY.at (dfOrder - 1);

    if (result.hasMask)
    {
        const auto& widths = channelStates[0].erbWidths;
        const auto bands = std::min (nbErb, widths.size());

        for (std::size_t c = 0; c < channels; ++c)
        {
            // Fewer rows than channels means a reduced mask, whose single row then serves all
            // channels.
            const float* gains = result.maskRows < channels ? result.mask : result.mask + c * nbErb;
            auto* row = reinterpret_cast<Complex*> (target.data() + c * freqSize * 2);
            std::size_t bin = 0;

            for (std::size_t b = 0; b < bands; ++b)
                for (std::size_t i = 0; i < widths[b] && bin < freqSize; ++i, ++bin)
                    row[bin] *= gains[b];
        }

        skipCount = 0;
    }
    else
    {
        ++skipCount;
    }

    // From here on spectrumBuf holds the frame being enhanced rather than the newest analysis; the
    // queued copy is not changed by the steps below.
    std::copy (target.begin(), target.end(), spectrumBuf.begin());

    if (result.hasCoefficients)
        if (auto* error = applyMultiFrameFilter (rollingSpecX, result.coefficients, nbDf, dfOrder, freqSize, channels, spectrumBuf))
            return { 0.0f, error };

    // Finds the noisy spectrum to compare and mix with: dfOrder 5 and a look-ahead of 2 give
    // position 2. A dfOrder no larger than the look-ahead makes the unsigned result wrap to a huge
    // number, which the next check turns into an error.
    const auto referencePosition = std::max (dfOrder, lookahead) - lookahead - 1;

    if (referencePosition >= rollingSpecX.size())
        return { 0.0f, "the queue of spectra is too short for the noisy reference" };

    const auto* reference = reinterpret_cast<const Complex*> (rollingSpecX.at (referencePosition).data());
    auto* enhancedFrame = reinterpret_cast<Complex*> (spectrumBuf.data());

    // Skipped for silenced and passed-through hops, where no decoder gains were computed.
    if (result.erbStage && postFilter)
        applyPostFilter (reference, enhancedFrame, channels * freqSize, postFilterBeta);

    // Runs before the mix below, so the attenuation limit applies to the guard's result as well.
    if (voiceGuard)
        voiceGuard->apply (reference, enhancedFrame);

    if (attenuationLimit)
    {
        const float a = *attenuationLimit;

        // A cross-fade between the enhanced and the noisy bin: with a = 0.1 the result is nine
        // tenths enhanced and one tenth noisy.
        for (std::size_t i = 0; i < channels * freqSize; ++i)
            enhancedFrame[i] = enhancedFrame[i] * (1.0f - a) + reference[i] * a;
    }

    for (std::size_t c = 0; c < channels; ++c)
    {
        // synthesise is given a writable frame, so it gets a copy and spectrumBuf keeps the final
        // spectrum.
        std::copy (spectrumBuf.begin() + static_cast<std::ptrdiff_t> (c * freqSize * 2),
                   spectrumBuf.begin() + static_cast<std::ptrdiff_t> ((c + 1) * freqSize * 2), synthesisFrame.begin());
        channelStates[c].synthesise (reinterpret_cast<Complex*> (synthesisFrame.data()), enhanced[c]);
    }

    return { result.localSnr, nullptr };
}

} // namespace denoiser
