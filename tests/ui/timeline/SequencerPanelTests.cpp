// The Sequencer panel on a Session with the real one-sample sampler: steps
// clicked and painted by mouse land in the sequence and are heard in an
// offline render; the row menu's entries and the drops as the Session changes
// they make; a row's volume knob held as the channel's fader; deleting a
// channel and replacing a preset ask first; the layout rules; and a picture
// of the panel for review (<build>/snapshots).

#include "tests/session/ops/ChannelTesting.h"
#include "tests/ui/FaderHandTesting.h"
#include "tests/ui/kit/KitTesting.h"

#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "session/import/SessionChannelPresets.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/timeline/SequencerMedia.h"
#include "ui/timeline/SequencerPanel.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionSequences.h"

#include <set>

using namespace channeltest;
using kittest::mouse;

namespace
{
/** Where each sound starts after 480 samples of quiet. */
std::vector<int> onsets (const juce::AudioBuffer<float>& b)
{
    // Reads channel 0 alone. A sample counts as sound above 1.0e-7, so tiny residue around zero is
    // taken as quiet.
    std::vector<int> found;
    // Starts at the full 480 so that a sound on sample 0 counts as an onset, with no silence
    // needed before it.
    int quiet = 480;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const bool loud = std::abs (b.getSample (0, i)) > 1.0e-7f;
        if (loud && quiet >= 480)
            found.push_back (i);
        // A single loud sample restarts the count. A sine passing through zero gives a quiet
        // sample or two, far short of 480, so one sounding note is reported once.
        quiet = loud ? 0 : quiet + 1;
    }
    return found;
}

// A beat lasts half a second, so beat 0.5 falls a quarter of a second in. The result is rounded,
// since a plain cast would drop a product like 999.9999 to the sample before.
int beatSample (double beat) { return (int) std::lround (beat * 0.5 * rate); }   // 120 BPM

// Returns the alert box in front, or null if none turns up within 50 rounds of messages.
juce::AlertWindow* openBox()
{
    for (int i = 0; i < 50; ++i)
    {
        // Index 0 is the frontmost modal component. If that is something other than an alert box,
        // the search goes on as if nothing were open.
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            if (auto* box = dynamic_cast<juce::AlertWindow*> (modal))
                return box;
        // A box opened from a posted message appears only once messages run, so each failed look
        // is followed by a round of them.
        kittest::runPendingMessages();
    }
    return nullptr;
}

// Clicks the button with exactly this text and lets the answer take effect. With no such button
// nothing is clicked and the box stays open. Callers fetch a box afresh with openBox for each
// question and do not reuse the old one.
void press (juce::AlertWindow& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
        {
            // triggerClick only posts the click, so the child list does not change under the loop,
            // and the click has no effect until messages run below.
            button->triggerClick();
            break;
        }
    // Waits for the modal state to end, at most 10 rounds, so a box that stays open cannot hang
    // the test.
    for (int i = 0; i < 10 && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; ++i)
        kittest::runPendingMessages();
    // One more round after the box has closed, for whatever its answer posted in turn.
    kittest::runPendingMessages();
}

// Writes one character per step, "x" for set and "." for unset, so steps 2 and 4 read
// "..x.x...........". Steps from count on are not shown; a test that sets step 18 has to ask the
// model directly.
juce::String stepsOf (const Session& s, int channel, int count = 16)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << (s.getModel().isStepSet (channel, i) ? "x" : ".");
    return text;
}

/** The texts of a menu's items, "-" for a disabled one's prefix, in order, sub-menus flattened. */
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    // The second argument makes the iterator go into sub-menus as well.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        // The prefix becomes part of the text and StringArray::contains compares whole strings, so
        // "Paste" is found only while it is enabled and "-Paste" only while it is not.
        texts.add ((item.isEnabled ? "" : "-") + item.text);
    }
    return texts;
}
} // namespace

// Gives each test a session with two sample channels, one empty sequence and a panel over them.
// Tests change the session or send mouse events to the panel, then read the result from the model,
// the rows or a render.
class SequencerPanelTest : public ChannelTest
{
protected:
    kittest::ScopedSettings store;
    std::unique_ptr<Session> s;
    std::unique_ptr<SequencerPanel> panel;
    // Indices into the model's channels, which getRow takes too. They stay the same when the
    // display order changes, but not when an earlier channel is deleted.
    int a = 0, b = 0;

    void SetUp() override
    {
        ChannelTest::SetUp();
        // The clipboard is shared by all sessions. A pattern left by another test would enable
        // Paste, which the row menu test expects to find disabled.
        SessionSequences::getPatternClipboard() = {};
        auto& env = SessionEnvironment::current();
        const auto presets = scratch.getFile().getChildFile ("Presets");
        env.rememberedFolder = [presets] (const juce::String& key, const juce::File& fallback)
        {
            // Only the presets folder is redirected into the scratch folder; any other key keeps
            // the fallback it was asked with.
            return key == "presets" ? presets : fallback;
        };
        // The channel engine knows the real MIDI-control type too.
        static const bool midiControlKnown = [] { getEngine().getPluginManager().createBuiltInType<TolvaMidiControlPlugin>(); return true; }();
        // The initialiser of the static runs once per process, so the type is registered a single
        // time although SetUp runs before each test. The flag's value has no reader.
        juce::ignoreUnused (midiControlKnown);
        s = newSession();
        a = addSineChannel (*s, 60);
        b = addSineChannel (*s, 62);
        auto& model = s->editModel();
        model.sequences.resize (1);
        model.sequences[0].name = "Sequence 1";
        // The sequence holds one list of notes per channel, so this has to come after both
        // channels have been added.
        model.sequences[0].notes.resize (model.channels.size());
        model.currentSequence = 0;
        // In pattern mode the current sequence is what plays, so the steps set by the tests are
        // heard in a render.
        s->getPlayback().playMode = PlayMode::pattern;
        // The model was edited directly above, so the channels are refreshed before anything
        // relies on them.
        s->getChannels().refreshAllChannels();
        // Leaves the preparation out of the undo history, so an undo in a test cannot take back
        // the channels or the sequence.
        s->clearUndoHistory();
        panel = std::make_unique<SequencerPanel> (*s);
        // At this width the 16 steps fit without scrolling, so positions computed by the tests
        // need no scroll offset.
        panel->setSize (1000, 320);
    }

    void TearDown() override
    {
        // The panel was built on a reference to the session, so it has to go first.
        panel.reset();
        s.reset();
        SessionSequences::getPatternClipboard() = {};
        // A static hook, replaced by the drop test. Left in place, it would hand that test's file
        // to later ones.
        SequencerMedia::bringIn = nullptr;
        ChannelTest::TearDown();
    }

    // The point is in the row's own coordinates, as mouse events sent to the row need. It also
    // works for a step past the end of the sequence, such as 18 of 16.
    juce::Point<float> stepCentre (int channel, int step)
    {
        return panel->getRow (channel)->getStepBounds (step).getCentre().toFloat();
    }
};

//==============================================================================
TEST_F (SequencerPanelTest, StepsClickedAndPaintedByMouseLandInTheSequenceAndPlay)
{
    auto& row = *panel->getRow (a);
    ASSERT_TRUE (row.isSampleRow());

    kittest::click (row, stepCentre (a, 2));
    // A drag from step 4 paints 5 and 6 with the value the press chose.
    kittest::drag (row, stepCentre (a, 4), stepCentre (a, 6), 6);
    // Index 2 comes from the click and 4 to 6 from the drag; step 3 lies between the two and stays
    // unset.
    EXPECT_EQ (stepsOf (*s, a), "..x.xxx.........");

    // The engine's clip holds the notes and the sampler sounds at each step.
    std::vector<engine::MidiClip*> clips;
    for (auto* c : s->getModel().channels[(size_t) a].track->getClips())
        if (auto* m = dynamic_cast<engine::MidiClip*> (c))
            clips.push_back (m);
    // All steps of a channel share a single MIDI clip, with one note for each set step.
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips[0]->getSequence().getNumNotes(), 4);
    // Four steps make a beat, so steps 2, 4, 5 and 6 lie at beats 0.5, 1, 1.25 and 1.5. Each sound
    // is expected one sample after its beat's position.
    EXPECT_EQ (onsets (render (*s, 1.9)),
               (std::vector<int> { beatSample (0.5) + 1, beatSample (1.0) + 1, beatSample (1.25) + 1, beatSample (1.5) + 1 }));

    // A right press erases, and dragging on erases too.
    kittest::drag (row, stepCentre (a, 5), stepCentre (a, 6), 4, kittest::rightButton);
    EXPECT_EQ (stepsOf (*s, a), "..x.x...........");
    EXPECT_EQ (onsets (render (*s, 1.9)), (std::vector<int> { beatSample (0.5) + 1, beatSample (1.0) + 1 }));

    // A click left of the steps area sets nothing; one past the end lengthens the sequence.
    kittest::click (row, { 250.0f, (float) row.getHeight() / 2.0f });
    // With no scrolling the first step begins at x 256, so the click at 250 falls 6 px short of
    // it.
    EXPECT_EQ (stepsOf (*s, a), "..x.x...........");
    kittest::click (row, stepCentre (a, 18));
    EXPECT_TRUE (s->getModel().isStepSet (a, 18));
    // Step 18 is the nineteenth, so the 16-step sequence has to grow to hold it.
    EXPECT_GT (s->getModel().getCurrentSequenceSteps(), 16);
}

TEST_F (SequencerPanelTest, TheLedSwitchesAndSolosAndTheRowsFollowTheDisplayOrder)
{
    auto& row = *panel->getRow (b);
    // A point 8 px from the row's left edge, at mid-height, lies on the LED. There a left click
    // switches the channel on or off and a right click solos it.
    const juce::Point<float> led (8.0f, (float) row.getHeight() / 2.0f);
    kittest::click (row, led);
    EXPECT_FALSE (s->getModel().channels[(size_t) b].enabled);
    kittest::click (row, led);
    EXPECT_TRUE (s->getModel().channels[(size_t) b].enabled);
    kittest::click (row, led, kittest::rightButton);
    EXPECT_TRUE (s->getChannels().isChannelSoloed (b));

    // Rows stand 41 px apart in display order; "+" sits under the last one.
    EXPECT_EQ (panel->getRow (a)->getY(), 0);
    EXPECT_EQ (panel->getRow (b)->getY(), 41);
    // Two rows take up 2 x 41 = 82 px, and the button begins 2 px below that.
    EXPECT_EQ (panel->getAddButton().getBounds(), juce::Rectangle<int> (157, 84, 28, 26));

    // Moving a channel re-lays the same rows out; adding one rebuilds them.
    auto* before = panel->getRow (a);
    ASSERT_TRUE (s->getChannels().moveChannelBy (a, 1));
    // Called directly, so the panel takes up the change at once and the test need not wait for a
    // change message.
    panel->changeListenerCallback (s.get());
    EXPECT_EQ (panel->getRow (a), before);
    EXPECT_EQ (panel->getRow (a)->getY(), 41);
    EXPECT_EQ (panel->getRow (b)->getY(), 0);
}

TEST_F (SequencerPanelTest, ARowsVolumeDragIsOneStepAtTheReleaseThroughTheChannelsFader)
{
    auto* row = panel->getRow (b);
    ASSERT_NE (row, nullptr);
    // The two functions read the same volume from both ends: the value stored in the model and the
    // one the mixer reports.
    fadertest::expectOneStepPerHand ({ *s, row->volumeKnob, FaderControl::channelLevel (b),
                                       [&] { return s->getModel().channels[(size_t) b].volumeDb; },
                                       [&] { return s->getMixer().getChannelVolumeDb (b); } });

    // A row remade half-way through a drag lets go.
    row = panel->getRow (b);
    // The press has no matching release, so the fader is still held when the panel goes.
    row->volumeKnob.mouseDown (fadertest::mouse (row->volumeKnob, {}, fadertest::leftButton));
    ASSERT_TRUE (s->getFaderGestures().isHeld (FaderControl::channelLevel (b)));
    // Destroys the row and its knob with the button still down. If they did not let go on the way
    // out, the session would go on treating the fader as held, with no control left to release it.
    panel.reset();
    EXPECT_FALSE (s->getFaderGestures().isHeld (FaderControl::channelLevel (b)));
}

TEST_F (SequencerPanelTest, ARowsVolumeResetOutlivingThePanelStopsAsOneStep)
{
    auto* row = panel->getRow (b);
    ASSERT_NE (row, nullptr);
    // The lambda that resets the panel destroys the knob too, so row must not be used after it has
    // run. Both readers go through the session and keep working.
    fadertest::expectAResetOutlivingItsOwnerEnds ({ *s, row->volumeKnob, FaderControl::channelLevel (b),
                                                    [&] { return s->getModel().channels[(size_t) b].volumeDb; },
                                                    [&] { return s->getMixer().getChannelVolumeDb (b); } },
                                                  -20.0f, [&] { panel.reset(); }, ParamSlider::ResetEnding::stop);
}

TEST_F (SequencerPanelTest, StepsThatDoNotFitScrollTogetherAndGlideToAGrownEnd)
{
    panel->setSize (1000, 320);
    EXPECT_FALSE (panel->getStepScrollBar().isVisible()) << "16 steps fit";
    // The steps begin at x 256, which leaves them at most 244 px here, too little for 16.
    panel->setSize (500, 320);
    ASSERT_TRUE (panel->getStepScrollBar().isVisible());
    EXPECT_EQ (panel->getScrollOffset(), 0);

    // A step past the end grows the sequence; the view glides to the new end, a fifth of the way a tick.
    s->getSequences().setStep (a, 40, true);
    panel->changeListenerCallback (s.get());
    // The target is zero or more while the view is gliding and negative once it rests.
    const double target = panel->getScrollTarget();
    ASSERT_GT (target, 0.0);
    panel->timerCallback();
    // The glide starts from 0, so the first tick covers a fifth of the whole distance.
    EXPECT_NEAR (panel->getStepScrollBar().getCurrentRangeStart(), 0.2 * target, 1.0e-6);
    // Each tick leaves four fifths of the way, about 1 percent after 20 ticks. Such steps alone
    // only draw near the end, so the panel has to finish the glide itself; the limit of 100 keeps
    // a glide that does not end from hanging the test.
    for (int i = 0; i < 100 && panel->getScrollTarget() >= 0.0; ++i)
        panel->timerCallback();
    EXPECT_EQ (panel->getScrollOffset(), juce::roundToInt (target));
    EXPECT_LT (panel->getScrollTarget(), 0.0);
    // Every row reads the one offset.
    EXPECT_EQ (panel->getRow (b)->getStepBounds (0).getX(), 256 + 0 - panel->getScrollOffset());

    // Shift and the wheel move the target 300 px per unit of delta.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    auto& row = *panel->getRow (a);
    row.mouseWheelMove (mouse (row, { 400.0f, 10.0f }, juce::ModifierKeys::shiftModifier), wheel);
    // 0.5 x 300 = 150 px, and a positive delta goes back towards the first step. The view was at
    // rest, so the new target counts from its position and not from the negative resting value.
    EXPECT_NEAR (panel->getScrollTarget(), target - 150.0, 1.0e-6);
}

TEST_F (SequencerPanelTest, DraggingTheColourStripMovesARowAmongItsPeers)
{
    auto& strip = panel->getRow (a)->nameButton;
    // A point in the name button's own coordinates, inside its colour strip.
    const juce::Point<float> press (10.0f, 17.0f);

    // Three pixels or less moves nothing; just below itself shows no line.
    kittest::drag (strip, press, press + juce::Point<float> (0.0f, 3.0f), 3);
    kittest::drag (strip, press, press + juce::Point<float> (0.0f, 12.0f), 3);
    kittest::runPendingMessages();
    EXPECT_EQ (s->getModel().getChannelDisplayOrder(), (std::vector<int> { a, b }));
    EXPECT_EQ (s->getSelection().selectedChannel, a) << "a press in the strip selects";

    // Past the middle of the next row: the line shows under it and the row moves there.
    strip.mouseDown (mouse (strip, press, kittest::leftButton));
    // The pointer ends at 17 + 60 = 77, counted from the top of row a at 0. Row b begins at 41 and
    // its lower edge is at 79, so its middle, at 60, has been passed.
    strip.mouseDrag (mouse (strip, press + juce::Point<float> (0.0f, 60.0f), kittest::leftButton, 1, press, true));
    ASSERT_NE (panel->getDropLine(), nullptr);
    EXPECT_TRUE (panel->getDropLine()->isVisible());
    EXPECT_EQ (panel->getDropLine()->getY(), 41 + 38);
    strip.mouseUp (mouse (strip, press + juce::Point<float> (0.0f, 60.0f), {}, 1, press, true));
    // Checked before any messages run: the release itself hides the line.
    EXPECT_FALSE (panel->getDropLine()->isVisible());
    // The move gets a round of messages to be carried out before the order is read.
    kittest::runPendingMessages();
    EXPECT_EQ (s->getModel().getChannelDisplayOrder(), (std::vector<int> { b, a }));
    EXPECT_EQ (panel->getRow (a)->getY(), 41);
}

TEST_F (SequencerPanelTest, RowMenuEntriesMakeTheirSessionChanges)
{
    // The shared number is where a colour swatch goes; it starts at -1, the value that stands for
    // no swatch in applyRowMenuResult.
    auto menu = panel->buildRowMenu (a, std::make_shared<int> (-1));
    EXPECT_TRUE (itemTexts (menu).contains ("Replace sample..."));
    EXPECT_TRUE (itemTexts (menu).contains ("-Paste")) << "Paste waits for a copied pattern";
    EXPECT_TRUE (itemTexts (menu).contains ("Fill every 2 steps"));
    EXPECT_TRUE (itemTexts (menu).contains ("Delete channel"));

    // One menu choice and what it should leave behind: result is the menu item's id, swatch an
    // index into the palette or -1, and observe reads the session after the choice.
    struct Case
    {
        const char* what;
        int channel, result, swatch;
        std::function<juce::String (Session&)> observe;
        juce::String expected;
    };
    const auto palette = SessionModel::getPalette();
    // The cases run in order on one session and build on each other: copy needs the filled steps,
    // paste needs the copy, and the colour item without a swatch shows its effect by leaving the
    // colour set just before. The last uses index 7 with two channels and must change nothing.
    const std::vector<Case> cases {
        { "fill every 2 steps", 0, 8, -1, [] (Session& x) { return stepsOf (x, 0); }, "x.x.x.x.x.x.x.x." },
        { "copy leaves the source", 0, 10, -1, [] (Session& x) { return stepsOf (x, 0); }, "x.x.x.x.x.x.x.x." },
        { "paste onto the other channel", 1, 11, -1, [] (Session& x) { return stepsOf (x, 1); }, "x.x.x.x.x.x.x.x." },
        { "cut empties the source", 0, 9, -1, [] (Session& x) { return stepsOf (x, 0); }, "................" },
        { "a colour swatch", 1, 6, 3, [] (Session& x) { return x.getModel().channels[1].colour.toString(); }, palette[3].toString() },
        { "the colour item without a swatch", 1, 6, -1, [] (Session& x) { return x.getModel().channels[1].colour.toString(); }, palette[3].toString() },
        { "an index past the channels", 7, 8, -1, [] (Session& x) { return juce::String ((int) x.getModel().channels.size()); }, "2" },
    };
    for (const auto& c : cases)
    {
        panel->applyRowMenuResult (c.channel, c.result, c.swatch);
        EXPECT_EQ (c.observe (*s), c.expected) << c.what;
    }
    // The copy and cut above filled the clipboard, so the entry has lost its "-".
    EXPECT_TRUE (itemTexts (panel->buildRowMenu (a, std::make_shared<int> (-1))).contains ("Paste"));

    // Rename opens a field over the name button; its commit renames the
    // channel and its track, trimmed, in one undo step; blanks rename nothing.
    const auto rename = [this] (const juce::String& text)
    {
        panel->applyRowMenuResult (a, 5, -1);
        InlineRename::Editor* editor = nullptr;
        for (auto* child : panel->getRow (a)->getChildren())
            if (auto* e = dynamic_cast<InlineRename::Editor*> (child))
                editor = e;
        // A failed ASSERT returns from this lambda only, so the test itself would carry on with
        // its later checks.
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        // true commits the text, as opposed to dropping it.
        editor->finish (true);
    };
    // Taken after the menu cases, which may have left entries of their own, so only the difference
    // counts.
    const int stepsBefore = (int) s->getUndo().getUndoEntries().size();
    rename ("  Kick \t");
    const auto& renamed = s->getModel().channels[(size_t) a];
    EXPECT_EQ (renamed.name, "Kick");
    ASSERT_NE (renamed.track, nullptr);
    EXPECT_EQ (renamed.track->getName(), "Kick");
    EXPECT_EQ ((int) s->getUndo().getUndoEntries().size(), stepsBefore + 1);

    rename ("   ");
    // Trimmed, this is the name the channel already has.
    rename ("Kick ");
    EXPECT_EQ (s->getModel().channels[(size_t) a].name, "Kick");
    EXPECT_EQ ((int) s->getUndo().getUndoEntries().size(), stepsBefore + 1) << "a blank name or the same name takes no step";

    // One undo is enough to take the rename back, since the two attempts after it added no step.
    s->undo();
    EXPECT_NE (s->getModel().channels[(size_t) a].name, "Kick");
}

TEST_F (SequencerPanelTest, DeleteChannelFromTheRowMenuAsksFirst)
{
    // Clears messages left over from SetUp, so the next round belongs to the menu choice.
    kittest::runPendingMessages();
    panel->applyRowMenuResult (a, 3, -1);
    kittest::runPendingMessages();
    EXPECT_EQ (s->getModel().channels.size(), 2u) << "nothing goes before the answer";
    auto* box = openBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Delete channel");
    press (*box, "Cancel");
    EXPECT_EQ (s->getModel().channels.size(), 2u);

    panel->applyRowMenuResult (a, 3, -1);
    box = openBox();
    ASSERT_NE (box, nullptr);
    press (*box, "Delete");
    ASSERT_EQ (s->getModel().channels.size(), 1u);
    // The panel has dropped the row by the time press returns, without a direct call to its
    // listener.
    EXPECT_EQ (panel->getNumRows(), 1);
}

TEST_F (SequencerPanelTest, SavingOverAPresetOfTheSameNameAsksFirst)
{
    int saved = 0;
    panel->onPresetSaved = [&saved] { ++saved; };
    // The name is trimmed before it becomes a file name, and an empty one falls back to "Preset".
    const auto file = SequencerPanel::presetFileFor ("  Drums  ");
    EXPECT_EQ (file.getFileName(), "Drums.tolvapreset");
    EXPECT_EQ (SequencerPanel::presetFileFor ("").getFileName(), "Preset.tolvapreset");

    panel->savePresetNamed (a, "Drums");
    ASSERT_TRUE (file.existsAsFile()) << "a new name is written at once";
    EXPECT_EQ (saved, 1);
    const auto firstBytes = file.loadFileAsString();

    // A name of its own makes b's preset differ from a's, so comparing the file's contents shows
    // which of the two was written.
    s->editModel().channels[(size_t) b].name = "Other";
    panel->savePresetNamed (b, "Drums");
    auto* box = openBox();
    ASSERT_NE (box, nullptr) << "the existing preset is not replaced without asking";
    EXPECT_EQ (file.loadFileAsString(), firstBytes);
    press (*box, "Cancel");
    EXPECT_EQ (file.loadFileAsString(), firstBytes);
    // A cancelled save must not report a saved preset either.
    EXPECT_EQ (saved, 1);

    panel->savePresetNamed (b, "Drums");
    box = openBox();
    ASSERT_NE (box, nullptr);
    press (*box, "Replace");
    EXPECT_NE (file.loadFileAsString(), firstBytes);
    EXPECT_EQ (saved, 2);

    // The add menu lists it, and choosing it adds the channel it describes.
    const auto presets = SequencerPanel::getPresetFiles();
    // Exactly one, because SetUp points the presets folder into the test's scratch folder.
    ASSERT_EQ (presets.size(), 1);
    EXPECT_TRUE (itemTexts (panel->buildAddMenu ({}, presets)).contains ("Drums"));
    // 5000 stands for the first file in presets, so the list passed here has to be the one the
    // menu was built from.
    panel->applyAddMenuResult (5000, {}, presets);
    EXPECT_EQ (s->getModel().channels.size(), 3u);
}

TEST_F (SequencerPanelTest, DropsMakeTheirSessionChanges)
{
    const auto other = writeSine ("other.wav", 330.0, 0.1);
    const auto third = writeSine ("third.wav", 550.0, 0.1);
    const auto text = scratch.getFile().getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto preset = scratch.getFile().getChildFile ("Saved.tolvapreset");
    ASSERT_EQ (::saveChannelPreset (*s, b, preset), "");

    // Converts a point in row b into the panel's coordinates, which is what the drop callbacks
    // take.
    const auto overRowB = panel->getLocalPoint (panel->getRow (b), juce::Point<int> (400, 19));
    const juce::Point<int> belowRows (400, 300);
    auto sampleOf = [this] (int c) { return juce::File (s->getModel().channels[(size_t) c].sample).getFileName(); };
    auto channelCount = [this] { return (int) s->getModel().channels.size(); };

    EXPECT_EQ (panel->sampleRowAt (overRowB), b);
    EXPECT_EQ (panel->sampleRowAt (belowRows), -1);
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ text.getFullPathName() }));
    // One audio file among those dragged is enough to accept the drag; the others are sorted out
    // at the drop.
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ text.getFullPathName(), other.getFullPathName() }));

    // One file over a sample row replaces its sample (highlighted while over it).
    panel->fileDragMove ({ other.getFullPathName() }, overRowB.x, overRowB.y);
    EXPECT_TRUE (panel->getRow (b)->dropHover);
    panel->filesDropped ({ other.getFullPathName() }, overRowB.x, overRowB.y);
    // The drop has to clear the highlight itself, since no further drag event follows here.
    EXPECT_FALSE (panel->getRow (b)->dropHover);
    EXPECT_EQ (sampleOf (b), "other.wav");
    EXPECT_EQ (channelCount(), 2);

    // Elsewhere, or several files: one new channel per audio file.
    panel->filesDropped ({ third.getFullPathName() }, belowRows.x, belowRows.y);
    EXPECT_EQ (channelCount(), 3);
    // Several files add channels even over a sample row. The text file is skipped, so 3 + 2 = 5,
    // and the new channels take indices 3 and 4 in the order of the list.
    panel->filesDropped ({ other.getFullPathName(), text.getFullPathName(), third.getFullPathName() }, overRowB.x, overRowB.y);
    EXPECT_EQ (channelCount(), 5);
    EXPECT_EQ (sampleOf (3), "other.wav");
    EXPECT_EQ (sampleOf (4), "third.wav");

    // Drags inside the program.
    auto drop = [this] (const juce::String& description, juce::Point<int> at)
    {
        juce::DragAndDropTarget::SourceDetails details (description, nullptr, at);
        // Asks first, as JUCE does before it delivers a drop, so a refused drag never reaches
        // itemDropped.
        if (panel->isInterestedInDragSource (details))
            panel->itemDropped (details);
    };
    drop ("tolva-file:" + third.getFullPathName(), overRowB);
    EXPECT_EQ (sampleOf (b), "third.wav");
    drop ("tolva-file:" + preset.getFullPathName(), belowRows);
    EXPECT_EQ (channelCount(), 6);
    // An unknown plugin and a file that is not audio must leave both the channel count and the
    // row's sample as they were.
    drop ("tolva-plugin:no-such-plugin", belowRows);
    drop ("tolva-file:" + text.getFullPathName(), overRowB);
    EXPECT_EQ (channelCount(), 6);
    EXPECT_EQ (sampleOf (b), "third.wav");

    // The media hand-over decides which file is used.
    const auto converted = writeSine ("converted.wav", 220.0, 0.1);
    // Answers each request at once with converted.wav, whatever was dropped. Finding that name on
    // the row shows that the panel uses the files passed to done and not the dropped path.
    SequencerMedia::bringIn = [converted] (Session&, const juce::Array<juce::File>&, int mode, auto done)
    {
        EXPECT_EQ (mode, 1);
        done ({ converted });
    };
    drop ("tolva-file:" + other.getFullPathName(), overRowB);
    EXPECT_EQ (sampleOf (b), "converted.wav");
}

TEST_F (SequencerPanelTest, AMidiControlTakesTheSelectedInstrumentsFreeChannels)
{
    // Without an instrument the control plays port 1, control channel 1.
    s->getChannels().selectChannel (a);
    panel->addMidiControl (false);
    ASSERT_EQ (s->getModel().channels.size(), 3u);
    // A reference into the channel list, good only until the next addMidiControl makes the list
    // grow. The later check therefore calls back() again.
    const auto& control = s->getModel().channels.back();
    EXPECT_TRUE (control.control);
    EXPECT_EQ (control.controlChannel, 1);
    EXPECT_EQ (s->getSelection().selectedChannel, a) << "the selection goes back to the channel selected before";
    panel->addMidiControl (false);
    // Control channel 1 is taken by the first control, so the second gets the next free one.
    EXPECT_EQ (s->getModel().channels.back().controlChannel, 2);
    panel->changeListenerCallback (s.get());
    ASSERT_EQ (panel->getNumRows(), 4);
    // Index 2 is the first control, added after the two sample channels.
    EXPECT_TRUE (panel->getRow (2)->isControlRow());
}

TEST_F (SequencerPanelTest, PictureOfThePanel)
{
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    for (int step : { 0, 4, 8, 10, 12 })
        s->getSequences().setStep (a, step, true);
    for (int step : { 2, 6, 10, 14 })
        s->getSequences().setStep (b, step, true);
    s->editModel().channels[(size_t) b].name = "Snare";
    s->getChannels().setChannelMidiIn (b, 3);
    s->getChannels().selectChannel (a);
    panel->addMidiControl (false);
    // A new channel goes to the end of the list, so the control is the last one.
    const int control = (int) s->getModel().channels.size() - 1;
    auto* notes = s->getChannels().getClips().getSequenceNotes (0, control);
    ASSERT_NE (notes, nullptr);
    // Eight notes half a beat apart fill the four beats of the 16 steps. (i * 5) % 12 spreads the
    // pitches over one octave: 60, 65, 70, 63, 68, 61, 66, 71. Each lasts 0.4 beats, which leaves
    // a gap before the next.
    for (int i = 0; i < 8; ++i)
        notes->push_back (note (60 + (i * 5) % 12, i * 0.5, 0.4));
    s->getChannels().selectChannel (a);
    // Gives the control its row, which the playhead call below needs.
    panel->changeListenerCallback (s.get());
    // Step 4 begins at beat 1, so beat 1.05 lies just inside it and the two arguments agree.
    panel->getRow (a)->setPlayhead (4, 1.05);
    panel->getRow (control)->setPlayhead (4, 1.05);
    panel->setDropHighlight (b);
    // Set directly, so the picture shows the full glow without a mouse over the row.
    panel->getRow (b)->hoverGlow = 1.0f;

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    // look is local to this test, so the default must stop pointing at it before it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("sequencer-panel.png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // A set step is drawn in amber, an unset one dark.
    auto& row = *panel->getRow (a);
    // The step's bounds are relative to its row, the row's position to the scrolled content and
    // the viewport's to the panel; their sum is a pixel in the picture. Steps 8 and 9 are a set
    // and an unset neighbour, clear of the playhead on step 4.
    const auto set = row.getStepBounds (8).getCentre() + row.getPosition() + panel->getViewport().getPosition();
    const auto unset = row.getStepBounds (9).getCentre() + row.getPosition() + panel->getViewport().getPosition();
    EXPECT_GT (image.getPixelAt (set.x, set.y).getBrightness(), 0.5f);
    EXPECT_LT (image.getPixelAt (unset.x, unset.y).getBrightness(), 0.2f);

    // The "+" under the rows shows its amber cross.
    const auto plus = panel->getAddButton().getBounds().getCentre() + panel->getViewport().getPosition();
    EXPECT_GT (image.getPixelAt (plus.x, plus.y).getRed(), 150);
}

TEST_F (SequencerPanelTest, TheAddMenuOffersTheSynthsFactorySoundsAndAddsAChannelOnOne)
{
    static const bool synthKnown = [] { getEngine().getPluginManager().createBuiltInType<TolvaSynthPlugin>(); return true; }();
    juce::ignoreUnused (synthKnown);

    const auto menu = panel->buildAddMenu ({}, {});
    const auto texts = itemTexts (menu);
    EXPECT_TRUE (texts.contains ("Tolva Synth"));
    EXPECT_TRUE (texts.contains ("Tolva Synth sound"));
    for (const auto& sound : TolvaSynthPlugin::factoryPresets())
        EXPECT_TRUE (texts.contains (sound.name)) << sound.name;

    // Every sound's id is its index past the first; the last one too.
    std::set<int> ids;
    // Collects the ids from the first sound upwards. A set drops repeats, so two sounds sharing an
    // id would make the count come out short.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID >= SequencerPanel::firstSynthSoundId)
            ids.insert (it.getItem().itemID);
    EXPECT_EQ (ids.size(), 31u);
    // Together with the count this proves there are no gaps: 31 different ids from the first to
    // the first + 30 must use each number once.
    EXPECT_EQ (*ids.rbegin(), SequencerPanel::firstSynthSoundId + 30);

    engine::Plugin* shown = nullptr;
    panel->onShowPlugin = [&shown] (engine::Plugin& p) { shown = &p; };
    const auto before = s->getModel().channels.size();
    panel->applyAddMenuResult (SequencerPanel::firstSynthSoundId + 18, {}, {});
    ASSERT_EQ (s->getModel().channels.size(), before + 1);
    // The count before the addition is the index of the added channel.
    auto* synth = dynamic_cast<TolvaSynthPlugin*> (s->findInstrumentPlugin ((int) before));
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->presetName.get(), "Supersaw");
    EXPECT_EQ (shown, synth) << "the new channel's instrument is shown";

    // The sounds have indices 0 to 30, so 31 is the first id past them.
    panel->applyAddMenuResult (SequencerPanel::firstSynthSoundId + 31, {}, {});
    EXPECT_EQ (s->getModel().channels.size(), before + 1) << "an id past the sounds adds nothing";
}
