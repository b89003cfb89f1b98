/*
 * Records a sound source into a WAV take on a worker thread, placing sound in the file by the
 * source's clock. start() makes the source and the worker, then waits until run() has opened both
 * source and file or has failed. run() then polls the source, which hands its packets to
 * receivePacket(), and pads stretches without packets with silence. stop() notes the end time and
 * joins the worker, and only then closes the file and moves it onto the take's name. The two
 * threads share progress and flags through atomics; the writer is the worker's until the join.
 */
#include "engine/devices/LoopbackRecorder.h"
#include "engine/devices/CheckedFileStream.h"
#include "platform/SafeFileWriter.h"

#include <cmath>

namespace engine::SystemSound
{

namespace
{
    constexpr std::int64_t ticksPerSecond = 10000000;
    constexpr int chunkFrames = 4096;
    constexpr int startWaitMs = 8000;
    constexpr int stopWaitMs = 5000;

    // Turns clock ticks into a frame count: 1500000 ticks at 48 kHz give 7200. Rounding down keeps
    // times before the start negative (-1 tick gives -1, not 0), which receivePacket() relies on
    // to trim early sound.
    juce::int64 framesAt (std::int64_t ticks, double rate)
    {
        return (juce::int64) std::floor ((double) ticks * rate / (double) ticksPerSecond);
    }
}

juce::String describeSource (const juce::String& sourceId)
{
    // The words of the lane's input menu, which offers these two sources.
    if (sourceId == "notolva")
        return "Desktop audio, without Tolva's own";
    if (sourceId == "default")
        return "All desktop audio";
    return "All sound on " + sourceId;
}

juce::StringArray outputNames()
{
    juce::StringArray names, ids;
    LoopbackStream::listOutputs (names, ids);
    return names;
}

bool canLeaveOwnSoundOut()
{
    return LoopbackStream::canExcludeProcess();
}

//==============================================================================
/** The sound server's monitor of an output (the default one for "default"),
    or for "notolva" the other programs' streams on the default output; where
    libpulse cannot record single streams, "notolva" takes the default
    output's monitor and says it fell back. */
class Recorder::ServerSource : public Recorder::Source
{
public:
    ServerSource (const juce::String& id, std::atomic<bool>& fellBackFlag) : sourceId (id), fellBack (fellBackFlag) {}

    juce::String open (int& channels, double& rate) override
    {
        juce::String error;

        if (sourceId == "notolva")
        {
            stream = LoopbackStream::openProcessExcluded (error, channels, rate, 1000);
            if (stream != nullptr)
                return {};

            fellBack = true;        // records the default output instead; the caller says so
        }

        juce::StringArray names, ids;
        LoopbackStream::listOutputs (names, ids);
        if (names.isEmpty())
            return LoopbackStream::isServerRunning() ? juce::String (noOutputText) : juce::String (LoopbackStream::noServerText);

        // The list has the default output first, so index 0 serves both "default" and a "notolva"
        // that fell back.
        int index = 0;
        if (sourceId != "notolva" && sourceId != "default")
        {
            // A named output that has gone makes the start fail rather than recording some other
            // output.
            index = names.indexOf (sourceId);
            if (index < 0)
                return "The output \"" + sourceId + "\" isn't there";
        }

        // names and ids run in parallel: the index found by name picks the id to open.
        stream = LoopbackStream::openDevice (ids[juce::jmin (index, ids.size() - 1)], error, channels, rate, 1000);
        return stream != nullptr ? juce::String() : error;
    }

    int read (Recorder& recorder) override
    {
        if (stream == nullptr)
            return -1;

        // The lambda captures nothing; the recorder travels through the context pointer.
        return stream->read ([] (void* context, const float* data, std::uint32_t frames, std::uint64_t time)
        {
            static_cast<Recorder*> (context)->receivePacket (data, frames, (std::int64_t) time);
        }, &recorder);
    }

    void close() override                           { stream.reset(); }
    std::int64_t clock() const override             { return LoopbackStream::clockNow(); }

private:
    juce::String sourceId;
    std::atomic<bool>& fellBack;
    std::unique_ptr<LoopbackStream> stream;
};

//==============================================================================
juce::String Recorder::ToneSource::open (int& channels, double& rate)
{
    channels = 2;
    rate = 48000.0;
    openTime = clock();
    generated = 0;
    return {};
}

int Recorder::ToneSource::read (Recorder& recorder)
{
    // Frames that should exist by now. 25 ms after opening this is 1200, so two blocks of 480 go
    // out and the remaining 240 frames wait for a later call.
    const auto due = (std::int64_t) ((double) (clock() - openTime) * 48000.0 / (double) ticksPerSecond);
    int delivered = 0;

    while (generated + 480 <= due)
    {
        const double t = (double) generated / 48000.0;

        // Blocks are left out whole, by their start time, so a gap begins and ends on 10 ms steps.
        // generated advances all the same, which keeps the phase and makes the next packet's time
        // jump; the recorder fills that jump with silence.
        if (! (gapLength > 0 && t >= gapStart && t < gapStart + gapLength))
        {
            for (int i = 0; i < 480; ++i)
            {
                const auto v = (float) std::sin ((double) (generated + i) * juce::MathConstants<double>::twoPi * 440.0 / 48000.0) * 0.5f;
                block[2 * i] = block[2 * i + 1] = v;
            }

            // The stamp comes from the frame count, not from the clock, so blocks adjoin exactly:
            // 480 frames are 100000 ticks.
            recorder.receivePacket (block, 480, openTime + generated * ticksPerSecond / 48000);
            delivered += 480;
        }

        generated += 480;
    }

    return delivered;
}

//==============================================================================
Recorder::SourceFactory Recorder::sourceFactory;

class Recorder::Worker : public juce::Thread
{
public:
    explicit Worker (Recorder& r) : juce::Thread ("Tolva desktop audio"), recorder (r) {}
    void run() override     { recorder.run (*this); }

    // Set by stop() before it asks the thread to exit; 0 means that run() ended by itself and
    // takes the current time instead.
    std::atomic<std::int64_t> stopClock { 0 };

private:
    Recorder& recorder;
};

Recorder::Recorder (const juce::String& id, const juce::File& take, int depth)
    : sourceId (id), takeFile (take), savingFile (take.getFullPathName() + ".saving"),
      bitDepth ((depth == 16 || depth == 32) ? depth : 24)
{
}

Recorder::~Recorder()
{
    // Joins a running worker before the writer and source it uses are destroyed, and still
    // finishes the take; the error text is lost here.
    stop();
    writer.reset();
    worker.reset();
    source.reset();
}

juce::String Recorder::start()
{
    if (started)
        return {};

    if (sourceFactory)
        source = sourceFactory (sourceId, fellBack);
    // Also reached when the factory returns null for an id.
    if (source == nullptr)
        source = std::make_unique<ServerSource> (sourceId, fellBack);

    takeFile.getParentDirectory().createDirectory();
    // The event stays signalled until reset, so this must come before the worker starts.
    startEvent.reset();
    failed = false;
    error.clear();

    worker = std::make_unique<Worker> (*this);
    worker->startThread (juce::Thread::Priority::high);

    // error is read only once failed is set, since the worker writes it first. On a timeout the
    // text stays empty and the general message is returned.
    if (! startEvent.wait (startWaitMs) || failed.load())
    {
        auto text = failed.load() ? error : juce::String();
        worker->signalThreadShouldExit();
        worker->stopThread (4000);
        worker.reset();
        writer.reset();
        savingFile.deleteFile();
        return text.isNotEmpty() ? text : juce::String (didntStartText);
    }

    started = true;
    return {};
}

juce::String Recorder::stop()
{
    // Covers a recorder never started, a failed start and a second stop().
    if (worker == nullptr)
        return {};

    // Taken before the exit signal, so the take ends when stop() was called and not when the
    // worker gets round to leaving.
    if (source != nullptr)
        worker->stopClock = source->clock();

    worker->signalThreadShouldExit();
    // Cuts short the worker's wait between polls.
    worker->notify();
    worker->stopThread (stopWaitMs);
    worker.reset();
    started = false;
    return finishFile();
}

juce::String Recorder::finishFile()
{
    if (writer == nullptr)
        return {};

    writer.reset();         // completes the header and closes the file

    // Either way the recording stays in "<take>.saving", never deleted: it is
    // the user's, whole or up to where the disk gave out.
    if (writeFailed.load() || outcome == nullptr || ! outcome->ok())
        return "The take could not be written completely ("
             + (outcome != nullptr && outcome->error.isNotEmpty() ? outcome->error : juce::String ("is the disk full?"))
             + "); what was recorded is kept in " + savingFile.getFullPathName();

    if (! platform::SafeFileWriter::replace (savingFile, takeFile))
        return "The take could not be moved into place (" + takeFile.getFullPathName()
             + "); the recording is kept in " + savingFile.getFullPathName();

    return {};
}

// Follows the clock, not the file: 25000000 ticks after the start give 2.5 s, even if fewer frames
// are written yet.
double Recorder::getElapsedSeconds() const
{
    const auto begun = startClock.load();
    if (source == nullptr || begun == 0)
        return 0.0;

    return (double) (source->clock() - begun) / (double) ticksPerSecond;
}

juce::String Recorder::openWriter()
{
    auto failText = "Can't write " + takeFile.getFullPathName();
    outcome = std::make_shared<CheckedFileStream::Outcome>();
    writeFailed = false;
    juce::String error;

    auto stream = CheckedFileStream::create (savingFile, outcome, error);
    if (stream == nullptr)
        return error;

    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("Desktop audio", "Tolva DAW", {}, juce::Time::getCurrentTime(), 0, {});
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created; until the release below, the
    // stream is still ours to close on failure.
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), sampleRate.load(), (unsigned int) numChannels.load(),
                                                                     bitDepth, metadata, 0));
    if (w == nullptr)
    {
        // Closes the file before it is deleted.
        stream.reset();
        savingFile.deleteFile();
        return failText;
    }

    stream.release();       // the writer owns it now
    writer = std::move (w);
    // Holds one chunk; callers of writeChunk() must not pass more than chunkFrames.
    writeBuffer.setSize (numChannels.load(), chunkFrames);
    return {};
}

// Pads the file to the frame target in chunks: from 0 to 10000 it writes 4096, 4096 and 1808. A
// target already reached writes nothing. The writeFailed check is needed to end the loop, as
// framesWritten stops growing after a failure.
void Recorder::writeSilenceUpTo (juce::int64 target)
{
    while (writer != nullptr && ! writeFailed.load() && framesWritten.load() < target)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunkFrames, target - framesWritten.load());
        writeBuffer.clear();
        writeChunk (n);
    }
}

void Recorder::writeChunk (int numFrames)
{
    // A failed write (a full disk) ends the take where it is: the frames written
    // count only what the file holds, and stop() says what happened.
    if (writer->writeFromAudioSampleBuffer (writeBuffer, 0, numFrames))
        framesWritten += numFrames;
    else
        writeFailed = true;
}

void Recorder::receivePacket (const float* data, std::uint32_t frames, std::int64_t packetTime)
{
    if (frames == 0 || writer == nullptr || writeFailed.load())
        return;

    const double rate = sampleRate.load();
    const int channels = numChannels.load();

    // An unstamped packet ends now, so it began its own length ago: 480 frames at 48 kHz began
    // 100000 ticks back.
    if (packetTime <= 0)
        packetTime = source->clock() - (std::int64_t) ((double) frames * (double) ticksPerSecond / rate);

    lastPacketClock = source->clock();

    auto position = framesAt (packetTime - startClock.load(), rate);
    juce::int64 skip = 0;

    // The packet began before the take, so its head is dropped. With 480 frames starting 5 ms
    // early at 48 kHz, position is -240: the first 240 frames are skipped and the rest land at
    // frame 0.
    if (position < 0)
    {
        skip = -position;
        if (skip >= (juce::int64) frames)
            return;
        position = 0;
    }

    // Up to 5 ms of lateness (240 frames at 48 kHz) is ignored, so jitter in the stamps doesn't
    // cut tiny holes into the sound. Without a larger gap the packet simply follows what is
    // written.
    if (position > framesWritten.load() + (juce::int64) (0.005 * rate))
        writeSilenceUpTo (position);

    float largest = 0.0f;
    auto done = skip;

    while (done < (juce::int64) frames)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunkFrames, (juce::int64) frames - done);
        const float* src = data + done * channels;

        for (int c = 0; c < channels; ++c)
        {
            auto* dst = writeBuffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                dst[i] = src[i * channels + c];
                largest = juce::jmax (largest, std::abs (dst[i]));
            }
        }

        writeChunk (n);
        done += n;

        if (writeFailed.load())
            break;
    }

    // takePeak() may reset the peak meanwhile. A failed exchange reloads stored, so the loop
    // compares again and only ever raises the value.
    auto stored = peak.load();
    while (largest > stored && ! peak.compare_exchange_weak (stored, largest))
    {}
}

void Recorder::run (Worker& self)
{
    int channels = 2;
    double rate = 48000.0;
    auto text = source->open (channels, rate);

    if (text.isEmpty())
    {
        numChannels = juce::jmax (1, channels);
        sampleRate = rate > 0 ? rate : 48000.0;
        text = openWriter();
    }

    if (text.isNotEmpty())
    {
        // The order matters: text, then flag, then the event that lets start() read both.
        error = text;
        failed = true;
        source->close();
        startEvent.signal();
        return;
    }

    // Time zero is taken after source and file are open, so the opening isn't part of the take.
    startClock = lastPacketClock = source->clock();
    startEvent.signal();

    while (! self.threadShouldExit())
    {
        // A source that has gone ends the loop, but the take is still completed below.
        if (source->read (*this) < 0)
            break;

        const auto now = source->clock();
        // The 100 ms left open give late packets room to land in their place: 200 ms after a start
        // without sound, silence reaches frame 4800 at 48 kHz.
        if (now - lastPacketClock.load() > 1500000)     // nothing for 150 ms: silence keeps the file 100 ms behind
            writeSilenceUpTo (framesAt (now - startClock.load() - 1000000, sampleRate.load()));

        self.wait (5);
    }

    // Collects what arrived since the last poll, before the padding below closes the take.
    source->read (*this);
    auto end = self.stopClock.load();
    if (end < 1)
        end = source->clock();

    // Only lengthens the file; frames already past the end time stay.
    writeSilenceUpTo (framesAt (end - startClock.load(), sampleRate.load()));
    source->close();
}

} // namespace engine::SystemSound
