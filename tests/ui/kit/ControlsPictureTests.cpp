// The controls as they paint themselves with the workstation's look: the
// parameter menu and its Set value window pictured in <build>/gallery (the
// families themselves are pages of the gallery, tests/ui/kit/gallery), and the
// meter's bars measured in pixels on each scale.

#include "KitTesting.h"
#include "tests/support/Pixels.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <cmath>

using kittest::ScopedSettings;

namespace
{
// A steady block makes peak and RMS equal, so one dB figure serves every meter mode. For example,
// -20 dB fills both channels with 0.1, and -100 dB or less leaves them silent.
void feed (engine::LevelMeasurer& m, float dB)
{
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    if (dB > -100.0f)
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), juce::Decibels::decibelsToGain (dB), 64);
    m.processBuffer (block, 0, 64);
}
} // namespace

TEST (ControlsPictures, ParameterMenuAndSetValue)
{
    ScopedSettings store;
    Theme::LookAndFeel look;
    // A default look reaches the menu and the alert, which are separate windows and not children
    // of the fader.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    juce::Component window;
    window.setBounds (100, 100, 200, 260);
    Fader fader ("Volume");
    fader.target = "ch:1:vol";
    fader.setBounds (20, 20, 60, 220);
    fader.setValue (-4.5, juce::dontSendNotification);
    window.addAndMakeVisible (fader);
    window.addToDesktop (0);
    window.setVisible (true);

    // These hooks are shared by every parameter menu, so they hold until the end of the test sets
    // them back to nullptr.
    ParameterMenu::createAutomationHook = [] (auto&, auto&) {};
    ParameterMenu::linkControllerHook = [] (auto&, auto&) {};
    ParameterMenu::linkTextHook = [] (auto&) { return juce::String ("CC 7 on Faders"); };
    ParameterMenu::removeLinkHook = [] (auto&) {};
    ParameterMenu::apply (fader, "Volume", ParameterMenu::copyValueItem);

    // The menu opens as a window of its own on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    // The count taken before opening is also the new window's index, because components are
    // numbered from 0.
    const auto windowsBefore = desktop.getNumComponents();
    ParameterMenu::show (fader, "Volume");
    kittest::runPendingMessages();
    ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1);
    auto* menu = desktop.getComponent (windowsBefore);
    menu->setAlpha (1.0f);
    const auto menuPicture = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
    // The menu must be closed and its messages run before the alert is looked up, since a menu is
    // modal as well.
    juce::PopupMenu::dismissAllActiveMenus();
    kittest::runPendingMessages();

    ParameterMenu::apply (fader, "Volume", ParameterMenu::setValueItem);
    auto* alert = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (alert, nullptr);
    const auto alertPicture = alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f);
    alert->exitModalState (0);
    kittest::runPendingMessages();

    // Leaves a margin of 20 around and between the two pictures; the taller one sets the height.
    juce::Image page (juce::Image::ARGB, menuPicture.getWidth() + alertPicture.getWidth() + 60,
                      juce::jmax (menuPicture.getHeight(), alertPicture.getHeight()) + 40, true);
    {
        // The inner block ends the Graphics before the page is written to disk.
        juce::Graphics g (page);
        g.fillAll (Theme::bg);
        g.drawImageAt (menuPicture, 20, 20);
        g.drawImageAt (alertPicture, menuPicture.getWidth() + 40, 20);
    }
    kittest::writeGalleryPicture (page, "controls-parameter-menu");
    EXPECT_GT (menuPicture.getHeight(), 100);

    ParameterMenu::createAutomationHook = nullptr;
    ParameterMenu::linkControllerHook = nullptr;
    ParameterMenu::linkTextHook = nullptr;
    ParameterMenu::removeLinkHook = nullptr;
    ParameterMenu::clearCopiedValue();
    // Must come before `look` goes out of scope, or the program's default would refer to a
    // destroyed object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
// Amber runs from dark brown to gold with little blue; the meter's red has green
// and blue about equal. The bars' sheen lightens every colour a little.
bool isAmber (juce::Colour c)
{
    // Amber needs green more than 50 above blue while red needs them within 40, so the two tests
    // cannot both be true.
    return c.getRed() > 100 && c.getGreen() - c.getBlue() > 50;
}

bool isRed (juce::Colour c)
{
    return c.getRed() > 150 && c.getRed() - c.getGreen() > 70 && std::abs (c.getGreen() - c.getBlue()) < 40;
}

struct MeterPicture : public ::testing::Test
{
    MeterPicture()
    {
        meter.stopTimer();
        meter.setSize (12, 180);
        meter.setSource (&measurer);
        // No peak hold is asked for, so that a held mark does not add coloured rows above the bar
        // being measured.
        store.set ("ui.peakHold", 0);
    }

    // The mode is stored first, then 200 blocks are each followed by a tick, which gives the bar
    // time to settle before the snapshot.
    juce::Image showing (int mode, float dB)
    {
        store.set ("meter.mode", mode);
        for (int i = 0; i < 200; ++i)
        {
            feed (measurer, dB);
            meter.timerCallback();
        }
        return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    }

    /** Rows of the middle column that are red, and the lowest row that is amber. */
    static int redRows (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            n += isRed (image.getPixelAt (6, y)) ? 1 : 0;
        return n;
    }

    // The order matters on destruction: the meter goes before the measurer whose address it holds.
    ScopedSettings store;
    engine::LevelMeasurer measurer;
    LevelMeter meter;
};
} // namespace

TEST_F (MeterPicture, OnKTwentyMinusTwentyFillsToTheReferenceLineTwoThirdsUp)
{
    const auto image = showing (2, -20.0f);
    // Row 60 is the reference. The samples sit at 64, just inside the bar, and at 48, clear above
    // it.
    const int z = 180 - 120;     // the reference, 2/3 of the way up
    EXPECT_TRUE (isAmber (image.getPixelAt (6, z + 4))) << image.getPixelAt (6, z + 4).toString();
    EXPECT_TRUE (isAmber (image.getPixelAt (6, 170)));
    EXPECT_FALSE (isAmber (image.getPixelAt (6, z - 12))) << image.getPixelAt (6, z - 12).toString();
    EXPECT_EQ (redRows (image), 0);
}

TEST_F (MeterPicture, OnKTwentyMinusTenIsRedAboveTheReference)
{
    const auto image = showing (2, -10.0f);
    // The bar's top is at row 30 and the reference at row 60. Rows 34 to 56 must all be red,
    // leaving out the edges at both ends.
    const int z = 60, y = 180 - 150;        // -10 dBFS sits at 5/6 of the height
    for (int row = y + 4; row < z - 3; ++row)
        EXPECT_TRUE (isRed (image.getPixelAt (6, row))) << row << " " << image.getPixelAt (6, row).toString();
    EXPECT_TRUE (isAmber (image.getPixelAt (6, z + 4)));
    EXPECT_FALSE (isRed (image.getPixelAt (6, y - 12)));
}

TEST_F (MeterPicture, OnThePeakScaleMinusTwelveFillsHalfAndAboveZeroIsRed)
{
    const auto half = showing (0, -12.0f);
    EXPECT_TRUE (isAmber (half.getPixelAt (6, 94)));
    EXPECT_FALSE (isAmber (half.getPixelAt (6, 78)));
    EXPECT_EQ (redRows (half), 0);

    const auto hot = showing (0, 3.0f);
    // Uses the fader's own law for 0 dB, so meter and fader must agree; the result is about row
    // 34, with red expected at row 30 and amber at row 38.
    const int z = (int) std::round (180.0f * (1.0f - Fader::positionForDb (0.0f, 6.0)));   // about 0.813 up
    EXPECT_NEAR (z, 34, 1);
    EXPECT_GT (redRows (hot), 10);
    EXPECT_TRUE (isRed (hot.getPixelAt (6, z - 4)));
    EXPECT_TRUE (isAmber (hot.getPixelAt (6, z + 4)));
}

TEST_F (MeterPicture, TheFourthOfFiveChannelBarsIsGrey)
{
    meter.setSize (5 * 10 + 4, 180);
    meter.setChannelCount (5);
    juce::AudioBuffer<float> five (5, 64);
    for (int ch = 0; ch < 5; ++ch)
        juce::FloatVectorOperations::fill (five.getWritePointer (ch), juce::Decibels::decibelsToGain (-6.0f), 64);
    measurer.processBuffer (five, 0, 64);
    meter.timerCallback();
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);

    for (int bar = 0; bar < 5; ++bar)
    {
        // Bars are 10 wide with a gap of 1, so bar 3 is sampled at 3 * 11 + 5 = 38. Row 150 is 30
        // rows from the bottom, low enough to lie within bars at -6 dB.
        const auto c = image.getPixelAt (bar * 11 + 5, 150);
        const auto grey = std::abs (c.getRed() - c.getBlue()) < 30;
        EXPECT_EQ (grey, bar == 3) << bar << " " << c.toString();
    }
}

TEST (ControlsPictures, TheFadersScaleIsReadableOnAMixerStrip)
{
    ScopedSettings store;
    Theme::LookAndFeel look;
    Fader fader ("Volume");
    fader.setLookAndFeel (&look);
    fader.setSize (60, 220);

    // A mixer strip's face behind it.
    const auto background = Theme::surface;
    juce::Image image (juce::Image::ARGB, 60, 220, true);
    {
        juce::Graphics g (image);
        // The face is filled first because the smoothed edges of the figures blend with what is
        // behind them, and the contrast is measured against this same colour.
        g.fillAll (background);
        // Paints straight into the image, so the fader needs no window.
        fader.paintEntireComponent (g, true);
    }

    // The figures left of the slot, each against the strip's face.
    const auto cx = fader.getWidth() / 2;
    for (const auto dB : { -6, -24, -60 })
    {
        // The image has the fader's own size, so this position is also the pixel row.
        const auto y = (int) std::round (fader.yForDb ((float) dB));
        // The box is 10 rows high around the mark and ends 9 pixels left of the centre: with a
        // width of 60 it covers x = 0 to 20, which keeps the slot out of the measurement.
        const auto ink = pixels::strongestInk (image, { 0, y - 5, cx - 9, 10 }, background);
        EXPECT_GE (pixels::contrast (ink, background), 4.5) << dB << " dB: " << ink.toDisplayString (false);
    }
    fader.setLookAndFeel (nullptr);
}
