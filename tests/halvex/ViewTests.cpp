// The EQ and decay graphs of Halvex's pages: the EQ curve against the filters'
// own -3 dB points, its points dragged, wheeled and double-clicked as a user
// does, and the decay graph's times and axis for a room and a plate.

#include "HalvexTestSupport.h"

#include "plugins/halvex/editor/HalvexEditor.h"
#include "tests/support/KitEditorTesting.h"

#include <gtest/gtest.h>

using halvextest::setParam;
using halvextest::value;

namespace
{
// The position also serves as the mouse-down position and the event says the mouse was not
// dragged, so a handler learns of a drag only from where the event lies, not from an offset to its
// start.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c, now, at, now, clicks, false);
}

// The editor is declared after the processor it was created from, so it is destroyed first.
struct Views
{
    HalvexProcessor p;
    std::unique_ptr<halvex::HalvexEditor> editor { dynamic_cast<halvex::HalvexEditor*> (p.createEditor()) };
    halvex::EqView& eq() { return editor->getEqView(); }

    /** Where a point sits, found as the user finds it: the spot the view answers with that point. */
    juce::Point<float> spotOf (int point)
    {
        // Points are numbered 0 low cut, 1 low shelf, 2 middle, 3 high shelf and 4 high cut. The
        // scan goes row by row, so the first hit lies on the upper edge of the point's area; the 4
        // pixels added move the spot inside it.
        for (int y = 0; y < eq().getHeight(); ++y)
            for (int x = 0; x < eq().getWidth(); ++x)
                if (eq().pointAt ({ (float) x, (float) y }) == point)
                    return { (float) x + 4.0f, (float) y + 4.0f };
        // ADD_FAILURE records the failure without leaving the function, which the ASSERT macros
        // can't do in a function that returns a value.
        ADD_FAILURE() << "no spot for point " << point;
        return {};
    }
};
} // namespace

TEST (HalvexViews, TheEqCurveMeetsEachCutAtItsOwnMinusThreeDecibels)
{
    Views v;
    // These are the default settings: cuts at 120 Hz and 8 kHz, and no gain in between.
    EXPECT_NEAR (v.eq().response (120.0), -3.0, 0.1);
    EXPECT_NEAR (v.eq().response (8000.0), -3.0, 0.1);
    EXPECT_NEAR (v.eq().response (1000.0), 0.0, 0.05);
    setParam (v.p, "eqMidG", 6.0f);
    EXPECT_NEAR (v.eq().response (1500.0), 6.0, 0.05);
}

TEST (HalvexViews, DraggingTheLowCutMovesOnlyItsFrequency)
{
    Views v;
    v.editor->showPage (2);
    auto& eq = v.eq();
    const auto spot = v.spotOf (0);
    const auto before = std::vector<float> { value (v.p, "eqLowF"), value (v.p, "eqLowG"), value (v.p, "highcut") };
    eq.mouseDown (eventAt (eq, spot));
    EXPECT_EQ (eq.getDragged(), 0);
    // The drag ends 50 pixels left of the view, so the frequency has to stop at its 20 Hz limit,
    // and 30 pixels up, which must not change the gain of the neighbouring shelf.
    eq.mouseDrag (eventAt (eq, { -50.0f, spot.y - 30.0f }));
    eq.mouseUp (eventAt (eq, { -50.0f, spot.y - 30.0f }));
    EXPECT_EQ (eq.getDragged(), -1);
    EXPECT_FLOAT_EQ (value (v.p, "lowcut"), 20.0f);
    EXPECT_EQ ((std::vector<float> { value (v.p, "eqLowF"), value (v.p, "eqLowG"), value (v.p, "highcut") }), before);
}

TEST (HalvexViews, DraggingAShelfMovesItsFrequencyAndGain)
{
    Views v;
    auto& eq = v.eq();
    const auto spot = v.spotOf (1);
    eq.mouseDown (eventAt (eq, spot));
    // The target comes from the view's own mappings, so the drag has to invert them. The point was
    // grabbed off its centre, yet is expected where the pointer ends.
    const auto target = juce::Point<float> (eq.frequencyToX (400.0), eq.gainToY (6.0));
    eq.mouseDrag (eventAt (eq, target));
    eq.mouseUp (eventAt (eq, target));
    EXPECT_NEAR (value (v.p, "eqLowF"), 400.0f, 4.0f);
    EXPECT_NEAR (value (v.p, "eqLowG"), 6.0f, 0.1f);
}

TEST (HalvexViews, TheWheelWidensOnlyTheMiddlePoint)
{
    Views v;
    auto& eq = v.eq();
    auto* q = v.p.getTree().getParameter ("eqMidQ");
    // getValue is normalised, so the 0.15 expected below is a share of the Q control's whole range
    // for a wheel delta of 1, not a change of 0.15 in Q.
    const auto start = q->getValue();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    eq.mouseWheelMove (eventAt (eq, v.spotOf (1)), wheel);
    EXPECT_FLOAT_EQ (q->getValue(), start);
    eq.mouseWheelMove (eventAt (eq, v.spotOf (2)), wheel);
    EXPECT_NEAR (q->getValue(), start + 0.15f, 1e-3f);
}

TEST (HalvexViews, ADoubleClickReturnsAPointToItsDefaults)
{
    Views v;
    setParam (v.p, "eqHighF", 3000.0f);
    setParam (v.p, "eqHighG", -8.0f);
    auto& eq = v.eq();
    // The spot is looked up after the parameters have changed, because the point has moved with
    // them.
    eq.mouseDoubleClick (eventAt (eq, v.spotOf (3), 2));
    EXPECT_NEAR (value (v.p, "eqHighF"), 6000.0f, 10.0f);
    EXPECT_NEAR (value (v.p, "eqHighG"), 0.0f, 1e-3f);
}

TEST (HalvexViews, TheReadOutNamesThePoint)
{
    Views v;
    setParam (v.p, "eqMidG", 3.0f);
    EXPECT_EQ (v.eq().readOut (2), "Middle: 1.50 kHz, +3.0 dB, Q 0.80");
    EXPECT_EQ (v.eq().readOut (0), "Low cut: 120 Hz");
    setParam (v.p, "highcut", 12000.0f);
    EXPECT_EQ (v.eq().readOut (4), "High cut: 12.0 kHz");

    v.editor->showPage (2);
    // The hover comes before the snapshot, so the page is drawn with the middle point hovered.
    v.eq().mouseMove (eventAt (v.eq(), v.spotOf (2)));
    EXPECT_EQ (v.eq().getHovered(), 2);
    kittest::snapshot (*v.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-tone-page");
}

TEST (HalvexViews, TheDecayGraphsAxisFitsTheLongestTime)
{
    struct Case { int mode; float decay, lowdecay, highdecay; double tMax; bool room; };
    // The axis ends at 1.15 times the longest time: 20 s x 4 is 80 s, which gives 92. The plate's
    // 0.575 is 1.15 x 0.5 s although its decay is 0.1 s, so a short tail doesn't shrink the axis
    // to its own length. Only the room has a roomMid time above zero.
    for (const auto& c : std::vector<Case> { { 2, 0.1f, 1.0f, 1.0f, 0.575, false }, { 1, 20.0f, 4.0f, 0.6f, 92.0, true } })
    {
        Views v;
        setParam (v.p, "mode", (float) c.mode);
        setParam (v.p, "decay", c.decay);
        setParam (v.p, "lowdecay", c.lowdecay);
        setParam (v.p, "highdecay", c.highdecay);
        const auto t = v.editor->getDecayView().times();
        EXPECT_NEAR (t.tMax, c.tMax, 1e-3 * c.tMax) << c.mode;
        EXPECT_EQ (t.roomMid > 0.0, c.room) << c.mode;
    }
    // The label takes the 1.15 margin off again and names the longest time, not the axis end.
    EXPECT_EQ (halvex::DecayView::topText (92.0), "80 s");
    EXPECT_EQ (halvex::DecayView::topText (1.15 * 2.43), "2.4 s");
    Views plate;
    setParam (plate.p, "mode", 2.0f);
    setParam (plate.p, "decay", 3.0f);
    setParam (plate.p, "highdecay", 0.5f);
    EXPECT_NEAR (plate.editor->getDecayView().times().high, 3.0 * 0.5 * 1.35, 1e-3);
    kittest::snapshot (*plate.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-plate-decay-graph");
}

TEST (HalvexViews, TheDecayCurveWeighsTheBandsAcrossTheCrossovers)
{
    const juce::Rectangle<float> plot (0, 0, 400, 100);
    // The times are given as low, middle and high, then the two crossovers; the last argument is
    // the time at the top of the plot. A time t lies at y = 100 x (1 - t / 2), so the middle
    // band's 1 s would be at 50.
    const auto path = halvex::DecayView::curve (2.0, 1.0, 0.5, 250.0, 4000.0, plot, 2.0);
    // 40 Hz is low (2 s: the top), 16 kHz is high (0.5 s: three quarters down).
    const auto start = path.getPointAlongPath (0.0f), end = path.getCurrentPosition();
    EXPECT_NEAR (start.x, 0.0f, 1e-3f);
    EXPECT_NEAR (start.y, 0.0f, 0.2f);
    EXPECT_NEAR (end.x, 400.0f, 1e-3f);
    EXPECT_NEAR (end.y, 75.0f, 0.5f);
}
