#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace engine
{

/** The tags a rendered file carries, so that a player or a library shows what
    it is: its title (the master's or a stem's name), who made it (the artist),
    the project it came from (written as the album), the day it was rendered
    and the program that made it. Each format takes them its own way: a WAV's
    INFO list, an Ogg's and a FLAC's Vorbis comments, an AIFF's name, author
    and annotation chunks, an MP3's ID3 tags. */
struct RenderTags
{
    juce::String title, project, date, software;
    /** Empty: the files name no artist. */
    juce::String artist;

    bool isEmpty() const noexcept
    {
        return title.isEmpty() && project.isEmpty() && date.isEmpty() && software.isEmpty() && artist.isEmpty();
    }

    /** The tags in the writer's own keys, for the formats whose JUCE writer
        takes them (WAV, Ogg); empty for the others. */
    juce::StringPairArray writerMetadataFor (const juce::AudioFormat&) const;

    /** The stream a writer of the format should be given: for FLAC, whose JUCE
        writer takes no tags, one that puts them into the comment block the
        encoder writes ahead of the audio, as the file is written (nothing is
        rewritten afterwards); otherwise the stream itself. Takes ownership. */
    std::unique_ptr<juce::OutputStream> wrapStream (const juce::AudioFormat&, std::unique_ptr<juce::OutputStream>) const;

    /** After the writer has closed the file: for AIFF, whose JUCE writer takes
        no tags, appends its name and annotation chunks and mends the FORM size
        (the audio stays where it is). False, with the reason, when the file
        could not be written. Nothing for the other formats. */
    bool finishFile (const juce::AudioFormat&, const juce::File&, juce::String& error) const;

    /** The Vorbis comments of these tags ("TITLE=..."), in order. */
    juce::StringArray vorbisComments() const;
};

} // namespace engine
