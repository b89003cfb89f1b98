// Recording the system's sound onto lanes: where the takes land on the
// timeline (from the sampled clocks), what is trimmed, what is told, and one
// recording through a sound server of the test's own, whose tone is found by
// cross-correlation where it was heard on the timeline.

#include "tests/session/ops/ItemsTestSession.h"
#include "tests/engine/devices/SoundServerTesting.h"

#include "engine/devices/LoopbackRecorder.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionSystemSound.h"

#include <thread>

namespace
{
    using Reading = SessionSystemSound::TransportReading;

    /** Recorders record the test tone (and "notolva" falls back) while it lives. */
    struct ToneSources
    {
        // The factory is a static hook shared by all recorders, so this object has to be alive
        // before a recording starts, and one at a time is enough. The destructor clears the hook
        // for the tests that follow.
        ToneSources()
        {
            engine::SystemSound::Recorder::sourceFactory = [] (const juce::String& id, std::atomic<bool>& fellBack)
            {
                // Reports that the program's own sound could not be left out, which is what leads
                // to the note checked in the fall-back test.
                if (id == "notolva")
                    fellBack = true;
                return std::unique_ptr<engine::SystemSound::Recorder::Source> (std::make_unique<engine::SystemSound::Recorder::ToneSource>());
            };
        }
        ~ToneSources()      { engine::SystemSound::Recorder::sourceFactory = nullptr; }
    };

    // The clocks count in steps of 100 ns, ten million to the second: 2,500,000 ticks are 0.25 s.
    double seconds (std::int64_t ticks)      { return (double) ticks / 1.0e7; }
}

// Stands in for the transport and the message display: tests write the position and the recording
// flag into `transport`, call the update by hand in place of the timer, and read what the user
// would have been told from `messages`.
class SystemSoundRecording : public ItemsTest
{
protected:
    std::unique_ptr<Session> s;
    juce::StringArray messages;
    // Handed out by copy at each reading, so a change made here takes effect at the next update.
    Reading transport;

    void SetUp() override
    {
        ItemsTest::SetUp();
        const auto recordings = scratch.getFile().getChildFile ("Recordings");
        // The folder is captured by value because the function is called long after SetUp() has
        // returned. Other keys keep their default folder.
        SessionEnvironment::current().rememberedFolder = [recordings] (const juce::String& key, const juce::File& def)
        {
            return key == "recordings" ? recordings : def;
        };

        s = newItemsSession();
        auto& lanes = s->editModel().lanes;
        // Names count from 1 and indices from 0: a take on lane index 2 is expected under "Lane
        // 3".
        for (int i = 0; i < (int) lanes.size(); ++i)
            lanes[(size_t) i].name = "Lane " + juce::String (i + 1);

        auto& part = s->getSystemSound();
        part.onMessage = [this] (const juce::String& m) { messages.add (m); };
        // Both callbacks hold a pointer to this fixture, so the session must not outlive it.
        part.readTransport = [this] { return transport; };
    }

    void TearDown() override
    {
        // The session goes first, while the fixture its callbacks point to and the base's set-up
        // still exist.
        s.reset();
        ItemsTest::TearDown();
    }

    // Nothing disarms a lane again: one armed in an earlier pass of a loop stays armed, and arming
    // it once more replaces its source.
    void arm (int lane, const juce::String& source)
    {
        auto& l = s->editModel().lanes[(size_t) lane];
        l.armed = true;
        l.systemSound = source;
    }

    /** Ticks of the timer while the transport plays `ahead` seconds ahead of the
        first recorder's clock (the others started a little later). */
    void tick (int times, double startPosition, double ahead)
    {
        // Needs at least one recorder, since the position is worked out from the first one's
        // clock.
        transport.recording = transport.playing = true;
        for (int i = 0; i < times; ++i)
        {
            // The sleeps also give the take its length: 12 ticks last at least 180 ms and 8 at
            // least 120 ms, both well over the 0.05 s under which a take is thrown away.
            juce::Thread::sleep (15);
            // Position less elapsed time comes to the same value at each tick: with a start of 4.0
            // and 0.25 ahead it is 4.25, the place on the timeline of the recorder's first sample.
            transport.position = startPosition + ahead + s->getSystemSound().getRecorder (0).getElapsedSeconds();
            s->getSystemSound().updateSystemSoundRecorders();
        }
    }

    /** When each recorder began writing, after the first (seconds). */
    std::vector<double> startsAfterFirst() const
    {
        // The first entry is 0 by construction; the others place the later recorders' files
        // relative to it.
        std::vector<double> result;
        auto& part = s->getSystemSound();
        for (int i = 0; i < part.getNumRecorders(); ++i)
            result.push_back (seconds (part.getRecorder (i).getStartClock() - part.getRecorder (0).getStartClock()));
        return result;
    }

    void startAt (double position)
    {
        s->getSystemSound().startSystemSoundRecording (position);
    }

    static double fileSeconds (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the released stream, and the `true` has it deleted if the file
        // can't be read. The length is then given as 0.
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));
        return r != nullptr ? (double) r->lengthInSamples / r->sampleRate : 0.0;
    }

    // A copy, so what a test holds doesn't change when the session's items are cleared or added
    // to.
    std::vector<SessionRecords::AudioItem> items() const   { return s->getModel().audioItems; }
};

// The expected values fit the sorted sample at index floor (0.9 * (n - 1)): three samples give
// index 1, so 1.02 and not the outlier 1.50, and eleven give index 9, so 10. The order of arrival
// doesn't matter. The given start counts just when there are no samples: with one sample of 3.0 a
// start of 1.0 is ignored.
TEST (SystemSoundEstimate, TheNinetiethPercentileOfTheDriftSamplesPlacesTheTake)
{
    struct Case { std::vector<double> drift; double start, expected; };
    for (const auto& c : { Case { {}, 2.5, 2.5 },
                           Case { { 1.00, 1.02, 1.50 }, 0.0, 1.02 },
                           Case { { 1.50, 1.00, 1.02 }, 0.0, 1.02 },
                           Case { { 3.0 }, 1.0, 3.0 },
                           Case { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 0.0, 10.0 } })
        EXPECT_DOUBLE_EQ (SessionSystemSound::estimateStart (c.start, c.drift), c.expected);
}

TEST_F (SystemSoundRecording, TakesLandOnTheirLanesWhereTheClocksSayAndTrimWhatCameBeforeTheStart)
{
    ToneSources tones;
    struct Case { double ahead, offsetMs; };
    // The transport ahead of the recorder's clock: the take starts later. Behind
    // it (or a record offset): the take starts at the recording's start and skips
    // what it holds from before.
    for (auto c : { Case { 0.25, 0.0 }, Case { -0.1, 0.0 }, Case { 0.0, 20.0 } })
    {
        settings["record.offsetMs"] = c.offsetMs;
        // The session is kept through the cases, so the takes of the last one have to go before
        // the count of two below.
        s->editModel().audioItems.clear();
        arm (0, "default");
        // Lane 1 is left out, so that a recorder's index and its lane differ: the second recorder
        // belongs to lane 2.
        arm (2, "Speakers");

        const double p = 4.0;
        startAt (p);
        ASSERT_EQ (s->getSystemSound().getNumRecorders(), 2);
        // Read while the recorders still run, since the finish below ends them.
        const auto later = startsAfterFirst();
        tick (12, p, c.ahead);
        transport.recording = false;
        s->getSystemSound().updateSystemSoundRecorders();       // the transport stopped recording: finish
        EXPECT_FALSE (s->getSystemSound().isRecording());

        const auto added = items();
        ASSERT_EQ (added.size(), 2u) << c.ahead;
        EXPECT_EQ (added[0].lane, 0);
        EXPECT_EQ (added[1].lane, 2);
        EXPECT_EQ (added[0].recordedFrom, "All desktop audio");
        EXPECT_EQ (added[1].recordedFrom, "All sound on Speakers");
        EXPECT_TRUE (juce::File (added[0].file).getFileName().startsWith ("Lane 1 - All desktop audio 20"));
        EXPECT_TRUE (juce::File (added[1].file).getFileName().startsWith ("Lane 3 - All sound on Speakers 20"));

        for (size_t i = 0; i < added.size(); ++i)
        {
            // The file's first sample lies where the transport was when its recorder began.
            const auto& item = added[i];
            // `e` is where the file's first sample belongs. For the first recorder, 0.25 ahead
            // gives 4.25: the item starts there and skips nothing. With -0.1 it is 3.9, so the
            // item starts at 4.0 and skips 0.1 s. An offset of 20 ms gives 3.98 and a skip of 0.02
            // s.
            const double e = p + c.ahead + later[i] - c.offsetMs / 1000.0;
            EXPECT_NEAR (item.start, std::max (p, e), 0.002) << c.ahead << " " << i;
            EXPECT_NEAR (item.offset, std::max (p, e) - e, 0.002) << c.ahead << " " << i;
            EXPECT_NEAR (item.offset + item.length, fileSeconds (juce::File (item.file)), 1.0e-6) << "the rest of the file plays";
        }
    }
}

TEST_F (SystemSoundRecording, ALaneNamedAsAHomeFolderRecordsIntoTheRecordingsFolder)
{
    ToneSources tones;
    // Outside Windows, JUCE takes a path that begins with "~" as a home folder and not as a child
    // of the folder it is joined to. The take must lose that character to stay in the recordings
    // folder.
    s->editModel().lanes[0].name = "~root";
    arm (0, "default");
    startAt (0.0);
    ASSERT_EQ (s->getSystemSound().getNumRecorders(), 1);
    tick (12, 0.0, 0.0);
    transport.recording = false;
    s->getSystemSound().updateSystemSoundRecorders();

    const auto added = items();
    ASSERT_EQ (added.size(), 1u);
    const juce::File take (added[0].file);
    EXPECT_EQ (take.getParentDirectory(), scratch.getFile().getChildFile ("Recordings")) << take.getFullPathName();
    EXPECT_TRUE (take.getFileName().startsWith ("root - All desktop audio 20")) << take.getFileName();
    EXPECT_TRUE (take.existsAsFile());
}

TEST_F (SystemSoundRecording, EachSourceIsNamedAsTheInputMenuOffersIt)
{
    // The lane's input row, the take's file and where the item says it came
    // from, in the words of the lane's input menu.
    const struct { const char* source; const char* row; const char* file; } cases[] = {
        { "notolva", "Desktop audio, without Tolva's own", "Lane 1 - Desktop audio without Tolva's own 20" },
        { "default", "All desktop audio", "Lane 1 - All desktop audio 20" },
        { "Speakers", "All sound on Speakers", "Lane 1 - All sound on Speakers 20" },
    };
    ToneSources tones;
    for (const auto& c : cases)
    {
        s->editModel().audioItems.clear();
        arm (0, c.source);
        // The row keeps its comma while the file name is expected without it, which is why the
        // table holds the two texts separately.
        EXPECT_EQ (s->getRecording().getLaneInputName (0), c.row) << c.source;

        startAt (0.0);
        ASSERT_EQ (s->getSystemSound().getNumRecorders(), 1) << c.source;
        tick (12, 0.0, 0.0);
        transport.recording = false;
        s->getSystemSound().updateSystemSoundRecorders();

        const auto added = items();
        ASSERT_EQ (added.size(), 1u) << c.source;
        EXPECT_EQ (added[0].recordedFrom, c.row) << c.source;
        EXPECT_TRUE (juce::File (added[0].file).getFileName().startsWith (c.file)) << juce::File (added[0].file).getFileName();
    }
}

TEST_F (SystemSoundRecording, EachLanesRecorderGivesTheLevelItWroteForTheLiveTake)
{
    ToneSources tones;
    arm (1, "default");
    startAt (2.0);
    ASSERT_EQ (s->getSystemSound().getNumRecorders(), 1);
    // Used only up to the finish below, which ends the recorder it refers to.
    const auto& recorder = s->getSystemSound().getRecorder (0);
    // Waits for frames instead of a fixed time: it goes on as soon as 4800 are written and gives
    // up after about 5 s, when the next check fails.
    for (int i = 0; i < 500 && recorder.getFramesWritten() < 4800; ++i)
        juce::Thread::sleep (10);
    ASSERT_GE (recorder.getFramesWritten(), 4800) << "the tone reached the take";

    // The argument is a lane, not a recorder: the one recorder has index 0 but sits on lane 1, so
    // lane 0 must read silent.
    EXPECT_NEAR (s->getSystemSound().takeLanePeak (1), 0.5f, 0.01f) << "the test tone is at half scale";
    EXPECT_EQ (s->getSystemSound().takeLanePeak (0), 0.0f) << "no recorder runs on that lane";

    transport.recording = false;
    s->getSystemSound().updateSystemSoundRecorders();
    EXPECT_FALSE (s->getSystemSound().isRecording());
    EXPECT_EQ (s->getSystemSound().takeLanePeak (1), 0.0f) << "finished";
}

TEST_F (SystemSoundRecording, TheRecordingPartStartsAndFinishesItWithItsOwnRecording)
{
    ToneSources tones;
    arm (1, "default");
    auto& recording = s->getRecording();
    // The recording part reaches the system sound through these three functions. They are checked
    // first because calling an empty std::function throws.
    ASSERT_TRUE (recording.startSystemSound && recording.finishSystemSound && recording.describeSystemSound);
    EXPECT_EQ (recording.describeSystemSound ("notolva"), "Desktop audio, without Tolva's own");

    recording.startSystemSound (1.5);
    ASSERT_EQ (s->getSystemSound().getNumRecorders(), 1);
    tick (8, 1.5, 0.0);
    // Finishes directly, with the transport still marked as recording, where the other tests let
    // the update notice that it stopped.
    recording.finishSystemSound();

    ASSERT_EQ (items().size(), 1u);
    EXPECT_EQ (items()[0].lane, 1);
    EXPECT_NEAR (items()[0].start, 1.5, 0.002);
}

TEST_F (SystemSoundRecording, ATakeTooShortIsDeletedAndProblemsAndTheFallBackAreTold)
{
    ToneSources tones;
    arm (0, "notolva");
    arm (1, "notolva");
    startAt (0.0);
    s->getSystemSound().finishSystemSoundRecordings();     // stopped before any tick: under 0.05 s

    EXPECT_TRUE (items().empty());
    // A short take must leave no file behind either; checking the items alone would not show a
    // forgotten one.
    EXPECT_EQ (scratch.getFile().getChildFile ("Recordings").getNumberOfChildFiles (juce::File::findFiles), 0)
        << "the short takes were deleted";
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], juce::String (SessionSystemSound::cantLeaveOutNote)) << "one note however many lanes fall back";
}

TEST_F (SystemSoundRecording, WithoutASoundServerEachLaneSaysWhy)
{
    // ToneSources is left out on purpose: its tone needs no sound server, so the recorders would
    // start and there would be nothing to tell.
    devicetest::NoSoundServer none;
    arm (0, "default");
    arm (3, "default");
    startAt (1.0);

    EXPECT_FALSE (s->getSystemSound().isRecording());
    // The failures of both lanes are gathered into one message with a line for each, instead of
    // one message per lane.
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Couldn't record desktop audio:\nLane 1: " + juce::String (engine::LoopbackStream::noServerText)
                              + "\nLane 4: " + engine::LoopbackStream::noServerText);
}

TEST_F (SystemSoundRecording, AToneThePlayerPlaysIsOnTheTimelineWhereItWasHeard)
{
    devicetest::SoundServer server;
    ASSERT_TRUE (server.start()) << server.why().toStdString();

    settings["record.bitDepth"] = 32;
    arm (1, "default");

    // The transport's clock: it started recording at 2 s when t0 was the time.
    const double p = 2.0;
    // Taken just before the start, so that a clock value t lies at p + seconds (t - t0) on the
    // timeline. The ticks and the expected place below both use this.
    const auto t0 = engine::LoopbackStream::clockNow();
    s->getSystemSound().startSystemSoundRecording (p);
    ASSERT_TRUE (s->getSystemSound().isRecording()) << messages.joinIntoString ("\n");

    // A sweep 0.3 s into what the player plays, heard at `heard` on the clock.
    const int n = (int) (0.08 * rate);
    std::vector<float> sweep ((size_t) n);
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        // The phase is summed up step by step so that the pitch can glide from 500 towards 4000 Hz
        // without jumps. A sweep matches itself at one lag, where a steady tone would match again
        // one period later. The window fades both ends to zero.
        phase += juce::MathConstants<double>::twoPi * (500.0 + 3500.0 * i / n) / rate;
        sweep[(size_t) i] = (float) (0.5 * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1))) * std::sin (phase));
    }
    const int mark = (int) (0.3 * rate);
    // 0.3 s of silence, the 0.08 s sweep and 0.3 s of silence again, so that neither end of the
    // playback cuts the sweep.
    juce::AudioBuffer<float> signal (2, mark + n + (int) (0.3 * rate));
    signal.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            signal.setSample (c, mark + i, sweep[(size_t) i]);

    // The timer ticks on the message thread while the player plays on another.
    std::atomic<std::int64_t> heard { 0 };
    // `heard` is written on the player's thread, hence the atomic, and is read after the join.
    std::thread player ([&] { heard = server.play (signal, mark); });
    transport.recording = transport.playing = true;
    // 40 ticks of 20 ms last at least 0.8 s, longer than the 0.68 s being played.
    for (int i = 0; i < 40; ++i)
    {
        juce::Thread::sleep (20);
        transport.position = p + seconds (engine::LoopbackStream::clockNow() - t0);
        s->getSystemSound().updateSystemSoundRecorders();
    }
    player.join();
    ASSERT_GT (heard.load(), 0);
    // Leaves time for the last of the sound to arrive in the recorder before the take is closed.
    juce::Thread::sleep (100);
    s->getSystemSound().finishSystemSoundRecordings();

    const auto added = items();
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0].lane, 1);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (added[0].file).createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> b (1, (int) reader->lengthInSamples);
    // Reads the left channel alone; both channels were played with the same sweep.
    reader->read (&b, 0, b.getNumSamples(), 0, true, false);

    int best = -1;
    double bestSum = 0;
    // Tries each place where the whole sweep fits into the take and keeps the one with the largest
    // sum of products.
    for (int lag = 0; lag + n <= b.getNumSamples(); ++lag)
    {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += (double) b.getSample (0, lag + i) * sweep[(size_t) i];
        // The sum has to rise above zero, so a silent take leaves `best` at -1 and fails the check
        // after the loop.
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    ASSERT_GE (best, 0);

    // The item shows the file from `offset` on, so file time t lies at start + t - offset: with a
    // start of 2.0, an offset of 0.1 and the sweep 0.5 s into the file, it lies at 2.4.
    const double onTimeline = added[0].start + (double) best / rate - added[0].offset;
    const double expected = p + seconds (heard.load() - t0);
    EXPECT_NEAR (onTimeline, expected, 0.01) << "the sweep lies on the timeline where the transport was when it was heard";
}
