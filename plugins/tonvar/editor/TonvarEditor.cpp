/*
 * Builds the equaliser window at fixed pixel positions and keeps it in step with the parameter
 * tree. The knobs, output, gain scale, auto gain and bypass are bound by attachments; the band
 * switch and the shape, slope, processing and analyser buttons write through setParameter and get
 * their lit state back from syncControls. A 30 Hz timer runs the meters, that sync and the graph,
 * so a change made by the host shows up just as a click does. One strip of controls serves all
 * five bands, and selectBand rebinds it.
 */
#include "plugins/tonvar/editor/TonvarEditor.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/MakerLogo.h"

using namespace tolva;

namespace
{
// Indexed by the band's type value, in the same order as the cases of makeShapeIcon.
const char* const shapeNames[] = { "Low cut", "Low shelf", "Bell", "Notch", "High shelf", "High cut" };

// A drag of 200 pixels covers the knob's full range, and the false argument keeps modifier keys
// from swapping the drag into velocity mode.
void configureKnob (juce::Slider& knob, const juce::String& name)
{
    knob.setName (name);
    tolva::styleKnob (knob);
    knob.setMouseDragSensitivity (200);
    knob.setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::shiftModifier);
}

// Bars carry no text box because their values are painted as text elsewhere: the output by
// TonvarEditor::paint, the other two by AdvancedPanel::paint.
void configureBar (juce::Slider& bar)
{
    bar.setSliderStyle (juce::Slider::LinearHorizontal);
    bar.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}
} // namespace

// Paints only the sheet's background and texts. The buttons and sliders between them are children
// placed by TonvarEditor::resized, so both sets of coordinates must move together: the
// "Processing" label ends at y 88 and its buttons start at 94.
void AdvancedPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (palette::panel);
    g.setColour (palette::outline);
    g.fillRect (0.0f, 0.0f, 1.0f, h);

    g.setColour (palette::brightText);
    g.setFont (getFont (15.0f, true));
    g.drawText ("Advanced settings", juce::Rectangle<float> (24, 22, 200, 30), juce::Justification::centredLeft, true);

    g.setColour (palette::secondaryText);
    g.setFont (getFont (12.0f));
    g.drawText ("Processing", juce::Rectangle<float> (24, 72, 200, 16), juce::Justification::centredLeft, true);
    g.drawText ("Analyser", juce::Rectangle<float> (24, 148, 200, 16), juce::Justification::centredLeft, true);
    g.drawText ("Gain scale", juce::Rectangle<float> (24, 224, 150, 16), juce::Justification::centredLeft, true);
    g.drawText ("Display range", juce::Rectangle<float> (24, 276, 150, 16), juce::Justification::centredLeft, true);

    g.setColour (palette::brightText);
    g.setFont (getFont (12.0f, true));
    g.drawText (gainScaleText, juce::Rectangle<float> (w - 124, 224, 100, 16), juce::Justification::centredRight, true);
    g.drawText (rangeText, juce::Rectangle<float> (w - 124, 276, 100, 16), juce::Justification::centredRight, true);

    g.setColour (palette::mutedText);
    g.setFont (getFont (9.0f));
    // These labels repeat rangeChoices by hand and must follow any change there. Their centres run
    // from x 31 to 269, 7 pixels inside each end of the range slider, which spans 24 to 276.
    const char* stops[] = { "3", "6", "12", "18", "30" };
    for (int i = 0; i < 5; ++i)
        g.drawText (stops[i], juce::Rectangle<float> (16.0f + 59.5f * (float) i, 308, 30, 12), juce::Justification::centred, false);

    g.setFont (getFont (11.0f));
    g.drawFittedText ("Linear phase keeps the timing of every frequency intact, which suits mastering and parallel tracks, "
                      "but adds " + latencyText + " of latency. Use zero latency while recording. Gain scale shrinks or "
                      "exaggerates all bands at once. Display range only changes the view.",
                      juce::Rectangle<float> (24, h - 104, w - 48, 84).toNearestInt(), juce::Justification::topLeft, 6, 1.0f);
}

TonvarEditor::TonvarEditor (TonvarProcessor& p)
    : tolva::KitEditor (p), processor (p), graph (p)
{
    auto& tree = processor.getTree();

    // The bypass attachment passes on the button's toggle state, so a click has to flip that state
    // by itself.
    bypassButton.setClickingTogglesState (true);
    titleTypeface = makeTitleTypeface();

    outputAttachment = std::make_unique<SliderAttachment> (tree, "output", outputSlider);
    autoGainAttachment = std::make_unique<ButtonAttachment> (tree, "autogain", autoGainSwitch);
    bypassAttachment = std::make_unique<ButtonAttachment> (tree, "bypass", bypassButton);
    scaleAttachment = std::make_unique<SliderAttachment> (tree, "scale", gainScaleSlider);

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (bypassButton);
    advancedLink.setButtonText (juce::String::fromUTF8 ("Advanced settings \xe2\x80\xba"));
    advancedLink.onClick = [this] { showAdvanced (true); };
    addAndMakeVisible (advancedLink);
    addAndMakeVisible (graph);
    graph.onBandSelected = [this] (int band) { selectBand (band); };

    // Adding 4 modulo 5 steps back by one without going negative: band 0 gives 4, band 2 gives 1.
    previousBand.onClick = [this] { selectBand ((currentBand + 4) % 5); };
    nextBand.onClick = [this] { selectBand ((currentBand + 1) % 5); };
    bandOn.setStateTexts ("On", "Off");
    // The new value is the opposite of the parameter's current one, not of the button's own state,
    // which syncControls sets afterwards.
    bandOn.onClick = [this] { setParameter (bandParameterId ("on"), processor.getBand (currentBand).on ? 0.0f : 1.0f); };
    addAndMakeVisible (previousBand);
    addAndMakeVisible (nextBand);
    addAndMakeVisible (bandOn);

    for (int i = 0; i < 6; ++i)
    {
        auto* b = shapeButtons.add (new ShapeButton (shapeNames[i], i));
        b->setTooltip (shapeNames[i]);
        // The index is captured by value, while the parameter id is built at click time, so the
        // click acts on whichever band is selected then.
        b->onClick = [this, i] { setParameter (bandParameterId ("type"), (float) i); };
        addAndMakeVisible (b);
    }
    for (int i = 0; i < 3; ++i)
    {
        // Shifting 12 by the index labels the three slopes 12, 24 and 48; the parameter itself
        // stores the index 0 to 2.
        auto* b = slopeButtons.add (new ::PillButton (juce::String (12 << i), 10.0f));
        b->onClick = [this, i] { setParameter (bandParameterId ("slope"), (float) i); };
        addAndMakeVisible (b);
    }

    configureKnob (freqKnob, "Freq");
    configureKnob (gainKnob, "Gain");
    configureKnob (qKnob, "Q");
    gainKnob.getProperties().set ("bipolar", true);
    for (auto* knob : { &freqKnob, &gainKnob, &qKnob })
        addAndMakeVisible (knob);

    configureBar (outputSlider);
    outputSlider.setDoubleClickReturnValue (true, 0.0);
    // Only the area around the painted dB readout is redrawn, so it must keep covering the
    // "Output" texts drawn at y 393 in paint.
    outputSlider.onValueChange = [this] { repaint (680, 388, 176, 24); };
    addAndMakeVisible (outputSlider);
    addAndMakeVisible (autoGainSwitch);

    // Added hidden; showAdvanced makes the scrim and the sheet visible together.
    addChildComponent (scrim);
    addChildComponent (advancedPanel);
    scrim.onClick = [this] { showAdvanced (false); };
    doneButton.setColour (juce::TextButton::textColourOffId, palette::brightText);
    doneButton.onClick = [this] { showAdvanced (false); };
    advancedPanel.addAndMakeVisible (doneButton);

    const char* modes[] = { "Zero latency", "Linear phase" };
    for (int i = 0; i < 2; ++i)
    {
        auto* b = processingButtons.add (new ::PillButton (modes[i], 12.0f));
        b->onClick = [this, i] { setParameter ("phase", (float) i); };
        advancedPanel.addAndMakeVisible (b);
    }
    const char* sources[] = { "Pre", "Post", "Off" };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = analyserButtons.add (new ::PillButton (sources[i], 12.0f));
        b->onClick = [this, i] { setParameter ("analyser", (float) i); };
        advancedPanel.addAndMakeVisible (b);
    }

    configureBar (gainScaleSlider);
    gainScaleSlider.setDoubleClickReturnValue (true, 100.0);
    gainScaleSlider.onValueChange = [this] { updateAdvancedTexts(); };
    advancedPanel.addAndMakeVisible (gainScaleSlider);

    configureBar (rangeSlider);
    // The slider holds an index into rangeChoices, not decibels, which spaces the uneven steps
    // evenly. Double-clicking returns to index 3, which is 18 dB.
    rangeSlider.setRange (0.0, 4.0, 1.0);
    rangeSlider.setDoubleClickReturnValue (true, 3.0);
    rangeSlider.setValue (rangeIndex(), juce::dontSendNotification);
    rangeSlider.onValueChange = [this]
    {
        const auto index = juce::jlimit (0, 4, (int) rangeSlider.getValue());
        // The range is a plain property of the state tree, not a parameter, so no attachment keeps
        // the slider in step with it; showAdvanced reloads it instead. The null argument leaves
        // the change out of any undo history.
        processor.getTree().state.setProperty ("range", rangeChoices[index], nullptr);
        updateAdvancedTexts();
        graph.repaint();
    };
    advancedPanel.addAndMakeVisible (rangeSlider);

    // Has to come after the button arrays are filled, since syncControls, which it calls, indexes
    // them. It also creates the first knob attachments.
    selectBand (2);
    updateAdvancedTexts();
    // Setting the size calls resized, which also indexes the button arrays, so it waits until they
    // are full. The timer starts last because its callback touches nearly everything built above.
    setSize (880, 520);
    startTimerHz (30);
}

TonvarEditor::~TonvarEditor()
{
    // The look and feel is a member and is destroyed before the Component base, so the window must
    // drop its pointer to it first.
    setLookAndFeel (nullptr);
    // The attachments go first (band knobs, then the others), then the rest
    // in reverse order of declaration.
    qAttachment.reset();
    gainAttachment.reset();
    freqAttachment.reset();
    scaleAttachment.reset();
    bypassAttachment.reset();
    autoGainAttachment.reset();
    outputAttachment.reset();
    titleTypeface = nullptr;
}

// Parameter ids count bands from 1: with currentBand 2 and the suffix "freq" the result is
// "b3_freq".
juce::String TonvarEditor::bandParameterId (const char* suffix) const
{
    return "b" + juce::String (currentBand + 1) + "_" + suffix;
}

// Takes the value in the parameter's own units, such as a choice index, and converts it to the
// 0..1 form the host expects. The begin and end calls wrap it as one complete gesture, so the host
// can record it as a single edit. An unknown id is ignored.
void TonvarEditor::setParameter (const juce::String& id, float plainValue)
{
    auto* p = processor.getTree().getParameter (id);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
}

// Clamps the index to 0..4, then points the graph, the three knobs and the buttons at that band.
// Both the arrows and a selection made in the graph come through here.
void TonvarEditor::selectBand (int index)
{
    currentBand = juce::jlimit (0, 4, index);
    graph.setSelectedBand (currentBand);
    graph.repaint();

    // The old attachments must be gone before new ones are made. Creating an attachment moves its
    // knob to the new band's value, and an old one still listening would write that value into the
    // previous band's parameter.
    freqAttachment.reset();
    gainAttachment.reset();
    qAttachment.reset();
    auto& tree = processor.getTree();
    freqAttachment = std::make_unique<SliderAttachment> (tree, bandParameterId ("freq"), freqKnob);
    gainAttachment = std::make_unique<SliderAttachment> (tree, bandParameterId ("gain"), gainKnob);
    qAttachment = std::make_unique<SliderAttachment> (tree, bandParameterId ("q"), qKnob);

    const std::pair<juce::Slider*, const char*> knobs[] = { { &freqKnob, "freq" }, { &gainKnob, "gain" }, { &qKnob, "q" } };
    // Defaults are stored as 0..1, while the slider's double-click value is in plain units, hence
    // the conversion. It is set again on every selection because each band has its own parameters.
    for (const auto& [knob, suffix] : knobs)
        if (auto* param = tree.getParameter (bandParameterId (suffix)))
            knob->setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()));

    // No real snapshot is all -1, so syncControls cannot return early, even when the same band is
    // selected again.
    shown.fill (-1);
    syncControls();
    repaint();
}

// Compares a snapshot of the polled values with the last one displayed and returns if nothing
// changed, which makes it cheap enough for every timer tick. Frequency, gain and Q are left out
// because attachments move those knobs. Toggle states are set without notification, so displaying
// a value does not trigger a write back to the parameters.
void TonvarEditor::syncControls()
{
    const auto band = processor.getBand (currentBand);
    const auto& tree = processor.getTree();
    const auto processing = (int) tree.getRawParameterValue ("phase")->load();
    const auto analyser = (int) tree.getRawParameterValue ("analyser")->load();
    const std::array<int, 7> now { band.on ? 1 : 0, band.type, band.slopeIndex, processing, analyser, currentBand, 0 };
    if (now == shown)
        return;
    shown = now;

    bandOn.setToggleState (band.on, juce::dontSendNotification);
    for (int i = 0; i < 6; ++i)
        shapeButtons[i]->setToggleState (band.type == i, juce::dontSendNotification);
    // Slopes apply to the cut shapes only. For other shapes the buttons are disabled and none is
    // lit, though the band keeps its slope index.
    const auto cut = tonvar::BandSettings::isCut (band.type);
    for (int i = 0; i < 3; ++i)
    {
        slopeButtons[i]->setEnabled (cut);
        slopeButtons[i]->setToggleState (cut && band.slopeIndex == i, juce::dontSendNotification);
    }
    // Gain is disabled when the shape has no use for it or the band is off. The frequency and Q
    // knobs are only marked as dimmed for an off band and can still be turned.
    gainKnob.setEnabled (tonvar::BandSettings::usesGain (band.type) && band.on);
    for (auto* knob : { &freqKnob, &gainKnob, &qKnob })
    {
        knob->getProperties().set ("dimmed", ! band.on);
        knob->repaint();
    }
    for (int i = 0; i < 2; ++i)
        processingButtons[i]->setToggleState (processing == i, juce::dontSendNotification);
    for (int i = 0; i < 3; ++i)
        analyserButtons[i]->setToggleState (analyser == i, juce::dontSendNotification);

    updateAdvancedTexts();
    // These two areas hold what paint draws from the snapshot: the band badge on the left, and the
    // phase mode with its latency on the right.
    repaint (28, 395, 250, 100);
    repaint (680, 478, 176, 22);
}

// Runs once per timer tick, feeding the newest peaks to the ballistics and redrawing only the two
// meter columns, around the centres 45 and 835 that paint uses.
void TonvarEditor::updateMeters()
{
    inputMeter.update (processor.takeInputPeak());
    outputMeter.update (processor.takeOutputPeak());
    syncControls();
    repaint (24, 110, 44, 260);
    repaint (812, 110, 44, 260);
}

void TonvarEditor::updateAdvancedTexts()
{
    advancedPanel.gainScaleText = juce::String (juce::roundToInt (gainScaleSlider.getValue())) + " %";
    advancedPanel.rangeText = juce::String::fromUTF8 ("\xc2\xb1 ") + juce::String (rangeChoices[juce::jlimit (0, 4, (int) rangeSlider.getValue())]) + " dB";
    const auto rate = processor.getCurrentSampleRate();
    // The delay is half the filter length less one sample. A length of 4096 at 48 kHz would give
    // 2047 samples, or 43 ms. A rate of 8000 or less, such as zero before one is set, uses the
    // fixed text and avoids a division by zero.
    advancedPanel.latencyText = rate > 8000.0
        ? "about " + juce::String (juce::roundToInt ((processor.getFirLength() / 2 - 1) * 1000.0 / rate)) + " ms"
        : juce::String ("about 43 ms");
    advancedPanel.repaint();
}

void TonvarEditor::showAdvanced (bool show)
{
    scrim.setVisible (show);
    advancedPanel.setVisible (show);
    if (show)
    {
        // The stored range may have changed while the sheet was hidden, so the slider is reloaded
        // without notification, which avoids writing the value back.
        rangeSlider.setValue (rangeIndex(), juce::dontSendNotification);
        updateAdvancedTexts();
        // The scrim is raised first and the sheet second, so the sheet ends up above the scrim and
        // both above the other controls.
        scrim.toFront (false);
        advancedPanel.toFront (false);
    }
    // The whole window is redrawn because the maker's logo moves between paint and
    // paintOverChildren when the scrim changes.
    repaint();
}

// Finds the slider index for the stored range: 12 gives 2. A missing property counts as 18 dB, and
// a value not in the list also falls back to index 3.
int TonvarEditor::rangeIndex() const
{
    const auto& v = processor.getTree().state["range"];
    const auto range = v.isVoid() ? 18 : (int) v;
    for (int i = 0; i < 5; ++i)
        if (rangeChoices[i] == range)
            return i;
    return 3;
}

// The graph is redrawn on every tick, after its analyser step, so it shows the new spectrum and
// any parameter moved from outside.
void TonvarEditor::timerCallback()
{
    updateMeters();
    graph.updateAnalyser();
    graph.repaint();
}

// All positions are constants for the 880 x 520 window and must agree with the coordinates in
// paint, which draws the labels around these controls.
void TonvarEditor::resized()
{
    bypassButton.setBounds (620, 31, 64, 30);
    advancedLink.setBounds (702, 31, 150, 30);
    graph.setBounds (74, 114, 732, 262);
    previousBand.setBounds (28, 397, 24, 24);
    nextBand.setBounds (142, 397, 24, 24);
    bandOn.setBounds (204, 397, 60, 24);
    for (int i = 0; i < 6; ++i)
        shapeButtons[i]->setBounds (28 + 38 * i, 430, 34, 30);
    for (int i = 0; i < 3; ++i)
        slopeButtons[i]->setBounds (68 + 40 * i, 469, 36, 22);
    freqKnob.setBounds (303, 394, 100, 100);
    gainKnob.setBounds (423, 394, 100, 100);
    qKnob.setBounds (543, 394, 100, 100);
    outputSlider.setBounds (682, 410, 170, 14);
    autoGainSwitch.setBounds (682, 438, 170, 30);
    scrim.setBounds (getLocalBounds());
    advancedPanel.setBounds (580, 0, 300, 520);

    // From here on the bounds are relative to the advanced panel, the parent of these controls,
    // not to the window.
    doneButton.setBounds (212, 22, 64, 30);
    for (int i = 0; i < 2; ++i)
        processingButtons[i]->setBounds (24 + 129 * i, 94, 123, 34);
    for (int i = 0; i < 3; ++i)
        analyserButtons[i]->setBounds (24 + 86 * i, 170, 80, 34);
    gainScaleSlider.setBounds (24, 243, 252, 14);
    rangeSlider.setBounds (24, 295, 252, 14);
}

void TonvarEditor::drawMeter (juce::Graphics& g, float cx, float level, juce::Colour colour, const juce::String& label, float hold)
{
    const juce::Rectangle<float> trough (cx - 6.0f, 114.0f, 12.0f, 210.0f);
    drawTrack (g, trough, 6.0f, palette::darkWell);
    // Maps -60..0 dB onto the 210 pixel trough: -15 dB gives 0.75, a bar 157.5 pixels high with
    // its top at y 166.5. Levels outside the range are clamped.
    const auto f = juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        // The bar is a plain rectangle, so the clip gives it the trough's rounded ends. The saved
        // state ends with this block, which lifts the clip before the texts are drawn.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (trough, 6.0f);
        g.reduceClipRegion (clip);
        g.setColour (colour);
        g.fillRect (cx - 6.0f, 324.0f - 210.0f * f, 12.0f, 210.0f * f);
    }
    g.setColour (palette::secondaryText);
    g.setFont (getFont (10.0f, true));
    g.drawText (label, juce::Rectangle<float> (cx - 20.0f, 330.0f, 40.0f, 12.0f), juce::Justification::centred, true);
    // The held peak turns red above -0.5 dB, just before full scale, and reads "-inf" from -99 dB
    // down.
    g.setColour (hold > -0.5f ? palette::clipRed : palette::brightText);
    g.setFont (getFont (10.0f));
    g.drawText (hold <= -99.0f ? juce::String ("-inf") : juce::String (hold, 1),
                juce::Rectangle<float> (cx - 22.0f, 346.0f, 44.0f, 12.0f), juce::Justification::centred, true);
}

void TonvarEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);
    tolva::drawPluginTitle (g, titleTypeface, "Tonvar", palette::accent);

    g.setColour (palette::headerRule);
    // Two rules and two dots mirrored about x 440, the middle of the window. Each rule stops
    // exactly where its dot begins, at 409.5 and 470.5.
    g.fillRect (28.0f, 90.0f, 409.5f - 28.0f, 1.0f);
    g.fillRect (470.5f, 90.0f, 852.0f - 470.5f, 1.0f);
    g.setColour (palette::headerDot);
    g.fillEllipse (409.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (465.5f, 88.5f, 5.0f, 5.0f);

    // With the scrim up, the logo is drawn here, beneath the children, so the scrim covers it too.
    // Otherwise paintOverChildren draws it, and it appears once either way.
    if (scrim.isVisible())
        drawMakerLogo (*this, g);

    drawMeter (g, 45.0f, inputMeter.level, palette::dim, "IN", inputMeter.hold);
    drawMeter (g, 835.0f, outputMeter.level, palette::accent, "OUT", outputMeter.hold);

    const auto band = processor.getBand (currentBand);
    g.setColour (band.on ? palette::accent : palette::dim);
    g.fillEllipse (60.0f, 400.0f, 18.0f, 18.0f);
    g.setColour (palette::background);
    g.setFont (getFont (10.0f, true));
    g.drawText (juce::String (currentBand + 1), juce::Rectangle<float> (60.0f, 400.0f, 18.0f, 18.0f), juce::Justification::centred, false);
    g.setColour (palette::secondaryText);
    g.setFont (getFont (11.0f, true, 0.18f));
    g.drawText ("BAND", juce::Rectangle<float> (85.0f, 400.0f, 60.0f, 18.0f), juce::Justification::centredLeft, true);

    g.setColour (palette::mutedText);
    g.setFont (getFont (10.0f));
    g.drawText ("Slope", juce::Rectangle<float> (28.0f, 469.0f, 34.0f, 22.0f), juce::Justification::centredLeft, true);
    g.drawText ("dB/oct", juce::Rectangle<float> (194.0f, 469.0f, 50.0f, 22.0f), juce::Justification::centredLeft, true);

    g.setColour (palette::secondaryText);
    g.setFont (getFont (11.0f));
    g.drawText ("Output", juce::Rectangle<float> (682.0f, 393.0f, 80.0f, 14.0f), juce::Justification::centredLeft, true);
    g.setColour (palette::brightText);
    g.setFont (getFont (11.0f, true));
    g.drawText (juce::String (outputSlider.getValue(), 1) + " dB", juce::Rectangle<float> (762.0f, 393.0f, 90.0f, 14.0f),
                juce::Justification::centredRight, true);

    const bool linear = processor.getTree().getRawParameterValue ("phase")->load() > 0.5f;
    g.setColour (palette::secondaryText);
    g.setFont (getFont (11.0f));
    g.drawText (linear ? "Linear phase" : "Zero latency", juce::Rectangle<float> (682.0f, 482.0f, 100.0f, 14.0f),
                juce::Justification::centredLeft, true);
    g.setColour (palette::brightText);
    g.setFont (getFont (11.0f, true));
    // Same half-length formula as in updateAdvancedTexts, with the rate held to at least 8000 so
    // that an unset rate cannot divide by zero. Zero latency mode shows 0 ms.
    const auto latencyMs = linear ? juce::roundToInt ((processor.getFirLength() / 2 - 1) * 1000.0
                                                      / juce::jmax (processor.getCurrentSampleRate(), 8000.0))
                                  : 0;
    g.drawText (juce::String (latencyMs) + " ms", juce::Rectangle<float> (782.0f, 482.0f, 70.0f, 14.0f),
                juce::Justification::centredRight, true);
}

void TonvarEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        drawMakerLogo (*this, g);
}
