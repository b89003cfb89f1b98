#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace engine
{

/** The audio file formats the engine reads and writes: WAV, AIFF, FLAC, Ogg Vorbis
    (and MP3 for reading). */
class AudioFileFormatManager
{
public:
    AudioFileFormatManager();

    juce::AudioFormatManager readFormatManager, writeFormatManager;

    juce::AudioFormat* getWavFormat() const;

    /** The writer format for a file name's extension (".wav", ".aiff", ".flac", ".ogg"), or null. */
    juce::AudioFormat* getFormatForWriting (const juce::String& fileNameOrExtension) const;

    std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::File&);

    /** The same reader for an offline render, which reads its files from start to
        end as fast as it can: WAV and AIFF (copied 5,760 bytes a call by JUCE's
        readers, each a system call) read through a buffer of 32 KB, and 16- and
        24-bit WAV files convert their samples a channel at a time. */
    std::unique_ptr<juce::AudioFormatReader> createReaderForRendering (const juce::File&);
};

} // namespace engine
