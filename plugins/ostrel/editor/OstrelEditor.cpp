/*
 * Builds the limiter's window at a fixed 760 by 428 size, ties its controls to the parameter tree
 * and polls the processor 30 times a second. timerCallback() collects peaks and reduction, applies
 * the meter fall and hands the results to the faders, while paintReadouts() reads the loudness
 * values straight from the processor. Captions and readouts are painted on the editor itself at
 * absolute coordinates, so paint code and resized() have to agree. Two states steer the drawing:
 * `expanded`, and whether the scrim is visible.
 */
#include "plugins/ostrel/editor/OstrelEditor.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/OstrelProcessor.h"

namespace
{
const juce::Colour accent (0xffe8b84a), bright (0xffe6e6ea), muted (0xffa2a2ac), grey (0xff8e8e98);

// Full scale 1.0 gives 0 dB and 0.5 gives about -6. Zero and negative input take the -100 floor
// directly, because the logarithm has no finite value there.
float toDb (float linear) { return linear > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (linear)) : -100.0f; }

// Gives one decimal plus the unit, so -14.23 with " LUFS" reads "-14.2 LUFS". Values at or below
// -99, which include the -100 floor, become a placeholder without a unit.
juce::String readingText (float value, const juce::String& unit)
{
    return value <= -99.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) : juce::String (value, 1) + unit;
}

} // namespace

// Each getParameter() result is dereferenced unchecked, so the ids used here must exist in the
// processor's tree.
OstrelEditor::OstrelEditor (OstrelProcessor& p)
    : tolva::KitEditor (p), processor (p), historyView (p), modeList (p.getTree()), faders (p.getTree())
{
    auto& tree = p.getTree();

    bypassLink.setFont (tolva::getFont (12.0f, false, 0.04f));
    bypassLink.setColours (accent, bright, muted);
    bypassLink.setTooltip ("Bypass: hear the original sound (in time with the processed one). The same switch as the host's bypass.");
    bypassLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The attachment writes the button's toggle state to the parameter, so a click has to flip
    // that state first.
    bypassLink.setClickingTogglesState (true);
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (ostrel::ids::bypass), bypassLink);

    // Children inherit this look-and-feel from the editor, which is why the destructor has to
    // detach it again.
    setLookAndFeel (&lookAndFeel);

    releaseSlider.setSliderStyle (juce::Slider::LinearVertical);
    releaseSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    releaseSlider.setDoubleClickReturnValue (true, 100.0);
    releaseAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (ostrel::ids::release), releaseSlider);
    // The percentage below the slider is painted by the editor, not by the slider. This area
    // covers everything paintReleaseCaptions() draws, down to the value box ending at y 408.
    releaseSlider.onValueChange = [this] { repaint (414, 186, 80, 230); };

    targetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    targetSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    targetSlider.setDoubleClickReturnValue (true, -14.0);
    targetAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (ostrel::ids::target), targetSlider);
    // The target appears both in the panel's text and in the readouts, where it also decides the
    // colour of the big number. The text is refreshed first because the panel paints the stored
    // string.
    targetSlider.onValueChange = [this] {
        updateTargetText();
        advancedPanel.repaint();
        repaint();
    };

    truePeakAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (ostrel::ids::truePeak), truePeakToggle);

    advancedButton.setButtonText (juce::CharPointer_UTF8 ("Advanced settings \xe2\x80\xba"));
    matchButton.setButtonText ("Match target");
    resetButton.setButtonText ("Reset");
    doneButton.setColour (juce::TextButton::textColourOffId, bright);

    expandButton.onClick = [this] { setExpanded (true); };
    backButton.onClick = [this] { setExpanded (false); };
    // The scrim is raised before the panel, so the panel ends up above it and the other controls
    // lie beneath both. The full repaint also moves the logo from paintOverChildren() to paint(),
    // which puts it under the scrim.
    advancedButton.onClick = [this] {
        scrim.setVisible (true);
        advancedPanel.setVisible (true);
        scrim.toFront (false);
        advancedPanel.toFront (false);
        repaint();
    };
    doneButton.onClick = [this] {
        scrim.setVisible (false);
        advancedPanel.setVisible (false);
        repaint();
    };
    matchButton.onClick = [this] { matchTarget(); };
    // Only raises a flag on the processor; the meters are not touched from here.
    resetButton.onClick = [this] { processor.meterResetRequest = true; };

    titleTypeface = tolva::makeTitleTypeface();

    for (juce::Component* c : std::initializer_list<juce::Component*> { &bypassLink, &modeList, &faders, &releaseSlider, &truePeakToggle,
                                                                         &historyView, &expandButton, &matchButton, &resetButton, &advancedButton })
        addAndMakeVisible (c);
    // These three start hidden: the back button until the history is expanded, the scrim and panel
    // until the advanced settings are opened.
    addChildComponent (backButton);
    addChildComponent (scrim);
    addChildComponent (advancedPanel);
    // As children of the panel, the slider and Done button show and hide with it, and their bounds
    // are relative to its corner.
    advancedPanel.addAndMakeVisible (targetSlider);
    advancedPanel.addAndMakeVisible (doneButton);

    // The attachment set the slider's initial value before onValueChange was assigned, so the text
    // has to be filled once by hand.
    updateTargetText();
    // Calls resized() at once, which gives the children their first bounds.
    setSize (760, 428);
    startTimerHz (30);
}

OstrelEditor::~OstrelEditor()
{
    stopTimer();
    // The bypass link is declared before the look-and-feel and so outlives it; without this call
    // it would still refer to a destroyed object.
    setLookAndFeel (nullptr);
    // An attachment refers to its control and unregisters from it when destroyed, so it has to go
    // while the control still exists.
    bypassAttachment.reset();
    releaseAttachment.reset();
    targetAttachment.reset();
    truePeakAttachment.reset();
}

// Rounds to whole units, so a slider at -14.4 reads "-14 LUFS".
void OstrelEditor::updateTargetText()
{
    targetText = juce::String (juce::roundToInt (targetSlider.getValue())) + " LUFS";
}

// Swaps the control layout for the large history and back. The bypass link, the advanced button
// and the history view stay visible in both.
void OstrelEditor::setExpanded (bool shouldBeExpanded)
{
    // Set first, because the visibility changes, resized() and paint() below all read it.
    expanded = shouldBeExpanded;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &modeList, &faders, &releaseSlider, &truePeakToggle, &matchButton, &resetButton })
        c->setVisible (! expanded);
    expandButton.setVisible (! expanded);
    backButton.setVisible (expanded);
    historyView.setExpanded (expanded);
    historyView.repaint();
    // The window keeps its size, so JUCE would not call this by itself and the history would keep
    // its old bounds.
    resized();
    repaint();
}

void OstrelEditor::matchTarget()
{
    const float integrated = processor.integratedLufs.load();
    // Without this exit a floor reading of -100 against a target of -14 would ask for 86 dB more
    // and drive the gain to its 24 dB limit.
    if (integrated <= -70.0f)
        return;

    auto& tree = processor.getTree();
    auto* gain = tree.getParameter (ostrel::ids::gain);
    const float current = gain->convertFrom0to1 (gain->getValue());
    // With a gain of 6 dB, a target of -14 and a reading of -18, the difference is 4 and the new
    // gain 10 dB. More gain means a lower threshold at the same ceiling.
    const float wanted = juce::jlimit (0.0f, 24.0f, current + ((float) targetSlider.getValue() - integrated));
    const float normalised = gain->convertTo0to1 (wanted);
    // Skips the gesture when nothing would change, so the host does not see an empty edit.
    if (normalised != gain->getValue())
    {
        // Begin and end must stay paired around the change; hosts use them to treat it as one user
        // edit.
        gain->beginChangeGesture();
        gain->setValueNotifyingHost (normalised);
        gain->endChangeGesture();
    }
    // The old reading covers audio played at the old gain. If it were kept, another press would
    // add the same difference a second time.
    processor.meterResetRequest = true;
}

// Positions are absolute and repeated in the paint methods, so moving a control usually means
// moving its caption there too. Hidden controls get their bounds as well, which lets setExpanded()
// simply show them again.
void OstrelEditor::resized()
{
    bypassLink.setBounds (494, 31, 70, 30);
    advancedButton.setBounds (582, 31, 150, 30);
    if (expanded)
    {
        historyView.setBounds (28, 112, 704, 296);
        backButton.setBounds (68, 112, 146, 26);
    }
    else
    {
        // The expand button overlaps the top left corner of the history view. It stays clickable
        // because it was added later and the view ignores the mouse.
        historyView.setBounds (28, 106, 704, 76);
        expandButton.setBounds (28, 104, 24, 24);
    }
    modeList.setBounds (28, 200, 118, 120);
    truePeakToggle.setBounds (28, 340, 118, 24);
    faders.setBounds (186, 196, 226, 212);
    releaseSlider.setBounds (444, 228, 24, 140);
    matchButton.setBounds (508, 378, 80, 18);
    resetButton.setBounds (662, 378, 70, 18);
    scrim.setBounds (getLocalBounds());
    // Docked to the right edge: 460 + 300 = 760. Inside it, the Done button and the slider both
    // end at 276, leaving a margin of 24.
    advancedPanel.setBounds (460, 0, 300, 428);
    doneButton.setBounds (212, 22, 64, 30);
    targetSlider.setBounds (24, 98, 252, 16);
}

void OstrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    tolva::drawPluginTitle (g, titleTypeface, "Ostrel", accent);

    // The title rule is symmetrical about x = 380: line to 349.5, dot to 354.5, a gap holding the
    // logo from 364.5 to 395.5, dot from 405.5, then line to 732.
    g.setColour (juce::Colour (0xff2e2a22));
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 321.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (410.5f, 90.5f, 321.5f, 1.0f));
    g.setColour (juce::Colour (0xff5c4a22));
    g.fillEllipse (349.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (405.5f, 88.5f, 5.0f, 5.0f);

    // While the panel is open the logo is drawn beneath the children, so the scrim covers it like
    // the rest of the window. Otherwise paintOverChildren() draws it; the two conditions are
    // opposites, so it is painted once.
    if (scrim.isVisible())
        tolva::drawMakerLogo (*this, g, { 364.5f, 66.0f, 31.0f, 50.0f });

    // The expanded history takes up this area, so the dividers, captions and readouts are left
    // out.
    if (! expanded)
    {
        g.setColour (juce::Colour (0xff26262c));
        g.fillRect (juce::Rectangle<float> (162.0f, 196.0f, 1.0f, 208.0f));
        g.fillRect (juce::Rectangle<float> (494.0f, 196.0f, 1.0f, 208.0f));
        paintReleaseCaptions (g);
        paintReadouts (g);
    }
}

void OstrelEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        tolva::drawMakerLogo (*this, g, { 364.5f, 66.0f, 31.0f, 50.0f });
}

// A vertical slider has its maximum at the top, so "Slow" labels the high percentages. Captions
// and value box are centred on x = 456, the middle of the slider.
void OstrelEditor::paintReleaseCaptions (juce::Graphics& g)
{
    g.setFont (tolva::getFont (11.0f));
    g.setColour (muted);
    g.drawText ("Release", juce::Rectangle<float> (416.0f, 196.0f, 80.0f, 14.0f), juce::Justification::centred, false);
    g.setFont (tolva::getFont (9.0f));
    g.setColour (grey);
    g.drawText ("Slow", juce::Rectangle<float> (416.0f, 214.0f, 80.0f, 12.0f), juce::Justification::centred, false);
    g.drawText ("Fast", juce::Rectangle<float> (416.0f, 370.0f, 80.0f, 12.0f), juce::Justification::centred, false);
    tolva::drawTrack (g, { 431.0f, 388.0f, 50.0f, 20.0f }, 5.0f, juce::Colour (0xff0d0d0f));
    g.setFont (tolva::getFont (12.0f, true));
    g.setColour (bright);
    g.drawText (juce::String (juce::roundToInt (releaseSlider.getValue())) + "%", juce::Rectangle<float> (431.0f, 388.0f, 50.0f, 20.0f),
                juce::Justification::centred, false);
}

void OstrelEditor::paintReadouts (juce::Graphics& g)
{
    const float integrated = processor.integratedLufs.load();
    const float target = (float) targetSlider.getValue();
    // The same boundary as in readingText(), so the accent colour and the difference never
    // accompany a placeholder. matchTarget() uses its own, higher limit of -70.
    const bool hasIntegrated = integrated > -99.0f;

    g.setFont (tolva::getFont (11.0f));
    g.setColour (muted);
    g.drawText ("Integrated loudness", juce::Rectangle<float> (508.0f, 196.0f, 224.0f, 14.0f), juce::Justification::centredLeft, false);

    const auto bigFont = tolva::getFont (36.0f, true);
    const auto value = readingText (integrated, {});
    g.setFont (bigFont);
    // Accent means within 1 LU of the target: at -14, a reading of -14.8 qualifies and -15.2 does
    // not.
    g.setColour (hasIntegrated && std::abs (integrated - target) <= 1.0f ? accent : bright);
    g.drawSingleLineText (value, 508, 244);
    g.setFont (tolva::getFont (14.0f, true));
    g.setColour (muted);
    // Starts where the number ends, so the unit follows it whatever its width; 244 is the shared
    // baseline.
    g.drawSingleLineText (" LUFS", 508 + juce::roundToInt (bigFont.getStringWidthFloat (value)), 244);

    auto targetLine = "Target " + juce::String (juce::roundToInt (target)) + " LUFS";
    if (hasIntegrated)
    {
        // Negative numbers bring their own sign, so only the plus is added: -12.8 against -14
        // gives "+1.2 LU". The difference uses the exact target even though the line shows it
        // rounded.
        const float difference = integrated - target;
        targetLine << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << (difference >= 0.0f ? "+" : "") << juce::String (difference, 1) << " LU";
    }
    g.setFont (tolva::getFont (10.0f));
    g.setColour (grey);
    g.drawText (targetLine, juce::Rectangle<float> (508.0f, 252.0f, 224.0f, 13.0f), juce::Justification::centredLeft, false);

    // The toggle changes the label and unit of the row; the value comes from the same processor
    // field either way.
    const bool truePeakOn = truePeakToggle.getToggleState();
    const float truePeak = processor.truePeakDb.load();
    // The raw value is in dB, not normalised, so it compares directly with the peak. The peak row
    // turns red only more than 0.1 dB above it: with a ceiling of -1.0, -0.95 stays plain and -0.8
    // is red.
    const float ceiling = processor.getTree().getRawParameterValue (ostrel::ids::ceiling)->load();
    // Reduction is zero or negative. Smaller amounts are shown as zero, which avoids a reading of
    // "-0.0".
    const bool reducing = displayedReductionDb < -0.05f;

    struct Row { float y; juce::String label, value; juce::Colour colour; };
    const Row rows[] = {
        { 282.0f, "Short-term", readingText (processor.shortTermLufs.load(), " LUFS"), bright },
        { 304.0f, "Momentary", readingText (processor.momentaryLufs.load(), " LUFS"), bright },
        { 326.0f, truePeakOn ? "True peak" : "Peak", readingText (truePeak, truePeakOn ? " dBTP" : " dB"),
          truePeak > ceiling + 0.1f ? juce::Colour (0xffff5a4a) : bright },
        { 348.0f, "Reduction", juce::String (reducing ? displayedReductionDb : 0.0f, 1) + " dB", reducing ? accent : bright },
    };
    for (const auto& row : rows)
    {
        g.setFont (tolva::getFont (11.0f));
        g.setColour (muted);
        g.drawText (row.label, juce::Rectangle<float> (508.0f, row.y, 100.0f, 14.0f), juce::Justification::centredLeft, false);
        g.setColour (row.colour);
        g.drawText (row.value, juce::Rectangle<float> (622.0f, row.y, 110.0f, 14.0f), juce::Justification::centredRight, false);
        g.setColour (juce::Colour (0xff1e1e23));
        g.fillRect (juce::Rectangle<float> (508.0f, std::round (row.y + 19.0f), 224.0f, 1.0f));
    }
}

void OstrelEditor::timerCallback()
{
    for (int c = 0; c < 2; ++c)
    {
        // Takes the peak and clears it in one step, so each tick sees the highest level since the
        // last one. A second reader of these fields would take peaks away from this meter.
        const float in = toDb (processor.inputPeak[(size_t) c].exchange (0.0f));
        const float out = toDb (processor.outputPeak[(size_t) c].exchange (0.0f));
        // Rises at once and falls by at most 1.5 dB a tick, about 45 dB a second. From -6 with an
        // input of -40 the next value is -7.5, and it never drops below the input.
        inputLevelDb[c] = in > inputLevelDb[c] ? in : std::max (inputLevelDb[c] - 1.5f, in);
        outputLevelDb[c] = out > outputLevelDb[c] ? out : std::max (outputLevelDb[c] - 1.5f, out);
    }
    const float reduction = processor.gainReductionDb.load();
    // More reduction means a lower number and is shown immediately. Recovery covers 15% of the
    // remaining distance per tick: from -6 towards 0 the next values are -5.1 and about -4.3.
    if (displayedReductionDb > reduction)
        displayedReductionDb = reduction;
    else
        displayedReductionDb += (reduction - displayedReductionDb) * 0.15f;

    faders.setLevels (inputLevelDb[0], inputLevelDb[1], outputLevelDb[0], outputLevelDb[1], displayedReductionDb);
    faders.repaint();
    // Limits the redraw to the readouts; the last separator lies at y 367, just inside the area's
    // lower edge at 370.
    if (! expanded)
        repaint (500, 190, 240, 180);
    historyView.repaint();
}

// Fills its whole area, then draws the texts that surround the slider and Done button. The lower
// paragraph is placed from the bottom edge, the others from the top.
void OstrelEditor::AdvancedPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0xff141417));
    g.setColour (juce::Colour (0xff2a2a30));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 1.0f, h));

    g.setFont (tolva::getFont (15.0f, true));
    g.setColour (bright);
    g.drawText ("Advanced settings", juce::Rectangle<float> (24.0f, 22.0f, 200.0f, 30.0f), juce::Justification::centredLeft, false);

    g.setFont (tolva::getFont (12.0f));
    g.setColour (muted);
    g.drawText ("Target loudness", juce::Rectangle<float> (24.0f, 76.0f, 150.0f, 16.0f), juce::Justification::centredLeft, false);
    g.setColour (bright);
    // Painted from the editor's stored string, so updateTargetText() has to run before this panel
    // is repainted.
    g.drawText (editor.targetText, juce::Rectangle<float> (w - 124.0f, 76.0f, 100.0f, 16.0f), juce::Justification::centredRight, false);

    g.setFont (tolva::getFont (11.0f));
    g.setColour (grey);
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 ("-14 LUFS: Spotify, YouTube, Tidal \xc2\xb7 -16: Apple Music \xc2\xb7 -23: EBU broadcast.\n\n"))
                          + "Match target moves the threshold so the integrated loudness lands on the target. "
                            "Play at least 10 seconds of the loudest part first, and press it again if needed.",
                      juce::Rectangle<float> (24.0f, 136.0f, w - 48.0f, 100.0f).toNearestInt(), juce::Justification::topLeft, 7);
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 ("Transparent looks 5 ms ahead and recovers slowly \xe2\x80\x93 for finished mixes. "))
                          + "Punchy recovers faster for more density. Aggressive is the loudest and adds some edge.",
                      juce::Rectangle<float> (24.0f, h - 92.0f, w - 48.0f, 70.0f).toNearestInt(), juce::Justification::topLeft, 5);
}
