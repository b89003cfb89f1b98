// The UI driving helpers: what each delivers to a component (which callback,
// where, with which modifiers, force, down position and dragged flag), an item
// dragged on a real Tracks panel landing at the asked time, and a snapshot.

#include "selftest/feature/UiDriving.h"
#include "selftest/feature/CheckPictures.h"
#include "tests/support/ScopedVariable.h"

#include "tests/ui/timeline/TracksTesting.h"
#include "session/ops/SessionItems.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using namespace FeatureTests;

// Checks what the UI driving helpers hand to a component, what a drag on a real Tracks panel does
// to an item, and that a snapshot reaches the disk. For the helpers, a recording component stores
// what arrives in its mouse callbacks as plain values in order of arrival. Tests first assert the
// string of kinds, such as du for a click, and then look at single events by index. The snapshot
// test works in a temporary folder named by TMPDIR, and the drag test reads the result from the
// session's model.
struct Event
{
    char kind;                  // d down, m drag, u up, w wheel
    juce::Point<float> at, down;
    int mods;
    float force, wheel;
    int clicks;
    bool dragged;
};

// Never given a size or put in a window, so a helper has to work on a bare component.
struct Recorder : juce::Component
{
    std::vector<Event> events;
    // Copies the values out, since the MouseEvent is only good during the callback. The wheel
    // amount stays 0 for calls that are not wheel moves.
    void note (char kind, const juce::MouseEvent& e, float wheel = 0.0f)
    {
        events.push_back ({ kind, e.position, e.mouseDownPosition, e.mods.getRawFlags(), e.pressure, wheel,
                            e.getNumberOfClicks(), e.mouseWasDraggedSinceMouseDown() });
    }
    void mouseDown (const juce::MouseEvent& e) override { note ('d', e); }
    void mouseDrag (const juce::MouseEvent& e) override { note ('m', e); }
    void mouseUp (const juce::MouseEvent& e) override { note ('u', e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override { note ('w', e, w.deltaY); }

    // One letter per event in order. Asserting it first also proves that the indexes used
    // afterwards exist.
    juce::String kinds() const
    {
        juce::String s;
        for (const auto& e : events)
            s << e.kind;
        return s;
    }
};

TEST (UiDriving, ClicksLandWhereTheyAreAskedWithTheLeftButton)
{
    Recorder r;
    clickRectCentre (r, { 10, 20, 5, 5 }, shift);
    ASSERT_EQ (r.kinds(), "du");
    EXPECT_EQ (r.events[0].at, juce::Point<float> (12.0f, 22.0f)) << "integer halving";
    // The caller gave shift alone; the helper adds the left button.
    EXPECT_EQ (r.events[1].mods, shift | leftButton);
    EXPECT_EQ (r.events[0].force, 0.0f);

    r.events.clear();
    clickAt (r, { 3.5f, 4.5f }, ctrl);
    ASSERT_EQ (r.kinds(), "du");
    EXPECT_EQ (r.events[0].mods, ctrl | leftButton);
    // clickAt presses with force 1, where clickRectCentre gave 0.
    EXPECT_EQ (r.events[0].force, 1.0f);
    EXPECT_EQ (r.events[1].down, juce::Point<float> (3.5f, 4.5f));
    EXPECT_EQ (r.events[1].clicks, 1);

    r.events.clear();
    clickWithCtrl (r, 7.0f, 8.0f, false);
    clickWithCtrl (r, 7.0f, 8.0f, true);
    ASSERT_EQ (r.kinds(), "dudu");
    EXPECT_EQ (r.events[0].mods, leftButton);
    // Event 2 is the press of the second click; 0 and 1 belong to the first.
    EXPECT_EQ (r.events[2].mods, leftButton | ctrl);
}

TEST (UiDriving, AMouseActionsKindPicksTheCallback)
{
    // Kind 0 is a press and 1 a drag, while 2 and 5 both arrive as a release.
    struct Case { int kind; char callback; bool dragged; };
    for (const auto& c : { Case { 0, 'd', false }, Case { 1, 'm', true }, Case { 2, 'u', true }, Case { 5, 'u', true } })
    {
        Recorder r;
        mouseAction (r, { 40.0f, 5.0f }, rightButton | alt, c.kind, { 1.0f, 2.0f }, 2);
        ASSERT_EQ (r.events.size(), 1u) << c.kind;
        EXPECT_EQ (r.events[0].kind, c.callback) << c.kind;
        // Unlike the click helpers, this one adds no left button.
        EXPECT_EQ (r.events[0].mods, rightButton | alt) << "modifiers as given";
        EXPECT_EQ (r.events[0].down, juce::Point<float> (1.0f, 2.0f));
        EXPECT_EQ (r.events[0].clicks, 2);
    }
    Recorder r;
    // The last argument picks the callback: false presses, true releases.
    downOrUp (r, { 1.0f, 1.0f }, leftButton, false);
    downOrUp (r, { 1.0f, 1.0f }, leftButton, true);
    EXPECT_EQ (r.kinds(), "du");
    EXPECT_EQ (r.events[1].force, 1.0f);
}

TEST (UiDriving, ADragInQuartersStepsAQuarterOfTheDistanceAtATime)
{
    Recorder r;
    dragInQuarters (r, { 50.0f, 10.0f }, 100.0f, leftButton);
    ASSERT_EQ (r.kinds(), "dmmmmu");
    // 100 px in quarters is 25 px a step: the press at 50, four drags up to 150, and the release
    // where the last drag ended.
    const float xs[] { 50.0f, 75.0f, 100.0f, 125.0f, 150.0f, 150.0f };
    for (size_t i = 0; i < r.events.size(); ++i)
    {
        EXPECT_EQ (r.events[i].at, juce::Point<float> (xs[i], 10.0f)) << i;
        // The down position stays at the press throughout, because components measure the drag
        // distance from it.
        EXPECT_EQ (r.events[i].down, juce::Point<float> (50.0f, 10.0f)) << i;
    }
    EXPECT_TRUE (r.events[1].dragged);
    EXPECT_TRUE (r.events[5].dragged);
}

TEST (UiDriving, WheelAndPackedPoints)
{
    Recorder r;
    wheelAt (r, { 5.0f, 6.0f }, -0.25f, ctrl);
    ASSERT_EQ (r.kinds(), "w");
    EXPECT_EQ (r.events[0].wheel, -0.25f);
    EXPECT_EQ (r.events[0].mods, ctrl);
    EXPECT_EQ (r.events[0].clicks, 0);
    // The y is in the upper 32 bits and the x in the lower: 40 and 123 come out as (123, 40). The
    // cast comes before the shift, as a 32-bit value cannot be shifted by 32.
    EXPECT_EQ (unpackPoint ((juce::int64) (((juce::uint64) 40 << 32) | 123u)), juce::Point<float> (123.0f, 40.0f));
}

TEST (UiDriving, ASnapshotPaintsTheComponentIntoAPicture)
{
    // The picture folder is made inside the temporary folder: this test's own
    // (when this test is the first of its process to ask for a picture).
    juce::TemporaryFile own;
    ASSERT_TRUE (own.getFile().createDirectory());
    const testsupport::ScopedVariable tmp ("TMPDIR", own.getFile().getFullPathName());

    // One flat colour, so a single pixel in the middle tells whether paint ran.
    struct Red : juce::Component { void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); } } red;
    red.setSize (30, 20);
    // Starts below zero, so the check that follows shows the helper wrote a time.
    double ms = -1.0;
    const auto image = snapshotToPng (red, "selftest_snapshot", ms);
    EXPECT_GE (ms, 0.0);
    EXPECT_EQ (image.getWidth(), 30);
    EXPECT_EQ (image.getPixelAt (15, 10).getARGB(), juce::Colours::red.getARGB());
    // The picture's file name is the snapshot's name with zoom_ in front and .png behind.
    const auto file = pictureFile ("zoom_selftest_snapshot.png");
    // The folder is made the first time a picture is asked for in the process.
    const auto folder = file.getParentDirectory();
    EXPECT_TRUE (folder.getFileName().startsWith ("tolva-pictures-")) << folder.getFullPathName();
    struct stat info {};
    ASSERT_EQ (stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u) << "no one else may put a file or a link in it";
    const auto read = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (read.isValid());
    EXPECT_EQ (read.getHeight(), 20);

    // A smaller size the second time, so reading 8 rows and not 20 proves that the file was
    // written anew.
    red.setSize (12, 8);
    snapshotToPng (red, "selftest_snapshot", ms);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getHeight(), 8) << "a picture of the same name is replaced";
    // The pictures lie in a folder inside this one, so it has to be removed with its contents.
    own.getFile().deleteRecursively();
}

//==============================================================================
class DraggingItems : public TracksTest {};

// The two drags build on each other: the second starts from where the first left the item.
TEST_F (DraggingItems, AnItemDraggedToATimeStartsThere)
{
    // The item is given as start 2 and length 4 but lasts from 1 s to 3 s, so these numbers are
    // twice the seconds in the model.
    item (0, 2.0, 4.0);                          // 1 s .. 3 s
    session->getItems().rebuildAllAudioItems();
    // With false the whole item moves, so its length must still be 2 s.
    dragItemToTime (*panel, 0, 3.0, false);
    EXPECT_NEAR (session->getModel().audioItems[0].start, 3.0, 1e-6);
    EXPECT_NEAR (session->getModel().audioItems[0].length, 2.0, 1e-6);

    // By its end: the grab is 2 px inside the right edge, and the end follows.
    dragItemToTime (*panel, 0, 4.5, true);
    // The item ended at 3 + 2 = 5 s. Dragging its end to 4.5 s shortens it to 1.5 s and must leave
    // the start alone.
    EXPECT_NEAR (session->getModel().audioItems[0].start, 3.0, 1e-6);
    EXPECT_NEAR (session->getModel().audioItems[0].start + session->getModel().audioItems[0].length, 4.5, 1e-6);
}
} // namespace
