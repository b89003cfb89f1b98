// The delay's editor: the Time/Note swap and the synced note text, the
// read-outs, the echo picture's steps and bars, the meters' hold, the view
// states, and snapshots of the window (written into the build tree).

#include "plugins/rivlet/RivletParameters.h"
#include "plugins/rivlet/RivletProcessor.h"
#include "plugins/rivlet/editor/EchoView.h"
#include "plugins/rivlet/editor/RivletEditor.h"
#include "tests/support/Blocks.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using kittest::setParam;
namespace ids = rivlet::ids;

class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (double b) : bpm (b) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Each PositionInfo field is optional and starts empty, so the tempo is the one thing this
        // play head reports.
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
    double bpm;
};

void snapshot (juce::Component& c, const juce::String& name) { kittest::snapshot (c, juce::File (TOLVA_SNAPSHOT_DIR), name); }

void pumpTimers (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Runs a sine through the processor so that it has a tempo and levels before an editor is built.
// The play head is set before the first block; 0.05 s gives 2400 samples, five blocks of 480.
void playAt (RivletProcessor& p, double bpm, double seconds, float amplitude)
{
    TempoPlayHead head (bpm);
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    blocks::process (p, testsignals::sine (220.0, 48000.0, (int) (seconds * 48000.0), amplitude, 2), 480);
    // The head is a local, so the processor must let go of its address before this function
    // returns. The tempo it has read outlives it, as the note text below shows.
    p.setPlayHead (nullptr);
}

/** Pixels of a colour in the view's plot, below its legend. */
int plotPixels (juce::Component& c, juce::Colour colour)
{
    // At scale 1 an image pixel is a component pixel, so the 13 trimmed rows match the layout's
    // own units.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    return pixels::countNear (image.getClippedImage (image.getBounds().withTrimmedTop (13)), colour, 4);
}

const juce::Colour accent (0xffe8b84a), dry (0xff6e6e7c);
} // namespace

TEST (RivletEditor, SyncSwapsTheKnobsAndTheNoteReadsTheDelayAtTheTempo)
{
    // A beat lasts 60000 / BPM ms: 500 ms for a quarter at 120, four beats of 1500 ms for a whole
    // note at 40, and a sixth of 428.6 ms, rounded to 71, for a sixteenth triplet at 140.
    const struct { double bpm; int division; const char* note; } cases[] = {
        { 120.0, 8, "= 500 ms at 120 BPM" },
        { 40.0, 13, "= 6.00 s at 40 BPM" },
        { 140.0, 1, "= 71 ms at 140 BPM" },
    };
    for (const auto& c : cases)
    {
        RivletProcessor p;
        setParam (p, ids::division, (float) c.division);
        playAt (p, c.bpm, 0.05, 0.1f);
        RivletEditor editor (p);
        EXPECT_TRUE (editor.getTimeKnob().isVisible());
        EXPECT_FALSE (editor.getNoteKnob().isVisible());

        setParam (p, ids::sync, 1.0f); // as the host would
        // Gives the message loop time to carry the parameter change to the editor before
        // visibility is checked.
        pumpTimers (20);
        EXPECT_FALSE (editor.getTimeKnob().isVisible()) << c.bpm;
        EXPECT_TRUE (editor.getNoteKnob().isVisible()) << c.bpm;
        // Ticks the editor by hand, so the note text does not depend on a timer firing within
        // those 20 ms.
        editor.timerCallback();
        EXPECT_EQ (editor.getNoteKnob().getProperties()["note"].toString(), juce::String (juce::CharPointer_UTF8 (c.note)));

        editor.setExpanded (true);
        EXPECT_FALSE (editor.getNoteKnob().isVisible());
        EXPECT_FALSE (editor.getFeedbackKnob().isVisible());
        EXPECT_TRUE (editor.getBackButton().isVisible());
        // Sync is still on, so collapsing has to bring back the Note knob and not the Time knob.
        editor.setExpanded (false);
        EXPECT_TRUE (editor.getNoteKnob().isVisible());
        setParam (p, ids::sync, 0.0f);
        pumpTimers (20);
        EXPECT_TRUE (editor.getTimeKnob().isVisible());
    }
}

TEST (RivletEditor, ReadoutsFollowTheSliders)
{
    RivletProcessor p;
    RivletEditor editor (p);
    // The index is the read-out's place in getReadouts(). Pairs either side of a threshold pin it
    // down: a low cut of 21 Hz reads Off, while 21.5 Hz is active and rounds to 22 Hz.
    const struct { const char* id; float value; int index; const char* text; } cases[] = {
        { ids::mix, 64.4f, 0, "64 %" },       { ids::duck, 0.3f, 1, "Off" },      { ids::duck, 41.0f, 1, "41 %" },
        { ids::output, -3.25f, 2, "-3.2 dB" }, { ids::lowCut, 21.0f, 3, "Off" },   { ids::lowCut, 21.5f, 3, "22 Hz" },
        { ids::lowCut, 1500.0f, 3, "1.5 kHz" }, { ids::highCut, 19950.0f, 4, "Off" }, { ids::highCut, 4200.0f, 4, "4.2 kHz" },
        { ids::width, 35.2f, 5, "35 %" },     { ids::duckRelease, 900.0f, 6, "900 ms" },
    };
    for (const auto& c : cases)
    {
        setParam (p, c.id, c.value);
        pumpTimers (10);
        EXPECT_EQ (editor.getReadouts()[c.index], c.text) << c.id << " " << c.value;
    }
}

TEST (RivletEditor, TheEchoViewCountsItsSteps)
{
    RivletProcessor p;
    EchoView view (p);
    // Without feedback the count rests at 6. At 100 % the level per repeat is 0.995, still 0.92
    // after 16 repeats, so the size of the view sets the limit: 10 or 16.
    const struct { float feedback, mix; bool large; int steps; } cases[] = {
        { 0.0f, 30.0f, false, 6 }, { 100.0f, 30.0f, false, 10 }, { 100.0f, 30.0f, true, 16 },
        { 50.0f, 50.0f, true, 9 }, // 0.4975^k falls below 0.004 after 8 repeats
    };
    for (const auto& c : cases)
    {
        setParam (p, ids::feedback, c.feedback);
        setParam (p, ids::mix, c.mix);
        view.large = c.large;
        EXPECT_EQ (view.getNumSteps(), c.steps) << c.feedback << " / " << c.mix << (c.large ? " large" : "");
    }
    EXPECT_DOUBLE_EQ (EchoView::filterLossPerRepeat (20.0f, 20000.0f), 1.0);
    EXPECT_LT (EchoView::filterLossPerRepeat (400.0f, 20000.0f), EchoView::filterLossPerRepeat (100.0f, 20000.0f));
    EXPECT_EQ (EchoView::timeLabel (375.0), "375 ms");
    EXPECT_EQ (EchoView::timeLabel (1500.0), "1.50 s");
    EXPECT_EQ (EchoView::timeLabel (12500.0), "12.5 s");
}

TEST (RivletEditor, MixDecidesWhichBarsAreDrawn)
{
    RivletProcessor p;
    EchoView view (p);
    // The same size the editor gives the view when it is not expanded.
    view.setSize (704, 72);
    setParam (p, ids::mix, 0.0f);
    EXPECT_EQ (plotPixels (view, accent), 0) << "no repeat bars at mix 0";
    EXPECT_GT (plotPixels (view, dry), 40) << "the dry bar";
    setParam (p, ids::mix, 100.0f);
    EXPECT_GT (plotPixels (view, accent), 100) << "repeat bars at mix 100";
    EXPECT_EQ (plotPixels (view, dry), 0) << "no dry bar at mix 100";
}

TEST (RivletEditor, ViewsTheAdvancedPanelAndSnapshots)
{
    RivletProcessor p;
    setParam (p, ids::feedback, 55.0f);
    setParam (p, ids::duck, 60.0f);
    setParam (p, ids::lowCut, 150.0f);
    playAt (p, 120.0, 1.0, 0.5f);
    RivletEditor editor (p);
    editor.setVisible (true);
    pumpTimers (120);
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 428);
    snapshot (editor, "rivlet-normal");

    setParam (p, ids::pingPong, 1.0f);
    setParam (p, ids::sync, 1.0f);
    editor.timerCallback();
    editor.setExpanded (true);
    EXPECT_FALSE (editor.getExpandButton().isVisible());
    // Both states end at y = 406 (126 + 280 and 334 + 72) and keep the same width, so expanding
    // grows the picture upwards only.
    EXPECT_EQ (editor.getEchoView().getBounds(), juce::Rectangle<int> (28, 126, 704, 280));
    pumpTimers (50);
    snapshot (editor, "rivlet-expanded");
    editor.setExpanded (false);
    EXPECT_EQ (editor.getEchoView().getBounds(), juce::Rectangle<int> (28, 334, 704, 72));
    snapshot (editor, "rivlet-sync-pingpong");

    editor.getAdvancedButton().triggerClick();
    // triggerClick() posts its click as a message, so the panel cannot open until the loop has
    // run.
    pumpTimers (20);
    EXPECT_TRUE (editor.getAdvancedPanel().isVisible());
    EXPECT_TRUE (editor.getScrim().isVisible());
    snapshot (editor, "rivlet-advanced");
    editor.getDoneButton().triggerClick();
    pumpTimers (20);
    EXPECT_FALSE (editor.getAdvancedPanel().isVisible());
    EXPECT_FALSE (editor.getScrim().isVisible());
}

TEST (RivletEditor, AHeldPeakNearFullScaleIsHotUntilTheHoldDecays)
{
    RivletProcessor p;
    RivletEditor editor (p);
    const juce::Colour hot (0xffff5a4a);
    auto hotPixels = [&] {
        const auto image = editor.createComponentSnapshot ({ 92, 300, 44, 16 }, true, 1.0f); // the OUT hold value
        return pixels::countNear (image, hot, 24);
    };
    // The baseline has to be zero, or the later counts could come from something other than the
    // held peak.
    EXPECT_EQ (hotPixels(), 0);
    p.outputPeak = 0.98f; // -0.18 dB
    editor.timerCallback();
    // The tick leaves zero behind, so the ticks below bring no new peak and the hold alone keeps
    // the value hot.
    EXPECT_EQ (p.outputPeak.load(), 0.0f) << "taken by exchange";
    EXPECT_GT (hotPixels(), 3);

    // Held for 1.5 s (45 ticks), then falling 1.2 dB a tick: cool again soon after.
    for (int i = 0; i < 45; ++i)
        editor.timerCallback();
    EXPECT_GT (hotPixels(), 3) << "still held";
    // Two ticks at 1.2 dB take about 2.4 dB off the held -0.18 dB, enough to leave the hot range.
    editor.timerCallback();
    editor.timerCallback();
    EXPECT_EQ (hotPixels(), 0);
}
