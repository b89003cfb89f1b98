#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace engine
{

/** A file stream for the audio writers of takes and renders that remembers every
    failure, even the ones nobody hears of: JUCE's file stream drops a write that a
    full disk cuts short when it empties its buffer, and a writer finishes its file
    (the WAV header, a FLAC's last frame) in its destructor, where nothing is
    returned. The writer owns and deletes the stream; what happened stays in the
    Outcome, which the one who made the stream keeps. A write the system cuts short
    is retried for the rest, so the reason is the system's own ("No space left on
    device").

    Used on one thread at a time (the one writing); the Outcome is read after the
    writer is gone. Never on the audio thread (it touches files). */
class CheckedFileStream : public juce::OutputStream
{
public:
    struct Outcome
    {
        /** Empty while every byte reached the disk; else why not. */
        juce::String error;
        /** The stream was flushed to disk and closed (its writer deleted). */
        bool closed = false;

        bool ok() const noexcept    { return closed && error.isEmpty(); }
    };

    /** Makes the file anew (an old one is truncated). Null, with the reason in
        `error`, when it cannot be opened. */
    static std::unique_ptr<CheckedFileStream> create (const juce::File&, std::shared_ptr<Outcome>, juce::String& error);

    /** Writes what is buffered, syncs to disk and closes. */
    ~CheckedFileStream() override;

    void flush() override;
    juce::int64 getPosition() override      { return position; }
    bool setPosition (juce::int64) override;
    bool write (const void*, size_t) override;

    /** "Couldn't write <file>: <reason>". */
    static juce::String describe (const juce::File&, const juce::String& reason);

private:
    CheckedFileStream (const juce::File&, int fd, std::shared_ptr<Outcome>);

    const juce::File file;
    int fd;
    std::shared_ptr<Outcome> outcome;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;       // where the next byte goes, buffered ones counted

    bool writeBuffer();
    bool fail (int error);
};

} // namespace engine
