// The room plan dragged as a user drags it: the edges against the size scale
// and the one-metre floor, the source and the head, the double-click defaults,
// the grid steps, and the plate that has no handles.

#include "HalvexTestSupport.h"

#include "plugins/halvex/editor/HalvexEditor.h"
#include "tests/support/KitEditorTesting.h"

#include <gtest/gtest.h>

using halvextest::setParam;
using halvextest::value;

namespace
{
// The press position passed to the event is `at` itself, so each event reports no distance from
// its drag start. What the view does in these tests has to follow from the position alone.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c, now, at, now, clicks, false);
}

// The processor is declared before the editor, so the editor is destroyed first, while the
// processor it was created from still exists.
struct Plan
{
    HalvexProcessor p;
    std::unique_ptr<halvex::HalvexEditor> editor { dynamic_cast<halvex::HalvexEditor*> (p.createEditor()) };
    halvex::PlanView& view() { return editor->getPlanView(); }

    // The rectangle is worked out from the settings at the time of the call. A copy taken before a
    // drag still describes the room as it was then.
    juce::Rectangle<float> room()
    {
        const auto a = halvex::roomAcoustics (p.readSettings());
        return view().roomRect (a.width, a.length);
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        view().mouseDown (eventAt (view(), from));
        view().mouseDrag (eventAt (view(), to));
        view().mouseUp (eventAt (view(), to));
    }
};
} // namespace

// Size 70 scales by 1, so a written width of 1 is already an effective metre. Size 0 scales by
// 0.35 / 1.26, about 0.278, so the parameter has to stop at 3.6 for 3.6 * 0.278 to give 1.
TEST (HalvexPlan, TheRightEdgeStopsAtAnEffectiveMetre)
{
    struct Case { float size; float written; };
    for (const auto& c : std::vector<Case> { { 70.0f, 1.0f }, { 0.0f, 1.0f / (0.35f / 1.26f) } })
    {
        Plan plan;
        setParam (plan.p, "size", c.size);
        const auto r = plan.room();
        const juce::Point<float> edge (r.getRight(), r.getCentreY() + 20.0f);
        EXPECT_EQ (plan.view().handleAt (edge), halvex::PlanView::rightEdge);
        // The drop is one pixel right of the centre, which asks for almost no width, so the floor
        // decides. Were the width measured from the left wall, this drop would leave about half
        // the room.
        plan.drag (edge, { r.getCentreX() + 1.0f, r.getCentreY() });
        EXPECT_NEAR (value (plan.p, "roomW"), c.written, 0.05f) << c.size;
        EXPECT_NEAR (halvex::roomAcoustics (plan.p.readSettings()).width, 1.0, 0.02) << c.size;
    }
}

TEST (HalvexPlan, TheFrontEdgeKeepsTheBackWall)
{
    Plan plan;
    const auto r = plan.room();
    // Pixels per metre, taken before the drag. A drop ten of these above the bottom edge gives a
    // length of 10 only if the back wall has stayed where it was.
    const auto metre = r.getWidth() / (float) halvex::roomAcoustics (plan.p.readSettings()).width;
    plan.drag ({ r.getCentreX() + 20.0f, r.getY() }, { r.getCentreX(), r.getBottom() - 10.0f * metre });
    EXPECT_NEAR (halvex::roomAcoustics (plan.p.readSettings()).length, 10.0, 0.1);
    EXPECT_NEAR (value (plan.p, "roomW"), 24.0f, 0.05f); // the width is left alone
}

TEST (HalvexPlan, TheSourceAndTheHeadAreDraggedAndDoubleClickedHome)
{
    Plan plan;
    const auto r = plan.room();
    // Positions are percentages of the room: x from the left wall, y upwards from the bottom edge.
    // The default head is therefore at 50 and 35.
    const juce::Point<float> head (r.getX() + r.getWidth() * 0.5f, r.getBottom() - r.getHeight() * 0.35f);
    EXPECT_EQ (plan.view().handleAt (head), halvex::PlanView::listener);
    plan.drag (head, { r.getX() + r.getWidth() * 0.25f, r.getBottom() - r.getHeight() * 0.1f });
    EXPECT_NEAR (value (plan.p, "lisX"), 25.0f, 0.2f);
    EXPECT_NEAR (value (plan.p, "lisY"), 10.0f, 0.2f);
    // The double-click has to land where the head was dropped, since its old place no longer has
    // the handle under it.
    const juce::Point<float> moved (r.getX() + r.getWidth() * 0.25f, r.getBottom() - r.getHeight() * 0.1f);
    plan.view().mouseDoubleClick (eventAt (plan.view(), moved, 2));
    EXPECT_NEAR (value (plan.p, "lisX"), 50.0f, 1e-3f);
    EXPECT_NEAR (value (plan.p, "lisY"), 35.0f, 1e-3f);

    // Out of the room the position stops at its walls.
    const juce::Point<float> speaker (r.getX() + r.getWidth() * 0.5f, r.getBottom() - r.getHeight() * 0.82f);
    EXPECT_EQ (plan.view().handleAt (speaker), halvex::PlanView::source);
    // Press and drag are sent without the release, so that the read-out and the snapshot show the
    // view in the middle of a drag.
    plan.view().mouseDown (eventAt (plan.view(), speaker));
    plan.view().mouseDrag (eventAt (plan.view(), { -500.0f, -500.0f }));
    EXPECT_TRUE (plan.view().readOut().startsWith ("source 0.0 m, "));
    kittest::snapshot (*plan.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-plan-dragging");
    plan.view().mouseUp (eventAt (plan.view(), { -500.0f, -500.0f }));
    // The pointer is left of the room and above it, so x ends at 0 and y at 100, the wall farthest
    // from the bottom edge.
    EXPECT_FLOAT_EQ (value (plan.p, "srcX"), 0.0f);
    EXPECT_FLOAT_EQ (value (plan.p, "srcY"), 100.0f);
}

// The longer side decides: 8 by 12.5 already takes the 5 m step, while 12 by 12 still takes 1 m.
TEST (HalvexPlan, TheGridStepFollowsTheRoomSize)
{
    EXPECT_EQ (halvex::PlanView::gridStep (12.0, 12.0), 1.0);
    EXPECT_EQ (halvex::PlanView::gridStep (8.0, 12.5), 5.0);
    EXPECT_EQ (halvex::PlanView::gridStep (41.0, 20.0), 10.0);
}

TEST (HalvexPlan, APlateOffersNoHandles)
{
    Plan plan;
    // Choice 2 is the plate. The two points below are those that hit the right edge and the
    // listener in the tests above.
    setParam (plan.p, "mode", 2.0f);
    const auto r = plan.room();
    EXPECT_EQ (plan.view().handleAt ({ r.getRight(), r.getCentreY() + 20.0f }), halvex::PlanView::none);
    EXPECT_EQ (plan.view().handleAt ({ r.getX() + r.getWidth() * 0.5f, r.getBottom() - r.getHeight() * 0.35f }), halvex::PlanView::none);
}
