// Knobs and faders driven by mouse through JUCE's component API, watched
// through the callbacks their owners hook (the mixer's strips, the channel
// window, the instruments' editors): drags change the value by the right
// amount in one gesture, the animated double-click reset is one gesture around
// all its values and, finished at once by an owner that goes, lands (or stops)
// and ends that gesture once while the owner is whole, as a drag under way does
// where it stands, right-button drags never move,
// the wheel steps, the parameter menu's items and clipboard, the value follow
// and the fader's scale law.

#include "KitTesting.h"
#include "ui/kit/ParamSlider.h"

#include <array>
#include <cmath>

using kittest::HandDrivenClock;
using kittest::ScopedSettings;

namespace
{
/** What a control told its owner: each value it moved to, whether that came
    inside a gesture, and the gestures' beginnings and ends. */
struct GestureLog
{
    explicit GestureLog (ParamSlider& s)
    {
        s.onDragStart = [this] { ++begins; inGesture = true; };
        s.onDragEnd = [this] { ++ends; inGesture = false; };
        s.onValueChange = [this, &s]
        {
            values.push_back ((float) s.getValue());
            changesOutsideGesture += inGesture ? 0 : 1;
        };
    }

    void clear()
    {
        values.clear();
        begins = ends = changesOutsideGesture = 0;
    }

    std::vector<float> values;
    int begins = 0, ends = 0, changesOutsideGesture = 0;
    bool inGesture = false;
};

struct WatchedKnob : public ::testing::Test
{
    ScopedSettings store;
    HandDrivenClock clock;
    Knob knob { "Mix", 0.0, 1.0, 0.5 };
    GestureLog log { knob };

    WatchedKnob() { knob.setBounds (0, 0, 60, 60); }
};
} // namespace

TEST_F (WatchedKnob, ADragUpMovesItByItsShareOfOneHundredEightyPixelsInOneGesture)
{
    ASSERT_FLOAT_EQ ((float) knob.getValue(), 0.5f);
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);     // 36 px up: a fifth of the range

    EXPECT_NEAR (knob.getValue(), 0.7, 1.0e-4);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_GT (log.values.size(), 3u);
    EXPECT_EQ (log.changesOutsideGesture, 0);
    EXPECT_FALSE (log.inGesture);
}

TEST_F (WatchedKnob, EachDragIsAGestureOfItsOwn)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 58.0f }, 9);    // 18 px down: -0.1
    EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-4);
    EXPECT_EQ (log.begins, 2);
    EXPECT_EQ (log.ends, 2);
    EXPECT_EQ (log.changesOutsideGesture, 0);
}

TEST_F (WatchedKnob, AWheelTurnIsOneGesture)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    knob.mouseWheelMove (kittest::mouse (knob, { 30.0f, 30.0f }), wheel);

    // JUCE's wheel moves 0.15 of the travel per unit of wheel.
    EXPECT_NEAR (knob.getValue(), 0.575, 1.0e-4);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_EQ (log.changesOutsideGesture, 0);
}

TEST_F (WatchedKnob, EachArrowKeyIsAStepOfItsOwnOutsideAnyGesture)
{
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (knob.getValue(), 0.52, 1.0e-5);      // a hundredth of the range each
    ASSERT_EQ (log.values.size(), 2u);
    EXPECT_NEAR (log.values[0], 0.51f, 1.0e-5f);
    EXPECT_EQ (log.changesOutsideGesture, 2);
    EXPECT_EQ (log.begins, 0);
}

TEST_F (WatchedKnob, TheAnimatedResetIsOneGestureAroundEveryValueItPasses)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    log.clear();
    kittest::doubleClick (knob, { 30.0f, 30.0f });

    ASSERT_TRUE (knob.isResetAnimating());
    EXPECT_TRUE (log.values.empty());      // the presses of the double-click moved nothing

    int ticks = 0;
    while (knob.isResetAnimating() && ticks < 100)
    {
        clock.tick();
        ++ticks;
    }

    // 150 ms at 60 ticks a second, eased, landing exactly on the default.
    EXPECT_NEAR (ticks, 9, 1);
    EXPECT_EQ (knob.getValue(), 0.5);
    EXPECT_GE (log.values.size(), 7u);
    EXPECT_EQ (log.changesOutsideGesture, 0);
    EXPECT_GE (log.begins, 1);
    EXPECT_EQ (log.begins, log.ends);
    EXPECT_FALSE (log.inGesture);

    // Eased in and out: the values fall steadily from 0.7 to 0.5.
    for (size_t i = 1; i < log.values.size(); ++i)
        EXPECT_LE (log.values[i], log.values[i - 1]);
}

TEST_F (WatchedKnob, GrabbingTheKnobDuringTheResetStopsItWhereItIsAndEndsTheGestureOnce)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    kittest::doubleClick (knob, { 30.0f, 30.0f });
    log.clear();
    clock.ticks (3);
    const auto during = knob.getValue();
    ASSERT_GT (during, 0.5);
    ASSERT_LT (during, 0.7);

    knob.mouseDown (kittest::mouse (knob, { 30.0f, 30.0f }, kittest::leftButton));
    EXPECT_FALSE (knob.isResetAnimating());
    EXPECT_EQ (log.ends, 1);            // the reset's gesture
    EXPECT_EQ (log.begins, 1);          // the grab's own
    clock.ticks (10);
    EXPECT_EQ (knob.getValue(), during);
    knob.mouseUp (kittest::mouse (knob, { 30.0f, 30.0f }));
    EXPECT_EQ (log.ends, 2);
    EXPECT_FALSE (log.inGesture);
}

TEST_F (WatchedKnob, AtTheDefaultADoubleClickRunsNoAnimation)
{
    ASSERT_FLOAT_EQ ((float) knob.getValue(), 0.5f);
    kittest::doubleClick (knob, { 30.0f, 30.0f });
    EXPECT_FALSE (knob.isResetAnimating());
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());
}

TEST_F (WatchedKnob, WithReducedMotionTheResetIsImmediateAndTheClockNeverRuns)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    store.set ("ui.reduceMotion", true);
    kittest::doubleClick (knob, { 30.0f, 30.0f });

    EXPECT_EQ (knob.getValue(), 0.5);
    EXPECT_FALSE (knob.isResetAnimating());
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());
    EXPECT_FALSE (log.inGesture);
}

TEST_F (WatchedKnob, TurningMotionOffDuringAResetLandsItAtTheNextTick)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    kittest::doubleClick (knob, { 30.0f, 30.0f });
    clock.tick();
    ASSERT_TRUE (Anim::Ticker::instance().isRunning());

    store.set ("ui.reduceMotion", true);
    clock.tick();
    EXPECT_EQ (knob.getValue(), 0.5);
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());
    EXPECT_FALSE (log.inGesture);
}

TEST_F (WatchedKnob, ARightButtonDragNeverMovesItAndTheNextLeftDragWorks)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12, kittest::rightButton);
    EXPECT_FLOAT_EQ ((float) knob.getValue(), 0.5f);
    EXPECT_EQ (log.begins, 0);
    EXPECT_TRUE (log.values.empty());

    // The menu the right button opened goes away with the test's message loop.
    juce::PopupMenu::dismissAllActiveMenus();

    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    EXPECT_NEAR (knob.getValue(), 0.7, 1.0e-4);
}

TEST_F (WatchedKnob, ASecondDoubleClickDuringTheResetRestartsItFromWhereItStandsAlone)
{
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    kittest::doubleClick (knob, { 30.0f, 30.0f });
    clock.ticks (3);
    const auto during = (float) knob.getValue();
    ASSERT_LT (during, 0.7f);

    // The second double-click's presses stop the first reset, then it starts anew;
    // the first one's step is still on the clock until the next tick.
    kittest::doubleClick (knob, { 30.0f, 30.0f });
    ASSERT_TRUE (knob.isResetAnimating());
    const auto first = log.values.size();
    clock.ticks (20);

    EXPECT_EQ (knob.getValue(), 0.5);
    EXPECT_EQ (log.begins, log.ends);
    EXPECT_FALSE (log.inGesture);
    ASSERT_GT (log.values.size(), first + 3);
    EXPECT_LE (log.values[first], during);
    for (auto i = first + 1; i < log.values.size(); ++i)
        EXPECT_LE (log.values[i], log.values[i - 1]) << "value " << i << ": only one reset drives the knob";
}

//==============================================================================
// Finishing a reset at once, as an owner does before it goes.
struct FinishCase
{
    const char* name;
    bool resetting;         // a double-click reset runs when the reset is finished
    int ticksBefore;        // ticks of the clock between the double-click and the finish
    ParamSlider::ResetEnding ending;
};

/** A knob on a clock driven by hand, its gestures logged: what an owner
    finishes before it goes, for a table of cases. */
template <typename Case>
class FinishingAKnob : public ::testing::TestWithParam<Case>
{
protected:
    ScopedSettings store;
    HandDrivenClock clock;
    Knob knob { "Mix", 0.0, 1.0, 0.5 };
    GestureLog log { knob };
};

class FinishingTheReset : public FinishingAKnob<FinishCase> {};

TEST_P (FinishingTheReset, LandsOrStopsAndEndsItsGestureOnceOrLeavesAnIdleKnobAlone)
{
    const auto& c = GetParam();
    knob.setBounds (0, 0, 60, 60);
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 4.0f }, 12);
    ASSERT_NEAR (knob.getValue(), 0.7, 1.0e-4);
    log.clear();
    if (c.resetting)
        knob.mouseDoubleClick (kittest::mouse (knob, { 30.0f, 30.0f }, {}, 2));
    clock.ticks (c.ticksBefore);
    const auto standing = knob.getValue();
    if (c.resetting && c.ticksBefore > 0)
    {
        ASSERT_LT (standing, 0.7) << "the reset is under way";
    }

    knob.finishResetNow (c.ending);
    knob.finishResetNow (c.ending);
    const auto landed = knob.getValue();
    const auto valuesAtFinish = log.values.size();
    clock.ticks (20);

    EXPECT_FALSE (knob.isResetAnimating());
    const auto lands = c.resetting && c.ending == ParamSlider::ResetEnding::land;
    EXPECT_NEAR (landed, lands ? 0.5 : standing, 1.0e-4);
    EXPECT_EQ (knob.getValue(), landed) << "nothing moves it after the finish";
    EXPECT_EQ (log.values.size(), valuesAtFinish);
    EXPECT_EQ (log.begins, c.resetting ? 1 : 0);
    EXPECT_EQ (log.ends, log.begins);
    EXPECT_EQ (log.changesOutsideGesture, 0);
    EXPECT_FALSE (log.inGesture);
}

INSTANTIATE_TEST_SUITE_P (Cases, FinishingTheReset,
                          ::testing::Values (FinishCase { "landedAtTheDoubleClick", true, 0, ParamSlider::ResetEnding::land },
                                             FinishCase { "landedHalfWay", true, 4, ParamSlider::ResetEnding::land },
                                             FinishCase { "stoppedHalfWay", true, 4, ParamSlider::ResetEnding::stop },
                                             FinishCase { "noResetToLand", false, 4, ParamSlider::ResetEnding::land },
                                             FinishCase { "noResetToStop", false, 4, ParamSlider::ResetEnding::stop }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** What an owner's knobs told the world, kept outside the owner so that it
    can be read once the owner is gone. */
struct OwnerReport
{
    int begins = 0, ends = 0, endsAfterItsStateWent = 0;
    std::vector<float> lastValues { -1.0f, -1.0f };
    bool stateAlive = false;
};

/** An owner as the workstation's panels and editors are: its knobs are
    declared before the state their callbacks use, so that state is destroyed
    first. One knob is its own child, the other sits in a row inside it. */
struct KnobOwner : public juce::Component
{
    explicit KnobOwner (OwnerReport& r) : state (r)
    {
        setBounds (0, 0, 200, 100);
        row.setBounds (100, 0, 100, 100);
        addAndMakeVisible (mix);
        addAndMakeVisible (row);
        row.addAndMakeVisible (tone);

        for (size_t i = 0; i < knobs().size(); ++i)
        {
            auto& k = *knobs()[i];
            k.setBounds (0, 0, 60, 60);
            k.onDragStart = [this] { ++state.report.begins; ++state.held; };
            // The report is reached without the state, so that a call after the
            // state went is counted rather than read from a dead object.
            k.onDragEnd = [this, &r]
            {
                ++r.ends;
                if (r.stateAlive)
                    --state.held;
                else
                    ++r.endsAfterItsStateWent;
            };
            k.onValueChange = [this, &r, &k, i]
            {
                if (r.stateAlive)
                    state.report.lastValues[i] = (float) k.getValue();
            };
        }
    }

    ~KnobOwner() override
    {
        ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
        ParamSlider::finishDragsIn (*this);
    }

    Knob mix { "Mix", 0.0, 1.0, 0.5 };
    juce::Component row;
    Knob tone { "Tone", 0.0, 1.0, 0.25 };

    std::array<Knob*, 2> knobs()                        { return { &mix, &tone }; }

    struct State
    {
        explicit State (OwnerReport& r) : report (r)    { report.stateAlive = true; }
        ~State()                                        { report.stateAlive = false; }
        OwnerReport& report;
        int held = 0;
    } state;
};
} // namespace

TEST (ResetOfADeletedOwner, EachRunningResetLandsOnItsDefaultAndEndsItsGestureOnceWhileTheOwnerIsWhole)
{
    ScopedSettings store;
    HandDrivenClock clock;
    OwnerReport report;
    auto owner = std::make_unique<KnobOwner> (report);

    for (auto* k : owner->knobs())
    {
        k->setValue (0.9, juce::sendNotificationSync);
        k->mouseDoubleClick (kittest::mouse (*k, { 30.0f, 30.0f }, {}, 2));
        ASSERT_TRUE (k->isResetAnimating());
    }
    clock.ticks (3);
    ASSERT_EQ (report.begins, 2);
    ASSERT_EQ (report.ends, 0);
    ASSERT_GT (report.lastValues[0], 0.5f);
    ASSERT_GT (report.lastValues[1], 0.25f);

    owner.reset();
    clock.ticks (20);

    EXPECT_EQ (report.ends, report.begins) << "one end for each begin";
    EXPECT_EQ (report.endsAfterItsStateWent, 0) << "no callback once the owner's state is gone";
    EXPECT_EQ (report.lastValues[0], 0.5f) << "the reset the user asked for is carried out";
    EXPECT_EQ (report.lastValues[1], 0.25f);
}

TEST (DragOfADeletedOwner, TheDragUnderWayEndsItsGestureOnceWhileTheOwnerIsWholeWhereItWasLeft)
{
    // Each knob in turn, the one the owner holds itself and the one in its row.
    for (size_t i = 0; i < 2; ++i)
    {
        ScopedSettings store;
        HandDrivenClock clock;
        OwnerReport report;
        auto owner = std::make_unique<KnobOwner> (report);
        auto& k = *owner->knobs()[i];
        const auto start = (float) k.getValue();

        k.mouseDown (kittest::mouse (k, { 30.0f, 40.0f }, kittest::leftButton));
        k.mouseDrag (kittest::mouse (k, { 30.0f, 22.0f }, kittest::leftButton, 1, { { 30.0f, 40.0f } }, true));
        ASSERT_EQ (report.begins, 1) << i;
        ASSERT_NEAR (report.lastValues[i], start + 0.1f, 1.0e-4f) << i << ": 18 px up, a tenth of the range";
        const auto dragged = report.lastValues[i];

        owner.reset();

        EXPECT_EQ (report.ends, 1) << i << ": one end for the begin";
        EXPECT_EQ (report.endsAfterItsStateWent, 0) << i << ": no callback once the owner's state is gone";
        EXPECT_EQ (report.lastValues[i], dragged) << i << ": the value stays where the drag left it";
    }
}

//==============================================================================
// Ending a drag before its mouse-up, as an owner does before it goes.
struct DragFinishCase
{
    const char* name;
    bool dragging;          // a drag is under way when it is finished
    int movesAfter;         // drags of the same press after the finish
    bool releasedAfter;     // that press's mouse-up comes after the finish
};

class FinishingTheDrag : public FinishingAKnob<DragFinishCase> {};

TEST_P (FinishingTheDrag, EndsItsGestureOnceWhereItStandsAndTheRestOfThePressMovesNothing)
{
    const auto& c = GetParam();
    knob.setBounds (0, 0, 60, 60);
    const juce::Point<float> from { 30.0f, 40.0f };
    if (c.dragging)
    {
        knob.mouseDown (kittest::mouse (knob, from, kittest::leftButton));
        knob.mouseDrag (kittest::mouse (knob, { 30.0f, 22.0f }, kittest::leftButton, 1, from, true));
        ASSERT_NEAR (knob.getValue(), 0.6, 1.0e-4) << "18 px up";
    }
    const auto standing = knob.getValue();
    const auto valuesAtFinish = log.values.size();

    knob.finishDragNow();
    knob.finishDragNow();
    EXPECT_EQ (log.ends, log.begins) << "the gesture ends at once";
    for (int i = 1; i <= c.movesAfter; ++i)
        knob.mouseDrag (kittest::mouse (knob, { 30.0f, 22.0f - 6.0f * (float) i }, kittest::leftButton, 1, from, true));
    if (c.releasedAfter)
        knob.mouseUp (kittest::mouse (knob, { 30.0f, 4.0f }, {}, 1, from, true));

    EXPECT_EQ (knob.getValue(), standing) << "nothing moves it after the finish";
    EXPECT_EQ (log.values.size(), valuesAtFinish);
    EXPECT_EQ (log.begins, c.dragging ? 1 : 0);
    EXPECT_EQ (log.ends, log.begins) << "one end for each begin";
    EXPECT_EQ (log.changesOutsideGesture, 0);
    EXPECT_FALSE (log.inGesture);

    // The next press drags as ever, a gesture of its own.
    kittest::drag (knob, { 30.0f, 40.0f }, { 30.0f, 58.0f }, 9);
    EXPECT_NEAR (knob.getValue(), standing - 0.1, 1.0e-4);
    EXPECT_EQ (log.begins, c.dragging ? 2 : 1);
    EXPECT_EQ (log.ends, log.begins);
}

INSTANTIATE_TEST_SUITE_P (Cases, FinishingTheDrag,
                          ::testing::Values (DragFinishCase { "releasedAtOnce", true, 0, true },
                                             DragFinishCase { "draggedOnAndReleased", true, 3, true },
                                             DragFinishCase { "neverReleased", true, 2, false },
                                             DragFinishCase { "noDragToFinish", false, 0, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (ParameterMenu, APlainSliderGetsOnlyTheValueItems)
{
    juce::Slider plain;
    ParameterMenu::createAutomationHook = [] (auto&, auto&) {};
    ParameterMenu::linkControllerHook = [] (auto&, auto&) {};
    ParameterMenu::linkTextHook = [] (auto&) { return juce::String ("CC 7"); };

    std::map<int, bool> enabled;
    const auto menu = ParameterMenu::build (plain, "Gain");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            enabled[it.getItem().itemID] = it.getItem().isEnabled;

    EXPECT_FALSE (enabled.at (ParameterMenu::createAutomationItem));
    EXPECT_FALSE (enabled.at (ParameterMenu::linkControllerItem));
    EXPECT_EQ (enabled.count (ParameterMenu::removeLinkItem), 0u);
    EXPECT_TRUE (enabled.at (ParameterMenu::setValueItem));
    EXPECT_TRUE (enabled.at (ParameterMenu::resetItem));

    ParameterMenu::createAutomationHook = nullptr;
    ParameterMenu::linkControllerHook = nullptr;
    ParameterMenu::linkTextHook = nullptr;
}

TEST (ParameterMenu, AControlWithATargetOffersAutomationAndItsLink)
{
    Knob knob ("Pan", -1.0, 1.0, 0.0);
    knob.target = "ch:2:pan";

    juce::StringArray calls;
    ParameterMenu::createAutomationHook = [&] (auto& t, auto& n) { calls.add ("auto " + t + " " + n); };
    ParameterMenu::linkControllerHook = [&] (auto& t, auto&) { calls.add ("link " + t); };
    ParameterMenu::linkTextHook = [] (auto&) { return juce::String ("CC 10"); };
    ParameterMenu::removeLinkHook = [&] (auto& t) { calls.add ("unlink " + t); };

    std::map<int, juce::String> items;
    const auto menu = ParameterMenu::build (knob, "Pan");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0 && it.getItem().isEnabled)
            items[it.getItem().itemID] = it.getItem().text;

    EXPECT_EQ (items.at (ParameterMenu::createAutomationItem), "Create automation clip");
    EXPECT_EQ (items.at (ParameterMenu::linkControllerItem), "Link to controller... (now CC 10)");
    EXPECT_EQ (items.at (ParameterMenu::removeLinkItem), "Remove controller link");

    for (auto id : { ParameterMenu::createAutomationItem, ParameterMenu::linkControllerItem, ParameterMenu::removeLinkItem })
        ParameterMenu::apply (knob, "Pan", id);
    EXPECT_EQ (calls, juce::StringArray ({ "auto ch:2:pan Pan", "link ch:2:pan", "unlink ch:2:pan" }));

    // Hooks emptied while the menu was open: choosing does nothing.
    ParameterMenu::createAutomationHook = nullptr;
    ParameterMenu::linkControllerHook = nullptr;
    ParameterMenu::linkTextHook = nullptr;
    ParameterMenu::removeLinkHook = nullptr;
    ParameterMenu::apply (knob, "Pan", ParameterMenu::createAutomationItem);
    EXPECT_EQ (calls.size(), 3);
}

TEST (ParameterMenu, CopyOnAFaderPastesOnAKnobClampedByItsRange)
{
    ParameterMenu::clearCopiedValue();
    Fader fader ("Volume");
    Knob knob ("Send", -10.0, 0.0, -10.0);

    auto pasteEnabled = [&]
    {
        const auto menu = ParameterMenu::build (knob, "Send");
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == ParameterMenu::pasteValueItem)
                return it.getItem().isEnabled;
        return false;
    };

    EXPECT_FALSE (pasteEnabled());
    fader.setValue (-6.0);
    ParameterMenu::apply (fader, "Volume", ParameterMenu::copyValueItem);
    EXPECT_TRUE (pasteEnabled());
    ParameterMenu::apply (knob, "Send", ParameterMenu::pasteValueItem);
    EXPECT_EQ (knob.getValue(), -6.0);

    fader.setValue (3.0);
    ParameterMenu::apply (fader, "Volume", ParameterMenu::copyValueItem);
    ParameterMenu::apply (knob, "Send", ParameterMenu::pasteValueItem);
    EXPECT_EQ (knob.getValue(), 0.0);

    ParameterMenu::apply (knob, "Send", ParameterMenu::resetItem);
    EXPECT_EQ (knob.getValue(), -10.0);
    ParameterMenu::clearCopiedValue();
}

TEST (ParameterMenu, SetValueTakesTheTypedTextThroughTheSlidersOwnParsing)
{
    juce::Component window;
    window.setBounds (0, 0, 200, 200);
    Fader fader ("Volume");
    fader.setBounds (10, 10, 60, 180);
    window.addAndMakeVisible (fader);
    window.addToDesktop (0);
    window.setVisible (true);

    ParameterMenu::apply (fader, "Volume", ParameterMenu::setValueItem);
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Set value");
    ASSERT_NE (alert->getTextEditor ("v"), nullptr);
    EXPECT_EQ (alert->getTextEditorContents ("v"), "0.0 dB");

    alert->getTextEditor ("v")->setText ("-7.5 dB");
    alert->exitModalState (1);
    kittest::runPendingMessages();
    EXPECT_EQ (fader.getValue(), -7.5);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // A text with no number in it leaves the fader where it is (it would read as 0 dB).
    for (auto [text, result] : { std::pair { "loud", 1 }, { "-20", 0 } })
    {
        ParameterMenu::apply (fader, "Volume", ParameterMenu::setValueItem);
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (alert, nullptr);
        alert->getTextEditor ("v")->setText (text);
        alert->exitModalState (result);
        kittest::runPendingMessages();
        EXPECT_EQ (fader.getValue(), -7.5) << text;
    }
}

//==============================================================================
TEST (ParamSliderFollow, TakesTheHooksValueWithoutNotifyingWhileShowing)
{
    juce::Component window;
    window.setBounds (0, 0, 100, 100);
    Knob knob ("Mix", 0.0, 1.0, 0.5);
    knob.setBounds (10, 10, 60, 60);
    window.addAndMakeVisible (knob);
    window.addToDesktop (0);
    window.setVisible (true);

    int notified = 0;
    knob.onValueChange = [&] { ++notified; };
    std::optional<float> driven;
    ParamSlider::valueHook = [&] (const juce::String& t) { return t == "fx:1:mix" ? driven : std::nullopt; };

    knob.timerCallback();           // no target: nothing asked
    knob.target = "fx:1:mix";
    knob.timerCallback();           // not driven
    EXPECT_EQ (knob.getValue(), 0.5);

    driven = 0.8f;
    knob.timerCallback();
    EXPECT_NEAR (knob.getValue(), 0.8, 1.0e-6);

    driven = 0.80005f;              // within 1e-4 of the range: left alone
    knob.timerCallback();
    EXPECT_NEAR (knob.getValue(), 0.8, 1.0e-6);
    EXPECT_EQ (notified, 0);

    window.setVisible (false);
    driven = 0.1f;
    knob.timerCallback();
    EXPECT_NEAR (knob.getValue(), 0.8, 1.0e-6);
    ParamSlider::valueHook = nullptr;
}

//==============================================================================
struct FaderLawCase
{
    float dB;
    double top;
    float position;
};

class FaderLaw : public ::testing::TestWithParam<FaderLawCase> {};

TEST_P (FaderLaw, PutsMinusTwelveInTheMiddle)
{
    EXPECT_NEAR (Fader::positionForDb (GetParam().dB, GetParam().top), GetParam().position, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Levels, FaderLaw,
                          ::testing::Values (FaderLawCase { -12.0f, 6.0, 0.5f }, FaderLawCase { -70.0f, 6.0, 0.0f },
                                             FaderLawCase { 10.0f, 6.0, 1.0f }, FaderLawCase { 0.0f, 0.0, 1.0f },
                                             FaderLawCase { -12.0f, 0.0, 0.5f }, FaderLawCase { -12.0f, 12.0, 0.5f },
                                             FaderLawCase { -60.0f, 12.0, 0.0f }));

TEST (FaderLaw, MatchesTheSlidersOwnTravel)
{
    Fader fader ("Volume");
    for (double top : { 6.0, 0.0, 12.0 })
    {
        fader.setMaxDb (top);
        for (double d = -60.0; d <= top; d += 3.0)
            EXPECT_NEAR (fader.valueToProportionOfLength (d), Fader::positionForDb ((float) d, top), 1.0e-4) << top << " " << d;
    }
}

TEST (FaderLaw, ATopAtOrBelowTheMiddleMarkStillGivesATravelFromZeroToOne)
{
    Fader fader ("Trim");
    fader.setValue (-30.0, juce::dontSendNotification);

    for (double top : { -12.0, -20.0, -70.0 })
    {
        fader.setMaxDb (top);
        float last = -1.0f;
        for (float d = -60.0f; d <= (float) fader.getMaxDb(); d += 1.0f)
        {
            const auto p = Fader::positionForDb (d, top);
            ASSERT_TRUE (std::isfinite (p)) << top << " " << d;
            ASSERT_GE (p, 0.0f);
            ASSERT_LE (p, 1.0f);
            ASSERT_GT (p, last);
            last = p;

            const auto sliderP = fader.valueToProportionOfLength ((double) d);
            ASSERT_TRUE (std::isfinite (sliderP)) << top << " " << d;
            ASSERT_NEAR (sliderP, p, 1.0e-4) << top << " " << d;
        }
        EXPECT_GT (fader.getMaxDb(), -60.0);
    }
}

TEST (Fader, MovingTheTopKeepsTheValue)
{
    Fader fader ("Volume");
    fader.setBounds (0, 0, 60, 200);
    fader.setValue (-3.0, juce::dontSendNotification);
    fader.setMaxDb (12.0);
    EXPECT_EQ (fader.getMaximum(), 12.0);
    EXPECT_EQ (fader.getValue(), -3.0);
    fader.setMaxDb (0.0);
    EXPECT_EQ (fader.getValue(), -3.0);
    EXPECT_NEAR (fader.yForDb (0.0f), Fader::thumbRadius, 1.0e-4f);   // 0 dB at the top of the travel
}
