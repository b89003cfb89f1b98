#pragma once

// A level or pan control held through the Session's fader gestures, driven
// with mouse events as JUCE delivers them: the checks every such control must
// pass wherever it sits (the channel window, the instrument bar, the
// Sequencer's rows, the top bar), and its double-click reset outliving the
// panel that owns it.

#include "session/Session.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/undo/ParameterUndo.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/kit/ParamSlider.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace fadertest
{
/** A mouse event on `c` at `pos` (pressed at `downPos`), as JUCE delivers it. */
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {},
                               std::optional<juce::Point<float>> downPos = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos.value_or (pos), now, 1, dragged);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

/** A control and what it moves. */
struct Hand
{
    Session& session;
    juce::Slider& control;
    FaderControl fader;
    /** The model's record of the level (dB) or pan. */
    std::function<float()> record;
    /** What the engine plays: the level or pan its volume plug-in was set to. */
    std::function<float()> played;
};

inline int undoSteps (Session& s)
{
    return (int) s.getUndo().getUndoEntries().size();
}

/** A drag down the control makes no undo step while it is held, however long
    it rests, and one at the release; the record and what plays are where the
    control was left; undo returns them to where the drag began and redo to
    where it ended. A notch of the mouse wheel is a step of its own, as on the
    mixer's faders. */
inline void expectOneStepPerHand (const Hand& h)
{
    auto& c = h.control;
    auto& s = h.session;
    auto& gestures = s.getFaderGestures();
    s.flushParameterUndo();
    const int steps = undoSteps (s);
    const float before = h.record();
    ASSERT_NEAR (h.played(), before, 1.0e-3f);

    const auto from = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouse (c, from, leftButton));
    EXPECT_TRUE (gestures.isHeld (h.fader)) << "the press takes hold of the fader";
    const int moves = 6;
    for (int i = 1; i <= moves; ++i)
    {
        c.mouseDrag (mouse (c, from.translated (0.0f, 8.0f * (float) i), leftButton, from, true));
        // Long enough at rest for moves without a gesture to be taken as a step.
        s.getParamUndo()->tick (juce::Time::getMillisecondCounter() + 5000);
        EXPECT_EQ (undoSteps (s), steps) << "no step while the fader is held (move " << i << ")";
    }
    c.mouseUp (mouse (c, from.translated (0.0f, 8.0f * (float) moves), {}, from, true));
    EXPECT_FALSE (gestures.isHeld (h.fader)) << "the release lets go";
    EXPECT_EQ (undoSteps (s), steps + 1) << "the release commits the drag's one step";
    s.flushParameterUndo();
    EXPECT_EQ (undoSteps (s), steps + 1) << "one drag, one step";

    const float dragged = h.record();
    EXPECT_GT (std::abs (dragged - before), 0.1f) << "the drag moved the record";
    EXPECT_NEAR (dragged, (float) c.getValue(), 1.0e-3f);
    EXPECT_NEAR (h.played(), dragged, 1.0e-3f) << "what plays is the record";

    ASSERT_TRUE (s.undo());
    EXPECT_NEAR (h.record(), before, 1.0e-3f) << "undo returns the level the drag began at";
    EXPECT_NEAR (h.played(), before, 1.0e-3f);
    ASSERT_TRUE (s.redo());
    EXPECT_NEAR (h.record(), dragged, 1.0e-3f);
    EXPECT_NEAR (h.played(), dragged, 1.0e-3f);

    c.setValue (dragged, juce::dontSendNotification);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.1f;
    c.mouseWheelMove (mouse (c, from), wheel);
    EXPECT_FALSE (gestures.isHeld (h.fader));
    EXPECT_EQ (undoSteps (s), steps + 2) << "a wheel notch is one step, at once";
    EXPECT_LT (h.record(), dragged) << "the wheel turned it down";
    EXPECT_NEAR (h.played(), h.record(), 1.0e-3f);
    ASSERT_TRUE (s.undo());
    EXPECT_NEAR (h.record(), dragged, 1.0e-3f);
}
/** A double-click reset still running when `leave` deletes the control's owner
    ends as the owner chose: the record and what plays land on the control's
    double-click value, or stay where the reset had got to; the fader is let go
    of, and the reset is one undo step back to `from`. The control is not
    touched once `leave` has run. */
inline void expectAResetOutlivingItsOwnerEnds (const Hand& h, float from, const std::function<void()>& leave,
                                               ParamSlider::ResetEnding ending)
{
    kittest::HandDrivenClock clock;
    auto& c = h.control;
    auto& s = h.session;
    const auto landing = (float) c.getDoubleClickReturnValue();
    c.setValue (from, juce::sendNotificationSync);
    s.flushParameterUndo();
    ASSERT_NEAR (h.record(), from, 1.0e-3f);
    ASSERT_GT (std::abs (landing - from), 0.2 * (c.getMaximum() - c.getMinimum())) << "the reset has a way to go";
    const int steps = undoSteps (s);

    c.mouseDoubleClick (mouse (c, c.getLocalBounds().getCentre().toFloat()));
    clock.ticks (3);
    ASSERT_TRUE (s.getFaderGestures().isHeld (h.fader)) << "the reset holds the fader";
    const float halfWay = h.record();
    ASSERT_GT (std::abs (halfWay - from), 1.0e-3f) << "the reset is under way";
    ASSERT_GT (std::abs (halfWay - landing), 1.0e-3f) << "the reset is still under way";

    leave();
    clock.ticks (20);

    EXPECT_FALSE (s.getFaderGestures().isHeld (h.fader)) << "the reset lets go of the fader with its owner";
    const auto expected = ending == ParamSlider::ResetEnding::land ? landing : halfWay;
    EXPECT_NEAR (h.record(), expected, 1.0e-3f) << (ending == ParamSlider::ResetEnding::land ? "landed" : "stopped")
                                                << " (half-way: " << halfWay << ")";
    EXPECT_NEAR (h.played(), expected, 1.0e-3f);
    s.flushParameterUndo();
    EXPECT_EQ (undoSteps (s), steps + 1) << "the reset is one step";
    ASSERT_TRUE (s.undo());
    EXPECT_NEAR (h.record(), from, 1.0e-3f) << "undo returns the level the reset began at";
}
} // namespace fadertest
