// Kelvor's window under Xvfb: every control bound to its parameter, the
// display painting what the histories hold, picks on the keyboard and the
// ruler, the meter ballistics, and snapshots written to the build tree.

#include "KelvorTesting.h"
#include "plugins/kelvor/editor/KelvorEditor.h"
#include "tests/support/KitEditorTesting.h"

#include <gtest/gtest.h>

using namespace kelvortest;
using kelvor::KelvorEditor;
using kelvor::ShiftView;

namespace
{
// Holds a prepared processor and its editor. The processor is declared first because the editor
// works on it and has to be destroyed before it.
struct EditorFixture
{
    EditorFixture()
    {
        // Preparation comes before the editor is created, so the window opens on a processor that
        // is ready to run.
        prepare (processor, 2, 2);
        editor.reset (dynamic_cast<KelvorEditor*> (processor.createEditor()));
    }
    ~EditorFixture() { editor = nullptr; }

    // Reads the parameter in its own units, for example semitones, not the 0 to 1 host range. The
    // id must exist, since an unknown one gives a null pointer.
    float value (const char* id) { return processor.getTree().getRawParameterValue (id)->load(); }

    /** Feeds the signal and lets the display analyse the histories `ticks` times. */
    void feed (const juce::AudioBuffer<float>& in, int ticks = 12)
    {
        // The audio goes through first, so the display has something to analyse. The ticks are
        // then called by hand, which makes the result independent of a running message loop.
        run (processor, in, 512);
        for (int i = 0; i < ticks; ++i)
        {
            editor->getView().pullSpectra();
            editor->getView().detectPitch();
        }
    }

    KelvorProcessor processor;
    std::unique_ptr<KelvorEditor> editor;
};

// Scale 1 keeps image pixels equal to view coordinates, which the areas given to countNear rely
// on.
juce::Image paintView (ShiftView& view) { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }

// Counts pixels whose red, green and blue each lie within the tolerance, limits included; alpha is
// ignored. With tolerance 40 the accent's red of 232 accepts 192 and up.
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

// Calls mouseDown on the component itself, with coordinates local to it. No hit test takes place
// and no mouseUp follows, so this suits controls that act on the press.
void click (juce::Component& c, float x, float y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (x, y);
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent e (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at,
                        now, 1, false);
    c.mouseDown (e);
}

juce::AudioBuffer<float> silence()
{
    juce::AudioBuffer<float> b (2, 24000);
    // A new AudioBuffer does not zero its samples, so without this the silence would be whatever
    // was in memory.
    b.clear();
    return b;
}

// The two colours are far enough apart for the tolerances used below: dim at 12 reaches red 122,
// accent at 40 starts at 192. No pixel counts as both.
const juce::Colour accent { 0xffe8b84a }, dim { 0xff6e6e7c };
const juce::File snapshots { KELVOR_SNAPSHOT_DIR };
} // namespace

TEST (KelvorEditor, OpensAtItsSizeWithEverySliderBoundToItsParameter)
{
    EditorFixture f;
    auto& e = *f.editor;
    EXPECT_EQ (e.getWidth(), 880);
    EXPECT_EQ (e.getHeight(), 520);
    EXPECT_EQ (e.getView().getBounds(), juce::Rectangle<int> (74, 114, 732, 262));

    // The test values have to differ from the defaults, or the check that the parameter moved
    // would fail.
    const struct
    {
        juce::Slider& slider;
        const char* id;
        double value;
    } cases[] = { { e.getPitchKnob(), "pitch", 7.0 },   { e.getFormantKnob(), "formant", -3.0 }, { e.getMixKnob(), "mix", 40.0 },
                  { e.getFineSlider(), "fine", -25.0 }, { e.getGlideSlider(), "glide", 120.0 },  { e.getOutputSlider(), "output", -6.0 },
                  { e.getSpreadSlider(), "spread", 15.0 } };
    for (const auto& c : cases)
    {
        const auto before = f.value (c.id);
        // Synchronous notification runs the listeners before setValue returns, so the parameter
        // can be read on the next line.
        c.slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_NE (f.value (c.id), before) << c.id;
        EXPECT_NEAR (f.value (c.id), c.value, 0.51) << c.id;
        // And the other way: a host change moves the control.
        setParam (f.processor, c.id, (float) (c.value / 2.0));
        // Halves such as 3.5 or -12.5 may be rounded to a whole step, which is off by at most 0.5;
        // the tolerance of 0.51 admits that.
        EXPECT_NEAR (c.slider.getValue(), c.value / 2.0, 0.51) << c.id;
    }
    // Pixels of drag that cover the knob's whole range.
    EXPECT_EQ (e.getPitchKnob().getMouseDragSensitivity(), 220);
}

TEST (KelvorEditor, ButtonsPillsAndSwitchSetTheirParameters)
{
    EditorFixture f;
    auto& e = *f.editor;
    const struct
    {
        juce::Button& button;
        const char* id;
    } toggles[] = { { e.getPreserveToggle(), "preserve" }, { e.getTransientsToggle(), "transients" }, { e.getBypassButton(), "bypass" } };
    for (const auto& t : toggles)
    {
        // Starts from the current state and flips it, so the test does not depend on the defaults.
        // A switch parameter is a float, hence the comparison with 0.5.
        const bool before = f.value (t.id) > 0.5f;
        t.button.setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (f.value (t.id) > 0.5f, ! before) << t.id;
    }

    // Pills set the parameter only; the next sync shows the choice.
    e.getMusicPill (2).onClick();
    EXPECT_EQ ((int) f.value ("srcMusic"), 2);
    e.getQualityPill (2).onClick();
    EXPECT_EQ ((int) f.value ("quality"), 2);
    // Before this call the pills may still show the old choice, so their toggle states are checked
    // only afterwards.
    e.syncControls();
    EXPECT_TRUE (e.getMusicPill (2).getToggleState());
    EXPECT_FALSE (e.getMusicPill (0).getToggleState());
    EXPECT_TRUE (e.getQualityPill (2).getToggleState());
    EXPECT_TRUE (e.getMusicPill (0).isVisible());
    EXPECT_FALSE (e.getSoundPill (0).isVisible());

    // The point lies in the part of the switch that selects entry 1, sound design, which swaps the
    // visible row of pills.
    click (e.getModeSwitch(), 150.0f, 15.0f);
    EXPECT_GT (f.value ("mode"), 0.5f);
    e.syncControls();
    EXPECT_EQ (e.getModeSwitch().selected, 1);
    EXPECT_FALSE (e.getMusicPill (0).isVisible());
    EXPECT_TRUE (e.getSoundPill (0).isVisible());
    e.getSoundPill (1).onClick();
    EXPECT_EQ ((int) f.value ("srcSD"), 1);

    // The advanced panel opens from the link and a scrim click closes it without touching a parameter.
    const auto pitch = f.value ("pitch");
    e.getAdvancedLink().onClick();
    EXPECT_TRUE (e.isAdvancedShown());
    EXPECT_TRUE (e.getAdvancedPanel().spreadText.endsWith (" cents"));
    e.getScrim().onClick();
    EXPECT_FALSE (e.isAdvancedShown());
    // Compared with the value read before the panel opened.
    EXPECT_EQ (f.value ("pitch"), pitch);
}

TEST (KelvorEditor, ViewDetectsASinePitchAndCaptionsTheShiftedNote)
{
    EditorFixture f;
    setParam (f.processor, "pitch", 7.0f);
    f.feed (testsignals::sine (220.0, fs, 24000, 0.5f));
    auto& view = f.editor->getView();
    // The input is measured, not the output: shifted by 7 semitones the note would be near 329.6
    // Hz. A3 is note 57, and 57 + 7 = 64 is E4, as the caption says.
    EXPECT_NEAR (view.getDetectedPitch(), 220.0, 1.0);
    EXPECT_TRUE (view.caption().contains (juce::String::fromUTF8 ("A3 \xe2\x86\x92 E4"))) << view.caption();
    EXPECT_TRUE (view.caption().startsWith ("Pitch +7 st")) << view.caption();

    EditorFixture silent;
    silent.feed (silence());
    // Exactly 0 stands for no pitch found.
    EXPECT_EQ (silent.editor->getView().getDetectedPitch(), 0.0);
    EXPECT_TRUE (silent.editor->getView().caption().contains ("no pitched input"));
}

TEST (KelvorEditor, ViewPaintsTheShiftedSpectrumInTheAccentAndDimsItWhenBypassed)
{
    // Above the floor line (y 160) and below the caption, accent pixels come
    // only from the shifted spectrum and its harmonic markers.
    const juce::Rectangle<int> graph (0, 40, 732, 110);

    EditorFixture silent;
    silent.feed (silence());
    const auto quietImage = paintView (silent.editor->getView());
    kittest::writePng (quietImage, snapshots, "kelvor-view-silent.png");
    // Serves as the baseline: the few accent-like pixels of an idle view have to stay under 20, so
    // that the count of 150 below can only come from the signal.
    const auto quiet = countNear (quietImage, graph, accent, 40);

    EditorFixture f;
    setParam (f.processor, "pitch", 5.0f);
    f.feed (testsignals::sine (220.0, fs, 24000, 0.5f));
    const auto loud = countNear (paintView (f.editor->getView()), graph, accent, 40);
    EXPECT_LT (quiet, 20);
    EXPECT_GT (loud, 150);

    // No audio is fed after the bypass, so the picture shows the same histories and only the
    // colour of the curve changes.
    setParam (f.processor, "bypass", 1.0f);
    const auto bypassed = paintView (f.editor->getView());
    EXPECT_LT (countNear (bypassed, graph, accent, 40), 20);
    EXPECT_GT (countNear (bypassed, graph, dim, 12), 150);
}

TEST (KelvorEditor, RulerAndKeyboardPicksSetTheShift)
{
    EditorFixture f;
    auto& view = f.editor->getView();
    setParam (f.processor, "fine", 30.0f);

    // Music: no pitch detected, so the reference is A3 (57).
    const struct
    {
        // The pitch expected is the picked note minus the reference: C4 is 60 - 57 = 3, C#4 is 4,
        // A4 is 12.
        float x, y;
        float pitch;
    } music[] = {
        { ShiftView::keyLeft (60) + 5.0f, 240.0f, 3.0f },  // C4, lower part of the white key
        { ShiftView::keyLeft (61) + 7.0f, 200.0f, 4.0f },  // C#4 over the C/D boundary
        { ShiftView::keyLeft (69) + 10.0f, 230.0f, 12.0f } // A4
    };
    for (const auto& c : music)
    {
        // Set again for each pick, because a pick resets the fine tuning to 0 and the check would
        // otherwise pass without it.
        setParam (f.processor, "fine", 30.0f);
        click (view, c.x, c.y);
        EXPECT_FLOAT_EQ (f.value ("pitch"), c.pitch) << c.x;
        EXPECT_FLOAT_EQ (f.value ("fine"), 0.0f);
    }
    // A value that none of the picks above gives, so an unwanted change would show.
    setParam (f.processor, "pitch", 1.0f);
    click (view, 300.0f, 100.0f); // above the keyboard
    EXPECT_FLOAT_EQ (f.value ("pitch"), 1.0f);

    setParam (f.processor, "mode", 1.0f);
    // The scale runs from x 24 to 708, 684 pixels for 48 semitones or 14.25 each, with 0 at 366. A
    // click at x 2 is held at -24. The order matters: the last row expects the -24 left by the row
    // before it, while x 400 on the ruler would give about 2.4.
    const struct
    {
        float x, y;
        float pitch;
    } ruler[] = { { 24.0f, 220.0f, -24.0f }, { 366.0f, 220.0f, 0.0f }, { 708.0f, 220.0f, 24.0f }, { 2.0f, 220.0f, -24.0f },
                  { 400.0f, 150.0f, -24.0f } /* above the ruler: unchanged */ };
    for (const auto& c : ruler)
    {
        click (view, c.x, c.y);
        EXPECT_FLOAT_EQ (f.value ("pitch"), c.pitch) << c.x << "," << c.y;
    }
}

TEST (KelvorEditor, MeterHoldStaysFortyFiveTicksThenFalls)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The hold starts at this value before any audio has been measured.
    EXPECT_EQ (e.getOutputHold(), -100.0f);
    // An amplitude of 0.5 is about -6 dB, which the limits below bracket loosely.
    run (f.processor, testsignals::sine (1000.0, fs, 2048, 0.5f), 512);
    e.updateMeters();
    const auto peak = e.getOutputHold();
    EXPECT_GT (peak, -12.0f);
    EXPECT_LT (peak, 0.0f);
    // No more audio arrives, so these 45 updates only use up the hold time. The next one is the
    // first to fall, by 1.2.
    for (int i = 0; i < 45; ++i)
        e.updateMeters();
    EXPECT_EQ (e.getOutputHold(), peak);
    e.updateMeters();
    EXPECT_NEAR (e.getOutputHold(), peak - 1.2f, 1.0e-4f);
}

TEST (KelvorEditor, ReadoutsFormatFineAndLatency)
{
    // Positive values get a plus sign and zero gets none. 0.4 rounds to 0 before the sign is
    // chosen, so it reads 0 ct and not +0 ct.
    const std::pair<double, const char*> fine[] = { { 0.0, "0 ct" }, { -7.0, "-7 ct" }, { 12.0, "+12 ct" }, { 0.4, "0 ct" } };
    for (const auto& [cents, text] : fine)
        EXPECT_EQ (KelvorEditor::fineText (cents), text);

    EditorFixture f;
    const auto expected = juce::roundToInt (f.processor.getLatencySamples() * 1000.0 / 48000.0);
    // Makes sure the readout is tested with a real delay; 4800 samples, for instance, would read
    // 100 ms at 48000 per second.
    EXPECT_GT (f.processor.getLatencySamples(), 0);
    EXPECT_EQ (f.editor->latencyText(), juce::String (expected) + " ms");
}

TEST (KelvorEditor, SnapshotsForBothModesAndTheAdvancedPanel)
{
    EditorFixture f;
    setParam (f.processor, "pitch", 7.0f);
    f.feed (testsignals::sine (220.0, fs, 24000, 0.4f));
    // Meters and controls are refreshed by hand, so that the picture shows the signal just fed and
    // the pitch just set.
    f.editor->updateMeters();
    f.editor->syncControls();
    kittest::snapshot (*f.editor, snapshots, "kelvor-editor-music");

    setParam (f.processor, "mode", 1.0f);
    // Needed before the picture is taken, since the row of pills follows the mode only at a sync.
    f.editor->syncControls();
    kittest::snapshot (*f.editor, snapshots, "kelvor-editor-sound-design");

    f.editor->showAdvanced (true);
    kittest::snapshot (*f.editor, snapshots, "kelvor-editor-advanced");
    // The pictures are meant for viewing and are not compared with a reference; the test only
    // checks that the last one was written.
    EXPECT_TRUE (snapshots.getChildFile ("kelvor-editor-advanced.png").existsAsFile());
}
