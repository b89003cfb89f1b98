// The panner's window driven through its components: dragging, snapping and
// clicking in the speaker field, the source and format choices, the order
// menu's choices, the status line and the routing note, the routing view's
// columns and bars, the meters' fall, and pictures of the window (written into
// the build tree) to look at.

#include "plugins/gyrane/editor/GyraneEditor.h"
#include "tests/gyrane/GyraneTesting.h"
#include "tests/support/Pixels.h"

namespace
{
using namespace gyranetest;
using Set = juce::AudioChannelSet;

// Builds the event by hand, with c as both event component and originator, so positions are in c's
// own coordinates. Giving downAt marks the event as one whose mouse has moved since the press;
// without it the press lies at the same point and the event counts as a plain click. Press and
// event share one time, so the press has no length.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1,
                        std::optional<juce::Point<float>> downAt = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downAt.value_or (at), now, clicks, downAt.has_value());
}

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys leftWithAlt { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier };

// Presses, moves in six equal steps and releases. The last step (i = 6) lands on the end point
// itself. The handlers are called directly, past JUCE's own mouse dispatch, so the end may lie
// outside the component. The release carries no modifiers, as with the button already up: Alt
// counts during the press and the moves only.
void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
{
    c.mouseDown (mouse (c, from, mods));
    for (int i = 1; i <= 6; ++i)
        c.mouseDrag (mouse (c, from + (to - from) * ((float) i / 6.0f), mods, 1, from));
    c.mouseUp (mouse (c, to, {}, 1, from));
}

// The release gives no downAt, so the component sees a click and not the end of a drag.
void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = left)
{
    c.mouseDown (mouse (c, at, mods));
    c.mouseUp (mouse (c, at, {}));
}

void snapshot (juce::Component& c, const juce::String& name) { kittest::snapshot (c, juce::File (TOLVA_SNAPSHOT_DIR), name); }


// A processor with an editor open on it. By default the track is 7.1 out and stereo in; tests that
// need a shortage or plain channels pass their own layouts.
struct Window
{
    explicit Window (const Set& out = Set::create7point1(), const Set& in = Set::stereo()) : processor (makeProcessor (out, in))
    {
        editor = std::make_unique<GyraneEditor> (*processor);
    }
    // The editor was built on a reference to the processor, so it has to go first. The order of
    // the members gives the same: keep the processor declared before the editor.
    ~Window() { editor.reset(); }

    /** A few blocks of a steady full-scale input, as the host would play them. */
    void play() { run (*processor, steady (processor->getTotalNumInputChannels(), 2 * block)); }

    std::unique_ptr<GyraneProcessor> processor;
    std::unique_ptr<GyraneEditor> editor;
};
} // namespace

TEST (GyraneEditor, DraggingTheSourceMovesItsParametersAndSnapsToSpeakers)
{
    Window w;
    auto& view = w.editor->getTopView();
    // The pixel offsets in this test hold only for this size of field, so the test stops here if
    // the size changes.
    ASSERT_EQ (view.getWidth(), 470);
    // Where the source stands in a new window; the first drag has to begin on it.
    const auto source = view.toScreen ({ 0.0f, 1.0f });

    // A free drag (Alt) lands where the mouse is.
    const auto to = view.toScreen ({ 0.3f, -0.4f });
    drag (view, source, to, leftWithAlt);
    EXPECT_NEAR (value (*w.processor, ids::x), 0.3f, 1.0e-4f);
    EXPECT_NEAR (value (*w.processor, ids::y), -0.4f, 1.0e-4f);
    EXPECT_FALSE (view.isDragging());

    // Without Alt the source sticks to a speaker within 12 pixels (Rs of 5.1 drawn at (1, -0.55)).
    const auto rs = view.toScreen ({ 1.0f, -0.55f });
    // The end lies 8 pixels left of Rs and 5 below it, about 9.4 pixels away and so inside the 12.
    // The parameters must then hold the speaker's exact place, not the mouse's.
    drag (view, to, rs + juce::Point<float> (-8.0f, 5.0f));
    EXPECT_FLOAT_EQ (value (*w.processor, ids::x), 1.0f);
    EXPECT_FLOAT_EQ (value (*w.processor, ids::y), -0.55f);

    // With Alt it passes over the speaker freely.
    drag (view, rs, rs + juce::Point<float> (-8.0f, 5.0f), leftWithAlt);
    EXPECT_LT (value (*w.processor, ids::x), 0.96f);

    // A drag past the field's edge stops at it.
    drag (view, view.toScreen (kittest::value (*w.processor, ids::x) > 0 ? gyrane::Position { 0.96f, -0.58f } : gyrane::Position {}),
          { -200.0f, -300.0f }, leftWithAlt);
    // The mouse ends far left of the field and above it. x stops at -1 and y, which grows upwards,
    // at +1.
    EXPECT_FLOAT_EQ (value (*w.processor, ids::x), -1.0f);
    EXPECT_FLOAT_EQ (value (*w.processor, ids::y), 1.0f);
}

TEST (GyraneEditor, ClickingASpeakerJumpsToWhereItIsDrawn)
{
    Window w;
    auto& view = w.editor->getTopView();
    // About 7 pixels off the speaker's middle: a click on the box counts, and the source still
    // goes to the exact place of the speaker.
    click (view, view.toScreen ({ -1.0f, -0.55f }) + juce::Point<float> (6.0f, -4.0f)); // the Ls box in 5.1
    EXPECT_FLOAT_EQ (value (*w.processor, ids::x), -1.0f);
    EXPECT_FLOAT_EQ (value (*w.processor, ids::y), -0.55f); // its drawing position, not the law's back row
    EXPECT_FALSE (view.isDragging());

    // Quad draws its surround pair in the corners.
    setParam (*w.processor, ids::format, 1.0f);
    click (view, view.toScreen ({ 1.0f, -1.0f }));
    EXPECT_FLOAT_EQ (value (*w.processor, ids::x), 1.0f);
    EXPECT_FLOAT_EQ (value (*w.processor, ids::y), -1.0f);

    // Near the source a press starts a drag even over a speaker: it does not jump.
    setParam (*w.processor, ids::format, 2.0f);
    // The source stands just right of L, so that the press below is within reach of both.
    setParam (*w.processor, ids::x, -0.97f);
    setParam (*w.processor, ids::y, 1.0f);
    const auto p = view.toScreen ({ -1.0f, 1.0f }) + juce::Point<float> (0.0f, 13.0f); // 13 px from L, 14 from the source
    view.mouseDown (mouse (view, p, leftWithAlt));
    EXPECT_TRUE (view.isDragging());
    view.mouseUp (mouse (view, p, {}, 1, p));
    EXPECT_FLOAT_EQ (value (*w.processor, ids::x), -1.0f);
    // No mouseDrag was sent: the press and release alone bring the source to the pointer. The
    // field has 212 pixels to a unit of y, so 13 pixels below the top speaker is 1 - 13/212, about
    // 0.939. A jump to L would have given 1.
    EXPECT_NEAR (value (*w.processor, ids::y), 1.0f - 13.0f / 212.0f, 1.0e-4f);

    // A double-click returns the source to the screen's centre in any format.
    for (float format : { 0.0f, 3.0f })
    {
        setParam (*w.processor, ids::format, format);
        setParam (*w.processor, ids::x, 0.5f);
        setParam (*w.processor, ids::y, -0.5f);
        const auto at = view.toScreen ({ 0.5f, -0.5f });
        // Sent without a press before it, so the handler has to do the whole reset by itself.
        view.mouseDoubleClick (mouse (view, at, left, 2));
        EXPECT_EQ (value (*w.processor, ids::x), 0.0f);
        EXPECT_EQ (value (*w.processor, ids::y), 1.0f);
    }
}

TEST (GyraneEditor, TheSourceAndFormatChoicesSetTheirParameters)
{
    Window w;
    auto& source = w.editor->getSourceControl();
    auto& format = w.editor->getFormatControl();
    // The click positions below rest on these sizes: two items of 64 pixels in the source control,
    // four of 80 in the format control.
    ASSERT_EQ (source.getBounds(), juce::Rectangle<int> (440, 30, 128, 28));
    ASSERT_EQ (format.getBounds(), juce::Rectangle<int> (520, 126, 320, 30));

    // Mono narrows the pair to nothing; Stereo leaves the width as it is.
    click (source, { 20.0f, 14.0f });
    EXPECT_EQ (value (*w.processor, ids::source), 0.0f);
    EXPECT_EQ (value (*w.processor, ids::width), 0.0f);
    // A width other than the 0 that Mono left, to show that choosing Stereo keeps it.
    setParam (*w.processor, ids::width, 35.0f);
    click (source, { 100.0f, 14.0f });
    EXPECT_EQ (value (*w.processor, ids::source), 1.0f);
    EXPECT_FLOAT_EQ (value (*w.processor, ids::width), 35.0f);

    // The host setting "source" does not touch the width.
    setParam (*w.processor, ids::source, 0.0f);
    EXPECT_FLOAT_EQ (value (*w.processor, ids::width), 35.0f);
    EXPECT_EQ (source.getValue(), 0.0f);

    // Clicking the selected item sends its value again without calling back.
    int callbacks = 0;
    // This replaces any handler the control had, so it comes after the checks of the width. The
    // lambda holds a reference to a local that goes before the window does; nothing may call it
    // once the test body ends.
    source.onChange = [&] (float) { ++callbacks; };
    click (source, { 20.0f, 14.0f });
    EXPECT_EQ (callbacks, 0);
    click (source, { 100.0f, 14.0f });
    EXPECT_EQ (callbacks, 1);

    // With items of 80 pixels, 100 falls in the second (80 to 160) and 170 in the third (160 to
    // 240). 400 is past the right edge and takes the last item, as -5 below takes the first.
    const struct { float x; float value; } items[] = { { 10.0f, 0.0f }, { 100.0f, 1.0f }, { 170.0f, 2.0f }, { 319.0f, 3.0f }, { 400.0f, 3.0f } };
    for (const auto& item : items)
    {
        click (format, { item.x, 15.0f });
        EXPECT_EQ (value (*w.processor, ids::format), item.value) << item.x;
    }
    EXPECT_EQ (format.itemAt (-5.0f), 0);
}

TEST (GyraneEditor, TheOrderPillShowsTheOrderAndTheMenuSetsIt)
{
    Window w;
    auto& pill = w.editor->getOrderPill();
    EXPECT_EQ (pill.getCaption(), "Order");
    EXPECT_EQ (pill.getShownText(), "Host");
    setParam (*w.processor, ids::order, 2.0f);
    // No message loop runs here, so the editor's timer is ticked by hand to let the pill take up
    // the new order.
    w.editor->timerCallback();
    EXPECT_EQ (pill.getShownText(), "Film (L C R)");
    pill.setValueText ({});
    EXPECT_EQ (pill.getShownText(), "Choose...");

    EXPECT_EQ (GyraneEditor::orderMenuItems().size(), 4);
    EXPECT_EQ (GyraneEditor::orderMenuItems()[2], "Film - L C R Ls Rs LFE ... (Pro Tools)");
    // Menu results count from 1, because JUCE's menu returns 0 when dismissed: choice 4 sets the
    // parameter to 3, and choice 1 sets it to 0.
    w.editor->orderMenuChosen (4);
    EXPECT_EQ (value (*w.processor, ids::order), 3.0f);
    w.editor->orderMenuChosen (0); // dismissed
    EXPECT_EQ (value (*w.processor, ids::order), 3.0f);
    w.editor->orderMenuChosen (1);
    EXPECT_EQ (value (*w.processor, ids::order), 0.0f);
}

TEST (GyraneEditor, ClickingTheOrderPillOpensTheMenuAndDismissingItChangesNothing)
{
    Window w;
    setParam (*w.processor, ids::order, 2.0f);
    // The menu is opened from a real window here, so the editor goes on the desktop first and is
    // taken off again before it is destroyed.
    w.editor->addToDesktop (0);
    w.editor->setVisible (true);
    click (w.editor->getOrderPill(), { 40.0f, 15.0f });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    // The menu's result arrives through the message loop, so the loop runs a little before the
    // parameter is checked; otherwise a wrong change could come too late to be seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (value (*w.processor, ids::order), 2.0f);
    w.editor->removeFromDesktop();
}

TEST (GyraneEditor, TheStatusLineAndTheRoutingNoteExplainTheRouting)
{
    // The cases write "|" for this separator, a middle dot with two spaces on each side.
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    // Formats 0 to 3 are LCR, Quad, 5.1 and 7.1. A lack of channels takes over the note whatever
    // the order: the last case has order 1 and the note still speaks of the channels. With enough
    // of them the note names a chosen order, and under order 0 it tells what the host gives.
    const struct { Set layout; float format, order, source; const char* status; bool isShort; const char* note; } cases[] = {
        { Set::create7point1(), 2, 0, 1, "Stereo source|5.1|8 ch out", false, "Follows the host's layout (7.1 Surround)." },
        { Set::create5point1(), 3, 0, 1, "Stereo source|7.1|6 ch out", true, "7.1 needs 8 channels; this track has 6. In Reaper: Route > Track channels: 8." },
        { Set::discreteChannels (8), 2, 0, 0, "Mono source|5.1|8 ch out", false, "The host gives plain channels: SMPTE / ITU order." },
        { Set::create5point1(), 2, 2, 1, "Stereo source|5.1|6 ch out", false, "6 channels in Film (L C R) order." },
        { Set::stereo(), 0, 1, 1, "Stereo source|LCR|2 ch out", true, "LCR needs 3 channels; this track has 2. In Reaper: Route > Track channels: 3." },
    };
    for (const auto& c : cases)
    {
        Window w (c.layout);
        setParam (*w.processor, ids::format, c.format);
        setParam (*w.processor, ids::order, c.order);
        setParam (*w.processor, ids::source, c.source);
        w.play();
        EXPECT_EQ (w.editor->statusText(), juce::String (c.status).replace ("|", dot));
        EXPECT_EQ (w.editor->isShortOfChannels(), c.isShort) << c.status;
        EXPECT_EQ (w.editor->routingNote(), c.note);
    }
}

TEST (GyraneEditor, TheLfeKnobShowsOffAtItsMinimum)
{
    Window w;
    // A new window has the LFE at its minimum. The unit stays behind the word.
    EXPECT_EQ (w.editor->getKnobBox (2).getValueText(), "Off dB");
    setParam (*w.processor, ids::lfe, -12.0f);
    EXPECT_EQ (w.editor->getKnobBox (2).getValueText(), "-12.0 dB");
    EXPECT_EQ (w.editor->getKnobBox (0).getValueText(), "100 %");
    EXPECT_TRUE ((bool) w.editor->getKnobBox (5).getSlider().getProperties()["bipolar"]);
}

TEST (GyraneEditor, TheRoutingViewShowsEachChannelsSpeakerAndLevel)
{
    {
        Window w (Set::discreteChannels (10));
        setParam (*w.processor, ids::format, 3.0f);
        setParam (*w.processor, ids::order, 2.0f);
        auto& view = w.editor->getRoutingView();
        // 7.1 uses eight of the ten channels, so two get no column and the note tells of them.
        EXPECT_EQ (view.columnCount(), 8);
        EXPECT_EQ (view.overflowNote(), "first 8 of 10");
        EXPECT_EQ (view.channelNames().joinIntoString (" "), "L C R Lss Rss Lrs Rrs LFE");
    }
    {
        Window w (Set::stereo());
        auto& view = w.editor->getRoutingView();
        EXPECT_EQ (view.columnCount(), 2);
        EXPECT_EQ (view.overflowNote(), "");
        EXPECT_EQ (view.channelNames().joinIntoString (" "), "L R");
    }

    // A channel near full scale draws its bar in the warning colour, others in the accent.
    Window w (Set::create5point1());
    auto& view = w.editor->getRoutingView();
    // The levels are written straight into the view, and no timer tick may come before the
    // picture, since a tick copies the meters over them.
    view.levels.fill (0.0f);
    // -0.5 dB is a level of about 0.944 and -1.5 dB about 0.841: one on each side of the change of
    // colour.
    view.levels[0] = std::pow (10.0f, -0.5f / 20.0f);
    view.levels[1] = std::pow (10.0f, -1.5f / 20.0f);
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    // The view is 320 pixels wide with a margin of 14 at each side, which leaves about 48.7 for
    // each of the six columns. Column 1 is thus cut out from x = 62, 48 pixels wide.
    const float b = (320.0f - 28.0f) / 6.0f;
    const auto column = [&] (int i) { return image.getClippedImage ({ (int) (14.0f + i * b), 30, (int) b, 100 }); };
    const juce::Colour warning (0xffff7a6a), accent (0xffe8b84a);
    EXPECT_GT (pixels::countNear (column (0), warning, 6), 300);
    EXPECT_EQ (pixels::countNear (column (0), accent, 6), 0);
    EXPECT_GT (pixels::countNear (column (1), accent, 6), 300);
    EXPECT_EQ (pixels::countNear (column (1), warning, 6), 0);
    // A silent channel draws no bar in either colour.
    EXPECT_EQ (pixels::countNear (column (2), accent, 6) + pixels::countNear (column (2), warning, 6), 0);
}

TEST (GyraneEditor, MetersJumpToAPeakAndFallByAFixedFactorPerTick)
{
    Window w;
    w.processor->outputPeaks[3].store (0.5f);
    w.editor->timerCallback();
    EXPECT_FLOAT_EQ (w.editor->getDisplayedLevel (3), 0.5f);
    EXPECT_EQ (w.processor->outputPeaks[3].load(), 0.0f) << "read and reset in one exchange";
    for (int tick = 1; tick <= 30; ++tick)
        w.editor->timerCallback();
    // The first tick took the peak without any fall. Each of the 30 after it finds an empty peak
    // and multiplies by 0.86, which leaves about 0.0054.
    EXPECT_NEAR (w.editor->getDisplayedLevel (3), 0.5f * std::pow (0.86f, 30.0f), 1.0e-6f);
    EXPECT_FLOAT_EQ (w.editor->getRoutingView().levels[3], w.editor->getDisplayedLevel (3));

    // A louder block lifts it at once.
    w.play();
    w.editor->timerCallback();
    // Channel 2 is the centre in the host's 7.1 order, one of the speakers the default pair feeds.
    EXPECT_GT (w.editor->getDisplayedLevel (2), 0.5f);
}

TEST (GyraneEditor, PicturesOfTheWindow)
{
    {
        Window w;
        w.play();
        w.play();
        // The tick carries the peaks of the blocks played into the meters; without it the picture
        // would show them empty.
        w.editor->timerCallback();
        snapshot (*w.editor, "gyrane-default");
        // The pair at its default places lights L, C and R; the surrounds stay dark.
        const auto image = w.editor->createComponentSnapshot (w.editor->getLocalBounds(), true, 1.0f);
        const juce::Colour accent (0xffe8b84a);
        // The wide tolerance of 40 lets the softened edges of the letters count too.
        EXPECT_GT (pixels::countNear (image.getClippedImage ({ 0, 0, 400, 100 }), accent, 40), 200) << "the title";
    }
    {
        Window w (Set::discreteChannels (8), Set::mono());
        setParam (*w.processor, ids::source, 0.0f);
        setParam (*w.processor, ids::format, 3.0f);
        setParam (*w.processor, ids::divergence, 40.0f);
        setParam (*w.processor, ids::x, -0.3f);
        setParam (*w.processor, ids::y, 0.2f);
        setParam (*w.processor, ids::lfe, -10.0f);
        setParam (*w.processor, ids::order, 3.0f);
        w.play();
        w.play();
        w.editor->timerCallback();
        snapshot (*w.editor, "gyrane-mono-71-divergence");
    }
    {
        // Six channels for a 7.1 format, so that the picture shows the window's warning state.
        Window w (Set::create5point1());
        setParam (*w.processor, ids::format, 3.0f);
        w.play();
        w.editor->timerCallback();
        snapshot (*w.editor, "gyrane-short-of-channels");
    }
}
