// The shared controls as they paint themselves with the workstation's look: one
// picture per family in <build>/gallery (every state a control can be put in
// without a real pointer: normal, hover, pressed, on and disabled for buttons;
// values and disabled for knobs, faders and boxes; each meter mode at a few
// levels) for a person to look at, and the meter's bars measured in pixels.

#include "KitTesting.h"
#include "ui/kit/IconButton.h"
#include "ui/kit/Icons.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/Panel.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/TapTempoComponent.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <cmath>

using kittest::ScopedSettings;

namespace
{
/** A page of the gallery: children laid out by the test, painted on the
    window background with the workstation's look. */
struct Page : public juce::Component
{
    explicit Page (int w, int h)
    {
        // The children carry no look of their own, so they find this one through their parent. It
        // must be set on the page for the pictures to show the theme.
        setLookAndFeel (&look);
        setSize (w, h);
    }
    ~Page() override
    {
        // The page owns its children as raw pointers, so they are deleted here. The look is
        // detached afterwards because the member `look` is destroyed before the Component base,
        // which would otherwise still refer to it.
        deleteAllChildren();
        setLookAndFeel (nullptr);
    }

    template <typename C>
    C& add (C* c, juce::Rectangle<int> bounds)
    {
        // Pass a component made with new and keep no other owner: the page's destructor deletes
        // it. The returned reference lasts as long as the page.
        addAndMakeVisible (c);
        c->setBounds (bounds);
        return *c;
    }

    // Captions are text painted by the page itself, so they lie behind the children. Give them an
    // area that no child covers.
    void caption (const juce::String& text, juce::Rectangle<int> area)  { captions.push_back ({ text, area }); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Theme::bg);
        g.setFont (Theme::font (10.0f));
        g.setColour (Theme::textMuted);
        for (auto& [text, area] : captions)
            g.drawText (text, area, juce::Justification::centred, false);
    }

    // At scale 1.0 one layout unit is one pixel, which lets the tests compare pixel counts with
    // the page size.
    juce::Image picture()   { return createComponentSnapshot (getLocalBounds(), true, 1.0f); }

    Theme::LookAndFeel look;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

/** Counts pixels of the picture that are not the page background. */
int paintedPixels (const juce::Image& image)
{
    // Captions count as painted too, so the thresholds in the tests are rough floors that catch an
    // empty or mostly empty page, not a check of how a control looks.
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y) != Theme::bg ? 1 : 0;
    return n;
}

/** An icon button painted in one state, for pages of buttons. */
struct StatedIconButton : public IconButton
{
    StatedIconButton (const juce::Path& p, bool filledIcon, bool highlighted, bool down)
        : IconButton ("icon", p, filledIcon), hover (highlighted), pressed (down) {}

    // Hands the stored flags to paintButton in place of the real pointer state. The toggle and
    // enabled states are not stored here and are still set on the button itself.
    void paint (juce::Graphics& g) override     { paintButton (g, hover, pressed); }

    bool hover, pressed;
};

// Sends one block of 64 equal samples on two channels, so peak and RMS agree within the block. For
// example, -20 dB gives samples of 0.1. At -100 dB or below the cleared block goes through as
// silence.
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

TEST (ControlsGallery, KnobsAndFaders)
{
    ScopedSettings store;
    Page page (560, 320);

    const double knobValues[] = { 0.0, 0.35, 0.8, 1.0 };
    // Columns are 70 apart, so the four knobs start at x = 20, 90, 160 and 230, and the disabled
    // one below takes the fifth place at 300.
    for (int i = 0; i < 4; ++i)
    {
        auto& k = page.add (new Knob ("Knob", 0.0, 1.0, 0.5), { 20 + i * 70, 20, 56, 56 });
        k.setValue (knobValues[i], juce::dontSendNotification);
        page.caption (juce::String (knobValues[i], 2), { 20 + i * 70, 78, 56, 14 });
    }
    auto& off = page.add (new Knob ("Knob", 0.0, 1.0, 0.5), { 300, 20, 56, 56 });
    off.setValue (0.6, juce::dontSendNotification);
    off.setEnabled (false);
    page.caption ("disabled", { 300, 78, 56, 14 });

    const double faderValues[] = { 0.0, -12.0, -60.0, 6.0 };
    for (int i = 0; i < 4; ++i)
    {
        auto& f = page.add (new Fader ("Volume"), { 20 + i * 70, 100, 60, 200 });
        f.setValue (faderValues[i], juce::dontSendNotification);
        page.caption (juce::String (faderValues[i], 0) + " dB", { 20 + i * 70, 302, 60, 14 });
    }
    auto& top0 = page.add (new Fader ("Trim"), { 300, 100, 60, 200 });
    // The top of the scale is changed before the value is set, so the value is placed on the scale
    // that gets pictured.
    top0.setMaxDb (0.0);
    top0.setValue (-6.0, juce::dontSendNotification);
    page.caption ("top 0 dB", { 300, 302, 60, 14 });
    auto& top12 = page.add (new Fader ("Bus"), { 370, 100, 60, 200 });
    top12.setMaxDb (12.0);
    page.caption ("top +12 dB", { 370, 302, 60, 14 });
    auto& offFader = page.add (new Fader ("Volume"), { 440, 100, 60, 200 });
    offFader.setEnabled (false);
    page.caption ("disabled", { 440, 302, 60, 14 });

    const auto image = page.picture();
    kittest::writeGalleryPicture (image, "controls-knobs-faders");
    // The page has 560 x 320 = 179200 pixels, so this asks for a little over a tenth of them to be
    // painted.
    EXPECT_GT (paintedPixels (image), 20000);
}

TEST (ControlsGallery, Meters)
{
    // The meters read their mode when they paint, so each is pictured while its
    // mode is set and placed on the page by hand.
    ScopedSettings store;
    store.set ("ui.peakHold", 3);
    juce::Image page (juce::Image::ARGB, 620, 420, true);
    juce::Graphics g (page);
    g.fillAll (Theme::bg);
    g.setFont (Theme::font (10.0f));

    // Sizes a parentless meter, snapshots it at once and draws the result on the page. The meter's
    // own position stays unused; `at` gives the place in the picture. Set the mode and feed the
    // levels before calling it.
    auto place = [&] (LevelMeter& m, juce::Rectangle<int> at, const juce::String& caption, juce::Rectangle<int> captionArea)
    {
        m.setSize (at.getWidth(), at.getHeight());
        g.drawImageAt (m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f), at.getX(), at.getY());
        g.setColour (Theme::textMuted);
        g.drawText (caption, captionArea, juce::Justification::centred, false);
    };

    // The index is the value stored in "meter.mode", so the order of these names has to follow the
    // meter's own numbering.
    const char* modeNames[] = { "peak", "RMS", "K-20", "K-14", "K-12" };
    const float levels[] = { -40.0f, -20.0f, -12.0f, -3.0f, 2.0f };

    for (int mode = 0; mode < 5; ++mode)
    {
        store.set ("meter.mode", mode);
        g.setColour (Theme::textMuted);
        g.drawText (modeNames[mode], juce::Rectangle<int> (10 + mode * 120, 6, 110, 14), juce::Justification::centred, false);

        for (int i = 0; i < 5; ++i)
        {
            // Declared before the meter so that it outlives it, since the meter is given only its
            // address.
            engine::LevelMeasurer measurer;
            LevelMeter m;
            // With its own timer stopped, the meter advances only through the timerCallback calls
            // below, one per block, so the picture does not depend on the clock.
            m.stopTimer();
            m.setSource (&measurer);
            feed (measurer, levels[i] + 4.0f);     // a peak above the level, held
            m.timerCallback();
            // Forty rounds of block and tick let the bar come down from the louder first block.
            // For the -20 dB meter that block was at -16 dB.
            for (int t = 0; t < 40; ++t)
            {
                feed (measurer, levels[i]);
                m.timerCallback();
            }
            // Bar and caption share a centre: the first bar spans 14 to 28 and its caption 8 to
            // 34, both centred on x = 21. Bars are 21 apart and modes 120 apart.
            place (m, { 14 + mode * 120 + i * 21, 24, 14, 180 }, juce::String ((int) levels[i]),
                   { 8 + mode * 120 + i * 21, 206, 26, 12 });
            m.setSource (nullptr);
        }
    }

    // Six channel bars (the fourth grey), and the input meter's reds.
    store.set ("meter.mode", 0);
    {
        // The channel count given to the meter matches the six channels of the buffer. Each
        // channel is 5 dB below the one before, from -3 dB down to -28 dB, so the bars form a
        // staircase and a swapped channel would show.
        engine::LevelMeasurer measurer;
        LevelMeter surround;
        surround.stopTimer();
        surround.setChannelCount (6);
        surround.setSource (&measurer);
        juce::AudioBuffer<float> six (6, 64);
        for (int ch = 0; ch < 6; ++ch)
            juce::FloatVectorOperations::fill (six.getWritePointer (ch), juce::Decibels::decibelsToGain (-3.0f - 5.0f * (float) ch), 64);
        measurer.processBuffer (six, 0, 64);
        surround.timerCallback();
        place (surround, { 14, 240, 80, 160 }, "5.1", { 14, 402, 80, 14 });
        surround.setSource (nullptr);
    }

    for (int i = 0; i < 3; ++i)
    {
        engine::LevelMeasurer measurer;
        LevelMeter red;
        red.stopTimer();
        red.redScheme = true;
        red.setSource (&measurer);
        // Low, fairly high and over full scale: -30, -6 and +1 dB. The three bars share the one
        // caption drawn with the first.
        feed (measurer, i == 0 ? -30.0f : (i == 1 ? -6.0f : 1.0f));
        red.timerCallback();
        place (red, { 130 + i * 24, 240, 14, 160 }, i == 0 ? "input" : "", { 124, 402, 80, 14 });
        red.setSource (nullptr);
    }

    kittest::writeGalleryPicture (page, "controls-meters");
    EXPECT_GT (paintedPixels (page), 20000);
}

TEST (ControlsGallery, IconButtons)
{
    ScopedSettings store;
    store.set ("ui.reduceMotion", true);    // hover drawn at its end state
    // The height just holds the 14 icons: the last row starts at 20 + 13 * 29 = 397 and ends at
    // 423. A fifteenth icon would start at 426 and needs a taller page.
    Page page (470, 430);

    // Each entry holds a function rather than a path, so every button gets a newly built path. The
    // name is both the row's caption and the key for the filled icons below.
    const std::pair<const char*, juce::Path (*)()> icons[] = {
        { "folder", &Icons::folder }, { "swap", &Icons::swap }, { "magnet", &Icons::magnet },
        { "chevron", &Icons::chevronDown }, { "mixer", &Icons::mixer }, { "play", &Icons::play },
        { "plus", &Icons::plus }, { "record", &Icons::record }, { "triangle", &Icons::triangleDown },
        { "gear", &Icons::gear }, { "stop", &Icons::stop }, { "to start", &Icons::toStart },
        { "float", &Icons::floatOut }, { "dock", &Icons::dockBack }
    };
    const char* states[] = { "normal", "hover", "pressed", "on", "on hover", "disabled" };

    for (int s = 0; s < 6; ++s)
        page.caption (states[s], { 80 + s * 62, 4, 60, 14 });

    int row = 0;
    for (auto& [name, make] : icons)
    {
        // The names are wrapped in juce::String so that == compares text and not pointers.
        // Renaming one of these entries in the table also changes whether it is filled.
        const auto filledIcon = juce::String (name) == "play" || juce::String (name) == "record"
                             || juce::String (name) == "triangle" || juce::String (name) == "gear"
                             || juce::String (name) == "stop";
        page.caption (name, { 4, 20 + row * 29, 70, 26 });
        for (int s = 0; s < 6; ++s)
        {
            // Pressed (2) is painted as hover and down together, as a button held by a pointer
            // would be. "On hover" (4) combines hover with the toggle state set on the next line,
            // and disabled (5) has neither flag.
            auto& b = page.add (new StatedIconButton (make(), filledIcon, s == 1 || s == 2 || s == 4, s == 2),
                                { 97 + s * 62, 20 + row * 29, 26, 26 });
            b.setToggleState (s == 3 || s == 4, juce::dontSendNotification);
            b.setEnabled (s != 5);
        }
        ++row;
    }

    const auto image = page.picture();
    kittest::writeGalleryPicture (image, "controls-icon-buttons");
    EXPECT_GT (paintedPixels (image), 5000);
}

TEST (ControlsGallery, NumberBoxesPanelsTapTempoAndRenaming)
{
    ScopedSettings store;
    Page page (820, 330);

    auto& tempo = page.add (new NumberBox (20.0, 400.0, 120.0, 1.0), { 20, 20, 90, 30 });
    tempo.setValue (128.0, false);
    page.caption ("whole", { 20, 52, 90, 14 });
    auto& fine = page.add (new NumberBox (20.0, 400.0, 120.0, 0.01), { 130, 20, 110, 30 });
    fine.decimals = 2;
    fine.setValue (120.75, false);
    page.caption ("decimals", { 130, 52, 110, 14 });
    auto& bare = page.add (new NumberBox (1.0, 16.0, 4.0, 1.0), { 260, 20, 50, 30 });
    bare.drawBackground = false;
    // Replaces the number's usual text: a value of 4 reads "4/4".
    bare.textFunction = [] (double v) { return juce::String ((int) v) + "/4"; };
    page.caption ("no background", { 240, 52, 90, 14 });
    auto& typing = page.add (new NumberBox (20.0, 400.0, 120.0, 1.0), { 350, 20, 90, 30 });
    typing.beginTyping();
    page.caption ("typing", { 350, 52, 90, 14 });
    auto& offBox = page.add (new NumberBox (20.0, 400.0, 120.0, 1.0), { 460, 20, 90, 30 });
    offBox.setEnabled (false);
    page.caption ("disabled", { 460, 52, 90, 14 });

    auto& docked = page.add (new Panel ("Browser"), { 20, 80, 250, 90 });
    // The callback is empty because nothing presses the panel's button here.
    docked.setFloatable ([] {});
    auto& floating = page.add (new Panel ("Sequencer"), { 20, 180, 250, 90 });
    floating.setFloatable ([] {});
    floating.setFloating (true);
    page.caption ("docked / floating", { 20, 272, 250, 14 });

    page.add (new TapTempoComponent (98.0), { 290, 80, 250, 196 });
    auto& tapped = page.add (new TapTempoComponent (98.0), { 550, 80, 250, 196 });
    // The times are passed in rather than taken from the clock, so the result repeats on every
    // run. The gaps are 500, 500 and 480; read as milliseconds, 500 is 120 beats per minute and
    // 480 is 125.
    for (double t : { 0.0, 500.0, 1000.0, 1480.0 })
        tapped.tapAt (t);
    tapped.stopTimer();
    page.caption ("tap tempo: none / four taps", { 290, 280, 510, 14 });

    auto& header = page.add (new Panel ("Lead vocal"), { 20, 290, 250, 36 });
    // The panel above serves only as the header to rename in, and the editor's bounds are relative
    // to it.
    InlineRename::show (header, { 6, 4, 200, 28 }, "Lead vocal", nullptr);

    const auto image = page.picture();
    kittest::writeGalleryPicture (image, "controls-boxes-panels-tap-rename");
    EXPECT_GT (paintedPixels (image), 20000);
}

TEST (ControlsGallery, ParameterMenuAndSetValue)
{
    ScopedSettings store;
    Theme::LookAndFeel look;
    // The menu and the alert open as windows of their own and would not inherit a look set on the
    // fader, so the theme is made the default for the whole program until the end of the test.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    juce::Component window;
    window.setBounds (100, 100, 200, 260);
    Fader fader ("Volume");
    fader.target = "ch:1:vol";
    fader.setBounds (20, 20, 60, 220);
    fader.setValue (-4.5, juce::dontSendNotification);
    window.addAndMakeVisible (fader);
    // The fader has to be on the desktop, inside a real window, for the menu to open next to it.
    window.addToDesktop (0);
    window.setVisible (true);

    // The hooks belong to ParameterMenu rather than to this fader, so they stay in force until
    // they are reset at the end. Most bodies are empty because the test applies just the copy and
    // set value items.
    ParameterMenu::createAutomationHook = [] (auto&, auto&) {};
    ParameterMenu::linkControllerHook = [] (auto&, auto&) {};
    ParameterMenu::linkTextHook = [] (auto&) { return juce::String ("CC 7 on Faders"); };
    ParameterMenu::removeLinkHook = [] (auto&) {};
    // Copied before the menu opens, so that a copied value exists while the menu is built and
    // pictured.
    ParameterMenu::apply (fader, "Volume", ParameterMenu::copyValueItem);

    // The menu opens as a window of its own on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    // Serves as both the expected count and the index of the new window: with one window open
    // before, the menu is component 1.
    const auto windowsBefore = desktop.getNumComponents();
    ParameterMenu::show (fader, "Volume");
    kittest::runPendingMessages();
    ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1);
    auto* menu = desktop.getComponent (windowsBefore);
    // Full opacity keeps the picture independent of any fade the window may be in.
    menu->setAlpha (1.0f);
    const auto menuPicture = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
    // An open menu is itself modal. It is dismissed and the messages run before the next step, or
    // the search for the modal component could find the menu instead of the alert.
    juce::PopupMenu::dismissAllActiveMenus();
    kittest::runPendingMessages();

    ParameterMenu::apply (fader, "Volume", ParameterMenu::setValueItem);
    auto* alert = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (alert, nullptr);
    const auto alertPicture = alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f);
    // Closes the alert without accepting a value. Do not use the pointer after the messages have
    // run, as the window may be gone; the picture is already held separately.
    alert->exitModalState (0);
    kittest::runPendingMessages();

    // The extra 60 is three margins of 20: left, between the pictures and right. That puts the
    // alert at the menu's width plus 40.
    juce::Image page (juce::Image::ARGB, menuPicture.getWidth() + alertPicture.getWidth() + 60,
                      juce::jmax (menuPicture.getHeight(), alertPicture.getHeight()) + 40, true);
    {
        juce::Graphics g (page);
        g.fillAll (Theme::bg);
        g.drawImageAt (menuPicture, 20, 20);
        g.drawImageAt (alertPicture, menuPicture.getWidth() + 40, 20);
    }
    kittest::writeGalleryPicture (page, "controls-parameter-menu");
    EXPECT_GT (menuPicture.getHeight(), 100);

    // Everything shared with other tests is put back: the hooks, the copied value and the default
    // look, which must not stay in use once the local `look` is destroyed.
    ParameterMenu::createAutomationHook = nullptr;
    ParameterMenu::linkControllerHook = nullptr;
    ParameterMenu::linkTextHook = nullptr;
    ParameterMenu::removeLinkHook = nullptr;
    ParameterMenu::clearCopiedValue();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
// Amber runs from dark brown to gold with little blue; the meter's red has green
// and blue about equal. The bars' sheen lightens every colour a little.
bool isAmber (juce::Colour c)
{
    // For example, (200, 140, 40) passes with green 100 above blue. Red and grey have green close
    // to blue and fail, and since isRed needs a gap under 40, no colour passes both.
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
        // The tests tick the meter by hand. At 180 rows a third of the height is 60 rows, and x =
        // 6 is the middle of the 12 pixel bar.
        meter.stopTimer();
        meter.setSize (12, 180);
        meter.setSource (&measurer);
        store.set ("ui.peakHold", 0);
    }

    // Runs 200 blocks and ticks so the bar can settle, even when the same meter showed another
    // level before, as in the peak scale test.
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

    // Members are destroyed in reverse order, so the meter goes first, while the measurer it
    // points to still exists.
    ScopedSettings store;
    engine::LevelMeasurer measurer;
    LevelMeter meter;
};
} // namespace

TEST_F (MeterPicture, OnKTwentyMinusTwentyFillsToTheReferenceLineTwoThirdsUp)
{
    const auto image = showing (2, -20.0f);
    // Rows count down from the top, so a bar 120 high has its upper end at row 60. The checks stay
    // a few rows off that line to avoid its edge: 64 lies inside the bar and 48 above it.
    const int z = 180 - 120;     // the reference, 2/3 of the way up
    EXPECT_TRUE (isAmber (image.getPixelAt (6, z + 4))) << image.getPixelAt (6, z + 4).toString();
    EXPECT_TRUE (isAmber (image.getPixelAt (6, 170)));
    EXPECT_FALSE (isAmber (image.getPixelAt (6, z - 12))) << image.getPixelAt (6, z - 12).toString();
    EXPECT_EQ (redRows (image), 0);
}

TEST_F (MeterPicture, OnKTwentyMinusTenIsRedAboveTheReference)
{
    const auto image = showing (2, -10.0f);
    // From -20 dB at 120 rows up to -10 dB at 150, the scale gives 3 rows per dB. The red part
    // runs from row 30 to row 60, and rows 34 to 56 are checked.
    const int z = 60, y = 180 - 150;        // -10 dBFS sits at 5/6 of the height
    for (int row = y + 4; row < z - 3; ++row)
        EXPECT_TRUE (isRed (image.getPixelAt (6, row))) << row << " " << image.getPixelAt (6, row).toString();
    EXPECT_TRUE (isAmber (image.getPixelAt (6, z + 4)));
    EXPECT_FALSE (isRed (image.getPixelAt (6, y - 12)));
}

TEST_F (MeterPicture, OnThePeakScaleMinusTwelveFillsHalfAndAboveZeroIsRed)
{
    const auto half = showing (0, -12.0f);
    // Half of 180 is row 90, so row 94 is in the bar and row 78 above it.
    EXPECT_TRUE (isAmber (half.getPixelAt (6, 94)));
    EXPECT_FALSE (isAmber (half.getPixelAt (6, 78)));
    EXPECT_EQ (redRows (half), 0);

    const auto hot = showing (0, 3.0f);
    // Takes the place of 0 dB from the fader's law with a +6 dB top, which ties the meter's peak
    // scale to the fader's: 180 * (1 - 0.813) is about 34. The check below also fixes the number,
    // so a change to the law itself is noticed.
    const int z = (int) std::round (180.0f * (1.0f - Fader::positionForDb (0.0f, 6.0)));   // about 0.813 up
    EXPECT_NEAR (z, 34, 1);
    EXPECT_GT (redRows (hot), 10);
    EXPECT_TRUE (isRed (hot.getPixelAt (6, z - 4)));
    EXPECT_TRUE (isAmber (hot.getPixelAt (6, z + 4)));
}

TEST_F (MeterPicture, TheFourthOfFiveChannelBarsIsGrey)
{
    // Five bars of 10 and four gaps of 1 make 54 pixels. Bars therefore repeat every 11, and the
    // samples at x = 5, 16, 27, 38 and 49 fall inside them.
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
        const auto c = image.getPixelAt (bar * 11 + 5, 150);
        const auto grey = std::abs (c.getRed() - c.getBlue()) < 30;
        // Compares both ways: bar 3 must be grey and the other four must not be.
        EXPECT_EQ (grey, bar == 3) << bar << " " << c.toString();
    }
}
