// Icon buttons (the hover fade over the hand-driven clock, reduced motion, the
// on colour, the right click), the panel's float button, and the icon outlines.

#include "KitTesting.h"
#include "ui/kit/IconButton.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Panel.h"
#include "ui/kit/Theme.h"
#include "tests/support/Pixels.h"

#include <cmath>

using kittest::HandDrivenClock;
using kittest::ScopedSettings;

namespace
{
// The hover state reaches the button only through the flags given to its paint call, so each hover
// test paints to start a change and then reads getHoverAmount(). The image takes the button's
// size, so setSize has to come first.
juce::Image paintButton (IconButton& b, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    juce::Graphics g (image);
    b.paintButton (g, highlighted, down);
    return image;
}
} // namespace

TEST (IconButtonHover, FadesInOverTheClockAndOut)
{
    ScopedSettings store;
    HandDrivenClock clock;
    // Locals go in reverse order: the button first, then the clock, whose destructor ticks until
    // the ticker is idle, and the settings store last, still there while that happens.
    IconButton b ("Play", Icons::play(), true);
    b.setSize (28, 28);

    // Painting only sets the fade going. No time has passed on the manual clock, so the amount is
    // still exactly 0 while the ticker already runs.
    paintButton (b, true, false);
    EXPECT_EQ (b.getHoverAmount(), 0.0f);
    EXPECT_TRUE (Anim::Ticker::instance().isRunning());

    clock.tick();      // the first step counts as 16 ms at 30 ms per e-fold
    // 1 - exp (-16 / 30) is about 0.413.
    EXPECT_NEAR (b.getHoverAmount(), 1.0f - std::exp (-16.0f / 30.0f), 1.0e-5f);

    // The tick above is counted already. The limit of 100 turns a fade that never ends into a
    // failed check instead of an endless loop.
    int ticks = 1;
    while (Anim::Ticker::instance().isRunning() && ticks < 100)
    {
        clock.tick();
        ++ticks;
    }
    // An exponential approach alone never arrives, so the exact comparison requires the fade to
    // land on 1 at its end. 7.6 x 30 ms = 228 ms, which at 16.7 ms a tick is about 14 ticks.
    EXPECT_EQ (b.getHoverAmount(), 1.0f);
    EXPECT_NEAR (ticks, 14, 2);        // about 7.6 e-folds of 30 ms

    // Fading out takes a paint without the highlight first; ticks alone would leave the amount at
    // 1.
    paintButton (b, false, false);
    clock.ticks (100);
    EXPECT_EQ (b.getHoverAmount(), 0.0f);
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());
}

TEST (IconButtonHover, WithReducedMotionOrWhileDownItJumps)
{
    ScopedSettings store;
    HandDrivenClock clock;
    IconButton b ("Play", Icons::play(), true);
    b.setSize (28, 28);

    // Held down, the button is at full hover after the paint itself, with no tick in between and
    // the ticker left idle.
    paintButton (b, true, true);
    EXPECT_EQ (b.getHoverAmount(), 1.0f);
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());

    // The amount is 1 from the press, so the next two paints show the jump in both directions, 1
    // to 0 and 0 to 1.
    store.set ("ui.reduceMotion", true);
    paintButton (b, false, false);
    EXPECT_EQ (b.getHoverAmount(), 0.0f);
    paintButton (b, true, false);
    EXPECT_EQ (b.getHoverAmount(), 1.0f);
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());
}

TEST (IconButtonLook, AnOnButtonDrawsItsIconInTheOnColourWhateverTheHover)
{
    ScopedSettings store;
    // With reduced motion a single paint gives the final look for its hover flag, so this test
    // needs no hand-driven clock.
    store.set ("ui.reduceMotion", true);
    IconButton b ("Record", Icons::record(), true);
    b.setSize (40, 40);
    b.iconSize = 20.0f;
    b.onIconColour = juce::Colour (0xff20e040);
    b.setToggleState (true, juce::dontSendNotification);

    for (bool hover : { false, true })
    {
        const auto image = paintButton (b, hover, false);
        // The image starts out transparent, so the alpha is set to full on the pixel read and only
        // the colour is compared.
        EXPECT_EQ (image.getPixelAt (20, 20).withAlpha ((juce::uint8) 255), b.onIconColour) << hover;
    }

    b.setToggleState (false, juce::dontSendNotification);
    // Painted with the highlight on: an off button does brighten its icon under the mouse. This is
    // what gives the loop above its meaning, since there the same highlight changes nothing.
    const auto idle = paintButton (b, true, false);
    EXPECT_EQ (idle.getPixelAt (20, 20).withAlpha ((juce::uint8) 255), b.iconColour.brighter (0.25f));
}

TEST (IconButtonClicks, ARightClickGoesToItsCallbackNotToTheButton)
{
    IconButton b ("Gear", Icons::gear(), true);
    b.setSize (28, 28);
    int clicks = 0, rightClicks = 0;
    b.onClick = [&] { ++clicks; };
    b.onRightClick = [&] (const juce::MouseEvent&) { ++rightClicks; };

    // The press carries the right button but the release carries no modifiers, so the button has
    // to settle on the press which callback the click belongs to.
    kittest::click (b, { 14.0f, 14.0f }, kittest::rightButton);
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);
}

//==============================================================================
TEST (PanelFloat, TheButtonSitsInTheHeadersRightCornerAndFollowsTheSize)
{
    Panel panel ("Browser");
    panel.setSize (300, 400);
    EXPECT_FALSE (panel.getFloatButton().isVisible());

    int floats = 0;
    panel.setFloatable ([&] { ++floats; });
    EXPECT_TRUE (panel.getFloatButton().isVisible());
    // 26 pixels centred in the 36 pixel square at the header's right end: x = 300 - 36 + 5 = 269,
    // y = (36 - 26) / 2 = 5.
    EXPECT_EQ (panel.getFloatButton().getBounds(), juce::Rectangle<int> (269, 5, 26, 26));
    EXPECT_EQ (panel.getFloatButton().getTooltip(), "Float in its own window");

    panel.setSize (500, 200);
    EXPECT_EQ (panel.getFloatButton().getBounds(), juce::Rectangle<int> (469, 5, 26, 26));
    panel.setSize (20, 200);      // narrower than the header is high
    // Only 20 pixels of width are left to centre in, so x = (20 - 26) / 2 = -3. Counting from the
    // right edge as above would give 20 - 31 = -11.
    EXPECT_EQ (panel.getFloatButton().getBounds(), juce::Rectangle<int> (-3, 5, 26, 26));

    panel.getFloatButton().triggerClick();
    // triggerClick posts its click as a message, so the count changes only once the loop has run.
    kittest::runPendingMessages();
    EXPECT_EQ (floats, 1);

    panel.setFloating (true);
    EXPECT_EQ (panel.getFloatButton().getTooltip(), "Dock back into the main window");
    panel.setFloating (false);
    EXPECT_EQ (panel.getFloatButton().getTooltip(), "Float in its own window");
}

TEST (PanelLook, TheHeaderIsThirtySixPixelsAndTheRestTheBackground)
{
    Panel panel ("Tracks");
    panel.setSize (200, 100);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    // Row 80 lies below the header and row 20 inside it.
    EXPECT_EQ (image.getPixelAt (150, 80), Theme::bg);
    EXPECT_NE (image.getPixelAt (150, 20), Theme::bg);
}

//==============================================================================
TEST (IconOutlines, FitTheirDesignSpace)
{
    // The list is kept by hand: a new outline is checked against the 16 x 16 space only once its
    // function is added here.
    for (auto* make : { &Icons::folder, &Icons::swap, &Icons::magnet, &Icons::chevronDown, &Icons::mixer, &Icons::play,
                        &Icons::plus, &Icons::record, &Icons::triangleDown, &Icons::gear, &Icons::stop, &Icons::toStart,
                        &Icons::floatOut, &Icons::dockBack })
    {
        const auto bounds = make().getBounds();
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_GE (bounds.getX(), 0.0f);
        EXPECT_GE (bounds.getY(), 0.0f);
        EXPECT_LE (bounds.getRight(), 16.0f);
        EXPECT_LE (bounds.getBottom(), 16.0f);
    }

    // Eight teeth out to 7.2 around a hole: the gear's centre is empty.
    const auto gear = Icons::gear();
    // Twice the outer radius of 7.2.
    EXPECT_NEAR (gear.getBounds().getWidth(), 14.4f, 0.2f);
    EXPECT_FALSE (gear.contains (8.0f, 8.0f));
    // Four units above the centre is filled, so the hole's radius is below 4.
    EXPECT_TRUE (gear.contains (8.0f, 8.0f - 4.0f));
}
