// Halvex's window driven as a user drives it: knobs, sliders, rows, the bypass,
// type and tab buttons against the parameters both ways, the plate dimming, the
// 5.1, stereo and mono layouts, the frozen decay knob, the meter ballistics and
// the timer's time step, the preset arrows; pictures of the window go into the
// build tree for a person to look at.

#include "HalvexTestSupport.h"

#include "plugins/halvex/HalvexPresets.h"
#include "plugins/halvex/editor/HalvexEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <functional>

using halvextest::setParam;
using halvextest::value;

namespace
{
// A prepared processor with its editor and no host around them. The editor works on the processor,
// so it has to go first; the destructor makes that order explicit.
struct Window
{
    std::unique_ptr<HalvexProcessor> p;
    std::unique_ptr<halvex::HalvexEditor> editor;

    explicit Window (juce::AudioChannelSet output = juce::AudioChannelSet::stereo())
    {
        // The layout has to be settled before prepareToPlay and before the editor is made, since
        // both are set up for the buses they find. A mono output takes a mono input with it; the
        // other formats keep the processor's own input bus.
        p = std::make_unique<HalvexProcessor>();
        auto layout = p->getBusesLayout();
        layout.outputBuses.getReference (0) = output;
        if (output.size() == 1)
            layout.inputBuses.getReference (0) = output;
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE (p->setBusesLayout (layout));
        p->prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<halvex::HalvexEditor*> (p->createEditor()));
        EXPECT_NE (editor, nullptr);
    }
    ~Window() { editor.reset(); }

    /** Enough ticks for the refresh that comes every eighth. */
    void ticks (int n = 8)
    {
        // The callback is called directly, so a test neither waits for real time nor needs a
        // message loop. Eight calls in a row contain one refresh wherever the count stood before;
        // fewer may contain none.
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    void snapshot (const juce::String& name) { kittest::snapshot (*editor, juce::File (TOLVA_SNAPSHOT_DIR), name); }
};

// The index is the position among the page's children, so adding or reordering rows in a page
// shifts the numbers the tests pass here. The slider belongs to its row and lives as long as the
// window.
juce::Slider& rowSlider (halvex::Page& page, int index)
{
    auto* row = dynamic_cast<halvex::ParamRow*> (page.getChildComponent (index));
    EXPECT_NE (row, nullptr);
    return row->slider;
}

/** A mouse click in the middle of a component, as the user makes it. */
void click (juce::Component& c)
{
    // The events go straight to the component and skip the desktop's hit test, so the window need
    // not be on screen. Press and release share one position and time, which makes them a click
    // and not a drag.
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down (source, centre, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c, now,
                                 centre, now, 1, false);
    c.mouseDown (down);
    const juce::MouseEvent up (source, centre, {}, 1.0f, 0, 0, 0, 0, &c, &c, now, centre, now, 1, false);
    // A JUCE button by default fires on the release and only if it was pressed before, so both
    // events are needed, in this order.
    c.mouseUp (up);
}
} // namespace

// Each control is tried in both directions: a user's move must reach the parameter, and a host's
// change must come back to the control. The two values of a case lie further apart than the
// tolerance, so the second check cannot pass on what the first one left behind.
TEST (HalvexEditor, KnobsSlidersAndRowsMoveTheirParametersAndFollowThem)
{
    Window w;
    // The control is a function, so it is looked up in the window when its case runs.
    struct Case { const char* id; std::function<juce::Slider&()> control; float userValue, hostValue; };
    const std::vector<Case> cases {
        { "decay", [&]() -> juce::Slider& { return w.editor->getDecayKnob(); }, 5.0f, 1.2f },
        { "predelay", [&]() -> juce::Slider& { return w.editor->getPredelayKnob(); }, 80.0f, 10.0f },
        { "mix", [&]() -> juce::Slider& { return w.editor->getMixKnob(); }, 55.0f, 12.0f },
        { "size", [&]() -> juce::Slider& { return w.editor->getSizeSlider(); }, 40.0f, 90.0f },
        { "width", [&]() -> juce::Slider& { return w.editor->getWidthSlider(); }, 130.0f, 20.0f },
        { "roomW", [&]() -> juce::Slider& { return rowSlider (w.editor->getPage (0), 0); }, 10.0f, 50.0f },
        { "diffusion", [&]() -> juce::Slider& { return rowSlider (w.editor->getPage (0), 6); }, 20.0f, 90.0f },
        { "lowdecay", [&]() -> juce::Slider& { return rowSlider (w.editor->getPage (1), 1); }, 2.0f, 0.5f },
        { "modulation", [&]() -> juce::Slider& { return rowSlider (w.editor->getPage (1), 7); }, 80.0f, 5.0f },
        { "output", [&]() -> juce::Slider& { return rowSlider (w.editor->getPage (3), 0); }, -6.0f, 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& s = c.control();
        // The synchronous notification runs the slider's listeners before setValue returns, so the
        // parameter can be read on the next line.
        s.setValue (c.userValue, juce::sendNotificationSync);
        // The tolerance grows with the value and keeps a fixed part for small ones: 0.17 at -6,
        // 1.65 at 80.
        EXPECT_NEAR (value (*w.p, c.id), c.userValue, 0.02f * std::abs (c.userValue) + 0.05f);
        // No ticks follow, so the slider must have moved by the time setParam returns and not at
        // the next refresh.
        setParam (*w.p, c.id, c.hostValue);
        EXPECT_NEAR (s.getValue(), c.hostValue, 0.02f * std::abs (c.hostValue) + 0.05f);
    }
}

TEST (HalvexEditor, TheChoiceRowsListTheMaterialsAndMoveTheirParameters)
{
    Window w;
    // Child 3 of page 0 is the row for the walls; the cast catches a page whose order has changed.
    auto* walls = dynamic_cast<halvex::ChoiceRow*> (w.editor->getPage (0).getChildComponent (3));
    ASSERT_NE (walls, nullptr);
    // The box has one item for each material in the table's order, and the parameter holds that
    // same index from zero: item 5 writes 5, and a 1 from the host selects item 1. An extra entry
    // or a sorted list would break this.
    EXPECT_EQ (walls->box.getNumItems(), (int) halvex::kMaterials.size());
    EXPECT_EQ (walls->box.getItemText (0), juce::String (halvex::kMaterials[0].name));
    walls->box.setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_EQ (juce::roundToInt (value (*w.p, "walls")), 5);
    setParam (*w.p, "walls", 1.0f);
    EXPECT_EQ (walls->box.getSelectedItemIndex(), 1);
}

TEST (HalvexEditor, TheBypassButtonAndTheFreezeToggleAreTheirParameters)
{
    Window w;
    // The button writes the parameter, and clearing the parameter must clear the button without a
    // tick.
    click (w.editor->getBypassButton());
    EXPECT_GT (value (*w.p, "bypass"), 0.5f);
    setParam (*w.p, "bypass", 0.0f);
    EXPECT_FALSE (w.editor->getBypassButton().getToggleState());

    auto* freeze = dynamic_cast<juce::ToggleButton*> (w.editor->getPage (3).getChildComponent (1));
    ASSERT_NE (freeze, nullptr);
    EXPECT_EQ (freeze->getButtonText(), "Freeze (hold the tail)");
    // The window opens on page 0 and the toggle sits on page 3, so that page is brought up before
    // the click.
    w.editor->showPage (3);
    click (*freeze);
    EXPECT_GT (value (*w.p, "freeze"), 0.5f);
}

// The two ways to change the type are held to different times: after a click the buttons and the
// dimming are checked at once, after a host's change only once the ticks have run. The way back
// also shows that the dimming is undone and not merely applied.
TEST (HalvexEditor, APlateDimsTheRoomPageAndLightsOnlyItsButton)
{
    Window w;
    click (w.editor->getTypeButton (2));
    EXPECT_EQ (juce::roundToInt (value (*w.p, "mode")), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (w.editor->getTypeButton (i).getToggleState(), i == 2) << i;
    // JUCE keeps a component's alpha in eight bits, so 0.35 is read back as 89 / 255, about 0.349;
    // full opacity comes back exactly, which is why the later check can be strict.
    EXPECT_NEAR (w.editor->getPage (0).getAlpha(), 0.35f, 0.005f);
    EXPECT_FALSE (w.editor->getPage (0).isEnabled());
    EXPECT_FALSE (w.editor->getUseRoomDecayButton().isEnabled());
    w.editor->showPage (1);
    w.snapshot ("halvex-plate-decay-page");

    // A host that changes the type is followed within eight ticks.
    setParam (*w.p, "mode", 0.0f);
    w.ticks();
    EXPECT_TRUE (w.editor->getTypeButton (0).getToggleState());
    EXPECT_FALSE (w.editor->getTypeButton (2).getToggleState());
    EXPECT_FLOAT_EQ (w.editor->getPage (0).getAlpha(), 1.0f);
    EXPECT_TRUE (w.editor->getPage (0).isEnabled());
    EXPECT_TRUE (w.editor->getUseRoomDecayButton().isEnabled());
}

TEST (HalvexEditor, ATypeButtonAppliesItsTemplate)
{
    Window w;
    click (w.editor->getTypeButton (4));
    EXPECT_EQ (juce::roundToInt (value (*w.p, "mode")), 4);
    // The expected figure is read from the template itself, so this checks that the button applies
    // it; the worked figures are held in ActionTests.cpp, where type 4 writes a roomW of 30.
    const auto t = halvex::modeTemplate (4);
    EXPECT_NEAR (value (*w.p, "roomW"), t.roomW, 0.1f);
}

TEST (HalvexEditor, TabsShowExactlyOnePage)
{
    Window w;
    EXPECT_EQ (w.editor->getCurrentPage(), 0);
    // Page 0 is already open, so the loop starts at the far end: each click then has to change the
    // page, and the last one has to bring the first page back.
    for (int t = 3; t >= 0; --t)
    {
        click (w.editor->getTab (t));
        EXPECT_EQ (w.editor->getCurrentPage(), t);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (w.editor->getPage (i).isVisible(), i == t) << t << " " << i;
            EXPECT_EQ (w.editor->getTab (i).getToggleState(), i == t) << t << " " << i;
        }
    }
}

// Each format needs a window of its own, because the layout is chosen as the window is built. The
// two extra rows also push the information line down: its top is 4 + 24 * 2 + 7 = 59 in stereo and
// mono, and 4 + 24 * 4 + 7 = 107 in 5.1.
TEST (HalvexEditor, TheOutputFormatDecidesTheBadgeTheRowsAndTheSentence)
{
    const juce::String tail = " On a 5.1 track Halvex plays in 5.1 (L C R Ls Rs).";
    struct Case { juce::AudioChannelSet set; const char* badge; bool rows; juce::String info; const char* picture; };
    const std::vector<Case> cases {
        { juce::AudioChannelSet::stereo(), "STEREO", false, "Stereo out." + tail, "halvex-stereo-output-page" },
        { juce::AudioChannelSet::mono(), "MONO", false, "Mono out." + tail, "halvex-mono-output-page" },
        { juce::AudioChannelSet::create5point1(), "5.1", true,
          "5.1: the room's reflections arrive from where they would in the room, the tail is spread over L C R Ls Rs "
          "(LFE: none). The dry sound stays where it was.",
          "halvex-surround-output-page" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.badge);
        Window w (c.set);
        w.editor->showPage (3);
        EXPECT_EQ (w.editor->formatBadgeText(), c.badge);
        EXPECT_EQ (w.editor->getCentreRow().isVisible(), c.rows);
        EXPECT_EQ (w.editor->getRearRow().isVisible(), c.rows);
        EXPECT_EQ (w.editor->getOutputInfo().currentText(), c.info);
        // The information line follows the freeze toggle, after the two 5.1 rows when they show.
        EXPECT_EQ (w.editor->getOutputInfo().getY(), 4 + (21 + 3) * (c.rows ? 4 : 2) + 4 + 3);
        w.snapshot (c.picture);
    }
}

// The knob is drawn afresh for each count of accent pixels. The decay is set to its lowest
// position first, so the lit ring can only come from the freeze and not from the decay's own
// value.
TEST (HalvexEditor, AFrozenTailShowsInfinityOnTheDecayKnob)
{
    Window w;
    auto& knob = w.editor->getDecayKnob();
    setParam (*w.p, "decay", 0.1f); // position 0: only the first tick lit
    halvex::HxLookAndFeel lf;
    const auto ring = [&] { return pixels::countNear (pixels::drawRotary (knob, lf, 200), halvex::colours::accent, 12, 76.0f, 96.0f); };
    const auto litAtZero = ring();
    EXPECT_GT (litAtZero, 0);

    setParam (*w.p, "freeze", 1.0f);
    // The property follows the parameter at a refresh, so the ticks must run before it is read or
    // the knob is drawn.
    w.ticks();
    EXPECT_TRUE ((bool) knob.getProperties()["infinite"]);
    EXPECT_GT (ring(), 20 * litAtZero);

    setParam (*w.p, "freeze", 0.0f);
    w.ticks();
    EXPECT_FALSE ((bool) knob.getProperties()["infinite"]);
    // An exact match: after the freeze the knob must draw just as it did before, with nothing of
    // the full ring left.
    EXPECT_EQ (ring(), litAtZero);
}

TEST (HalvexEditor, KnobValueTextsSplitAtTheirLastBlank)
{
    // A text without a blank stays whole and leaves the unit empty. With two blanks the last one
    // decides; splitting at the first would give "1.20" and "k Hz".
    EXPECT_EQ (halvex::splitValueText ("20 ms"), std::make_pair (juce::String ("20"), juce::String ("ms")));
    EXPECT_EQ (halvex::splitValueText ("2.40s"), std::make_pair (juce::String ("2.40s"), juce::String()));
    EXPECT_EQ (halvex::splitValueText ("1.20 k Hz"), std::make_pair (juce::String ("1.20 k"), juce::String ("Hz")));
}

TEST (HalvexEditor, TabUnderlinesShrinkWithTheirTab)
{
    // The line is inset by 10 on both sides and sits on the bottom 2 pixels: 96 - 20 = 76 wide,
    // from 28 - 2 = 26. A tab 12 wide would come to -8, and a tab of no height has no room for the
    // line; both must give zero and not a negative size.
    EXPECT_EQ (halvex::TabButton::underlineArea ({ 0, 0, 96, 28 }), juce::Rectangle<float> (10, 26, 76, 2));
    EXPECT_EQ (halvex::TabButton::underlineArea ({ 0, 0, 96, 0 }).getHeight(), 0.0f);
    EXPECT_EQ (halvex::TabButton::underlineArea ({ 0, 0, 12, 28 }).getWidth(), 0.0f);
}

// updateMeters is called directly, one call for one tick, so the ballistics can be counted
// exactly. The peak is written once; the first call takes it and leaves zero behind, and what
// follows is pure fall.
TEST (HalvexEditor, AnInputPeakIsHeldThenFalls)
{
    Window w;
    // A gain of about 0.708, which reads as -3 dB.
    w.p->inputPeak = std::pow (10.0f, -3.0f / 20.0f);
    w.editor->updateMeters();
    const auto& m = w.editor->getMeters();
    EXPECT_NEAR (m.inputLevelDb, -3.0f, 1e-4f);
    // The level drops 2.4 dB a tick from the second tick on: -5.4 at tick 2, -99 at tick 41 and
    // the floor of -100 from tick 42. The hold stays at -3 through tick 46, so it is still up when
    // the level has long reached the floor.
    for (int tick = 2; tick <= 46; ++tick)
    {
        w.editor->updateMeters();
        ASSERT_NEAR (m.inputHoldDb, -3.0f, 1e-4f) << tick;
        ASSERT_NEAR (m.inputLevelDb, std::max (-100.0f, -3.0f - 2.4f * (float) (tick - 1)), 1e-3f) << tick;
    }
    w.editor->updateMeters(); // the 47th tick: the hold starts to fall
    EXPECT_NEAR (m.inputHoldDb, -4.2f, 1e-4f);
    // From -4.2 the hold falls 1.2 dB a tick and needs 80 ticks to the floor, so 200 are ample. On
    // the way it must not pass below the level.
    for (int tick = 0; tick < 200; ++tick)
    {
        w.editor->updateMeters();
        ASSERT_GE (m.inputHoldDb, m.inputLevelDb);
    }
    EXPECT_FLOAT_EQ (m.inputLevelDb, -100.0f);
    EXPECT_FLOAT_EQ (m.inputHoldDb, -100.0f);
    EXPECT_FLOAT_EQ (w.p->inputPeak.load(), 0.0f); // each peak is taken once
}

TEST (HalvexEditor, TheTimeStepIsKeptWithinATenthOfASecond)
{
    Window w;
    double now = 100.0;
    // The lambda reads the local variable, so moving now moves the editor's time.
    w.editor->clock = [&now] { return now; };
    w.editor->timerCallback();
    // The test gives the first tick no earlier one to measure from, and the step must then be
    // 0.04.
    EXPECT_DOUBLE_EQ (w.editor->lastTimeStep(), 0.04);
    now += 0.05;
    w.editor->timerCallback();
    // Near and not equal, because 100.05 - 100 is not exactly 0.05 in a double.
    EXPECT_NEAR (w.editor->lastTimeStep(), 0.05, 1e-9);
    now += 1.0;
    w.editor->timerCallback();
    // After a pause of a whole second the step is cut to 0.1, so animations driven by it cannot
    // leap.
    EXPECT_DOUBLE_EQ (w.editor->lastTimeStep(), 0.1);
    now -= 0.5;
    w.editor->timerCallback();
    // A clock that runs backwards gives a step of zero, not -0.5.
    EXPECT_DOUBLE_EQ (w.editor->lastTimeStep(), 0.0);
}

TEST (HalvexEditor, TheArrowsStepThroughThePresetsAndTheBoxMarksAChange)
{
    Window w;
    const auto& factory = halvex::factoryPresets();
    ASSERT_GE (factory.size(), 2u);
    // From the default settings a step forward lands on the first preset, not the second. The
    // names and categories are compared with the table, so the test follows any change of its
    // contents as long as it keeps two presets.
    w.editor->stepPreset (+1);
    EXPECT_EQ (w.p->getPresetName(), factory[0].name);
    EXPECT_EQ (w.editor->getPresetBox().presetName, factory[0].name);
    EXPECT_EQ (w.editor->getPresetBox().category, factory[0].category);
    EXPECT_FALSE (w.editor->getPresetBox().modified);
    w.editor->stepPreset (+1);
    EXPECT_EQ (w.p->getPresetName(), factory[1].name);
    w.editor->stepPreset (-1);
    EXPECT_EQ (w.p->getPresetName(), factory[0].name);

    // The mark is set by the refresh and not by the change itself, hence the ticks before it is
    // read.
    setParam (*w.p, "decay", value (*w.p, "decay") * 1.5f);
    w.ticks();
    EXPECT_TRUE (w.editor->getPresetBox().modified);
    w.snapshot ("halvex-preset-modified");
}

TEST (HalvexEditor, TheWindowAsItOpens)
{
    Window w;
    EXPECT_EQ (w.editor->getWidth(), 1100);
    EXPECT_EQ (w.editor->getHeight(), 690);
    // The peaks are written as the audio thread would leave them, with no audio run. A single tick
    // takes them into the meters; more ticks would let the levels fall before the picture is
    // taken.
    w.p->inputPeak = 0.5f;
    w.p->outputPeak = 0.95f;
    w.ticks (1);
    w.snapshot ("halvex-editor");
    // At scale 1.0 a pixel of the image is a coordinate of the window, so the areas below hold
    // only for this 1100 by 690 layout and must move with it.
    const auto image = w.editor->createComponentSnapshot (w.editor->getLocalBounds(), true, 1.0f);
    // The wordmark and the lit output meter draw in the accent; the cards and background stay dark.
    EXPECT_GT (pixels::countNear (image.getClippedImage ({ 20, 10, 200, 70 }), halvex::colours::accent, 40), 80);
    // The strip has 12 * 270 = 3240 pixels, so the lit part must fill about a third of it.
    EXPECT_GT (pixels::countNear (image.getClippedImage ({ 1056, 112, 12, 270 }), halvex::colours::accent, 10), 1000);
    EXPECT_EQ (image.getPixelAt (5, 300), halvex::colours::background);
}

TEST (HalvexEditor, TheSaveDialogDoesNotHoldTheHostAndGoesWithTheWindow)
{
    Window w;
    // A preset is loaded first so that the dialog has a name to offer.
    w.editor->stepPreset (+1);
    const auto name = w.p->getPresetName();
    // The call returns with the dialog still open: no modal loop runs inside the host's window.
    w.editor->showSaveDialog();
    // Index 0 is the frontmost modal component, so another box left open on top would make this
    // fail.
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), name);
    EXPECT_EQ (&dialog->getLookAndFeel(), &w.editor->getLookAndFeel());
    // Drawn inside the editor, not in a window of its own that the host's
    // plug-in window could cover.
    EXPECT_FALSE (dialog->isOnDesktop());
    EXPECT_TRUE (w.editor->isParentOf (dialog));
    EXPECT_TRUE (w.editor->getLocalBounds().contains (w.editor->getLocalArea (dialog, dialog->getLocalBounds())));

    // Closing the window with the dialog open takes the dialog (which draws with the window's look) along.
    juce::Component::SafePointer<juce::AlertWindow> open (dialog);
    // The raw pointer to the dialog dangles from here on; the SafePointer turns null when its
    // component is deleted, so it can still be asked.
    w.editor.reset();
    EXPECT_EQ (open.getComponent(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// The kit's name box as its callers rely on it, over Halvex's editor: Return
// or the first button gives the text typed, Escape or the second nothing;
// either way the box and the veil over the editor go.
TEST (HalvexEditor, TheKitsNameBoxGivesTheTextOnlyWhenAccepted)
{
    // Finds a button by its text. triggerClick only posts a message, so nothing happens until the
    // dispatch loop below runs.
    const auto press = [] (juce::AlertWindow& box, const juce::String& text) {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                button->triggerClick();
    };
    const struct
    {
        const char* what;
        // The press helper is handed in as an argument, so the answers need no captures. The key
        // answers go through the Component base, where keyPressed is public.
        std::function<void (juce::AlertWindow&, const std::function<void (juce::AlertWindow&, const juce::String&)>&)> answer;
        bool accepted;
    } answers[] = {
        { "Return", [] (juce::AlertWindow& box, const auto&) { static_cast<juce::Component&> (box).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, true },
        { "Escape", [] (juce::AlertWindow& box, const auto&) { static_cast<juce::Component&> (box).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
        { "Keep", [] (juce::AlertWindow& box, const auto& press) { press (box, "Keep"); }, true },
        { "Drop", [] (juce::AlertWindow& box, const auto& press) { press (box, "Drop"); }, false },
    };
    for (const auto& a : answers)
    {
        SCOPED_TRACE (a.what);
        Window w;
        // Counted before the prompt opens, so that an equal count at the end shows that nothing
        // was left in the editor.
        const auto children = w.editor->getNumChildComponents();
        // A list and not a single string, so a callback that ran twice, or ran with an empty text
        // on a refusal, would show.
        juce::StringArray given;
        auto* over = tolva::showTextPrompt (*w.editor, "Name", "A name:", "first", "Keep", "Drop",
                                            [&given] (const juce::String& text) { given.add (text); });
        ASSERT_NE (over, nullptr);
        EXPECT_EQ (over->getParentComponent(), w.editor.get());
        EXPECT_EQ (over->getBounds(), w.editor->getLocalBounds()) << "the veil covers the editor";
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (over->isParentOf (box));
        // The text is changed from the "first" it opened with, so an accepted prompt has to return
        // what was typed and not its starting text.
        box->getTextEditor ("name")->setText ("second");
        a.answer (*box, press);
        // The click, the end of the modal state and the deletion all arrive through messages. The
        // pointers to the box and its veil must not be used after this line.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
        EXPECT_EQ (given, a.accepted ? juce::StringArray ("second") : juce::StringArray());
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ (w.editor->getNumChildComponents(), children) << "the box and its veil went";
    }
}

TEST (HalvexEditor, TheSaveDialogStartsEmptyForTheDefaultSettings)
{
    Window w;
    w.editor->showSaveDialog();
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (dialog, nullptr);
    // The name field is empty although the processor's preset name reads "Default", so that word
    // is not offered as a name to save under.
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "");
    dialog->exitModalState (0); // Cancel: nothing is written, the dialog deletes itself
    // The dialog is deleted from the message loop and not inside exitModalState, so the loop has
    // to run before the modal count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (w.p->getPresetName(), "Default");
}
