// The project fixtures, the model probes and the callbacks: a known layout
// read back, every broken reference named, the REAPER fragments byte for
// byte, and the small callbacks' answers.

#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/FeatureTestRunner.h"
#include "selftest/checks/FeatureTestTable.h"
#include "selftest/PluginProbes.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"

#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/support/ScopedVariable.h"
#include "ui/settings/KeyBindings.h"
#include "session/ops/SessionChannels.h"

#include <gtest/gtest.h>

namespace
{
using namespace FeatureTests;

// Puts the number together byte by byte, so neither the host's byte order nor the alignment of the
// offset matters. It does not check the offset; the tests assert the size of the block before they
// read from it.
juce::uint32 readLe32 (const juce::MemoryBlock& b, size_t at)
{
    auto* p = static_cast<const juce::uint8*> (b.getData()) + at;
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

TEST (ReaperFragments, AnEmptyStateWithoutHeaderHasOnlyTheHeaderLineAndTheClosingLine)
{
    const auto text = reaperVstChunk ({}, false);
    const auto lines = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (lines.size(), 2) << text;
    EXPECT_EQ (lines[1], "        AAAAAAAA");
    EXPECT_TRUE (lines[0].startsWith ("        "));
    juce::MemoryOutputStream header;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (header, lines[0].trim()));
    const auto bytes = header.getMemoryBlock();
    // Seven 32-bit fields and four 64-bit masks, 60 bytes. The offsets below follow from that: the
    // input masks fill 12 to 27, the output count sits at 28, the output masks fill 32 to 47 and
    // the chunk size comes at 48.
    ASSERT_EQ (bytes.getSize(), 7u * 4 + 4u * 8);
    EXPECT_EQ (readLe32 (bytes, 0), 0x12345678u);
    EXPECT_EQ (readLe32 (bytes, 4), 0xFEED5EEEu);
    EXPECT_EQ (readLe32 (bytes, 8), 2u);
    EXPECT_EQ (readLe32 (bytes, 12), 1u) << "the 64-bit input mask 1, low half";
    EXPECT_EQ (readLe32 (bytes, 28), 2u) << "outputs, after the two 64-bit input masks";
    EXPECT_EQ (readLe32 (bytes, 48), 0u) << "chunk size 0";
    EXPECT_EQ (readLe32 (bytes, 52), 1u);
}

TEST (ReaperFragments, TheSizeHeaderWrapsTheStateAndLongChunksAreCutInto128Characters)
{
    // The block starts zeroed, so the single 7 written next marks where the state begins inside
    // the wrapped chunk.
    juce::MemoryBlock state (300, true);
    static_cast<char*> (state.getData())[0] = 7;
    const auto lines = juce::StringArray::fromLines (reaperVstChunk (state, true).trimEnd());
    // 316 chunk bytes -> 424 Base64 characters -> 4 lines of at most 128.
    ASSERT_EQ (lines.size(), 1 + 4 + 1);
    // Only the first three chunk lines are full: 3 * 128 is 384, which leaves 40 characters for
    // the fourth.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (lines[i].trim().length(), 128);
    juce::String body;
    for (int i = 1; i < 5; ++i)
        body << lines[i].trim();
    juce::MemoryOutputStream chunk;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (chunk, body));
    const auto bytes = chunk.getMemoryBlock();
    // 8 bytes in front, the 300 of the state and 8 behind it. The state therefore starts at offset
    // 8, and the closing part at 308.
    ASSERT_EQ (bytes.getSize(), 316u);
    EXPECT_EQ (readLe32 (bytes, 0), 300u);
    EXPECT_EQ (readLe32 (bytes, 4), 1u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[8], 7);
    EXPECT_EQ (readLe32 (bytes, 308), 0u);
}

TEST (ReaperFragments, AnEqualiserStateOfTwoBands)
{
    const auto state = makeReaEqState ({ { 1, 1, 100.0, 2.0, 1.5 }, { 3, 0, 5000.0, 0.5, 0.7 } }, 0.8);
    // 8 bytes in front, two bands of 33 bytes and 32 bytes at the end. A band is two 32-bit
    // numbers, three doubles and one byte, which puts the first band's frequency at 8 + 4 + 4 =
    // 16.
    ASSERT_EQ (state.getSize(), 106u);
    EXPECT_EQ (readLe32 (state, 0), 33u);
    EXPECT_EQ (readLe32 (state, 4), 2u);
    EXPECT_EQ (readLe32 (state, 8), 1u);
    double frequency = 0.0;
    // Copied out instead of read through a cast pointer, because the bytes do not hold a double
    // object.
    std::memcpy (&frequency, static_cast<const char*> (state.getData()) + 16, 8);
    EXPECT_EQ (frequency, 100.0);
    EXPECT_EQ (static_cast<const juce::uint8*> (state.getData())[8 + 32], 1);
    // The first band ends with its single byte at offset 40, so the next one starts at 41, off any
    // 4-byte boundary.
    EXPECT_EQ (readLe32 (state, 8 + 33), 3u) << "the second band";
    EXPECT_EQ (readLe32 (state, 106 - 4), 2u);
    EXPECT_EQ (readLe32 (state, 106 - 8), 455u);
}

TEST (TestCallbacks, Answers)
{
    int total = 0;
    // The callbacks made here write into the caller's variables, so those must outlive them. This
    // one answers true to go on and refuses from half of the total: 4 of 10 passes, 5 of 10 does
    // not.
    auto halfway = stopHalfway (total);
    EXPECT_TRUE (halfway (4, 10));
    EXPECT_FALSE (halfway (5, 10));
    EXPECT_EQ (total, 10);

    int counter = 0;
    // The sense is reversed here: true means stop. Twenty calls go through and the 21st stops.
    auto stop = stopAfter20 (counter);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (stop());
    EXPECT_TRUE (stop());

    int value = 7;
    // The first call makes the action and the second runs it. The action is a temporary that is
    // gone by the next line, so the undo it returned has to work without it.
    auto undo = setToThreeWithUndo (value)();
    EXPECT_EQ (value, 3);
    undo();
    EXPECT_EQ (value, 7);

    juce::int64 bytes = 0;
    // Each call brings the bytes copied since the last one, not a running total, so 100 and 23 add
    // up to 123.
    auto progress = copyProgress (bytes);
    EXPECT_TRUE (progress (100));
    EXPECT_TRUE (progress (23));
    EXPECT_EQ (bytes, 123);
    EXPECT_FALSE (refuseCopy() (1));

    int done = 0, of = 0;
    EXPECT_TRUE (recordProgress (done, of) (3, 9));
    EXPECT_EQ (done, 3);
    EXPECT_EQ (of, 9);

    juce::String path;
    // An empty choice must leave the path empty and not reach for a first entry.
    keepFirstPath (path) ({});
    EXPECT_TRUE (path.isEmpty());
    keepFirstPath (path) ({ juce::File ("/a/b.wav"), juce::File ("/c.wav") });
    EXPECT_EQ (path, "/a/b.wav");
}

TEST (TestFixtures, ItemGainsAreRewrittenThroughTheWholeTree)
{
    // deep hangs below item, which has none of the gain properties, so the walk has to continue
    // through a node it does not change. The root carries them as well and is rewritten like its
    // descendants.
    juce::ValueTree root ("ROOT"), item ("ITEM"), deep ("ITEM"), plain ("ITEM");
    for (auto* t : { &root, &deep })
    {
        t->setProperty ("edgeVolume", 1, nullptr);
        t->setProperty ("waveVolume", 2, nullptr);
        t->setProperty ("knobGain", 3, nullptr);
    }
    plain.setProperty ("waveVolume", 2, nullptr);
    item.appendChild (deep, nullptr);
    root.appendChild (item, nullptr);
    root.appendChild (plain, nullptr);
    stripItemGains (root);
    for (auto* t : { &root, &deep })
    {
        EXPECT_EQ ((double) t->getProperty ("gain"), -4.5);
        EXPECT_FALSE (t->hasProperty ("edgeVolume") || t->hasProperty ("waveVolume") || t->hasProperty ("knobGain"));
    }
    EXPECT_TRUE (plain.hasProperty ("waveVolume")) << "an item without edgeVolume is left alone";
    EXPECT_FALSE (plain.hasProperty ("gain"));
}

TEST (TestFixtures, TheNamedTestActionsAppendToTheLog)
{
    juce::StringArray log;
    KeyBindings bindings;
    // The actions write to the log when they run, so the log is declared first and outlives the
    // bindings.
    withNamedTracks (log, bindings);
    // The order here is not alphabetical or that of the numbers, so the final comparison shows
    // that the log follows the calls.
    for (const auto* id : { "two", "one", "three" })
    {
        auto* action = bindings.findAction (id);
        ASSERT_NE (action, nullptr) << id;
        EXPECT_EQ (action->group, "Test");
        EXPECT_TRUE (action->keys.isEmpty());
        action->run();
    }
    EXPECT_EQ (bindings.findAction ("one")->label, "One");
    bindings.onParameter ("lane 2:vol", 1, 3.0);
    // Only the parameter's name reaches the log; the other two arguments leave no trace.
    EXPECT_EQ (log, juce::StringArray ({ "two", "one", "three", "param lane 2:vol" }));
}

TEST (TestProbes, PluginStateValues)
{
    // No state at all and a state without the parameter both give -999, so a caller cannot tell
    // the two apart by the value.
    EXPECT_EQ (stateParamValue (nullptr, "gain"), -999.0);
    auto xml = juce::parseXML ("<STATE><PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"gain\" value=\"-6\"/><PARAM id=\"gain\" value=\"9\"/></STATE>");
    // With two entries of the same id the first one counts, -6 and not 9.
    EXPECT_EQ (stateParamValue (xml.get(), "gain"), -6.0);
    EXPECT_EQ (stateParamValue (xml.get(), "Gain"), -999.0);
}

//==============================================================================
// What the runner ran, in order, and with which file.
juce::StringArray ran;
// Free functions cannot capture a test's locals, so these report through the shared list, which
// has to be cleared before each run.
bool passing (engine::Engine&) { ran.add ("passing"); return true; }
bool failing (engine::Engine&) { ran.add ("failing"); return false; }
bool withFile (engine::Engine&, const juce::File& f) { ran.add ("file " + f.getFullPathName()); return true; }

TEST (FeatureTestRunner, RunsThePresentTestsInTableOrderAndKeepsTheLastResult)
{
    // The failing entry stands before the passing one, so running both shows that a later success
    // replaces the earlier result. The last entry has no function, which is how a test missing
    // from the build looks.
    const std::vector<SelfTest::FeatureTest> table {
        { "--first-test", failing },
        { "--second-test", passing },
        { "--third-test", nullptr, withFile, true },
        { "--unbuilt-test" },
    };
    auto& engine = SessionTest::getEngine();
    juce::StringArray lines;
    const auto saved = SelfTest::console;
    SelfTest::console = [&lines] (const juce::String& l) { lines.add (l); };

    struct Case { const char* line; bool result; juce::StringArray order; };
    // Tests run in the order of the table whatever the order on the line, and unknown words are
    // passed over. A test that takes a file gets the rest of the line after its option, while an
    // option within that rest still starts its own test. A line that names no test at all counts
    // as failed.
    const Case cases[] {
        { "--second-test --first-test", true, { "failing", "passing" } },   // the earlier failure does not count
        { "--second-test x --first-test", true, { "failing", "passing" } },
        { "--first-test", false, { "failing" } },
        { "--third-test \"/a b/c.mid\" --first-test", true, { "failing", "file /a b/c.mid\" --first-test" } },
        { "--third-test /x.mid", true, { "file /x.mid" } },
        { "--second-test --unbuilt-test", false, { "passing" } },            // a missing test fails the run
        { "--nothing", false, {} },
    };
    for (const auto& c : cases)
    {
        ran.clear();
        lines.clear();
        EXPECT_EQ (SelfTest::runFeatureTestTable (engine, c.line, table), c.result) << c.line;
        EXPECT_EQ (ran, c.order) << c.line;
        // The message must appear exactly when the missing test was asked for, so both sides are
        // compared as true or false.
        EXPECT_EQ (lines.contains ("--unbuilt-test: not available in this build"), juce::String (c.line).contains ("unbuilt")) << c.line;
    }
    // The console is put back by hand, and the callback refers to a local list. Nothing in between
    // may leave the test early, which is why the loop uses EXPECT and not ASSERT.
    SelfTest::console = saved;

    // A test in the table whose option is not in the option list fails here. Adding a test also
    // changes the count below, and adding one at either end changes the names checked after it.
    for (const auto& test : FeatureTests::table())
        EXPECT_TRUE (SelfTest::featureTestOptions().contains (test.option)) << test.option;
    EXPECT_EQ (FeatureTests::table().size(), 27u);
    EXPECT_EQ (juce::String (FeatureTests::table().front().option), "--loudness-test");
    EXPECT_EQ (juce::String (FeatureTests::table().back().option), "--interchange-test");
}

//==============================================================================
class ModelProbes : public SessionTest {};

TEST_F (ModelProbes, ResetPlacementsGivesTheKnownLayout)
{
    auto session = newSession();
    // The known layout places items on lanes 0 and 1, so both lanes must exist before it is made.
    session->applyEdit ({}, [] (SessionModel& m)
    {
        while (m.lanes.size() < 2)
            m.lanes.emplace_back();
    });
    resetPlacements (*session);
    // Each entry is the lane, then @, then the start, and the entries are listed lane by lane.
    EXPECT_EQ (placementsText (*session), "0@0 0@4 0@10 1@6 1@12");
    EXPECT_TRUE (session->getModel().audioItems.empty());
    EXPECT_TRUE (session->getModel().automationClips.empty());
    juce::String problem;
    EXPECT_TRUE (checkModelReferences (*session, problem)) << problem;
    EXPECT_TRUE (problem.isEmpty());
}

TEST_F (ModelProbes, EveryBrokenReferenceIsNamed)
{
    struct Case
    {
        const char* problem;
        std::function<void (SessionModel&)> breakIt;
    };
    // Each case puts one kind of fault into a fresh project. The first also removes what sits on
    // lanes, so that the missing lanes are the only thing left to name. Inserts are numbered from
    // 1 up to their count, so count + 1 is the first number out of range.
    const std::vector<Case> cases {
        { "no Track", [] (SessionModel& m) { m.lanes.clear(); m.placements.clear(); m.audioItems.clear(); m.automationClips.clear(); } },
        { "placement", [] (SessionModel& m) { SessionRecords::Placement p; p.lane = 99; p.length = 1; m.placements.push_back (p); } },
        { "placement", [] (SessionModel& m) { SessionRecords::Placement p; p.length = 0; m.placements.push_back (p); } },
        { "audio item", [] (SessionModel& m) { SessionRecords::AudioItem i; i.channel = 99; m.audioItems.push_back (i); } },
        { "automation clip", [] (SessionModel& m) { SessionRecords::AutomationClip c; c.lane = 99; m.automationClips.push_back (c); } },
        { "lane mixer", [] (SessionModel& m) { m.lanes.front().mixer = (int) m.inserts.size() + 1; } },
        { "lane send", [] (SessionModel& m) { SessionRecords::Send s; s.kind = 0; s.dest = 99; m.lanes.front().sends.push_back (s); } },
    };
    for (const auto& c : cases)
    {
        auto session = newSession();
        ASSERT_FALSE (session->getModel().lanes.empty());
        juce::String problem;
        // Checked before the damage as well, so that a failure afterwards can only come from the
        // case's own edit.
        ASSERT_TRUE (checkModelReferences (*session, problem)) << "a new project is sound: " << problem;
        session->applyEdit ({}, c.breakIt);
        EXPECT_FALSE (checkModelReferences (*session, problem)) << c.problem;
        EXPECT_EQ (problem, c.problem);
    }

    // The other side of the boundary in the lane mixer case: the count itself is still a valid
    // number.
    auto session = newSession();
    session->applyEdit ({}, [] (SessionModel& m) { m.lanes.front().mixer = (int) m.inserts.size(); });
    juce::String problem;
    EXPECT_TRUE (checkModelReferences (*session, problem)) << "a lane on the last insert is sound: " << problem;
}

TEST_F (ModelProbes, LaneTextsAndLookUps)
{
    auto session = newSession();
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.lanes.resize (2);
        m.lanes[0].name = "Drums";
        m.lanes[0].mixer = 0;
        m.lanes[1].name = "Bass";
        m.lanes[1].mixer = 0;
        // This switch shows up as the "off:" in front of the mixer numbers below.
        m.routeToMixer = false;
    });
    EXPECT_EQ (laneNames (*session), "Drums Bass");
    EXPECT_EQ (laneIndex (*session, "Bass"), 1);
    EXPECT_EQ (laneIndex (*session, "bass"), -1) << "names match exactly";
    // A lane that does not exist gives -1, which stays distinct from 0, the mixer number both
    // lanes really have here.
    EXPECT_EQ (laneMixer (*session, "Nothing"), -1);
    EXPECT_EQ (laneMixerText (*session), "off: 0 0");
    EXPECT_EQ (joinInts ({ 3, 1, 2 }), "3,1,2");
    EXPECT_EQ (insertOnPattern (*session).length(), 7);
}
} // namespace

namespace
{
class ProjectRenders : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The renders and the tones go into this test's own temporary folder.
        tmp = std::make_unique<testsupport::ScopedVariable> ("TMPDIR", scratch.getFile().getFullPathName());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the variable goes back before the base class takes
        // down its own part.
        tmp.reset();
        SessionTest::TearDown();
    }
    // Held through a pointer because it can only be made once the base class has its scratch
    // folder, and has to go before that class is torn down.
    std::unique_ptr<testsupport::ScopedVariable> tmp;
};

TEST_F (ProjectRenders, TheFirstSecondOfTheMasterIsReadBackAsPeaks)
{
    auto session = newSession();
    const auto tone = FeatureTests::writeTone ("tolva_render_tone.wav", 2, 2.0, 0.25f);
    // addAudioItem answers with the index of the new item, or a negative number when it could not
    // add the file.
    ASSERT_GE (session->getItems().getAudio().addAudioItem (tone, 0, 0.2), 0);

    // -1 renders the master, while a positive number renders the stem of that insert. After the
    // name come the switches for split files and for folding to mono, then the normalising mode
    // and its target in dB.
    const auto r = FeatureTests::renderToTempWav (*session, -1, "selftest_master", false, false, 0, 0.0f);
    ASSERT_EQ (r.channels, 2);
    ASSERT_EQ (r.peaks.size(), 2u);
    // The name passed in gets the prefix "tolva_" and the ending ".wav", so two renders with the
    // same name share a file.
    EXPECT_EQ (r.file, FeatureTests::temporaryFolder().getChildFile ("tolva_selftest_master.wav"));
    EXPECT_GT (r.peaks[0], 0.1f);
    // The tolerance is one percent of the peak itself, so it holds whatever gain the master
    // applies.
    EXPECT_NEAR (r.peaks[0], r.peaks[1], r.peaks[0] * 0.01f) << "the tone sits in the middle";

    const auto impulse = FeatureTests::writeImpulseWav ("tolva_render_impulse.wav", 48000.0);
    auto clicks = newSession();
    ASSERT_GE (clicks->getItems().getAudio().addAudioItem (impulse, 0, 0.0), 0);
    // 24000 samples are half a second at 48 kHz.
    EXPECT_EQ (FeatureTests::renderImpulsePosition (*clicks, 3, "selftest_click"), 24000) << "the click lands where it is in the file";
    float peak = 0.0f;
    EXPECT_EQ (FeatureTests::loudestSampleIndex (*clicks, "selftest_loudest", peak), 24000);
    EXPECT_GT (peak, 0.3f);
}

TEST_F (ProjectRenders, SilenceStemsAndSplitsHaveTheirSentinels)
{
    auto session = newSession();
    const auto tone = FeatureTests::writeTone ("tolva_render_late.wav", 2, 1.0, 0.5f);
    ASSERT_GE (session->getItems().getAudio().addAudioItem (tone, 0, 1.5), 0);
    const auto late = FeatureTests::renderToTempWav (*session, -1, "selftest_late", false, false, 0, 0.0f);
    ASSERT_EQ (late.channels, 2);
    EXPECT_EQ (late.peaks[0], 0.0f) << "content after 1 s renders to silence";
    EXPECT_EQ (late.peaks[1], 0.0f);
    // The same project gave exactly 0 just above: that render stops after one second, before the
    // tone begins.
    EXPECT_NEAR (FeatureTests::renderInstrumentPeak (*session, "selftest_inst"), 0.5f, 1e-5f)
        << "2 s take in the tone, whose peak is its amplitude";

    FeatureTests::RenderOptions split;
    // Splitting writes a file for each channel under other names, so there is nothing to read back
    // as "split.wav" and the buffer comes back with no channels.
    split.splitMono = true;
    EXPECT_EQ (FeatureTests::renderMasterToBuffer (*session, scratch.getFile(), split, "split.wav").getNumChannels(), 0)
        << "no single file: an empty buffer";
}
} // namespace

namespace
{
// Built on ProjectRenders for its redirected temporary folder, since a tone is written here too.
class ModelTexts : public ProjectRenders {};

TEST_F (ModelTexts, NotesChannelsClipsAndHistoryReadBack)
{
    auto session = newSession();
    session->getChannels().addKeysChannel (0);
    session->getChannels().addKeysChannel (0);
    ASSERT_EQ (session->getModel().channels.size(), 2u);
    session->getChannels().setChannelEnabled (1, false);
    // Adding and switching channels may leave steps of their own. Clearing them gives the history
    // text below a known start.
    session->clearUndoHistory();
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.currentSequence = 0;
        auto& lists = m.sequences.front().notes;
        // The note lists are matched to channels by index, so there must be one for each channel
        // before list 0 is filled.
        lists.resize (m.channels.size());
        lists[0].clear();
        SessionRecords::Note a, b;
        a.start = 0.5;
        a.velocity = 90;
        b.start = 2.0;
        b.velocity = 127;
        lists[0] = { a, b };
    });
    // Each note is its start, a colon and its velocity, with a space after the last one as well.
    EXPECT_EQ (notesText (*session), "0.5:90 2:127 ");
    EXPECT_EQ (channelOnPattern (*session), "10");
    EXPECT_EQ (midiClipCount (*session), 0) << "no placement plays the notes";
    // The first and the last separator being at the same place means there is at most one. The
    // next check rules out that both searches found nothing.
    EXPECT_EQ (historyText (*session).indexOf (" | "), historyText (*session).lastIndexOf (" | ")) << "the start and one edit";
    EXPECT_NE (historyText (*session).indexOf (" | "), -1);

    const auto tone = FeatureTests::writeTone ("tolva_probe_tone.wav", 2, 1.0, 0.25f);
    ASSERT_GE (session->getItems().getAudio().addAudioItem (tone, 0, 0.5), 0);
    // The audio item raises only the second number of the pair.
    EXPECT_EQ (countItemClips (*session, 0), std::make_pair (0, 1));
    EXPECT_EQ (countItemClips (*session, 1), std::make_pair (0, 0));
    EXPECT_TRUE (videoSoundClips (*session).empty()) << "no video sound channel";
}

TEST_F (ModelTexts, SavedAudioItemFilesInFileOrder)
{
    const auto saved = scratch.getFile().getChildFile ("saved.tlv");
    saved.replaceWithText ("<TOLVA_PROJECT><AUDIOITEMS><ITEM file=\"b.wav\"/><ITEM file=\"/x/a.wav\"/></AUDIOITEMS></TOLVA_PROJECT>");
    // The names come back as they are written in the file, neither sorted nor resolved against the
    // project's folder.
    EXPECT_EQ (audioItemFiles (saved), juce::StringArray ({ "b.wav", "/x/a.wav" }));
    const auto junk = scratch.getFile().getChildFile ("junk.tlv");
    junk.replaceWithText ("not a project <");
    // A file that does not parse gives an empty list, the same answer as a project without audio
    // items.
    EXPECT_TRUE (audioItemFiles (junk).isEmpty());
}
} // namespace

namespace
{
// The render job behind the project renders: a stem, split and folded files,
// and the resampling quality all reach the files written.
TEST_F (ProjectRenders, StemsSplitAndFoldedFilesComeFromTheRenderJob)
{
    auto session = newSession();
    // The stem below needs an insert 1 to exist, and the item's channel is sent to it.
    session->getInserts().addInsert();
    const auto tone = FeatureTests::writeTone ("tolva_render_stem.wav", 2, 2.0, 0.25f);
    const int item = session->getItems().getAudio().addAudioItem (tone, 0, 0.0);
    ASSERT_GE (item, 0);
    // addAudioItem returned the item's index, not its channel, so the channel is looked up in the
    // model.
    session->getSends().setAudioChannelInsert (session->getModel().audioItems[(size_t) item].channel, 1);

    const auto stem = FeatureTests::renderToTempWav (*session, 1, "selftest_stem", false, false, 0, 0.0f);
    ASSERT_EQ (stem.channels, 2) << "the stem of insert 1";
    EXPECT_NEAR (stem.peaks[0], 0.25f, 0.03f);
    EXPECT_NEAR (stem.peaks[1], 0.25f, 0.03f);

    const auto split = FeatureTests::renderToTempWav (*session, -1, "selftest_split", true, false, 0, 0.0f);
    // The channels of both files are counted together, and the peaks follow in the same order,
    // left then right.
    ASSERT_EQ (split.channels, 2) << "two mono files";
    ASSERT_EQ (split.peaks.size(), 2u);
    EXPECT_GT (split.peaks[0], 0.1f);
    EXPECT_NEAR (split.peaks[0], split.peaks[1], 0.01f);
    EXPECT_EQ (split.file.getFileName(), "tolva_selftest_split.R.wav") << "the right channel's file comes last";

    const auto folded = FeatureTests::renderToTempWav (*session, -1, "selftest_fold", false, true, 1, -6.0f);
    ASSERT_EQ (folded.channels, 1) << "one mono file";
    // -6 dB is a gain of about 0.501. The tone was written at 0.25, so the render has to raise it
    // to get there.
    EXPECT_NEAR (folded.peaks[0], juce::Decibels::decibelsToGain (-6.0f), 0.01f) << "normalised to its peak target";

    // One past the last insert. The refusal shows as 0 channels, which callers must check before
    // they read a peak.
    EXPECT_EQ (FeatureTests::renderToTempWav (*session, (int) session->getModel().inserts.size() + 1, "selftest_nothing", false, false, 0, 0.0f).channels, 0)
        << "an insert that does not exist renders nothing";
}

TEST_F (ProjectRenders, TheResamplingQualityReachesTheRender)
{
    auto session = newSession();
    // At 44.1 kHz the file has to be resampled for the 48 kHz render; without that step the
    // quality setting would have nothing to act on.
    const auto impulse = FeatureTests::writeImpulseWav ("tolva_render_44k.wav", 44100.0);
    ASSERT_GE (session->getItems().getAudio().addAudioItem (impulse, 0, 0.0), 0);

    FeatureTests::RenderOptions o;
    o.bitDepth = 32;
    o.resamplingQuality = 0;
    const auto plain = FeatureTests::renderMasterToBuffer (*session, scratch.getFile(), o, "q0.wav");
    o.resamplingQuality = 3;
    const auto sinc = FeatureTests::renderMasterToBuffer (*session, scratch.getFile(), o, "q3.wav");
    // One second at 48 kHz. Both lengths are asserted because the loop below reads both buffers by
    // the length of one.
    ASSERT_EQ (plain.getNumSamples(), 48000);
    ASSERT_EQ (sinc.getNumSamples(), 48000);
    float difference = 0.0f;
    for (int i = 0; i < sinc.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (sinc.getSample (0, i) - plain.getSample (0, i)));
    EXPECT_GT (difference, 1.0e-4f) << "a 44.1 kHz click resampled two ways comes out two ways";
    // Resampling can spread the click over its neighbours, so the loudest sample may lie up to two
    // away.
    EXPECT_NEAR (FeatureTests::renderImpulsePosition (*session, 3, "selftest_44k"), 24000, 2)
        << "half a second in, at the render's rate";
}

// A channel whose clips went stale behind the rebuild's back: the skip of an
// unchanged channel keeps them, and only a rebuild from nothing mends them.
TEST_F (ModelProbes, AFullRebuildFindsClipsTheSkipsLeftStale)
{
    auto session = newSession();
    session->getChannels().addKeysChannel (0);
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.currentSequence = 0;
        auto& lists = m.sequences.front().notes;
        lists.resize (m.channels.size());
        SessionRecords::Note n;
        n.note = 60;
        n.start = 0.0;
        n.length = 1.0;
        n.velocity = 100;
        lists[0] = { n };
        // Without a placement the sequence would not be played and the track would have no clip to
        // compare.
        SessionRecords::Placement p;
        p.lane = 0;
        p.length = 4.0;
        m.placements = { p };
    });
    session->getChannels().refreshAllChannels();
    auto* track = session->getModel().channels.front().track;
    ASSERT_NE (track, nullptr);
    ASSERT_EQ (track->getNumClips(), 1);
    // The description of the correct clip, kept so that the end of the test can tell whether the
    // rebuild restored it.
    const auto built = session->describeTrackClips (*track);

    juce::StringArray lines;
    const auto saved = SelfTest::console;
    SelfTest::console = [&lines] (const juce::String& l) { lines.add (l); };

    bool pass = true;
    FeatureTests::compareWithFullRebuild (pass, *session, "clean");
    EXPECT_TRUE (pass);
    // One line for the note channels and one for the audio channels.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("stress: clean: every channel's clips are what a full rebuild makes")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("0 of 1 differ")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("...and every audio channel's")) << lines[1];

    // The clip now plays another note while claiming to play the model's.
    auto* midi = dynamic_cast<engine::MidiClip*> (track->getClips().getFirst().get());
    ASSERT_NE (midi, nullptr);
    // These changes go straight to the clip and not through applyEdit, so the model stays as it
    // was and nothing tells the session that the channel needs work.
    midi->getSequence().clear (nullptr);
    midi->getSequence().addNote (72, 0.0, 1.0, 50, 0, nullptr);
    midi->state.setProperty ("tolvaSig", "stale", nullptr);
    const auto stale = session->describeTrackClips (*track);
    // If the description did not show the new note, the comparisons after this would pass without
    // proving anything.
    ASSERT_NE (stale, built);
    session->getChannels().refreshAllChannels();
    EXPECT_EQ (session->describeTrackClips (*track), stale) << "an unchanged channel is skipped";

    lines.clear();
    // A failed check only clears the flag, so it is set again before the second comparison; the
    // lines are emptied for the same reason.
    pass = true;
    FeatureTests::compareWithFullRebuild (pass, *session, "stale");
    EXPECT_FALSE (pass);
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("  channel 0 differs at ")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("1 of 1 differ")) << lines.joinIntoString ("\n");
    // The comparison is not read-only: it runs the full rebuild, so afterwards the track holds the
    // rebuilt clips.
    EXPECT_EQ (session->describeTrackClips (*track), built) << "the full rebuild made the model's clip";

    SelfTest::console = saved;
}

TEST_F (ProjectRenders, AFileBroughtInIsTheOneTheProjectUses)
{
    auto session = newSession();
    const auto tone = FeatureTests::writeTone ("tolva_import_tone.wav", 2, 0.5, 0.25f);
    // The answer is the path the project now uses, and an empty one means the file was refused.
    const auto path = FeatureTests::addFileToSession (*session, tone, 0);
    ASSERT_TRUE (path.isNotEmpty());
    EXPECT_TRUE (juce::File (path).existsAsFile()) << path;

    // The name ends in .wav, so the refusal has to come from the contents.
    const auto junk = scratch.getFile().getChildFile ("junk.wav");
    junk.replaceWithText ("not a sound");
    EXPECT_TRUE (FeatureTests::addFileToSession (*session, junk, 0).isEmpty()) << "a file the project cannot play is refused";
}

TEST_F (ProjectRenders, TheBrightnessOfAFrameAtATime)
{
    const auto film = scratch.getFile().getChildFile ("black-then-white.mp4");
    // One second of black and one of white at 25 frames a second, so frames 0 to 24 are black and
    // frame 25, at 1.0 s, is the first white one. An empty answer from run means success.
    ASSERT_TRUE (FFmpeg::run ({ "-f", "lavfi", "-i", "color=c=black:s=160x120:r=25:d=1",
                                "-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=1",
                                "-filter_complex", "[0][1]concat=n=2:v=1:a=0", "-pix_fmt", "yuv420p",
                                film.getFullPathName() }).isEmpty());
    const auto info = FFmpeg::probe (film);
    ASSERT_TRUE (info.ok) << info.error;
    // The limits of 0.1 and 0.9 leave room for what lossy coding and colour conversion do to pure
    // black and white.
    EXPECT_LT (FeatureTests::frameBrightness (film, info, 0.5), 0.1);
    EXPECT_GT (FeatureTests::frameBrightness (film, info, 1.5), 0.9);
    // 0.96 is 24 / 25, the start of the last black frame. A search that lands one frame late would
    // read white.
    EXPECT_LT (FeatureTests::frameBrightness (film, info, 0.96), 0.1) << "the last black frame, not the first white one";

    FFmpeg::MediaInfo none;
    // -1 lies outside the range of brightness, so a film that cannot be read is not taken for a
    // black frame.
    EXPECT_EQ (FeatureTests::frameBrightness (scratch.getFile().getChildFile ("absent.mp4"), none, 0.0), -1.0);
}
} // namespace
