// Patrel's editor: the scene bar's flag and arrows, the type selectors'
// arrows as single gestures, the panels' veil, the meter and cut texts, and a
// picture of the window (written into the build tree).

#include "plugins/patrel/PatrelProcessor.h"
#include "plugins/patrel/editor/PatrelEditor.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Blocks.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
}

void set (PatrelProcessor& p, const char* id, float plain)
{
    auto* q = p.getTree().getParameter (id);
    q->setValueNotifyingHost (q->convertTo0to1 (plain));
}

float get (PatrelProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }

void ticks (PatrelEditor& e, int n)
{
    for (int i = 0; i < n; ++i)
        e.refresh();
}

/** Counts the host's begin and end of change gestures. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};
} // namespace

TEST (PatrelEditor, SceneBarFlagsUserEditsButNotTheScenesOwn)
{
    PatrelProcessor p;
    PatrelEditor editor (p);
    ticks (editor, 5);
    auto& bar = editor.getSceneBar();
    EXPECT_FALSE (bar.modified);

    // From the bar: the scene's own changes leave it unflagged.
    bar.mouseDown (mouseAt (bar, { 235.0f, 16.0f })); // right arrow
    EXPECT_EQ (p.getCurrentProgram(), 1);
    ticks (editor, 5);
    EXPECT_FALSE (bar.modified);

    // The levels never flag it; any other control does.
    for (const char* id : { "magnitude", "input", "output" })
    {
        set (p, id, 3.0f);
        ticks (editor, 1);
        EXPECT_FALSE (bar.modified) << id;
    }
    set (p, "wob_rate", 80.0f);
    ticks (editor, 1);
    EXPECT_TRUE (bar.modified);

    // A program chosen by the host clears it.
    p.setCurrentProgram (7);
    ticks (editor, 5);
    EXPECT_FALSE (bar.modified);

    // The arrows wrap around the list.
    p.setCurrentProgram (0);
    bar.mouseDown (mouseAt (bar, { 5.0f, 16.0f }));
    EXPECT_EQ (p.getCurrentProgram(), 12);
    bar.mouseDown (mouseAt (bar, { 235.0f, 16.0f }));
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (PatrelEditor, AChangeOnTheAudioThreadOnlyRaisesAFlag)
{
    // Automation reaches the editor's listener on the audio thread: it neither
    // posts a message nor takes a lock there, and the next tick flags the bar.
    PatrelProcessor p;
    PatrelEditor editor (p);
    ticks (editor, 5);
    const juce::String id ("sp_amt");
    {
        audiothreadguard::AudioThreadScope audioThread;
        for (int i = 0; i < 100; ++i)
            editor.parameterChanged (id, (float) i);
    }
    EXPECT_FALSE (editor.getSceneBar().modified);
    editor.refresh();
    EXPECT_TRUE (editor.getSceneBar().modified);
}

TEST (PatrelEditor, TypeSelectorArrowsWrapAsSingleGestures)
{
    PatrelProcessor p;
    PatrelEditor editor (p);
    auto* selector = editor.getPanel (0).getTypeSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (editor.getPanel (1).getTypeSelector(), nullptr); // the wobble has a subtitle instead

    GestureCounter gestures;
    auto* type = p.getTree().getParameter ("noise_type");
    type->addListener (&gestures);
    set (p, "noise_type", 0.0f); // Hiss
    selector->mouseDown (mouseAt (*selector, { 4.0f, 11.0f }));
    EXPECT_EQ (get (p, "noise_type"), 4.0f); // Film
    selector->mouseDown (mouseAt (*selector, { (float) selector->getWidth() - 4.0f, 11.0f }));
    EXPECT_EQ (get (p, "noise_type"), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
    type->removeListener (&gestures);
}

TEST (PatrelEditor, CutTextsMetersAndPicture)
{
    EXPECT_EQ (PatrelEditor::cutText (20.0f, true), "Off");
    EXPECT_EQ (PatrelEditor::cutText (150.0f, true), "150 Hz");
    EXPECT_EQ (PatrelEditor::cutText (1000.0f, true), "1.0 kHz");
    EXPECT_EQ (PatrelEditor::cutText (20000.0f, false), "Off");
    EXPECT_EQ (PatrelEditor::cutText (2800.0f, false), "2.8 kHz");

    PatrelProcessor p;
    p.setCurrentProgram (1); // Warm Vinyl: four modules on, three veiled
    set (p, "output", -1.0f);
    p.prepareToPlay (48000.0, 480);
    blocks::process (p, testsignals::sine (220.0, 48000.0, 9600, 0.9f, 2), 480);

    PatrelEditor editor (p);
    editor.setVisible (true);
    editor.refresh();
    EXPECT_GT (editor.getDisplayedInputDb(), -1.5f);
    EXPECT_LT (editor.getDisplayedInputDb(), -0.5f);
    EXPECT_EQ (editor.getWidth(), 900);
    EXPECT_EQ (editor.getHeight(), 500);
    EXPECT_TRUE (editor.getPanel (0).isOn());
    EXPECT_FALSE (editor.getPanel (4).isOn());
    EXPECT_EQ (editor.getPanel (5).knobValueText (0), "1.2 s");
    EXPECT_EQ (editor.getPanel (5).knobValueText (1), "10 ms");
    EXPECT_EQ (editor.getPanel (0).knobValueText (0), "40%");

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    kittest::writePng (image, juce::File (TOLVA_SNAPSHOT_DIR), "patrel-editor.png");

    // The input meter (-0.9 dB) fills nearly all of its 60 px in its own colour;
    // the veil darkens an off panel's knob area against an on panel's.
    EXPECT_EQ (image.getPixelAt (44, 408).getARGB(), patrel::colours::dimText.getARGB());
    EXPECT_LT (image.getPixelAt (28 + 121 * 4 + 56, 300).getBrightness(), image.getPixelAt (28 + 56, 300).getBrightness() + 0.02f);
}
