/*
 * Splits one channel of a take into a mono WAV file and writes a take's timeline position into its
 * "bext" chunk. The split copies audio block by block into a temporary file, which takes the
 * target's name only after each block was read and written. The stamp turns seconds into a sample
 * count at the file's own rate and hands it to the patching method, which scans the chunks through
 * a read stream and opens the file for writing only once it knows the offset. Only the stamp needs
 * the Session; the other two methods are static.
 */
#include "session/ops/SessionTakeFiles.h"

#include "platform/Mpg123AudioFormat.h"

#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "platform/SafeFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    // The reader outlives the manager that made it, which lives for this call only. Null when no
    // registered format can read the file.
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        platform::registerReadFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    bool readId (juce::InputStream& in, char (&id)[5])
    {
        id[4] = 0;
        return in.read (id, 4) == 4;
    }
}

juce::File SessionTakeFiles::extractChannelFile (const juce::File& source, int channel)
{
    auto reader = openReader (source);
    if (reader == nullptr)
        return {};

    const auto channels = (int) reader->numChannels;
    if (channels <= 1)
        return source;

    // A file already there may be the user's own work: it is never replaced,
    // the split takes the next free name instead.
    const auto stem = source.getFileNameWithoutExtension() + (channel == 0 ? " L" : " R");
    auto target = source.getSiblingFile (stem + ".wav");
    // Tries "(2)" up to "(9999)"; if the last is taken too, the split gives up below.
    for (int n = 2; target.exists() && n < 10000; ++n)
        target = source.getSiblingFile (stem + " (" + juce::String (n) + ").wav");
    if (target.exists())
        return {};

    const auto temporary = platform::SafeFileWriter::temporaryFor (target);
    // FileOutputStream appends to an existing file, so a leftover from an interrupted split has to
    // go first.
    temporary.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);
    if (! stream->openedOk())
        return {};

    // JUCE 7 writes 32-bit WAV as floating point; narrower floating-point
    // sources have no other form than 32 bits either.
    const auto bits = reader->usesFloatingPointData ? 32 : std::max (16, (int) reader->bitsPerSample);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, 1,
                                                                          bits, reader->metadataValues, 0));
    if (writer == nullptr)
    {
        // The handle is closed before the delete, since Windows keeps an open file.
        stream.reset();
        temporary.deleteFile();
        return {};
    }
    // The writer now owns the stream. Letting go before the null check would leak it when no
    // writer is made.
    stream.release();

    const auto picked = juce::jlimit (0, channels - 1, channel);
    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (channels, block);
    bool ok = true;

    for (juce::int64 pos = 0; ok && pos < reader->lengthInSamples; pos += block)
    {
        // The last block is shorter: 150000 samples go as 65536, 65536 and 18928.
        const auto n = (int) std::min<juce::int64> (block, reader->lengthInSamples - pos);
        buffer.clear();
        ok = reader->read (&buffer, 0, n, pos, true, true);
        if (buffer.hasBeenCleared())
            buffer.clear();
        const float* one[] = { buffer.getReadPointer (picked) };
        ok = ok && writer->writeFromFloatArrays (one, 1, n);
    }

    // Deleting the writer also puts the final lengths into the WAV header, so this comes before
    // the rename.
    writer.reset();     // flushes and closes the stream
    reader.reset();

    if (! ok || ! platform::SafeFileWriter::replace (temporary, target))
    {
        temporary.deleteFile();
        return {};
    }

    return target;
}

void SessionTakeFiles::stampTakeTime (const juce::File& file, double timelineSeconds) const
{
    double rate = 0.0;
    if (auto reader = openReader (file))
        rate = reader->sampleRate;
    if (! (rate > 0.0) || ! std::isfinite (timelineSeconds))
        return;

    const auto& env = SessionEnvironment::current();
    const bool timelineOnly = (int) env.get ("record.bwfStamp", 0) != 0;
    const auto base = timelineOnly ? 0.0 : session.editModel().video.startTimecode;
    // A timecode start of 3600 s and a take at 2.5 s give 172920000 at 48 kHz. The floor at 0
    // precedes the unsigned cast, which would turn a negative count into a huge one.
    const auto samples = std::llround (std::max (base + timelineSeconds, 0.0) * rate);
    writeBwfTimeReference (file, (juce::uint64) samples);
}

bool SessionTakeFiles::writeBwfTimeReference (const juce::File& file, juce::uint64 samples)
{
    juce::int64 patchAt = -1;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;

        char riff[5], wave[5];
        if (! readId (in, riff))
            return false;
        in.skipNextBytes (4);
        const bool rf64 = juce::String (riff) == "RF64";
        if (! (rf64 || juce::String (riff) == "RIFF") || ! readId (in, wave) || juce::String (wave) != "WAVE")
            return false;

        // Eight bytes are a whole chunk header, so the two reads below cannot run past the end.
        while (in.getTotalLength() - in.getPosition() >= 8)
        {
            char id[5];
            readId (in, id);
            // Read as unsigned, or a chunk above 2 GB would get a negative size.
            const auto size = (juce::uint32) in.readInt();
            const auto data = in.getPosition();
            const juce::String name (id);

            if (name == "bext")
            {
                if (size >= 346)
                    patchAt = data + 338;
                break;
            }

            // The 32-bit size of an RF64 file's audio is no length; what follows cannot be found.
            if (name == "data" && rf64)
                break;

            // Chunks are padded to even length: 17 bytes of data at offset 20 put the next header
            // at 38.
            if (! in.setPosition (data + (juce::int64) size + (juce::int64) (size % 2)) || in.isExhausted())
                break;
        }

        // The chunk must lie wholly inside the file.
        if (patchAt >= 0 && patchAt + 8 > in.getTotalLength())
            patchAt = -1;
    }

    if (patchAt < 0)
        return false;

    // Opening does not truncate; the position starts at the end and is moved back to the eight
    // bytes.
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk() || ! out.setPosition (patchAt))
        return false;

    // A count of 4294967301 is written as 5, then 1.
    out.writeInt ((int) (juce::uint32) (samples & 0xffffffffu));
    out.writeInt ((int) (juce::uint32) (samples >> 32));
    out.flush();
    return out.getStatus().wasOk();
}
