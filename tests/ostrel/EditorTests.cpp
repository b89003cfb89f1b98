// The limiter's editor: Match target, the view states, the faders' handles and
// the mode list, and snapshots of the window (written into the build tree).

#include "plugins/ostrel/editor/OstrelControls.h"
#include "plugins/ostrel/editor/OstrelEditor.h"
#include "plugins/ostrel/editor/OstrelLookAndFeel.h"
#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/OstrelProcessor.h"
#include "tests/support/Blocks.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using kittest::setParam;
using kittest::value;

/** Plays a few seconds of a loud, varying signal so meters and history have content. */
void play (OstrelProcessor& p, double seconds)
{
    p.prepareToPlay (48000.0, 480);
    const int n = (int) (seconds * 48000.0);
    auto audio = testsignals::sine (110.0, 48000.0, n, 0.5f, 2);
    const auto noise = testsignals::whiteNoise (n, 0.5f, 2, 9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float envelope = 0.3f + 0.7f * (float) std::pow (std::sin (juce::MathConstants<double>::pi * i / 24000.0), 8.0);
            audio.setSample (ch, i, envelope * (audio.getSample (ch, i) + 0.4f * noise.getSample (ch, i)));
        }
    blocks::process (p, audio, 480);
}

void snapshot (juce::Component& c, const juce::String& name) { kittest::snapshot (c, juce::File (TOLVA_SNAPSHOT_DIR), name); }

void pumpTimers (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (OstrelEditor, MatchTargetMovesTheGainByTheShortfallWithinItsRange)
{
    OstrelProcessor p;
    OstrelEditor editor (p);

    // No reading yet: nothing changes.
    setParam (p, ostrel::ids::gain, 3.0f);
    editor.matchTarget();
    EXPECT_NEAR (value (p, ostrel::ids::gain), 3.0f, 1.0e-4f);
    EXPECT_FALSE (p.meterResetRequest.load());

    const struct { float gain, integrated, expected; } cases[] = {
        { 3.0f, -10.5f, 0.0f },    // 3 - 3.5, held at 0
        { 20.0f, -24.0f, 24.0f },  // 10 dB short, held at 24
        { 6.0f, -16.5f, 8.5f },
    };
    for (const auto& c : cases)
    {
        setParam (p, ostrel::ids::gain, c.gain);
        p.integratedLufs = c.integrated;
        p.meterResetRequest = false;
        editor.matchTarget();
        EXPECT_NEAR (value (p, ostrel::ids::gain), c.expected, 0.051f) << c.gain << " / " << c.integrated;
        EXPECT_TRUE (p.meterResetRequest.load());
    }
}

TEST (OstrelEditor, MatchTargetWorksAfterAnOfflineRenderWithNoEditorEverOpened)
{
    // A user renders the song, then opens the window and matches the target:
    // the meter measured the render without any window to show it.
    OstrelProcessor p;
    p.setNonRealtime (true);
    play (p, 6.0);
    const float integrated = p.integratedLufs.load();
    ASSERT_GT (integrated, -70.0f) << "the render was measured";

    // A target above the song's loudness, so the gain has room to rise.
    setParam (p, ostrel::ids::target, std::ceil (integrated) + 3.0f);
    OstrelEditor editor (p);
    editor.getMatchButton().triggerClick();
    pumpTimers (50);
    const float wanted = value (p, ostrel::ids::target) - integrated;
    ASSERT_GT (wanted, 2.9f);
    EXPECT_NEAR (value (p, ostrel::ids::gain), wanted, 0.051f);
}

TEST (OstrelEditor, ViewsAndTheAdvancedPanel)
{
    OstrelProcessor p;
    setParam (p, ostrel::ids::gain, 9.0f); // enough to limit the loud parts
    play (p, 4.0);
    OstrelEditor editor (p);
    editor.setVisible (true);
    pumpTimers (150);
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 428);
    snapshot (editor, "ostrel-normal");

    editor.setExpanded (true);
    EXPECT_FALSE (editor.getMatchButton().isVisible());
    pumpTimers (50);
    snapshot (editor, "ostrel-expanded");
    editor.setExpanded (false);
    EXPECT_TRUE (editor.getMatchButton().isVisible());

    editor.getAdvancedButton().triggerClick();
    pumpTimers (20);
    EXPECT_TRUE (editor.getAdvancedPanel().isVisible());
    EXPECT_TRUE (editor.getScrim().isVisible());
    snapshot (editor, "ostrel-advanced");
    editor.getDoneButton().triggerClick();
    pumpTimers (20);
    EXPECT_FALSE (editor.getAdvancedPanel().isVisible());
}

TEST (LimiterFaders, ThresholdIsTheCeilingMinusTheGain)
{
    OstrelProcessor p;
    LimiterFaders faders (p.getTree());
    faders.setSize (226, 212);
    EXPECT_FLOAT_EQ (faders.getThresholdDb(), -1.0f);
    EXPECT_FLOAT_EQ (faders.levelToY (faders.getThresholdDb()), faders.levelToY (-1.0f));

    setParam (p, ostrel::ids::gain, 6.0f);
    EXPECT_NEAR (faders.getThresholdDb(), -7.0f, 1.0e-4f);
    // 6 dB lower on the 0..-30 dB scale over 168 px.
    EXPECT_NEAR (faders.levelToY (-7.0f) - faders.levelToY (-1.0f), 6.0f / 30.0f * 168.0f, 1.0e-3f);
    // Below -30 dB the handle stays at the bottom.
    EXPECT_FLOAT_EQ (faders.levelToY (-33.0f), 24.0f + 168.0f);
}

TEST (LimiterFaders, DraggingTheCeilingKeepsTheThresholdUntilTheGainRunsOut)
{
    OstrelProcessor p;
    setParam (p, ostrel::ids::gain, 4.0f); // threshold -5
    LimiterFaders faders (p.getTree());
    faders.setSize (226, 212);

    auto yOf = [&] (float db) { return faders.levelToY (db); };
    const juce::Point<float> start (150.0f, yOf (-1.0f));
    ASSERT_EQ (faders.hitTest (start), LimiterFaders::ceilingHandle);

    auto* peer = &faders;
    juce::ModifierKeys none;
    auto event = [&] (juce::Point<float> pos) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, none, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 peer, peer, juce::Time::getCurrentTime(), start, juce::Time::getCurrentTime(), 1, false);
    };
    faders.mouseDown (event (start));
    faders.mouseDrag (event ({ 150.0f, yOf (-3.0f) }));
    EXPECT_NEAR (value (p, ostrel::ids::ceiling), -3.0f, 0.051f);
    EXPECT_NEAR (value (p, ostrel::ids::gain), 2.0f, 0.051f);
    EXPECT_NEAR (faders.getThresholdDb(), -5.0f, 0.051f);

    // Down to -6: the gain would have to be negative; held at 0, the threshold follows.
    faders.mouseDrag (event ({ 150.0f, yOf (-6.0f) }));
    EXPECT_NEAR (value (p, ostrel::ids::gain), 0.0f, 1.0e-4f);
    EXPECT_NEAR (faders.getThresholdDb(), -6.0f, 0.051f);
    faders.mouseUp (event ({ 150.0f, yOf (-6.0f) }));

    // The threshold cannot go above the ceiling (gain 0) nor 24 dB below it.
    const juce::Point<float> thresholdStart (70.0f, yOf (faders.getThresholdDb()));
    ASSERT_EQ (faders.hitTest (thresholdStart), LimiterFaders::thresholdHandle);
    faders.mouseDown (event (thresholdStart));
    faders.mouseDrag (event ({ 70.0f, 0.0f }));
    EXPECT_NEAR (value (p, ostrel::ids::gain), 0.0f, 1.0e-4f);
    faders.mouseDrag (event ({ 70.0f, 400.0f }));
    EXPECT_NEAR (value (p, ostrel::ids::gain), 24.0f, 1.0e-4f); // -36 dB would need 30 dB of gain
    faders.mouseUp (event ({ 70.0f, 400.0f }));
}

TEST (ModeList, RowsAndSelection)
{
    OstrelProcessor p;
    ModeList list (p.getTree());
    list.setSize (118, 120);
    EXPECT_EQ (list.rowAt (25.0f), 0);
    EXPECT_EQ (list.rowAt (47.0f), -1); // between rows
    EXPECT_EQ (list.rowAt (90.0f), 2);
    setParam (p, ostrel::ids::mode, 1.0f);
    EXPECT_EQ (list.getSelected(), 1);
    list.setSize (4, 120);
    EXPECT_EQ (list.rowAt (25.0f), -1);
}

TEST (OstrelLookAndFeel, HasTheFamilyColours)
{
    OstrelLookAndFeel lf;
    EXPECT_EQ (lf.findColour (juce::BubbleComponent::backgroundColourId), juce::Colour (0xff141417));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::textColourId), juce::Colour (0xffe6e6ea));
}
