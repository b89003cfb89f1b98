#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace engine
{

/** JUCE's AIFF format, which also writes 32-bit floating point: as AIFF-C
    (the form AIFF keeps floats in: an "AIFC" file with its version chunk and
    the sample type "fl32", big-endian IEEE floats), where JUCE's own writer
    writes 8, 16 and 24-bit integers only. Every other depth, and all reading,
    is JUCE's. The writer is handed a stream it can seek back in, to put the
    lengths into the header when it closes. */
class AiffFloatFormat final : public juce::AiffAudioFormat
{
public:
    juce::Array<int> getPossibleBitDepths() override    { return { 8, 16, 24, 32 }; }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double sampleRate, unsigned int numberOfChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AiffAudioFormat::createWriterFor;
};

} // namespace engine
