// Sarolin's window driven through its components: the voice and its name
// field, the Learn and Train buttons through training, Capture and Convert
// through a conversion, the views' numbers, and pictures of both pages written
// into the build tree for a person to look at.

#include "SarolinTesting.h"

#include "plugins/sarolin/editor/SarolinEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace sarolintest;

namespace
{
// A processor and its editor wired to a mock engine and a fake play head. Members are destroyed in
// reverse order, so the processor goes before the play head, whose address it was given, and
// before the mock engine.
struct Window
{
    Folders folders;
    mockengine::MockEngine mock;
    HostPlayHead head;
    std::unique_ptr<SarolinProcessor> p;
    std::unique_ptr<SarolinEditor> editor;

    // With engineThere false the processor gets a port that refuses connections, so the voices
    // body set on the mock is never fetched.
    explicit Window (bool engineThere = true, const juce::String& voices = oneTrainedVoice())
    {
        mock.setVoicesBody (voices);
        p = std::make_unique<SarolinProcessor> (optionsFor (folders, engineThere ? mock.port() : mockengine::MockEngine::refusedPort(), [] (int) {}));
        p->setPlayHead (&head);
        p->prepareToPlay (48000.0, 512);
        // One pass by hand before the editor exists, so the voice list and the engine state are
        // already settled when the editor is built.
        p->runWorkerPass();
        // createEditor hands ownership to the caller as a base class pointer. The cast is
        // unchecked and relies on the processor creating a SarolinEditor.
        editor.reset (static_cast<SarolinEditor*> (p->createEditor()));
        editor->setVisible (true);
    }
    // An editor refers to its processor while it is torn down, so it has to go first. Keep this
    // order if members are moved.
    ~Window() { editor.reset(); }

    void snapshot (const juce::String& name)
    {
        // The refresh is called directly because most tests never run the message loop; without it
        // the picture could show the state before the last change.
        editor->timerCallback();
        kittest::snapshot (*editor, juce::File (TOLVA_SNAPSHOT_DIR), name);
    }
};

// Runs the message loop for 50 ms, so that messages posted by a key press are delivered before the
// test checks their effect.
void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

// A single click without movement: the current and the mouse-down position are the same, and both
// are in the coordinates of c.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
}

/** Amber pixels of the knob's tick ring (radius 80..95 of a 200-pixel knob). */
int litTicks (juce::Slider& knob, juce::LookAndFeel& lf)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    // The value is turned into the 0..1 position the drawing expects. The knob is passed along as
    // well because its "bipolar" property changes which ticks are lit.
    lf.drawRotarySlider (g, 0, 0, 200, 200, (float) knob.valueToProportionOfLength (knob.getValue()), 0.0f, 0.0f, knob);
    int n = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Distance is measured from the pixel's centre, hence the half: pixel (99, 99) lies
            // about 0.7 from the middle of the image, not 1.4.
            const float d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ 100.0f, 100.0f });
            const auto p = image.getPixelAt (x, y);
            // One pixel is left off each edge of the ring and faint pixels are dropped, so blended
            // edges do not count. The colour may vary: red 209..255, green 161..207, blue 35..113.
            if (d > 81.0f && d < 94.0f && p.getAlpha() > 200 && std::abs (p.getRed() - 0xe8) < 24 && std::abs (p.getGreen() - 0xb8) < 24
                && std::abs (p.getBlue() - 0x4a) < 40)
                ++n;
        }
    return n;
}
} // namespace

TEST (SarolinEditor, NoVoiceDisablesLearnAndANewNameOpensTheLearnPage)
{
    Window w;
    EXPECT_EQ (w.editor->getWidth(), 760);
    EXPECT_EQ (w.editor->getHeight(), 496);
    EXPECT_FALSE (w.editor->getLearnButton().isEnabled());
    EXPECT_FALSE (w.editor->getClearRecordingsButton().isEnabled());
    EXPECT_EQ (w.editor->voiceSummaryText(), "Choose a voice, or make a new one for an actor.");
    w.snapshot ("sarolin-learn-no-voice");

    auto& field = w.editor->getNameField();
    // Id 1000 is the menu entry for a new voice. It puts the name field in the pill's place until
    // Return or Escape closes the field.
    w.editor->handleVoiceMenu (1000, w.p->getVoices());
    EXPECT_TRUE (field.isVisible());
    EXPECT_FALSE (w.editor->getVoicePill().isVisible());
    field.setText ("Someone");
    // Escape must throw the typed name away: the field closes and the voice stays empty.
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pump();
    EXPECT_FALSE (field.isVisible());
    EXPECT_TRUE (w.editor->getVoicePill().isVisible());
    EXPECT_EQ (w.p->getVoice(), "");

    // Starting from the Convert page makes the jump visible: accepting a new name has to switch
    // the mode back to Learn.
    w.p->mode = SarolinProcessor::convert;
    w.editor->updateModeVisibility();
    w.editor->handleVoiceMenu (1000, w.p->getVoices());
    field.setText ("Old Man!");
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump();
    // The name is cleaned on the way in: the exclamation mark is dropped, the space stays.
    EXPECT_EQ (w.p->getVoice(), "Old Man");
    EXPECT_EQ (w.p->mode.load(), (int) SarolinProcessor::learn);
    EXPECT_TRUE (w.editor->getSpeechGauge().isVisible());
    EXPECT_FALSE (w.editor->getRegionView().isVisible());
    EXPECT_TRUE (w.editor->getLearnButton().isEnabled());
    EXPECT_EQ (w.editor->getVoicePill().text, "Old Man");
    EXPECT_EQ (w.editor->voiceSummaryText(), "Not trained yet - collect speech in Learn, then Train.");
}

TEST (SarolinEditor, TrainingTurnsTrainIntoCancelAndShowsProgress)
{
    // The voice carries a training job in state "running", and that drives every check below. Its
    // progress of 0.1 matches epoch 30 of 300.
    Window w (true, R"({"voices":[{"name":"Lead","ready":false,"minutes":6.0,"epochs":0,"trained":"",)"
                    R"("training":{"id":"t1","state":"running","message":"Epoch 30 of 300","progress":0.1,"epoch":30,"total":300}}]})");
    w.p->selectVoice ("Lead");
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->getTrainButton().getButtonText(), "Cancel training");
    // Train stays enabled because it is now the way to cancel, while Learn and the epochs switch
    // are locked for as long as the job runs.
    EXPECT_TRUE (w.editor->getTrainButton().isEnabled());
    EXPECT_FALSE (w.editor->getLearnButton().isEnabled());
    EXPECT_FALSE (w.editor->getEpochsSwitch().isEnabled());
    EXPECT_EQ (w.editor->voiceSummaryText(), "Training...");
    juce::String title, detail;
    float progress = 0.0f;
    bool busy = false;
    // All four arguments are filled in by the call. The title is the job's own message and the
    // progress is passed on unchanged.
    w.editor->trainingTexts (title, detail, progress, busy);
    EXPECT_TRUE (busy);
    EXPECT_EQ (title, "Epoch 30 of 300");
    EXPECT_FLOAT_EQ (progress, 0.1f);
    EXPECT_EQ (detail, "Working out the time left... You can close the plugin - training continues in the engine.");
    w.snapshot ("sarolin-learn-training");

    // The click only has to raise the request flag; the DELETE for job t1 is counted after the
    // next worker pass.
    w.editor->trainClicked();
    EXPECT_TRUE (w.p->cancelTrainingRequested.load());
    w.p->runWorkerPass();
    EXPECT_EQ (w.mock.countOf ("DELETE", "/jobs/t1"), 1);
}

TEST (SarolinEditor, CaptureAndConvertFollowTheRegion)
{
    Window w;
    w.p->selectVoice ("Lead");
    w.p->mode = SarolinProcessor::convert;
    w.editor->updateModeVisibility();
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->getCaptureButton().getButtonText(), "Capture");
    // A trained voice is not enough: Convert stays off until there is a captured region.
    EXPECT_FALSE (w.editor->getConvertButton().isEnabled());
    w.snapshot ("sarolin-convert-empty");

    // Capture pressed twice before the host plays: back to idle.
    w.editor->captureClicked();
    EXPECT_EQ (w.editor->getCaptureButton().getButtonText(), "Armed");
    EXPECT_EQ (w.editor->convertStatusText(), "Waiting for playback");
    w.editor->captureClicked();
    EXPECT_EQ (w.p->captureState.load(), (int) SarolinProcessor::idle);

    w.editor->captureClicked();
    // 96000 frames at 48 kHz are the 2.0 s that the status text must show further down.
    auto line = testsignals::sine (180.0, 48000.0, 96000, 0.4f, 2);
    for (int i = 0; i < line.getNumSamples(); ++i)
        line.setSample (0, i, line.getSample (0, i) * (float) (0.3 + 0.7 * std::abs (std::sin (i / 9000.0))));
    w.head.position = 48000 * 12;
    play (*w.p, w.head, line, 512);
    w.editor->timerCallback();
    // No stopped block has been played yet, so the capture is still running and the same button
    // now ends it.
    EXPECT_EQ (w.editor->getCaptureButton().getButtonText(), "Stop");
    EXPECT_EQ (w.editor->convertStatusText(), "Capturing 2.0 s");
    w.editor->captureClicked(); // Stop: the line goes to the engine
    EXPECT_EQ (w.p->captureState.load(), (int) SarolinProcessor::captured);
    EXPECT_EQ (w.editor->convertStatusText(), "Captured - press Convert");
    w.editor->timerCallback();
    // Convert is highlighted while there is something new to convert: after a capture, and again
    // once a setting has changed, but not right after a conversion.
    EXPECT_TRUE (w.editor->getConvertButton().isPrimary());
    w.snapshot ("sarolin-convert-captured");

    // Convert is never clicked here: after Stop, this pass alone takes the region from captured to
    // converted.
    w.p->runWorkerPass();
    ASSERT_EQ (w.p->captureState.load(), (int) SarolinProcessor::converted) << w.p->getStatus();
    w.head.position = 48000 * 12 + 30000;
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->getConvertButton().getButtonText(), "Convert again");
    EXPECT_FALSE (w.editor->getConvertButton().isPrimary());
    EXPECT_EQ (w.editor->convertStatusText(), "Converted - plays in place");
    w.snapshot ("sarolin-convert-converted");

    // Moving pitch after a conversion.
    setParam (*w.p, sarolin::ids::pitch, 3.0f);
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->convertStatusText(), "Settings changed - Convert again");
    EXPECT_TRUE (w.editor->getConvertButton().isPrimary());
}

TEST (SarolinEditor, AnOfflineEngineIsShownInTheChipAndTheVoiceMenu)
{
    Window w (false);
    // Compared with the link's own text for the current state, so a change of wording there does
    // not break this test.
    EXPECT_EQ (w.editor->engineChipText(), tolva::EngineLink::statusText (w.p->engineState.load()));
    EXPECT_TRUE (w.p->getVoices().empty());
    w.snapshot ("sarolin-offline");
}

TEST (SarolinViews, GaugeTimesAndSegmentsReadAsTheyShould)
{
    // Seconds are rounded before they are split into minutes: 10 min 59.6 s becomes 660 s and
    // reads 11:00, never 10:60.
    EXPECT_EQ (sarolin::SpeechGauge::formatMinutes (10.0 + 59.6 / 60.0), "11:00");
    EXPECT_EQ (sarolin::SpeechGauge::formatMinutes (5.5), "5:30");
    EXPECT_EQ (sarolin::SpeechGauge::hintFor (12.5), "Plenty - more takes longer to train");
    EXPECT_EQ (sarolin::SpeechGauge::hintFor (0.0), "Aim for 5-10 minutes of clean dialogue");
    // 456000 samples at 48 kHz are 9.5 s, and 750.25 s are 12 minutes and 30.25 s; the fraction is
    // shown in hundredths.
    EXPECT_EQ (sarolin::formatRegionTime (48000.0, 48000 * 9 + 24000), "0:09.50");
    EXPECT_EQ (sarolin::formatRegionTime (48000.0, (juce::int64) (48000 * 750.25)), "12:30.25");

    float picked = -1.0f;
    tolva::Segmented one ({ "Only" }, { 7.0f }, [&] (float v) { picked = v; });
    one.setSize (100, 30);
    EXPECT_EQ (one.itemAt (99.0f), 0);
    tolva::Segmented four ({ "a", "b", "c", "d" }, { 1, 2, 3, 4 }, [&] (float v) { picked = v; });
    four.setSize (100, 30);
    EXPECT_EQ (four.itemAt (99.0f), 3);
    // Four items share 100 pixels, 25 each. x = 100 would give index 4, so it is held at the last
    // item, 3; x = 25 already belongs to the second item.
    EXPECT_EQ (four.itemAt (100.0f), 3);
    EXPECT_EQ (four.itemAt (25.0f), 1);

    sarolin::MenuPill pill;
    pill.setSize (200, 30);
    EXPECT_FLOAT_EQ (pill.textStart(), 16.5f);
}

TEST (SarolinEditor, TheCompareSwitchSetsItsParameterAndThePitchKnobLightsFromTheCentre)
{
    Window w;
    w.p->mode = SarolinProcessor::convert;
    w.editor->updateModeVisibility();
    // Points at the parameter's live atomic value, so each load below sees the latest click.
    auto* compare = w.p->getTree().getRawParameterValue (sarolin::ids::compare);
    tolva::Segmented* sw = nullptr;
    // The switch is recognised by type and exact bounds. Moving or resizing it in the editor's
    // layout means changing this rectangle too.
    for (auto* child : w.editor->getChildren())
        if (auto* s = dynamic_cast<tolva::Segmented*> (child); s != nullptr && s->getBounds() == juce::Rectangle<int> (572, 298, 160, 32))
            sw = s;
    ASSERT_NE (sw, nullptr);
    EXPECT_FLOAT_EQ (sw->getValue(), 0.0f); // "Converted" lit
    sw->mouseDown (mouseAt (*sw, { 10.0f, 16.0f })); // "Original"
    // Values run against the order of the items: the left end writes 1 and the right end writes 0.
    EXPECT_FLOAT_EQ (compare->load(), 1.0f);
    EXPECT_FLOAT_EQ (sw->getValue(), 1.0f);
    sw->mouseDown (mouseAt (*sw, { 159.0f, 16.0f }));
    EXPECT_FLOAT_EQ (compare->load(), 0.0f);

    // Pitch 0 lights the centre tick alone; +6 and -6 light the same number
    // of ticks on either side of it; a unipolar knob at the same place lights
    // everything from the start.
    auto& knob = w.editor->getPitchKnob();
    juce::LookAndFeel& lf = w.editor->getLookAndFeel();
    setParam (*w.p, sarolin::ids::pitch, 0.0f);
    // litTicks reads the knob straight after setParam with no pump in between, so the knob has to
    // follow its parameter at once.
    const int centre = litTicks (knob, lf);
    setParam (*w.p, sarolin::ids::pitch, 6.0f);
    const int up = litTicks (knob, lf);
    setParam (*w.p, sarolin::ids::pitch, -6.0f);
    const int down = litTicks (knob, lf);
    w.snapshot ("sarolin-convert-pitch-down");
    EXPECT_GT (centre, 0);
    // Counts are compared with the centre tick's own pixels, so the checks do not depend on how
    // large a tick is drawn.
    EXPECT_GT (up, 5 * centre);
    // The tolerance is a tenth of the count in whole pixels: 400 lit pixels would allow a
    // difference of 40.
    EXPECT_NEAR (up, down, up / 10);
    knob.getProperties().set ("bipolar", false);
    setParam (*w.p, sarolin::ids::pitch, 0.0f);
    EXPECT_GT (litTicks (knob, lf), 10 * centre);
    knob.getProperties().set ("bipolar", true);
}
