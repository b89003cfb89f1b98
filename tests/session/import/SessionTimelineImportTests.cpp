/*
 * Imports small hand-built timelines into a fresh session and checks the lanes, items, notes,
 * picture cuts and undo steps that result. The two helpers write silent WAV files and fill in
 * clips; each test collects these in a timeline, imports it with the timecode that is to become
 * session time zero, and compares the returned report with the model. Clip and cut times are
 * timeline seconds, so 3605 with a start of 3600 lands at 5 s. Undo entries and change messages
 * are counted before an import, or the history is cleared, because the tests check how many steps
 * an import adds, not just its result.
 */
#include "session/import/SessionTimelineImport.h"

#include "interchange/Timeline.h"
#include "tests/session/SessionTestEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // A mono WAV of `seconds` at 48 kHz; with a broadcast-wave time reference when given.
    juce::File writeWav (const juce::File& file, double seconds, double timeReferenceSeconds = -1)
    {
        // Stays empty for the default of -1, so a plain file carries no time reference. The
        // reference is stored in samples: 10 s becomes 480000.
        juce::StringPairArray metadata;
        if (timeReferenceSeconds >= 0)
            metadata = juce::WavAudioFormat::createBWAVMetadata ("", "", "", juce::Time(), (juce::int64) (timeReferenceSeconds * 48000), "");
        juce::WavAudioFormat wav;
        // The writer takes over the released stream. A JUCE file output stream appends to a file
        // that already exists, so each call needs a name not yet used in the scratch folder.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000, 1, 16, metadata, 0));
        juce::AudioBuffer<float> silence (1, (int) (seconds * 48000));
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
        // The writer is destroyed on return, which completes the WAV header and closes the file
        // before a caller imports it.
        return file;
    }

    // `start` and `end` are timeline seconds. `sourceIn` is an offset into the file unless
    // `timecode` is set; then it is on the same clock as the file's time reference, so 12 in a
    // file stamped 10 means 2 s in.
    Interchange::Clip clip (int track, double start, double end, const juce::File& file, double sourceIn = 0, bool timecode = false)
    {
        Interchange::Clip c;
        c.name = file.getFileName();
        c.track = track;
        c.start = start;
        c.end = end;
        c.file = file;
        c.sourceIn = sourceIn;
        c.sourceIsTimecode = timecode;
        return c;
    }
}

class SessionTimelineImport : public SessionTest {};

// One import carries every kind of clip, so the totals, the notes and the order of the items are
// checked together. The clips' indices matter, as the lines after the list change some of them by
// position.
TEST_F (SessionTimelineImport, PlacesTheChosenTimecodeAtZero)
{
    auto s = newSession();
    const auto lanesBefore = (int) s->getModel().lanes.size();
    const auto undoBefore = s->getUndo().getUndoEntries().size();
    const auto ten = writeWav (scratch.getFile().getChildFile ("ten.wav"), 10.0);
    const auto stamped = writeWav (scratch.getFile().getChildFile ("stamped.wav"), 10.0, 10.0);
    const auto unreadable = scratch.getFile().getChildFile ("broken.wav");
    unreadable.replaceWithText ("not audio");

    Interchange::Timeline t;
    // Track 1 has no clips and track 2 has no name: the first must get no lane, the second a name
    // made from its number.
    t.trackNames = { "Dialog", "", "" };
    t.warnings = { "A note of the reader." };
    t.clips = {
        clip (2, 3605, 3607, ten),                  // 5 s in
        clip (2, 3598, 3602, ten, 1.0),             // cut at 0: 2 s later into the file, 2 s shorter
        clip (0, 3590, 3595, ten),                  // ends before the start
        clip (0, 3600, 3615, ten, 3.0),             // longer than the file holds after 3 s
        clip (0, 3620, 3621, ten, 12.0),            // a plain offset past the end: 1 ms before it
        clip (0, 3630, 3630, ten),                  // plays nothing
        clip (0, 3640, 3642, stamped, 12.0, true),  // 2 s into a file that starts at 10 s
        clip (0, 3650, 3652, stamped, 9.0, true),   // before the file's start: a note, from its start
        clip (0, 3660, 3661, scratch.getFile().getChildFile ("gone.wav")),
        clip (0, 3670, 3671, unreadable),
    };
    t.clips[3].fadeIn = 4.0;                        // kept on the 7 s item
    t.clips[4].fadeIn = 4.0;                        // 4 s on a 1 ms item: the item's length
    t.clips[4].fadeOut = 1.0;
    t.clips[0].gainDb = -6.0f;
    // A negative fade must come out as 0.
    t.clips[0].fadeOut = -1.0;
    // With no clip name, the report of missing files has to fall back on the reel.
    t.clips[8].name = {};
    t.clips[8].reel = "Reel 8";

    const auto r = s->importTimeline (t, 3600.0);

    // Three track names but two lanes, since only tracks 0 and 2 have clips that can be placed.
    EXPECT_EQ (r.lanesAdded, 2);
    EXPECT_EQ (r.firstLane, lanesBefore);
    const auto& lanes = s->getModel().lanes;
    ASSERT_EQ ((int) lanes.size(), lanesBefore + 2);
    EXPECT_EQ (lanes[(size_t) lanesBefore].name, "Dialog");          // track 0 first
    EXPECT_EQ (lanes[(size_t) lanesBefore + 1].name, "A3");          // track 2, unnamed

    // The ten clips add up: six placed, two missing, one that ends before the start and one
    // without length.
    EXPECT_EQ (r.clips, 6);
    EXPECT_EQ (r.missingClips, 2);
    EXPECT_EQ (r.missing, juce::StringArray ({ "Reel 8", "broken.wav (can't be read)" }));
    // The import's own notes come first and the reader's warnings last.
    EXPECT_EQ (r.notes, juce::StringArray ({ "stamped.wav: its source timecode isn't inside the file, so the clip starts at the file's start",
                                             "1 clips play a part their file doesn't have (left out)",
                                             "1 clips end before the session's start (left out)",
                                             "A note of the reader." }));

    struct Expected { int lane; double start, offset, length, fadeIn, fadeOut; float gain; };
    // Listed in the order of the timeline's clips, not of the lanes; `lane` counts from the first
    // added lane. Second row: the clip starts 2 s before zero, so its offset is 1 + 2 = 3 and its
    // length 4 - 2 = 2. Fourth row: the fade-in takes the whole 1 ms, which leaves 0 for the
    // fade-out.
    const Expected expected[] = {
        { 1, 5, 0, 2, 0, 0, -6.0f },
        { 1, 0, 3, 2, 0, 0, 0 },
        { 0, 0, 3, 7, 4, 0, 0 },
        { 0, 20, 9.999, 0.001, 0.001, 0, 0 },
        { 0, 40, 2, 2, 0, 0, 0 },
        { 0, 50, 0, 2, 0, 0, 0 },
    };
    const auto& items = s->getModel().audioItems;
    ASSERT_EQ (items.size(), std::size (expected));
    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE ("item " + std::to_string (i));
        const auto& item = items[i];
        const auto& e = expected[i];
        EXPECT_EQ (item.lane, lanesBefore + e.lane);
        EXPECT_NEAR (item.start, e.start, 1e-9);
        EXPECT_NEAR (item.offset, e.offset, 1e-6);
        EXPECT_NEAR (item.length, e.length, 1e-6);
        EXPECT_NEAR (item.fadeIn, e.fadeIn, 1e-6);
        EXPECT_NEAR (item.fadeOut, e.fadeOut, 1e-6);
        EXPECT_EQ (item.edgeVolume, e.gain);
    }
    // One audio channel per timeline track, made for its first placed clip.
    EXPECT_EQ (items[0].channel, items[1].channel);
    // Items 2 and 5 are the first and last placed clips of track 0.
    EXPECT_EQ (items[2].channel, items[5].channel);
    EXPECT_NE (items[0].channel, items[2].channel);
    EXPECT_EQ (s->getModel().audioChannels[(size_t) items[2].channel].name, "Dialog");

    // One undo step that takes it all away again.
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), undoBefore + 1);
    ASSERT_TRUE (s->undo());
    EXPECT_TRUE (s->getModel().audioItems.empty());
    EXPECT_EQ ((int) s->getModel().lanes.size(), lanesBefore);
}

// Without clips or cuts the import must not even send a change message, and `firstLane` is -1
// because no lane was added.
TEST_F (SessionTimelineImport, AnEmptyTimelineChangesNothing)
{
    auto s = newSession();
    const auto messages = s->getChangeMessageCount();
    const auto r = s->importTimeline ({}, 0.0);
    EXPECT_EQ (r.clips, 0);
    EXPECT_EQ (r.lanesAdded, 0);
    EXPECT_EQ (r.firstLane, -1);
    EXPECT_EQ (s->getChangeMessageCount(), messages);
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty());
}

TEST_F (SessionTimelineImport, TheClipsAndThePictureCutsAreOneUndoStep)
{
    auto s = newSession();
    // This reference is read again after undo and redo, so it relies on both changing the model's
    // video in place.
    auto& video = s->editModel().video;
    video.fps = 25.0;
    video.duration = 20.0;
    video.cuts = { 1.0 };
    // One cut makes two shots, so there is one name more than there are cuts.
    video.shotNames = { "Old A", "Old B" };
    // Starts the count at zero, so the import alone accounts for the single entry expected below.
    s->clearUndoHistory();
    const auto lanesBefore = s->getModel().lanes.size();
    const auto steps = [&] { return s->getUndo().getUndoEntries().size(); };

    Interchange::Timeline t;
    t.file = scratch.getFile().getChildFile ("reel.edl");
    t.clips = { clip (0, 3601, 3603, writeWav (scratch.getFile().getChildFile ("two.wav"), 2.0)) };
    // The cut at 3600 falls on zero, where the first shot starts anyway: it only gives that shot
    // its name, yet counts as taken. The one at 3604 becomes the cut at 4.0.
    t.cuts = { { 3600.0, "Open" }, { 3604.0, "Wide" } };

    const auto messages = s->getChangeMessageCount();
    const auto r = importTimelineWithCuts (*s, t, 3600.0);
    EXPECT_EQ (r.clips, 1);
    EXPECT_EQ (r.cutsTaken, 2);
    EXPECT_EQ (video.cuts, (std::vector<double> { 4.0 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Open", "Wide" }));
    EXPECT_EQ (video.cutsFrom, "reel.edl");
    EXPECT_EQ (steps(), 1u);
    // Clips and cuts share one message too, so a listener never sees the one without the other.
    EXPECT_EQ (s->getChangeMessageCount(), messages + 1);

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (s->getModel().lanes.size(), lanesBefore);
    EXPECT_TRUE (s->getModel().audioItems.empty());
    EXPECT_EQ (video.cuts, (std::vector<double> { 1.0 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Old A", "Old B" }));
    EXPECT_TRUE (video.cutsFrom.isEmpty());

    ASSERT_TRUE (s->redo());
    EXPECT_EQ (s->getModel().lanes.size(), lanesBefore + 1);
    EXPECT_EQ (s->getModel().audioItems.size(), 1u);
    EXPECT_EQ (video.cuts, (std::vector<double> { 4.0 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Open", "Wide" }));
}

TEST_F (SessionTimelineImport, CutsWithoutClipsAreAStepOfTheirOwnOrNone)
{
    auto s = newSession();
    auto& video = s->editModel().video;
    video.duration = 20.0;
    s->clearUndoHistory();

    Interchange::Timeline t;
    t.title = "Reel 1";
    // 3700 - 3600 = 100 s, beyond the 20 s of video.
    t.cuts = { { 3700.0, "Past the end" } };
    EXPECT_EQ (importTimelineWithCuts (*s, t, 3600.0).cutsTaken, 0);
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty()) << "nothing fell inside the video";
    EXPECT_TRUE (video.cuts.empty());

    // The cut past the end stays in the list, so this also shows that it is skipped without
    // holding back the one at 10 s.
    t.cuts.insert (t.cuts.begin(), { 3610.0, "Inside" });
    EXPECT_EQ (importTimelineWithCuts (*s, t, 3600.0).cutsTaken, 1);
    EXPECT_EQ (video.cuts, (std::vector<double> { 10.0 }));
    // The timeline has no file here, so the title names where the cuts came from; in the test
    // above the file's name did.
    EXPECT_EQ (video.cutsFrom, "Reel 1");
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    ASSERT_TRUE (s->undo());
    EXPECT_TRUE (video.cuts.empty());
}
