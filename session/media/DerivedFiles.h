#pragma once

#include "engine/model/UIBehaviour.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <map>
#include <memory>

namespace engine { class Engine; }

/** What a finished copy must match to be reused: the source's rate, channel
    count and length in frames. Any thread. */
struct DerivedShape
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;

    static DerivedShape of (const juce::AudioFormatReader& reader)
    {
        return { reader.sampleRate, (int) reader.numChannels, reader.lengthInSamples };
    }
};

/** Makes one derived copy of a source, a block at a time, into a temporary
    file: the source reversed, or with its clicks repaired. A step reads one
    block (never the whole source), so a step returns quickly and memory stays
    bounded whatever the length and channel count; a cancel between steps
    leaves a temporary file that the caller deletes.

    begin() and finish() run on the message thread; runJob() runs on the thread
    the UI behaviour picks (the caller's, or one beside a progress window). */
class DerivedCopyJob final : public engine::ThreadPoolJobWithProgress
{
public:
    enum class Kind { reversed, declicked };

    /** Frames written per step. */
    static constexpr int blockFrames = 1 << 16;

    /** The source is read through `source` (kept). `strength` is the repair's
        sensitivity (1..3) of a declicked copy. */
    DerivedCopyJob (const juce::String& taskName, Kind, std::unique_ptr<juce::AudioFormatReader> source,
                    const juce::File& temporary, int strength = 0);
    ~DerivedCopyJob() override;

    /** Opens the writer; false when the temporary file or its writer cannot be made. */
    bool begin();
    /** Closes the writer; true when every frame was written. */
    bool finish();

    JobStatus runJob() override;
    float getCurrentTaskProgress() override     { return progress.load(); }

    /** The clicks the repair fixed (a declicked copy). */
    int getRepairCount() const noexcept         { return repairs; }
    bool hasFailed() const noexcept             { return failed; }
    /** Frames on either side of a block that the repair reads as context. */
    int getContextFrames() const noexcept       { return context; }

private:
    bool writeReversedBlock();
    bool writeDeclickedBlock();

    Kind kind;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File temporary;
    int strength;
    DerivedShape shape;
    int context = 0;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> block;
    juce::int64 written = 0;
    int repairs = 0;
    std::atomic<float> progress { 0.0f };
    bool complete = false, failed = false;
};

/** The reversed and de-clicked copies of media files that the Session plays in
    place of the originals. A copy is made once, on first use, in the cache
    folder, and found again by name: the name holds a key of the source's path
    and modification time, so an edited source gets a copy of its own.

    A copy is written to "<copy>.saving", checked to hold every frame of the
    source, and only then renamed onto its name; a file found under a copy's
    name is reused only when it is whole (a WAV whose data holds the source's
    frames at its rate and channel count), else it is made again. Making one
    runs with the engine's progress display and can be cancelled; a cancelled
    or failed copy leaves nothing behind.

    Reached as Session::getDerivedFiles(). Message thread. */
class DerivedFiles
{
public:
    explicit DerivedFiles (engine::Engine& e) : engine (e) {}

    /** "cache.folder" when it is an absolute path, else "Tolva/TolvaDAW" in the
        user's application-data folder. Not created here. */
    static juce::File getCacheFolder();
    /** Lowercase hexadecimal of the hash of the full path followed by the
        modification time in milliseconds (0 when it has none). */
    static juce::String getSourceKey (const juce::File& source);

    /** Where the reversed copy of a source lives (nothing is made). */
    static juce::File getReversedPath (const juce::File& source);
    /** Where the declicked copy of a source at strength 1..3 lives (nothing is made). */
    static juce::File getDeclickedFile (const juce::File& source, int strength);
    /** The file beside a declicked copy that holds how many clicks it repaired. */
    static juce::File getCountFile (const juce::File& declickedCopy);

    /** The reversed copy, made when missing or not whole; an empty file when
        it cannot be made (unreadable, empty or over an hour) or was cancelled. */
    juce::File getReversedFile (const juce::File& source);
    /** The declicked copy at strength 1..3, made when missing or not whole; an
        empty file when it cannot be made or was cancelled. */
    juce::File makeDeclickedFile (const juce::File& source, int strength);
    /** The clicks the copy's repair fixed, or -1 when the copy or its count is missing. */
    int getDeclickCount (const juce::File& source, int strength);

    /** True when the last copy asked for was cancelled by the user. */
    bool wasLastCopyCancelled() const noexcept          { return lastCancelled; }

    /** Whether `copy` is a WAV file whose header and data hold exactly the
        frames of `shape`, as a finished copy does. Any thread. */
    static bool isWholeCopy (const juce::File& copy, const DerivedShape& shape);

    /** The longest source a copy is made of: one hour. */
    static constexpr double maxSourceSeconds = 3600.0;

private:
    juce::File makeCopy (DerivedCopyJob::Kind, const juce::File& source, const juce::File& copy, int strength);

    engine::Engine& engine;
    /** Copies checked whole in this run, by path: their size and modification
        time then, so that an unchanged one is not opened again. */
    struct Verified
    {
        juce::int64 size = 0;
        juce::Time modified;
    };
    std::map<juce::String, Verified> verified;
    /** Declicked copy path to repair count. */
    std::map<juce::String, int> declickCounts;
    bool lastCancelled = false;

    JUCE_DECLARE_NON_COPYABLE (DerivedFiles)
};
