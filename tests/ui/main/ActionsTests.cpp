// The action table and what its actions do: the table's rows as data, the
// transport steps as tables of positions, and the actions run from their keys
// on a main component around a Session, each checked on the Session (and
// undone where the action is an edit).

#include "tests/ui/main/MainTesting.h"

#include "engine/model/Edit.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "ui/main/ActionTable.h"
#include "ui/main/TransportSteps.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ActivityLabel.h"
#include "session/ProjectDocument.h"
#include "session/ops/SessionItems.h"
#include "ui/editors/AudioItemWindow.h"
#include "ui/editors/ChannelWindow.h"
#include "ui/editors/MidiControlWindow.h"
#include "ui/mixer/RoutingComponent.h"
#include "session/ops/SessionMidiControl.h"
#include "ui/editors/PianoRoll.h"
#include "ui/plugins/FxChain.h"
#include "ui/kit/InlineRename.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/timeline/TracksPanel.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionVideoLane.h"

#include <set>

namespace
{
//==============================================================================
TEST (ActionTable, EveryActionHasOneIdOneGroupAndAtMostOneUnsharedKey)
{
    const auto& rows = ActionTable::rows();
    // The count is pinned, so adding or removing an action means changing this number as well.
    EXPECT_EQ (rows.size(), 108u);

    const std::set<juce::String> groups { "Transport", "File", "Edit", "Markers", "Sequencer", "Mixer", "View" };
    std::set<juce::String> ids;
    // Maps a key's text to the row that had it first. emplace does not overwrite, so on a clash
    // the earlier owner is still there and the failure names both rows.
    std::map<juce::String, juce::String> keyOwners;
    for (const auto& row : rows)
    {
        EXPECT_TRUE (ids.insert (row.id).second) << "two rows are " << row.id;
        EXPECT_TRUE (groups.count (row.group) == 1) << row.id << " is in " << row.group;
        EXPECT_FALSE (juce::String (row.label).isEmpty()) << row.id;

        // A row without a default key gives an empty list and passes untested.
        for (auto key : ActionTable::defaultKeys (row))
        {
            EXPECT_TRUE (key.isValid()) << row.id << ": " << row.defaultKey;
            auto [it, fresh] = keyOwners.emplace (key.getTextDescription(), row.id);
            EXPECT_TRUE (fresh) << row.id << " and " << it->second << " share " << row.defaultKey;
        }
    }
    // Compares addresses, not contents: find has to return a pointer into the table itself, rows()
    // has to give the same storage on each call, and "play" has to stay the first row.
    EXPECT_EQ (ActionTable::find ("play"), &rows.front());
    EXPECT_EQ (ActionTable::find ("no such action"), nullptr);
}

TEST (ActionTable, DefaultKeysAreTheOnesUsersKnow)
{
    using K = juce::KeyPress;
    // JUCE's commandModifier is Cmd on macOS and Ctrl elsewhere, so the cases hold on each
    // platform.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const struct { const char* id; K key; } cases[] = {
        { "play", K (K::spaceKey) },
        { "stopHere", K (K::spaceKey, juce::ModifierKeys::shiftModifier, 0) },
        { "start", K (K::homeKey) },
        { "end", K (K::endKey) },
        { "mode", K ('l') },
        { "split", K ('s') },
        { "addMarker", K ('m') },
        { "undo", K ('z', ctrl, 0) },
        { "redo", K ('y', ctrl, 0) },
        { "save", K ('s', ctrl, 0) },
        { "saveAs", K ('s', ctrl | juce::ModifierKeys::shiftModifier, 0) },
        { "render", K ('r', ctrl, 0) },
        { "moveChannelUp", K (K::upKey, juce::ModifierKeys::altModifier, 0) },
        { "mediaExplorer", K ('x', ctrl | juce::ModifierKeys::altModifier, 0) },
        { "mixer", K (K::F9Key) },
        { "help", K (K::F1Key) },
        { "zoomIn", K ('=', ctrl, 0) },
        { "zoomOut", K ('-', ctrl, 0) },
    };

    // The bindings are filled from the table alone, with empty actions. The lookup from key to id
    // can then be checked without a main component or a Session.
    KeyBindings bindings;
    for (const auto& row : ActionTable::rows())
        bindings.add (row.id, row.label, row.group, ActionTable::defaultKeys (row), [] {});

    for (const auto& c : cases)
        EXPECT_EQ (bindings.actionForKey (c.key), c.id) << c.key.getTextDescription();

    // Rows without a default key answer to nothing.
    EXPECT_EQ (bindings.actionForKey (K ('q', ctrl, 0)), juce::String());
}

//==============================================================================
TEST (TransportSteps, BarAndBeatStepsLandOnTheRightBeat)
{
    // Each row holds a position and a bar length in beats, then the results expected from stepping
    // back and forward. The tolerance is a share of the bar: 4.002 is 0.0005 of a bar past the
    // line and counts as on it, while 4.01 is 0.0025 past and does not.
    const struct { double beats, bar, back, next; } bars[] = {
        { 0.0, 4.0, 0.0, 4.0 },
        { 5.0, 4.0, 4.0, 8.0 },       // later in the bar: that bar's start
        { 4.0, 4.0, 0.0, 8.0 },       // on a bar start: the bar before
        { 4.002, 4.0, 0.0, 8.0 },     // within a thousandth of a bar after it
        { 4.01, 4.0, 4.0, 8.0 },      // past that: this bar
        { 7.5, 3.0, 6.0, 9.0 },       // 3/4
        { 1.0, 0.0, 0.0, 4.0 },       // no bar length: four beats
    };
    for (const auto& c : bars)
    {
        EXPECT_DOUBLE_EQ (TransportSteps::barBack (c.beats, c.bar), c.back) << c.beats;
        EXPECT_DOUBLE_EQ (TransportSteps::barNext (c.beats, c.bar), c.next) << c.beats;
    }

    // Beats follow the same rule as bars: 5.0005 counts as standing on beat 5 and goes back to 4,
    // while 5.5 goes back to 5. From 0 a step back stays at 0 and does not go negative.
    const struct { double beats, back, next; } beats[] = {
        { 5.0, 4.0, 6.0 }, { 5.5, 5.0, 6.0 }, { 5.0005, 4.0, 6.0 }, { 0.5, 0.0, 1.0 }, { 0.0, 0.0, 1.0 },
    };
    for (const auto& c : beats)
    {
        EXPECT_DOUBLE_EQ (TransportSteps::beatBack (c.beats), c.back) << c.beats;
        EXPECT_DOUBLE_EQ (TransportSteps::beatNext (c.beats), c.next) << c.beats;
    }
}

TEST (TransportSteps, VideoCutsAreFoundOnTheVideosOwnClock)
{
    VideoLink video;
    video.fps = 25.0;
    // Cuts are kept in the video's seconds and the playhead in the timeline's. Without a pull the
    // two differ by this offset, so a cut at 5 lies at 15 on the timeline.
    video.offset = 10.0;
    video.cuts = { 2.0, 5.0, 9.0 };
    // A quarter of a frame, 0.01 s at 25 frames a second. The steps land this far past the cut,
    // inside its first frame and not on the border between two frames, where rounding could show
    // the one before.
    const double quarter = 0.25 / 25.0;

    // Playhead at timeline 13 = video 3: next cut 5, previous 2.
    ASSERT_TRUE (TransportSteps::nextCut (video, 13.0).has_value());
    EXPECT_NEAR (*TransportSteps::nextCut (video, 13.0), 15.0 + quarter, 1e-9);
    EXPECT_NEAR (TransportSteps::previousCut (video, 13.0), 12.0 + quarter, 1e-9);

    // Within half a frame of a cut it does not count: from just before 5, next is 9.
    EXPECT_NEAR (*TransportSteps::nextCut (video, 14.99), 19.0 + quarter, 1e-9);
    // After the last cut there is no next; before the first, back goes to the start.
    EXPECT_FALSE (TransportSteps::nextCut (video, 19.5).has_value());
    // Timeline 11 is video second 1, ahead of the first cut at 2. Going back then lands at the
    // start of the video, 10 on the timeline, and not at timeline 0.
    EXPECT_NEAR (TransportSteps::previousCut (video, 11.0), 10.0 + quarter, 1e-9);

    // Pulled down: video time runs 1.001 times timeline time past the offset.
    video.pull = 1;
    // The offset itself is not scaled, only the time after it: (5 + 0.01) / 1.001 is about 5.005,
    // so the cut is found near 15.005.
    EXPECT_NEAR (*TransportSteps::nextCut (video, 13.0), 10.0 + (5.0 + quarter) / 1.001, 1e-9);
    // A broken rate counts as one frame a second.
    video.pull = 0;
    // With one frame a second a quarter frame is 0.25 s, which gives 15 + 0.25 = 15.25. The pull
    // was put back to 0 first, so that only the rate is tested.
    video.fps = 0.0;
    EXPECT_NEAR (*TransportSteps::nextCut (video, 13.0), 15.25, 1e-9);
}

TEST (TransportSteps, TapTempoFollowsFromTheFourthTapAndStartsOverAfterAPause)
{
    // Taps are given as times in milliseconds, so the test needs no clock. The fourth tap closes
    // three gaps of 500 ms, and 60000 / 500 is 120 BPM.
    TransportSteps::TapTempo taps;
    EXPECT_FALSE (taps.tap (0.0));
    EXPECT_FALSE (taps.tap (500.0));
    EXPECT_FALSE (taps.tap (1000.0));
    auto bpm = taps.tap (1500.0);
    ASSERT_TRUE (bpm);
    EXPECT_DOUBLE_EQ (*bpm, 120.0);

    // Twelve taps keep nine: the tempo comes from the last nine only.
    TransportSteps::TapTempo steady;
    double t = 0.0;
    for (int i = 0; i < 3; ++i) steady.tap (t += 1000.0);  // 60 BPM at first
    // These nine taps run from 3400 to 6600 ms, eight gaps of 400 ms each, and 60000 / 400 is 150.
    // If one of the slow taps before them were still counted, the tempo would come out lower.
    for (int i = 0; i < 9; ++i) bpm = steady.tap (t += 400.0);
    EXPECT_EQ (steady.getTapCount(), 9);
    EXPECT_DOUBLE_EQ (*bpm, 150.0);

    // A pause of more than two seconds starts over.
    EXPECT_FALSE (steady.tap (t + 2001.0));
    EXPECT_EQ (steady.getTapCount(), 1);

    // Kept to 20..400 BPM, with one decimal.
    TransportSteps::TapTempo fast;
    // Gaps of 10 ms would be 6000 BPM, which is cut to the upper limit.
    for (double at : { 0.0, 10.0, 20.0, 30.0 }) bpm = fast.tap (at);
    EXPECT_DOUBLE_EQ (*bpm, 400.0);
    TransportSteps::TapTempo odd;
    // 60000 / 700 is 85.714..., which is rounded to 85.7.
    for (double at : { 0.0, 700.0, 1400.0, 2100.0 }) bpm = odd.tap (at);
    EXPECT_DOUBLE_EQ (*bpm, 85.7);
}

//==============================================================================
class ActionsTest : public MainComponentTest
{
protected:
    // Runs an action by its id without a key, then handles pending messages, so that work the
    // action has posted is done before the caller checks. A failed ASSERT leaves only this helper;
    // the test that called it goes on.
    void run (MainComponent& main, const juce::String& id)
    {
        auto* action = main.getKeyBindings().findAction (id);
        ASSERT_NE (action, nullptr) << id;
        action->run();
        runPending();
    }

    // Adds channels named "Ch 0", "Ch 1" and so on, names that later checks rely on. Their sample
    // paths lie under scratch, but no files are written there by this helper. addSampleChannel
    // returns a string that is empty on success.
    void addChannels (int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (session->getChannels().addSampleChannel (scratch.getFile().getChildFile ("s" + juce::String (i) + ".wav"),
                                                                  "Ch " + juce::String (i)).isEmpty());
    }

    // A unique path that the tests use as a folder. TemporaryFile only picks the name, so a test
    // that writes below it has to create the folder first.
    juce::TemporaryFile scratch;
};

TEST_F (ActionsTest, EveryRowIsRegisteredInOrder)
{
    auto main = makeMain (*session);
    auto& bindings = main->getKeyBindings();
    // Together with the lookup of each row below, the equal count shows that nothing is registered
    // beyond the table's rows.
    EXPECT_EQ (bindings.size(), (int) ActionTable::rows().size());
    for (const auto& row : ActionTable::rows())
    {
        auto* action = bindings.findAction (row.id);
        ASSERT_NE (action, nullptr) << row.id;
        EXPECT_EQ (action->label, row.label);
        EXPECT_EQ (action->group, row.group);
        // Holds only while no key has been reassigned, so the main component has to start from the
        // default keys.
        EXPECT_EQ (action->keys, ActionTable::defaultKeys (row));
        EXPECT_TRUE (action->run != nullptr) << row.id;
    }
}

TEST_F (ActionsTest, TransportActionsMoveThePlayheadAndSwitches)
{
    auto main = makeMain (*session);
    auto& transport = session->getTransport();
    session->getTempo().setTempo (120.0);

    // The checks form a chain, each step starting where the last one ended: 5.5 goes to 5, to the
    // bar start at 4, to the next bar at 8, to 9 and then back to 0.
    transport.setPlayheadBeats (5.5);
    run (*main, "beatBack");
    EXPECT_NEAR (session->getPlayheadBeats(), 5.0, 1e-6);
    run (*main, "barBack");
    EXPECT_NEAR (session->getPlayheadBeats(), 4.0, 1e-6);
    run (*main, "barNext");
    EXPECT_NEAR (session->getPlayheadBeats(), 8.0, 1e-6);
    run (*main, "beatNext");
    EXPECT_NEAR (session->getPlayheadBeats(), 9.0, 1e-6);
    run (*main, "start");
    EXPECT_NEAR (session->getPlayheadBeats(), 0.0, 1e-6);

    // Seconds move the transport through the Session, and never below 0.
    run (*main, "secondNext");
    EXPECT_NEAR (session->getEdit().getTransport().getPosition(), 1.0, 1e-6);
    // The playhead is at 1 s, so the first step back reaches 0 and the second would go to -1 if it
    // were not held.
    run (*main, "secondBack");
    run (*main, "secondBack");
    EXPECT_NEAR (session->getEdit().getTransport().getPosition(), 0.0, 1e-9);

    const bool looping = session->getPlayback().loopEnabled;
    // Run twice, so the switch is checked in both directions and left as it was found.
    run (*main, "loop");
    EXPECT_NE (session->getPlayback().loopEnabled, looping);
    run (*main, "loop");
    EXPECT_EQ (session->getPlayback().loopEnabled, looping);

    const auto mode = transport.getPlayMode();
    run (*main, "mode");
    EXPECT_NE (transport.getPlayMode(), mode);
    run (*main, "seqMode");
    EXPECT_EQ (transport.getPlayMode(), PlayMode::pattern);
    run (*main, "tracksMode");
    EXPECT_EQ (transport.getPlayMode(), PlayMode::arrangement);

    // Cleared first, because the steps above may have marked the project as modified. The check at
    // the end then shows that the metronome switch alone counts as a change to the project.
    session->setModified (false);
    const bool click = session->getEdit().clickTrackEnabled.get();
    run (*main, "metronome");
    EXPECT_NE (session->getEdit().clickTrackEnabled.get(), click);
    EXPECT_TRUE (session->isModified());
}

TEST_F (ActionsTest, StopReturnsToWhereAMoveActionLandedWhilePlaying)
{
    auto main = makeMain (*session);
    session->getTempo().setTempo (120.0);
    // Gives the cut and frame steps something to work with: one cut at 1.5 s, and frames of 0.04
    // s.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts = { 1.5 }; m.video.fps = 25.0; });
    session->getTransport().setLoopRange (8.0, 12.0); // 4 s to 6 s
    auto& transport = session->getEdit().getTransport();

    // The targets lie after the start at 0.2 s, so each of these moves goes forward and can be
    // told from staying put.
    for (const char* id : { "secondNext", "frameNext", "cutNext", "loopEnd" })
    {
        transport.setPosition (0.2);
        // Playback has to begin before the move. Stop returns to where play began, and the test is
        // that a move made while playing replaces that point.
        session->getTransport().togglePlayback();
        ASSERT_TRUE (transport.isPlaying()) << id;
        run (*main, id);
        // Read straight after the move, as the position that Stop has to come back to.
        const auto landed = transport.getPosition();
        // The margin of 0.01 s is smaller than one frame at 25 frames a second, so even the
        // shortest of these moves is seen.
        EXPECT_GT (landed, 0.2 + 0.01) << id << " moved the transport";
        session->getTransport().stop();
        EXPECT_NEAR (transport.getPosition(), landed, 1.0e-9) << id << ": Stop went back to where play began";
    }
}

TEST_F (ActionsTest, TempoKeysStepByOneAndTheSessionKeepsItsRange)
{
    auto main = makeMain (*session);
    // A fractional tempo shows that a step ends on a whole number: from 120.4 up is 121, not
    // 121.4. Two steps down from there give 119.
    session->getTempo().setTempo (120.4);
    run (*main, "tempoUp");
    EXPECT_NEAR (session->getTempo().getBpm(), 121.0, 1e-6);
    run (*main, "tempoDown");
    run (*main, "tempoDown");
    EXPECT_NEAR (session->getTempo().getBpm(), 119.0, 1e-6);

    // 20 BPM is the lower limit, so a step down leaves it there.
    session->getTempo().setTempo (20.0);
    run (*main, "tempoDown");
    EXPECT_NEAR (session->getTempo().getBpm(), 20.0, 1e-6);

    // Tap tempo sets the Session's tempo from the fourth tap.
    EXPECT_FALSE (main->tapTempoNow (0.0));
    main->tapTempoNow (600.0);
    main->tapTempoNow (1200.0);
    EXPECT_NEAR (session->getTempo().getBpm(), 20.0, 1e-6);
    EXPECT_TRUE (main->tapTempoNow (1800.0));
    EXPECT_NEAR (session->getTempo().getBpm(), 100.0, 1e-6);
}

TEST_F (ActionsTest, EditActionsChangeTheSessionAndUndoRestoresIt)
{
    addChannels (3);
    auto main = makeMain (*session);

    // A new insert starts a fresh undo history (the routing is made anew).
    const auto inserts = session->getModel().inserts.size();
    // Done before the edits below, since it clears the history. The undo further on then has the
    // channel switch as its latest step.
    run (*main, "addInsert");
    EXPECT_EQ (session->getModel().inserts.size(), inserts + 1);

    // With three channels, going on from the last, index 2, leads to 0, and going back from 0
    // leads to 2 again.
    session->getChannels().selectChannel (2);
    run (*main, "nextChannel");
    EXPECT_EQ (session->getSelection().selectedChannel, 0);     // wraps
    run (*main, "prevChannel");
    EXPECT_EQ (session->getSelection().selectedChannel, 2);

    const bool on = session->getModel().channels[2].enabled;
    run (*main, "channelOnOff");
    EXPECT_NE (session->getModel().channels[2].enabled, on);
    run (*main, "undo");
    EXPECT_EQ (session->getModel().channels[2].enabled, on);
    run (*main, "redo");
    EXPECT_NE (session->getModel().channels[2].enabled, on);
}

TEST_F (ActionsTest, TracksActionsReachThePanelAndToolsComeBackWhenReleased)
{
    auto main = makeMain (*session);
    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    // A reference to the Session's own list, so the sizes below are those left by the latest
    // action.
    auto& lanes = session->editModel().lanes;

    // A single lane is never removed.
    while (lanes.size() > 1)
        session->getLanes().deleteLane ((int) lanes.size() - 1);
    tracks->setSelectedItem (0, -1);
    run (*main, "removeTrack");
    EXPECT_EQ (lanes.size(), 1u);

    // Add a Track: under the highest selected lane, and it alone is selected.
    run (*main, "addTrack");
    run (*main, "addTrack");
    ASSERT_EQ (lanes.size(), 3u);
    // With lane 0 selected out of three, the new lane belongs at index 1. The last lane keeping
    // its name shows that the new one was put in between and not appended.
    tracks->selectedLanes = { 0 };
    const auto nameOfLast = lanes.back().name;
    run (*main, "addTrack");
    ASSERT_EQ (lanes.size(), 4u);
    EXPECT_EQ (tracks->selectedLanes, std::set<int> { 1 });
    EXPECT_EQ (lanes.back().name, nameOfLast);

    // One step multiplies the scale by 1.5 and the opposite step divides by it. The tolerance is
    // relative to the scale, so it suits whatever zoom the panel starts with.
    const double ppb = tracks->getView().pixelsPerBeat;
    run (*main, "zoomIn");
    EXPECT_NEAR (tracks->getView().pixelsPerBeat, ppb * 1.5, ppb * 1e-6);
    run (*main, "zoomOut");
    EXPECT_NEAR (tracks->getView().pixelsPerBeat, ppb, ppb * 1e-6);

    const int ripple = tracks->getRippleMode();
    run (*main, "ripple");
    // The mode goes round three values, so the remainder covers the step from 2 back to 0.
    EXPECT_EQ (tracks->getRippleMode(), (ripple + 1) % 3);

    const auto markers = session->getModel().markers.size();
    run (*main, "addMarker");
    EXPECT_EQ (session->getModel().markers.size(), markers + 1);

    run (*main, "toolSlice");
    EXPECT_EQ (tracks->getTool(), 3);
    auto* draw = main->getKeyBindings().findAction ("toolDraw");
    ASSERT_TRUE (draw->onHold != nullptr);
    // onHold switches the tool at once and returns a function that brings back the tool in use
    // before. Slice, 3, is chosen first, so that coming back to it can be told from staying on
    // draw, 1.
    auto release = draw->onHold();
    EXPECT_EQ (tracks->getTool(), 1);
    ASSERT_TRUE (release != nullptr);
    release();
    EXPECT_EQ (tracks->getTool(), 3);

    // From a key: a tap keeps the tool; in hold mode it lasts while the key is down.
    auto& keys = main->getKeyBindings();
    // Reports each key as up. releaseKeysNotDown then treats the pressed key as let go, without a
    // real keyboard.
    keys.isKeyDown = [] (const juce::KeyPress&) { return false; };
    keys.assignKey ("toolDraw", juce::KeyPress ('d'));
    EXPECT_TRUE (main->keyPressed (juce::KeyPress ('d')));
    keys.releaseKeysNotDown();
    // The binding is not in hold mode yet, so letting the key go does not bring slice back.
    EXPECT_EQ (tracks->getTool(), 1);
    // Slice is chosen again, so that the release in hold mode has a tool to return to that is not
    // draw.
    run (*main, "toolSlice");
    keys.setHold ("toolDraw", true);
    EXPECT_TRUE (main->keyPressed (juce::KeyPress ('d')));
    EXPECT_EQ (tracks->getTool(), 1);
    keys.releaseKeysNotDown();
    EXPECT_EQ (tracks->getTool(), 3);
}

TEST_F (ActionsTest, KeysRunTheirActions)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);

    session->getTransport().setPlayheadBeats (6.0);
    EXPECT_TRUE (main->keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_NEAR (session->getPlayheadBeats(), 0.0, 1e-6);

    // The mixer window does not exist until it is first asked for, so the pointer itself shows
    // that the key worked.
    ASSERT_EQ (main->getMixerWindow(), nullptr);
    EXPECT_TRUE (main->keyPressed (juce::KeyPress (juce::KeyPress::F9Key)));
    runPending();
    ASSERT_NE (main->getMixerWindow(), nullptr);

    const bool browserOpen = main->isBrowserOpen();
    EXPECT_TRUE (main->keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    EXPECT_NE (main->isBrowserOpen(), browserOpen);
}

TEST_F (ActionsTest, DeletingAChannelAsksFirst)
{
    addChannels (2);
    auto main = makeMain (*session);
    putOnDesktop (*main);
    session->getChannels().selectChannel (1);

    // Runs the action, waits for the question and presses the button with the given text. A failed
    // ASSERT in here leaves only the lambda, so the size checks after each call still run.
    auto answer = [&] (const juce::String& button)
    {
        run (*main, "deleteChannel");
        juce::AlertWindow* box = nullptr;
        // The question may open some time after the action returns, so messages are handled in up
        // to 100 rounds until it is the front modal component.
        for (int i = 0; i < 100 && box == nullptr; ++i)
        {
            if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
                box = dynamic_cast<juce::AlertWindow*> (modal);
            runPending();
        }
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Delete channel");
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == button)
                b->triggerClick();
        for (int i = 0; i < 20; ++i)
            runPending();
    };

    // Cancel goes first: both channels have to be still there for Delete to take the count from 2
    // to 1.
    answer ("Cancel");
    EXPECT_EQ (session->getModel().channels.size(), 2u);
    answer ("Delete");
    EXPECT_EQ (session->getModel().channels.size(), 1u);
}
TEST_F (ActionsTest, SequencerActionsReachThePanel)
{
    addChannels (2);
    auto main = makeMain (*session);
    auto* sequencer = dynamic_cast<SequencerPanel*> (main->getSequencerPanel());
    ASSERT_NE (sequencer, nullptr);
    ASSERT_EQ (sequencer->getNumRows(), 2);

    // Rename: a field over the selected channel's name; its commit renames that channel.
    session->getChannels().selectChannel (1);
    run (*main, "rename");
    InlineRename::Editor* editor = nullptr;
    // The rename field is a child of the row it covers, so finding it under row 1 also shows that
    // it opened on the selected channel.
    for (auto* child : sequencer->getRow (1)->getChildren())
        if (auto* e = dynamic_cast<InlineRename::Editor*> (child))
            editor = e;
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Ch 1");
    // Sets the text without a change message. It is finish (true) that commits the name.
    editor->setText ("Bass", false);
    editor->finish (true);
    EXPECT_EQ (session->getModel().channels[1].name, "Bass");
    EXPECT_EQ (session->getModel().channels[0].name, "Ch 0");
}

TEST_F (ActionsTest, TheAudioItemWindowIsMadeOnceRetargetedAndGoesWithItsSession)
{
    // Two items, each of a short WAV file of its own.
    for (int n = 0; n < 2; ++n)
    {
        auto file = scratch.getFile().getChildFile ("take" + juce::String (n) + ".wav");
        scratch.getFile().createDirectory();
        juce::AudioBuffer<float> quiet (1, 4800);
        quiet.clear();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        // On success the writer takes over the stream, on failure it does not. That is why the
        // stream is released only after the null check; released earlier, it would leak when no
        // writer was made.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (quiet, 0, quiet.getNumSamples());
        // Destroying the writer completes the WAV header and closes the file, which has to happen
        // before addAudioItem reads it. The result is 4800 samples at 48 kHz, a tenth of a second
        // of silence.
        writer.reset();
        ASSERT_GE (session->getItems().getAudio().addAudioItem (file, 0, n), 0);
    }
    auto main = makeMain (*session);
    ASSERT_EQ (main->getAudioItemWindow(), nullptr);
    main->openAudioItem (0);
    auto* window = main->getAudioItemWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Audio item - take0");

    // The action opens the item the Tracks panel has selected.
    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    tracks->setSelectedItem (1, 1);
    run (*main, "audioItem");
    // The pointer is compared, not only the content: a second window showing the right item would
    // fail here.
    EXPECT_EQ (main->getAudioItemWindow(), window) << "one window, pointed at the other item";
    EXPECT_EQ (window->getComponent().getItemIndex(), 1);
    EXPECT_EQ (window->getName(), "Audio item - take1");

    // "Routing" opens the routing of the selected item's Track.
    ASSERT_EQ (main->getRoutingWindow(), nullptr);
    run (*main, "routing");
    ASSERT_NE (main->getRoutingWindow(), nullptr);
    EXPECT_TRUE (main->getRoutingWindow()->isVisible());
    EXPECT_EQ (main->getRoutingWindow()->getRouting().getLane(), session->getModel().audioItems[1].lane);

    // Destroys the window, so the local pointer to it must not be used after this call.
    main->teardownUI();
    EXPECT_EQ (main->getAudioItemWindow(), nullptr) << "it holds the Session, so it goes with the views";
    main->buildUI (*session);
}

TEST_F (ActionsTest, ToolKeysGoToThePianoRollWhileTheMouseIsOverItsWindow)
{
    addChannels (1);
    auto main = makeMain (*session);
    putOnDesktop (*main, 900, 600);
    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    main->openPianoRoll (0);
    auto* window = main->getPianoRollWindow();
    ASSERT_NE (window, nullptr);
    auto* roll = dynamic_cast<PianoRoll*> (window->getContentComponent());
    ASSERT_NE (roll, nullptr);
    // The window spans x 1000 to 1800, so its centre is at 1400, 350, and the point 20, 300 used
    // further down lies outside it.
    window->setBounds (1000, 100, 800, 500);
    runPending();

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    mouse.setScreenPosition (window->getScreenBounds().getCentre().toFloat());
    runPending();
    // Kept for comparison: a tool chosen over the piano roll must not change the Tracks panel as
    // well.
    const int tracksTool = tracks->getTool();
    run (*main, "toolStretch");
    EXPECT_EQ (roll->getTool(), 4);
    // The action is still taken by the piano roll, which ignores it. It is not passed on to the
    // Tracks panel, as the unchanged tool below shows.
    run (*main, "toolSlide"); // the piano roll has no Slide tool
    EXPECT_EQ (roll->getTool(), 4);
    EXPECT_EQ (tracks->getTool(), tracksTool);

    // Elsewhere the Tracks panel takes them.
    mouse.setScreenPosition ({ 20.0f, 300.0f });
    runPending();
    // Whether the window is active at this point depends on the window system. Hiding it leaves
    // the Tracks panel as the one to receive the action.
    if (window->isActiveWindow())
        window->setVisible (false);
    run (*main, "toolMute");
    EXPECT_EQ (tracks->getTool(), 6);
    EXPECT_EQ (roll->getTool(), 4);
}

TEST_F (ActionsTest, TheChannelWindowOpensForTheSelectedChannelAndGoesWithItsSession)
{
    addChannels (2);
    auto main = makeMain (*session);
    ASSERT_EQ (main->getChannelWindow(), nullptr);

    session->getChannels().selectChannel (1);
    run (*main, "channel");
    auto* window = main->getChannelWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getComponent().getChannel(), 1);

    // The window follows the selection only when the action is run again, so selecting another
    // channel is followed by a second run.
    session->getChannels().selectChannel (0);
    run (*main, "channel");
    EXPECT_EQ (main->getChannelWindow(), window) << "one window, pointed at the other channel";
    EXPECT_EQ (window->getComponent().getChannel(), 0);

    main->teardownUI();
    EXPECT_EQ (main->getChannelWindow(), nullptr) << "it holds the Session, so it goes with the views";
    main->buildUI (*session);
}

TEST_F (ActionsTest, ALanesFxButtonOpensTheEffectsChainWindowOfItsTrack)
{
    auto main = makeMain (*session);
    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    // The panel does not open the window itself. It calls this function, which the main component
    // has to have set.
    ASSERT_NE (tracks->onOpenFxChain, nullptr);
    ASSERT_GE (session->getModel().lanes.size(), 1u);

    // Called directly with the lane's index, in place of a click on the button.
    tracks->onOpenFxChain (0);
    auto* window = main->getFxChainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getComponent().getTrack(), 0);

    main->teardownUI();
    EXPECT_EQ (main->getFxChainWindow(), nullptr) << "it holds the Session, so it goes with the views";
    main->buildUI (*session);
}

TEST_F (ActionsTest, ListenSwitchesBetweenFoldDownAndSpeakersAsOneUndoStep)
{
    auto main = makeMain (*session);
    ASSERT_EQ (session->getModel().monitorMode, 0);
    run (*main, "listen");
    EXPECT_EQ (session->getModel().monitorMode, 1);
    run (*main, "listen");
    EXPECT_EQ (session->getModel().monitorMode, 0);
    // The mode went from 0 to 1 and back to 0. One undo giving 1 shows that the two runs are
    // separate steps; joined into one, they would both be undone and leave 0.
    session->undo();
    EXPECT_EQ (session->getModel().monitorMode, 1);
}

// Every row of the table runs an action of its own: none is left to the empty
// stand-in but the windows this build does not have yet.
TEST_F (ActionsTest, EveryRowHasAnAction)
{
    auto main = makeMain (*session);
    EXPECT_TRUE (main->getRowsWithoutAction().isEmpty()) << main->getRowsWithoutAction().joinIntoString (", ");
    for (const auto& row : ActionTable::rows())
        EXPECT_NE (main->getKeyBindings().findAction (row.id), nullptr) << row.id;
}

TEST_F (ActionsTest, AMidiControlChannelOpensTheMidiControlWindow)
{
    // This test uses an engine that knows the real MIDI control plugin, and a Session of its own
    // on it. The fixture's session takes no part.
    auto& withControl = engineWithRealTypes<TolvaMidiControlPlugin> ("TolvaMainMidiControlTests");
    auto s = std::make_unique<Session> (withControl);
    SessionRecords::Channel strings;
    strings.name = "Strings";
    strings.instrument = true;
    strings.midiIn = 1;
    strings.track = s->getInserts().addTrack (strings.name, juce::Colours::steelblue);
    // The instrument channel is put straight into the model, with an insert track and a MIDI input
    // but no plugin loaded. It becomes channel 0.
    s->editModel().channels.push_back (strings);
    ASSERT_EQ (s->getMidiControl().addMidiControlChannel (1, 1), "");
    // The new channel is appended, so it is the last one, here index 1.
    const int control = (int) s->getModel().channels.size() - 1;
    ASSERT_NE (s->findMidiControlPlugin (control), nullptr);

    auto main = makeMain (*s);
    s->getChannels().selectChannel (control);
    run (*main, "channel");
    auto* window = main->getMidiControlWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getContent().getChannel(), control);
    EXPECT_EQ (main->getChannelWindow(), nullptr) << "not the channel window";

    // Opened again, the same window; the instrument's channel gets the channel window.
    window->setVisible (false);
    main->openChannel (control);
    EXPECT_EQ (main->getMidiControlWindow(), window);
    EXPECT_TRUE (window->isVisible());
    main->openChannel (0);
    EXPECT_NE (main->getChannelWindow(), nullptr);

    main->teardownUI();
    EXPECT_EQ (main->getMidiControlWindow(), nullptr) << "it holds the Session, so it goes with the views";
    // The main component holds references into the Session, so it goes first and the Session after
    // it.
    main.reset();
    s.reset();
}
} // namespace

// The long tasks of the message thread name themselves, so that a freeze the
// watchdog reports says what the interface was doing.
TEST_F (ActionsTest, LongTasksOfTheMessageThreadAreLabelledForTheFreezeReports)
{
    juce::StringArray labels;
    // starter() returns a reference to a shared setting, so this has to be a copy. A reference
    // would change along with the assignment below.
    const auto previous = ActivityLabel::starter();
    // Records each label once and hands back an empty pointer, as the test needs no object marking
    // how long a task lasts. It is installed before the channel and the main component are made,
    // so labels from their construction are caught too.
    ActivityLabel::starter() = [&labels] (const juce::String& label) -> std::shared_ptr<void>
    {
        labels.addIfNotAlreadyThere (label);
        return {};
    };
    // Puts the old starter back even when an ASSERT leaves the test early. It is declared after
    // labels and before main, so it is destroyed after main and before labels: the recorder stays
    // valid while main goes, and does not outlive the list it writes to.
    struct Restore
    {
        ActivityLabel::Starter previous;
        ~Restore() { ActivityLabel::starter() = previous; }
    } restore { previous };

    addChannels (1);
    auto main = makeMain (*session);
    putOnDesktop (*main, 900, 600);
    main->openPianoRoll (0);
    runPending();
    ASSERT_NE (main->getPianoRollWindow(), nullptr);
    auto* roll = main->getPianoRollWindow()->getContentComponent();
    ASSERT_NE (roll, nullptr);
    // Taking a snapshot paints the component at once. The drawing labels are then recorded without
    // waiting for the screen to repaint.
    roll->createComponentSnapshot (roll->getLocalBounds());
    main->getTracksPanel()->createComponentSnapshot (main->getTracksPanel()->getLocalBounds());
    // Called with both values of the flag, because writing all plugin states and writing only the
    // changed ones carry different labels.
    session->getDocument().buildProjectTree (true);
    session->getDocument().buildProjectTree (false);
    session->applyEdit ("Rename", [] (SessionModel& m) { m.lanes[0].name = "Drums"; });   // what every operation runs

    for (auto* expected : { "undo snapshot", "MIDI inputs (live MIDI)", "drawing the Piano roll", "drawing Tracks",
                            "writing every plugin's state", "writing changed plugin states" })
        EXPECT_TRUE (labels.contains (expected)) << expected << " in: " << labels.joinIntoString (", ");
}
