#pragma once

#include "engine/render/ProcessEncoderFormat.h"

namespace engine
{

/** MP3 at 320 kbps, encoded by LAME inside Debian's ffmpeg as the render runs:
    the floats go to the program's standard input and it writes the file
    (seekable, so the file starts with the frame that gives players its length
    and the encoder's delay). Rates above 48 kHz are converted to 48 kHz, the
    highest MP3 has; one or two channels. The render's tags become ID3 tags.

    ffmpeg is started from an argument list, never through a shell, so a tag
    or a file name reaches it as one argument as given; the file is named with
    "file:" so that no name is taken for another of ffmpeg's protocols. */
class Mp3Format : public ProcessEncoderFormat
{
public:
    Mp3Format();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override        { return { 32 }; }
    bool canDoStereo() override                             { return true; }
    bool canDoMono() override                               { return true; }

    std::unique_ptr<ProcessEncoderWriter> createWriterForFile (const juce::File&, double sampleRate, int numChannels,
                                                               const RenderTags&, juce::String& error) override;

    /** The rate of the file for a render's rate: at most 48 kHz. */
    static int fileRateFor (double sampleRate);

    /** The arguments after the program's own ("-nostdin -hide_banner -v
        error -xerror -y"; -xerror so that a full disk ends it at once with a
        failure, where ffmpeg would otherwise finish and exit 0): interleaved
        32-bit floats read from standard input, the tags, the file. */
    static juce::StringArray arguments (const juce::File& output, double sampleRate, int numChannels, const RenderTags&);
};

} // namespace engine
