#pragma once

// The order a file format keeps a 5.1 or 7.1 render's speakers in, against the
// project's own (L R C LFE Ls Rs, and for eight channels L R C LFE, the side
// pair Ls Rs, then the rear pair Lrs Rrs: the order of JUCE's 5.1 and 7.1
// layouts, of the surround panner and of the split files' names).
//
// An Ogg Vorbis file has no speaker mask: its channel count alone says where
// each channel plays, in Vorbis's own order (L C R Ls Rs LFE; L C R, side
// pair, rear pair, LFE). A FLAC without a mask plays in its own default order,
// which matches ours for 5.1 and puts the rear pair before the side pair for
// 7.1. An AIFF has no mask of its own: players take an eight-channel one
// without a layout chunk as 7.1 in the WAV mask's order (the back pair before
// the side pair), as FFmpeg writes it, so the renderer writes ours that way
// too, and names the speakers in a CHAN chunk for those who read one. A WAV's speaker mask names its speakers, always in the mask's bit
// order: a 7.1 file is to name the back pair (which comes first) and the side
// pair, as players know 7.1 (JUCE's writer, given our 7.1 layout, names the
// rear pair by bits no player knows). Other players go by those orders, so the
// renderer writes each speaker where the format has it and the readers of
// outside files hand it back to ours. (A FLAC whose
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment names other speakers is still read
// in the default order.)

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform
{

/** For each channel of a file of the format, the project's channel it holds;
    empty when the format keeps the project's order for that many channels. */
inline std::vector<int> fileSpeakerOrder (const juce::String& formatName, int channels)
{
    if (formatName.containsIgnoreCase ("Ogg") || formatName.containsIgnoreCase ("Vorbis"))
    {
        if (channels == 6)  return { 0, 2, 1, 4, 5, 3 };
        if (channels == 8)  return { 0, 2, 1, 4, 5, 6, 7, 3 };
    }
    else if (formatName.containsIgnoreCase ("FLAC") || formatName.containsIgnoreCase ("AIFF"))
    {
        if (channels == 8)  return { 0, 1, 2, 3, 6, 7, 4, 5 };
    }

    return {};
}

inline std::vector<int> fileSpeakerOrder (const juce::AudioFormat& format, int channels)
{
    return fileSpeakerOrder (format.getFormatName(), channels);
}

/** The speakers a 7.1 WAV names in its mask: the front three, the LFE, the
    back pair and the side pair (mask 0x63f, "7.1" to every player), the file
    holding them in that order. */
inline juce::AudioChannelSet wavSevenOneSpeakers()
{
    using T = juce::AudioChannelSet::ChannelType;
    juce::AudioChannelSet speakers;
    for (auto type : { T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround, T::leftSurroundSide, T::rightSurroundSide })
        speakers.addChannel (type);
    return speakers;
}

/** The layout to hand a format's writer for a render of `layout`: what names
    each of the file's channels (in the file's order) as players know it. */
inline juce::AudioChannelSet fileSpeakerLayout (const juce::String& formatName, const juce::AudioChannelSet& layout)
{
    if (formatName.containsIgnoreCase ("WAV") && layout == juce::AudioChannelSet::create7point1())
        return wavSevenOneSpeakers();
    return layout;
}

/** For each channel of the file a format's writer is given `layout` for, the
    project's channel it holds (the writer being handed fileSpeakerLayout). */
inline std::vector<int> fileSpeakerOrderForWriting (const juce::String& formatName, const juce::AudioChannelSet& layout)
{
    if (formatName.containsIgnoreCase ("WAV"))
        return fileSpeakerLayout (formatName, layout) == wavSevenOneSpeakers() ? std::vector<int> { 0, 1, 2, 3, 6, 7, 4, 5 }
                                                                              : std::vector<int>();
    return fileSpeakerOrder (formatName, layout.size());
}

/** For each channel of an opened file, the project's channel it holds; empty
    when it already is in the project's order. A WAV says by its mask: a 7.1
    file naming the back and side pairs (as players and other tools write it)
    holds the rear pair first, while one naming our rear speakers by JUCE's
    bits (as this program wrote them before) holds the project's order. */
inline std::vector<int> fileSpeakerOrder (juce::AudioFormatReader& reader)
{
    const auto channels = (int) reader.numChannels;

    if (reader.getFormatName().containsIgnoreCase ("WAV"))
        return channels == 8 && reader.getChannelLayout() == wavSevenOneSpeakers()
                 ? std::vector<int> { 0, 1, 2, 3, 6, 7, 4, 5 }
                 : std::vector<int>();

    return fileSpeakerOrder (reader.getFormatName(), channels);
}

/** A reader of a file in a format's speaker order that hands each speaker to
    the project's channel of it (Thread: the one reading). */
class SpeakerOrderReader final : public juce::AudioFormatReader
{
public:
    /** `order`: for each of the file's channels, the project's channel it holds. */
    SpeakerOrderReader (std::unique_ptr<juce::AudioFormatReader> fileReader, std::vector<int> fileOrder)
        : juce::AudioFormatReader (nullptr, fileReader->getFormatName()), inner (std::move (fileReader)), order (std::move (fileOrder))
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
        metadataValues = inner->metadataValues;
        jassert ((int) order.size() == (int) numChannels && order.size() <= (size_t) maxChannels);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        int* fileChannels[maxChannels] = {};
        const int count = std::min ((int) order.size(), maxChannels);
        for (int ch = 0; ch < count; ++ch)
            fileChannels[ch] = order[(size_t) ch] < numDestChannels ? destChannels[order[(size_t) ch]] : nullptr;
        return inner->readSamples (fileChannels, count, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

private:
    static constexpr int maxChannels = 8;
    std::unique_ptr<juce::AudioFormatReader> inner;
    const std::vector<int> order;
};

} // namespace platform
