#include "engine/util/RenderWavReader.h"

#include <cstring>

#if defined (__x86_64__)
 #include <immintrin.h>
#endif

namespace engine
{
namespace
{
std::uint32_t littleEndian32 (const char* b) noexcept
{
    return (std::uint32_t) (std::uint8_t) b[0] | ((std::uint32_t) (std::uint8_t) b[1] << 8)
         | ((std::uint32_t) (std::uint8_t) b[2] << 16) | ((std::uint32_t) (std::uint8_t) b[3] << 24);
}

std::uint32_t loadLittleEndian32 (const char* b) noexcept
{
    std::uint32_t v;
    std::memcpy (&v, b, sizeof v);
    return juce::ByteOrder::swapIfBigEndian (v);
}

std::uint16_t loadLittleEndian16 (const char* b) noexcept
{
    std::uint16_t v;
    std::memcpy (&v, b, sizeof v);
    return juce::ByteOrder::swapIfBigEndian (v);
}

/** Where the "data" chunk's samples start in a RIFF WAVE stream, or -1 (RF64 and
    anything else odd are left to JUCE's reader). */
juce::int64 findDataStart (juce::InputStream& in)
{
    char head[12];
    if (! in.setPosition (0) || in.read (head, 12) != 12 || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return -1;

    const auto total = in.getTotalLength();
    juce::int64 position = 12;

    // A few chunks (fmt, fact, LIST, bext ...) come before the samples.
    for (int chunk = 0; chunk < 1000 && position + 8 <= total; ++chunk)
    {
        char chunkHead[8];
        if (! in.setPosition (position) || in.read (chunkHead, 8) != 8)
            return -1;

        if (std::memcmp (chunkHead, "data", 4) == 0)
            return position + 8;

        const auto size = (juce::int64) littleEndian32 (chunkHead + 4);
        position += 8 + size + (size & 1);
    }

    return -1;
}

#if defined (__x86_64__)
/** The floats of `frames` frames of 24-bit stereo (bytes holds room for 4 bytes
    past them), four frames a step: each sample's three bytes shuffled into the top
    of a whole number, converted and scaled as JUCE's converter does (the same
    operations, lane by lane). Returns the frames done; the rest are left over. */
__attribute__ ((target ("ssse3")))
int stereo24ToFloats (const char* bytes, float* left, float* right, int frames, float scale) noexcept
{
    // Little-endian, a sample's bytes above a zero byte: two frames a load.
    const auto order = _mm_setr_epi8 (-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const auto factor = _mm_set1_ps (scale);
    int i = 0;

    for (; i + 4 <= frames; i += 4, bytes += 24)
    {
        const auto first = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes)), order);
        const auto second = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + 12)), order);
        const auto a = _mm_mul_ps (_mm_cvtepi32_ps (first), factor);      // L0 R0 L1 R1
        const auto b = _mm_mul_ps (_mm_cvtepi32_ps (second), factor);     // L2 R2 L3 R3
        _mm_storeu_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    return i;
}

const bool hasSsse3 = __builtin_cpu_supports ("ssse3");
#endif

class FasterWavReader final : public juce::AudioFormatReader
{
public:
    FasterWavReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 start)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r)), dataStart (start),
          bytesPerSample ((int) inner->bitsPerSample / 8), bytesPerFrame (bytesPerSample * (int) inner->numChannels)
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = false;
        metadataValues = inner->metadataValues;
        // (Room for the byte past the last frame that the first channel's load reads.)
        bytes.allocate ((size_t) (framesPerRead * bytesPerFrame + 4), true);
    }

    bool readSamples (int* const* dest, int numDestChannels, int destOffset, juce::int64 startSample, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (dest, numDestChannels, destOffset, startSample, numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        forEachPiece (startSample, numSamples, [&] (int frames, int done)
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                auto* out = dest[ch];

                if (out == nullptr)
                    continue;

                out += destOffset + done;

                if (ch >= (int) numChannels)
                {
                    std::memset (out, 0, sizeof (int) * (size_t) frames);
                    continue;
                }

                // Left-justified whole numbers, as JUCE's converters make them:
                // a 24-bit sample is the top three bytes of the four that end
                // with it (the byte before is the previous sample's, masked
                // off; the first channel's are shifted up instead, so nothing
                // before the frame is read). One load a sample.
                const auto* b = bytes.get() + ch * bytesPerSample;
                const auto stride = bytesPerFrame; // (a local: the stores below could alias the member)

                if (bytesPerSample == 3 && ch == 0)
                    for (int i = 0; i < frames; ++i, b += stride)
                        out[i] = (int) (loadLittleEndian32 (b) << 8);
                else if (bytesPerSample == 3)
                    for (int i = 0; i < frames; ++i, b += stride)
                        out[i] = (int) (loadLittleEndian32 (b - 1) & 0xffffff00u);
                else
                    for (int i = 0; i < frames; ++i, b += stride)
                        out[i] = (int) ((std::uint32_t) loadLittleEndian16 (b) << 16);
            }
        });

        return true;
    }

    /** The floats JUCE's read into float channels makes of frames [startSample,
        startSample + numSamples), one file channel to each of numChannels
        channels: its whole numbers scaled by its factor, straight from the bytes. */
    void readFloats (float* const* dest, int destOffset, juce::int64 startSample, int numSamples)
    {
        constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);

        forEachPiece (startSample, numSamples, [&] (int frames, int pieceStart)
        {
            const auto offset = destOffset + pieceStart;
            int done = 0;

           #if defined (__x86_64__)
            if (hasSsse3 && bytesPerSample == 3 && numChannels == 2)
                done = stereo24ToFloats (bytes.get(), dest[0] + offset, dest[1] + offset, frames, scale);
           #endif

            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                auto* out = dest[ch] + offset;
                const auto* b = bytes.get() + ch * bytesPerSample + done * bytesPerFrame;
                const auto stride = bytesPerFrame;

                // The same whole numbers as readSamples makes, then JUCE's scaling.
                if (bytesPerSample == 3 && ch == 0 && done == 0)
                    for (int i = 0; i < frames; ++i, b += stride)
                        out[i] = (float) (int) (loadLittleEndian32 (b) << 8) * scale;
                else if (bytesPerSample == 3)
                    for (int i = done; i < frames; ++i, b += stride)
                        out[i] = (float) (int) (loadLittleEndian32 (b - 1) & 0xffffff00u) * scale;
                else
                    for (int i = 0; i < frames; ++i, b += stride)
                        out[i] = (float) (int) ((std::uint32_t) loadLittleEndian16 (b) << 16) * scale;
            }
        });
    }

    juce::AudioFormatReader* releaseInner() noexcept    { return inner.release(); }

private:
    /** Reads frames [startSample, startSample + numSamples) into `bytes` a
        piece at a time and hands each to convert (frames, its first frame's
        place from startSample). Past the file's end (a short data chunk) a
        piece reads silence, as JUCE's reader does. */
    template <typename Convert>
    void forEachPiece (juce::int64 startSample, int numSamples, Convert&& convert)
    {
        auto& in = *inner->input;
        in.setPosition (dataStart + startSample * bytesPerFrame);

        for (int done = 0; done < numSamples;)
        {
            const auto frames = std::min (framesPerRead, numSamples - done);
            const auto wanted = frames * bytesPerFrame;
            const auto got = std::max (0, in.read (bytes.get(), wanted));

            if (got < wanted)
                std::memset (bytes.get() + got, 0, (size_t) (wanted - got));

            convert (frames, done);
            done += frames;
        }
    }

    // A read of the file a piece (24 KB of 24-bit stereo).
    static constexpr int framesPerRead = 4096;
    std::unique_ptr<juce::AudioFormatReader> inner;
    const juce::int64 dataStart;
    const int bytesPerSample, bytesPerFrame;
    juce::HeapBlock<char> bytes;
};

/** Whether two readers give the same whole numbers for frames [start, start + n). */
bool agree (juce::AudioFormatReader& a, juce::AudioFormatReader& b, juce::int64 start, int n)
{
    const auto channels = (int) a.numChannels;
    juce::HeapBlock<int> x ((size_t) (channels * n), true), y ((size_t) (channels * n), true);
    std::vector<int*> px, py;

    for (int ch = 0; ch < channels; ++ch)
    {
        px.push_back (x.get() + ch * n);
        py.push_back (y.get() + ch * n);
    }

    px.push_back (nullptr);
    py.push_back (nullptr);
    return a.read (px.data(), channels, start, n, false) && b.read (py.data(), channels, start, n, false)
        && std::memcmp (x.get(), y.get(), sizeof (int) * (size_t) (channels * n)) == 0;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> fasterWavReaderFor (std::unique_ptr<juce::AudioFormatReader> r)
{
    if (r == nullptr || r->input == nullptr || r->usesFloatingPointData || (r->bitsPerSample != 16 && r->bitsPerSample != 24)
         || r->numChannels < 1 || r->numChannels > 64 || r->lengthInSamples <= 0)
        return r;

    const auto start = findDataStart (*r->input);

    if (start < 0)
        return r;

    // The check reads through the JUCE reader too, so it is kept aside for a moment.
    auto* juceReader = r.get();
    auto faster = std::make_unique<FasterWavReader> (std::move (r), start);
    const auto n = (int) std::min<juce::int64> (2048, faster->lengthInSamples);

    if (agree (*juceReader, *faster, 0, n) && agree (*juceReader, *faster, faster->lengthInSamples - n, n + 7))
        return faster;

    return std::unique_ptr<juce::AudioFormatReader> (faster->releaseInner());
}

bool isFasterWavReader (const juce::AudioFormatReader& r) noexcept
{
    return dynamic_cast<const FasterWavReader*> (&r) != nullptr;
}

bool readFasterWavFloats (juce::AudioFormatReader& r, juce::AudioBuffer<float>& dest, int destOffset,
                          juce::int64 startSample, int numSamples)
{
    auto* faster = dynamic_cast<FasterWavReader*> (&r);

    if (faster == nullptr || dest.getNumChannels() != (int) r.numChannels || startSample < 0
         || numSamples <= 0 || startSample + numSamples > r.lengthInSamples
         || destOffset < 0 || destOffset + numSamples > dest.getNumSamples())
        return false;

    faster->readFloats (dest.getArrayOfWritePointers(), destOffset, startSample, numSamples);
    return true;
}

} // namespace engine
