#pragma once

#include "engine/devices/CheckedFileStream.h"
#include "engine/devices/LoopbackStream.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <functional>

namespace engine::SystemSound
{

/** What a source id shows as, in the words of the lane's input menu: "notolva"
    "Desktop audio, without Tolva's own", "default" "All desktop audio", any
    other id (an output's name) "All sound on <id>". */
juce::String describeSource (const juce::String& sourceId);

/** The outputs one can record from, default first, duplicates numbered; empty
    where no sound server runs. Any thread. */
juce::StringArray outputNames();

/** Whether the source "notolva" can leave the program's own sound out; when it
    cannot, that source records the default output and says so. */
bool canLeaveOwnSoundOut();

/** Records the system's own sound into a WAV take while the program records,
    independently of the audio device: what one output plays ("default" or an
    output's name) or everything but the program's own sound ("notolva", which
    falls back to the default output where the system cannot leave it out).

    A worker thread ("Tolva desktop audio") reads the source and writes the file,
    filling gaps with silence so that the file stays in step with the source's
    clock. The file is written as "<take>.saving" and moved onto the take's name
    when stop() finishes it; a start that fails leaves no file. A take that
    cannot be written whole or moved into place stays in "<take>.saving", and
    stop() says so and where it is.

    Made, started and stopped on the message thread; used for one take. */
class Recorder
{
public:
    /** Where the worker takes its sound from; owned and run by the worker thread
        (clock() may be asked on any thread). */
    class Source
    {
    public:
        virtual ~Source() = default;
        /** Empty on success, else an error text; reports channels and rate. */
        virtual juce::String open (int& channels, double& rate) = 0;
        /** Hands every packet waiting to the recorder (receivePacket); the frames
            delivered, or a negative number when the source has gone. */
        virtual int read (Recorder&) = 0;
        virtual void close() = 0;
        /** Now, in the source's 100-ns units. */
        virtual std::int64_t clock() const = 0;
    };

    /** A 440 Hz tone at half scale on both channels, 48 kHz, made in blocks of 480
        frames as the clock passes, with an optional gap (the tone keeps its phase
        across it): for tests of the recorder and of what records through it. */
    class ToneSource : public Source
    {
    public:
        ToneSource (double gapStartSeconds = 0, double gapLengthSeconds = 0)
            : gapStart (gapStartSeconds), gapLength (gapLengthSeconds) {}

        juce::String open (int& channels, double& rate) override;
        int read (Recorder&) override;
        void close() override {}
        std::int64_t clock() const override             { return LoopbackStream::clockNow(); }

    private:
        std::int64_t openTime = 0, generated = 0;
        double gapStart, gapLength;
        float block[480 * 2] {};
    };

    /** Makes the source for a source id; unset, the sound server's monitor of the
        output. Tests set it (message thread, while no recorder starts). The flag
        is the recorder's "fell back". */
    using SourceFactory = std::function<std::unique_ptr<Source> (const juce::String& sourceId, std::atomic<bool>& fellBack)>;
    static SourceFactory sourceFactory;

    /** bitDepth 16 or 32 (float) as given, anything else 24. */
    Recorder (const juce::String& sourceId, const juce::File& take, int bitDepth);
    ~Recorder();

    /** Empty when writing has begun (also when started already), else an error text. */
    juce::String start();
    /** Ends the recording and finishes the file; nothing when not started.
        Empty when the take is in place, else what went wrong and where the
        recording is kept (for the user). */
    juce::String stop();

    /** Seconds the source's clock has moved since the writing began; 0 before. */
    double getElapsedSeconds() const;

    const juce::File& getTakeFile() const noexcept  { return takeFile; }
    double getSampleRate() const noexcept           { return sampleRate.load(); }
    int getNumChannels() const noexcept             { return numChannels.load(); }
    juce::int64 getFramesWritten() const noexcept   { return framesWritten.load(); }
    /** The source "notolva" records the default output, the program's own sound too. */
    bool hasFallenBack() const noexcept             { return fellBack.load(); }
    /** The source's clock when the writing began (0 before). */
    std::int64_t getStartClock() const noexcept     { return startClock.load(); }
    /** The largest absolute sample since the last call. */
    float takePeak() noexcept                       { return peak.exchange (0.0f); }
    bool isStarted() const noexcept                 { return started; }

    /** Worker thread (from Source::read): a packet of interleaved floats, stamped
        with its first frame's source time (0 or less: it ends now). */
    void receivePacket (const float* interleaved, std::uint32_t frames, std::int64_t packetTime);

    static constexpr const char* didntStartText = "The system didn't start recording its sound";
    static constexpr const char* noOutputText = "The sound server has no output device to record from";

private:
    class Worker;
    class ServerSource;

    const juce::String sourceId;
    const juce::File takeFile, savingFile;
    const int bitDepth;

    std::unique_ptr<Source> source;
    std::unique_ptr<Worker> worker;
    std::unique_ptr<juce::AudioFormatWriter> writer;    // worker thread while it runs
    juce::AudioBuffer<float> writeBuffer;
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> numChannels { 2 };
    std::atomic<std::int64_t> startClock { 0 }, lastPacketClock { 0 };
    std::atomic<juce::int64> framesWritten { 0 };
    std::atomic<float> peak { 0.0f };
    std::shared_ptr<CheckedFileStream::Outcome> outcome; // the file's, kept past the writer
    std::atomic<bool> fellBack { false }, failed { false }, writeFailed { false };
    bool started = false;
    juce::String error;                                  // worker writes it before the start event
    juce::WaitableEvent startEvent { true };

    juce::String openWriter();
    void writeSilenceUpTo (juce::int64 target);
    void writeChunk (int numFrames);     // writeBuffer's first frames
    void run (Worker&);
    juce::String finishFile();
};

} // namespace engine::SystemSound
