#pragma once

// MP3 reading through Debian's libmpg123 behind JUCE's audio-format manager.
//
// JUCE 7.0.5's own MP3 decoder writes past the end of arrays inside its
// decoder object on damaged frames (its intensity-stereo step), so no reader
// of ours uses it: libmpg123 is a decoder kept for decades against hostile
// files. It skips ID3v2 tags and other leading junk itself, takes the length
// from the frames really present (scanned when opened, never a header's
// claim), and decodes gapless (encoder delay and padding dropped) to 32-bit
// floats. A stream ends where a frame of another kind begins (streams joined
// end to end): decoding on across such a frame makes Debian's libmpg123 1.31
// write past the end of its buffer. Reading only: MP3 is never written.
//
// Built twice, like the XML reader: tolva_audio_formats for the workstation's
// JUCE and tolva_audio_formats_plugin for the plug-ins' own.

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{

class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override                 { return true; }
    bool canDoMono() override                   { return true; }
    bool isCompressed() override                { return true; }

    /** A reader of the stream's MPEG audio, or nullptr when libmpg123 finds no
        decodable frame in it (the stream is then deleted only when asked). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    /** Always nullptr: MP3 is read, never written. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};

/** The most channels a reader of outside audio accepts. */
inline constexpr int maxChannels = 64;

/** Registers the formats every reader of outside audio uses: WAV (the
    default), AIFF, FLAC (read on libFLAC, FlacAudioFormat.h), Ogg Vorbis and
    MP3 through libmpg123. JUCE's own MP3 decoder and FLAC reader are never
    registered. WAV and AIFF headers are screened before JUCE's readers see
    them (AudioHeaderScreens.h). Each reader made is checked first: one whose
    header claims no channel or more than maxChannels, or a sample rate that
    is not one of audio, is refused, and its length is cut to what the bytes
    can hold, so a tiny file that claims hours reads as the little it holds.
    For a manager that holds no formats yet. */
void registerReadFormats (juce::AudioFormatManager&);

} // namespace platform
