#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace media
{
/** The file source that waveform thumbnails read from. Its hash is made from
    the file's full path, size and last modification time, so that a file that
    is rewritten (new size or time) gets a new peak file and new cached tiles.

    Any thread: the hash reads the file's size and time each time it is asked. */
class PeakSource : public juce::FileInputSource
{
public:
    explicit PeakSource (const juce::File& file);

    juce::int64 hashCode() const override;

    /** The hash for a path, size and modification time (ms since 1970). */
    static juce::int64 hashFor (const juce::String& fullPath, juce::int64 size, juce::int64 modifiedMs) noexcept;

    /** The hash of a file as it is on disk now. */
    static juce::int64 hashOf (const juce::File& file);

private:
    juce::File file;
};
} // namespace media
