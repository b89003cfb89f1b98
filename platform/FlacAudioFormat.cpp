#include "platform/FlacAudioFormat.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <limits>
#include <vector>

namespace platform
{
namespace
{
const char* const flacFormatName = "FLAC file";

/** The most channels FLAC can hold. */
constexpr unsigned int flacMaxChannels = 8;

class FlacReader final : public juce::AudioFormatReader
{
public:
    explicit FlacReader (juce::InputStream* in)
        : juce::AudioFormatReader (in, flacFormatName), base (in->getPosition()) {}

    ~FlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    /** True when the stream starts with a stream header libFLAC reads and
        whose figures are those of audio. */
    bool open()
    {
        // A FLAC stream starts with its mark (or an ID3v2 tag libFLAC skips):
        // other bytes are not searched through for one.
        char mark[4] = {};
        if (input->read (mark, 4) != 4 || ! input->setPosition (base)
            || (std::memcmp (mark, "fLaC", 4) != 0 && std::memcmp (mark, "ID3", 3) != 0))
            return false;

        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return false;
        FLAC__stream_decoder_set_md5_checking (decoder, false);
        if (FLAC__stream_decoder_init_stream (decoder, &readBytes, &seekTo, &tellWhere, &lengthOf, &atEnd,
                                              &takeFrame, &takeMetadata, &takeError, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveHeader)
            return false;
        if (numChannels < 1 || numChannels > flacMaxChannels || bitsPerSample < 4 || bitsPerSample > 32
            || sampleRate <= 0.0)
            return false;

        // The header's total is the writer's claim: a stream cut short, or a
        // few bytes claiming hours, would have every reader read (and
        // allocate for) frames that are not there. A total whose last frame
        // cannot be reached is not taken; the frames present are counted
        // instead, as for a header without a total. (The probe's frame lands
        // in the held channels, made first.)
        held.assign (numChannels, {});
        if (lengthInSamples > 0)
        {
            if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) (lengthInSamples - 1)))
            {
                lengthInSamples = 0;
                if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
                    FLAC__stream_decoder_flush (decoder);
            }
            // The probe moved the decoder: back to the first frame.
            if (! FLAC__stream_decoder_reset (decoder) || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
                return false;
        }

        if (lengthInSamples == 0)
        {
            // No total (or none that holds): the frames present are counted once.
            counting = true;
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            counting = false;
            lengthInSamples = counted;
            if (! FLAC__stream_decoder_reset (decoder)
                || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
                return false;
        }
        heldStart = heldLength = 0;
        followsHeld = true;
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        int done = 0;
        while (done < numSamples)
        {
            const auto at = startSampleInFile + done;
            if (at >= heldStart && at < heldStart + heldLength)
            {
                const auto from = (int) (at - heldStart);
                const auto count = juce::jmin (numSamples - done, heldLength - from);
                for (int c = 0; c < numDestChannels; ++c)
                    if (auto* dest = destChannels[c])
                        std::memcpy (dest + startOffsetInDestBuffer + done,
                                     held[(size_t) juce::jmin (c, (int) numChannels - 1)].data() + from,
                                     sizeof (int) * (size_t) count);
                done += count;
                continue;
            }
            if (at < 0 || at >= lengthInSamples || ! decodeAt (at))
                break;
        }

        // Past the end or past a part that does not decode: silence.
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* dest = destChannels[c])
                std::memset (dest + startOffsetInDestBuffer + done, 0, sizeof (int) * (size_t) (numSamples - done));
        return true;
    }

private:
    FLAC__StreamDecoder* decoder = nullptr;
    const juce::int64 base;
    bool haveHeader = false, counting = false;
    juce::int64 counted = 0;

    // The last frame decoded, as whole ints (a channel the frame lacks is
    // silent), and where it starts in the stream.
    std::vector<std::vector<int>> held;
    juce::int64 heldStart = 0;
    int heldLength = 0;
    bool gotFrame = false;
    // True while the decoder's next frame is the one after those held.
    bool followsHeld = false;

    /** Decodes the frame after the one held, or seeks to `at`; false when no
        frame holding `at` came. */
    bool decodeAt (juce::int64 at)
    {
        gotFrame = false;
        if (followsHeld && at == heldStart + heldLength)
        {
            // The next frame follows the one held. libFLAC skips damaged
            // bytes (at least a frame's sync code a call) and stops at the
            // end or on an error; the tries are bounded by the bytes all the same.
            const auto expected = heldStart + heldLength;
            auto tries = juce::jmax ((juce::int64) 16, input->getTotalLength());
            while (! gotFrame && --tries >= 0)
                if (! FLAC__stream_decoder_process_single (decoder)
                    || FLAC__stream_decoder_get_state (decoder) >= FLAC__STREAM_DECODER_END_OF_STREAM)
                    break;
            if (! gotFrame)
            {
                followsHeld = false;
                return false;
            }
            heldStart = expected;
            return true;
        }

        followsHeld = false;
        if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) at))
        {
            // A failed seek leaves the decoder needing a flush before it
            // decodes again.
            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
                FLAC__stream_decoder_flush (decoder);
            heldStart = heldLength = 0;
            return false;
        }
        if (! gotFrame)
            return false;
        // libFLAC hands over the frame that holds the target, from the target on.
        heldStart = at;
        followsHeld = true;
        return true;
    }

    void keep (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        const auto& header = frame.header;
        const auto length = (int) header.blocksize;
        if (counting)
        {
            counted += length;
            return;
        }
        // Each channel the frame holds, left-aligned to 32 bits by the frame's
        // own sample size; the stream's other channels are silent here.
        const auto shift = header.bits_per_sample >= 1 && header.bits_per_sample <= 32 ? 32u - header.bits_per_sample : 0u;
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            auto& out = held[c];
            if (out.size() < (size_t) length)
                out.resize ((size_t) length);
            const FLAC__int32* in = c < header.channels && c < flacMaxChannels ? buffer[c] : nullptr;
            if (in == nullptr)
                std::fill (out.begin(), out.begin() + length, 0);
            else
                for (int i = 0; i < length; ++i)
                    out[(size_t) i] = (int) ((juce::uint32) in[i] << shift);
        }
        heldLength = length;
        gotFrame = true;
    }

    //==============================================================================
    static FlacReader& self (void* data) { return *static_cast<FlacReader*> (data); }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& in = *self (data).input;
        const auto n = in.read (buffer, (int) juce::jmin (*bytes, (size_t) (1 << 20)));
        *bytes = n > 0 ? (size_t) n : 0;
        if (n > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return in.isExhausted() ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }

    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        auto& r = self (data);
        const auto total = r.input->getTotalLength();
        if (total >= 0 && offset > (FLAC__uint64) (total - r.base))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return r.input->setPosition (r.base + (juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                     : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellWhere (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        auto& r = self (data);
        *offset = (FLAC__uint64) juce::jmax ((juce::int64) 0, r.input->getPosition() - r.base);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthOf (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        auto& r = self (data);
        const auto total = r.input->getTotalLength();
        if (total < r.base)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) (total - r.base);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* data)
    {
        return self (data).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* data)
    {
        self (data).keep (*frame, buffer);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& r = self (data);
        // Only the first stream header counts: a later one (damage, or two
        // streams joined) must not change the shape the reader was opened with.
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || r.haveHeader)
            return;
        const auto& info = metadata->data.stream_info;
        r.haveHeader = true;
        r.sampleRate = (double) info.sample_rate;
        r.numChannels = info.channels;
        r.bitsPerSample = info.bits_per_sample;
        r.lengthInSamples = (juce::int64) juce::jmin (info.total_samples, (FLAC__uint64) std::numeric_limits<juce::int64>::max());
        r.usesFloatingPointData = false;
    }

    static void takeError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};
} // namespace

FlacAudioFormat::FlacAudioFormat() : juce::AudioFormat (flacFormatName, ".flac") {}
FlacAudioFormat::~FlacAudioFormat() = default;

juce::Array<int> FlacAudioFormat::getPossibleSampleRates()  { return writing.getPossibleSampleRates(); }
juce::Array<int> FlacAudioFormat::getPossibleBitDepths()    { return writing.getPossibleBitDepths(); }
juce::StringArray FlacAudioFormat::getQualityOptions()      { return writing.getQualityOptions(); }

juce::AudioFormatReader* FlacAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;
    auto reader = std::make_unique<FlacReader> (in);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* FlacAudioFormat::createWriterFor (juce::OutputStream* out, double sampleRate, unsigned int channels,
                                                           int bitsPerSample, const juce::StringPairArray& metadata, int quality)
{
    return writing.createWriterFor (out, sampleRate, channels, bitsPerSample, metadata, quality);
}

} // namespace platform
