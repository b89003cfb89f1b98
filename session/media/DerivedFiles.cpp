// Reversed and de-clicked copies of media files, made block by block.

#include "session/media/DerivedFiles.h"

#include "platform/Mpg123AudioFormat.h"
#include "session/templates/SessionEnvironment.h"

#include "builtin/effects/clickrepair/ClickRepair.h"
#include "engine/model/Engine.h"
#include "platform/SafeFileWriter.h"

#include <algorithm>

namespace
{
    // Null covers both a missing file and one that no registered format can read, so the caller
    // has a single result to test.
    std::unique_ptr<juce::AudioFormatReader> openSource (const juce::File& source)
    {
        if (! source.existsAsFile())
            return {};

        juce::AudioFormatManager formats;
        platform::registerReadFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (source));
    }

    // Accepts a source of at least one frame and at most an hour: at 44100 Hz the limit is
    // 158,760,000 frames. The positive length also keeps the progress division in runJob() away
    // from zero.
    bool isUsableSource (const juce::AudioFormatReader& reader)
    {
        return reader.lengthInSamples > 0 && reader.numChannels > 0 && reader.sampleRate > 0.0
               && (double) reader.lengthInSamples <= reader.sampleRate * DerivedFiles::maxSourceSeconds;
    }

    // Built byte by byte, so neither the machine's byte order nor the pointer's alignment matters:
    // the bytes 10 02 00 00 (hex) give 0x210, or 528. The casts come before the shifts because a
    // byte would otherwise widen to a signed int, where a shift by 24 can reach the sign bit.
    juce::uint32 readLittle32 (const juce::uint8* p)
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    juce::uint64 readLittle64 (const juce::uint8* p)
    {
        return (juce::uint64) readLittle32 (p) | ((juce::uint64) readLittle32 (p + 4) << 32);
    }

    /** The size that the file's data chunk declares and where it starts, or
        nothing when the RIFF (or RF64) structure does not lead to one. */
    std::optional<std::pair<juce::int64, juce::uint64>> findDataChunk (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        // Twelve bytes: the file id, a size that is not looked at here, and the form type, which
        // must be WAVE.
        juce::uint8 header[12];

        if (in.read (header, 12) != 12)
            return {};

        const auto riff = juce::String::fromUTF8 ((const char*) header, 4);
        const bool rf64 = riff == "RF64";

        if ((riff != "RIFF" && ! rf64) || juce::String::fromUTF8 ((const char*) header + 8, 4) != "WAVE")
            return {};

        // Stays 0 unless a ds64 chunk comes before the data chunk. An RF64 file that points to a
        // ds64 it does not have thus reports no data, which isWholeCopy turns down.
        juce::uint64 bigDataSize = 0;

        // Chunks until "data"; a file this short of its structure is not whole.
        for (int chunks = 0; chunks < 64; ++chunks)
        {
            juce::uint8 chunk[8];

            if (in.read (chunk, 8) != 8)
                return {};

            const auto id = juce::String::fromUTF8 ((const char*) chunk, 4);
            const auto size = (juce::uint64) readLittle32 (chunk + 4);

            if (id == "ds64")
            {
                juce::uint8 ds64[24];

                if (size < 24 || in.read (ds64, 24) != 24)
                    return {};

                // A ds64 chunk opens with the 64-bit size of the whole RIFF structure, so the data
                // size sits eight bytes in.
                bigDataSize = readLittle64 (ds64 + 8);
                // 24 bytes of the chunk are already read; what remains is skipped, with the pad
                // byte that follows a chunk of odd size.
                in.skipNextBytes ((juce::int64) (size - 24 + (size & 1)));
                continue;
            }

            // The position is now the first byte of sample data, as the chunk's own header has
            // just been read. RF64 puts 0xffffffff in the 32-bit size field when the real size is
            // in ds64.
            if (id == "data")
                return std::make_pair (in.getPosition(), rf64 && size == 0xffffffffu ? bigDataSize : size);

            // Chunks are aligned to two bytes: one of 27 bytes takes up 28, and without the pad
            // byte the next id would be read one byte off.
            in.skipNextBytes ((juce::int64) (size + (size & 1)));
        }

        return {};
    }
}

//==============================================================================
DerivedCopyJob::DerivedCopyJob (const juce::String& taskName, Kind k, std::unique_ptr<juce::AudioFormatReader> source,
                                const juce::File& temp, int s)
    : ThreadPoolJobWithProgress (taskName), kind (k), reader (std::move (source)), temporary (temp), strength (s)
{
    // A null reader leaves the shape all zeros, which begin() then refuses.
    if (reader != nullptr)
        shape = DerivedShape::of (*reader);

    // Enough of the signal on either side of a block for the repair's
    // detection windows and its prediction to see what they would see in the
    // whole file.
    if (kind == Kind::declicked)
        context = std::max (8192, (int) (shape.sampleRate * 0.25));
}

DerivedCopyJob::~DerivedCopyJob() = default;

// Must succeed before the job is run, as it makes the writer and sizes the one buffer that the
// steps reuse. A failure here sets `failed`, so that it is not taken for a cancel later.
bool DerivedCopyJob::begin()
{
    if (reader == nullptr || shape.numChannels <= 0)
        return failed = true, false;

    // A JUCE file output stream starts at the end of an existing file, so a leftover under this
    // name has to go first.
    temporary.deleteFile();
    auto stream = temporary.createOutputStream();

    if (stream == nullptr)
        return failed = true, false;

    juce::WavAudioFormat wav;
    // At 32 bits JUCE's WAV writer stores float samples, the format that isWholeCopy insists on.
    writer.reset (wav.createWriterFor (stream.get(), shape.sampleRate, (unsigned int) shape.numChannels, 32, {}, 0));

    if (writer == nullptr)
        return failed = true, false;

    // The writer owns the stream from here on. Releasing it before the null check would leak the
    // stream when no writer could be made.
    stream.release();
    // Room for a block and its context on both sides: at 48000 Hz the context is 12000 frames, so
    // a declicked copy needs 65536 + 24000 = 89536. A reversed copy has no context.
    block.setSize (shape.numChannels, blockFrames + 2 * context);
    return true;
}

bool DerivedCopyJob::finish()
{
    if (writer != nullptr && ! writer->flush())
        failed = true;

    // Destroying the writer closes the file, which has to happen before the caller checks, renames
    // or deletes it.
    writer.reset();
    return complete && ! failed;
}

juce::ThreadPoolJob::JobStatus DerivedCopyJob::runJob()
{
    if (failed || writer == nullptr)
        return jobHasFinished;

    // Stopping here sets neither `failed` nor `complete`; makeCopy tells a cancel from a failure
    // by that combination.
    if (shouldExit())
        return jobHasFinished;

    const bool ok = kind == Kind::reversed ? writeReversedBlock() : writeDeclickedBlock();

    if (! ok)
    {
        failed = true;
        return jobHasFinished;
    }

    progress = (float) ((double) written / (double) shape.lengthInSamples);

    if (written >= shape.lengthInSamples)
    {
        complete = true;
        return jobHasFinished;
    }

    return jobNeedsRunningAgain;
}

bool DerivedCopyJob::writeReversedBlock()
{
    // The copy's frame i is the source's frame length - 1 - i: the blocks are
    // read from the source's end towards its start.
    const auto count = (int) std::min<juce::int64> (blockFrames, shape.lengthInSamples - written);
    // With 100000 frames, the first step reads 65536 frames from 34464 on, and the second reads
    // the remaining 34464 from 0.
    const auto from = shape.lengthInSamples - written - count;

    if (! reader->read (&block, 0, count, from, true, true))
        return false;

    for (int ch = 0; ch < shape.numChannels; ++ch)
    {
        auto* d = block.getWritePointer (ch);
        std::reverse (d, d + count);
    }

    if (! writer->writeFromAudioSampleBuffer (block, 0, count))
        return false;

    written += count;
    return true;
}

bool DerivedCopyJob::writeDeclickedBlock()
{
    // The block [written, written + count) is repaired with `context` frames of
    // the untouched source on either side, and only the block is written.
    const auto count = (int) std::min<juce::int64> (blockFrames, shape.lengthInSamples - written);
    // At 48000 Hz and 200000 frames, the second block starts at 65536 and is read from 53536 to
    // 143072, so `lead` is 12000. At the file's start and end the context is cut to what exists;
    // the first block has a `lead` of 0.
    const auto readFrom = std::max<juce::int64> (0, written - context);
    const auto readTo = std::min<juce::int64> (shape.lengthInSamples, written + count + context);
    const auto numRead = (int) (readTo - readFrom);
    const auto lead = (int) (written - readFrom);

    if (! reader->read (&block, 0, numRead, readFrom, true, true))
        return false;

    // Channels are repaired one by one, and their results add up to one total for the copy. The
    // last two arguments mark where the block lies within the frames that were read.
    for (int ch = 0; ch < shape.numChannels; ++ch)
        repairs += builtin::clickrepair::declickChannelCounting (block.getWritePointer (ch), numRead, shape.sampleRate,
                                                                 strength, lead, lead + count);

    // Refers to the samples of `block` from `lead` on without copying them, which leaves the
    // context out of the written file.
    juce::AudioBuffer<float> core (block.getArrayOfWritePointers(), shape.numChannels, lead, count);

    if (! writer->writeFromAudioSampleBuffer (core, 0, count))
        return false;

    written += count;
    return true;
}

//==============================================================================
juce::File DerivedFiles::getCacheFolder()
{
    const auto chosen = SessionEnvironment::current().get ("cache.folder", juce::String()).toString().trim();

    if (chosen.startsWithChar ('/'))
        return juce::File (chosen);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva").getChildFile ("TolvaDAW");
}

juce::String DerivedFiles::getSourceKey (const juce::File& source)
{
    const auto modified = source.getLastModificationTime().toMilliseconds();
    const auto text = source.getFullPathName() + juce::String (source.existsAsFile() ? modified : (juce::int64) 0);
    return juce::String::toHexString ((juce::int64) text.hashCode64()).toLowerCase();
}

juce::File DerivedFiles::getReversedPath (const juce::File& source)
{
    // The key covers the full path, so loop.wav and loop.mp3 get separate copies although the
    // extension is dropped from the readable part of the name.
    return getCacheFolder().getChildFile ("Reversed")
        .getChildFile (source.getFileNameWithoutExtension() + "_rev_" + getSourceKey (source) + ".wav");
}

juce::File DerivedFiles::getDeclickedFile (const juce::File& source, int strength)
{
    // The strength is part of the name, so copies at different strengths exist side by side:
    // kick.wav at 2 starts with "kick_dc2_". The range is not checked here but in
    // makeDeclickedFile.
    return getCacheFolder().getChildFile ("Declicked")
        .getChildFile (source.getFileNameWithoutExtension() + "_dc" + juce::String (strength) + "_"
                       + getSourceKey (source) + ".wav");
}

juce::File DerivedFiles::getCountFile (const juce::File& declickedCopy)
{
    return declickedCopy.withFileExtension ("txt");
}

juce::File DerivedFiles::getReversedFile (const juce::File& source)
{
    return makeCopy (DerivedCopyJob::Kind::reversed, source, getReversedPath (source), 0);
}

juce::File DerivedFiles::makeDeclickedFile (const juce::File& source, int strength)
{
    if (strength < 1 || strength > 3)
        return {};

    return makeCopy (DerivedCopyJob::Kind::declicked, source, getDeclickedFile (source, strength), strength);
}

// Tries the cheapest answer first: this run's record, then a check of the file on disk, then a new
// copy. The new copy is built under a temporary name and takes its final name as the last step
// that can fail.
juce::File DerivedFiles::makeCopy (DerivedCopyJob::Kind kind, const juce::File& source, const juce::File& copy, int strength)
{
    // Cleared before the first return, so that an earlier cancel is not reported for this request.
    lastCancelled = false;

    // A copy found whole before, and untouched since, is taken without opening
    // either file again (the name holds the source's modification time).
    if (auto known = verified.find (copy.getFullPathName()); known != verified.end())
    {
        if (copy.getSize() == known->second.size && copy.getLastModificationTime() == known->second.modified)
            return copy;

        // The file has changed or gone since it was checked, so the record is dropped and the full
        // check below decides.
        verified.erase (known);
    }

    auto reader = openSource (source);

    if (reader == nullptr || ! isUsableSource (*reader))
        return {};

    // Taken now because the reader moves into the job, while the shape is needed again to check
    // the result.
    const auto shape = DerivedShape::of (*reader);

    if (isWholeCopy (copy, shape))
    {
        verified[copy.getFullPathName()] = { copy.getSize(), copy.getLastModificationTime() };
        return copy;
    }

    // What is there under the copy's name is not a finished copy of this
    // source (cut short, or of another shape): it is made again.
    if (! copy.getParentDirectory().createDirectory())
        return {};

    const auto saving = platform::SafeFileWriter::temporaryFor (copy);
    const auto reversed = kind == DerivedCopyJob::Kind::reversed;
    DerivedCopyJob job (reversed ? "Reversing " + source.getFileName() : "Repairing clicks in " + source.getFileName(),
                        kind, std::move (reader), saving, strength);

    if (job.begin())
        engine.getUIBehaviour().runTaskWithProgressBar (job);

    // Called even when begin() failed: it then returns false, and the clean-up below serves both
    // cases.
    const bool written = job.finish();

    if (! written)
    {
        lastCancelled = ! job.hasFailed();
        saving.deleteFile();
        return {};
    }

    // Reads the result back from disk before the rename, so a file without the expected frames
    // does not get the final name.
    if (! isWholeCopy (saving, shape))
    {
        saving.deleteFile();
        return {};
    }

    if (! reversed)
    {
        // The count goes first: a copy that has its name always has its count.
        const auto countFile = getCountFile (copy);

        if (! platform::SafeFileWriter::writeText (countFile, juce::String (job.getRepairCount()) + "\n", "\r\n"))
        {
            saving.deleteFile();
            return {};
        }

        declickCounts[copy.getFullPathName()] = job.getRepairCount();
    }

    if (! platform::SafeFileWriter::replace (saving, copy))
    {
        saving.deleteFile();
        return {};
    }

    // Recorded after the rename and from the final name, since that is the file later requests are
    // compared with.
    verified[copy.getFullPathName()] = { copy.getSize(), copy.getLastModificationTime() };
    return copy;
}

int DerivedFiles::getDeclickCount (const juce::File& source, int strength)
{
    const auto copy = getDeclickedFile (source, strength);

    if (auto found = declickCounts.find (copy.getFullPathName()); found != declickCounts.end())
        return found->second;

    const auto countFile = getCountFile (copy);

    if (! copy.existsAsFile() || ! countFile.existsAsFile())
        return -1;

    const auto text = countFile.loadFileAsString().trimStart();
    const auto digits = text.initialSectionContainingOnly ("0123456789");

    // A count is written as a plain number: one of more digits than an int
    // holds is not one of ours (read as an int, it came out negative).
    if (digits.isEmpty() || digits.length() > 9)
        return -1;

    // Nine digits at most are left, so the largest value is 999,999,999, which an int holds. The
    // -1 results above are not stored, so a later call looks at the files again.
    const auto count = digits.getIntValue();
    declickCounts[copy.getFullPathName()] = count;
    return count;
}

bool DerivedFiles::isWholeCopy (const juce::File& copy, const DerivedShape& shape)
{
    if (! copy.existsAsFile() || shape.numChannels <= 0 || shape.lengthInSamples <= 0)
        return false;

    const auto data = findDataChunk (copy);
    // A float sample takes 4 bytes: one second of stereo at 48000 Hz is 48000 x 2 x 4 = 384000
    // bytes.
    const auto expected = (juce::uint64) shape.lengthInSamples * (juce::uint64) shape.numChannels * 4u;

    // A file cut short can still declare all its data, so the data must also fit between its start
    // and the file's real end.
    if (! data || data->second != expected || (juce::uint64) data->first + expected > (juce::uint64) copy.getSize())
        return false;

    // The byte count cannot tell 100 stereo frames from 200 mono ones, so a reader confirms the
    // layout, sample format and rate.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (copy.createInputStream().release(), true));

    return reader != nullptr
           && reader->usesFloatingPointData && reader->bitsPerSample == 32
           && (int) reader->numChannels == shape.numChannels
           && reader->lengthInSamples == shape.lengthInSamples
           && std::abs (reader->sampleRate - shape.sampleRate) < 1.0e-6;
}
