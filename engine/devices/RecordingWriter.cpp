/*
 * Records a take through a ring buffer, so that the thread delivering audio never touches the
 * disk. push() copies samples into the ring, and the time-slice thread calls drain() to move them
 * into a WAV file named "<take>.saving". finish() drains the rest, closes that file and renames it
 * to the take; discard() deletes it. Both take the writer off the thread first, and writeLock
 * keeps closing apart from draining.
 */
#include "engine/devices/RecordingWriter.h"
#include "engine/devices/CheckedFileStream.h"

#include "platform/SafeFileWriter.h"

namespace engine
{

std::unique_ptr<RecordingWriter> RecordingWriter::create (const juce::File& take, double sampleRate, int numChannels,
                                                          int bitDepth, juce::int64 timeReference,
                                                          juce::TimeSliceThread& thread, juce::String& error)
{
    auto saving = take.getSiblingFile (take.getFileName() + ".saving");
    auto made = take.getParentDirectory().createDirectory();

    if (made.failed())
    {
        error = "The folder for recordings could not be made: " + take.getParentDirectory().getFullPathName();
        return {};
    }

    // Shared, because the stream is destroyed with the writer while finish() still has to read the
    // outcome.
    auto outcome = std::make_shared<CheckedFileStream::Outcome>();
    auto stream = CheckedFileStream::create (saving, outcome, error);

    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("Recorded take", "Tolva DAW", take.getFileNameWithoutExtension(),
                                                              juce::Time::getCurrentTime(), std::max<juce::int64> (0, timeReference), {});
    // Depths other than 16 and 32 become 24, so a request for 20 bits gives a 24-bit file.
    bitDepth = (bitDepth == 16 || bitDepth == 32) ? bitDepth : 24;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                          bitDepth, metadata, 0));

    if (writer == nullptr)
    {
        error = "No WAV writer for " + juce::String (numChannels) + " channels at " + juce::String (bitDepth) + " bits";
        return {};
    }

    stream.release();   // the writer owns it now
    // Eight seconds of room: the writer thread comes by every few milliseconds.
    auto fifoSize = (int) std::max (65536.0, sampleRate * 8.0);
    return std::unique_ptr<RecordingWriter> (new RecordingWriter (take, std::move (writer), std::move (outcome),
                                                                  numChannels, fifoSize, thread));
}

RecordingWriter::RecordingWriter (const juce::File& t, std::unique_ptr<juce::AudioFormatWriter> w,
                                  std::shared_ptr<CheckedFileStream::Outcome> o, int numChannels,
                                  int fifoSize, juce::TimeSliceThread& th)
    : take (t), saving (t.getSiblingFile (t.getFileName() + ".saving")), writer (std::move (w)), outcome (std::move (o)), thread (th),
      fifo (fifoSize), ring (numChannels, fifoSize),
      maxGapFilled ((int) std::ceil (writer->getSampleRate()))
{
    ring.clear();
    // Registered last, since the thread may call useTimeSlice() from this point on and needs the
    // ring ready.
    thread.addTimeSliceClient (this);

    if (! thread.isThreadRunning())
        thread.startThread();
}

RecordingWriter::~RecordingWriter()
{
    thread.removeTimeSliceClient (this);

    // A writer still present means neither finish() nor discard() ran, so the unfinished file is
    // deleted. After a failed finish() it is null, and the kept recording survives.
    if (writer != nullptr)
        discard();
}

void RecordingWriter::push (const float* const* channels, int numSamples, juce::int64 timelineSample) noexcept
{
    if (numSamples <= 0)
        return;

    // Fills missing time with silence to keep later audio in place: if 1000 was expected and 1200
    // arrives, 200 silent samples go in first. Longer gaps and backward jumps are not filled; the
    // samples simply follow on.
    if (auto gap = timelineSample - nextTimelineSample; nextTimelineSample >= 0 && gap > 0 && gap <= maxGapFilled)
        write (nullptr, (int) gap);

    nextTimelineSample = timelineSample + numSamples;
    write (channels, numSamples);
}

void RecordingWriter::write (const float* const* channels, int numSamples) noexcept
{
    // The fifo may hand out two pieces where the ring wraps, and fewer samples than asked when
    // nearly full. They become visible to drain() when scope is destroyed, after the copying.
    auto scope = fifo.write (numSamples);
    auto copy = [&] (int dest, int size, int sourceOffset)
    {
        for (int ch = 0; ch < ring.getNumChannels(); ++ch)
        {
            if (size <= 0)
                continue;

            if (channels != nullptr)
                juce::FloatVectorOperations::copy (ring.getWritePointer (ch, dest), channels[ch] + sourceOffset, size);
            else
                juce::FloatVectorOperations::clear (ring.getWritePointer (ch, dest), size);
        }
    };

    copy (scope.startIndex1, scope.blockSize1, 0);
    copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);

    // What did not fit is counted, not waited for: 512 samples with room for 500 drops the last
    // 12.
    if (auto lost = numSamples - scope.blockSize1 - scope.blockSize2; lost > 0)
        dropped.fetch_add (lost);
}

void RecordingWriter::drain()
{
    const juce::ScopedLock sl (writeLock);

    if (writer == nullptr)
        return;

    // The samples leave the fifo when scope ends, even after a failed write, so a broken file does
    // not also fill up the ring.
    auto scope = fifo.read (fifo.getNumReady());

    auto write = [&] (int start, int size)
    {
        if (size <= 0 || failed)
            return;

        const float* chans[64] = {};

        for (int ch = 0; ch < std::min (64, ring.getNumChannels()); ++ch)
            chans[ch] = ring.getReadPointer (ch, start);

        if (writer->writeFromFloatArrays (chans, ring.getNumChannels(), size))
            written.fetch_add (size);
        else
            failed = true;
    };

    write (scope.startIndex1, scope.blockSize1);
    write (scope.startIndex2, scope.blockSize2);
}

int RecordingWriter::useTimeSlice()
{
    drain();
    // Asks to be called again in 10 ms.
    return 10;
}

juce::Result RecordingWriter::finish()
{
    // Once this returns the thread no longer calls in, so the drain below takes the last samples.
    // Anything pushed after it does not reach the file.
    thread.removeTimeSliceClient (this);
    drain();

    {
        // Closed before the checks below because closing still writes, and that can fail too.
        const juce::ScopedLock sl (writeLock);
        writer.reset();     // flushes the header and closes the file
    }

    // Whatever reached the disk stays in "<take>.saving": it is still the user's recording.
    if (failed || ! outcome->ok())
        return juce::Result::fail ("The take could not be written completely ("
                                   + (outcome->error.isNotEmpty() ? outcome->error : juce::String ("is the disk full?"))
                                   + "); what was recorded is kept in " + saving.getFullPathName());

    // One rename over the take's name; when it fails the recording stays in
    // "<take>.saving" rather than being lost with the name.
    if (! platform::SafeFileWriter::replace (saving, take))
        return juce::Result::fail ("The take could not be moved into place: " + take.getFullPathName()
                                   + "; it is kept in " + saving.getFullPathName());

    return juce::Result::ok();
}

void RecordingWriter::discard()
{
    thread.removeTimeSliceClient (this);

    {
        // The file is closed before it is deleted; samples still in the ring are not written.
        const juce::ScopedLock sl (writeLock);
        writer.reset();
    }

    saving.deleteFile();
}

} // namespace engine
