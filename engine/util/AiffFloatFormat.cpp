#include "engine/util/AiffFloatFormat.h"

#include <cmath>
#include <cstring>

namespace engine
{
namespace
{
    /** An AIFF-C file of 32-bit floats: FORM "AIFC", the version chunk, the
        COMM chunk naming the sample type "fl32", then the SSND chunk. The
        header is written at the start and again, with the lengths, when the
        writer closes (Thread: the one writing). */
    class AiffFloatWriter final : public juce::AudioFormatWriter
    {
    public:
        AiffFloatWriter (juce::OutputStream* out, const juce::String& formatName, double rate, unsigned int channels)
            : juce::AudioFormatWriter (out, formatName, rate, channels, 32)
        {
            usesFloatingPointData = true;
            headerPosition = out->getPosition();
            writeHeader();
        }

        ~AiffFloatWriter() override
        {
            // Four bytes a sample: the sound is always of even length, no pad byte.
            writeHeader();
        }

        bool write (const int** data, int numSamples) override
        {
            if (failed || numSamples <= 0)
                return ! failed;

            const auto bytes = (size_t) numChannels * (size_t) numSamples * 4;
            block.ensureSize (bytes, false);
            auto* at = static_cast<juce::uint8*> (block.getData());

            // The channels the caller has; a null pointer ends them, and the rest are silent.
            const float* channels[maxChannels] {};
            for (unsigned int ch = 0; ch < numChannels && ch < (unsigned int) maxChannels && data[ch] != nullptr; ++ch)
                channels[ch] = reinterpret_cast<const float*> (data[ch]);

            for (int i = 0; i < numSamples; ++i)
            {
                for (unsigned int ch = 0; ch < numChannels; ++ch)
                {
                    const float v = ch < (unsigned int) maxChannels && channels[ch] != nullptr ? channels[ch][i] : 0.0f;
                    juce::uint32 word;
                    std::memcpy (&word, &v, sizeof (word));
                    at[0] = (juce::uint8) (word >> 24);
                    at[1] = (juce::uint8) (word >> 16);
                    at[2] = (juce::uint8) (word >> 8);
                    at[3] = (juce::uint8) word;
                    at += 4;
                }
            }

            // The chunk sizes are 32 bits: a file that would pass them fails as JUCE's writer does.
            if (bytesWritten + bytes >= (juce::uint64) 0xfff00000 || ! output->write (block.getData(), bytes))
            {
                writeHeader();
                failed = true;
                return false;
            }

            bytesWritten += bytes;
            frames += (juce::uint64) numSamples;
            return true;
        }

    private:
        static constexpr int maxChannels = 64;
        // "32-bit floating point" as a Pascal string: its length, 21
        // characters, and so an even 22 bytes without a pad.
        static constexpr const char* typeName = "32-bit floating point";
        static constexpr int commSize = 18 + 4 + 22;
        static constexpr int headerSize = 12 + (8 + 4) + (8 + commSize) + (8 + 8);

        juce::MemoryBlock block;
        juce::uint64 frames = 0, bytesWritten = 0;
        juce::int64 headerPosition = 0;
        bool failed = false;

        /** The rate as the 80-bit extended number AIFF keeps it in. */
        static void writeExtended (juce::uint8* b, double rate)
        {
            std::memset (b, 0, 10);
            if (! (rate >= 1.0) || ! std::isfinite (rate))
                return;
            int exponent = 0;
            const auto fraction = std::frexp (rate, &exponent);   // rate = fraction * 2^exponent, fraction in [0.5, 1)
            const auto biased = exponent - 1 + 16383;
            const auto mantissa = (juce::uint64) std::ldexp (fraction, 64);
            b[0] = (juce::uint8) ((biased >> 8) & 0x7f);
            b[1] = (juce::uint8) (biased & 0xff);
            for (int i = 0; i < 8; ++i)
                b[2 + i] = (juce::uint8) (mantissa >> (56 - 8 * i));
        }

        void writeHeader()
        {
            if (! output->setPosition (headerPosition))
            {
                failed = true;
                return;
            }

            const auto audioBytes = (int) bytesWritten;
            output->write ("FORM", 4);
            output->writeIntBigEndian (headerSize + audioBytes - 8);
            output->write ("AIFC", 4);

            output->write ("FVER", 4);
            output->writeIntBigEndian (4);
            output->writeIntBigEndian ((int) 0xa2805140);   // AIFF-C version 1

            output->write ("COMM", 4);
            output->writeIntBigEndian (commSize);
            output->writeShortBigEndian ((short) numChannels);
            output->writeIntBigEndian ((int) frames);
            output->writeShortBigEndian (32);
            juce::uint8 rateBytes[10];
            writeExtended (rateBytes, sampleRate);
            output->write (rateBytes, 10);
            output->write ("fl32", 4);
            output->writeByte ((char) std::strlen (typeName));
            output->write (typeName, std::strlen (typeName));

            output->write ("SSND", 4);
            output->writeIntBigEndian (audioBytes + 8);
            output->writeIntBigEndian (0);      // offset
            output->writeIntBigEndian (0);      // block size

            jassert (output->getPosition() == headerPosition + headerSize);
            output->setPosition (headerPosition + headerSize + audioBytes);
        }
    };
}

juce::AudioFormatWriter* AiffFloatFormat::createWriterFor (juce::OutputStream* out, double sampleRate, unsigned int numberOfChannels,
                                                           int bitsPerSample, const juce::StringPairArray& metadataValues,
                                                           int qualityOptionIndex)
{
    if (out != nullptr && bitsPerSample == 32 && numberOfChannels > 0)
        return new AiffFloatWriter (out, getFormatName(), sampleRate, numberOfChannels);
    if (bitsPerSample == 32)
        return nullptr;
    return juce::AiffAudioFormat::createWriterFor (out, sampleRate, numberOfChannels, bitsPerSample, metadataValues, qualityOptionIndex);
}

} // namespace engine
