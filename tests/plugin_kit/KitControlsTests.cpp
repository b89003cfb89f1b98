// The kit's knob style and toggles: each sweep turns symmetrically about
// straight up within the angles JUCE accepts, and the knobs of the kit and of
// an editor take it; the pill toggle shows the face asked for while on; the
// switch button's text follows its state, and a text beside a switch never
// runs into the gap before it.

#include "plugins/common/KitButtons.h"
#include "plugins/common/KitKnob.h"
#include "plugins/quenra/QuenraProcessor.h"
#include "plugins/quenra/editor/QuenraEditor.h"

#include <gtest/gtest.h>

namespace
{
// At scale 1 an image pixel is one unit of the component's layout, so the tests can read pixels at
// the coordinates they lay out with. What the component leaves unpainted stays transparent.
juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// The area's right and bottom edges are exclusive. An alpha under 8 of 255 does not count, so a
// faint antialiased fringe is not taken for drawing.
int countOpaquePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= 8)
                ++n;
    return n;
}

// EXPECT checks rather than ASSERT, so one failure shows every field that differs; the text in
// what tells which knob it was.
void expectSameRotaryParameters (const juce::Slider& slider, tolva::KnobSweep sweep, const char* what)
{
    const auto expected = tolva::knobRotaryParameters (sweep);
    const auto actual = slider.getRotaryParameters();
    EXPECT_FLOAT_EQ (actual.startAngleRadians, expected.startAngleRadians) << what;
    EXPECT_FLOAT_EQ (actual.endAngleRadians, expected.endAngleRadians) << what;
    EXPECT_EQ (actual.stopAtEnd, expected.stopAtEnd) << what;
}
} // namespace

TEST (KitKnob, EachSweepTurnsAboutStraightUpWithinTheAnglesJuceAccepts)
{
    struct Case
    {
        tolva::KnobSweep sweep;
        float halfDegrees;
    };
    // Half sweeps, measured from straight up to either end. The standard knob runs from 225 to 495
    // degrees, the wide one from 220 to 500, both below the limit of 720.
    const Case cases[] = { { tolva::KnobSweep::standard, 135.0f }, { tolva::KnobSweep::wide, 140.0f } };
    const auto turn = juce::MathConstants<float>::twoPi;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.halfDegrees);
        EXPECT_FLOAT_EQ (tolva::knobHalfSweepDegrees (c.sweep), c.halfDegrees);
        const auto p = tolva::knobRotaryParameters (c.sweep);
        // JUCE's own bounds for a slider's angles.
        EXPECT_GE (p.startAngleRadians, 0.0f);
        EXPECT_LT (p.endAngleRadians, 2.0f * turn);
        EXPECT_NEAR (p.endAngleRadians - p.startAngleRadians, 2.0f * juce::degreesToRadians (c.halfDegrees), 1.0e-5f);
        // JUCE counts a rotary angle clockwise from straight up. The middle lies at a full turn
        // and not at 0, since a sweep centred on 0 would start at a negative angle, which the
        // check on the start refuses.
        EXPECT_NEAR ((p.startAngleRadians + p.endAngleRadians) / 2.0f, turn, 1.0e-5f) << "the middle is straight up";
        EXPECT_TRUE (p.stopAtEnd);
        // The ticks a look-and-feel draws run from end to end of the same sweep.
        const int steps = c.sweep == tolva::KnobSweep::wide ? 40 : 30;
        EXPECT_FLOAT_EQ (tolva::knobTickDegrees (c.sweep, 0, steps), -c.halfDegrees);
        EXPECT_FLOAT_EQ (tolva::knobTickDegrees (c.sweep, steps, steps), c.halfDegrees);
        EXPECT_FLOAT_EQ (tolva::knobTickDegrees (c.sweep, steps / 2, steps), 0.0f);
        EXPECT_FLOAT_EQ (tolva::knobTickDegrees (c.sweep, 1, steps) - tolva::knobTickDegrees (c.sweep, 0, steps),
                         c.sweep == tolva::KnobSweep::wide ? 7.0f : 9.0f);

        // A new JUCE slider is linear and has a text box, so the checks below pass only through
        // what styleKnob sets.
        juce::Slider knob;
        tolva::styleKnob (knob, c.sweep);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        expectSameRotaryParameters (knob, c.sweep, "styled");
    }
}

TEST (KitKnob, AnEditorsLargeTickedKnobsTakeTheWideSweep)
{
    // Declared before the editor and so destroyed after it: an editor keeps a reference to its
    // processor for as long as it lives.
    QuenraProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* quenra = dynamic_cast<QuenraEditor*> (editor.get());
    ASSERT_NE (quenra, nullptr);
    expectSameRotaryParameters (quenra->getDenoiseKnob(), tolva::KnobSweep::wide, "Denoise");
    expectSameRotaryParameters (quenra->getRoomKnob(), tolva::KnobSweep::wide, "Room");
    // The processor hears that the editor is going while the editor still exists; the unique_ptr
    // deletes it just after, as the scope ends.
    processor.editorBeingDeleted (editor.get());
}

TEST (KitToggles, APillShowsTheFaceAskedForWhileOnAndTheSameRaisedFaceWhileOff)
{
    using Face = tolva::PillToggle::Face;
    // The two pills differ in text as well as in face, so whole snapshots could not be compared;
    // one pixel clear of the text can.
    tolva::PillToggle accent ("Auto Gain", Face::accent), selected ("Apply room", Face::selected);
    for (auto* pill : { &accent, &selected })
        pill->setSize (96, 26);

    // Off, the two faces are one raised pill (the texts aside: sampled at the left end).
    const juce::Point<int> face { 8, 13 };
    EXPECT_EQ (snapshotOf (accent).getPixelAt (face.x, face.y), snapshotOf (selected).getPixelAt (face.x, face.y));

    accent.setToggleState (true, juce::dontSendNotification);
    selected.setToggleState (true, juce::dontSendNotification);
    const auto gold = snapshotOf (accent).getPixelAt (face.x, face.y);
    const auto brown = snapshotOf (selected).getPixelAt (face.x, face.y);
    // The bounds are loose on purpose: they tell gold from dark brown and leave room for shading
    // across the face.
    EXPECT_GT (gold.getRed(), 150) << "the accent face is gold";
    EXPECT_GT (gold.getGreen(), 100);
    EXPECT_LT (brown.getRed(), 110) << "the selected face is the dark brown of a selected tile";
    // More red than blue is what parts a brown from a neutral dark grey, which would pass the
    // check above too.
    EXPECT_GT (brown.getRed(), brown.getBlue());
}

TEST (KitToggles, ASwitchsTextFollowsItsStateAndStopsShortOfTheSwitch)
{
    tolva::SwitchButton plain ("Band on");
    EXPECT_EQ (plain.getShownText(), "Band on");
    // Until state texts are given the button shows its own text. From here on they replace it, and
    // the switch is off, so the second one shows.
    plain.setStateTexts ("On", "Off");
    EXPECT_EQ (plain.getShownText(), "Off");
    plain.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (plain.getShownText(), "On");

    struct Case
    {
        const char* what;
        tolva::SwitchLook look;
    };
    const Case cases[] = {
        { "accent switch, text at the left", { 12.0f, tolva::palette::brightText, tolva::palette::brightText,
                                               juce::Justification::centredLeft, 32.0f, 18.0f, 8.0f, true } },
        { "plain switch, text at the right", { 11.0f, tolva::palette::secondaryText, tolva::palette::brightText,
                                               juce::Justification::centredRight, 30.0f, 16.0f, 8.0f, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A short text would stay out of the gap whether or not the layout kept it free. This one
        // is far too long for the button and has to be held back.
        tolva::SwitchButton button ("WWWWWWWWWWWWWWWWWWWWWWWWWWWW", c.look);
        button.setSize (140, 24);
        // Taken before the state changes, as the last check compares the two pictures.
        const auto off = snapshotOf (button);
        button.setToggleState (true, juce::dontSendNotification);
        const auto on = snapshotOf (button);

        const int switchLeft = 140 - (int) c.look.switchWidth;
        // The strip leaves out one pixel column at each side of the gap for antialiased edges.
        // With a switch 32 wide and a gap of 8, switchLeft is 108, the gap covers x 100 to 107 and
        // the strip x 101 to 106.
        const juce::Rectangle<int> gap (switchLeft - (int) c.look.gap + 1, 0, (int) c.look.gap - 2, 24);
        EXPECT_EQ (countOpaquePixels (on, gap), 0) << "the text runs into the gap";
        // Keeps the check above honest: a button that drew no text at all would have an empty gap
        // too.
        EXPECT_GT (countOpaquePixels (on, { 0, 0, switchLeft - (int) c.look.gap, 24 }), 40) << "the text is drawn";
        // The switch's track lights when on.
        const auto centre = juce::Point<int> (140 - (int) c.look.switchWidth / 2, 12);
        EXPECT_NE (on.getPixelAt (centre.x - 4, centre.y), off.getPixelAt (centre.x - 4, centre.y));
    }
}
