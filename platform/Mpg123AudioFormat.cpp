#include "platform/Mpg123AudioFormat.h"

#include "platform/AudioHeaderScreens.h"
#include "platform/FileSpeakerOrder.h"
#include "platform/FlacAudioFormat.h"

#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <sys/types.h>

namespace platform
{
namespace
{
const char* const mp3FormatName = "MP3 file";

/** libmpg123's reads and seeks on the reader's JUCE stream. */
struct StreamCallbacks
{
    static mpg123_ssize_t read (void* handle, void* buffer, size_t bytes)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        const auto n = stream->read (buffer, (int) juce::jmin (bytes, (size_t) (1 << 30)));
        return n < 0 ? -1 : (mpg123_ssize_t) n;
    }

    static off_t seek (void* handle, off_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        juce::int64 base = 0;
        if (whence == SEEK_CUR)
            base = stream->getPosition();
        else if (whence == SEEK_END)
        {
            base = stream->getTotalLength();
            if (base < 0)
                return -1;
        }
        else if (whence != SEEK_SET)
            return -1;

        const auto target = base + (juce::int64) offset;
        if (target < 0 || ! stream->setPosition (target))
            return -1;
        return (off_t) stream->getPosition();
    }

    static void cleanup (void*) {}
};

class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, mp3FormatName) {}

    ~Mpg123Reader() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    /** True when the stream holds MPEG audio that decodes. */
    bool open()
    {
        int error = MPG123_OK;
        handle = mpg123_new (nullptr, &error);
        if (handle == nullptr)
            return false;

        // The stream ends where a frame of another kind begins (another MPEG
        // version, layer, rate or channel mode: streams joined end to end).
        // Debian's libmpg123 1.31 writes past the end of its output buffer
        // when such a frame follows (the audio fuzzer found it; valgrind shows
        // the write inside mpg123_decode), so what follows is not decoded.
        mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0);
        // One output format for the whole stream: 32-bit float at the rate
        // and channel count the first frame has.
        mpg123_format_none (handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates (&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        if (mpg123_replace_reader_handle (handle, &StreamCallbacks::read, &StreamCallbacks::seek,
                                          &StreamCallbacks::cleanup) != MPG123_OK
            || mpg123_open_handle (handle, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32)
            return false;
        mpg123_format_none (handle);
        mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);

        // The length of the frames present, found by walking them once (no
        // header's claim is trusted).
        if (mpg123_scan (handle) != MPG123_OK)
            return false;
        const auto length = mpg123_length (handle);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = (juce::int64) length;
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;

        if (startSampleInFile != position)
        {
            const auto at = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
            position = at < 0 ? -1 : (juce::int64) at;
        }

        const auto channels = (int) numChannels;
        int done = 0;
        while (done < numSamples && position == startSampleInFile + done)
        {
            const int frames = juce::jmin (numSamples - done, chunkFrames);
            interleaved.allocate ((size_t) (chunkFrames * channels), false);
            size_t bytes = 0;
            const auto result = mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved.get()),
                                             (size_t) (frames * channels) * sizeof (float), &bytes);
            const int got = (int) (bytes / (sizeof (float) * (size_t) channels));
            for (int c = 0; c < numDestChannels; ++c)
                if (auto* dest = destChannels[c])
                {
                    auto* out = reinterpret_cast<float*> (dest) + startOffsetInDestBuffer + done;
                    const auto source = juce::jmin (c, channels - 1);
                    for (int i = 0; i < got; ++i)
                        out[i] = interleaved[i * channels + source];
                }
            done += got;
            position += got;
            if (got == 0 && result != MPG123_NEW_FORMAT)
                break; // the end, or a frame that does not decode
        }

        // Past the end or past a damaged part: silence.
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* dest = destChannels[c])
                std::memset (reinterpret_cast<float*> (dest) + startOffsetInDestBuffer + done, 0,
                             sizeof (float) * (size_t) (numSamples - done));
        return true;
    }

private:
    static constexpr int chunkFrames = 4096;
    mpg123_handle* handle = nullptr;
    juce::int64 position = 0;
    juce::HeapBlock<float> interleaved;
};
/** A format of JUCE's whose readers are checked before anyone reads from
    them. JUCE's readers take a header's figures as they stand: a file of a few
    bytes may claim thousands of channels or hours of frames, and every read of
    it then walks them all (zeros past the data), so an import or a peak scan
    hangs. A reader is refused when its figures make no sense for audio, and
    its length is cut to what the stream's bytes can hold. Where JUCE's reader
    acts on a header's figures while it opens, a screen of the header refuses
    the stream before it is given it. */
class CheckedFormat final : public juce::AudioFormat
{
public:
    using Screen = bool (*) (juce::InputStream&, int maxChannels);

    CheckedFormat (juce::AudioFormat* format, bool packsSamples, Screen headerScreen = nullptr)
        : juce::AudioFormat (format->getFormatName(), format->getFileExtensions()),
          inner (format), uncompressed (! packsSamples), screen (headerScreen) {}

    juce::Array<int> getPossibleSampleRates() override  { return inner->getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override    { return inner->getPossibleBitDepths(); }
    bool canDoStereo() override                         { return inner->canDoStereo(); }
    bool canDoMono() override                           { return inner->canDoMono(); }
    bool isCompressed() override                        { return inner->isCompressed(); }
    bool canHandleFile (const juce::File& f) override   { return inner->canHandleFile (f); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (in == nullptr)
            return nullptr;
        if (screen != nullptr && ! screen (*in, maxChannels))
        {
            if (deleteStreamIfOpeningFails)
                delete in;
            return nullptr;
        }
        const auto bytes = in->getTotalLength();
        std::unique_ptr<juce::AudioFormatReader> reader (inner->createReaderFor (in, deleteStreamIfOpeningFails));
        if (reader == nullptr)
            return nullptr;
        if (! plausible (*reader))
        {
            if (! deleteStreamIfOpeningFails)
                reader->input = nullptr;
            return nullptr;
        }
        if (bytes >= 0)
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, framesIn (bytes, *reader));
        // A surround file in its format's own speaker order plays in ours.
        if (auto order = fileSpeakerOrder (*reader); ! order.empty())
            return new SpeakerOrderReader (std::move (reader), std::move (order));
        return reader.release();
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* out, double rate, unsigned int channels, int bits,
                                              const juce::StringPairArray& metadata, int quality) override
    {
        return inner->createWriterFor (out, rate, channels, bits, metadata, quality);
    }
    using juce::AudioFormat::createWriterFor;

private:
    std::unique_ptr<juce::AudioFormat> inner;
    const bool uncompressed;
    const Screen screen;

    bool plausible (const juce::AudioFormatReader& r) const
    {
        // JUCE's WAV and AIFF readers copy through a buffer of 5,760 bytes a
        // number of whole frames at a time: a frame larger than that (a
        // header claiming thousands of bits a sample) makes it copy none,
        // forever. A compressed stream may hold any size up to 32 bits (FLAC
        // has 12 and 20), decoded to whole ints or floats.
        const bool sampleSize = uncompressed ? (r.bitsPerSample == 8 || r.bitsPerSample == 16 || r.bitsPerSample == 24
                                                || r.bitsPerSample == 32 || r.bitsPerSample == 64)
                                             : (r.bitsPerSample >= 1 && r.bitsPerSample <= 64);
        return r.numChannels >= 1 && r.numChannels <= (unsigned int) maxChannels && sampleSize
               && std::isfinite (r.sampleRate) && r.sampleRate > 0.0 && r.sampleRate <= 1536000.0
               && r.lengthInSamples >= 0;
    }

    /** The most frames `bytes` can hold: a frame of every channel takes at
        least a byte a channel in an uncompressed file; a compressed one packs
        no more than FLAC's smallest frame does (65535 frames in 10 bytes). */
    juce::int64 framesIn (juce::int64 bytes, const juce::AudioFormatReader& r) const
    {
        if (uncompressed)
            return bytes / (juce::int64) r.numChannels;
        return (bytes / 10 + 1) * 65535;
    }
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}
Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return {};
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;
    auto reader = std::make_unique<Mpg123Reader> (in);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

void registerReadFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new CheckedFormat (new juce::WavAudioFormat(), false, &wavHeaderIsReadable), true);
    formats.registerFormat (new CheckedFormat (new juce::AiffAudioFormat(), false, &aiffHeaderIsReadable), false);
    formats.registerFormat (new CheckedFormat (new FlacAudioFormat(), true), false);
    formats.registerFormat (new CheckedFormat (new juce::OggVorbisAudioFormat(), true), false);
    formats.registerFormat (new CheckedFormat (new Mpg123AudioFormat(), true), false);
}

} // namespace platform
