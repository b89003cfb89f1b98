// Markers and regions: each edit as the list before and after it, its undo
// step, and the edits that change nothing leaving the history alone.

#include "tests/session/ops/ArrangeTesting.h"
#include "session/ops/SessionMarkers.h"

namespace
{
    using Marker = SessionRecords::Marker;

    // Without an end the record is a plain marker, since isRegion() is false for the default of
    // -1. The colour keeps the record's own default, which is transparent and so prints nothing in
    // describe().
    Marker marker (double start, const juce::String& name, double end = -1.0)
    {
        Marker m;
        m.start = start;
        m.end = end;
        m.name = name;
        return m;
    }

    std::string describe (const std::vector<Marker>& markers)
    {
        juce::StringArray parts;
        for (const auto& m : markers)
            parts.add (m.name + "@" + juce::String (m.start, 4) + (m.isRegion() ? "-" + juce::String (m.end, 4) : juce::String())
                       + (m.colour.isTransparent() ? juce::String() : "#" + m.colour.toDisplayString (false)));
        return parts.joinIntoString (" ").toStdString();
    }
}

// Gives every test the same three records, addressed by index: 0 is the marker A, 1 the region R,
// 2 the region named "Region 1". Edits go through getMarkers(), and their effect is read back from
// the model as text.
class Markers : public ArrangeTest
{
protected:
    void SetUp() override
    {
        ArrangeTest::SetUp();
        s = newArrangeSession();
        // Written straight into the model, not through SessionMarkers, so the history is still
        // empty and the Session unmodified when a test begins. The tests count their undo steps
        // from zero and rely on this.
        s->editModel().markers = { marker (1.0, "A"), marker (4.0, "R", 6.0), marker (10.0, "Region 1", 12.0) };
    }

    void TearDown() override
    {
        // The session is released before the base class's teardown runs, the reverse of the order
        // in SetUp.
        s.reset();
        ArrangeTest::TearDown();
    }

    std::unique_ptr<Session> s;
};

TEST_F (Markers, EachEditGivesItsListAndOneUndoStepThatPutsItBack)
{
    struct Case
    {
        // More than a label: a text containing "moved" also makes the loop sort the list after the
        // edit.
        const char* what;
        std::function<int (SessionMarkers&)> edit;
        // For the add calls, the index reported for the new record; the other edits return
        // nothing, so their lambdas give 0.
        int result;
        const char* after;
    };
    // Automatic names count the records of the kind, whatever those are called: A is one marker,
    // so the next is "Marker 2"; R and "Region 1" are two regions, so the next is "Region 3".
    // Starts are limited to zero, and a moved region keeps its length: R, 4 to 6, moved to -3
    // becomes 0 to 2. A region of 0.0005 becomes a plain marker, while an end dragged too far back
    // stops 0.01 after the start.
    const std::vector<Case> cases {
        { "a marker, named by its kind's count", [] (SessionMarkers& m) { return m.addMarker (5.0, {}); },
          2, "A@1.0000 R@4.0000-6.0000 Marker 2@5.0000 Region 1@10.0000-12.0000" },
        { "a marker before zero", [] (SessionMarkers& m) { return m.addMarker (-2.0, "Intro"); },
          0, "Intro@0.0000 A@1.0000 R@4.0000-6.0000 Region 1@10.0000-12.0000" },
        { "a second marker of one name at one time", [] (SessionMarkers& m) { return m.addMarker (1.0, "A"); },
          0, "A@1.0000 A@1.0000 R@4.0000-6.0000 Region 1@10.0000-12.0000" },
        { "a region given backwards", [] (SessionMarkers& m) { return m.addRegion (8.0, 2.0, {}); },
          1, "A@1.0000 Region 3@2.0000-8.0000 R@4.0000-6.0000 Region 1@10.0000-12.0000" },
        { "a region too short to be one", [] (SessionMarkers& m) { return m.addRegion (5.0, 5.0005, {}); },
          2, "A@1.0000 R@4.0000-6.0000 Marker 2@5.0000 Region 1@10.0000-12.0000" },
        { "a region moved earlier keeps its length", [] (SessionMarkers& m) { m.moveMarker (2, 4.0); return 0; },
          0, "A@1.0000 R@4.0000-6.0000 Region 1@4.0000-6.0000" },
        { "a region moved before zero", [] (SessionMarkers& m) { m.moveMarker (1, -3.0); return 0; },
          0, "R@0.0000-2.0000 A@1.0000 Region 1@10.0000-12.0000" },
        { "a region's end dragged before its start", [] (SessionMarkers& m) { m.setRegionEnd (1, 1.0); return 0; },
          0, "A@1.0000 R@4.0000-4.0100 Region 1@10.0000-12.0000" },
        { "a deleted marker", [] (SessionMarkers& m) { m.deleteMarker (0); return 0; },
          0, "R@4.0000-6.0000 Region 1@10.0000-12.0000" },
        { "a name trimmed", [] (SessionMarkers& m) { m.setMarkerName (0, "  Verse \n"); return 0; },
          0, "Verse@1.0000 R@4.0000-6.0000 Region 1@10.0000-12.0000" },
        { "a blank name is kept as empty", [] (SessionMarkers& m) { m.setMarkerName (0, "   "); return 0; },
          0, "@1.0000 R@4.0000-6.0000 Region 1@10.0000-12.0000" },
        { "a colour", [] (SessionMarkers& m) { m.setMarkerColour (1, juce::Colour (0xff336699)); return 0; },
          0, "A@1.0000 R@4.0000-6.0000#336699 Region 1@10.0000-12.0000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Run again by hand so that each case gets a fresh session with an empty history. The
        // TearDown at the end of the pass pairs with it, and the framework's own later call finds
        // s already empty, where reset() does nothing.
        SetUp();
        const auto before = describe (s->getModel().markers);
        EXPECT_EQ (c.edit (s->getMarkers()), c.result);
        // The expected lists are in order of start, so a moved record has to be put in its place
        // first: R at 0 must come before A at 1. The single undo step checked below covers the
        // move and the sort together.
        if (std::string (c.what).find ("moved") != std::string::npos)
            s->getMarkers().sortMarkers();     // as the view does when the drag ends
        EXPECT_EQ (describe (s->getModel().markers), c.after);
        EXPECT_EQ (undoSteps (*s), 1);
        EXPECT_TRUE (s->isModified());

        ASSERT_TRUE (s->undo());
        EXPECT_EQ (describe (s->getModel().markers), before);
        ASSERT_TRUE (s->redo());
        EXPECT_EQ (describe (s->getModel().markers), c.after);
        TearDown();
    }
}

TEST_F (Markers, EditsThatChangeNothingOrNameNothingLeaveNoUndoStep)
{
    const auto before = describe (s->getModel().markers);
    auto& m = s->getMarkers();
    // Every ordered comparison with NaN is false, so a limit written with < or > can let it
    // through. It is tried on adding, moving and setting an end.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    EXPECT_EQ (m.addMarker (nan, "x"), -1);
    // An infinite end is refused outright, not taken as a region without end; -1 is the index for
    // nothing added.
    EXPECT_EQ (m.addRegion (1.0, inf, "x"), -1);
    m.moveMarker (0, 1.0);              // where it is
    m.moveMarker (0, nan);
    // With three records, index 3 is the first one past the end.
    m.moveMarker (3, 2.0);              // no such record
    m.moveMarker (-1, 2.0);
    m.setRegionEnd (0, 5.0);            // a marker has no end
    m.setRegionEnd (1, 6.0);            // the end it has
    m.setRegionEnd (1, nan);
    m.setMarkerName (0, " A ");         // trims to the name it has
    m.setMarkerName (7, "B");
    // The colour the marker already has, as the fixture sets none.
    m.setMarkerColour (0, juce::Colours::transparentBlack);
    m.setMarkerColour (-4, juce::Colours::red);
    m.deleteMarker (3);

    EXPECT_EQ (describe (s->getModel().markers), before);
    EXPECT_EQ (undoSteps (*s), 0);
    EXPECT_FALSE (s->isModified());
}

TEST_F (Markers, ADragIsOneUndoStepAndTheNextDragAnother)
{
    auto& m = s->getMarkers();
    // The test moves the clock itself through now. Three moves of one marker, 200 apart, are
    // joined into a single step.
    m.moveMarker (0, 2.0);
    now += 200;
    m.moveMarker (0, 3.0);
    now += 200;
    m.moveMarker (0, 3.5);
    EXPECT_EQ (undoSteps (*s), 1);

    now += 5000;
    // Here a long pause comes together with another kind of edit on another record, and a second
    // step begins. The next change of the same end, 100 later, joins it.
    m.setRegionEnd (1, 7.0);
    now += 100;
    m.setRegionEnd (1, 8.0);
    EXPECT_EQ (undoSteps (*s), 2);
    EXPECT_EQ (describe (s->getModel().markers), "A@3.5000 R@4.0000-8.0000 Region 1@10.0000-12.0000");

    // The step goes back to the state before its first edit: the end returns to 6, not to the 7 in
    // between. In the same way the next undo takes A from 3.5 straight to 1.
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (describe (s->getModel().markers), "A@3.5000 R@4.0000-6.0000 Region 1@10.0000-12.0000");
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (describe (s->getModel().markers), "A@1.0000 R@4.0000-6.0000 Region 1@10.0000-12.0000");
}
