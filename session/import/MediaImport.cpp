/*
 * Brings outside media files into a project, copying each or converting it to the audio device's
 * sample rate, then hands the resulting paths to the caller's function. bring() first plans on the
 * calling thread: every input gets one entry in the result, and files that have to be made become
 * jobs. Small batches run at once, larger ones on a CopyThread that reports through a shared
 * Progress and delivers on the message thread. Both ways go through runJob() and deliver(). A job
 * that fails or is cancelled does not lose the file: its entry goes back to the source where it
 * lies.
 */
#include "session/import/MediaImport.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/media/DerivedFiles.h"
#include "platform/Mpg123AudioFormat.h"
#include "platform/SafeFileWriter.h"
#include "session/media/MediaCopy.h"
#include "engine/model/Engine.h"

#include <soxr.h>

#include <cmath>
#include <set>
#include <vector>

std::function<void (std::shared_ptr<MediaImport::Progress>)> MediaImport::showProgress;

// The target rate for conversions, held in a function object so that it can be replaced. Without
// an open device, or with one that reports no rate, it is 44100.
std::function<double (Session&)> MediaImport::deviceRate = [] (Session& session)
{
    auto* device = session.engine.getDeviceManager().deviceManager.getCurrentAudioDevice();
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0.0 ? rate : 44100.0;
};

juce::String MediaImport::Progress::statusText() const
{
    // Jobs count from 1 and 0 means none has begun, which gives an empty text. It is loaded once
    // so that the range check and the lookup use the same value while the copy thread moves on.
    // Job 2 of 5 reads "2 of 5:  " and the name of the second destination.
    const int job = currentJob.load();
    if (job <= 0 || job > destinationNames.size())
        return {};
    return juce::String (job) + " of " + juce::String (destinationNames.size()) + ":  " + destinationNames[job - 1];
}

juce::Array<juce::File> MediaImport::Brought::usable() const
{
    // Drops the empty entries that stand for refused files, so the indices here no longer match
    // the inputs as those of `files` do.
    juce::Array<juce::File> result;
    for (const auto& f : files)
        if (f != juce::File())
            result.add (f);
    return result;
}

bool MediaImport::isUsable (Session& session, const juce::File& file, Kind kind)
{
    if (! file.existsAsFile())
        return false;
    // A video only has to exist; its content is not examined here.
    if (kind == MediaPlacement::video)
        return true;
    // The same reader the items play through, so that what is let in plays.
    return session.getItems().getAudio().getSourceLength (file) > 0.0;
}

juce::String MediaImport::copyFileThroughPart (const juce::File& source, const juce::File& destination,
                                               const std::function<bool (juce::int64)>& progress)
{
    return MediaCopy::copyFileThroughPart (source, destination, progress);
}

namespace
{
    // Half a hertz of play, so that rates which differ only by rounding don't cause a conversion.
    bool sameRate (double a, double b) noexcept { return std::abs (a - b) <= 0.5; }

    // Null when the file is missing or no registered format can read it; callers have to check.
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        platform::registerReadFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    }
}

double MediaImport::readSampleRate (const juce::File& file)
{
    const auto reader = openReader (file);
    // Returns 0 for a file that can't be read or reports no rate, so callers can test for a
    // positive rate.
    return reader != nullptr && reader->sampleRate > 0.0 ? reader->sampleRate : 0.0;
}

juce::String MediaImport::rateTag (double rate)
{
    // One decimal of kilohertz, with a trailing zero and then the point removed: 44100 gives "
    // 44.1k", 48000 goes from "48.0" to "48." to " 48k". Trimming in two steps keeps the zeros of
    // a whole number: 100000 becomes "100." and then "100".
    auto number = juce::String (rate / 1000.0, 1);
    number = number.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return " " + number + "k";
}

// Resamples the source block by block into a WAV file named after the destination with ".part"
// added, which takes the destination's name only when complete. Returns an empty string on
// success, else the message. `progress` may be empty; it receives the source bytes worked through
// since its last call and returns false to cancel.
juce::String MediaImport::convertSampleRate (const juce::File& source, const juce::File& destination, double targetRate,
                                             const std::function<bool (juce::int64)>& progress)
{
    const auto reader = openReader (source);
    // Written as negated comparisons so that a rate that is not a number is refused along with
    // zero and negative ones.
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || ! (targetRate > 0.0))
        return "Can't read " + source.getFileName();

    const int channels = juce::jmax (1, (int) reader->numChannels);
    const double ratio = targetRate / reader->sampleRate;
    // A negative length counts as empty, and an empty source fails after the loop instead of
    // leaving a WAV without sound.
    const juce::int64 length = juce::jmax ((juce::int64) 0, reader->lengthInSamples);

    const auto part = destination.getSiblingFile (destination.getFileName() + ".part");
    const juce::String cantWritePart = "Can't write " + part.getFullPathName();
    if (! part.getParentDirectory().createDirectory().wasOk())
        return cantWritePart;
    // A FileOutputStream opens an existing file at its end, so a part file left from an earlier
    // run would otherwise stay in front of the new data.
    part.deleteFile();

    // The broadcast-wave time stamp counts samples, so it keeps its time only
    // when it is scaled with the rate.
    auto metadata = reader->metadataValues;
    // For example, a stamp of 441000 samples at 44100 Hz means 10 seconds and becomes 480000 at
    // 48000 Hz.
    if (metadata.containsKey ("bwav time reference"))
        metadata.set ("bwav time reference",
                      juce::String ((juce::int64) std::llround ((double) metadata["bwav time reference"].getLargeIntValue() * ratio)));
    // Floating point sources are written with 32 bits. Others keep their depth within 16 to 32, so
    // 8-bit sound is written as 16-bit and 24-bit stays as it is.
    const int bits = reader->usesFloatingPointData ? 32 : juce::jlimit (16, 32, (int) reader->bitsPerSample);

    constexpr int inBlock = 16384;
    // Room for what one input block becomes, with some to spare: from 44100 to 48000 Hz, 16384
    // frames make 17833 rounded up, plus 256 is 18089. Should the converter have more to give, the
    // inner loop calls it again.
    const int outBlock = (int) std::ceil (ratio * inBlock) + 256;
    juce::String failure;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (part, 32768);
        if (! stream->openedOk())
            return cantWritePart;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), targetRate, (unsigned int) channels,
                                                                              bits, metadata, 0));
        if (writer == nullptr)
        {
            // The stream has to be closed before its file can be deleted on every platform.
            stream.reset();
            part.deleteFile();
            return cantWritePart;
        }
        stream.release();   // the writer owns it now

        // libsoxr at its very high quality: as clean as the best sinc
        // converter and a small fraction of its time.
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        const auto runtime = soxr_runtime_spec (1);
        soxr_error_t started = nullptr;
        std::unique_ptr<soxr, decltype (&soxr_delete)> converter (
            soxr_create (reader->sampleRate, targetRate, (unsigned) channels, &started, &io, &quality, &runtime), &soxr_delete);
        if (converter == nullptr || started != nullptr)
            failure = "The sample rate converter didn't start";

        juce::AudioBuffer<float> in (channels, inBlock), out (channels, outBlock);
        // Sized in samples, not frames: each frame holds one value per channel.
        std::vector<float> inFrames ((size_t) (channels * inBlock)), outFrames ((size_t) (channels * outBlock));
        juce::int64 pos = 0, pending = 0;
        // One converter serves all blocks, so its filter runs on across the block edges without
        // clicks. A source of 40000 frames is read as 16384, 16384 and 7232.
        while (failure.isEmpty() && pos < length)
        {
            const int n = (int) juce::jmin ((juce::int64) inBlock, length - pos);
            const auto blockEnd = pos + n;
            in.clear();
            reader->read (&in, 0, n, pos, true, true);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    inFrames[(size_t) (i * channels + ch)] = in.getSample (ch, i);

            // At the end of the input the converter is called (with no input)
            // until it has given out what it holds.
            size_t consumed = 0;
            const bool last = blockEnd >= length;
            // The converter may take only part of the input or fill the output first, so it is
            // called until the block is used up. The last block also goes on until a call without
            // input yields nothing, or the tail still held in the filter would be cut off.
            for (;;)
            {
                // Only the last block gets this far with its input used up; the others leave the
                // loop first. That matters because a null input tells soxr that the sound has
                // ended.
                const bool flushing = consumed >= (size_t) n;
                size_t used = 0, produced = 0;
                // soxr_process returns an error text, or null when all went well. `used` and
                // `produced` count frames, so they are multiplied by the channel count to index
                // the vectors.
                if (soxr_process (converter.get(), flushing ? nullptr : inFrames.data() + consumed * (size_t) channels,
                                  flushing ? 0 : (size_t) n - consumed, &used, outFrames.data(), (size_t) outBlock, &produced) != nullptr)
                {
                    failure = "Sample rate conversion failed";
                    break;
                }
                for (size_t i = 0; i < produced; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        out.setSample (ch, (int) i, outFrames[i * (size_t) channels + (size_t) ch]);
                if (produced > 0 && ! writer->writeFromAudioSampleBuffer (out, 0, (int) produced))
                {
                    failure = "Can't write " + part.getFullPathName();
                    break;
                }
                consumed += used;
                if (consumed >= (size_t) n && (! last ? true : (flushing && produced == 0)))
                    break;
            }

            pos = blockEnd;
            // Reported after every 16 full blocks (262144 frames), turned into a share of the
            // source's bytes because the batch total is a sum of file sizes. With 10,000,000
            // frames in 40,000,000 bytes, one report is 1,048,576 bytes. A remainder below 262144
            // frames is not reported.
            pending += n;
            if (failure.isEmpty() && progress && pending >= 262144)
            {
                if (! progress ((juce::int64) ((double) source.getSize() * (double) pending / (double) juce::jmax ((juce::int64) 1, length))))
                    failure = "Cancelled";
                pending = 0;
            }
        }
        if (failure.isEmpty() && length == 0)
            failure = "Can't read " + source.getFileName();
        // Flushed here so that a full disk, for instance, shows as a failure before the part file
        // replaces anything. The writer then closes the file as this scope ends, ahead of the
        // rename below.
        if (failure.isEmpty() && ! writer->flush())
            failure = cantWritePart;
    }

    if (failure.isEmpty() && platform::SafeFileWriter::replace (part, destination))
        return {};
    // Reached on every failure inside the block above, cancelling included, and when the
    // replacement itself fails, so no part file is left in the folder.
    part.deleteFile();
    return failure.isNotEmpty() ? failure : "Can't write " + destination.getFullPathName();
}

namespace
{
    struct Job
    {
        juce::File source, destination;
        bool converts = false;   // planned as a conversion (for the message only)
    };

    /** One job: converted when the batch converts and the source's rate is
        another, else copied. Any thread. */
    juce::String runJob (const Job& job, double targetRate, const std::function<bool (juce::int64)>& progress)
    {
        if (! job.destination.getParentDirectory().createDirectory().wasOk())
            return "Can't write " + job.destination.getFullPathName();
        // The rate is read again from the source, and `converts` is not consulted. A target rate
        // of 0 means the batch doesn't convert and everything is copied.
        if (targetRate > 0.0 && ! sameRate (MediaImport::readSampleRate (job.source), targetRate))
            return MediaImport::convertSampleRate (job.source, job.destination, targetRate, progress);
        return MediaImport::copyFileThroughPart (job.source, job.destination, progress);
    }

    /** The jobs of one call, on their own thread; hands what finished back to
        the message thread, where the Session may be gone. */
    class CopyThread : public juce::Thread
    {
    public:
        // The total is kept at 1 or more, so that a batch of empty files doesn't divide by zero
        // when the fraction is worked out.
        CopyThread (std::vector<Job> j, juce::int64 total, double rate, std::shared_ptr<MediaImport::Progress> p,
                    std::function<void (std::set<juce::File>)> d)
            : juce::Thread ("Tolva import"), jobs (std::move (j)), totalBytes (juce::jmax ((juce::int64) 1, total)),
              targetRate (rate), progress (std::move (p)), done (std::move (d)) {}

        void run() override
        {
            // Adds up over all jobs, so the fraction runs once from 0 to 1 for the batch and
            // doesn't start again with each file.
            juce::int64 worked = 0;
            std::set<juce::File> finished;
            for (size_t i = 0; i < jobs.size(); ++i)
            {
                // Jobs not begun when the batch is cancelled are simply missing from `finished`,
                // which the caller treats like failures. Files already completed are kept and
                // used.
                if (threadShouldExit() || progress->cancelled)
                    break;
                progress->currentJob = (int) i + 1;
                const auto failure = runJob (jobs[i], targetRate, [&] (juce::int64 bytes)
                {
                    worked += bytes;
                    progress->fraction = juce::jlimit (0.0, 1.0, (double) worked / (double) totalBytes);
                    // Returning false makes the running job stop and remove its part file, in a
                    // conversion at its next report.
                    return ! threadShouldExit() && ! progress->cancelled;
                });
                if (failure.isEmpty())
                    finished.insert (jobs[i].source);
            }
            if (! progress->cancelled)
                progress->fraction = 1.0;
            // Set before the message is posted, so it says that the work is over, not that the
            // caller has received the result.
            progress->finished = true;
            // The thread object goes with the message that ends it: deleting it
            // there waits for nothing, as run() has returned by then.
            juce::MessageManager::callAsync ([self = this, finished = std::move (finished)]() mutable
            {
                std::unique_ptr<CopyThread> owned (self);
                owned->stopThread (10000);
                owned->done (std::move (finished));
            });
        }

    private:
        std::vector<Job> jobs;
        juce::int64 totalBytes;
        double targetRate;
        std::shared_ptr<MediaImport::Progress> progress;
        std::function<void (std::set<juce::File>)> done;
    };

    /** Hands the result to the caller inside one edit when anything can be used. */
    void deliver (Session& session, const MediaImport::Brought& brought, const MediaImport::Use& use)
    {
        if (! use)
            return;
        // With nothing usable the caller still hears of it, to show the problems, but no edit is
        // made for it. Otherwise all its changes fall within a single edit.
        if (brought.usable().isEmpty())
        {
            use (brought);
            return;
        }
        session.applyEdit ({}, [&] (SessionModel&) { use (brought); });
    }

    /** Whether `converted` can be `source` converted to `rate`: at that rate,
        with its channels and as many frames as the conversion makes. Judged
        by shape alone (reading both whole would cost more than converting
        again), so two sources of one name and one length still share one. */
    bool isConversionOf (const juce::File& converted, const juce::File& source, double rate)
    {
        const auto made = openReader (converted);
        const auto from = openReader (source);
        if (made == nullptr || from == nullptr || ! sameRate (made->sampleRate, rate) || made->numChannels != from->numChannels)
            return false;
        // The allowance is 4 frames plus a hundred-thousandth of the length, as converters round
        // the end differently. 441000 frames at 44100 Hz should make 480000 at 48000 Hz, and 8.8
        // frames either way are accepted.
        const auto expected = (double) from->lengthInSamples * rate / from->sampleRate;
        return std::abs ((double) made->lengthInSamples - expected) <= 4.0 + expected * 1.0e-5;
    }

    /** Where a file converted to `rate` goes: beside the planned copy, or in
        the cache folder when the project uses the file where it lies. */
    juce::File convertedDestination (const juce::File& file, const juce::File& planned, double rate)
    {
        // A planned place equal to the file itself means that it isn't copied into the project.
        // The cache folder is shared by files from anywhere, so the name there also carries the
        // source's key.
        if (planned != file)
            return planned.getSiblingFile (planned.getFileNameWithoutExtension() + MediaImport::rateTag (rate) + ".wav");
        return DerivedFiles::getCacheFolder().getChildFile ("Converted")
            .getChildFile (file.getFileNameWithoutExtension() + "_" + DerivedFiles::getSourceKey (file) + MediaImport::rateTag (rate) + ".wav");
    }
}

// Returns null when everything was done before the return, with `use` already called. Otherwise
// returns the progress of the running batch, and `use` is called later on the message thread, or
// not at all if the session has gone by then. Setting `cancelled` on the progress stops the batch.
std::shared_ptr<MediaImport::Progress> MediaImport::bring (Session& session, const juce::Array<juce::File>& files,
                                                             Kind kind, Use use, juce::int64 threshold)
{
    // Destinations already given out in this call. Their files may not exist yet, so looking at
    // the disk alone would let two inputs take the same name.
    std::set<juce::File> reserved;
    Brought planned;
    std::vector<Job> jobs;
    juce::int64 total = 0;

    const bool converting = kind != MediaPlacement::video
                         && (bool) SessionEnvironment::current().get ("import.convertRate", false);
    // Stays 0 when nothing is to be converted: for video, with the setting off, or without a rate
    // function. The code below takes a positive value as the sign to convert.
    const double targetRate = converting && deviceRate != nullptr ? deviceRate (session) : 0.0;

    for (const auto& file : files)
    {
        if (! file.existsAsFile())
        {
            // An empty file holds the place of a refused input, so that entry i of the result
            // belongs to input i; finish() relies on that.
            planned.files.add ({});
            planned.problems.add ("\"" + file.getFileName() + "\" isn't there.");
            continue;
        }
        // Refused before anything is copied, so no stray copy lands in the project's folder.
        if (! isUsable (session, file, kind))
        {
            planned.files.add ({});
            planned.problems.add ("\"" + file.getFileName() + "\" could not be read as "
                                  + juce::String (kind == MediaPlacement::sample ? "a sample." : "audio."));
            continue;
        }
        auto destination = placeForImport (session, file, kind, &reserved);
        bool converts = false;
        if (targetRate > 0.0)
        {
            // Files already at the device's rate, and those whose rate can't be read, keep the
            // destination planned for a plain copy.
            const auto sourceRate = readSampleRate (file);
            if (sourceRate > 0.0 && ! sameRate (sourceRate, targetRate))
            {
                const auto placed = destination;
                destination = convertedDestination (file, placed, targetRate);
                converts = true;
                // A stale conversion at another rate is made again.
                if (destination.existsAsFile() && ! sameRate (readSampleRate (destination), targetRate))
                    destination.deleteFile();
                // In the project's folder the converted name may already be
                // another file's (one of the same name brought in before, or
                // kick.aif beside kick.wav in this call): a file that cannot be
                // this source's conversion keeps its name.
                if (placed != file)
                    for (int n = 2; reserved.count (destination) > 0
                                    || (destination.existsAsFile() && ! isConversionOf (destination, file, targetRate)); ++n)
                        destination = placed.getSiblingFile (placed.getFileNameWithoutExtension() + " " + juce::String (n)
                                                             + rateTag (targetRate) + ".wav");
                reserved.insert (destination);
            }
        }
        planned.files.add (destination);
        // No job is needed when the file is used where it lies or when its destination is already
        // there, such as a conversion made by an earlier import.
        if (destination != file && ! destination.existsAsFile())
        {
            jobs.push_back ({ file, destination, converts });
            total += file.getSize();
        }
    }

    // A failed job leaves the project using the input where it lies.
    auto finish = [inputs = files] (Brought result, const std::vector<Job>& ran, const std::set<juce::File>& finished)
    {
        for (const auto& job : ran)
            if (finished.count (job.source) == 0)
            {
                // The loop goes on past the first match because the same file may be listed more
                // than once. Comparing the destination as well leaves alone the entries that point
                // elsewhere.
                const int index = inputs.indexOf (job.source);
                for (int i = index; i >= 0 && i < inputs.size(); ++i)
                    if (inputs[i] == job.source && result.files[i] == job.destination)
                    {
                        result.files.set (i, job.source);
                        result.problems.add ("\"" + job.source.getFileName() + "\" could not be "
                                             + (job.converts ? juce::String ("converted") : juce::String ("copied into the project's folder"))
                                             + "; it is used where it lies.");
                    }
            }
        return result;
    };

    if (jobs.empty())
    {
        deliver (session, planned, use);
        return {};
    }

    // A negative threshold asks for the default, which is a separate one for converting batches.
    if (threshold < 0)
        threshold = targetRate > 0.0 ? backgroundBytesConverting : backgroundBytes;

    // Sizes are compared strictly, so a threshold of 0 sends any batch with jobs to the
    // background.
    if (total < threshold)
    {
        std::set<juce::File> finished;
        for (const auto& job : jobs)
            if (runJob (job, targetRate, {}).isEmpty())
                finished.insert (job.source);
        deliver (session, finish (planned, jobs, finished), use);
        return {};
    }

    auto progress = std::make_shared<Progress>();
    progress->title = targetRate > 0.0 ? "Bringing in the files" : "Copying into the project folder";
    for (const auto& job : jobs)
        progress->destinationNames.add (job.destination.getFileName());

    // The session may be closed while the thread works. The callback holds a weak reference and
    // follows the plain session pointer only after checking that reference.
    const std::weak_ptr<bool> alive = session.alive;
    // Not deleted here: the thread frees itself in the message it posts at its end. The callback
    // takes copies of the plan and the jobs, as the locals of this call are gone by the time it
    // runs.
    auto* thread = new CopyThread (jobs, total, targetRate, progress,
                                   [alive, s = &session, planned, jobs, finish, use] (std::set<juce::File> finished)
    {
        if (alive.expired())
            return;
        deliver (*s, finish (planned, jobs, finished), use);
    });
    thread->startThread();
    if (showProgress != nullptr)
        showProgress (progress);
    return progress;
}
