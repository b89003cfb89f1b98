/*
 * Checks the capture of desktop sound by playing known signals and measuring what comes back
 * through the stream, the recorder's file and the device's inputs. The helpers build a tone or
 * sweep, and the tests then look for it by correlation, by its level at one frequency or sample by
 * sample. Some tests need a sound server, which they start themselves; others replace the
 * recorder's source with a generated tone, or feed made-up arrival times to the packet timeline.
 * That replacement is a static factory shared by all recorders, so it has to be in place before a
 * recorder starts. Takes and collected inputs are examined only after the recorder, device or
 * reading thread has been stopped.
 */
#include "tests/engine/devices/SoundServerTesting.h"
#include "engine/devices/LoopbackDevice.h"
#include "engine/devices/LoopbackRecorder.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/devices/PacketTimeline.h"
#include "tests/engine/render/FullDisk.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace engine;
using devicetest::SoundServer;
using devicetest::NoSoundServer;

namespace
{
    // Takes and collected inputs are measured at this rate, so frame counts follow from it: 0.5 s
    // is 24000 frames at 48 kHz.
    constexpr double rate = SoundServer::rate;

    /** A rising sweep of 80 ms (500 Hz to 4 kHz, Hann-shaped) after `lead` seconds of
        silence and before `tail` seconds: a known tone with one sharp correlation peak. */
    juce::AudioBuffer<float> sweepSignal (double lead, double tail, int& sweepStart, std::vector<float>& sweep)
    {
        // At 48 kHz the sweep is 3840 frames long. The caller gets a copy of it in `sweep`, to
        // correlate with what was captured.
        const int n = (int) (0.08 * rate);
        sweep.resize ((size_t) n);
        double phase = 0;
        for (int i = 0; i < n; ++i)
        {
            // The product with 3500.0 comes first, so the division by n is done in floating point.
            // Halfway through, f is 500 + 1750 = 2250 Hz.
            const double f = 500.0 + 3500.0 * i / n;
            // The phase is summed step by step because the frequency changes with each sample;
            // computing it as f times i would sweep at the wrong speed.
            phase += juce::MathConstants<double>::twoPi * f / rate;
            // Dividing by n - 1 brings the window to zero at both the first and the last sample,
            // so the sweep begins and ends without a click.
            const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
            sweep[(size_t) i] = (float) (0.5 * w * std::sin (phase));
        }

        // With a lead and tail of 0.4 s at 48 kHz the sweep starts at frame 19200 and the buffer
        // holds 19200 + 3840 + 19200 = 42240 frames.
        sweepStart = (int) (lead * rate);
        juce::AudioBuffer<float> b (2, sweepStart + n + (int) (tail * rate));
        // A new AudioBuffer holds whatever was in its memory. Without this the lead and tail would
        // not be silent, since only the sweep's frames are written below.
        b.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, sweepStart + i, sweep[(size_t) i]);
        return b;
    }

    /** Where the sweep lies in the signal (the lag of the largest cross-correlation)
        and how alike they are there (normalised, 1 = the same). */
    std::pair<int, double> findSweep (const float* signal, int length, const std::vector<float>& sweep)
    {
        // The search tries each lag at which the whole sweep fits. A signal shorter than the sweep
        // leaves the loop without a pass and gives { -1, 0 }.
        const int n = (int) sweep.size();
        double sweepEnergy = 0;
        for (auto v : sweep)
            sweepEnergy += (double) v * v;

        int best = -1;
        double bestValue = 0, bestNorm = 0;
        for (int lag = 0; lag + n <= length; ++lag)
        {
            double sum = 0, energy = 0;
            for (int i = 0; i < n; ++i)
            {
                sum += (double) signal[lag + i] * sweep[(size_t) i];
                energy += (double) signal[lag + i] * signal[lag + i];
            }

            // The place is chosen by the plain sum, not the normalised one, so a faint stretch
            // that happens to look alike cannot beat the real sweep. Equal sums keep the earlier
            // lag, and a silent signal never gets above 0, so best stays -1.
            if (sum > bestValue)
            {
                bestValue = sum;
                best = lag;
                // Dividing by both energies takes the level out. A sweep with energy E that comes
                // back at half level gives 0.5 E / sqrt (0.25 E * E) = 1, so likeness tells about
                // shape and not about gain.
                bestNorm = energy > 0 ? sum / std::sqrt (energy * sweepEnergy) : 0;
            }
        }

        return { best, bestNorm };
    }

    // The random part of the name keeps test runs going on at the same time out of each other's
    // folders, and lets tests count the files in a folder that starts out empty.
    juce::File scratchFolder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tolva-loopback-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        f.createDirectory();
        return f;
    }

    // Declare it before the recorder or reader that uses the folder: locals are destroyed in
    // reverse order, so the files are closed before the folder is deleted. It must not be copied,
    // as each copy would delete the same folder.
    struct ScratchFolder
    {
        juce::File folder = scratchFolder();
        ~ScratchFolder()    { folder.deleteRecursively(); }
    };

    std::unique_ptr<juce::AudioFormatReader> readTake (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the released stream. The last argument has the stream deleted also
        // when no reader can be made, in which case the result is null and callers assert on it.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
    }

    /** Makes the recorder record the test tone instead of the sound server, while it lives. */
    struct ToneSourceForRecorders
    {
        // Both values are in seconds of the tone's own time. The defaults ask for a gap of no
        // length, that is, a tone without a break.
        ToneSourceForRecorders (double gapStart = 0, double gapLength = 0)
        {
            // The gap's values are captured by copy because the factory is called later, after
            // this constructor has returned. The device id and the flag it is handed are ignored.
            SystemSound::Recorder::sourceFactory = [gapStart, gapLength] (const juce::String&, std::atomic<bool>&)
            {
                return std::unique_ptr<SystemSound::Recorder::Source> (std::make_unique<SystemSound::Recorder::ToneSource> (gapStart, gapLength));
            };
        }
        // Clears the factory instead of putting back an earlier one, so two of these must not
        // overlap: the first to go would take the other's tone away.
        ~ToneSourceForRecorders()   { SystemSound::Recorder::sourceFactory = nullptr; }
    };

    /** Collects the first channel of a device's inputs (room made before it starts). */
    struct InputCollector : juce::AudioIODeviceCallback
    {
        explicit InputCollector (int capacity) : kept ((size_t) capacity, 0.0f) {}

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            // JUCE leaves it to the callback to fill the outputs. Left alone they could play stale
            // memory, which would then come back through the captured output and spoil the
            // measurement.
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[c], numSamples);

            channels = numInputs;
            const int at = filled.load();
            // Takes only what still fits: with room for 144000 frames and 143900 filled, a block
            // of 512 gives 100. Once full, n is 0 and later blocks are dropped.
            const int n = juce::jmin (numSamples, (int) kept.size() - at);
            // A block without a first input is not copied but still counted below, so its frames
            // stay at the 0 they were made with and what follows keeps its place in time.
            if (numInputs > 0 && inputs[0] != nullptr && n > 0)
                std::copy (inputs[0], inputs[0] + n, kept.begin() + at);
            // Stored after the copy, so whoever reads the count finds that many frames in place.
            // The callback is the only writer, which is why a separate load and store are enough.
            filled = at + juce::jmax (0, n);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        // Sized once in the constructor, so the audio callback never allocates memory.
        std::vector<float> kept;
        std::atomic<int> filled { 0 };
        // Stays at -1 until a first block arrives, which tells a device that never called back
        // from one that ran with no inputs.
        std::atomic<int> channels { -1 };
    };
}

//==============================================================================
TEST (LoopbackWithoutServer, TheTypeListsNothingAndSaysWhy)
{
    NoSoundServer none;

    juce::StringArray names, ids;
    LoopbackStream::listOutputs (names, ids);
    EXPECT_TRUE (names.isEmpty());
    EXPECT_TRUE (ids.isEmpty());
    EXPECT_FALSE (LoopbackStream::isServerRunning());

    LoopbackType type (std::make_unique<graph::NullAudioDeviceType>());
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_EQ (type.getProblem(), juce::String (LoopbackStream::noServerText));
    EXPECT_EQ (type.createDevice ("anything", {}), nullptr);

    EXPECT_TRUE (SystemSound::outputNames().isEmpty());
}

TEST (LoopbackWithoutServer, ARecorderReportsItAndLeavesNoFile)
{
    NoSoundServer none;
    // A test tone is a thing of the tests' own making: nothing in the user's
    // environment swaps it in for the system's sound in a real take.
    setenv ("TOLVA_FAKE_SYSTEM_SOUND", "1", 1);
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("take.wav");

    SystemSound::Recorder recorder ("default", take, 24);
    EXPECT_EQ (recorder.start(), juce::String (LoopbackStream::noServerText));
    EXPECT_FALSE (recorder.isStarted());
    // Counts folders and files of any name, so an unfinished file under a temporary name would be
    // noticed as well as the take itself.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    recorder.stop();        // never started: nothing to do
    EXPECT_FALSE (take.exists());
    // The environment belongs to the whole process, so the variable would otherwise still be set
    // for the tests that run after this one.
    unsetenv ("TOLVA_FAKE_SYSTEM_SOUND");
}

//==============================================================================
class LoopbackWithServer : public ::testing::Test
{
protected:
    // A fatal failure here keeps googletest from running the test's body, so no test goes on
    // without its server.
    void SetUp() override
    {
        // Say plainly why the sound server could not start, rather than pass.
        ASSERT_TRUE (server.start()) << server.why().toStdString();
    }

    // Googletest builds a new fixture for each test, so each has a server of its own. As a member
    // it outlives the recorders and devices that are local to the test's body.
    SoundServer server;
};

TEST_F (LoopbackWithServer, TheServersOutputIsListedWithItsFormat)
{
    juce::StringArray names, ids;
    LoopbackStream::listOutputs (names, ids);
    // The two lists run side by side: the name and the id at one index belong to the same output.
    // The name is for showing, and the id is what queryFormat takes.
    ASSERT_EQ (names.size(), 1);
    EXPECT_EQ (names[0], SoundServer::sinkDescription);
    EXPECT_EQ (ids[0], SoundServer::sinkName);

    int channels = 0;
    double r = 0;
    EXPECT_TRUE (LoopbackStream::queryFormat (ids[0], channels, r));
    EXPECT_EQ (channels, 2);
    EXPECT_EQ (r, rate);
    EXPECT_FALSE (LoopbackStream::queryFormat ("no_such_output", channels, r));

    LoopbackType type (std::make_unique<graph::NullAudioDeviceType>());
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (true), names);
    EXPECT_TRUE (type.getProblem().isEmpty());
}

// Joins two clocks: the time at which the sweep was played and the time of the take's first frame.
// Their difference, turned into frames, says where in the file the sweep must lie.
TEST_F (LoopbackWithServer, ARecordedToneLiesInTheTakeWhereItWasPlayed)
{
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("system.wav");

    SystemSound::Recorder recorder ("default", take, 32);
    // start() reports by text: an empty string means that the recording runs, anything else is the
    // reason why it doesn't.
    ASSERT_EQ (recorder.start(), juce::String());
    EXPECT_FALSE (recorder.hasFallenBack());

    int sweepStart = 0;
    std::vector<float> sweep;
    const auto signal = sweepSignal (0.4, 0.4, sweepStart, sweep);
    // The time returned is that of the frame passed as second argument, here the sweep's first,
    // and not the start of the silence before it.
    const auto playedAt = server.play (signal, sweepStart);
    ASSERT_GT (playedAt, 0);

    // The server's monitor hands the recorder what was played as it gets to
    // it, later on a loaded machine: the take is ended only once it holds the
    // whole signal, the tail after the sweep too. (The deadline only stops a
    // test that would hang.)
    const auto playedEnd = playedAt + (std::int64_t) ((double) (signal.getNumSamples() - sweepStart) * 1.0e7 / rate);
    // Clock times count 10 million ticks to the second. After the sweep's start come 3840 + 19200
    // = 23040 frames, or 4800000 ticks; if the take began 1 s before the sweep, its end is due at
    // 14800000 * 48000 / 10000000 = frame 71040.
    const auto takeEnd = (juce::int64) ((double) (playedEnd - recorder.getStartClock()) * rate / 1.0e7);
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (recorder.getFramesWritten() < takeEnd && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);
    // The loop also ends at the deadline, so whether the take really got this far is checked
    // separately.
    EXPECT_GE (recorder.getFramesWritten(), takeEnd) << "the take reached the end of what was played";
    // The recording is written under another name and moved into place when it stops, so the take
    // can be opened only after this.
    recorder.stop();
    ASSERT_TRUE (take.existsAsFile());

    auto reader = readTake (take);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, rate);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, recorder.getFramesWritten());

    juce::AudioBuffer<float> recorded (2, (int) reader->lengthInSamples);
    reader->read (&recorded, 0, recorded.getNumSamples(), 0, true, true);

    // One channel is enough, since sweepSignal writes the same sweep to both.
    const auto [found, likeness] = findSweep (recorded.getReadPointer (0), recorded.getNumSamples(), sweep);
    EXPECT_GT (likeness, 0.99) << "the sweep came through unchanged";

    // The same conversion from ticks to frames as above, but for the sweep's start. The 12 ms
    // allowed around it are 576 frames at 48 kHz.
    const auto expected = (double) (playedAt - recorder.getStartClock()) * rate / 1.0e7;
    // The null output hands its monitor each block as it starts to play it, so
    // the take may hold it a few milliseconds early.
    EXPECT_NEAR ((double) found, expected, 0.012 * rate)
        << "the take places the tone at the time it was heard (within 12 ms); found " << found << ", expected " << expected;
}

TEST_F (LoopbackWithServer, AMissingOutputIsNamedAndTheCaptureWithoutTolvaRecordsWithoutFallingBack)
{
    ScratchFolder scratch;
    {
        // The inner block ends this recorder before the folder is counted, so a file left behind
        // by its destructor would be seen too.
        SystemSound::Recorder recorder ("Nowhere", scratch.folder.getChildFile ("a.wav"), 24);
        EXPECT_EQ (recorder.start(), juce::String ("The output \"Nowhere\" isn't there"));
    }
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    ASSERT_TRUE (LoopbackStream::canExcludeProcess());
    SystemSound::Recorder recorder ("notolva", scratch.folder.getChildFile ("b.wav"), 24);
    EXPECT_EQ (recorder.start(), juce::String());
    EXPECT_FALSE (recorder.hasFallenBack()) << "the program's own sound is left out: the default output is not taken instead";
    juce::Thread::sleep (300);
    recorder.stop();
    EXPECT_TRUE (scratch.folder.getChildFile ("b.wav").existsAsFile());
    // The bound is a third of the 300 ms waited, which leaves room for a slow start while still
    // proving that silence is written as frames and not skipped.
    EXPECT_GT (recorder.getFramesWritten(), (juce::int64) (0.1 * rate)) << "silence goes on where nothing else plays";
}

// Two programs play: this one (standing in for Tolva) a 1 kHz tone, another
// (paplay, a process of its own) 440 Hz. The capture without the program's own
// sound holds the other's tone at its level and none of ours; the output's
// monitor, for comparison, holds both.
TEST_F (LoopbackWithServer, WithoutTheProgramsOwnSoundOnlyTheOtherProgramsAreRecorded)
{
    ASSERT_TRUE (LoopbackStream::canExcludeProcess());
    const juce::File paplay ("/usr/bin/paplay");
    if (! paplay.existsAsFile())
        GTEST_SKIP() << "no paplay (pulseaudio-utils) to play as another program";

    ScratchFolder scratch;
    const auto theirs = scratch.folder.getChildFile ("theirs.wav");
    {
        // The other tone lasts 3 s so that ours, 1.5 s long and started about half a second later,
        // can play wholly within it. The two peaks of 0.25 add up to at most 0.5, so the mix
        // doesn't clip.
        juce::AudioBuffer<float> tone (2, (int) (3.0 * rate));
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)));
        juce::WavAudioFormat wav;
        // The writer lives in this block only: its destructor completes the WAV header and closes
        // the file before the other process opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (theirs.createOutputStream().release(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    // Reads one stream on a thread of its own and keeps the first channel. `left` has no lock: the
    // thread alone touches it until finish() has joined, and only then may the test read it.
    struct Capture
    {
        std::unique_ptr<LoopbackStream> stream;
        std::vector<float> left;
        std::atomic<bool> stop { false };
        std::thread reader;
        // Filled in when the stream is opened, which must come before start(): the thread uses it
        // as the step from one frame to the next.
        int channels = 0;

        void start()
        {
            reader = std::thread ([this]
            {
                while (! stop)
                {
                    // The lambda captures nothing, so that it can be passed as a plain function,
                    // and gets its Capture back through the context pointer given as the last
                    // argument.
                    stream->read ([] (void* c, const float* data, std::uint32_t frames, std::uint64_t)
                    {
                        auto& self = *static_cast<Capture*> (c);
                        // Samples are interleaved, so the first channel of frame 3 in a stereo
                        // packet is data[6].
                        for (std::uint32_t i = 0; i < frames; ++i)
                            self.left.push_back (data[(size_t) i * (size_t) self.channels]);
                    }, this);
                    // Gives the processor away between polls; what arrived in the meantime is
                    // picked up by the next read.
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });
        }
        // The flag is set before the join, as the thread leaves its loop only on seeing it. The
        // read under way is completed first.
        void finish() { stop = true; reader.join(); }
    };

    juce::String error;
    double r = 0;
    Capture without, everything;
    without.stream = LoopbackStream::openProcessExcluded (error, without.channels, r, 1000);
    ASSERT_NE (without.stream, nullptr) << error;
    EXPECT_EQ (r, rate);
    // Opened on the named output, this stream is the control: it proves that our tone was really
    // playing, so its absence from the other capture means something.
    everything.stream = LoopbackStream::openDevice (SoundServer::sinkName, error, everything.channels, r, 1000);
    ASSERT_NE (everything.stream, nullptr) << error;
    without.start();
    everything.start();

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { paplay.getFullPathName(), "--device=" + juce::String (SoundServer::sinkName),
                                                  theirs.getFullPathName() }, 0));
    // Gives the other program time to start and be heard before our tone begins.
    juce::Thread::sleep (500);
    juce::AudioBuffer<float> ours (2, (int) (1.5 * rate));
    for (int i = 0; i < ours.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            ours.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate)));
    EXPECT_GT (server.play (ours, 0), 0);
    other.waitForProcessToFinish (10000);
    // Lets the last packets reach both readers before they are told to stop.
    juce::Thread::sleep (300);
    without.finish();
    everything.finish();

    // The level of a tone over the second where both played.
    auto levelAt = [] (const std::vector<float>& x, double f)
    {
        // Stays 0 when the capture is shorter than one window, which fails the checks for a tone
        // that should be there.
        double best = 0;
        const int n = (int) (0.5 * rate);
        // Windows of 0.5 s move on by 0.25 s, so a tone of 1.5 s fills at least one of them
        // completely. Taking the largest result makes it unnecessary to know when the tone began.
        for (int start = 0; start + n <= (int) x.size(); start += n / 2)
        {
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i)
            {
                // The angle starts anew in each window, which does no harm as only the magnitude
                // is used. Half a second holds 220 whole cycles of 440 Hz and 500 of 1 kHz, so
                // neither tone leaks into the other's result.
                const double w = juce::MathConstants<double>::twoPi * f * i / rate;
                re += x[(size_t) (start + i)] * std::cos (w);
                im += x[(size_t) (start + i)] * std::sin (w);
            }
            // A sine of amplitude A gives a magnitude of A * n / 2, which the factor 2 / n turns
            // back into A: 3000 for 0.25 and n = 24000.
            best = std::max (best, 2.0 * std::sqrt (re * re + im * im) / n);
        }
        return best;
    };
    EXPECT_NEAR (levelAt (everything.left, 1000.0), 0.25, 0.03) << "the monitor holds our tone";
    EXPECT_NEAR (levelAt (everything.left, 440.0), 0.25, 0.03) << "and theirs";
    EXPECT_NEAR (levelAt (without.left, 440.0), 0.25, 0.03) << "the other program's tone, at its level";
    EXPECT_LT (levelAt (without.left, 1000.0), 0.0025) << "none of ours (40 dB below)";
}

TEST_F (LoopbackWithServer, TheDevicesInputsCarryWhatTheOutputPlays)
{
    LoopbackType type (std::make_unique<graph::NullAudioDeviceType>());
    type.scanForDevices();

    // Only an input named: the device plays to (and is named as) the same output.
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ({}, SoundServer::sinkDescription));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), juce::String (LoopbackType::typeName));
    EXPECT_EQ (device->getName(), juce::String (SoundServer::sinkDescription));
    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ({ "Loopback L", "Loopback R" }));
    EXPECT_EQ (type.getIndexOfDevice (device.get(), true), 0);

    // Each set bit stands for a channel: bits 0 and 1 ask for left and right.
    juce::BigInteger ins, outs;
    ins.setRange (0, 2, true);
    outs.setRange (0, 2, true);
    ASSERT_EQ (device->open (ins, outs, rate, 512), juce::String());
    EXPECT_EQ (device->getActiveInputChannels(), ins);
    // At 48 kHz 20 ms are 960 frames and two blocks of 512 are 1024, so the bound holds whichever
    // of the two is kept.
    EXPECT_GE (device->getInputLatencyInSamples(), (int) (0.02 * rate)) << "two blocks or 20 ms are kept";

    InputCollector collector ((int) (3 * rate));
    device->start (&collector);

    int sweepStart = 0;
    std::vector<float> sweep;
    const auto signal = sweepSignal (0.3, 0.5, sweepStart, sweep);
    ASSERT_GT (server.play (signal, sweepStart), 0);
    // The inputs run behind the output by their latency, so the device goes on for a moment after
    // the playing has ended.
    juce::Thread::sleep (300);
    // Once stopped the device makes no more callbacks, so the collector can be read without a
    // race.
    device->stop();
    device->close();

    EXPECT_EQ (collector.channels.load(), 2);
    const auto [found, likeness] = findSweep (collector.kept.data(), collector.filled.load(), sweep);
    // Only the sweep's presence and shape are judged here, not its time. A result of -1 would mean
    // that nothing correlated with it at all.
    EXPECT_GE (found, 0);
    EXPECT_GT (likeness, 0.99) << "the input carries the sweep the output played";
}

//==============================================================================
// The times a capture gives its packets, from the times they were seen to
// arrive: 5 ms packets whose arrivals lie off a steady stream by the case's
// milliseconds, and where the times should lie (none: not judged).
TEST (LoopbackPacketTimes, OneLatePacketMovesNothingLastingLatenessIsFollowed)
{
    struct Case
    {
        const char* what;
        std::function<double (int packet)> arrival;
        std::function<std::optional<double> (int packet)> expected;
    };
    const auto steady = [] (int) { return std::optional<double> (0.0); };
    // Together the cases ask that passing lateness be ignored, even when it returns, that an
    // earlier arrival be followed at once, and that a lasting shift be taken over by packet 22 at
    // the latest. The jitter runs 0, 7, 14, 5 ms and so on up to 15, with the first packet at 0,
    // so the earliest arrivals set the line.
    const Case cases[] {
        { "the reader's jitter", [] (int i) { return (double) ((i * 7) % 16); }, steady },
        { "one packet 25 ms late: a starved server", [] (int i) { return i == 10 ? 25.0 : 0.0; }, steady },
        { "two late packets in a row", [] (int i) { return i == 10 ? 30.0 : i == 11 ? 28.0 : 0.0; }, steady },
        { "late packets coming and going",
          [] (int i) { return i >= 10 && i < 30 && i % 2 == 0 ? 40.0 : 0.0; }, steady },
        { "an earlier arrival: the first ones were late",
          [] (int i) { return i < 10 ? 0.0 : -3.0; },
          [] (int i) { return std::optional<double> (i < 10 ? 0.0 : -3.0); } },
        { "the output stopped and went on 300 ms later",
          [] (int i) { return i < 10 ? 0.0 : 300.0 + i % 3; },
          [] (int i) { return i < 10 ? std::optional<double> (0.0) : i >= 22 ? std::optional<double> (300.0) : std::nullopt; } },
        { "the output stopped for 25 ms",
          [] (int i) { return i < 10 ? 0.0 : 25.0; },
          [] (int i) { return i < 10 ? std::optional<double> (0.0) : i >= 22 ? std::optional<double> (25.0) : std::nullopt; } },
    };

    // In ticks of 100 ns: 50000 is the 5 ms of a packet of 240 frames at 48 kHz, and 10000 is one
    // millisecond.
    constexpr std::int64_t start = 1000000000, packetTicks = 50000, msTicks = 10000;
    for (const auto& c : cases)
    {
        // The timeline remembers earlier packets, so each case needs a new one.
        PacketTimeline timeline (48000.0);
        // Gathers the wrong packets of a case, so that one failure shows the whole course and not
        // just where it first went off.
        juce::StringArray wrong;
        for (int i = 0; i < 40; ++i)
        {
            // Packet 10 arriving 25 ms late gets start + 500000 + 250000.
            const auto arrival = start + i * packetTicks + (std::int64_t) std::llround (c.arrival (i) * msTicks);
            // Packets that aren't judged are stamped too, since later times depend on what the
            // timeline has seen.
            const auto time = timeline.stamp (arrival, 240);
            if (const auto expected = c.expected (i))
            {
                // How far the time lies from the steady stream, in ms: for packet 10 a time of
                // start + 500000 is 0, and start + 750000 would be 25.
                const auto offset = (double) (time - start - i * packetTicks) / (double) msTicks;
                if (std::abs (offset - *expected) > 0.001)
                    wrong.add ("packet " + juce::String (i) + " at " + juce::String (offset) + " ms, not " + juce::String (*expected));
            }
        }
        EXPECT_TRUE (wrong.isEmpty()) << c.what << ": " << wrong.joinIntoString ("; ");
    }
}

//==============================================================================
TEST (SystemSoundRecorder, AGapInTheSourceIsSilenceOfItsLengthAndTheToneKeepsItsPhase)
{
    ToneSourceForRecorders tone (0.5, 0.3);
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("gap.wav");

    SystemSound::Recorder recorder ("default", take, 32);
    ASSERT_EQ (recorder.start(), juce::String());
    // Long enough to pass the gap's end at 0.8 s and record a good stretch of tone behind it.
    juce::Thread::sleep (1200);
    recorder.stop();

    auto reader = readTake (take);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> b (2, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    // The checks below reach 2000 frames past the gap, to about frame 40400 at 48 kHz; 0.9 s is
    // 43200, so they stay inside the buffer.
    ASSERT_GT (b.getNumSamples(), (int) (0.9 * rate));

    // The tone's own frame at file frame 0: the source opened just before the writing began.
    const auto* d = b.getReadPointer (0);
    int offset = -1;
    // Tries the first 480 tone frames, 10 ms, as the take's start. Only one can match: a cycle of
    // 440 Hz lasts 109.09 frames, so being a cycle off still leaves differences of up to about
    // 0.0026, far above the tolerance of 0.00001.
    for (int k = 0; k < 480 && offset < 0; ++k)
    {
        bool same = true;
        for (int i = 0; i < 200 && same; ++i)
            same = std::abs (d[i] - 0.5f * (float) std::sin ((double) (i + k) * juce::MathConstants<double>::twoPi * 440.0 / rate)) < 1.0e-5f;
        if (same)
            offset = k;
    }
    ASSERT_GE (offset, 0) << "the take starts with the tone at half scale";

    // The tone has no exact zero after its first sample: zeros are the gap.
    int silentStart = -1, silentEnd = -1;
    // Starts at 1 because the tone's first sample is an exact zero, and would be taken for the gap
    // if the take began there.
    for (int i = 1; i < b.getNumSamples() && silentEnd < 0; ++i)
    {
        if (d[i] == 0.0f && silentStart < 0)
            silentStart = i;
        if (silentStart >= 0 && d[i] != 0.0f)
            silentEnd = i;
    }

    ASSERT_GE (silentStart, 0);
    // Fails also if the take ended within the gap, as silentEnd is then still -1.
    ASSERT_GT (silentEnd, silentStart);
    // Silence from tone time 0.5 s to 0.8 s exactly.
    EXPECT_EQ (silentStart + offset, (int) (0.5 * rate));
    // Adding the offset turns file frames into tone frames. With an offset of 40 the silence would
    // run from file frame 23960 up to 38360, which is tone time 24000 to 38400.
    EXPECT_EQ (silentEnd + offset, (int) (0.8 * rate));

    // The tone is computed from the same offset as at the take's start, so a gap even one frame
    // too long or too short would show. Asserting stops at the first wrong sample instead of
    // reporting up to 2000.
    for (int i = silentEnd; i < silentEnd + 2000; ++i)
        ASSERT_NEAR (d[i], 0.5f * (float) std::sin ((double) (i + offset) * juce::MathConstants<double>::twoPi * 440.0 / rate), 1.0e-5f)
            << "in phase after the gap, at " << i;

    EXPECT_EQ (reader->lengthInSamples, recorder.getFramesWritten());
}

TEST (SystemSoundRecorder, BitDepthsGiveTheirFormats)
{
    ToneSourceForRecorders tone;
    ScratchFolder scratch;

    struct Case { int asked; unsigned int bits; bool isFloat; };
    // A depth of 20 is written as 24 bits, and 32 means floating point, not integers.
    for (auto c : { Case { 16, 16, false }, Case { 20, 24, false }, Case { 24, 24, false }, Case { 32, 32, true } })
    {
        const auto take = scratch.folder.getChildFile ("depth" + juce::String (c.asked) + ".wav");
        SystemSound::Recorder recorder ("default", take, c.asked);
        ASSERT_EQ (recorder.start(), juce::String());
        // Only the file's format is examined, so a very short take will do.
        juce::Thread::sleep (60);
        recorder.stop();

        auto reader = readTake (take);
        ASSERT_NE (reader, nullptr) << c.asked;
        EXPECT_EQ (reader->bitsPerSample, c.bits) << c.asked;
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat) << c.asked;
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription], "Desktop audio");
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginator], "Tolva DAW");
        // After a move that worked, nothing may be left under the temporary name.
        EXPECT_FALSE (juce::File (take.getFullPathName() + ".saving").exists());
    }
}

// A finished take whose move into place fails (here a folder holds the take's name)
// is kept under "<take>.saving", whole, and stop() says where it is.
TEST (SystemSoundRecorder, ATakeWhoseMoveFailsIsKeptAndStopSaysWhere)
{
    ToneSourceForRecorders tone;
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("blocked.wav");
    // Creating the inner file creates the folder around it as well. A file can't be moved over a
    // folder, and with something inside it can't simply be removed as an empty one could.
    ASSERT_TRUE (take.getChildFile ("inside").create().wasOk()) << "a folder with a file in it holds the take's name";
    const juce::File saving (take.getFullPathName() + ".saving");

    SystemSound::Recorder recorder ("default", take, 32);
    ASSERT_EQ (recorder.start(), juce::String());
    juce::Thread::sleep (300);
    const auto problem = recorder.stop();

    EXPECT_TRUE (problem.contains ("moved into place")) << problem;
    EXPECT_TRUE (problem.contains (saving.getFullPathName())) << "names where the recording is: " << problem;
    ASSERT_TRUE (saving.existsAsFile()) << "the recording is kept";
    EXPECT_TRUE (take.isDirectory());

    auto reader = readTake (saving);
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, (juce::int64) (0.2 * rate));
    EXPECT_EQ (reader->lengthInSamples, recorder.getFramesWritten());
    juce::AudioBuffer<float> b (2, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    // The peak shows that the kept file holds the real tone; its length alone would also fit a
    // file of silence.
    EXPECT_NEAR (b.getMagnitude (0, 0, b.getNumSamples()), 0.5f, 1.0e-3f) << "the tone at half scale";
}

// A take that cannot be written whole (no file may grow past 64 kB here) stops
// where the room ran out, is kept, and stop() says why and where.
TEST (SystemSoundRecorder, ATakeThatRunsOutOfRoomIsKeptAndStopSaysWhy)
{
    ToneSourceForRecorders tone;
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("full.wav");
    const juce::File saving (take.getFullPathName() + ".saving");
    SystemSound::Recorder recorder ("default", take, 32);
    juce::String problem;

    {
        // The limit holds only within this block, so the recorder has to be both started and
        // stopped here. 64 kB are 8192 frames of stereo float, about 0.17 s, so the room runs out
        // early in the second that is recorded.
        fulldisk::FileSizeLimit limit (64 * 1024);
        ASSERT_TRUE (limit.active);
        ASSERT_EQ (recorder.start(), juce::String());
        juce::Thread::sleep (1000);     // 384 kB of stereo float at 48 kHz
        problem = recorder.stop();
    }

    // This is the system's own wording for the error, so the message must pass on the cause and
    // not just say that writing failed.
    EXPECT_TRUE (problem.contains ("File too large")) << problem;
    EXPECT_TRUE (problem.contains (saving.getFullPathName())) << problem;
    EXPECT_FALSE (take.exists()) << "nothing under the take's name";
    EXPECT_TRUE (saving.existsAsFile());
    // Counted as the writer took them: what the limit lets through and the stream's
    // buffer, far short of the second recorded.
    EXPECT_LT (recorder.getFramesWritten(), (juce::int64) (0.5 * rate)) << "the take stopped where the room ran out";
}

TEST (SystemSoundRecorder, SourcesAreDescribedByTheirIds)
{
    EXPECT_EQ (SystemSound::describeSource ("notolva"), "Desktop audio, without Tolva's own");
    EXPECT_EQ (SystemSound::describeSource ("default"), "All desktop audio");
    // An id other than the two special words is taken as the name of an output and shown as it is.
    EXPECT_EQ (SystemSound::describeSource ("Speakers"), "All sound on Speakers");
    EXPECT_TRUE (SystemSound::canLeaveOwnSoundOut()) << "libpulse records one stream at a time, so ours can be left out";
}

TEST (LoopbackBridge, ASourceAt441kHzReachesA48kHzDeviceResampled)
{
    // Not a test of the fixture, because the server must run at a rate other than the one the
    // device is opened with.
    SoundServer server (44100.0);
    ASSERT_TRUE (server.start()) << server.why().toStdString();

    LoopbackType type (std::make_unique<graph::NullAudioDeviceType>());
    type.scanForDevices();
    int channels = 0;
    double sourceRate = 0;
    ASSERT_TRUE (LoopbackStream::queryFormat (SoundServer::sinkName, channels, sourceRate));
    // Makes sure that the rates really differ; otherwise the test could pass without anything
    // being converted.
    ASSERT_EQ (sourceRate, 44100.0);

    // Here only the output is named, the other way round from the test that names just an input.
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (SoundServer::sinkDescription, {}));
    ASSERT_NE (device, nullptr);
    juce::BigInteger ins, outs;
    ins.setRange (0, 2, true);
    outs.setRange (0, 2, true);
    ASSERT_EQ (device->open (ins, outs, 48000.0, 256), juce::String());
    InputCollector collector ((int) (3 * rate));
    device->start (&collector);

    // A steady 1 kHz tone: unconverted, 44.1 kHz frames read at 48 kHz would sound at 1088 Hz.
    juce::AudioBuffer<float> tone (2, (int) (1.2 * rate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
    ASSERT_GT (server.play (tone, 0), 0);
    device->stop();
    device->close();

    // The loudest stretch of 0.5 s: its level at 1000 Hz and at 1088 Hz (Goertzel).
    const int n = (int) (0.5 * rate);
    const int filled = collector.filled.load();
    // Guarantees that the search below has at least one full window to look at.
    ASSERT_GT (filled, n);
    int best = 0;
    double bestEnergy = 0;
    // Moves in steps of 50 ms and keeps the window with the most energy, which leaves out the
    // silence before and after the tone.
    for (int start = 0; start + n <= filled; start += 2400)
    {
        double e = 0;
        for (int i = 0; i < n; ++i)
            e += (double) collector.kept[(size_t) (start + i)] * collector.kept[(size_t) (start + i)];
        if (e > bestEnergy)
        {
            bestEnergy = e;
            best = start;
        }
    }

    // Measures amplitude like the level function in the test with two programs, but only in the
    // window found above.
    auto levelAt = [&] (double f)
    {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * f * i / rate;
            re += collector.kept[(size_t) (best + i)] * std::cos (w);
            im += collector.kept[(size_t) (best + i)] * std::sin (w);
        }
        return 2.0 * std::sqrt (re * re + im * im) / n;
    };

    EXPECT_NEAR (levelAt (1000.0), 0.5, 0.05) << "the tone arrives at its own pitch and level";
    // 1000 * 48000 / 44100 = 1088.4 Hz is where the tone would land without conversion. A proper 1
    // kHz tone leaves only about 0.002 there over half a second, well below the bound.
    EXPECT_LT (levelAt (1088.4), 0.02);
}
