#include "platform/Mpg123AudioFormat.h"

#include <mpg123.h>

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

        mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
        // One output format for the whole stream: 32-bit float at whatever
        // rate and channel count the first frame has; a later frame of another
        // kind is converted to it by the decoder.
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
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
}

} // namespace platform
