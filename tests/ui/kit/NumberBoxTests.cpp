// Number boxes driven by mouse and keyboard through the component API: drags
// by the capped pixel span, the wheel over the whole and the fraction digits,
// a click that opens the typing field, typed numbers committed or refused, and
// the double-click back to the default.

#include "KitTesting.h"
#include "ui/kit/NumberBox.h"

namespace
{
// The box sits in a window on the desktop, as the typing field takes part in keyboard focus. The
// window is declared first, so the box is destroyed before its parent.
struct TempoBox : public ::testing::Test
{
    TempoBox()
    {
        box.setBounds (0, 0, 90, 30);
        window.setBounds (0, 0, 200, 100);
        window.addAndMakeVisible (box);
        window.addToDesktop (0);
        window.setVisible (true);
        box.onChange = [this] (double v) { changes.push_back (v); };
        // With false the value is set without calling onChange, so changes starts out empty and
        // holds only what a test itself causes.
        box.setValue (120.0, false);
    }

    // Goes the whole way of a user: a click opens the field, the text replaces what it showed, and
    // the key ends it. The loop has to run afterwards, as the field hands Return and Escape on as
    // messages.
    void type (const juce::String& text, int key)
    {
        kittest::click (box, { 45.0f, 15.0f });
        ASSERT_TRUE (box.isTyping());
        auto* field = box.getTypingField();
        field->setText (text);
        field->keyPressed (juce::KeyPress (key));
        kittest::runPendingMessages();
    }

    juce::Component window;
    NumberBox box { 20.0, 400.0, 120.0, 1.0 };
    std::vector<double> changes;
};
} // namespace

TEST_F (TempoBox, DragsFourtyPixelsOverTheCappedSixHundredPixelSpan)
{
    kittest::drag (box, { 45.0f, 15.0f }, { 45.0f, -25.0f }, 10);
    // 40 x 380 / 600 = 25.33, and 145.33 is rounded to the step of 1.
    EXPECT_EQ (box.getValue(), 145.0);      // 120 + 40 x 380 / 600, rounded
    ASSERT_FALSE (changes.empty());
    EXPECT_EQ (changes.back(), 145.0);
    EXPECT_FALSE (box.isTyping());          // a drag never opens the field

    // This drag starts from 145 and goes 1985 pixels down, about 1257 units, far below the minimum
    // of 20.
    kittest::drag (box, { 45.0f, 15.0f }, { 45.0f, 2000.0f }, 4);
    EXPECT_EQ (box.getValue(), 20.0);       // limited to the range
}

TEST_F (TempoBox, AClickOpensTheFieldARightClickNever)
{
    int rightClicks = 0;
    box.onRightClick = [&] { ++rightClicks; };
    kittest::click (box, { 45.0f, 15.0f }, kittest::rightButton);
    EXPECT_EQ (rightClicks, 1);
    EXPECT_FALSE (box.isTyping());

    // A press that wanders two pixels still counts as a click.
    box.mouseDown (kittest::mouse (box, { 45.0f, 15.0f }, kittest::leftButton));
    // The event itself says it was not dragged, as for a press that has barely moved.
    box.mouseDrag (kittest::mouse (box, { 45.0f, 13.0f }, kittest::leftButton, 1, juce::Point<float> { 45.0f, 15.0f }, false));
    box.mouseUp (kittest::mouse (box, { 45.0f, 13.0f }, {}, 1, juce::Point<float> { 45.0f, 15.0f }, false));
    ASSERT_TRUE (box.isTyping());
    // Two pixels are worth 2 x 380 / 600 = 1.27, so the press may have moved the value. The text
    // is therefore compared with what the box holds now and not with 120.
    const auto shown = juce::String ((int) box.getValue());
    EXPECT_EQ (box.getTypingField()->getText(), shown);
    // The whole text is selected, so typing replaces it.
    EXPECT_EQ (box.getTypingField()->getHighlightedText(), shown);
}

struct TypedCase
{
    const char* text;
    int key;
    // The value afterwards; the box holds 120 before each case, so 120 means that nothing was
    // committed.
    double expected;
};

class TempoBoxTyping : public TempoBox, public ::testing::WithParamInterface<TypedCase> {};

TEST_P (TempoBoxTyping, CommitsANumberOnReturnAndNothingElse)
{
    type (GetParam().text, GetParam().key);
    EXPECT_EQ (box.getValue(), GetParam().expected) << GetParam().text;
    EXPECT_FALSE (box.isTyping());
}

// A number outside the range is limited and not refused (-5 becomes 20), and one between steps is
// rounded (99.6 becomes 100). Text that is no number, an empty field and Escape leave the value
// alone.
INSTANTIATE_TEST_SUITE_P (Texts, TempoBoxTyping,
                          ::testing::Values (TypedCase { "133", juce::KeyPress::returnKey, 133.0 },
                                             TypedCase { "abc", juce::KeyPress::returnKey, 120.0 },
                                             TypedCase { "", juce::KeyPress::returnKey, 120.0 },
                                             TypedCase { "-5", juce::KeyPress::returnKey, 20.0 },
                                             TypedCase { "99.6", juce::KeyPress::returnKey, 100.0 },
                                             TypedCase { "133", juce::KeyPress::escapeKey, 120.0 }));

TEST_F (TempoBox, LosingTheFocusCommitsOnceEvenAfterReturn)
{
    kittest::click (box, { 45.0f, 15.0f });
    auto* field = box.getTypingField();
    field->setText ("150");
    field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The focus goes before the loop has run, so both endings, Return and the lost focus, meet the
    // same field. The single entry in changes shows that just one of them commits.
    field->focusLost (juce::Component::focusChangedDirectly);
    kittest::runPendingMessages();
    EXPECT_EQ (box.getValue(), 150.0);
    EXPECT_EQ (changes, std::vector<double> { 150.0 });
}

TEST_F (TempoBox, DoubleClickGoesBackToTheDefaultAndClosesTheField)
{
    // Away from the default of 120, so that going back to it is a visible change.
    box.setValue (200.0, false);
    kittest::click (box, { 45.0f, 15.0f });
    ASSERT_TRUE (box.isTyping());
    // The first click of a double-click has already opened the field, so the double-click has to
    // close it. The one entry in changes is the default; closing the field adds no entry of its
    // own.
    box.mouseDoubleClick (kittest::mouse (box, { 45.0f, 15.0f }, {}, 2));
    EXPECT_FALSE (box.isTyping());
    EXPECT_EQ (box.getValue(), 120.0);
    EXPECT_EQ (changes, std::vector<double> { 120.0 });
}

TEST_F (TempoBox, TheWheelMovesOneStepEitherWay)
{
    juce::MouseWheelDetails up {}, left {};
    // The two wheel movements differ in size, 0.2 and 0.3, yet each counts as exactly one step.
    up.deltaY = 0.2f;
    left.deltaX = 0.3f;     // sideways only: minus its direction
    box.mouseWheelMove (kittest::mouse (box, { 45.0f, 15.0f }), up);
    EXPECT_EQ (box.getValue(), 121.0);
    box.mouseWheelMove (kittest::mouse (box, { 45.0f, 15.0f }), left);
    EXPECT_EQ (box.getValue(), 120.0);
}

//==============================================================================
struct DigitsCase
{
    double value;
    // Counted in hundredths over the fraction and in whole units elsewhere.
    int n;
    bool overFraction;
    double expected;
};

class FractionStepping : public ::testing::TestWithParam<DigitsCase> {};

TEST_P (FractionStepping, WrapsTheFractionWithinTheWholeNumber)
{
    const auto& c = GetParam();
    EXPECT_NEAR (NumberBox::stepDigits (c.value, c.n, 2, c.overFraction), c.expected, 1.0e-9)
        << c.value << " " << c.n << " " << c.overFraction;
}

// Over the fraction the hundredths turn round within 0..99 and never carry: 99 + 1 gives 00, and
// 50 - 250 = -200 gives 00 as well, both with 120 kept. Over the whole part the fraction stays:
// 120.50 - 3 = 117.50.
INSTANTIATE_TEST_SUITE_P (Steps, FractionStepping,
                          ::testing::Values (DigitsCase { 120.99, 1, true, 120.00 },
                                             DigitsCase { 120.99, 1, false, 121.99 },
                                             DigitsCase { 120.00, -1, true, 120.99 },
                                             DigitsCase { 120.50, -250, true, 120.00 },
                                             DigitsCase { 120.50, 7, true, 120.57 },
                                             DigitsCase { 120.50, -3, false, 117.50 }));

TEST (NumberBoxDecimals, TheWheelOverTheFractionStepsItOverTheWholePartStepsUnits)
{
    NumberBox box (20.0, 400.0, 120.0, 0.01);
    box.decimals = 2;
    box.setBounds (0, 0, 120, 30);
    box.setValue (120.99, false);
    box.createComponentSnapshot (box.getLocalBounds());     // lays the digits out
    const auto fx = box.getFractionX();
    // The wheel events below aim to the right and left of this position, so it must lie far enough
    // in for whole digits to stand before it.
    ASSERT_GT (fx, 10.0f);

    juce::MouseWheelDetails up {};
    up.deltaY = 0.1f;
    box.mouseWheelMove (kittest::mouse (box, { fx + 4.0f, 15.0f }), up);
    // The fraction wraps from 99 to 00 and the 120 stays; plain adding of 0.01 would give 121.
    EXPECT_NEAR (box.getValue(), 120.00, 1.0e-9);

    // The first wheel step changed the value, so it is put back for the same step over the whole
    // digits.
    box.setValue (120.99, false);
    box.mouseWheelMove (kittest::mouse (box, { fx - 12.0f, 15.0f }), up);
    EXPECT_NEAR (box.getValue(), 121.99, 1.0e-9);
}

TEST (NumberBoxDecimals, AClickAndReturnKeepTheFraction)
{
    juce::Component window;
    window.setBounds (0, 0, 200, 100);
    NumberBox box (20.0, 400.0, 120.0, 0.01);
    box.decimals = 2;
    box.setBounds (0, 0, 120, 30);
    window.addAndMakeVisible (box);
    window.addToDesktop (0);
    box.setValue (120.75, false);

    kittest::click (box, { 60.0f, 15.0f });
    ASSERT_TRUE (box.isTyping());
    // The field opens with both decimals. If it showed a rounded 121, Return on the untouched text
    // would change the value.
    EXPECT_EQ (box.getTypingField()->getText(), "120.75");
    box.getTypingField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kittest::runPendingMessages();
    EXPECT_NEAR (box.getValue(), 120.75, 1.0e-9);
}

TEST (NumberBoxStep, AStepOfZeroLimitsWithoutDividingByIt)
{
    NumberBox box (0.0, 10.0, 5.0, 0.0);
    // Rounding to a step by dividing would give no usable number for a step of 0, so the value is
    // only limited to 0..10 and 7.25 stays as it is.
    box.setValue (7.25, false);
    EXPECT_EQ (box.getValue(), 7.25);
    box.setBounds (0, 0, 60, 20);
    // The drag goes through the same limiting and must still raise the value by a finite amount.
    // The box needs no window here, as the events are handed to it directly.
    kittest::drag (box, { 30.0f, 10.0f }, { 30.0f, -10.0f });
    EXPECT_TRUE (std::isfinite (box.getValue()));
    EXPECT_GT (box.getValue(), 7.25);
}
