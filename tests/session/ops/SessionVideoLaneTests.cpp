// The video lane: the item made for the whole video, what the picture shows
// under crossfading items, cuts taken from a timeline's picture events, and the
// video's sound channel with its level and mute.

#include "tests/session/ops/ItemsTestSession.h"

#include "engine/hosting/VolumeAndPanPlugin.h"
#include "session/ops/SessionVideoLane.h"

// Gives each test a session whose video record names an existing file at 25 fps. The file holds
// plain text with no picture to measure, so a test that needs a duration writes it into the record
// itself.
class VideoLane : public ItemsTest
{
protected:
    std::unique_ptr<Session> s;

    void SetUp() override
    {
        ItemsTest::SetUp();
        s = newItemsSession();
        auto clip = scratch.getFile().getChildFile ("clip.mp4");
        clip.replaceWithText ("a video");
        s->editModel().video.file = clip.getFullPathName();
        s->editModel().video.fps = 25.0;
    }

    void TearDown() override
    {
        // The session goes before the base class takes down what it set up, the reverse of SetUp.
        // The first test also calls both by hand, so they must stand being run several times over.
        s.reset();
        ItemsTest::TearDown();
    }

    // Appends a video item straight to the model and needs the video lane to exist already. The
    // returned reference points into the vector, so the next call may leave it dangling; use it at
    // once. It hides ItemsTest::addItem, which has to be called with its class name.
    SessionRecords::AudioItem& addItem (double start, double length, double offset)
    {
        SessionRecords::AudioItem item;
        item.video = true;
        item.file = s->getModel().video.file;
        item.lane = s->getVideoLane().getVideoLaneIndex();
        item.start = start;
        item.length = length;
        item.offset = offset;
        s->editModel().audioItems.push_back (item);
        return s->editModel().audioItems.back();
    }
};

TEST_F (VideoLane, TheLanesItemCoversTheVideoFromItsOffset)
{
    struct Case { double offset, duration; int pull; double start, itemOffset, length; };
    // With an offset of -3 the item starts at 0, skips 3 s of the video and keeps 10 - 3 = 7 s. A
    // pull of 1 divides the length by 1.001. A video of 0.02 s still gets one whole frame, 1 / 25
    // = 0.04 s.
    for (auto c : { Case { 2.0, 10.0, 0, 2.0, 0.0, 10.0 },
                    Case { -3.0, 10.0, 0, 0.0, 3.0, 7.0 },
                    Case { 0.0, 10.0, 1, 0.0, 0.0, 10.0 / 1.001 },
                    Case { 0.0, 0.02, 0, 0.0, 0.0, 0.04 } })
    {
        // GoogleTest has already run SetUp once and runs TearDown once more at the end. The extra
        // pair here gives each case a session without a video lane, as a second lane is refused.
        SetUp();
        auto& video = s->editModel().video;
        video.offset = c.offset;
        video.duration = c.duration;
        video.pull = c.pull;
        const auto lanesBefore = s->getModel().lanes.size();

        ASSERT_TRUE (s->getVideoLane().addVideoLane());
        const int lane = s->getVideoLane().getVideoLaneIndex();
        ASSERT_EQ (lane, (int) lanesBefore);
        EXPECT_EQ (s->getModel().lanes[(size_t) lane].name, "Video");
        EXPECT_EQ (s->getModel().lanes[(size_t) lane].height, 64);
        EXPECT_EQ (s->getModel().lanes[(size_t) lane].colour, juce::Colour (SessionVideoLane::laneColour));

        const auto items = s->getVideoLane().getVideoEditItems();
        ASSERT_EQ (items.size(), 1u);
        const auto& item = s->getModel().audioItems[(size_t) items[0]];
        EXPECT_DOUBLE_EQ (item.start, c.start) << c.offset;
        EXPECT_DOUBLE_EQ (item.offset, c.itemOffset) << c.offset;
        EXPECT_DOUBLE_EQ (item.length, c.length) << c.offset;
        EXPECT_EQ (s->getModel().audioChannels[(size_t) item.channel].name, "Video edit");

        EXPECT_FALSE (s->getVideoLane().addVideoLane()) << "one video lane";
        TearDown();
    }
}

TEST_F (VideoLane, NoLaneWithoutTheFileOrItsLength)
{
    s->editModel().video.duration = 0.0;
    EXPECT_FALSE (s->getVideoLane().addVideoLane());
    s->editModel().video.duration = 5.0;
    s->editModel().video.file = scratch.getFile().getChildFile ("gone.mp4").getFullPathName();
    EXPECT_FALSE (s->getVideoLane().addVideoLane());
    EXPECT_EQ (s->getVideoLane().getVideoLaneIndex(), -1);

    SessionVideoLane::VideoSourceInfo base, overlay;
    // Without a lane the answer is false. With a lane but no item at that time it is true with
    // source times of -1, as the next test shows, so callers can tell the two apart.
    EXPECT_FALSE (s->getVideoLane().getVideoSourceAt (1.0, base, overlay));
}

TEST_F (VideoLane, ThePictureCrossfadesBetweenOverlappingItems)
{
    s->editModel().video.duration = 20.0;
    ASSERT_TRUE (s->getVideoLane().addVideoLane());
    s->editModel().audioItems.clear();
    addItem (3.0, 4.0, 10.0);            // added first, starts later: the overlay
    addItem (0.0, 4.0, 1.0).fadeOut = 0.0;
    auto& muted = addItem (3.5, 1.0, 0.0);
    muted.muted = true;                  // muted items show nothing

    SessionVideoLane::VideoSourceInfo base, overlay;
    // At 3.5 s the item from 0 to 4 shows its source at 3.5 + 1 = 4.5 s, and the one from 3 to 7
    // at 0.5 + 10 = 10.5 s. They overlap from 3 to 4 s, so the overlay is half blended in. The
    // earlier start makes the base, not the order in the vector.
    ASSERT_TRUE (s->getVideoLane().getVideoSourceAt (3.5, base, overlay));
    EXPECT_DOUBLE_EQ (base.sourceTime, 4.5);
    EXPECT_FLOAT_EQ (base.opacity, 1.0f);
    EXPECT_DOUBLE_EQ (overlay.sourceTime, 10.5);
    EXPECT_FLOAT_EQ (overlay.opacity, 0.5f) << "halfway through the overlap";

    // The item is 0.5 s into a fade-in of 2 s, a quarter, and that multiplies the crossfade: 0.5 *
    // 0.25 = 0.125. It is reached by index, since the reference addItem gave may have gone stale
    // with later calls.
    s->editModel().audioItems[0].fadeIn = 2.0;            // the overlay's own fade-in, a quarter in
    ASSERT_TRUE (s->getVideoLane().getVideoSourceAt (3.5, base, overlay));
    EXPECT_FLOAT_EQ (overlay.opacity, 0.5f * 0.25f);

    ASSERT_TRUE (s->getVideoLane().getVideoSourceAt (10.0, base, overlay)) << "nothing there is still an answer";
    EXPECT_EQ (base.sourceTime, -1.0);
    EXPECT_EQ (overlay.sourceTime, -1.0);
}

TEST_F (VideoLane, PictureEventsBecomeCutsOnTheFrameGrid)
{
    auto& video = s->editModel().video;
    video.duration = 10.0;
    // The timeline time at which the picture starts; cuts are stored relative to it, so 3602
    // becomes 2.0.
    const double t0 = 3600.0;

    SessionVideoLane::PictureEvents timeline;
    timeline.fileName = "cut.edl";
    // Traced at 25 fps: 3599 lies before the picture and 3611 after its 10 s. 3600 names the first
    // shot without a cut. 3602.01 is 50.25 frames in and lands on frame 50 with 3602. 3605.28 is
    // frame 132. The result of 3 counts the opening event, the merged pair and C.
    timeline.events = { { 3599.0, "Before" }, { 3600.0, "Open" }, { 3602.0, "A" }, { 3602.01, "B" },
                        { 3605.28, "C" }, { 3611.0, "Past the end" } };
    EXPECT_EQ (s->getVideoLane().importVideoCuts (timeline, t0), 3);
    EXPECT_EQ (video.cuts, (std::vector<double> { 2.0, 5.28 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Open", "B", "C" })) << "events on one frame merge, named by the second";
    EXPECT_TRUE (video.cutsScanned);
    EXPECT_EQ (video.cutsFrom, "cut.edl");

    // An event before the start names the first shot only while it has no name.
    SessionVideoLane::PictureEvents early;
    early.name = "Reel 2";
    // The list is not in time order. Of the two early events the one nearer the start, at 3590,
    // gives the name. Naming the shot that way is not counted: the result is 1, for the event at 3
    // s.
    early.events = { { 3590.0, "Early" }, { 3589.0, "Earlier" }, { 3603.0, "Inside" } };
    EXPECT_EQ (s->getVideoLane().importVideoCuts (early, t0), 1);
    EXPECT_EQ (video.cuts, (std::vector<double> { 3.0 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Early", "Inside" }));
    EXPECT_EQ (video.cutsFrom, "Reel 2");
}

// Each list is one undo step when it changes the cuts or names and none when it
// does not: the video's own cuts stay when no event falls inside the picture,
// also when an early event could name the first shot.
TEST_F (VideoLane, TakingAListIsOneUndoStepOrNone)
{
    using Event = SessionVideoLane::PictureEvents::Event;
    // taken is what the call returns, and changes is whether the project differs afterwards. The
    // last row takes 2 events that match the cuts and names already there, so nothing changes. A
    // lone event on the first frame replaces the old list with one that has no cuts, and that is a
    // change.
    struct Case { const char* what; std::vector<Event> events; int taken; bool changes; };
    const Case cases[] = {
        { "past the end",                      { { 3700.0, "Later" } },                              0, false },
        { "before the start, naming shot 0",   { { 3590.0, "Early" }, { 3595.0, "Less early" } },    0, false },
        { "before the start, without names",   { { 3590.0, "" } },                                   0, false },
        { "the first frame only",              { { 3600.0, "Open" } },                               1, true },
        { "cuts inside",                       { { 3600.0, "Open" }, { 3602.0, "A" } },              2, true },
        { "an early name with a cut inside",   { { 3590.0, "Early" }, { 3602.0, "A" } },             1, true },
        { "the video's own list again",        { { 3601.0, "Old B" }, { 3604.0, "Old C" } },         2, false },
    };

    // A restored step spells out each strip's on/off switch that a new project
    // leaves at its default: one step taken and undone first, so that the
    // trees below differ only by what the lists change.
    s->editModel().video.duration = 10.0;
    SessionVideoLane::PictureEvents first;
    first.events = { { 3600.0, "Open" } };
    ASSERT_EQ (s->getVideoLane().importVideoCuts (first, 3600.0), 1);
    ASSERT_TRUE (s->undo());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& video = s->editModel().video;
        video.duration = 10.0;
        video.cuts = { 1.0, 4.0 };
        // There is one name more than cuts, as the first belongs to the shot before the first cut.
        // It is left empty so that an early event could fill it; with no event inside the picture
        // it must stay empty all the same.
        video.shotNames = { "", "Old B", "Old C" };
        video.cutsScanned = true;
        video.cutsFrom = "reel.edl";
        s->clearUndoHistory();
        s->setModified (false);
        const auto before = s->getDocument().buildProjectTree (false);
        const auto steps = s->getUndo().getUndoEntries().size();
        const auto messages = s->getChangeMessageCount();

        SessionVideoLane::PictureEvents list;
        list.fileName = "reel.edl";
        list.events = c.events;
        EXPECT_EQ (s->getVideoLane().importVideoCuts (list, 3600.0), c.taken);
        EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + (c.changes ? 1u : 0u));
        EXPECT_EQ (s->getChangeMessageCount(), messages + (c.changes ? 1 : 0));
        EXPECT_EQ (s->isModified(), c.changes);
        EXPECT_EQ (s->getDocument().buildProjectTree (false).isEquivalentTo (before), ! c.changes);

        if (c.changes)
        {
            // The same list once more changes nothing and adds no step.
            const auto after = s->getDocument().buildProjectTree (false);
            EXPECT_EQ (s->getVideoLane().importVideoCuts (list, 3600.0), c.taken);
            EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + 1u);
            EXPECT_TRUE (s->getDocument().buildProjectTree (false).isEquivalentTo (after));

            // Undo is judged by the whole project tree, so a leftover in a field the test does not
            // name would show too.
            ASSERT_TRUE (s->undo());
            EXPECT_TRUE (s->getDocument().buildProjectTree (false).isEquivalentTo (before)) << "undo gives the project back as it was";
            EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps);
        }
    }
}

TEST_F (VideoLane, TakingCutsIsOneUndoStepThatGivesTheOldListAndNamesBack)
{
    auto& video = s->editModel().video;
    video.duration = 10.0;
    video.cuts = { 1.0, 4.0 };
    video.shotNames = { "", "Old B", "Old C" };
    video.cutsFrom = "scan";
    s->clearUndoHistory();
    s->setModified (false);
    const auto steps = [this] { return s->getUndo().getUndoEntries().size(); };
    const auto messages = s->getChangeMessageCount();

    SessionVideoLane::PictureEvents list;
    list.fileName = "reel.edl";
    list.events = { { 3600.0, "Open" }, { 3602.0, "A" }, { 3605.0, "B" } };
    ASSERT_EQ (s->getVideoLane().importVideoCuts (list, 3600.0), 3);
    EXPECT_EQ (steps(), 1u);
    EXPECT_EQ (s->getChangeMessageCount(), messages + 1);
    EXPECT_TRUE (s->isModified());
    int current = 0;
    const auto entries = s->getUndo().getEntries (current);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[1].label, "Video cuts");

    const std::vector<double> newCuts { 2.0, 5.0 }, oldCuts { 1.0, 4.0 };
    const juce::StringArray newNames { "Open", "A", "B" }, oldNames { "", "Old B", "Old C" };
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (video.cuts, oldCuts);
    EXPECT_EQ (video.shotNames, oldNames) << "the empty first name comes back too";
    EXPECT_EQ (video.cutsFrom, "scan");
    EXPECT_FALSE (video.cutsScanned);

    ASSERT_TRUE (s->redo());
    EXPECT_EQ (video.cuts, newCuts);
    EXPECT_EQ (video.shotNames, newNames);
    EXPECT_EQ (video.cutsFrom, "reel.edl");
    EXPECT_TRUE (video.cutsScanned);
}

TEST_F (VideoLane, TheSoundHasAChannelOfItsOwnWithItsLevelAndMute)
{
    juce::AudioBuffer<float> tone (2, (int) rate);
    tone.clear();
    const auto sound = writeWav ("sound", tone);
    s->getVideoLane().setVideoSoundFile (sound);

    auto& video = s->editModel().video;
    ASSERT_TRUE (juce::isPositiveAndBelow (video.soundChannel, (int) s->getModel().audioChannels.size()));
    EXPECT_EQ (s->getModel().audioChannels[(size_t) video.soundChannel].name, "Video sound");
    EXPECT_EQ (video.audioChannel, video.soundChannel);
    auto* track = s->getModel().audioChannels[(size_t) video.soundChannel].track;
    ASSERT_NE (track, nullptr);

    // Stored within -60..12 dB; the channel's fader itself tops out at +6 dB.
    struct Case { double asked, stored; float plugin; };
    // The record and the fader have different limits. 20 is stored as 12 and played at 6; -80 is
    // stored as -60 and played as silence, -100. At -59.95 the record keeps the exact value while
    // the fader is already silent.
    for (auto c : { Case { -59.95, -59.95, -100.0f }, Case { 20.0, 12.0, 6.0f }, Case { 3.0, 3.0, 3.0f }, Case { -6.0, -6.0, -6.0f }, Case { -80.0, -60.0, -100.0f } })
    {
        s->getVideoLane().setVideoSoundVolumeDb (c.asked);
        EXPECT_DOUBLE_EQ (video.volume, c.stored);
        ASSERT_NE (track->getVolumePlugin(), nullptr);
        EXPECT_NEAR (track->getVolumePlugin()->getVolumeDb(), c.plugin, 0.01) << c.asked;
    }

    s->getVideoLane().setVideoSoundMuted (true);
    EXPECT_TRUE (track->isMuted());
    s->getVideoLane().setVideoSoundMuted (false);
    EXPECT_FALSE (track->isMuted());

    const auto channels = s->getModel().audioChannels.size();
    s->getVideoLane().setVideoSoundFile (sound);
    EXPECT_EQ (s->getModel().audioChannels.size(), channels) << "the channel is made once";
}

TEST_F (VideoLane, TheSoundsLevelIsARecordWhatPlaysFollowsThroughUndoSavingAndAnOlderFile)
{
    // A steady level on the audio channel that carries the video's sound.
    juce::AudioBuffer<float> steady (2, (int) rate * 2);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (steady.getWritePointer (c), 0.25f, steady.getNumSamples());
    const int item = ItemsTest::addItem (*s, writeWav ("steady", steady), 0, 0.0);
    ASSERT_GE (item, 0);
    // The sound's level acts on the channel named here, so pointing it at the item's channel makes
    // the level audible in a render without setting a video sound file.
    s->editModel().video.audioChannel = s->getModel().audioItems[(size_t) item].channel;
    s->clearUndoHistory();
    // Measures the last sample of half a second, divided by the 0.25 that the item plays, so 0 dB
    // means unity. By then a ramp at the start has had time to settle. The floor of -200 stands in
    // for the logarithm of zero.
    auto heardDb = [] (Session& session)
    {
        const auto out = render (session, 0.5);
        return juce::Decibels::gainToDecibels (out.getSample (0, out.getNumSamples() - 1) / 0.25f, -200.0f);
    };

    s->getVideoLane().setVideoSoundVolumeDb (-9.0);
    // Closes the pending fader move as a step, so the count taken next is complete and the
    // following move gets a step of its own.
    s->flushParameterUndo();
    EXPECT_NEAR (heardDb (*s), -9.0f, 0.05f);
    const auto steps = s->getUndo().getUndoEntries().size();

    s->getVideoLane().setVideoSoundVolumeDb (-3.0);
    s->flushParameterUndo();
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + 1) << "a move is a step";
    EXPECT_DOUBLE_EQ (s->getModel().video.volume, -3.0);
    EXPECT_NEAR (heardDb (*s), -3.0f, 0.05f);
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (s->getModel().video.volume, -9.0, 1.0e-3) << "undo returns the record with the level";
    EXPECT_NEAR (heardDb (*s), -9.0f, 0.05f);
    ASSERT_TRUE (s->redo());
    EXPECT_NEAR (s->getModel().video.volume, -3.0, 1.0e-3);
    // Back to -9 dB before saving, so the file must carry the level after undo and not the last
    // one set.
    ASSERT_TRUE (s->undo());

    const auto file = scratch.getFile().getChildFile ("video-level.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (file), "");
    {
        auto reopened = std::make_unique<Session> (getItemsEngine(), file);
        ASSERT_EQ (reopened->getLoadError(), "");
        EXPECT_NEAR (reopened->getModel().video.volume, -9.0, 1.0e-3) << "saved with the project";
        EXPECT_NEAR (heardDb (*reopened), -9.0f, 0.05f);
    }

    // A file without the record (as a build that did not write it would
    // leave) opens at the level its channel played.
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto* video = xml->getChildByName ("VIDEO");
    ASSERT_NE (video, nullptr);
    ASSERT_TRUE (video->hasAttribute ("volume"));
    // Takes out the record alone; the channel's own fader level stays in the file, and that is
    // where the -9 dB has to come from.
    video->removeAttribute ("volume");
    const auto older = scratch.getFile().getChildFile ("video-level-older.tlv");
    ASSERT_TRUE (xml->writeTo (older));
    {
        auto reopened = std::make_unique<Session> (getItemsEngine(), older);
        ASSERT_EQ (reopened->getLoadError(), "");
        EXPECT_NEAR (reopened->getModel().video.volume, -9.0, 1.0e-3) << "the record takes what played";
        EXPECT_NEAR (heardDb (*reopened), -9.0f, 0.05f);
    }

    // The record keeps the level as asked beyond the channel fader's top.
    s->getVideoLane().setVideoSoundVolumeDb (10.0);
    s->flushParameterUndo();
    EXPECT_DOUBLE_EQ (s->getModel().video.volume, 10.0);
    EXPECT_NEAR (heardDb (*s), 6.0f, 0.05f);
}
