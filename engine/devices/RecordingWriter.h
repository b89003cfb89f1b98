#pragma once

#include "engine/devices/CheckedFileStream.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace engine
{

/** Writes a recorded take to a WAV file without the audio thread ever touching the
    disk: the audio thread pushes into a lock-free FIFO, a writer thread drains it
    into "<take>.saving", and finishing renames that file over the take's name. The
    file carries a Broadcast Wave time reference (the timeline sample of its first
    sample), so other programs place it where it was recorded. */
class RecordingWriter : private juce::TimeSliceClient
{
public:
    /** Null with an error text when the file cannot be made. bitDepth 32 writes
        floating point. */
    static std::unique_ptr<RecordingWriter> create (const juce::File& take, double sampleRate, int numChannels,
                                                    int bitDepth, juce::int64 timeReference,
                                                    juce::TimeSliceThread&, juce::String& error);
    ~RecordingWriter() override;

    const juce::File take;

    /** Audio thread: a block heard at this timeline sample. Samples that do not
        fit (the disk fell behind by seconds) are counted and lost. When the block
        comes after a gap (a block the audio side skipped never arrived), silence
        takes the gap's place first, so that the take keeps its length and what
        follows lands at its sample; a gap of more than a second is the playhead
        moving on, not a skipped block, and is not filled. */
    void push (const float* const* channels, int numSamples, juce::int64 timelineSample) noexcept;

    /** Message thread: writes what is left, closes the file and moves it into place. */
    juce::Result finish();
    /** Message thread: stops and deletes the file. */
    void discard();

    juce::int64 getNumSamplesWritten() const noexcept   { return written.load(); }
    juce::int64 getNumSamplesDropped() const noexcept   { return dropped.load(); }

private:
    RecordingWriter (const juce::File&, std::unique_ptr<juce::AudioFormatWriter>, std::shared_ptr<CheckedFileStream::Outcome>,
                     int numChannels, int fifoSize, juce::TimeSliceThread&);

    juce::File saving;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<CheckedFileStream::Outcome> outcome;    // what happened to the file, kept past the writer
    juce::TimeSliceThread& thread;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> ring;
    std::atomic<juce::int64> written { 0 }, dropped { 0 };
    juce::int64 nextTimelineSample = -1;        // audio thread: where the next block should start
    int maxGapFilled = 0;
    juce::CriticalSection writeLock;
    bool failed = false;

    void write (const float* const* channels, int numSamples) noexcept;    // null channels: silence
    int useTimeSlice() override;
    void drain();
};

} // namespace engine
