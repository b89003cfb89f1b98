// The pitch corrector's window under Xvfb: every control bound to its
// parameter, the pills and the note strip, the graph following a voice, the
// meters' ballistics, the advanced panel, the knob ticks, and snapshots written
// to the build tree for a person to look at.

#include "tests/notaro/NotaroTesting.h"
#include "plugins/notaro/editor/NotaroEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace notarotest;

namespace
{
// Holds a prepared processor and its editor. The editor works on the processor, so it is made
// after prepare() has run and is dropped first, in the destructor.
struct EditorFixture
{
    EditorFixture()
    {
        prepare (processor, 1, 2, 48000.0);
        // createEditor() hands over a raw pointer that the caller owns; the unique_ptr takes it
        // here.
        editor.reset (dynamic_cast<NotaroEditor*> (processor.createEditor()));
    }
    ~EditorFixture() { editor = nullptr; }

    // Reads the parameter in its own units, not as 0 to 1: a retune of 120 ms comes back as 120.
    float value (const char* id) { return processor.getTree().getRawParameterValue (id)->load(); }

    /** Feeds the voice and lets the editor tick once per 1600 samples (30 Hz). */
    void feed (const juce::AudioBuffer<float>& in)
    {
        // A remainder shorter than 1600 samples is not fed, so 48000 samples give exactly 30 ticks
        // and 24000 give 15.
        for (int start = 0; start + 1600 <= in.getNumSamples(); start += 1600)
        {
            juce::AudioBuffer<float> part (1, 1600);
            part.copyFrom (0, 0, in, 0, start, 1600);
            // Both blocks of 800 are processed before the tick, so the editor finds 1600 new
            // samples each time it looks.
            run (processor, part, 800);
            editor->tick();
        }
    }

    NotaroProcessor processor;
    std::unique_ptr<NotaroEditor> editor;
};

// Calls mouseDown() directly with a position in the component's own coordinates. No mouse-up
// follows, so only what a component does on the press can be tested with it.
void click (juce::Component& c, float x, float y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (x, y);
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent e (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at,
                        now, 1, false);
    c.mouseDown (e);
}

// Counts the pixels whose red, green and blue each lie within the tolerance of the colour; alpha
// is not compared. The area's right and bottom edges are exclusive.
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

// Bit i stands for the i-th note up from C, whatever the key: a mask with bits 0, 4 and 7 gives "C
// E G", and an empty mask gives an empty string.
juce::String notesOn (std::uint32_t mask)
{
    juce::StringArray names;
    for (int i = 0; i < 12; ++i)
        if ((mask >> i) & 1u)
            names.add (NotaroProcessor::keyNames[i]);
    return names.joinIntoString (" ");
}

const juce::Colour accent { 0xffe8b84a };
const juce::File snapshots { NOTARO_SNAPSHOT_DIR };
} // namespace

TEST (NotaroEditor, OpensAtItsSizeWithEveryControlBoundToItsParameter)
{
    EditorFixture f;
    auto& e = *f.editor;
    EXPECT_EQ (e.getWidth(), 880);
    EXPECT_EQ (e.getHeight(), 560);
    EXPECT_EQ (e.getGraph().getBounds(), juce::Rectangle<int> (74, 156, 732, 246));
    // The strip ends at 472 + 334 = 806, as the graph does at 74 + 732. Its size of 334 x 40 is
    // repeated as plain numbers in the tests of clicks and hits below, which must change with it.
    EXPECT_EQ (e.getNoteStrip().getBounds(), juce::Rectangle<int> (472, 104, 334, 40));
    EXPECT_EQ (e.getKnob (3).getBounds(), juce::Rectangle<int> (592, 414, 104, 104));

    const char* const knobIds[] = { "retune", "humanize", "vibrato", "formant" };
    const double knobValues[] = { 120.0, 40.0, 150.0, -4.0 };
    for (int i = 0; i < 4; ++i)
    {
        // The synchronous notification brings the value to the parameter before the next line
        // reads it.
        e.getKnob (i).setValue (knobValues[i], juce::sendNotificationSync);
        EXPECT_NEAR (f.value (knobIds[i]), knobValues[i], 0.51) << knobIds[i];
        // The way back uses half the value (120 becomes 60, -4 becomes -2), so a knob that merely
        // kept its own setting would fail.
        setParam (f.processor, knobIds[i], (float) (knobValues[i] / 2.0));
        EXPECT_NEAR (e.getKnob (i).getValue(), knobValues[i] / 2.0, 0.51) << knobIds[i];
        EXPECT_EQ (e.getKnob (i).getMouseDragSensitivity(), 220);
    }
    for (auto [id, v] : { std::pair<const char*, double> { "vibDepth", 30.0 }, { "vibRate", 6.5 }, { "mix", 70.0 },
                          { "output", -3.0 }, { "ref", 442.0 } })
    {
        e.getSlider (id).setValue (v, juce::sendNotificationSync);
        EXPECT_NEAR (f.value (id), v, 0.051) << id;
    }
    // The panel's text must follow the reference set last in the loop above.
    EXPECT_EQ (e.getPanel().referenceText, "442.0 Hz");

    e.getKeepFormants().setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (f.value ("keepFormants"), 0.5f);
    e.getBypass().setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (f.value ("bypass"), 0.5f);
    EXPECT_EQ (e.latencyText(), "Latency 32 ms");
}

TEST (NotaroEditor, PillsNameTheKeyAndScaleOrSayCustom)
{
    EditorFixture f;
    auto& e = *f.editor;
    EXPECT_EQ (e.getKeyPill().getValueText(), "C");
    EXPECT_EQ (e.getScalePill().getValueText(), "Major");

    // The first argument picks the pill, 0 for the key and 1 for the scale. Items count from 1
    // because 0 means a dismissed menu, so item 3 is index 2.
    e.menuChosen (0, 3); // "D"
    EXPECT_EQ (e.getKeyPill().getValueText(), "D");
    EXPECT_EQ (notesOn (f.processor.getNoteMask()), "C# D E F# G A B");

    // Clicking the black key between C and D turns C# off.
    auto& strip = e.getNoteStrip();
    // The x comes from the strip's own geometry; a y of 5 is high enough to be on the black key
    // and not on the white keys below it.
    click (strip, NoteStrip::keyBounds (1, 334, 40).getCentreX(), 5.0f);
    EXPECT_LT (f.value ("note1"), 0.5f);
    EXPECT_EQ (e.getScalePill().getValueText(), "Custom");
    EXPECT_EQ (e.getKeyPill().getValueText(), "D");

    for (int i = 0; i < 12; ++i)
        f.processor.setNote (i, false);
    // The notes were changed on the processor, not through the editor, so the labels are asked to
    // read them again.
    e.refreshLabels();
    EXPECT_EQ (e.getScalePill().getValueText(), "No notes");

    // Choosing a scale writes all twelve toggles afresh, even from none. The key is still D, so
    // this is D minor, listed from C upwards.
    e.menuChosen (1, 3); // "Minor"
    EXPECT_EQ (e.getScalePill().getValueText(), "Minor");
    EXPECT_EQ (notesOn (f.processor.getNoteMask()), "C D E F G A A#");
    e.menuChosen (1, 0); // dismissed
    EXPECT_EQ (e.getScalePill().getValueText(), "Minor");
}

TEST (NotaroEditor, NoteStripHitsBlackKeysFirstAndGapsHitNothing)
{
    const float w = 334.0f, h = 40.0f, u = w / 7.0f;
    EXPECT_EQ (NoteStrip::hitTest ({ u, 5.0f }, w, h), 1);               // between C and D, high up: C#
    EXPECT_EQ (NoteStrip::hitTest ({ u - 4.0f, 35.0f }, w, h), 0);       // low down, left of the gap: C
    EXPECT_EQ (NoteStrip::hitTest ({ u + 4.0f, 35.0f }, w, h), 2);       // and right of it: D
    // White keys are u = 334 / 7, about 47.7 px, apart. Half a pixel left of that edge lies in the
    // gap, where a click must change no note.
    EXPECT_EQ (NoteStrip::hitTest ({ u - 0.5f, 35.0f }, w, h), -1);      // the 1-px gap between C and D
    EXPECT_EQ (NoteStrip::hitTest ({ 3.0f * u, 5.0f }, w, h), -1); // no black key between E and F, and the gap
    EXPECT_EQ (NoteStrip::hitTest ({ 3.0f * u + 3.0f, 5.0f }, w, h), 5);
    // The middle of the last white key, on the last row inside. The bottom edge itself, y = 40, is
    // already outside.
    EXPECT_EQ (NoteStrip::hitTest ({ 6.5f * u, 39.0f }, w, h), 11);
    EXPECT_EQ (NoteStrip::hitTest ({ 6.5f * u, 40.0f }, w, h), -1);
}

TEST (NotaroEditor, GraphFollowsAVoiceAndNamesTheNoteBeingCorrected)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& graph = e.getGraph();
    e.tick();
    EXPECT_EQ (graph.statusText(), "Listening...");
    // 5 x 48000 / 1875 makes a hop of 128 samples.
    EXPECT_EQ (graph.getRingSize(), 1875); // five seconds of hops at 48 kHz
    EXPECT_EQ (graph.getCentre(), 60.0f);
    kittest::snapshot (e, snapshots, "notaro-editor-idle");

    // A3 sung 30 cents sharp, C major: the pill names A3 and both deviations.
    setParam (f.processor, "retune", 0.0f);
    // Two seconds make 60 ticks. Of C major's notes 57 (A3, 220 Hz) is the nearest to 57.3, about
    // 223.9 Hz.
    f.feed (tone ([] (double) { return hzOf (57.3); }, 48000.0, 2 * 48000, true));
    EXPECT_EQ (graph.getRecentTarget(), 57);
    const auto status = graph.statusText();
    // Only the first digit of the sung deviation is compared, so a reading a little above 30 cents
    // passes too. With retune at 0 the corrected side must show exactly 0.
    EXPECT_TRUE (status.startsWith (juce::String::fromUTF8 ("A3  \xc2\xb7  sung +3"))) << status;
    EXPECT_TRUE (status.endsWith (juce::String::fromUTF8 ("\xe2\x86\x92  0 ct"))) << status;
    // The view must have left its start at 60 in the direction of the sung 57; how far it gets in
    // two seconds is left open.
    EXPECT_GT (graph.getCentre(), 57.0f);
    EXPECT_LT (graph.getCentre(), 60.0f);
    // The strip knows no octaves: 57 modulo 12 is 9, the A.
    EXPECT_EQ (e.getNoteStrip().getSungNote(), 9);

    // Drawn at scale 1, so image pixels are window coordinates, and the area counted below lies
    // within the graph's bounds.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    kittest::writePng (image, snapshots, "notaro-editor-voice.png");
    // The tuned line in the accent colour, inside the graph.
    EXPECT_GT (countNear (image, { 120, 160, 680, 240 }, accent, 30), 250);

    // Silence: after six quiet ticks the status returns to listening and the
    // note strip loses its mark.
    juce::AudioBuffer<float> quiet (1, 48000);
    quiet.clear();
    // One second is 30 ticks, well past the six.
    f.feed (quiet);
    EXPECT_EQ (graph.statusText(), "Listening...");
    EXPECT_EQ (e.getNoteStrip().getSungNote(), -1);

    // With every note off the voice is named and left alone.
    for (int i = 0; i < 12; ++i)
        f.processor.setNote (i, false);
    f.feed (tone ([] (double) { return hzOf (57.3); }, 48000.0, 24000, true));
    EXPECT_EQ (graph.statusText(), juce::String::fromUTF8 ("A3  \xc2\xb7  no notes switched on: not corrected"));
}

TEST (NotaroEditor, MetersHoldThePeakThenFall)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.tick();
    // -100 is the meter's floor before any sound has come.
    EXPECT_EQ (e.getMeter (0).hold, -100.0f);
    auto full = testsignals::impulse (4800, 10, 1.0f, 1);
    run (f.processor, full);
    // One tick takes the peak of 1.0, which is 0 dB.
    e.tick();
    EXPECT_NEAR (e.getMeter (0).hold, 0.0f, 1e-4f);
    // The hold lasts 45 ticks, 1.5 s at 30 Hz. The 46th lets it fall by 1.2 dB, while the level,
    // which has no hold, is back at the floor by then.
    for (int i = 0; i < 45; ++i)
        e.tick();
    EXPECT_NEAR (e.getMeter (0).hold, 0.0f, 1e-4f);
    e.tick();
    EXPECT_NEAR (e.getMeter (0).hold, -1.2f, 1e-4f);
    EXPECT_NEAR (e.getMeter (0).level, -100.0f, 1e-3f);
}

TEST (NotaroEditor, AdvancedPanelOpensAndClosesFromTheScrimOrDone)
{
    EditorFixture f;
    auto& e = *f.editor;
    EXPECT_FALSE (e.getPanel().isVisible());
    e.getAdvancedLink().onClick();
    EXPECT_TRUE (e.getPanel().isVisible());
    EXPECT_TRUE (e.getScrim().isVisible());
    // The panel stands at the right edge over the full height: 580 + 300 = 880.
    EXPECT_EQ (e.getPanel().getBounds(), juce::Rectangle<int> (580, 0, 300, 560));
    EXPECT_EQ (e.getPanel().referenceText, "440.0 Hz");
    kittest::snapshot (e, snapshots, "notaro-editor-advanced");
    click (e.getScrim(), 100.0f, 300.0f);
    EXPECT_FALSE (e.getPanel().isVisible());
    // Opened once more, because the click on the scrim has closed it and Done needs an open panel
    // to close.
    e.getAdvancedLink().onClick();
    e.getDoneButton().onClick();
    EXPECT_FALSE (e.getScrim().isVisible());
}
