/*
 * Draws and drives a window with two pages, one for recording and training a voice and one for
 * capturing and converting a line. Clicks write state or request flags on the processor and mostly
 * wake its worker. A 20 Hz timer reads the processor back into button texts, enabled states and a
 * repaint, and handlers call that same callback to show their result at once. updateModeVisibility
 * picks the child components of the current page, while paint draws the matching labels and status
 * texts around them at fixed coordinates.
 */
#include "plugins/sarolin/editor/SarolinEditor.h"

#include "plugins/common/EngineChip.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/sarolin/SarolinParameters.h"

namespace
{
const juce::Colour background (0xff0b0b0d), textColour (0xffe6e6ea), softText (0xffa2a2ac), dimText (0xff8e8e98), faint (0xff6e6e7c),
    amber (0xffe8b84a), line (0xff2e2a22), ruleDot (0xff5c4a22), well (0xff08080a), errorRed (0xffff7a6a),
    menuBackground (0xff141417), outlineColour (0xff2a2a30);

// Centred on x = 380, the middle of the 760 wide window. It leaves 10 pixels to the square dots
// that paint draws on either side, which end at 354.5 and start again at 405.5.
const juce::Rectangle<float> logoArea { 364.5f, 66.0f, 31.0f, 50.0f };
// Listed voices take menu ids counting up from 1, so this id stays distinct while the list holds
// fewer than 1000 voices.
constexpr int newVoiceId = 1000;

// The unit grows with the time so that the figure stays short: 80 gives "About 80 s left", 600
// gives "About 10 min left" and 5,400 gives "About 1.5 h left".
juce::String timeLeftText (double seconds)
{
    if (seconds < 90.0)
        return "About " + juce::String (juce::roundToInt (seconds)) + " s left";
    if (seconds < 5400.0)
        return "About " + juce::String (juce::roundToInt (seconds / 60.0)) + " min left";
    return "About " + juce::String (seconds / 3600.0, 1) + " h left";
}
} // namespace

// ---- Look and feel ---------------------------------------------------------

SarolinLookAndFeel::SarolinLookAndFeel()
{
    setColour (juce::BubbleComponent::backgroundColourId, menuBackground);
    setColour (juce::BubbleComponent::outlineColourId, outlineColour);
    setColour (juce::TooltipWindow::textColourId, textColour);
    setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, amber.withAlpha (0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, background);
}

// Adds a centre-zero style to the shared knob. Sliders marked small, or not marked bipolar, go
// straight to the base class; the others get their lit ticks drawn here, so a value at the centre
// lights the middle tick alone.
void SarolinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                                           float endAngle, juce::Slider& slider)
{
    const auto& props = slider.getProperties();
    if ((bool) props.getWithDefault ("small", false) || ! (bool) props.getWithDefault ("bipolar", false))
    {
        CorvaneLookAndFeel::drawRotarySlider (g, x, y, width, height, position, startAngle, endAngle, slider);
        return;
    }
    // The shared knob with every tick unlit (its ticks are the only thing the
    // position draws), then the lit ones over them, from the centre to the value.
    CorvaneLookAndFeel::drawRotarySlider (g, x, y, width, height, -1.0f, startAngle, endAngle, slider);
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    // Lengths below are in units of a knob 200 across, so a 116 pixel square gives 0.58 pixels per
    // unit and the ticks scale with the knob.
    const auto u = (float) juce::jmin (width, height) / 200.0f;
    // The lit range lies between the centre and the value, whichever side that is on: position
    // 0.75 lights ticks 20 to 30. The small margin keeps a tick lit when rounding puts it a hair
    // outside the range.
    const float low = juce::jmin (0.5f, position) - 0.0001f, high = juce::jmax (0.5f, position) + 0.0001f;
    for (int i = 0; i <= 40; ++i)
    {
        const float at = (float) i / 40.0f;
        const bool lit = i == 20 || (at >= low && at <= high);
        const auto ang = juce::degreesToRadians (tolva::knobTickDegrees (tolva::KnobSweep::wide, i, 40));
        // Every fifth tick is longer, reaching from 80 to 95 units instead of 89.
        const auto outer = (i % 5 == 0 ? 95.0f : 89.0f) * u;
        if (! lit)
            continue;
        g.setColour (amber);
        // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y, as y
        // grows downwards on screen.
        g.drawLine ({ { cx + std::sin (ang) * 80.0f * u, cy - std::cos (ang) * 80.0f * u }, { cx + std::sin (ang) * outer, cy - std::cos (ang) * outer } },
                    2.0f * u);
    }
}

// ---- Editor ----------------------------------------------------------------

SarolinEditor::SarolinEditor (SarolinProcessor& p)
    : tolva::KitEditor (p), processor (p), regionView (p), speechGauge (p),
      pageSwitch ({ "Learn", "Convert" }, { 0.0f, 1.0f },
                  [this] (float v) {
                      // The switch reports 0 for Learn and 1 for Convert, so the split is at one
                      // half. The choice is stored on the processor, which outlives the editor, so
                      // a reopened window returns to the same page.
                      processor.mode = v > 0.5f ? SarolinProcessor::convert : SarolinProcessor::learn;
                      updateModeVisibility();
                  }),
      epochsSwitch ({ "100", "200", "300", "500" }, { 100.0f, 200.0f, 300.0f, 500.0f },
                    [this] (float v) { processor.trainEpochs = juce::roundToInt (v); }),
      compareSwitch (*p.getTree().getParameter (sarolin::ids::compare), { "Original", "Converted" }, { 1.0f, 0.0f })
{
    setLookAndFeel (&lookAndFeel);
    titleTypeface = tolva::makeTitleTypeface();
    auto& tree = p.getTree();

    voicePill.onClick = [this] { showVoiceMenu(); };
    takePill.onClick = [this] { showTakeMenu(); };
    addAndMakeVisible (voicePill);

    nameField.setFont (tolva::getFont (13.0f, true));
    nameField.setIndents (14, 0);
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setTextToShowWhenEmpty ("Actor or character name, then Enter", faint);
    nameField.setColour (juce::TextEditor::backgroundColourId, background);
    nameField.setColour (juce::TextEditor::outlineColourId, amber.withAlpha (0.6f));
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, amber);
    nameField.setColour (juce::TextEditor::textColourId, textColour);
    nameField.onReturnKey = [this] { commitVoiceName(); };
    // Escape drops the typed text and brings the pill back without touching the selected voice.
    nameField.onEscapeKey = [this] {
        nameField.setVisible (false);
        voicePill.setVisible (true);
    };
    // Clicking elsewhere commits the name like Enter does. Hiding the field after Enter or Escape
    // takes its focus away too, and the visibility test keeps that from committing a second time
    // or committing a name that was just dropped.
    nameField.onFocusLost = [this] {
        if (nameField.isVisible())
            commitVoiceName();
    };
    // Added hidden: the field shares its bounds with voicePill, and one of the two is shown at a
    // time.
    addChildComponent (nameField);

    pageSwitch.setCapitals (true);
    addAndMakeVisible (pageSwitch);

    learnButton.setRecordDot (true);
    captureButton.setRecordDot (true);
    learnButton.onClick = [this] { learnClicked(); };
    clearRecordingsButton.onClick = [this] { clearRecordingsClicked(); };
    trainButton.onClick = [this] { trainClicked(); };
    captureButton.onClick = [this] { captureClicked(); };
    convertButton.onClick = [this] { convertClicked(); };
    clearButton.onClick = [this] { processor.clearRegion(); };

    tolva::styleKnob (pitchKnob, tolva::KnobSweep::wide);
    pitchKnob.setMouseDragSensitivity (220);
    pitchKnob.getProperties().set ("unit", "st");
    pitchKnob.getProperties().set ("noName", true);
    // Read by drawRotarySlider above, which then lights the ticks from the centre outwards.
    pitchKnob.getProperties().set ("bipolar", true);
    pitchKnob.setDoubleClickReturnValue (true, 0.0);
    pitchKnob.setName ("Pitch");
    pitchAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (sarolin::ids::pitch), pitchKnob);

    // Shared setup for the four horizontal sliders. Their captions and values are painted by the
    // editor, not by the sliders, so each value change must repaint the editor; otherwise the
    // number would lag behind the thumb until the next timer tick.
    const auto linear = [this, &tree] (juce::Slider& s, const char* id, double reset, std::unique_ptr<juce::SliderParameterAttachment>& a) {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setDoubleClickReturnValue (true, reset);
        a = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (id), s);
        s.onValueChange = [this] { repaint(); };
    };
    linear (likenessSlider, sarolin::ids::indexRate, 75.0, likenessAttachment);
    linear (protectSlider, sarolin::ids::protect, 33.0, protectAttachment);
    linear (mixSlider, sarolin::ids::mix, 100.0, mixAttachment);
    linear (outputSlider, sarolin::ids::output, 0.0, outputAttachment);

    // The components of both pages start hidden, as many of them occupy the same area.
    // updateModeVisibility below shows those of the current page.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &speechGauge, &learnButton, &clearRecordingsButton, &epochsSwitch, &trainButton, &regionView, &captureButton,
             &convertButton, &clearButton, &compareSwitch, &pitchKnob, &likenessSlider, &protectSlider, &takePill, &mixSlider,
             &outputSlider })
        addChildComponent (c);

    // Setting the size runs resized, which places the children. The direct timerCallback at the
    // end fills in texts and enabled states, so the window does not wait 50 ms for the first tick
    // with blank labels.
    setSize (760, 496);
    updateModeVisibility();
    startTimerHz (20);
    timerCallback();
}

SarolinEditor::~SarolinEditor()
{
    *alive = false;
    // The component must let go of lookAndFeel before that object is destroyed, or it would be
    // left with a dangling pointer.
    setLookAndFeel (nullptr);
}

// The layout is fixed for 760 x 496 with margins of 28, so the right edge is at 732. The two pages
// overlap on purpose: speechGauge and regionView both start at (28, 160). The paint methods repeat
// many of these coordinates, so moving a control usually means moving the text or panel drawn near
// it as well.
void SarolinEditor::resized()
{
    voicePill.setBounds (28, 108, 268, 36);
    nameField.setBounds (28, 108, 268, 36);
    pageSwitch.setBounds (552, 110, 180, 32);
    speechGauge.setBounds (28, 160, 236, 318);
    learnButton.setBounds (284, 192, 140, 36);
    clearRecordingsButton.setBounds (284, 420, 140, 30);
    epochsSwitch.setBounds (472, 214, 244, 30);
    trainButton.setBounds (472, 380, 244, 36);
    regionView.setBounds (28, 160, 704, 124);
    captureButton.setBounds (28, 298, 124, 32);
    convertButton.setBounds (160, 298, 124, 32);
    clearButton.setBounds (292, 298, 72, 32);
    compareSwitch.setBounds (572, 298, 160, 32);
    pitchKnob.setBounds (44, 362, 116, 116);
    likenessSlider.setBounds (196, 380, 268, 14);
    protectSlider.setBounds (196, 420, 268, 14);
    takePill.setBounds (196, 446, 268, 30);
    mixSlider.setBounds (500, 380, 232, 14);
    outputSlider.setBounds (500, 420, 232, 14);
}

// Brings the window in line with the processor's mode, whichever side changed it: the page switch,
// or commitVoiceName moving to Learn.
void SarolinEditor::updateModeVisibility()
{
    const bool learnPage = processor.mode.load() == SarolinProcessor::learn;
    const float value = learnPage ? 0.0f : 1.0f;
    // Written only when it differs, so a change that began at the switch does not set it again.
    if (std::abs (pageSwitch.getValue() - value) > 0.001f)
        pageSwitch.setValue (value);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &speechGauge, &learnButton, &clearRecordingsButton, &epochsSwitch, &trainButton })
        c->setVisible (learnPage);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &regionView, &captureButton, &convertButton, &clearButton, &compareSwitch,
                                                                        &pitchKnob, &likenessSlider, &protectSlider, &takePill, &mixSlider,
                                                                        &outputSlider })
        c->setVisible (! learnPage);
    repaint();
}

// ---- Handlers --------------------------------------------------------------

void SarolinEditor::learnClicked()
{
    // Toggles from the processor's own flag rather than from the button's look, which can be up to
    // one timer tick old.
    processor.setLearn (! processor.learnActive.load());
    timerCallback();
}

void SarolinEditor::clearRecordingsClicked()
{
    // Learn goes off before the clear is requested. exchange returns the previous value, so this
    // first wake is sent only if Learn was really on.
    if (processor.learnActive.exchange (false))
        processor.wakeWorker();
    processor.clearClipsRequested = true;
    processor.wakeWorker();
    timerCallback();
}

// The order of the cases matters. A running training is cancelled whatever Learn is doing;
// otherwise an active Learn refuses the click with a status message and returns without waking the
// worker; only then is a training requested. The timer disables the button while Learn is on, so
// the refusal covers a click that arrives before the button has caught up.
void SarolinEditor::trainClicked()
{
    if (processor.getCurrentVoice().isTraining())
        processor.cancelTrainingRequested = true;
    else if (processor.learnActive.load())
    {
        processor.setStatus ("Stop Learn before training.");
        timerCallback();
        return;
    }
    else
        processor.trainRequested = true;
    processor.wakeWorker();
    timerCallback();
}

// One button with three meanings. While capturing it stops and asks for a conversion; while armed
// it disarms, falling back to captured if an earlier line is still held and to idle if not; in the
// remaining states it arms a new capture.
void SarolinEditor::captureClicked()
{
    // Not const, because a failed compare_exchange_strong writes the value it found into this
    // variable.
    int state = processor.captureState.load();
    if (state == SarolinProcessor::capturing)
    {
        // Stopping takes effect once at least one sample has arrived. The exchange succeeds only
        // if the state is still capturing, so if another thread has moved it on since the load,
        // the click neither overwrites that state nor requests a conversion.
        if (processor.capturedSamples.load() > 0 && processor.captureState.compare_exchange_strong (state, SarolinProcessor::captured))
        {
            processor.convertRequested = true;
            processor.wakeWorker();
        }
    }
    else if (state == SarolinProcessor::armed)
        processor.captureState.compare_exchange_strong (state, processor.capturedSamples.load() > 0 ? SarolinProcessor::captured
                                                                                                     : SarolinProcessor::idle);
    else
        processor.armCapture();
    timerCallback();
}

// During a conversion the click only raises the cancel flag. Otherwise it needs captured audio,
// and with none it does nothing but refresh the window.
void SarolinEditor::convertClicked()
{
    if (processor.captureState.load() == SarolinProcessor::converting)
        processor.cancelRequested = true;
    else if (processor.capturedSamples.load() > 0)
    {
        // Lowered before the new request goes up, so a cancel from an earlier run is not still
        // standing when the worker looks at the request.
        processor.cancelRequested = false;
        processor.convertRequested = true;
        processor.wakeWorker();
    }
    timerCallback();
}

// Ends the naming started in handleVoiceMenu. A name that is empty after sanitising just closes
// the field and keeps the current voice; any other name is selected and the window turns to the
// Learn page, where speech for it can be collected.
void SarolinEditor::commitVoiceName()
{
    const auto name = sarolin::sanitiseVoiceName (nameField.getText());
    nameField.setVisible (false);
    voicePill.setVisible (true);
    if (name.isNotEmpty())
    {
        processor.selectVoice (name);
        processor.mode = SarolinProcessor::learn;
        updateModeVisibility();
    }
    timerCallback();
}

// Lists the voices with ids from 1, since JUCE reports 0 for a menu closed without a choice. The
// callback keeps its own copy of the list, so the chosen id still points at the row the user saw
// even if the processor's voices change while the menu is open.
void SarolinEditor::showVoiceMenu()
{
    const auto list = processor.getVoices();
    const auto current = processor.getVoice();
    juce::PopupMenu menu;
    int id = 1;
    for (const auto& v : list)
    {
        const juce::String state = v.isTraining() ? juce::String ("training")
                                                  : (v.ready ? juce::String ("trained") : juce::String (v.minutes, 1) + " min, not trained");
        menu.addItem (id++, v.name + "   " + state, true, v.name == current);
    }
    // A disabled row that explains the empty list. It cannot be picked, and handleVoiceMenu would
    // ignore its negative id anyway.
    if (list.empty())
        menu.addItem (-1, processor.engineOnline.load() ? "No voices yet" : "Engine not running", false, false);
    menu.addSeparator();
    menu.addItem (newVoiceId, "New voice...");
    // The menu answers later, possibly after the editor has been closed. The callback therefore
    // tests this weak pointer before it uses any member.
    std::weak_ptr<bool> weak = alive;
    tolva::showMenu (menu, voicePill, juce::PopupMenu::Options().withMinimumWidth (voicePill.getWidth()),
                     [this, weak, list] (int result) {
                         if (weak.expired())
                             return;
                         handleVoiceMenu (result, list);
                     });
}

void SarolinEditor::handleVoiceMenu (int result, const std::vector<sarolin::VoiceInfo>& list)
{
    if (result == newVoiceId)
    {
        voicePill.setVisible (false);
        nameField.clear();
        nameField.setVisible (true);
        // A hidden component cannot take the keyboard focus, so the field has to be made visible
        // first.
        nameField.grabKeyboardFocus();
        return;
    }
    // Ids are one higher than list positions: result 3 selects list[2]. A dismissed menu returns 0
    // and falls through without a change.
    if (result >= 1 && result <= (int) list.size())
    {
        processor.selectVoice (list[(std::size_t) result - 1].name);
        timerCallback();
        repaint();
    }
}

// Offers the final model and the saved epochs of the current voice. Id 1 is the final model, and
// an epoch gets its number plus 100, so epoch 50 has id 150 and cannot collide with id 1. A saved
// epoch equal to the final one is left out, as the first row already names it.
void SarolinEditor::showTakeMenu()
{
    const auto v = processor.getCurrentVoice();
    const int shot = processor.snapshot.load();
    juce::PopupMenu menu;
    menu.addItem (1, "Final model" + (v.epochs >= 1 ? " (epoch " + juce::String (v.epochs) + ")" : juce::String()), true, shot == 0);
    if (! v.snapshots.empty())
    {
        menu.addSeparator();
        for (const int e : v.snapshots)
            if (e != v.epochs)
                menu.addItem (e + 100, "Epoch " + juce::String (e), true, e == shot);
    }
    std::weak_ptr<bool> weak = alive;
    tolva::showMenu (menu, takePill, juce::PopupMenu::Options().withMinimumWidth (takePill.getWidth()),
                     [this, weak] (int result) {
                         if (! weak.expired())
                             handleTakeMenu (result);
                     });
}

// Reverses the ids of showTakeMenu: 1 stores 0, which stands for the final model, and 150 stores
// epoch 50. A dismissed menu matches neither case and keeps the choice.
void SarolinEditor::handleTakeMenu (int result)
{
    if (result == 1)
        processor.snapshot = 0;
    else if (result >= 100)
        processor.snapshot = result - 100;
    timerCallback();
    repaint();
}

// ---- Timer -----------------------------------------------------------------

void SarolinEditor::timerCallback()
{
    // One copy of the voice and one read of each main state serve the whole tick, so the button
    // texts and enabled states below are worked out from the same values.
    const auto v = processor.getCurrentVoice();
    const bool busy = v.isTraining();
    // Pending audio is in seconds and the voice's total in minutes, so 90 pending seconds count as
    // 1.5 minutes. Any amount above zero counts as speech.
    const bool speech = processor.pendingSeconds.load() / 60.0 + v.minutes > 0.0;
    const bool learnOn = processor.learnActive.load();
    const int state = processor.captureState.load();
    const int shot = processor.snapshot.load();

    voicePill.text = v.name;
    takePill.text = shot != 0 ? "Epoch " + juce::String (shot) : juce::String ("Final model");
    voicePill.repaint();
    takePill.repaint();

    const float epochs = (float) processor.trainEpochs.load();
    // Follows a value changed elsewhere, for instance before this window was opened, and leaves
    // the switch alone when it already agrees.
    if (std::abs (epochsSwitch.getValue() - epochs) > 0.001f)
        epochsSwitch.setValue (epochs);

    learnButton.setButtonText (learnOn ? "Stop" : "Learn");
    learnButton.setActive (learnOn);
    learnButton.setEnabled (v.name.isNotEmpty() && ! busy);

    // Reuses the Learn button's enabled state (a voice is chosen and not training), so this line
    // must stay after the one that sets it. There must also be something to clear, stored or
    // pending.
    clearRecordingsButton.setEnabled (learnButton.isEnabled() && (v.minutes > 0.0f || processor.pendingSeconds.load() > 0.0));

    trainButton.setButtonText (busy ? "Cancel training" : (v.ready ? "Train again" : "Train"));
    // Cancelling stays possible throughout a training, even with the engine offline. Starting one
    // needs speech, Learn switched off and the engine online.
    trainButton.setEnabled (busy || (speech && ! learnOn && processor.engineOnline.load()));
    // Highlighted for a first training only; a voice that already has a model offers "Train again"
    // without the emphasis.
    trainButton.setPrimary (! busy && ! v.ready && speech);
    epochsSwitch.setEnabled (! busy);

    captureButton.setButtonText (state == SarolinProcessor::armed ? "Armed" : (state == SarolinProcessor::capturing ? "Stop" : "Capture"));
    captureButton.setActive (state == SarolinProcessor::armed || state == SarolinProcessor::capturing);

    const int length = processor.regionLength.load();
    convertButton.setButtonText (state == SarolinProcessor::converting ? "Cancel"
                                                                        : (state == SarolinProcessor::converted ? "Convert again" : "Convert"));
    // While converting, the button is the way to cancel and stays enabled. Otherwise it needs a
    // region, a trained voice and no capture armed or running.
    convertButton.setEnabled (state == SarolinProcessor::converting
                              || (length > 0 && state != SarolinProcessor::armed && state != SarolinProcessor::capturing && v.ready));
    // Highlighted when converting would give something new: a fresh capture, a failed attempt, or
    // settings changed since.
    convertButton.setPrimary (state != SarolinProcessor::converting && v.ready
                              && (state == SarolinProcessor::captured || state == SarolinProcessor::failed || processor.settingsChanged()));

    // Also enabled while armed, when there may be no region yet.
    clearButton.setEnabled (length > 0 || state == SarolinProcessor::armed || state == SarolinProcessor::capturing);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &learnButton, &clearRecordingsButton, &trainButton, &captureButton,
                                                                        &convertButton, &clearButton, &regionView })
        c->repaint();
    repaint();
}

// ---- Texts -----------------------------------------------------------------

juce::String SarolinEditor::engineChipText() const
{
    // Three cases: online with a voice names the device, online without one points to the setup,
    // and offline shows the link's own status text. The escaped bytes are a middle dot in UTF-8,
    // so the text must go through fromUTF8; a plain juce::String expects ASCII.
    if (processor.engineOnline.load())
        return processor.voiceAvailable.load() ? juce::String::fromUTF8 ("Engine \xc2\xb7 ") + processor.getEngineDevice()
                                               : juce::String::fromUTF8 ("Engine: Start menu > Tolva > Sarolin setup (once)");
    return tolva::EngineLink::statusText (processor.engineState.load());
}

// The first matching case wins, so a voice being trained again reads "Training..." although it
// already has a model. An epoch count below 1 is shown as imported, and the minutes are left out
// when there are none, as in "Trained", "300 epochs", "12.5 min of speech" joined by dots.
juce::String SarolinEditor::voiceSummaryText() const
{
    const auto v = processor.getCurrentVoice();
    if (v.name.isEmpty())
        return "Choose a voice, or make a new one for an actor.";
    if (v.isTraining())
        return "Training...";
    if (v.ready)
        return juce::String::fromUTF8 ("Trained \xc2\xb7 ") + (v.epochs < 1 ? juce::String ("imported") : juce::String (v.epochs) + " epochs")
               + (v.minutes > 0.0f ? juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (v.minutes, 1) + " min of speech" : juce::String());
    return "Not trained yet - collect speech in Learn, then Train.";
}

// Chooses one text by priority: the progress of a running conversion, then the processor's status
// message, then a text for the state. Idle and failed have no text of their own, so without a
// message the result is empty.
juce::String SarolinEditor::convertStatusText() const
{
    const int state = processor.captureState.load();
    if (state == SarolinProcessor::converting)
        return "Converting  " + juce::String (juce::roundToInt (processor.jobProgress.load() * 100.0f)) + " %";
    const auto message = processor.getStatus();
    if (message.isNotEmpty())
        return message;
    switch (state)
    {
        case SarolinProcessor::armed: return "Waiting for playback";
        case SarolinProcessor::capturing:
            // Frames divided by the host rate: 96,000 frames at 48 kHz read "Capturing 2.0 s".
            return "Capturing " + juce::String ((double) processor.regionLength.load() / processor.getHostRate(), 1) + " s";
        case SarolinProcessor::captured: return "Captured - press Convert";
        case SarolinProcessor::converted:
            // Checked before the playback text, so a converted line made with other settings is
            // announced as outdated even while it plays.
            if (processor.settingsChanged())
                return "Settings changed - Convert again";
            return processor.playingConverted.load() ? "Playing the converted line" : "Converted - plays in place";
        default: return {};
    }
}

// Fills all four outputs for the training panel. progress stays 0 unless a training runs, and busy
// tells paintLearnPage whether to draw the bar.
void SarolinEditor::trainingTexts (juce::String& title, juce::String& detail, float& progress, bool& busy) const
{
    const auto v = processor.getCurrentVoice();
    busy = v.isTraining();
    progress = 0.0f;
    if (busy)
    {
        title = v.trainingMessage.isNotEmpty() ? v.trainingMessage : juce::String ("Starting");
        progress = juce::jlimit (0.0f, 1.0f, v.trainingProgress);
        juce::String id;
        int epoch = -1;
        double start = 0.0;
        processor.getTrainingWatch (id, epoch, start);
        juce::String estimate = "Working out the time left...";
        // An estimate needs a watch that belongs to this training and at least one epoch finished
        // since the watch began, which also keeps the divisor below from being zero.
        if (v.trainingId == id && epoch >= 0 && epoch < v.trainingEpoch && v.trainingTotal > 0)
        {
            // Average time per epoch since the watch began, times the epochs left. With 300 s for
            // epochs 10 to 20 of 300, that is 30 s x 280 = 8,400 s, shown as "About 2.3 h left".
            const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
            estimate = timeLeftText ((now - start) / (v.trainingEpoch - epoch) * (v.trainingTotal - v.trainingEpoch));
        }
        // "...": no full stop after the ellipsis.
        detail = estimate + (estimate.endsWith ("...") ? " " : ". ") + "You can close the plugin - training continues in the engine.";
    }
    else if (v.trainingState == "error")
    {
        // Tested before the ready case, so a voice that still has an older model shows the error
        // and not "Ready to convert".
        title = "Training stopped";
        detail = v.trainingMessage;
    }
    else if (v.ready)
    {
        title = "Ready to convert";
        detail = (v.trained == "imported" ? juce::String ("Imported model.") : "Trained " + v.trained + ".") + " Train again after adding speech.";
    }
    else if (processor.pendingSeconds.load() / 60.0 + v.minutes > 0.0)
    {
        title = "Ready to train";
        detail = "Uses the GPU in the engine. Expect roughly 30-60 minutes for 300 epochs on 10 minutes of speech.";
    }
    else
    {
        title = "Nothing to train yet";
        detail = "Collect speech with Learn first.";
    }
}

// ---- Paint -----------------------------------------------------------------

void SarolinEditor::paint (juce::Graphics& g)
{
    // The background goes first because everything after it is drawn on top. The page comes last
    // and follows the same mode that updateModeVisibility uses for the children.
    g.fillAll (background);
    paintTitle (g);

    g.setColour (line);
    // Two hairlines mirrored around x = 380, leaving the gap for the logo. The dots are 5 high
    // from 88.5, so their middle at 91 matches that of the 1 pixel line.
    g.fillRect (28.0f, 90.5f, 321.5f, 1.0f);
    g.fillRect (410.5f, 90.5f, 321.5f, 1.0f);
    g.setColour (ruleDot);
    g.fillRect (349.5f, 88.5f, 5.0f, 5.0f);
    g.fillRect (405.5f, 88.5f, 5.0f, 5.0f);

    paintEngineChip (g);
    paintVoiceSummary (g);
    if (processor.mode.load() == SarolinProcessor::convert)
        paintConvertPage (g);
    else
        paintLearnPage (g);
}

// Runs after the children have painted, so the logo stays on top of them.
void SarolinEditor::paintOverChildren (juce::Graphics& g)
{
    tolva::drawMakerLogo (*this, g, logoArea);
}

void SarolinEditor::paintTitle (juce::Graphics& g)
{
    tolva::drawPluginTitle (g, titleTypeface, "Sarolin", amber);
}

void SarolinEditor::paintEngineChip (juce::Graphics& g)
{
    const bool online = processor.engineOnline.load();
    // A voice counts as available only while the engine is online, so a value left from before a
    // disconnect does not light the chip.
    tolva::drawEngineChip (g, { 472.0f, 30.0f, 260.0f, 28.0f }, { well, amber, outlineColour, textColour, softText }, online,
                           online && processor.voiceAvailable.load(), processor.engineState.load(), engineChipText());
}

void SarolinEditor::paintVoiceSummary (juce::Graphics& g)
{
    const auto v = processor.getCurrentVoice();
    g.setColour (v.name.isEmpty() ? dimText : (v.isTraining() ? amber : (v.ready ? softText : dimText)));
    g.setFont (tolva::getFont (11.0f));
    g.drawFittedText (voiceSummaryText(), { 310, 110, 232, 32 }, juce::Justification::centredLeft, 2, 0.85f);
}

void SarolinEditor::paintLearnPage (juce::Graphics& g)
{
    const bool learnOn = processor.learnActive.load();
    // Tied to Learn being on, so a flag left set after stopping does not keep the lamp lit.
    const bool hearing = learnOn && processor.hearingSpeech.load();
    g.setColour (dimText);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.drawText ("RECORD", juce::Rectangle<float> (284.0f, 166.0f, 160.0f, 14.0f), juce::Justification::centredLeft, false);

    g.setColour (hearing ? amber : juce::Colour (0xff1e1e23));
    g.fillEllipse (286.0f, 246.0f, 10.0f, 10.0f);
    if (hearing)
    {
        g.setColour (amber.withAlpha (0.3f));
        g.drawEllipse (283.0f, 243.0f, 16.0f, 16.0f, 1.5f);
    }
    g.setFont (tolva::getFont (11.5f));
    g.setColour (learnOn ? textColour : softText);
    g.drawText (! learnOn ? "Not recording" : (hearing ? "Hearing speech" : "Waiting for speech"), juce::Rectangle<float> (304.0f, 242.0f, 140.0f, 18.0f),
                juce::Justification::centredLeft, true);

    const double pass = processor.passSeconds.load();
    g.setFont (tolva::getFont (10.5f));
    g.setColour (dimText);
    // The total of the pass stays readable after Learn stops, until it returns to zero.
    if (learnOn || pass > 0.0)
        g.drawText ("+" + juce::String (pass / 60.0, 1) + " min this pass", juce::Rectangle<float> (284.0f, 266.0f, 160.0f, 16.0f),
                    juce::Justification::centredLeft, true);
    g.drawFittedText ("Press Learn and play the actor's clean dialogue. Pauses are skipped; avoid music and other voices under it.",
                      { 284, 292, 156, 112 }, juce::Justification::topLeft, 7, 0.9f);

    // The training panel.
    const juce::Rectangle<float> panel (456.0f, 160.0f, 276.0f, 318.0f);
    // The gradient runs from y = 160 to 478, the top and bottom of the panel, and must move with
    // it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff131314), 0.0f, 160.0f, juce::Colour (0xff080809), 0.0f, 478.0f, false));
    g.fillRoundedRectangle (panel, 10.0f);
    g.setColour (amber.withAlpha (0.12f));
    g.fillRect (466.0f, 161.0f, 256.0f, 1.0f);
    g.setColour (juce::Colours::black);
    // Inset by half a pixel so that the 1 pixel stroke falls inside the panel's edge instead of
    // straddling it.
    g.drawRoundedRectangle ({ 456.5f, 160.5f, 275.0f, 317.0f }, 10.0f, 1.0f);

    g.setColour (dimText);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.drawText ("TRAIN", juce::Rectangle<float> (472.0f, 166.0f, 200.0f, 22.0f), juce::Justification::centredLeft, false);
    g.setColour (softText);
    g.setFont (tolva::getFont (11.0f));
    g.drawText ("Epochs", juce::Rectangle<float> (472.0f, 194.0f, 120.0f, 16.0f), juce::Justification::centredLeft, false);
    g.setColour (dimText);
    g.setFont (tolva::getFont (10.0f));
    g.drawText ("300 recommended", juce::Rectangle<float> (596.0f, 194.0f, 120.0f, 16.0f), juce::Justification::centredRight, false);

    juce::String title, detail;
    float progress = 0.0f;
    bool busy = false;
    trainingTexts (title, detail, progress, busy);
    const bool failedTraining = processor.getCurrentVoice().trainingState == "error";
    g.setColour (failedTraining ? errorRed : textColour);
    g.setFont (tolva::getFont (13.0f, true));
    g.drawFittedText (title, { 472, 262, 244, 20 }, juce::Justification::centredLeft, 1, 0.85f);
    int detailTop = 288;
    if (busy)
    {
        tolva::drawTrack (g, { 472.0f, 288.0f, 244.0f, 5.0f }, 2.5f, well);
        g.setColour (amber);
        // At least 5 wide, the height of the bar, so the rounded ends keep their shape: a progress
        // of 0.01 would otherwise give 2.4 pixels.
        g.fillRoundedRectangle ({ 472.0f, 288.0f, juce::jmax (progress * 244.0f, 5.0f), 5.0f }, 2.5f);
        detailTop = 302;
    }
    g.setColour (dimText);
    g.setFont (tolva::getFont (10.5f));
    // The height is worked out from the top, so the text ends at 370 in both cases, 10 above the
    // Train button: 82 high from 288, or 68 high from 302 when the bar takes the space above.
    g.drawFittedText (detail, { 472, detailTop, 244, 370 - detailTop }, juce::Justification::topLeft, 4, 0.9f);

    const auto message = processor.getStatus();
    if (message.isNotEmpty())
    {
        g.setColour (errorRed);
        g.drawFittedText (message, { 472, 424, 244, 48 }, juce::Justification::topLeft, 3, 0.9f);
    }
}

// Fills the gap between Clear, which ends at 364, and the compare switch, which starts at 572,
// with 12 pixels free on each side. A running conversion gets one line of text above a progress
// bar; in other states the text may take two lines.
void SarolinEditor::paintConvertStatus (juce::Graphics& g)
{
    const int state = processor.captureState.load();
    g.setFont (tolva::getFont (11.0f));
    if (state == SarolinProcessor::converting)
    {
        tolva::drawTrack (g, { 376.0f, 320.0f, 184.0f, 4.0f }, 2.0f, well);
        g.setColour (amber);
        g.fillRoundedRectangle ({ 376.0f, 320.0f, juce::jmax (processor.jobProgress.load() * 184.0f, 4.0f), 4.0f }, 2.0f);
        g.setColour (textColour);
        g.drawText (convertStatusText(), juce::Rectangle<float> (376.0f, 298.0f, 184.0f, 18.0f), juce::Justification::centredLeft, true);
        return;
    }
    const bool isMessage = processor.getStatus().isNotEmpty();
    // Red needs both a message and the failed state, so a notice given in another state keeps the
    // soft colour.
    g.setColour (isMessage && state == SarolinProcessor::failed ? errorRed : softText);
    g.drawFittedText (convertStatusText(), { 376, 298, 184, 32 }, juce::Justification::centredLeft, 2, 0.85f);
}

// Places name and value just above a slider, the value right-aligned to its end. The position
// comes from the slider's bounds, so captions follow when resized is changed: a slider at y = 380
// has its caption from 364 to 378.
void SarolinEditor::paintSliderCaption (juce::Graphics& g, const juce::Slider& s, const juce::String& name, const juce::String& value)
{
    g.setFont (tolva::getFont (11.0f));
    g.setColour (softText);
    g.drawText (name, juce::Rectangle<float> ((float) s.getX(), (float) s.getY() - 16.0f, 160.0f, 14.0f), juce::Justification::centredLeft, false);
    g.setColour (textColour);
    g.drawText (value, juce::Rectangle<float> ((float) s.getRight() - 100.0f, (float) s.getY() - 16.0f, 100.0f, 14.0f),
                juce::Justification::centredRight, false);
}

void SarolinEditor::paintConvertPage (juce::Graphics& g)
{
    paintConvertStatus (g);
    // The pitch labels hang on the knob's bounds in the same way.
    const auto k = pitchKnob.getBounds().toFloat();
    g.setColour (softText);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.drawText ("PITCH", juce::Rectangle<float> (k.getX(), k.getY() - 16.0f, k.getWidth(), 14.0f), juce::Justification::centred, false);
    g.setColour (dimText);
    g.setFont (tolva::getFont (10.0f));
    g.drawText ("semitones", juce::Rectangle<float> (k.getX() - 10.0f, k.getBottom() - 4.0f, k.getWidth() + 20.0f, 12.0f),
                juce::Justification::centred, false);

    // These sliders already hold percentages, so the value is rounded but not scaled: 74.6 reads
    // "75 %".
    const auto percent = [] (const juce::Slider& s) { return juce::String (juce::roundToInt (s.getValue())) + " %"; };
    paintSliderCaption (g, likenessSlider, "Likeness", percent (likenessSlider));
    paintSliderCaption (g, protectSlider, "Protect consonants", percent (protectSlider));
    paintSliderCaption (g, mixSlider, "Mix", percent (mixSlider));
    paintSliderCaption (g, outputSlider, "Output", juce::String (outputSlider.getValue(), 1) + " dB");
}
