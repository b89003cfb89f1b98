#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <list>
#include <map>
#include <memory>

namespace media
{
/** Open readers of the audio files a panel draws sample by sample, at most
    `maxOpen` at a time: past that the least recently used is closed, and a
    reader not used for `idleMs` is closed by closeIdle. Each reader holds a
    file open, so a project of a thousand files never runs out of the
    process's file handles.

    A file that no format can open is remembered (by path, size and time) so
    that it is not tried again on every paint.

    Message thread. */
class ReaderPool
{
public:
    struct Limits
    {
        int maxOpen = 16;
        juce::uint32 idleMs = 4000;
    };

    explicit ReaderPool (juce::AudioFormatManager& formats);
    ReaderPool (juce::AudioFormatManager& formats, Limits limits);

    /** The file's reader, opened when needed; null when no format can open it.
        Closes the idle readers first. Valid until the next call of get or closeIdle. */
    juce::AudioFormatReader* get (const juce::File& file);

    /** Closes the readers not used for the idle time. */
    void closeIdle();

    int openCount() const noexcept { return (int) open.size(); }
    const Limits& getLimits() const noexcept { return limits; }

private:
    struct Open
    {
        juce::String path;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::uint32 usedAt = 0;
    };

    juce::AudioFormatManager& formats;
    Limits limits;
    std::list<Open> open; // most recently used first
    std::map<juce::String, std::list<Open>::iterator> byPath;
    std::map<juce::String, juce::int64> unreadable; // path -> size ^ time when it failed
};
} // namespace media
