// Quenra's window under a display: the meters' ballistics and hold figures,
// the "Noise removed" figure, the room line, the spectrum's levels, the
// advanced sheet and the enlarged spectrum driven by clicks, and pictures of
// the window written into the build tree for a person to look at.

#include "QuenraTesting.h"
#include "plugins/common/KitFont.h"
#include "plugins/quenra/editor/QuenraEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

using namespace quenratesting;

namespace
{
DenoiserState* noEngine() { return nullptr; }

struct Window
{
    std::unique_ptr<QuenraProcessor> p;
    std::unique_ptr<QuenraEditor> editor;

    explicit Window (bool withEngine = false)
    {
        p = withEngine ? std::make_unique<QuenraProcessor>() : std::make_unique<QuenraProcessor> (&noEngine);
        prepare (*p, 2, 48000.0, 512);
        editor.reset (static_cast<QuenraEditor*> (p->createEditor()));
    }
    ~Window() { editor.reset(); }

    void ticks (int n, float inPeak = 0.0f, float outPeak = 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            p->inputPeak.store (inPeak);
            p->outputPeak.store (outPeak);
            editor->timerCallback();
        }
    }

    void snapshot (const juce::String& name) { kittest::snapshot (*editor, juce::File (TOLVA_SNAPSHOT_DIR), name); }
};

void click (juce::Button& b)
{
    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

float dbOf (float linear) { return 20.0f * std::log10 (linear); }
} // namespace

TEST (QuenraEditor, MetersFallAndHoldAsTheirBallisticsSay)
{
    Window w;
    w.ticks (1, 1.0f, 1.0f);
    EXPECT_EQ (w.editor->getInLevelDb(), 0.0f);
    EXPECT_EQ (w.editor->getInHoldDb(), 0.0f);
    EXPECT_EQ (w.p->inputPeak.load(), 0.0f) << "the peak is taken by exchange";

    // Silence: 2.4 dB a tick, so -100 after 42 ticks; the hold stays 45 ticks,
    // then falls 1.2 dB a tick and reads "-inf" below -99 dB.
    w.ticks (41);
    EXPECT_NEAR (w.editor->getInLevelDb(), -98.4f, 1e-3f);
    w.ticks (1);
    EXPECT_EQ (w.editor->getInLevelDb(), -100.0f);
    w.ticks (3);
    EXPECT_EQ (w.editor->getInHoldDb(), 0.0f);
    w.ticks (1);
    EXPECT_NEAR (w.editor->getInHoldDb(), -1.2f, 1e-4f);
    w.ticks (81);
    EXPECT_EQ (QuenraEditor::holdText (w.editor->getInHoldDb()), "-98.4");
    w.ticks (1);
    EXPECT_EQ (QuenraEditor::holdText (w.editor->getInHoldDb()), "-inf");

    // The hold figure turns red above -0.5 dB.
    for (const auto& [db, red] : { std::pair { -0.4f, true }, std::pair { -0.5f, false }, std::pair { -6.0f, false } })
    {
        Window fresh;
        fresh.ticks (1, std::pow (10.0f, db / 20.0f));
        EXPECT_NEAR (fresh.editor->getInHoldDb(), db, 1e-4f);
        EXPECT_EQ (QuenraEditor::holdColour (fresh.editor->getInHoldDb()), red ? juce::Colour (0xffff5a4a) : juce::Colour (0xffe6e6ea)) << db;
    }
}

TEST (QuenraEditor, NoiseRemovedFollowsTheMetersGapOnlyAboveMinusFiftyFiveDecibels)
{
    Window w;
    const float in = std::pow (10.0f, -20.0f / 20.0f), out = std::pow (10.0f, -32.0f / 20.0f);
    w.ticks (200, in, out);
    EXPECT_NEAR (w.editor->getNoiseRemovedDb(), 12.0f, 0.01f);

    // Input under -55 dB: the target is 0 though the output is quieter. Once
    // the input bar has fallen there (2.4 dB a tick) the figure decays by 6 %
    // a tick.
    const float quietIn = std::pow (10.0f, -60.0f / 20.0f), quietOut = std::pow (10.0f, -80.0f / 20.0f);
    w.ticks (17, quietIn, quietOut);
    EXPECT_EQ (w.editor->getInLevelDb(), dbOf (quietIn));
    const float before = w.editor->getNoiseRemovedDb();
    EXPECT_GT (before, 1.0f);
    w.ticks (1, quietIn, quietOut);
    EXPECT_NEAR (w.editor->getNoiseRemovedDb(), before * 0.94f, 1e-4f);
    w.ticks (200, quietIn, quietOut);
    EXPECT_NEAR (w.editor->getNoiseRemovedDb(), 0.0f, 0.01f);
}

TEST (QuenraEditor, TheRoomLineSaysListeningDryOrTheDecayTime)
{
    struct Case { float confidence, seconds, amount; const char* text; };
    for (const auto& c : { Case { 0.04f, 0.8f, 1.0f, "Listening\xe2\x80\xa6" }, Case { 0.5f, 0.2f, 0.0f, "Dry recording \xe2\x80\x93 off" },
                           Case { 1.0f, 0.84f, 1.0f, "Room 0.8 s" }, Case { 0.3f, 1.26f, 0.3f, "Room 1.3 s" } })
    {
        Window w;
        w.p->roomConfidence.store (c.confidence);
        w.p->roomDecaySeconds.store (c.seconds);
        w.p->roomAmount.store (c.amount);
        w.ticks (1);
        EXPECT_EQ (w.editor->statusText(), juce::String (juce::CharPointer_UTF8 (c.text)));
    }
}

TEST (QuenraEditor, TheSpectrumReadsASineAtItsLevel)
{
    // A sine on bin 43 of the 2048-point transform at half scale reads -6 dB
    // there in both curves ("Denoise" 0 and no engine: the output is the
    // input); the levels rise towards it by 55 % a tick.
    Window w;
    const double hz = 43.0 * 48000.0 / 2048.0;
    juce::AudioBuffer<float> sine (2, 48000);
    for (int i = 0; i < 48000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            sine.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));
    run (*w.p, sine, 512);
    auto& view = w.editor->getSpectrum();
    SpectrumView::Levels before, after;
    before.fill (-100.0f);
    after.fill (-100.0f);
    view.analyse (0, before);
    EXPECT_NEAR (before[43], -100.0f + 0.55f * (dbOf (0.5f) + 100.0f), 0.05f);
    for (int i = 0; i < 30; ++i)
    {
        view.analyse (0, before);
        view.analyse (1, after);
    }
    EXPECT_NEAR (before[43], dbOf (0.5f), 0.05f);
    EXPECT_NEAR (after[43], dbOf (0.5f), 0.05f);
    EXPECT_LT (before[200], -60.0f);
    // The curve at the sine's pixel column: interpolated there, power-averaged higher up.
    const juce::Rectangle<float> plot (0.0f, 0.0f, 704.0f, 58.0f);
    const float x = std::log ((float) hz / 20.0f) / std::log (1000.0f) * 704.0f;
    EXPECT_GT (SpectrumView::levelAt (before, x, plot, 48000.0f / 2048.0f), -12.0f);
}

TEST (QuenraEditor, TheAdvancedSheetAndTheEnlargedSpectrumAreOpenedAndClosedByClicks)
{
    Window w (true);
    setParam (*w.p, "strength", 80.0f);
    setParam (*w.p, "room", 40.0f);
    EXPECT_EQ (w.editor->getDenoiseKnob().getValue(), 80.0);
    EXPECT_EQ (w.editor->getDenoiseKnob().getTextFromValue (50.0), juce::String (juce::CharPointer_UTF8 ("50 % (\xe2\x88\x92" "18 dB)")));
    EXPECT_EQ (w.editor->getGainText(), "0.0 dB");

    // Speech in noise through the plug-in, so that the meters and curves show something.
    auto x = atLevel (noise (48000 * 2, true, 3), -30.0);
    const auto voice = atLevel (speechFor (2.0), -18.0);
    juce::AudioBuffer<float> in (2, (int) x.size());
    for (int i = 0; i < in.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            in.setSample (ch, i, x[(size_t) i] + voice[(size_t) i]);
    auto& view = w.editor->getSpectrum();
    for (int start = 0; start + 4800 <= in.getNumSamples(); start += 4800)
    {
        juce::AudioBuffer<float> part (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, in, ch, start, 4800);
        run (*w.p, part, 480);
        view.timerCallback();
        w.editor->timerCallback();
        view.analyse (0, const_cast<SpectrumView::Levels&> (view.getBefore()));
        view.analyse (1, const_cast<SpectrumView::Levels&> (view.getAfter()));
    }
    w.snapshot ("quenra-controls");

    click (w.editor->getAdvancedLink());
    EXPECT_TRUE (w.editor->getScrim().isVisible());
    EXPECT_TRUE (w.editor->getAdvancedPanel().isVisible());
    {
        // Topmost of the editor's own parts (only the kit's tooltip window stays above all).
        juce::Component* top = nullptr;
        for (auto* child : w.editor->getChildren())
            if (child != &w.editor->getTooltipWindow())
                top = child;
        EXPECT_EQ (top, &w.editor->getAdvancedPanel());
    }
    EXPECT_EQ (w.editor->getAdvancedPanel().thresholdText, "50 %");
    EXPECT_EQ (w.editor->getAdvancedPanel().floorText, "-70 dB");
    click (w.editor->getGateToggle());
    EXPECT_EQ (getParam (*w.p, "gate"), 1.0f);
    w.editor->getGateThresholdSlider().setValue (0.35, juce::sendNotificationSync);
    EXPECT_EQ (w.editor->getAdvancedPanel().thresholdText, "35 %");
    EXPECT_NEAR (getParam (*w.p, "thresh"), 0.35f, 1e-6f);
    w.snapshot ("quenra-advanced");
    click (w.editor->getDoneButton());
    EXPECT_FALSE (w.editor->getScrim().isVisible());
    EXPECT_FALSE (w.editor->getAdvancedPanel().isVisible());

    click (w.editor->getExpandButton());
    EXPECT_TRUE (w.editor->isSpectrumExpanded());
    EXPECT_FALSE (w.editor->getDenoiseKnob().isVisible());
    EXPECT_FALSE (w.editor->getRoomKnob().isVisible());
    EXPECT_FALSE (w.editor->getOutputGainSlider().isVisible());
    EXPECT_TRUE (w.editor->getBackButton().isVisible());
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (28, 126, 704, 280));
    EXPECT_TRUE (view.large);
    w.snapshot ("quenra-spectrum");

    // The sheet opens over the enlarged spectrum too.
    click (w.editor->getAdvancedLink());
    EXPECT_TRUE (w.editor->getScrim().isVisible());
    w.snapshot ("quenra-spectrum-advanced");
    click (w.editor->getDoneButton());

    click (w.editor->getBackButton());
    EXPECT_FALSE (w.editor->isSpectrumExpanded());
    EXPECT_TRUE (w.editor->getDenoiseKnob().isVisible());
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (28, 334, 704, 72));

    click (w.editor->getBypassLink());
    EXPECT_EQ (getParam (*w.p, "bypass"), 1.0f);
    click (w.editor->getBypassLink());
    EXPECT_EQ (getParam (*w.p, "bypass"), 0.0f);
}

TEST (QuenraEditor, TheKnobsLightTheirTicksAndOnlyDenoiseShowsItsReductionInDecibels)
{
    // On a 200-pixel knob the ring of ticks lies between radius 80 and 95;
    // the "Denoise" line sits under the name, 28 to 42 px below the centre.
    QuenraLookAndFeel lf;
    auto litTicks = [&] (double value) {
        juce::Slider knob;
        knob.setRange (0.0, 100.0);
        knob.setValue (value);
        return pixels::countNear (pixels::drawRotary (knob, lf, 200), juce::Colour (0xffe8b84a), 40, 79.0f, 96.0f);
    };
    const int none = litTicks (0.0), half = litTicks (50.0), all = litTicks (100.0);
    EXPECT_GT (none, 0) << "tick 0 is lit at 0";
    EXPECT_LT (none, all / 20);
    EXPECT_NEAR ((double) half / all, 21.0 / 41.0, 0.06);

    auto lineRow = [&] (const juce::String& name) {
        juce::Slider knob;
        knob.setName (name);
        knob.setRange (0.0, 100.0);
        knob.setValue (50.0);
        const auto image = pixels::drawRotary (knob, lf, 200);
        return pixels::countNear (image.getClippedImage ({ 30, 128, 140, 14 }), juce::Colour (0xff8e8e98), 30);
    };
    EXPECT_GT (lineRow ("Denoise"), 8);
    EXPECT_EQ (lineRow ("Room"), 0);
}

// The Bypass link is a power symbol and the word against the right edge: the
// symbol's arc (radius 5, open at the top) at W - tw - 17, the word from 17 px
// after it to the edge; nothing at the left. In the editor's picture, unlit
// and lit.
TEST (QuenraEditor, TheBypassLinkDrawsItsSymbolAndWordRightAligned)
{
    Window w;
    auto& link = w.editor->getBypassLink();
    const auto bounds = link.getBounds();
    ASSERT_EQ (bounds, juce::Rectangle<int> (516, 31, 70, 30));
    const auto tw = tolva::getFont (12.0f, false, 0.04f).getStringWidthFloat ("Bypass");
    const auto il = (float) bounds.getWidth() - tw - 17.0f, cy = (float) bounds.getHeight() / 2.0f;

    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        link.setToggleState (on, juce::sendNotificationSync);
        const auto picture = w.editor->createComponentSnapshot (bounds, true, 1.0f);
        kittest::writePng (picture, juce::File (TOLVA_SNAPSHOT_DIR), on ? "quenra-bypass-on.png" : "quenra-bypass.png");
        const auto ink = on ? tolva::palette::accent : tolva::palette::secondaryText;
        const auto inked = [&] (float x, float y) {
            return pixels::countNear (picture.getClippedImage ({ (int) std::floor (x) - 1, (int) std::floor (y) - 1, 3, 3 }), ink, 60) > 0;
        };
        int left = picture.getWidth(), right = -1;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (pixels::countNear (picture.getClippedImage ({ x, y, 1, 1 }), ink, 60) == 1)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        EXPECT_NEAR (left, il, 1.5) << "the symbol starts at W - tw - 17";
        EXPECT_GE (right, picture.getWidth() - 4) << "the word ends at the right edge";
        EXPECT_TRUE (inked (il + 5.5f, cy + 5.5f)) << "the arc's bottom";
        EXPECT_TRUE (inked (il + 0.5f, cy + 0.5f) && inked (il + 10.5f, cy + 0.5f)) << "its sides";
        EXPECT_TRUE (inked (il + 5.5f, cy - 3.0f)) << "the stem through its opening";
        EXPECT_GT (pixels::countNear (picture.getClippedImage (juce::Rectangle<float> (il + 17.0f, 0.0f, tw, (float) picture.getHeight()).toNearestInt()), ink, 60), 20)
            << "the word after it";
    }
}
