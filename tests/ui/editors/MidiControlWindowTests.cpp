// The MIDI control window on a Session whose MIDI-control channels carry the
// real plug-in: its faders and knobs move the plug-in's parameters (with the
// user's hold around a drag), the port and channel boxes and the two menus
// reach the Session, incoming moves of the parameters reach the sliders
// without being sent back, the curves panel sets the faders' curves; and
// pictures of both faces.

#include "ui/editors/MidiControlWindow.h"

#include "session/ops/SessionMidiControl.h"
#include "settings/Settings.h"
#include "tests/session/SessionTestEngine.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "engine/model/Track.h"
#include "engine/model/TrackOutput.h"
#include "tests/ui/GestureCounting.h"
#include "tests/ui/kit/KitTesting.h"

namespace
{
// Checks three sides of one MIDI-control channel against each other: the window's controls through
// ui(), the plug-in's parameters through plugin(), and the Session's record through record().
// SetUp puts two instrument channels at indices 0 and 1, Strings with MIDI IN 2 and Choir with
// none, then the control channel after them on port 2, channel 3, and opens the window on it. A
// test acts on one side and reads the others. The window is built on the Session, so it has to go
// first, and some tests destroy it early to see what it leaves behind in the plug-in.
class MidiControlWindowTest : public SessionTest
{
public:
    static engine::Engine& getWindowEngine()
    {
        return engineWithRealTypes<TolvaMidiControlPlugin> ("TolvaMidiControlWindowTests");
    }

protected:
    // Declared before the window, since members are destroyed in reverse order and the window
    // holds on to this Session.
    std::unique_ptr<Session> session;
    std::unique_ptr<MidiControlWindow> window;
    // Index of the control channel in the model, -1 until SetUp has added it. plugin() and
    // record() use it unchecked, so they are valid only after that.
    int control = -1;

    void SetUp() override
    {
        SessionTest::SetUp();
        session = std::make_unique<Session> (getWindowEngine());
        addInstrument ("Strings", 2, juce::Colour (0xff5a8fd0));
        addInstrument ("Choir", 0, juce::Colour (0xffd07a5a));
        // A failure here leaves SetUp before the window exists. googletest then skips the test
        // body but still runs TearDown, where resetting a null window does nothing.
        ASSERT_EQ (session->getMidiControl().addMidiControlChannel (2, 3), "");
        // The new channel is the last one, so with the two instruments before it this is 2, and
        // the first fader's target reads "ch:2:p:dynamics".
        control = (int) session->getModel().channels.size() - 1;
        window = std::make_unique<MidiControlWindow> (*session, control);
        window->setVisible (true);
    }

    // The window goes before the Session it works on, and the base class cleans up last. A test
    // that has already destroyed the window is fine here.
    void TearDown() override
    {
        window.reset();
        session.reset();
        SessionTest::TearDown();
    }

    // Writes the record straight into the model and gives it a track but no instrument plug-in,
    // which is why the show-instrument button is expected to be disabled. A midiIn of 0 means no
    // MIDI IN yet.
    void addInstrument (const juce::String& name, int midiIn, juce::Colour colour)
    {
        SessionRecords::Channel c;
        c.name = name;
        c.instrument = true;
        c.midiIn = midiIn;
        c.colour = colour;
        // The port tests compare the control channel's output destination with this track, so an
        // instrument needs a real one.
        c.track = session->getInserts().addTrack (name, colour);
        session->editModel().channels.push_back (c);
    }

    MidiControlComponent& ui()          { return window->getContent(); }
    // Looked up on each call and dereferenced without a check, so the control channel must still
    // exist.
    TolvaMidiControlPlugin& plugin()    { return *session->getMidiControl().getPlugin (control); }
    // The reference points into the model's channel list, so don't keep it across an added or
    // deleted channel.
    const SessionRecords::Channel& record() { return session->getModel().channels[(size_t) control]; }

    /** A press, a drag and a release on a component, in its own coordinates. */
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto now = juce::Time::getCurrentTime();
        auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods)
        {
            // The press point is passed as the mouse-down position of all three events, so the
            // component measures the drag from there. The end point may lie outside the component,
            // as with a real mouse that is held down.
            return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, from, now, 1, false);
        };
        const auto left = juce::ModifierKeys::leftButtonModifier;
        c.mouseDown (event (from, juce::ModifierKeys (left)));
        c.mouseDrag (event (to, juce::ModifierKeys (left)));
        c.mouseUp (event (to, juce::ModifierKeys()));
    }

    // Draws the window's content without its frame, at one pixel per unit. The picture is only
    // written, not compared with another, so its look can't fail a test.
    void snapshot (const juce::String& name)
    {
        auto image = ui().createComponentSnapshot (ui().getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        // A FileOutputStream on an existing file writes on from its end, so without this the new
        // picture would land behind the old one's bytes.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (MidiControlWindowTest, ItShowsTheChannelAndWhatItPlays)
{
    EXPECT_EQ (window->getName(), "MIDI control  -  MIDI control 1");
    EXPECT_EQ (ui().getWidth(), 520);
    EXPECT_EQ (ui().getHeight(), 500);
    EXPECT_EQ (ui().portBox.getValue(), 2.0);
    EXPECT_EQ (ui().channelBox.getValue(), 3.0);
    EXPECT_EQ (ui().controls[0]->target, "ch:" + juce::String (control) + ":p:dynamics");
    EXPECT_EQ (ui().controls[4]->target, "ch:" + juce::String (control) + ":p:breath");
    EXPECT_EQ (ui().controls[0]->getValue(), 100.0);
    EXPECT_EQ (ui().controls[2]->getValue(), 0.0);
    EXPECT_FALSE (ui().showInstrumentButton.isEnabled()) << "the instrument channel has no instrument plug-in";
    snapshot ("midi-control-window");
}

TEST_F (MidiControlWindowTest, ItsControlsMoveThePlugInsParametersAsOneHold)
{
    struct Holds : engine::AutomatableParameter::Listener
    {
        int begun = 0, ended = 0;
        bool heldWhenMoved = false;
        engine::AutomatableParameter* p = nullptr;
        void parameterChangeGestureBegin (engine::AutomatableParameter&) override    { ++begun; }
        void parameterChangeGestureEnd (engine::AutomatableParameter&) override      { ++ended; }
        // Overwritten on each move, so it tells whether the last one came while the hold was
        // active.
        void parameterChanged (engine::AutomatableParameter& a, float) override      { heldWhenMoved = a.isGestureActive(); }
    } holds;

    auto& parameter = plugin().getControlParameter (1);
    parameter.addListener (&holds);

    // A drag of the Expression fader to its left end.
    auto& fader = *ui().controls[1];
    // Pressing on the thumb itself starts the drag from the fader's present value.
    const float thumbX = (float) fader.getPositionOfValue (fader.getValue());
    // x = -200 lies far left of the fader, so the value has to stop at its minimum, 0.
    drag (fader, { thumbX, 20.0f }, { -200.0f, 20.0f });
    // The listener is a local object and must be off the parameter before it goes out of scope.
    parameter.removeListener (&holds);

    EXPECT_EQ (plugin().getControlValue (1), 0.0f);
    EXPECT_EQ (fader.getValue(), 0.0);
    EXPECT_EQ (holds.begun, 1);
    EXPECT_EQ (holds.ended, 1);
    EXPECT_TRUE (holds.heldWhenMoved) << "the move lies inside the user's hold";
    EXPECT_FALSE (parameter.isGestureActive());
    EXPECT_TRUE (session->isModified());

    // The synchronous notification has run by the time setValue returns, so the plug-in can be
    // read on the next line.
    ui().controls[3]->setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ (plugin().getControlValue (3), 90.0f);

    // A move of the parameter from outside reaches the slider without being sent back.
    plugin().getControlParameter (0).setParameter (12.0f, juce::sendNotificationSync);
    bool echoed = false;
    // Hooked up after the outside move and just before refresh(), so only refresh() itself could
    // set the flag.
    ui().controls[0]->onValueChange = [&] { echoed = true; };
    ui().refresh();
    EXPECT_EQ (ui().controls[0]->getValue(), 12.0);
    EXPECT_FALSE (echoed);
}

TEST_F (MidiControlWindowTest, ThePortAndChannelBoxesReachTheSession)
{
    ui().channelBox.setValue (7, true);
    EXPECT_EQ (record().controlChannel, 7);
    EXPECT_EQ (plugin().getControlMidiChannel(), 7);

    // No channel listens on MIDI IN 5, so the record keeps the number while the track's output
    // goes nowhere.
    ui().portBox.setValue (5, true);
    EXPECT_EQ (record().port, 5);
    EXPECT_TRUE (record().track->getOutput().outputsToNone());
    snapshot ("midi-control-window-not-connected");

    // Strings has MIDI IN 2, so the same number as at the start finds its track again.
    ui().portBox.setValue (2, true);
    EXPECT_EQ (record().track->getOutput().getDestinationTrack(), session->getModel().channels[0].track);
}

TEST_F (MidiControlWindowTest, TheControllerMenuOffersNamedNumbersAndSetsTheChoice)
{
    auto menu = ui().buildCCMenu (1);
    juce::StringArray top;
    juce::PopupMenu::MenuItemIterator it (menu);
    juce::PopupMenu* any = nullptr;
    while (it.next())
    {
        auto& item = it.getItem();
        top.add (item.text);
        if (item.text == "Any CC")
            any = item.subMenu.get();
        // An item's id is its controller number plus one, because a popup menu reports 0 when it
        // is dismissed. Id 12 is therefore CC 11, which Expression sends by default.
        if (item.itemID == 12)
        {
            EXPECT_TRUE (item.isTicked) << "the current number is ticked";
        }
    }
    EXPECT_EQ (top[0], "Expression sends");
    EXPECT_EQ (top[1], juce::String (juce::CharPointer_UTF8 ("Dynamics \xc2\xb7 CC 1"))) << "named after the control that sends it";
    EXPECT_EQ (top[2], juce::String (juce::CharPointer_UTF8 ("Breath \xc2\xb7 CC 2")));
    EXPECT_EQ (top[4], "CC 21");
    EXPECT_TRUE (top.contains ("No CC (sends nothing)"));
    EXPECT_TRUE (top.contains ("Default (CC 11)"));
    ASSERT_NE (any, nullptr);

    // The last range stops at 119.
    juce::PopupMenu::MenuItemIterator ranges (*any);
    juce::String lastRange;
    int lastNumber = -1;
    while (ranges.next())
    {
        lastRange = ranges.getItem().text;
        juce::PopupMenu::MenuItemIterator numbers (*ranges.getItem().subMenu);
        while (numbers.next())
            lastNumber = numbers.getItem().itemID - 1;
    }
    // 120 to 127 are channel mode messages in MIDI rather than controllers, so the last range
    // holds 24 numbers instead of 32.
    EXPECT_EQ (lastRange, "CC 96 - 119");
    EXPECT_EQ (lastNumber, 119);

    // The two special choices have ids above the highest controller's, 120: 300 stands for no CC,
    // stored as -1, and 200 for the control's default.
    ui().chooseCC (1, 300);
    EXPECT_EQ (plugin().getControlCc (1), -1);
    snapshot ("midi-control-window-no-cc");
    ui().chooseCC (1, 200);
    EXPECT_EQ (plugin().getControlCc (1), 11);
    ui().chooseCC (2, 22);
    EXPECT_EQ (plugin().getControlCc (2), 21);
    // Taken as an ordinary id, 0 would become 0 - 1 = -1 and silence the control, so it has to be
    // handled apart.
    ui().chooseCC (2, 0);
    EXPECT_EQ (plugin().getControlCc (2), 21) << "a dismissed menu changes nothing";
}

TEST_F (MidiControlWindowTest, TheTargetMenuPointsThePortAtTheChosenInstrument)
{
    auto menu = ui().buildTargetMenu();
    juce::StringArray items;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        items.add (it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ({ "Play this channel", "Strings    MIDI IN 2", "Choir    no MIDI IN yet" }));

    // Choir has no MIDI IN: it takes the lowest free number (1), and the port follows.
    ui().chooseTarget (2);
    EXPECT_EQ (session->getModel().channels[1].midiIn, 1);
    EXPECT_EQ (record().port, 1);
    EXPECT_EQ (record().track->getOutput().getDestinationTrack(), session->getModel().channels[1].track);
    // The Session's change message is delivered later, so the port box can be checked only after
    // it has been dispatched.
    session->dispatchPendingMessages();
    EXPECT_EQ (ui().portBox.getValue(), 1.0) << "the window follows the Session's change";

    // Strings already has a MIDI IN, so its number is taken over as it is.
    ui().chooseTarget (1);
    EXPECT_EQ (record().port, 2);
}

TEST_F (MidiControlWindowTest, TheGearShowsTheFaderCurvesWhichSetTheFadersCurves)
{
    EXPECT_FALSE (ui().isShowingCurves());
    ui().gearButton.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the panel can
    // appear.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (ui().isShowingCurves());
    EXPECT_EQ (ui().gearButton.getTooltip(), "Back to the controls");

    auto& panel = *ui().getCurvesPanel();
    // Id 50 is the default entry, 100 is Custom, and low numbers such as 2 are presets.
    EXPECT_EQ (panel.combos[1].getSelectedId(), 50);
    EXPECT_EQ (panel.combos[1].getText(), "Default (Linear, from Settings)");

    // Cleared so that the flag checked below can come only from the choice of a curve.
    session->setModified (false);
    const auto messages = session->getChangeMessageCount();
    const auto steps = session->getUndo().getUndoEntries().size();
    panel.choose (1, 2);    // Ease in
    EXPECT_TRUE (session->isModified());
    EXPECT_EQ (session->getChangeMessageCount(), messages + 1);
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), steps) << "a curve is a setting, no undo step";
    EXPECT_TRUE (plugin().getCurve (1).isNear ({ 0.42f, 0.0f, 1.0f, 1.0f }));
    EXPECT_FALSE (plugin().usesDefaultCurve (1));
    EXPECT_EQ (panel.combos[1].getSelectedId(), 2);

    // A handle dragged beyond the plot stops at its edge; no preset is near: Custom.
    auto& editor = panel.editors[0];
    const auto handle = editor.toScreen (editor.curve.x1, editor.curve.y1);
    // Up and to the left past the corner: screen y grows downwards but the curve's y grows
    // upwards, so the handle ends at x 0 and y 1.
    drag (editor, handle, { -40.0f, -40.0f });
    EXPECT_FLOAT_EQ (plugin().getCurve (0).x1, 0.0f);
    EXPECT_FLOAT_EQ (plugin().getCurve (0).y1, 1.0f);
    EXPECT_EQ (panel.combos[0].getSelectedId(), 100);
    EXPECT_TRUE (panel.combos[0].isItemEnabled (100));
    snapshot ("midi-control-window-curves");

    // Double-click: straight, and the fader's own.
    editor.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                               &editor, &editor, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false));
    EXPECT_TRUE (plugin().getCurve (0).isLinear());
    // The default is linear as well, but a straight line set by hand counts as the fader's own
    // curve until the default entry is chosen again.
    EXPECT_FALSE (plugin().usesDefaultCurve (0));

    panel.choose (0, 50);
    EXPECT_TRUE (plugin().usesDefaultCurve (0));

    ui().gearButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (ui().isShowingCurves());
    EXPECT_EQ (ui().gearButton.getTooltip(), "Settings: fader curves");
}

TEST_F (MidiControlWindowTest, AResetRunningWhenTheWindowGoesStopsAndEndsItsHold)
{
    using Holds = gesturetest::GestureCount;

    // The reset is animated, and its steps come from ticks() here, so the test can stop it at a
    // known point.
    kittest::HandDrivenClock clock;

    // The Expression fader (back to 100) and the first knob (back to 0).
    for (auto [index, from] : { std::pair { 1, 20.0 }, { 2, 100.0 } })
    {
        // The previous round destroyed the window; the first round uses the one from SetUp.
        if (window == nullptr)
            window = std::make_unique<MidiControlWindow> (*session, control);
        auto& slider = *ui().controls[(size_t) index];
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        // The start lies well away from the value the reset returns to, and is set before the
        // listener is added so that it isn't counted.
        slider.setValue (from, juce::sendNotificationSync);
        ASSERT_EQ (plugin().getControlValue (index), (float) from);

        Holds holds;
        auto& parameter = plugin().getControlParameter (index);
        parameter.addListener (&holds);
        slider.mouseDoubleClick (kittest::mouse (slider, centre, {}, 2));
        // Enough to move the value but not to finish, as the asserts below make sure.
        clock.ticks (3);
        ASSERT_TRUE (slider.isResetAnimating());
        ASSERT_TRUE (parameter.isGestureActive()) << index;
        const auto halfWay = plugin().getControlValue (index);
        ASSERT_NE (halfWay, (float) from) << index;

        window.reset();
        // Had the reset outlived the window, these ticks would carry the value on past halfWay.
        clock.ticks (20);
        // The plug-in belongs to the Session's channel and not to the window, so the parameter is
        // still there to be read.
        parameter.removeListener (&holds);

        EXPECT_EQ (holds.begun, 1) << index;
        EXPECT_EQ (holds.ended, 1) << index << ": the hold ends with the window";
        EXPECT_FALSE (parameter.isGestureActive()) << index;
        EXPECT_EQ (plugin().getControlValue (index), halfWay) << index << ": the reset stops where it stood";
    }
}

TEST_F (MidiControlWindowTest, ADragUnderWayWhenTheWindowGoesEndsItsHoldOnceWhereItStood)
{
    // The hold's end is counted, and whether the control was still whole then
    // (its callback reads the window, which must be whole too).
    using Holds = gesturetest::GestureCount;

    // The Expression fader dragged to the right, the first knob upwards.
    for (auto [index, by] : { std::pair { 1, juce::Point<float> (60.0f, 0.0f) }, { 2, juce::Point<float> (0.0f, -50.0f) } })
    {
        if (window == nullptr)
            window = std::make_unique<MidiControlWindow> (*session, control);
        auto& slider = *ui().controls[(size_t) index];
        slider.setValue (40.0, juce::sendNotificationSync);
        const auto from = slider.getLocalBounds().getCentre().toFloat();

        Holds holds;
        // Lets the counter look at the slider at the moment the hold ends, which feeds endedWhole.
        holds.control = &slider;
        auto& parameter = plugin().getControlParameter (index);
        parameter.addListener (&holds);
        slider.mouseDown (kittest::mouse (slider, from, kittest::leftButton));
        slider.mouseDrag (kittest::mouse (slider, from + by * 0.5f, kittest::leftButton, 1, from, true));
        // No mouse-up follows: the button is still down when the window is destroyed, so the
        // window's own teardown has to end the hold.
        slider.mouseDrag (kittest::mouse (slider, from + by, kittest::leftButton, 1, from, true));
        ASSERT_TRUE (parameter.isGestureActive()) << index;
        const auto dragged = plugin().getControlValue (index);
        // Starting from 40, a value above 45 shows that the drag really moved the control, so the
        // later check that the value stayed has something to prove.
        ASSERT_GT (dragged, 45.0f) << index << ": the drag moved the control";

        window.reset();
        parameter.removeListener (&holds);

        EXPECT_EQ (holds.begun, 1) << index;
        EXPECT_EQ (holds.ended, 1) << index << ": the hold ends with the window, once";
        EXPECT_EQ (holds.endedWhole, 1) << index << ": before the control was taken apart";
        EXPECT_FALSE (parameter.isGestureActive()) << index;
        EXPECT_EQ (plugin().getControlValue (index), dragged) << index << ": the value stays where the drag left it";
    }
}

TEST_F (MidiControlWindowTest, ItHidesWhenItsChannelIsNoLongerAMidiControlChannel)
{
    ASSERT_TRUE (window->isVisible());
    // The control channel was the last one, so its index now lies past the end, and plugin() and
    // record() must not be called any more.
    session->getChannels().deleteChannel (control);
    // Called directly, so the check doesn't wait for the Session's change message.
    ui().refresh();
    EXPECT_FALSE (window->isVisible());
}
} // namespace
