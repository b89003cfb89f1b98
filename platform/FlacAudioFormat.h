#pragma once

// FLAC reading straight on Debian's libFLAC, behind JUCE's audio-format
// manager; writing is JUCE's own FLAC writer.
//
// JUCE 7.0.5's FLAC reader trusts every frame to have the channels and the
// sample size its stream header declares. A damaged frame with fewer
// channels reaches it, while seeking, with channel pointers libFLAC never set
// (a stack array only partly filled), and it reads samples through them: a
// crash or a read of any memory. Its seek callback also reports success when
// the stream could not move. This reader takes each frame as libFLAC
// delivers it: only the channels the frame holds are read (the rest are
// silence), each at the frame's own sample size, and a frame of any block
// size fits. Streams of no, or more than eight, channels or of an impossible
// sample size are refused; the length is the header's total, or the frames
// counted when the header has none.
//
// Built twice with the other readers of outside audio (Mpg123AudioFormat.h).

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{

class FlacAudioFormat final : public juce::AudioFormat
{
public:
    FlacAudioFormat();
    ~FlacAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override                 { return true; }
    bool canDoMono() override                   { return true; }
    bool isCompressed() override                { return true; }
    juce::StringArray getQualityOptions() override;

    /** A reader of the stream's FLAC audio, or nullptr when it holds none that
        libFLAC can open (the stream is then deleted only when asked). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    /** JUCE's FLAC writer. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double sampleRate, unsigned int channels,
                                              int bitsPerSample, const juce::StringPairArray& metadata,
                                              int quality) override;
    using juce::AudioFormat::createWriterFor;

private:
    juce::FlacAudioFormat writing;
};

} // namespace platform
