// Tonvar's window: a snapshot under Xvfb written to the build tree, and the
// behaviour of the band strip, the advanced panel, the meters and the graph.

#include "TonvarTestHelpers.h"
#include "plugins/tonvar/editor/TonvarEditor.h"
#include "plugins/tonvar/editor/TonvarLookAndFeel.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"

using namespace tonvartest;

namespace
{
// Holds a prepared processor and the editor made from it, for the tests that need the whole
// window. The order matters: prepareToPlay comes first, so the editor has the rate from its start,
// and the latency test reads its text straight after construction.
struct EditorFixture
{
    EditorFixture (double rate = 48000.0)
    {
        processor.prepareToPlay (rate, 512);
        // An editor of another type would leave the pointer null, which the snapshot test asserts
        // against before it goes on.
        editor.reset (dynamic_cast<TonvarEditor*> (processor.createEditor()));
    }
    // JUCE's editor base class tells its processor when it is deleted, so the editor has to go
    // while the processor still lives. Keep `processor` declared above `editor` too: members are
    // destroyed in reverse order.
    ~EditorFixture() { editor = nullptr; }

    TonvarProcessor processor;
    std::unique_ptr<TonvarEditor> editor;
};

// Counts the pixels of an area whose red, green and blue each lie within the tolerance, both ends
// included; alpha is not compared. A tolerance of 2 around a channel value of 15 takes 13 to 17.
// The area is in image pixels, so it fits the editor's coordinates as long as the snapshot is made
// at scale 1.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

void savePng (const juce::Image& image, const juce::String& name) { kittest::writePng (image, juce::File (TONVAR_SNAPSHOT_DIR), name); }
} // namespace

TEST (TonvarEditor, SnapshotShowsTitleGraphBandsAndControls)
{
    EditorFixture f;
    auto& p = f.processor;
    setParam (p, "b3_gain", 6.0f);
    setParam (p, "b2_gain", -4.0f);
    setParam (p, "b1_on", 1.0f);
    setParam (p, "b1_freq", 60.0f);
    // Music-like input for the analyser and the meters.
    auto in = testsignals::whiteNoise (16384, 0.2f, 2, 3);
    // The tone goes into the left channel alone, on top of the noise that is in both, so the two
    // channels differ.
    in.addFrom (0, 0, testsignals::sine (220.0, 48000.0, 16384, 0.3f), 0, 0, 16384);
    run (p, in, 512);

    ASSERT_NE (f.editor, nullptr);
    auto& e = *f.editor;
    // The areas counted below are fixed positions in a window of this size; a new layout needs new
    // areas.
    EXPECT_EQ (e.getWidth(), 880);
    EXPECT_EQ (e.getHeight(), 520);
    // The updates are called directly, so what the meters and the analyser show does not hang on
    // how often a message loop runs.
    for (int i = 0; i < 20; ++i)
    {
        e.updateMeters();
        e.getGraph().updateAnalyser();
    }
    e.addToDesktop (0);
    e.setVisible (true);
    const auto image = e.createComponentSnapshot (e.getLocalBounds());
    // The PNG is for looking at; the checks below read the image in memory.
    savePng (image, "tonvar-editor.png");

    const auto gold = juce::Colour (0xffe8b84a);
    // The counts are lower bounds, with wide tolerances for the antialiased gold, so small drawing
    // changes pass while a missing part fails. The graph's area has 732 x 244 = 178608 pixels, of
    // which the background needs 20000, about a ninth.
    EXPECT_GT (countNear (image, { 20, 10, 200, 70 }, gold, 60), 150) << "title lettering";
    EXPECT_GT (countNear (image, { 74, 114, 732, 244 }, juce::Colour (0xff0f0f12), 2), 20000) << "graph background";
    EXPECT_GT (countNear (image, { 74, 114, 732, 244 }, gold, 40), 500) << "response curve and handles";
    EXPECT_GT (countNear (image, { 829, 114, 12, 210 }, gold, 30), 100) << "output meter";
    EXPECT_GT (countNear (image, { 303, 394, 340, 100 }, gold, 40), 50) << "knob ticks";

    e.showAdvanced (true);
    const auto advanced = e.createComponentSnapshot (e.getLocalBounds());
    savePng (advanced, "tonvar-editor-advanced.png");
    // This area has 260 x 300 = 78000 pixels, so a good quarter of it must have the panel's
    // colour.
    EXPECT_GT (countNear (advanced, { 600, 100, 260, 300 }, juce::Colour (0xff141417), 3), 20000) << "advanced panel";
    e.removeFromDesktop();
}

TEST (TonvarEditor, ChevronsWrapAroundTheFiveBands)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Bands count from 0 here and from 1 in the parameter names: index 2 is band 3, the one a new
    // editor starts with.
    EXPECT_EQ (e.getCurrentBand(), 2);
    e.selectBand (4);
    e.getNextBandButton().triggerClick();
    // triggerClick posts a message and returns, so the click takes effect when the message loop
    // runs. Without this wait the check would still see band 4.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (e.getCurrentBand(), 0);
    e.getPreviousBandButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (e.getCurrentBand(), 4);
    // The graph keeps a selection of its own, which has to move along with the strip's.
    EXPECT_EQ (e.getGraph().getSelectedBand(), 4);
}

TEST (TonvarEditor, StripFollowsTheCurrentBandsShape)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.selectBand (4); // band 5: a high cut, off by default
    // Knob 0 is the frequency and knob 1 the gain. A cut is set by its slope, so its gain knob is
    // disabled and the three slope buttons are enabled; for a bell the slope buttons are disabled
    // again.
    EXPECT_FALSE (e.getKnob (1).isEnabled());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (e.getSlopeButton (i).isEnabled());
    // A band that is off looks dimmed but can still be adjusted: the knob stays enabled.
    EXPECT_TRUE (e.getKnob (0).getProperties()["dimmed"]);
    EXPECT_TRUE (e.getKnob (0).isEnabled());
    // Shape buttons are picked by index: 5 is the high cut and 2, clicked below, the bell.
    EXPECT_TRUE (e.getShapeButton (5).getToggleState());

    // A click changes only the parameter; the strip shows it at the next sync.
    e.getShapeButton (2).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (f.processor.getBand (4).type, tonvar::bell);
    e.syncControls();
    EXPECT_TRUE (e.getShapeButton (2).getToggleState());
    EXPECT_FALSE (e.getSlopeButton (0).isEnabled());

    e.getBandOnSwitch().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (f.processor.getBand (4).on);
    e.syncControls();
    EXPECT_TRUE (e.getKnob (1).isEnabled());
    EXPECT_FALSE (e.getKnob (0).getProperties()["dimmed"]);
}

TEST (TonvarEditor, KnobsFollowTheBandTheyAreBoundTo)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.selectBand (1);
    EXPECT_DOUBLE_EQ (e.getKnob (0).getValue(), 200.0);
    setParam (f.processor, "b2_gain", 7.5f);
    // No syncControls call here: the knob has to follow its parameter once messages are delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NEAR (e.getKnob (1).getValue(), 7.5, 1.0e-4);
    EXPECT_EQ (e.getKnob (1).getTextFromValue (e.getKnob (1).getValue()), "+7.5 dB");
}

TEST (TonvarEditor, DisplayRangeAndLatencyTexts)
{
    {
        EditorFixture f (48000.0);
        auto& e = *f.editor;
        e.showAdvanced (true);
        // With sendNotificationSync the slider's listeners run before setValue returns, so the
        // checks below need no message loop.
        e.getRangeSlider().setValue (0.0, juce::sendNotificationSync);
        // The range is kept as a property in the parameter tree's state; the panel's text and the
        // graph's scale must both agree with it.
        EXPECT_EQ ((int) f.processor.getTree().state["range"], 3);
        EXPECT_EQ (e.getAdvancedPanel().rangeText, juce::String::fromUTF8 ("\xc2\xb1 3 dB"));
        EXPECT_FLOAT_EQ (e.getGraph().getRange(), 3.0f);
        // The text gives the delay of linear-phase mode, although the fixture does not switch that
        // mode on: 2047 samples at 48 kHz are 42.6 ms, shown as 43, and at 44.1 kHz 46.4 ms, shown
        // as 46.
        EXPECT_EQ (e.getAdvancedPanel().latencyText, "about 43 ms");
        e.getDoneButton().triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_FALSE (e.isAdvancedShown());
    }
    {
        EditorFixture f (44100.0);
        EXPECT_EQ (f.editor->getAdvancedPanel().latencyText, "about 46 ms");
    }
}

TEST (TonvarEditor, MeterHoldStaysThenFalls)
{
    EditorFixture f;
    auto& e = *f.editor;
    run (f.processor, testsignals::sine (1000.0, 48000.0, 1024, 0.5f, 2), 512);
    e.updateMeters();
    const auto held = e.getInputHold();
    // A sine of amplitude 0.5 peaks at 20 log10 (0.5) = -6.02 dB.
    EXPECT_NEAR (held, -6.02f, 0.05f);
    // The hold is counted in updates, not in time. After the one that catches the peak, 45 more
    // leave it where it is, and the next lowers it by 1.2 dB.
    for (int tick = 0; tick < 45; ++tick)
        e.updateMeters();
    EXPECT_FLOAT_EQ (e.getInputHold(), held);
    e.updateMeters();
    EXPECT_NEAR (e.getInputHold(), held - 1.2f, 1.0e-4f);
}

TEST (EqGraph, HandlesSitOnTheDisplayScale)
{
    TonvarProcessor p;
    EqGraph graph (p);
    graph.setSize (732, 262);
    tonvar::BandSettings bell { tonvar::bell, 1000.0, 18.0, 1.0, 0, true };
    // With this height 0 dB lies at y = 122 and the display range spans 112 px each way, so y =
    // 122 - 112 * gain / range: 18 dB in a range of 18 gives 10.
    EXPECT_FLOAT_EQ (graph.handlePosition (bell, 18.0f).y, 10.0f);
    bell.gain = 24.0; // clamped to the range: stays on the top edge
    EXPECT_FLOAT_EQ (graph.handlePosition (bell, 18.0f).y, 10.0f);
    tonvar::BandSettings cut { tonvar::lowCut, 20.0, 12.0, 0.71, 1, true };
    // The cut carries a gain of 12 dB, yet its handle sits on the 0 dB line, because gain means
    // nothing to a cut. Its 20 Hz is the left end of the frequency scale.
    EXPECT_FLOAT_EQ (graph.handlePosition (cut, 18.0f).y, 122.0f);
    EXPECT_NEAR (graph.handlePosition (cut, 18.0f).x, 0.0f, 1.0e-4f);

    // The text tells the band's real gain, 24 dB, although its handle was held at 18. fromUTF8 is
    // needed because juce::String's plain constructor expects ASCII.
    EXPECT_EQ (EqGraph::describeBand (bell), juce::String::fromUTF8 ("1.00 kHz \xc2\xb7 +24.0 dB \xc2\xb7 Q 1.00"));
    EXPECT_EQ (EqGraph::describeBand (cut), juce::String::fromUTF8 ("20 Hz \xc2\xb7 24 dB/oct"));
}

TEST (EqGraph, SelectedHandleIsHitFirst)
{
    TonvarProcessor p;
    EqGraph graph (p);
    graph.setSize (732, 262);
    // Bands 3 and 4 at the same place: the higher band wins unless one is selected.
    setParam (p, "b4_freq", 1000.0f);
    const auto where = graph.handlePosition (p.getBand (2), graph.getRange());
    // Selecting a band that is elsewhere leaves the tie between bands 3 and 4 to their order, so
    // index 3 is expected.
    graph.setSelectedBand (0);
    EXPECT_EQ (graph.bandAt (where), 3);
    graph.setSelectedBand (2);
    EXPECT_EQ (graph.bandAt (where), 2);
    EXPECT_EQ (graph.bandAt ({ 700.0f, 240.0f }), -1);
}

namespace
{
// Builds the event a component would get from the mouse, with positions in that component's own
// coordinates. The last argument tells JUCE whether the mouse has been dragged, taken here from
// the position differing from where the button went down.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                          juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, downPos, now, clicks, pos != downPos };
}

// Adds up the gestures of all the processor's parameters together; the first two overrides are
// empty because the base class leaves them pure virtual.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0, ended = 0;
};
} // namespace

TEST (EqGraph, DraggingAHandleSetsFrequencyAndGainInOneGesture)
{
    TonvarProcessor p;
    EqGraph graph (p);
    graph.setSize (732, 262);
    GestureCounter gestures;
    p.addListener (&gestures);

    const auto start = graph.handlePosition (p.getBand (2), graph.getRange()); // band 3: 1 kHz bell, 0 dB
    graph.mouseDown (mouseAt (graph, start, start));
    // Frequency and gain each open a gesture at the press. Both have to stay open through all the
    // drags and close at the release, so that a host sees one movement.
    EXPECT_EQ (gestures.begun, 2);
    // A full width to the right multiplies the frequency by 1000 (clamped at
    // 20 kHz); 112 px up raises the gain by the display range.
    graph.mouseDrag (mouseAt (graph, start + juce::Point<float> (732.0f * 0.25f, -56.0f), start));
    // A quarter of the width gives 1000 * 1000^0.25 = 5623 Hz, and 56 of the 112 px give half of
    // the 18 dB range.
    EXPECT_NEAR (p.getBand (2).frequency, 1000.0 * std::pow (1000.0, 0.25), 1.0);
    EXPECT_NEAR (p.getBand (2).gain, 9.0, 0.051);
    // Far past the left edge the frequency stops at 20 Hz. This drag is level with the start, so
    // the gain is back at 0 dB for the next one.
    graph.mouseDrag (mouseAt (graph, start + juce::Point<float> (-2000.0f, 0.0f), start));
    EXPECT_DOUBLE_EQ (p.getBand (2).frequency, 20.0);
    // Shift makes both movements 0.15 as fast.
    graph.mouseDrag (mouseAt (graph, start + juce::Point<float> (0.0f, -112.0f), start, juce::ModifierKeys::shiftModifier));
    // The full 112 px would give 18 dB; at 0.15 of the speed they give 2.7 dB.
    EXPECT_NEAR (p.getBand (2).gain, 0.15 * 18.0, 0.051);
    graph.mouseUp (mouseAt (graph, start, start));
    EXPECT_EQ (gestures.ended, 2);
    // The processor keeps a plain pointer to the listener, and `gestures` is destroyed before `p`,
    // so it has to be taken off here.
    p.removeListener (&gestures);
}

TEST (EqGraph, NotchDragMovesOnlyItsFrequencyAndWheelSetsQ)
{
    TonvarProcessor p;
    EqGraph graph (p);
    graph.setSize (732, 262);
    setParam (p, "b2_type", (float) tonvar::notch);
    setParam (p, "b2_gain", 5.0f);
    const auto start = graph.handlePosition (p.getBand (1), graph.getRange());
    EXPECT_FLOAT_EQ (start.y, 122.0f); // a notch sits on the 0 dB line whatever its gain
    graph.mouseDown (mouseAt (graph, start, start));
    EXPECT_EQ (graph.getSelectedBand(), 1);
    // For a bell, 80 px up would add about 12.9 dB. The notch must keep its 5 dB and take just the
    // sideways part, 50 px to the right.
    graph.mouseDrag (mouseAt (graph, start + juce::Point<float> (50.0f, -80.0f), start));
    graph.mouseUp (mouseAt (graph, start, start));
    EXPECT_GT (p.getBand (1).frequency, 200.0);
    EXPECT_FLOAT_EQ ((float) p.getBand (1).gain, 5.0f);

    // The drag moved the handle, so its place is asked for again before the wheel is turned over
    // it.
    const auto at = graph.handlePosition (p.getBand (1), graph.getRange());
    // Starts near the ends of Q on purpose: turning up from 17 must come to rest at 18, and
    // turning down from 0.1 must stay there.
    setParam (p, "b2_q", 17.0f);
    juce::MouseWheelDetails up { 0.0f, 0.5f, false, false, false };
    graph.mouseWheelMove (mouseAt (graph, at, at), up);
    EXPECT_NEAR (p.getBand (1).q, 18.0, 0.005);
    setParam (p, "b2_q", 0.1f);
    juce::MouseWheelDetails down { 0.0f, -0.5f, false, false, false };
    graph.mouseWheelMove (mouseAt (graph, at, at), down);
    EXPECT_NEAR (p.getBand (1).q, 0.1, 0.005);

    // Double-clicking a handle switches its band on or off.
    const auto band1 = graph.handlePosition (p.getBand (0), graph.getRange());
    EXPECT_FALSE (p.getBand (0).on);
    // The band is off at this point, so the handle of a band that is off must still be found by
    // the mouse.
    graph.mouseDoubleClick (mouseAt (graph, band1, band1, {}, 2));
    EXPECT_TRUE (p.getBand (0).on);
}

TEST (TonvarLookAndFeel, FamilyColoursOutlinePillsAndCentreLitKnobs)
{
    TonvarLookAndFeel lf;
    EXPECT_EQ (lf.findColour (juce::BubbleComponent::backgroundColourId), juce::Colour (0xff141417));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::textColourId), juce::Colour (0xffe6e6ea));
    EXPECT_EQ (lf.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xffe8b84a));
    juce::TextButton button ("x");
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 30).getHeight(), 12.0f);

    // Text buttons sit on an outline pill, nothing filled.
    juce::Image pill (juce::Image::ARGB, 64, 30, true);
    button.setBounds (0, 0, 64, 30);
    {
        juce::Graphics g (pill);
        // Red is handed in as the button's own colour; a clear centre shows that it is not used as
        // a filling.
        lf.drawButtonBackground (g, button, juce::Colours::red, false, false);
    }
    EXPECT_EQ (pill.getPixelAt (32, 15).getAlpha(), 0);
    EXPECT_GT (pill.getPixelAt (32, 0).getAlpha(), 100);

    // The gain knob lights from its centre: at the middle only the middle tick.
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    slider.setName ("Gain");
    // This property asks for lighting from the centre of the knob's travel, which for a range of 0
    // to 1 is 0.5.
    slider.getProperties().set ("bipolar", true);
    const auto gold = juce::Colour (0xffe8b84a);
    slider.setValue (0.5);
    const auto middle = pixels::countNear (pixels::drawRotary (slider, lf, 100), gold, 20, 38.0f, 48.0f);
    slider.setValue (1.0);
    const auto upper = pixels::countNear (pixels::drawRotary (slider, lf, 100), gold, 20, 38.0f, 48.0f);
    EXPECT_GT (middle, 0);
    // A factor of 4 leaves plenty of room for antialiasing in the count of lit pixels.
    EXPECT_GT (upper, 4 * middle); // 16 ticks against one

    // Disabled: no tick lit.
    slider.setEnabled (false);
    EXPECT_EQ (pixels::countNear (pixels::drawRotary (slider, lf, 100), gold, 20, 38.0f, 48.0f), 0);
}
