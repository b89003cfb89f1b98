// Meldrin's window: the three buttons and the status through a capture, a job
// and its outcomes, the settings that make a restoration stale, the engine
// chip, the quality hint, the region display; and pictures of the window
// written into the build tree for a person to look at.

#include "MeldrinTesting.h"

#include "plugins/meldrin/editor/MeldrinEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace meldrintest;

namespace
{
// A processor with its editor, a mock engine and a play head, moved on by hand: runWorkerPass does
// the background work and timerCallback brings the display up to date, so a test can look between
// any two steps. The editor and processor refer to the members above them, which therefore have to
// be declared first.
struct Window
{
    Folders folders;
    mockengine::MockEngine mock;
    HostPlayHead head;
    // Called through the window each time the processor waits, so a test can put in its own
    // function after construction. It starts as one that does nothing, because calling an empty
    // std::function throws.
    std::function<void (int)> onWait = [] (int) {};
    std::unique_ptr<MeldrinProcessor> p;
    std::unique_ptr<MeldrinEditor> editor;

    explicit Window (bool engineThere = true)
    {
        // Without an engine the processor gets a port that refuses connections, while the mock
        // still exists as a member. The lambda holds this, so a Window has to stay where it was
        // built.
        p = std::make_unique<MeldrinProcessor> (optionsFor (folders, engineThere ? mock.port() : mockengine::MockEngine::refusedPort(),
                                                            [this] (int ms) { onWait (ms); }));
        p->setPlayHead (&head);
        p->prepareToPlay (48000.0, 512);
        // createEditor hands over ownership as the base class pointer; the cast gives the tests
        // the editor's own methods.
        editor.reset (static_cast<MeldrinEditor*> (p->createEditor()));
        // One pass first, then the timer: the pass finds out the engine's state, and the timer
        // lets the editor show it before the test's first check.
        p->runWorkerPass();
        editor->timerCallback();
    }
    // The editor refers to the processor, so it must go first.
    ~Window() { editor.reset(); }

    // Calls the handler directly, without a mouse event, and refreshes the display. A failed
    // ASSERT leaves this helper but not the calling test, so a disabled button is reported and the
    // test goes on.
    void click (tolva::PillButton& b)
    {
        ASSERT_TRUE (b.isEnabled()) << b.getButtonText();
        b.onClick();
        editor->timerCallback();
    }

    // Arms, plays a tone from 4 s on the timeline (sample 192,000) and stops the host, which ends
    // the take. Tests that play back over the region count from that same position.
    void capture (int frames)
    {
        click (editor->getCaptureButton());
        head.position = 48000 * 4;
        play (*p, head, testsignals::sine (180.0, 48000.0, frames, 0.4f, 2), 512);
        stopHost (*p, head);
        editor->timerCallback();
    }

    // Drawn at a scale of 1, so the pixel positions used in the tests are the editor's own
    // coordinates.
    juce::Image picture() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
    void snapshot (const juce::String& name) { kittest::snapshot (*editor, juce::File (TOLVA_SNAPSHOT_DIR), name); }
};

// A single left click without a drag: the press and the event share one place and one time.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

// Aims at the middle of a segment, taking all to be equally wide: index 3 of 4 lies at 3.5 / 4 of
// the width, well away from the borders.
void pressSegment (tolva::Segmented& s, int index)
{
    const float x = ((float) index + 0.5f) * (float) s.getWidth() / (float) s.getLabels().size();
    s.mouseDown (mouseAt (s, { x, (float) s.getHeight() / 2.0f }));
}
} // namespace

// One take from arming to clearing. Each stage checks the button texts, which buttons are enabled
// and the status, after the timer has run.
TEST (MeldrinEditor, TheButtonsAndStatusFollowACapture)
{
    Window w;
    auto& capture = w.editor->getCaptureButton();
    auto& process = w.editor->getProcessButton();
    auto& clear = w.editor->getClearButton();
    EXPECT_EQ (capture.getButtonText(), "Capture");
    EXPECT_FALSE (process.isEnabled());
    EXPECT_FALSE (clear.isEnabled());
    EXPECT_EQ (w.editor->statusText(), "");
    w.snapshot ("meldrin-idle");

    w.click (capture);
    EXPECT_EQ (capture.getButtonText(), "Armed");
    EXPECT_TRUE (capture.isActive());
    EXPECT_TRUE (clear.isEnabled());
    EXPECT_FALSE (process.isEnabled());
    EXPECT_EQ (w.editor->statusText(), "Waiting for playback");
    w.snapshot ("meldrin-armed");

    w.head.position = 48000 * 2;
    // 72,000 frames at 48,000 Hz are the 1.5 s shown in the status below.
    play (*w.p, w.head, testsignals::sine (180.0, 48000.0, 72000, 0.4f, 2), 512);
    w.editor->timerCallback();
    EXPECT_EQ (capture.getButtonText(), "Stop");
    EXPECT_EQ (w.editor->statusText(), "Capturing 1.5 s");
    EXPECT_FALSE (process.isEnabled());
    w.snapshot ("meldrin-capturing");

    w.click (capture); // stops the take: the restore is asked for at once
    // Still captured and not restoring, since no worker pass has run since the click.
    EXPECT_EQ (w.p->getCaptureState(), MeldrinProcessor::captured);
    EXPECT_EQ (capture.getButtonText(), "Capture");
    EXPECT_EQ (w.editor->statusText(), "Captured - press Process");
    EXPECT_TRUE (process.isPrimary());

    // While the job runs: Cancel, enabled, with the progress bar.
    int waits = 0;
    {
        mockengine::JobPlan plan;
        plan.pollsBeforeFinal = 3;
        w.mock.setJobPlan (plan);
        // The first poll finds the job queued, nothing done yet.
        auto polls = std::make_shared<int> (0);
        // Answers the first status poll itself; an empty optional leaves every other request, the
        // result's download among them, to the mock's own plan.
        w.mock.setOverride ([polls] (const mockengine::Request& r) -> std::optional<mockengine::Response> {
            if (r.method == "GET" && r.path.startsWith ("/jobs/") && ! r.path.endsWith ("/result") && ++*polls == 1)
                return mockengine::Response::text (R"({"state":"queued","progress":0.0})");
            return std::nullopt;
        });
    }
    // runWorkerPass returns when the job is over, so this hook is the one place to see the editor
    // in the middle of it. Later waits return at once, as the progress has moved on by then.
    w.onWait = [&] (int) {
        if (++waits != 1)
            return;
        w.editor->timerCallback();
        EXPECT_EQ (process.getButtonText(), "Cancel");
        EXPECT_TRUE (process.isEnabled());
        EXPECT_FALSE (process.isPrimary());
        EXPECT_EQ (w.editor->statusText(), "Restoring  0 %");
        // The strip where the progress bar is drawn. Even at 0 % a few amber pixels have to show.
        const auto image = w.picture().getClippedImage ({ 376, 266, 184, 8 });
        EXPECT_GT (pixels::countNear (image, juce::Colour (0xffe8b84a), 30), 3) << "the progress bar's start";
        w.snapshot ("meldrin-restoring");
    };
    w.p->runWorkerPass();
    w.editor->timerCallback();
    // The override's queued answer and the plan's three polls make the job wait more than once; a
    // single wait would mean that the job was not followed.
    EXPECT_GT (waits, 1);
    EXPECT_EQ (process.getButtonText(), "Re-process");
    EXPECT_FALSE (process.isPrimary());
    EXPECT_EQ (w.editor->statusText(), "Restored - plays in place");

    // Half a second into the take, which covers samples 96,000 to 168,000. The 2,048 silent frames
    // played from here stay inside it.
    w.head.position = 48000 * 2 + 24000;
    play (*w.p, w.head, juce::AudioBuffer<float> (2, 2048), 512);
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->statusText(), "Playing restored audio");
    w.snapshot ("meldrin-restored");

    w.click (clear);
    EXPECT_EQ (w.p->getCaptureState(), MeldrinProcessor::idle);
    EXPECT_FALSE (clear.isEnabled());
    EXPECT_FALSE (process.isEnabled());
}

// Changes one parameter after each finished restoration. Those that go into the engine's job must
// call for a new one; mix, output and compare act on playback and must leave it valid.
TEST (MeldrinEditor, OnlyTheRestoreSettingsMakeARestorationStale)
{
    struct Case { const char* id; float value; bool stale; };
    // Each value has to differ from the one the parameter starts with, or nothing would change:
    // quality starts at 2 and mix at 100, for example.
    for (const auto& c : { Case { meldrin::ids::character, 80.0f, true }, Case { meldrin::ids::quality, 0.0f, true },
                           Case { meldrin::ids::denoise, 0.0f, true }, Case { meldrin::ids::mode, 1.0f, true },
                           Case { meldrin::ids::mix, 40.0f, false }, Case { meldrin::ids::output, -3.0f, false },
                           Case { meldrin::ids::compare, 1.0f, false } })
    {
        SCOPED_TRACE (c.id);
        // A new window for each case, so that a stale state or a changed parameter does not carry
        // over to the next.
        Window w;
        w.capture (9600);
        w.p->runWorkerPass();
        w.editor->timerCallback();
        ASSERT_EQ (w.p->getCaptureState(), MeldrinProcessor::restored);
        setParam (*w.p, c.id, c.value);
        w.editor->timerCallback();
        EXPECT_EQ (w.editor->getProcessButton().isPrimary(), c.stale);
        EXPECT_EQ (w.editor->statusText(), c.stale ? "Settings changed - Re-process" : "Restored - plays in place");
        // The conversion makes this a comparison of text; two const char pointers would be
        // compared by address.
        if (c.id == juce::String (meldrin::ids::mode))
            w.snapshot ("meldrin-settings-changed");
    }
}

TEST (MeldrinEditor, AFailedJobShowsItsTextInTheErrorColour)
{
    Window w;
    mockengine::JobPlan plan;
    plan.finalState = "error";
    plan.message = "the model could not be loaded";
    // The plan has to be in place before the worker pass that sends the job.
    w.mock.setJobPlan (plan);
    w.capture (9600);
    w.p->runWorkerPass();
    w.editor->timerCallback();
    EXPECT_EQ (w.p->getCaptureState(), MeldrinProcessor::failed);
    EXPECT_EQ (w.editor->statusText(), "Engine: the model could not be loaded");
    EXPECT_TRUE (w.editor->getProcessButton().isPrimary());
    // Nothing has been restored, so the button offers Process, not Re-process, and is primary so
    // that the user can try again.
    EXPECT_EQ (w.editor->getProcessButton().getButtonText(), "Process");
    const auto status = w.picture().getClippedImage ({ 376, 246, 184, 32 });
    // Counts pixels near the error colour instead of testing one, as the edges of the letters are
    // blended with the background.
    EXPECT_GT (pixels::countNear (status, juce::Colour (0xffff7a6a), 40), 20);
    w.snapshot ("meldrin-failed");
}

TEST (MeldrinEditor, TheEngineChipShowsTheServiceState)
{
    // A pixel inside the chip's dot, in the editor's coordinates; it has to be moved along if the
    // chip moves.
    const auto dotAt = [] (Window& w) { return w.picture().getPixelAt (488, 44); };
    {
        Window w;
        EXPECT_EQ (w.editor->engineText(), juce::String::fromUTF8 ("Engine \xc2\xb7 mock cpu"));
        EXPECT_EQ (dotAt (w), juce::Colour (0xff6fd08c));
    }
    {
        Window w (false);
        EXPECT_EQ (w.editor->engineText(), "Tolva Engine not installed");
        EXPECT_EQ (dotAt (w), juce::Colour (0xffff5a4a));
        w.snapshot ("meldrin-engine-missing");
    }
    {
        Window w (false);
        // The stamp is what turns the same refused connection from not installed into a first
        // start still under way, with amber in place of red.
        w.folders.engineHome.getChildFile ("launch.stamp").replaceWithText ("now");
        for (int i = 0; i < 5; ++i) // the next status poll
            w.p->runWorkerPass();
        w.editor->timerCallback();
        EXPECT_EQ (w.editor->engineText(), tolva::EngineLink::statusText (tolva::EngineLink::firstStart));
        EXPECT_EQ (dotAt (w), juce::Colour (0xffe8b84a));
    }
}

// Checks the binding both ways: controls are moved and the parameters read, then a parameter is
// set and the knob read.
TEST (MeldrinEditor, TheControlsAreBoundToTheParameters)
{
    Window w;
    auto& quality = w.editor->getQualityControl();
    EXPECT_EQ (quality.getValue(), 2.0f);
    EXPECT_EQ (w.editor->qualityHint(), "recommended");
    pressSegment (quality, 3);
    EXPECT_EQ (w.p->getTree().getRawParameterValue (meldrin::ids::quality)->load(), 3.0f);
    EXPECT_EQ (quality.getValue(), 3.0f);
    EXPECT_EQ (w.editor->qualityHint(), "slowest");
    pressSegment (quality, 0);
    EXPECT_EQ (w.editor->qualityHint(), "quick preview");

    auto& compare = w.editor->getCompareControl();
    // The segments stand in the reverse order of the values: value 0 belongs to the segment at
    // index 1, Restored, and value 1 to the one at index 0.
    EXPECT_EQ (compare.getLabels()[(int) compare.getValue() == 0 ? 1 : 0], "Restored");
    pressSegment (compare, 0);
    EXPECT_EQ (w.p->getTree().getRawParameterValue (meldrin::ids::compare)->load(), 1.0f) << "Original is the compare switch on";
    pressSegment (w.editor->getModeControl(), 1);
    EXPECT_EQ (w.p->getTree().getRawParameterValue (meldrin::ids::mode)->load(), 1.0f);

    // Sent synchronously, so the parameter has its new value when the next line reads it.
    w.editor->getMixSlider().setValue (35.0, juce::sendNotificationSync);
    EXPECT_NEAR (w.p->getTree().getRawParameterValue (meldrin::ids::mix)->load(), 35.0f, 1.0e-3f);
    w.editor->getDenoiseSwitch().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (w.p->getTree().getRawParameterValue (meldrin::ids::denoise)->load(), 0.0f);
    setParam (*w.p, meldrin::ids::character, 20.0f);
    EXPECT_NEAR (w.editor->getCharacterKnob().getValue(), 20.0, 1.0e-3);
    w.snapshot ("meldrin-controls");

    // A click with Alt held returns each slider to its default.
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    struct Reset { juce::Slider* slider; const char* id; float expected; };
    // Character (20) and mix (35) are already away from their defaults; output has to be moved
    // too, or its reset would prove nothing.
    setParam (*w.p, meldrin::ids::output, -6.0f);
    for (const auto& r : { Reset { &w.editor->getCharacterKnob(), meldrin::ids::character, 50.0f },
                           Reset { &w.editor->getMixSlider(), meldrin::ids::mix, 100.0f },
                           Reset { &w.editor->getOutputSlider(), meldrin::ids::output, 0.0f } })
    {
        auto& s = *r.slider;
        const juce::Point<float> at ((float) s.getWidth() / 2.0f, (float) s.getHeight() / 2.0f);
        s.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, altClick, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s,
                                       &s, now, at, now, 1, false));
        EXPECT_NEAR (w.p->getTree().getRawParameterValue (r.id)->load(), r.expected, 1.0e-3f) << r.id;
    }
}

TEST (MeldrinEditor, TheRegionViewReadsEveryColumnAndShowsThePlayHead)
{
    Window w;
    w.capture (100); // shorter than the number of columns
    auto& view = w.editor->getRegionView();
    auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto& peaks = view.getOriginalPeaks();
    // The view is 704 wide with a margin of 16 on each side, and a column takes 2 pixels: 336
    // columns.
    ASSERT_EQ ((int) peaks.size(), (704 - 32) / 2);
    // With 100 frames for 336 columns, a column covers less than a third of a frame. Each must
    // still have got a peak from somewhere, and none may be negative.
    for (float peak : peaks)
        ASSERT_GE (peak, 0.0f);
    EXPECT_GT (*std::max_element (peaks.begin(), peaks.end()), 0.0f);

    // 456,000 / 48,000 is 9.5 s, with the seconds padded to two digits; 750.25 s below is 12
    // minutes and 30.25 s.
    EXPECT_EQ (RegionView::formatRegionTime (48000.0, 456000), "0:09.50");
    EXPECT_EQ (RegionView::formatRegionTime (48000.0, (juce::int64) (750.25 * 48000)), "12:30.25");

    // Captured again, long enough to show the play head inside it.
    w.capture (48000);
    w.p->runWorkerPass();
    w.head.position = 48000 * 4 + 24000;
    play (*w.p, w.head, juce::AudioBuffer<float> (2, 512), 512);
    // Set again so that this block starts at the same sample as the last, 216,000, the middle of
    // the one-second take, wherever the first play left the head.
    w.head.position = 48000 * 4 + 24000;
    play (*w.p, w.head, juce::AudioBuffer<float> (2, 512), 512, false);
    image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    // 24,000 of 48,000 frames is half of the 672 pixels between the margins: 16 + 336 = 352.
    const int headX = (int) (16 + 24000.0 * 672.0 / 48000.0);
    // The head is the only light grey there (the bars are faint grey and amber).
    int bright = 0;
    for (int y = 12; y < 106; ++y)
        for (int x = headX - 2; x <= headX + 1; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // All three channels must pass 140, which keeps the amber bars out: their blue is far
            // lower. The area is 94 rows by 4 columns, so more than 80 hits need a line over
            // nearly the full height.
            bright += c.getRed() > 140 && c.getGreen() > 140 && c.getBlue() > 140 ? 1 : 0;
        }
    EXPECT_GT (bright, 80) << "the play head";
    EXPECT_GT (*std::max_element (view.getRestoredPeaks().begin(), view.getRestoredPeaks().end()), 0.0f);
    w.editor->timerCallback();
    EXPECT_FALSE (w.editor->getProcessButton().isPrimary());
    w.snapshot ("meldrin-region");
}
