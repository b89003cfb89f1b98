// The compressor's editor: pages, key status, the displays' dragging rules, the
// small controls, and snapshots of both pages (written into the build tree).

#include "plugins/brukel/editor/BrukelControls.h"
#include "plugins/brukel/editor/BrukelDisplays.h"
#include "plugins/brukel/editor/BrukelEditor.h"
#include "plugins/brukel/BrukelParameters.h"
#include "plugins/brukel/BrukelProcessor.h"
#include "tests/support/Blocks.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using kittest::setParam;
using kittest::value;

// Builds the event by hand with pos as both the current and the mouse-down position, so the
// distance from the drag start reads as zero. The tests therefore suit handlers that work from the
// absolute position, given in the component's own coordinates.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), clicks, false);
}

/** A few seconds of a pulsing tone so the history, meters and curve dot have
    content (worked out while an editor watches: this stands in for one). */
void play (BrukelProcessor& p, double seconds)
{
    const tolva::EditorWatch watch (p.getReadingsWatch());
    // Each call prepares the processor again, so a second play starts afresh from there.
    p.prepareToPlay (48000.0, 480);
    const int n = (int) (seconds * 48000.0);
    auto audio = testsignals::sine (220.0, 48000.0, n, 0.7f, 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            audio.setSample (ch, i, audio.getSample (ch, i) * ((i / 24000) % 2 == 0 ? 1.0f : 0.05f));
    blocks::process (p, audio, 480);
}

void snapshot (juce::Component& c, const juce::String& name) { kittest::snapshot (c, juce::File (TOLVA_SNAPSHOT_DIR), name); }
} // namespace

TEST (BrukelEditor, PagesAndSnapshots)
{
    BrukelProcessor p;
    play (p, 4.0);
    BrukelEditor editor (p);
    editor.setVisible (true);
    // Nothing dispatches timers while the test body runs, so the displays are advanced by hand.
    for (int i = 0; i < 10; ++i)
        editor.refresh();
    EXPECT_EQ (editor.getWidth(), 820);
    EXPECT_EQ (editor.getHeight(), 524);
    EXPECT_TRUE (editor.getCurveEditor().isVisible());
    snapshot (editor, "brukel-compressor");

    setParam (p, brukel::ids::scSource, 1.0f);
    play (p, 0.2); // External without a key bus
    editor.getTabBar().mouseDown (mouseAt (editor.getTabBar(), { 200.0f, 10.0f }));
    EXPECT_EQ (editor.getPage(), 1);
    EXPECT_FALSE (editor.getCurveEditor().isVisible());
    // The page changes on the click itself, but the badge and status are brought up to date by
    // refresh.
    editor.refresh();
    EXPECT_EQ (editor.getTabBar().getBadge(), "NONE");
    EXPECT_TRUE (editor.sidechainStatusText().startsWith ("No sidechain input."));
    EXPECT_TRUE (editor.sidechainStatusText().contains (BrukelEditor::keyRoutingHelp()));
    snapshot (editor, "brukel-sidechain");

    setParam (p, brukel::ids::scSource, 0.0f);
    // No audio has run since the source was set back, so the readings are still those of the
    // missing key. The badge and text must go by the parameter.
    editor.refresh();
    EXPECT_EQ (editor.getTabBar().getBadge(), "");
    EXPECT_TRUE (editor.sidechainStatusText().startsWith ("Compressing from the track itself."));
}

TEST (BrukelEditor, AttackBoxShowsWhatFetReallyUses)
{
    BrukelProcessor p;
    BrukelEditor editor (p);
    EXPECT_EQ (editor.getAttackBox().getValueText(), "10 ms");
    setParam (p, brukel::ids::character, (float) BrukelCompressor::fet);
    // FET uses a tenth of the set attack, so 10 ms reads as 1.0 ms. No refresh comes in between:
    // the box has to follow the parameter change itself.
    EXPECT_EQ (editor.getAttackBox().getValueText(), "1.0 ms");
    setParam (p, brukel::ids::attack, 0.1f);
    // A tenth of 0.1 ms would be 0.01 ms, but the attack has a floor of 0.02 ms and the box must
    // show that.
    EXPECT_EQ (editor.getAttackBox().getValueText(), "0.02 ms");
}

TEST (CurveEditor, PointsFollowTheCurveAndDragsInvertTheHardKnee)
{
    BrukelProcessor p;
    CurveEditor curve (p);
    curve.setSize (204, 244);
    const auto plot = curve.plotArea();
    EXPECT_EQ (plot, juce::Rectangle<float> (38.0f, 16.0f, 150.0f, 202.0f));

    // Threshold point on the 1:1 line; dragging below -60 stops at -60.
    EXPECT_EQ (curve.pointAt (curve.thresholdPoint()), 1);
    curve.mouseDown (mouseAt (curve, curve.thresholdPoint()));
    // The bottom of the plot stands for -96 dB, so this asks for far less than the parameter's
    // lowest value.
    curve.mouseDrag (mouseAt (curve, { plot.getX(), plot.getBottom() }));
    curve.mouseUp (mouseAt (curve, { plot.getX(), plot.getBottom() }));
    EXPECT_NEAR (value (p, brukel::ids::threshold), -60.0f, 1.0e-4f);

    // Ratio point at the curve's output for 0 dB in: -60 + 60/4 with the 6 dB knee far below.
    setParam (p, brukel::ids::threshold, -24.0f);
    // Maps the output scale to pixels: -96 dB at the bottom edge, 0 dB at the top, about 0.475 dB
    // per pixel.
    auto yOf = [&] (float db) { return plot.getBottom() - (db + 96.0f) / 96.0f * plot.getHeight(); };
    // The expected output is -18 dB, at y = 218 - 78 / 96 * 202 = 53.875. The knee ends 3 dB above
    // the threshold, so 0 dB in lies on the straight part.
    EXPECT_NEAR (curve.ratioPoint().y, yOf (-24.0f + 24.0f / 4.0f), 1.0e-3f);

    const auto dragRatioTo = [&] (float outputDb) {
        // The point moves with the ratio, so each drag must look up where the last one left it or
        // the press would miss it.
        const auto start = curve.ratioPoint();
        curve.mouseDown (mouseAt (curve, start));
        curve.mouseDrag (mouseAt (curve, { start.x, yOf (outputDb) }));
        curve.mouseUp (mouseAt (curve, { start.x, yOf (outputDb) }));
        return value (p, brukel::ids::ratio);
    };
    EXPECT_NEAR (dragRatioTo (-12.0f), 2.0f, 0.01f);  // 24 / (24 - 12)
    EXPECT_NEAR (dragRatioTo (0.0f), 1.0f, 1.0e-4f);   // on the 1:1 line
    // The hard-knee formula would give 24 / 0.03 = 800 here, so the ratio must stop at 20.
    EXPECT_NEAR (dragRatioTo (-23.97f), 20.0f, 1.0e-3f); // within 0.05 dB of the threshold
}

TEST (ThresholdMeter, DragAndDoubleClick)
{
    BrukelProcessor p;
    ThresholdMeter meter (p.getTree());
    meter.setSize (110, 244);
    // The scale runs from 0 dB at y = 22 to -60 dB at y = 224, which puts its middle at -30 dB. A
    // press alone sets the threshold, without a drag.
    meter.mouseDown (mouseAt (meter, { 20.0f, 22.0f + 202.0f / 2.0f }));
    meter.mouseUp (mouseAt (meter, { 20.0f, 22.0f + 202.0f / 2.0f }));
    EXPECT_NEAR (value (p, brukel::ids::threshold), -30.0f, 1.0e-4f);
    // y = 400 is below the 244-pixel component, so the value must be held at the end of the scale.
    meter.mouseDown (mouseAt (meter, { 20.0f, 400.0f }));
    meter.mouseUp (mouseAt (meter, { 20.0f, 400.0f }));
    EXPECT_NEAR (value (p, brukel::ids::threshold), -60.0f, 1.0e-4f);
    // Restores the default wherever the click lands: y = 100 on the scale would be about -23 dB.
    meter.mouseDoubleClick (mouseAt (meter, { 20.0f, 100.0f }, 2));
    EXPECT_NEAR (value (p, brukel::ids::threshold), -18.0f, 1.0e-4f);
}

TEST (BrukelControls, RowsSegmentsAndTabs)
{
    BrukelProcessor p;
    CharacterList list (p.getTree());
    list.setSize (120, 150);
    EXPECT_EQ (list.rowAt (30.0f), 0);
    EXPECT_EQ (list.rowAt (47.0f), -1); // between two rows
    // The click must change both the parameter and the row shown as selected, with no refresh in
    // between.
    list.mouseDown (mouseAt (list, { 50.0f, 120.0f }));
    EXPECT_EQ ((int) value (p, brukel::ids::character), 3);
    EXPECT_EQ (list.getSelected(), 3);

    tolva::Segmented detect (*p.getTree().getParameter (brukel::ids::detect), { "Peak", "RMS" }, tolva::Segmented::Look::lit);
    detect.setSize (120, 26);
    // The outermost pixels on both sides must still pick a segment: 119 is the last column of a
    // 120-pixel control, and 0 below is the first.
    detect.mouseDown (mouseAt (detect, { 119.0f, 10.0f }));
    EXPECT_EQ ((int) value (p, brukel::ids::detect), 1);
    detect.mouseDown (mouseAt (detect, { 0.0f, 10.0f }));
    EXPECT_EQ ((int) value (p, brukel::ids::detect), 0);

    TabBar tabs ({ "Compressor", "Sidechain" });
    tabs.setSize (304, 26);
    int calls = 0;
    // Counts the callbacks, which must come on a change of tab and not on every click.
    tabs.onChange = [&] (int) { ++calls; };
    tabs.mouseDown (mouseAt (tabs, { 10.0f, 10.0f }));
    EXPECT_EQ (calls, 0); // already the current tab
    tabs.mouseDown (mouseAt (tabs, { 290.0f, 10.0f }));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (tabs.getCurrent(), 1);
}
