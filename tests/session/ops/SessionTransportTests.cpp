// The Session's transport: Play/Stop with return-on-stop, Panic, the play mode
// and the loop, played on the stepped null device (its blocks run only when a
// test runs them, so no test races a clock), and the position readouts and
// timecode as tables of cases.

#include "tests/engine/devices/DeviceTestSupport.h"

#include "session/Session.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/import/SessionReaperImport.h"
#include "engine/hosting/PluginManager.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace
{
/** An instrument that counts, per MIDI channel, the all-notes-off and
    all-controllers-off messages that reach it on the audio thread. */
class ResetCounter : public engine::Plugin
{
public:
    // The same name registers the type with the plugin manager and lets addCounter create it, so
    // both must use this constant.
    static const char* xmlTypeName;
    explicit ResetCounter (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~ResetCounter() override {}

    juce::String getPluginType() override   { return xmlTypeName; }
    bool takesMidiInput() override          { return true; }
    bool takesAudioInput() override         { return false; }
    bool isSynth() override                 { return true; }
    int getNumOutputChannelsGivenInputs (int) override { return 2; }

    // Runs on the audio thread while the test thread reads the counts, hence the atomic counters
    // and nothing here that locks or allocates. The audio buffer is left untouched.
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        // A block can come without a MIDI buffer, and then there is nothing to count.
        if (rc.bufferForMidiMessages == nullptr)
            return;

        for (auto& m : *rc.bufferForMidiMessages)
        {
            // JUCE numbers channels 1 to 16 and gives 0 for a message that has none, such as a
            // sysex. Less one, that is 0 to 15 for the arrays, or -1, which the range check below
            // skips before it can index them.
            const auto channel = m.getChannel() - 1;

            if (! juce::isPositiveAndBelow (channel, 16))
                continue;

            // The rest, notes and other controllers included, lands in others, so a test can also
            // show that nothing but the two resets arrived.
            if (m.isAllNotesOff())
                notesOff[(size_t) channel].fetch_add (1);
            else if (m.isResetAllControllers())
                controllersOff[(size_t) channel].fetch_add (1);
            else
                others.fetch_add (1);
        }
    }

    // Leaves others out. One reset of both kinds on all sixteen channels adds 16 + 16 = 32, which
    // is the step the tests wait for. The counts are not cleared between resets, so a second one
    // brings the total to 64.
    int total() const
    {
        int n = 0;
        for (size_t c = 0; c < 16; ++c)
            n += notesOff[c].load() + controllersOff[c].load();
        return n;
    }

    std::array<std::atomic<int>, 16> notesOff {}, controllersOff {};
    std::atomic<int> others { 0 };
};

const char* ResetCounter::xmlTypeName = "testresetcounter";

// Gives each test a fresh Session at 120 bpm in 4/4 on the null device. A beat is thus 0.5 s and a
// bar 2 s, and the figures in the tests rest on that.
struct SessionTransportTest : public devicetest::DeviceFixture
{
    // Looked up by the setting callback at each request, so a test can change an entry after the
    // Session exists and later lookups see it.
    std::map<juce::String, juce::var> settings { { "project.tempo", 120.0 }, { "project.timeSig", "4/4" } };
    // Used as a folder, not as a file: SetUp creates it and TearDown deletes it with its contents.
    juce::TemporaryFile scratch;
    std::unique_ptr<Session> session;

    SessionTransportTest()
    {
        // Registered before SetUp builds a Session, so that addCounter can later create the plugin
        // by its type name.
        engine.getPluginManager().createBuiltInType<ResetCounter>();
    }

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        auto& env = SessionEnvironment::current();
        // The environment is shared by the whole process. Starting from a default one keeps values
        // set elsewhere out of this test.
        env = {};
        // Captures this, so the callback must not outlive the fixture. TearDown replaces the
        // environment for that reason.
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        // Both folders lie in the scratch folder, which keeps the tests off any samples or
        // templates installed on the machine.
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");

        openNullDevice();
        nullDevice()->setRealTime (false);      // the blocks run as fast as they can, one by one
        // Built after the environment is filled in, since the starting tempo and time signature
        // come from the settings. The two checks below stop a test whose arithmetic would
        // otherwise start from a wrong tempo or bar length.
        session = std::make_unique<Session> (engine);
        ASSERT_DOUBLE_EQ (session->getTempo().getBpm(), 120.0);
        ASSERT_EQ (session->getModel().beatsPerBar, 4.0);
        // The playback context is allocated, queued messages are delivered and two blocks run, so
        // that a test starts with the device already turning over.
        session->getEdit().getTransport().ensureContextAllocated();
        handlePendingMessages();
        runBlocks (2);
    }

    void TearDown() override
    {
        // The session is null if SetUp stopped early. Otherwise the transport is stopped while the
        // edit it belongs to is still there.
        if (session != nullptr)
            session->getEdit().getTransport().stop (false, true);

        // The order matters: the session goes first, while the settings callback is still in
        // place, then the environment that holds the callback, then the files.
        session.reset();
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }

    engine::TransportControl& transport()   { return session->getEdit().getTransport(); }
    SessionTransport& ops()                 { return session->getTransport(); }

    /** Plays on for this many seconds of the device's blocks. */
    void playFor (double seconds)
    {
        // Messages queued by the calls before this are delivered first, so their effect is in
        // place when the first block runs.
        handlePendingMessages();
        runBlocks (blocksFor (seconds));
    }

    // Adds a track at the end of the edit with a counter as the first plugin in its list. The
    // result is null if the plugin could not be made or inserted, so callers check it. The pointer
    // does not own the plugin and is good while the track keeps it.
    ResetCounter* addCounter (const juce::String& name)
    {
        auto t = session->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (session->getEdit()), nullptr, false);
        t->setName (name);
        return dynamic_cast<ResetCounter*> (t->pluginList.insertPlugin (engine::Plugin::create (ResetCounter::xmlTypeName), 0).get());
    }

    /** Runs blocks until every counter has the number of messages, or gives up. */
    bool runUntilCounted (const std::vector<ResetCounter*>& counters, int expected)
    {
        handlePendingMessages();
        // Messages are delivered again on each round, because a reset may depend on a callback
        // queued while blocks run. A total above the expected one passes too, so a test that needs
        // an exact number compares it afterwards.
        return runBlocksUntil ([&]
        {
            handlePendingMessages();
            for (auto* c : counters)
                if (c->total() < expected)
                    return false;
            return true;
        });
    }

    // Goes through the session's own tempo map. At 120 bpm beat 8 gives 4 s.
    double seconds (double beats) const { return session->getTempo().beatsToTime (beats); }
};
} // namespace

//==============================================================================
TEST_F (SessionTransportTest, StopReturnsToThePlayheadMovedWhilePlaying)
{
    // The transport takes seconds while setPlayheadBeats takes beats: 1.0 here is beat 2.
    transport().setPosition (1.0);
    ops().togglePlayback();
    ASSERT_TRUE (transport().isPlaying());
    EXPECT_DOUBLE_EQ (session->getPlayback().playbackStart, 1.0) << "Play remembers where it started";
    playFor (0.5);
    EXPECT_GT (transport().getPosition(), 1.0);

    // Counts the callback, which is due once for the move during playback and not at all for the
    // move after the stop.
    int stamps = 0;
    ops().onPlayheadMovedWhilePlaying = [&stamps] { ++stamps; };
    ops().setPlayheadBeats (8.0);                        // 4 s: 3 s on from where playing started
    EXPECT_EQ (stamps, 1);
    playFor (0.5);
    EXPECT_GT (transport().getPosition(), 4.0);

    ops().stop();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_DOUBLE_EQ (transport().getPosition(), 4.0) << "back to the moved-to place, not to 1 s";
    // -1 stands for no remembered start, as 0 is a valid place to start from.
    EXPECT_EQ (session->getPlayback().playbackStart, -1.0);

    ops().setPlayheadBeats (2.0);
    EXPECT_EQ (stamps, 1) << "a move at rest is no move while playing";
}

TEST_F (SessionTransportTest, WithoutReturnOnStopThePlayheadStaysAndAStopAtRestRewindsAndSilences)
{
    // The session already exists, so this works only if the setting is looked up later than
    // construction.
    settings["transport.returnOnStop"] = false;
    auto* a = addCounter ("A");
    auto* b = addCounter ("B");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    int stopAll = 0;
    ops().onStopAll = [&stopAll] { ++stopAll; };

    ops().togglePlayback();
    playFor (1.0);
    ops().togglePlayback();                              // Play/Stop stops while playing
    ASSERT_FALSE (transport().isPlaying());
    const auto stoppedAt = transport().getPosition();
    // Just under the 1 s played, as playback advances in whole blocks and need not cover the
    // second exactly.
    EXPECT_GT (stoppedAt, 0.9);
    EXPECT_EQ (stopAll, 0) << "a stop while playing silences nothing by itself";
    // A message sent by the stop would need blocks to reach the counter, so some are run before
    // the count is compared with 0.
    playFor (0.1);
    EXPECT_EQ (a->total(), 0);

    // The second stop finds the transport at rest. That is the case that rewinds to 0, calls
    // onStopAll and sends the resets to every track.
    ops().stop();
    EXPECT_EQ (transport().getPosition(), 0.0);
    EXPECT_EQ (stopAll, 1);
    ASSERT_TRUE (runUntilCounted ({ a, b }, 32));
    // runUntilCounted returns as soon as 32 is reached. These further blocks give a doubled reset
    // the time to show up in the exact counts below.
    playFor (0.1);

    for (auto* c : { a, b })
    {
        for (size_t channel = 0; channel < 16; ++channel)
        {
            EXPECT_EQ (c->notesOff[channel].load(), 1) << "channel " << channel + 1;
            EXPECT_EQ (c->controllersOff[channel].load(), 1) << "channel " << channel + 1;
        }
        EXPECT_EQ (c->total(), 32);
        EXPECT_EQ (c->others.load(), 0);
    }
}

TEST_F (SessionTransportTest, PanicSilencesEveryTrackAndLeavesThePosition)
{
    auto* a = addCounter ("A");
    ASSERT_NE (a, nullptr);
    int stopAll = 0;
    ops().onStopAll = [&stopAll] { ++stopAll; };
    // Beat 6 is 3 s. Panic at rest must leave the playhead there, unlike a stop at rest, which
    // rewinds.
    ops().setPlayheadBeats (6.0);

    ops().panic();
    EXPECT_EQ (stopAll, 1);
    ASSERT_TRUE (runUntilCounted ({ a }, 32));
    EXPECT_DOUBLE_EQ (transport().getPosition(), 3.0);

    // While playing as well, and the transport plays on.
    ops().togglePlayback();
    playFor (0.2);
    ops().panic();
    // 64 is the 32 of the first panic plus 32 more, since the counters run on.
    ASSERT_TRUE (runUntilCounted ({ a }, 64));
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_EQ (stopAll, 2);
    for (size_t channel = 0; channel < 16; ++channel)
        EXPECT_EQ (a->notesOff[channel].load(), 2) << "channel " << channel + 1;
}

TEST_F (SessionTransportTest, PatternModeLoopsWithTheSwitchOffAndSongModeThenPlaysOn)
{
    // A one-bar pattern: 2 s at 120 bpm.
    ops().setPlayMode (PlayMode::pattern);
    // The loop switch has not been turned on. Pattern mode loops regardless of it.
    EXPECT_TRUE (transport().looping);
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), 2.0);

    // Beat 1 is 0.5 s. Playing 2.5 s on would reach 3 s without a loop; wrapped at 2 s, the
    // playhead is near 1 s, inside the two bounds below.
    ops().setPlayheadBeats (1.0);
    ops().togglePlayback();
    playFor (2.5);
    EXPECT_LT (transport().getPosition(), 2.0) << "the pattern wrapped";
    EXPECT_GT (transport().getPosition(), 0.5);

    ops().setPlayMode (PlayMode::arrangement);                               // the switch is off
    EXPECT_FALSE (transport().looping);
    EXPECT_TRUE (transport().isPlaying()) << "the new mode plays on";
    playFor (3.0);
    // Changing the mode restarted playback from 0, so 3 s of blocks end near 3 s. Had the 2 s loop
    // survived, the position could not pass 2 s.
    EXPECT_GT (transport().getPosition(), 2.2) << "from 0, past the old pattern's end";

    // The switch on loops the song too, at once: 0..4 s, reached from about 3 s.
    ops().setLoopRange (0.0, 8.0);
    EXPECT_TRUE (transport().looping);
    // From about 3 s, two more seconds would reach 5 s. Wrapped at 4 s, that is about 1 s.
    playFor (2.0);
    EXPECT_LT (transport().getPosition(), 3.0) << "wrapped at 4 s";

    // Stop returns to where the new mode started playing, not into the old mode's place.
    ops().stop();
    EXPECT_EQ (transport().getPosition(), 0.0);

    // Values outside the enum are ignored, not clamped, so the mode set before stays.
    ops().setPlayMode ((PlayMode) 7);
    ops().setPlayMode ((PlayMode) -1);
    EXPECT_EQ (ops().getPlayMode(), PlayMode::arrangement) << "no such mode";
}

TEST_F (SessionTransportTest, SwitchingModeIsNoEditOfTheProject)
{
    session->setModified (false);
    // The number of undo entries is compared with the number before, so it doesn't matter whether
    // building the session left some.
    const auto steps = session->getUndo().getUndoEntries().size();
    ops().setPlayMode (PlayMode::pattern);
    ops().setPlayMode (PlayMode::arrangement);
    EXPECT_FALSE (session->isModified());
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), steps);
}

TEST_F (SessionTransportTest, ThePlayedRangeIsWholeBarsOfThePatternOrTheSong)
{
    // Writing to the model directly tells the transport nothing, so each change below is followed
    // by updatePlaybackRange or by a call that recomputes the range.
    auto& model = session->editModel();
    ASSERT_FALSE (model.sequences.empty());

    // The end of the note in beats and the bars expected, rounded up: 8.5 beats need three bars,
    // so the loop ends at beat 12, or 6 s. An end 1e-12 past the bar counts as rounding error and
    // opens no new bar.
    struct Case { const char* what; double noteEnd; double bars; };
    const Case cases[] = {
        { "empty", 0.0, 1 },
        { "8 beats", 8.0, 2 },
        { "8.5 beats", 8.5, 3 },
        { "just past a bar", 4.0 + 1.0e-12, 1 },
    };

    ops().setPlayMode (PlayMode::pattern);

    for (auto& c : cases)
    {
        auto& seq = model.sequences[(size_t) model.currentSequence];
        // Leaves one empty list of notes, which also removes the note of the case before.
        seq.notes.assign (1, {});

        // The empty case gets no note at all instead of one of zero length. It still plays one
        // bar.
        if (c.noteEnd > 0.0)
        {
            SessionRecords::Note n;
            n.start = 0.0;
            n.length = c.noteEnd;
            seq.notes[0].push_back (n);
        }

        ops().updatePlaybackRange();
        EXPECT_DOUBLE_EQ (transport().getLoopRange().getStart(), 0.0) << c.what;
        EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (c.bars * 4.0)) << c.what;
    }

    // Song mode: the latest placement, and an audio item playing later still.
    ops().setPlayMode (PlayMode::arrangement);
    // Starts the song with no placements, so that its end depends on the ones added here.
    model.placements.clear();
    SessionRecords::Placement p;
    p.start = 2.0;
    p.length = 3.0;                                      // ends at beat 5: two bars
    model.placements.push_back (p);
    ops().updatePlaybackRange();
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (8.0));

    // Audio items are placed in seconds, the placements above in beats, so the two ends must be
    // brought to one unit before the later one is taken.
    SessionRecords::AudioItem item;
    item.start = 8.0;
    item.length = 1.0;                                   // ends at 9 s = beat 18: five bars
    model.audioItems.push_back (item);
    ops().updatePlaybackRange();
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (20.0));
    // No update follows, so the loop still ends at beat 20 here. The setLoopRange call below has
    // to recompute it, and the result of beat 8 shows both that the item is gone and that the
    // empty range is not used.
    model.audioItems.clear();

    // A range with start equal to end is no range: the song plays.
    ops().setLoopRange (4.0, 4.0);
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (8.0));
}

TEST_F (SessionTransportTest, AReaperImportMakesItsItemsPartOfThePlayedSong)
{
    const auto folder = scratch.getFile().getChildFile ("reaper");
    folder.createDirectory();
    // Not a playable sound, just a file that exists under the name the project refers to. The
    // item's length comes from the LENGTH entry.
    folder.getChildFile ("hit.wav").replaceWithText ("RIFF");
    const auto rpp = folder.getChildFile ("Song.rpp");
    ASSERT_TRUE (rpp.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n"
                                      "  <TRACK\n    NAME Drums\n    <ITEM\n      POSITION 20\n      LENGTH 1\n"
                                      "      <SOURCE WAVE\n        FILE hit.wav\n      >\n    >\n  >\n>\n"));
    // With no range set, the loop covers the whole song, which makes the song's length readable
    // from the loop's end.
    ops().setLoopEnabled (true);
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (4.0)) << "an empty song is one bar";

    // The test doesn't call updatePlaybackRange afterwards: the import has to do this itself. 42
    // beats are 10.5 bars, rounded up to 11, so the loop ends at beat 44, or 22 s.
    const auto result = session->importReaperProject (rpp);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    ASSERT_FALSE (session->getModel().audioItems.empty());

    // The item ends at 21 s, beat 42: the song is eleven bars.
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (44.0));
}

TEST_F (SessionTransportTest, TheLoopRangeIsOrderedKeptInsideTheTimelineAndSwitchesTheLoopOn)
{
    const double huge = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The upper limit is asked of the tempo sequence, so the test holds no number of its own for
    // it.
    const double latest = session->getEdit().tempoSequence.getLatestBeat();

    struct Case { const char* what; double a, b; double start, end; };
    const Case cases[] = {
        { "reversed", 12.0, 4.0, 4.0, 12.0 },
        { "below zero", -2.0, 4.0, 0.0, 4.0 },
        { "both below zero", -8.0, -2.0, 0.0, 0.0 },
        { "far out", 4.0, huge, 4.0, latest },
        { "fractions", 1.25, 2.5, 1.25, 2.5 },
    };

    for (auto& c : cases)
    {
        // Switched off before each case, so that the loop being on afterwards is the work of
        // setLoopRange.
        ops().setLoopEnabled (false);
        ops().setLoopRange (c.a, c.b);
        const auto& pb = session->getPlayback();
        EXPECT_TRUE (pb.loopRangeSet) << c.what;
        EXPECT_TRUE (pb.loopEnabled) << c.what;
        EXPECT_TRUE (transport().looping) << c.what;
        EXPECT_DOUBLE_EQ (pb.loopRangeStart, c.start) << c.what;
        EXPECT_DOUBLE_EQ (pb.loopRangeEnd, c.end) << c.what;

        // With both ends below zero the stored range is 0 to 0. It counts as set, but an empty
        // range isn't played, so the transport's loop isn't compared with it.
        if (c.start < c.end)
        {
            EXPECT_DOUBLE_EQ (transport().getLoopRange().getStart(), seconds (c.start)) << c.what;
            EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), seconds (c.end)) << c.what;
        }
    }

    // Numbers that are no numbers change nothing.
    ops().setLoopRange (1.0, 3.0);
    // Each value is tried as the start and as the end. Infinities are refused as well, not
    // clamped: minus infinity does not become 0, whereas -2 in the table does.
    for (auto bad : { nan, inf, -inf })
    {
        ops().setLoopRange (bad, 2.0);
        ops().setLoopRange (0.5, bad);
        EXPECT_DOUBLE_EQ (session->getPlayback().loopRangeStart, 1.0);
        EXPECT_DOUBLE_EQ (session->getPlayback().loopRangeEnd, 3.0);
        ops().setPlayheadBeats (bad);
        EXPECT_TRUE (std::isfinite (transport().getPosition()));
    }

    // Clearing the range keeps the switch.
    ops().clearLoopRange();
    EXPECT_FALSE (session->getPlayback().loopRangeSet);
    EXPECT_TRUE (session->getPlayback().loopEnabled);
    EXPECT_TRUE (transport().looping);
    ops().setLoopEnabled (false);
    EXPECT_FALSE (transport().looping);

    // Beats from outside are kept inside the timeline.
    ops().setPlayheadBeats (-3.0);
    EXPECT_EQ (transport().getPosition(), 0.0);
    ops().setPlayheadBeats (huge);
    EXPECT_DOUBLE_EQ (transport().getPosition(), seconds (latest));
}

//==============================================================================
TEST_F (SessionTransportTest, ThePositionReadsInEveryFormat)
{
    const auto rate = devices.getSampleRate();
    ASSERT_GT (rate, 0.0);
    // Follows the sample rate of the device in use, and drops the fraction as the readout does.
    auto samples = [rate] (double t) { return juce::String ((juce::int64) std::floor (t * rate)); };
    auto& video = session->editModel().video;

    // Times where a wrong rounding shows: 75.5 s is 151 beats at 120 bpm (bar 38, beat 4).
    struct Case { double position, fps, startTimecode; juce::StringArray texts; };
    // A beat has 960 ticks: 0.1309 s is 0.2618 beats, or 251.3 ticks, cut to 251. The Seconds
    // format is the one that rounds, so the same time reads 0.131 s there and 00:00.130 in
    // milliseconds. A start timecode shifts just the sixth text.
    const Case cases[] = {
        { 0.0, 25.0, 0.0,
          { "1.1.000", "00:00", "00:00.000", "00:00:00", "00:00:00:00", "00:00:00:00", "0.000 s", "0 fr", "0" } },
        { 75.5, 25.0, 0.0,
          { "38.4.000", "01:15", "01:15.500", "01:15:12", "00:01:15:12", "00:01:15:12", "75.500 s", "1887 fr", samples (75.5) } },
        // A quarter of a beat and a bit: ticks are truncated, milliseconds too.
        { 0.1309, 25.0, 0.0,
          { "1.1.251", "00:00", "00:00.130", "00:00:03", "00:00:00:03", "00:00:00:03", "0.131 s", "3 fr", samples (0.1309) } },
        // The video's first frame is 1 h into the timecode.
        { 75.5, 25.0, 3600.0,
          { "38.4.000", "01:15", "01:15.500", "01:15:12", "00:01:15:12", "01:01:15:12", "75.500 s", "1887 fr", samples (75.5) } },
        // 29.97: frames counted at the real rate, numbered at 30.
        { 1.0, 29.97, 0.0,
          { "1.3.000", "00:01", "00:01.000", "00:00:29", "00:00:00:29", "00:00:00:29", "1.000 s", "29 fr", samples (1.0) } },
        { 1.01, 29.97, 0.0,
          { "1.3.019", "00:01", "00:01.010", "00:01:00", "00:00:01:00", "00:00:01:00", "1.010 s", "30 fr", samples (1.01) } },
        // A rate that is none reads as 25 everywhere, the video's timecode too.
        { 2.0, 0.0, 0.0,
          { "2.1.000", "00:02", "00:02.000", "00:02:00", "00:00:02:00", "00:00:02:00", "2.000 s", "50 fr", samples (2.0) } },
        { 2.0, std::numeric_limits<double>::quiet_NaN(), 0.0,
          { "2.1.000", "00:02", "00:02.000", "00:02:00", "00:00:02:00", "00:00:02:00", "2.000 s", "50 fr", samples (2.0) } },
        // An hour and a bit.
        { 3723.75, 25.0, 0.0,
          { "1862.4.480", "62:03", "62:03.750", "62:03:18", "01:02:03:18", "01:02:03:18", "3723.750 s", "93093 fr", samples (3723.75) } },
    };

    for (auto& c : cases)
    {
        transport().setPosition (c.position);
        video.fps = c.fps;
        video.startTimecode = c.startTimecode;
        // A row with a text missing would otherwise be compared with the empty string that
        // StringArray returns past its end.
        ASSERT_EQ (c.texts.size(), 9);

        for (int format = 0; format < 9; ++format)
            EXPECT_EQ (ops().getPositionText (format), c.texts[format])
                << SessionTransport::getTimeFormatNames()[format] << " at " << c.position << " s, " << c.fps << " fps";
    }

    // Far out: every readout stops at 10^9 s rather than wrapping.
    transport().setPosition (1.0e12);
    video.fps = 25.0;
    video.startTimecode = 0.0;
    // 10^9 s are 16666666 minutes and 40 s. The 25 × 10^9 frames don't fit in 32 bits, so the
    // count must be kept in a wider type. The first text is a blank that isn't compared; the bar
    // format is checked for its shape alone.
    const juce::StringArray far { "", "16666666:40", "16666666:40.000", "16666666:40:00", "277777:46:40:00",
                                  "277777:46:40:00", "1000000000.000 s", "25000000000 fr", samples (1.0e9) };
    EXPECT_TRUE (ops().getPositionText (0).matchesWildcard ("*.*.*", true)) << ops().getPositionText (0);
    for (int format = 1; format < 9; ++format)
        EXPECT_EQ (ops().getPositionText (format), far[format]) << SessionTransport::getTimeFormatNames()[format];
    transport().setPosition (0.0);

    // An index outside the nine formats, negative ones included, reads as an empty text and must
    // not reach the table of names.
    for (auto format : { -1, 9, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (ops().getPositionText (format), juce::String()) << format;

    EXPECT_EQ (SessionTransport::getTimeFormatNames(),
               juce::StringArray ({ "Bars.Beats.Ticks", "Minutes:Seconds", "Minutes:Seconds.Milliseconds", "Minutes:Seconds:Frames",
                                    "Hours:Minutes:Seconds:Frames", "Timecode (with video start)", "Seconds", "Frames", "Samples" }));
}

TEST_F (SessionTransportTest, WhileCountingInBeforeZeroTheBarsAndTheVideoTimecodeReadTheTimeBeforeIt)
{
    // Two beats of count-in from the start: the playhead begins a second before zero.
    engine.getPropertyStorage().setProperty (engine::SettingIDs::countInMode, 3);
    auto& video = session->editModel().video;
    video.fps = 25.0;
    video.startTimecode = 3600.0;
    transport().setPosition (0.0);
    transport().record (false, true);
    ASSERT_TRUE (transport().isRecording());
    // Two beats at 120 bpm are 1 s. No block runs between here and the readouts, so the playhead
    // stays at -1 s for all nine.
    ASSERT_DOUBLE_EQ (transport().getPosition(), -1.0);

    // Bar 0 of the count-in, beat 3 of it; the video's timecode a second before
    // its start; every other readout stays at zero.
    const juce::StringArray texts { "0.3.000", "00:00", "00:00.000", "00:00:00", "00:00:00:00", "00:59:59:00",
                                    "0.000 s", "0 fr", "0" };
    // -1 s is beat -2. Rounded down to whole bars that is the bar before the first, shown as 0,
    // and two beats into it, shown as beat 3. The video's timecode is 3600 - 1 = 3599 s, thus
    // 00:59:59:00.
    for (int format = 0; format < 9; ++format)
        EXPECT_EQ (ops().getPositionText (format), texts[format]) << SessionTransport::getTimeFormatNames()[format];

    transport().stop (true, false);
}

// formatTimecode is static and needs no session or device, so this is a plain test without the
// fixture.
TEST (SessionTimecode, FormatsFramesCountedAtTheRealRateAndNumberedAtTheRoundedOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { double seconds, fps; const char* text; };
    // The frame count is the time multiplied by the real rate and cut to a whole number. It is
    // then split by the rounded rate: 10 s at 23.976 are 239 frames, and at 24 to the second that
    // is 9 s and 23 frames. The case of 0.29 s at 100 needs a small allowance before the cut, or
    // it would read 28.
    const Case cases[] = {
        { 0.0, 25.0, "00:00:00:00" },
        { -5.0, 25.0, "00:00:00:00" },
        { -0.0001, 30.0, "00:00:00:00" },
        { 0.29, 100.0, "00:00:00:29" },                  // 0.29 × 100 is 28.999999999999996 in doubles
        { 0.0399, 25.0, "00:00:00:00" },
        { 3661.04, 25.0, "01:01:01:01" },
        { 86400.0, 24.0, "24:00:00:00" },                // no wrap at a day
        { 1.0, 29.97, "00:00:00:29" },
        { 1.01, 29.97, "00:00:01:00" },
        { 3600.0, 29.97, "00:59:56:12" },                // 107892 frames numbered at 30
        { 10.0, 23.976, "00:00:09:23" },
        { 1.0, 59.94, "00:00:00:59" },
        { 1.0, 0.4, "00:00:00:00" },                     // below one frame a second: numbered at 1
        { 1.0, 0.0, "00:00:01:00" },                     // no rate: 25
        { 1.0, -30.0, "00:00:01:00" },
        { 1.0, nan, "00:00:01:00" },
        { 1.0, inf, "00:00:01:00" },                     // not finite: 25
        { 1.0, 1.0e12, "00:00:01:00" },                  // kept at 1000
        { 1.0e12, 25.0, "277777:46:40:00" },             // kept at 10^9 s
        { nan, 25.0, "00:00:00:00" },
        { inf, 25.0, "00:00:00:00" },
    };

    for (auto& c : cases)
        EXPECT_EQ (SessionTransport::formatTimecode (c.seconds, c.fps), c.text) << c.seconds << " s at " << c.fps;
}

TEST (SessionTimecode, ParsesFourWholeNumbersAndRefusesEverythingElse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // A negative number of seconds marks a text or rate that must be refused.
    struct Case { const char* text; double fps, seconds; };
    // The fields are turned into frames at the rounded rate, then divided by the real one, so
    // 00:00:01:00 at 29.97 is 30 / 29.97 s, a little over a second. Unlike formatTimecode, which
    // falls back to 25 or limits the rate, parsing refuses a rate it cannot use.
    const Case cases[] = {
        { "01:02:03;04", 25.0, 3723.16 },
        { "01:02:03", 25.0, -1 },
        { "01:02:03:04:05", 25.0, -1 },
        { "  00:00:01:00\t", 25.0, 1.0 },
        { "00.00.10.12", 25.0, 10.48 },
        { "00 : 00 : 10 : 12", 25.0, 10.48 },
        { "00:00:01:00", 29.97, 30.0 / 29.97 },
        { "00:00:00:99", 25.0, 3.96 },                   // frames past the rate count on
        { "00:99:00:00", 25.0, 5940.0 },
        { "", 25.0, -1 },
        { ":::", 25.0, -1 },
        { "00::01:00", 25.0, -1 },
        { "aa:bb:cc:dd", 25.0, -1 },                     // not 0
        { "1x:00:00:00", 25.0, -1 },
        { "-1:00:00:00", 25.0, -1 },
        { "+1:00:00:00", 25.0, -1 },
        { "1e3:00:00:00", 25.0, -1 },
        { "0.5:00:00:00", 25.0, -1 },                    // five fields
        { "999999999:00:00:00", 25.0, 999999999.0 * 3600.0 },
        { "9999999999:00:00:00", 25.0, -1 },             // more than nine digits
        { "00:00:01:00", 0.0, -1 },
        { "00:00:01:00", -25.0, -1 },
        { "00:00:01:00", nan, -1 },
        { "00:00:01:00", 1.0e12, -1 },
    };

    for (auto& c : cases)
    {
        const auto got = SessionTransport::parseTimecode (c.text, c.fps);
        // A refusal must be exactly -1. A parsed time may be off by one part in 10^9, with 1e-9 s
        // as the least allowance, because the largest case is about 3.6 × 10^12 s, where doubles
        // are too coarse for a fixed one.
        if (c.seconds < 0)
            EXPECT_EQ (got, -1.0) << "'" << c.text << "' at " << c.fps;
        else
            EXPECT_NEAR (got, c.seconds, 1.0e-9 * std::max (1.0, c.seconds)) << "'" << c.text << "' at " << c.fps;
    }

    // What is formatted reads back to the start of its frame.
    for (auto fps : { 24.0, 25.0, 30.0 })
        for (auto t : { 0.0, 0.5, 59.99, 3599.96, 86399.0 })
        {
            // Formatting drops the part of a frame, so the way back gives the start of the frame:
            // 59.99 s at 25 is 1499.75 frames, and 1499 / 25 gives 59.96 s. The 1e-6 added below
            // keeps a product that should be whole, such as 3599.96 × 25 = 89999, from being cut
            // to the frame before.
            const auto back = SessionTransport::parseTimecode (SessionTransport::formatTimecode (t, fps), fps);
            EXPECT_NEAR (back, std::floor (t * fps + 1.0e-6) / fps, 1.0e-9) << t << " s at " << fps;
        }
}
