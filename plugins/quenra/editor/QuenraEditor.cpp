/*
 * Builds the page, ties its controls to the processor's parameters and draws what is not a child
 * component. The timer takes peaks and room values from the processor, turns them into levels held
 * in members and repaints the areas that show them; paint() draws from those members. Slider
 * changes take a separate path through updateValueTexts(), which prepares the strings. Whether the
 * spectrum is enlarged and whether the scrim is visible decide what is drawn, and on which layer.
 */
#include "plugins/quenra/editor/QuenraEditor.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/quenra/QuenraProcessor.h"

namespace
{
namespace palette = tolva::palette;
// The scale labels in paint() repeat these two numbers, and the meter area repainted by
// timerCallback() has to enclose them, so the three change together.
constexpr float meterTop = 138.0f, meterHeight = 142.0f;

// For literals with bytes above 127, which juce::String's plain char constructor does not decode
// as UTF-8.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

/** Bar and hold of one meter for one 33 ms tick: the bar falls 2.4 dB a tick,
    the hold stays 45 ticks (1.5 s) and then falls 1.2 dB a tick to the bar. */
void followPeak (float peak, float& level, float& hold, int& ticks)
{
    // Zero has no logarithm, so silence becomes -100 dB, which is also the lowest level.
    const float db = peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
    // Rises at once and falls in steps: from -10 dB, silence gives -12.4, then -14.8.
    level = db > level ? db : std::max (db, level - 2.4f);
    if (db >= hold)
    {
        // The first 45 lower ticks leave the hold alone and the 46th starts its fall. The count
        // then stays above 45, so it falls on each tick until a peak reaches it again.
        hold = db;
        ticks = 0;
    }
    else if (++ticks > 45)
        hold = std::max (hold - 1.2f, level);
}
} // namespace

QuenraEditor::QuenraEditor (QuenraProcessor& p)
    : tolva::KitEditor (p), processor (p), watch (p.meterWatch), spectrum (p)
{
    titleTypeface = tolva::makeTitleTypeface();
    denoiseKnob.setName ("Denoise");
    roomKnob.setName ("Room");

    auto& tree = processor.parameters;
    // Each attachment sets its slider's range, value and double-click value from the parameter, so
    // settings that should override these come after this block.
    strengthAttachment = std::make_unique<SliderAttachment> (tree, "strength", denoiseKnob);
    roomAttachment = std::make_unique<SliderAttachment> (tree, "room", roomKnob);
    gainAttachment = std::make_unique<SliderAttachment> (tree, "gain", outputGainSlider);
    gateAttachment = std::make_unique<ButtonAttachment> (tree, "gate", gateToggle);
    statAttachment = std::make_unique<ButtonAttachment> (tree, "stat", steadyNoiseToggle);
    threshAttachment = std::make_unique<SliderAttachment> (tree, "thresh", gateThresholdSlider);
    floorAttachment = std::make_unique<SliderAttachment> (tree, "floor", gateFloorSlider);
    bypassAttachment = std::make_unique<ButtonAttachment> (tree, "bypass", bypassLink);
    lowendAttachment = std::make_unique<ButtonAttachment> (tree, "lowend", keepLowEndToggle);

    setLookAndFeel (&lookAndFeel);

    for (auto* knob : { &denoiseKnob, &roomKnob })
    {
        tolva::styleKnob (*knob, tolva::KnobSweep::wide);
        knob->setMouseDragSensitivity (220);
        // Replaces the parameter's default, which the attachment had set as the double-click
        // value.
        knob->setDoubleClickReturnValue (true, 0.0);
        knob->setPopupDisplayEnabled (true, true, this, 2000);
        addAndMakeVisible (*knob);
    }

    for (auto* slider : { &outputGainSlider, &gateThresholdSlider, &gateFloorSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // These sliders have no text box; their values are drawn from strings, which have to be
        // rebuilt on each change.
        slider->onValueChange = [this] { updateValueTexts(); };
    }
    outputGainSlider.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (outputGainSlider);

    addAndMakeVisible (spectrum);
    addAndMakeVisible (expandButton);
    addChildComponent (backButton);
    expandButton.onClick = [this] { setSpectrumExpanded (true); };
    backButton.onClick = [this] { setSpectrumExpanded (false); };

    advancedLink.setButtonText (utf8 ("Advanced settings \xe2\x80\xba"));
    advancedLink.onClick = [this] { showAdvanced (true); };
    addAndMakeVisible (advancedLink);

    bypassLink.setButtonText ("Bypass");
    bypassLink.setClickingTogglesState (true);
    bypassLink.setRightAligned (true);
    bypassLink.setTooltip ("Hear the original (delay-matched, so nothing shifts). Same switch as the host's bypass.");
    bypassLink.onStateChange = [this] { repaint(); };
    addAndMakeVisible (bypassLink);

    // Added after the page's controls and hidden until showAdvanced() brings them up.
    addChildComponent (scrim);
    addChildComponent (advancedPanel);

    gateToggle.setButtonText ("Voice gate");
    steadyNoiseToggle.setButtonText ("Steady-noise gate");
    keepLowEndToggle.setButtonText ("Keep low end");
    doneButton.setButtonText ("Done");
    doneButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe6e6ea));
    doneButton.onClick = [this] { showAdvanced (false); };
    // Children of the sheet, so their bounds in resized() count from its corner and they show and
    // hide with it. The editor still owns them as members.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &gateToggle, &steadyNoiseToggle, &gateThresholdSlider,
                                                                        &gateFloorSlider, &keepLowEndToggle, &doneButton })
        advancedPanel.addAndMakeVisible (*c);

    // The attachments set the sliders before onValueChange was assigned, so the first texts have
    // to be made here.
    updateValueTexts();
    setSize (760, 428);
    // followPeak() counts in ticks: at 30 Hz the bar falls 72 dB a second and the hold 36. Another
    // rate would change both.
    startTimerHz (30);
}

QuenraEditor::~QuenraEditor()
{
    // The lookAndFeel member is destroyed before the Component base, which must no longer refer to
    // it by then.
    setLookAndFeel (nullptr);
}

void QuenraEditor::showAdvanced (bool show)
{
    scrim.setVisible (show);
    advancedPanel.setVisible (show);
    if (show)
    {
        // The order matters: the sheet goes up last and so ends above the scrim.
        scrim.toFront (false);
        advancedPanel.toFront (false);
    }
    // The logo changes layer with the scrim, so the page itself is redrawn too.
    repaint();
}

void QuenraEditor::resized()
{
    advancedLink.setBounds (608, 31, 124, 30);
    bypassLink.setBounds (516, 31, 70, 30);
    denoiseKnob.setBounds (166, 126, 200, 200);
    roomKnob.setBounds (394, 126, 200, 200);
    outputGainSlider.setBounds (602, 258, 130, 14);
    // Both layouts end the spectrum at y = 406 (126 + 280 or 334 + 72). Only the button visible in
    // the current layout is placed.
    if (spectrumExpanded)
    {
        spectrum.setBounds (28, 126, 704, 280);
        backButton.setBounds (68, 126, 146, 26);
    }
    else
    {
        spectrum.setBounds (28, 334, 704, 72);
        expandButton.setBounds (28, 332, 24, 24);
    }
    scrim.setBounds (getLocalBounds());
    advancedPanel.setBounds (460, 0, 300, 428);
    doneButton.setBounds (212, 22, 64, 30);
    gateToggle.setBounds (24, 70, 252, 40);
    steadyNoiseToggle.setBounds (24, 120, 252, 40);
    gateThresholdSlider.setBounds (24, 196, 252, 16);
    gateFloorSlider.setBounds (24, 250, 252, 16);
    keepLowEndToggle.setBounds (24, 284, 252, 40);
}

void QuenraEditor::setSpectrumExpanded (bool expanded)
{
    // Set first, because resized() and paint() choose their layout by it.
    spectrumExpanded = expanded;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &denoiseKnob, &roomKnob, &outputGainSlider, &expandButton })
        c->setVisible (! expanded);
    backButton.setVisible (expanded);
    spectrum.large = expanded;
    spectrum.repaint();
    // The window keeps its size, so JUCE would not call this by itself.
    resized();
    repaint();
}

void QuenraEditor::updateValueTexts()
{
    gainText = juce::String (outputGainSlider.getValue(), 1) + " dB";
    // The threshold is a fraction shown as a percentage: 0.35 reads "35 %".
    advancedPanel.thresholdText = juce::String (juce::roundToInt (gateThresholdSlider.getValue() * 100.0)) + " %";
    advancedPanel.floorText = juce::String (juce::roundToInt (gateFloorSlider.getValue())) + " dB";
    // Covers the output gain line that drawNoiseRemoved() draws at y = 240; the timer's areas
    // leave it out.
    repaint (600, 236, 136, 22);
    advancedPanel.repaint();
}

void QuenraEditor::timerCallback()
{
    // Reading and clearing in one step loses no peak stored in between. It also empties the value,
    // so a second reader would miss what this one took.
    followPeak (processor.inputPeak.exchange (0.0f), inLevelDb, inHoldDb, inHoldTicks);
    followPeak (processor.outputPeak.exchange (0.0f), outLevelDb, outHoldDb, outHoldTicks);

    // The difference of the two falling bars, not of raw peaks. With input at or below -55 dB the
    // target is 0, so the figure sinks back during pauses.
    const float target = inLevelDb > -55.0f ? juce::jlimit (0.0f, 60.0f, inLevelDb - outLevelDb) : 0.0f;
    // Moves 6 % of the remaining way per tick: from 0 towards 20 it shows 1.2, then about 2.3.
    noiseRemovedDb += (target - noiseRemovedDb) * 0.06f;

    shownRoomConfidence = processor.roomConfidence.load();
    shownRoomSeconds = processor.roomDecaySeconds.load();
    shownRoomAmount = processor.roomAmount.load();

    // Levels are followed even while enlarged, so the meters are current when the controls return.
    if (! spectrumExpanded)
    {
        repaint (28, 126, 140, 200);
        repaint (600, 170, 136, 60);
        repaint (394, 304, 200, 18);
    }
}

juce::String QuenraEditor::statusText() const
{
    // Confidence is tested first: below 0.05 neither the amount nor the time is reported.
    if (shownRoomConfidence < 0.05f)
        return utf8 ("Listening\xe2\x80\xa6");
    if (shownRoomAmount < 0.05f)
        return utf8 ("Dry recording \xe2\x80\x93 off");
    return "Room " + juce::String (shownRoomSeconds, 1) + " s";
}

juce::String QuenraEditor::holdText (float holdDb)
{
    // The limit lies just above the -100 dB that stands for silence.
    return holdDb > -99.0f ? juce::String (holdDb, 1) : juce::String ("-inf");
}

juce::Colour QuenraEditor::holdColour (float holdDb)
{
    return holdDb > -0.5f ? palette::clipRed : palette::brightText;
}

void QuenraEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);
    drawTitle (g);

    g.setColour (palette::headerRule);
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 321.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (410.5f, 90.5f, 321.5f, 1.0f));
    g.setColour (palette::headerDot);
    g.fillEllipse (349.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (405.5f, 88.5f, 5.0f, 5.0f);

    // Under the scrim the logo is drawn here and gets covered with the rest of the page; otherwise
    // paintOverChildren() draws it.
    if (scrim.isVisible())
        drawLogo (g);

    if (spectrumExpanded)
        return;

    g.setFont (tolva::getFont (9.0f));
    g.setColour (palette::mutedText);
    const char* labels[] = { "0", "-20", "-40", "-60" };
    for (int i = 0; i < 4; ++i)
    {
        // Three equal steps of 20 dB put the labels at 138, 185, 233 and 280.
        const int y = juce::roundToInt (138.0f + (float) i * 142.0f / 3.0f);
        g.drawText (labels[i], 40, y - 6, 24, 12, juce::Justification::centredRight);
    }

    drawMeter (g, 82.0f, inLevelDb, palette::dim, "IN", inHoldDb);
    drawMeter (g, 114.0f, outLevelDb, palette::accent, "OUT", outHoldDb);
    drawNoiseRemoved (g);

    // The same two limits as in statusText(), so that the muted colour goes with its first two
    // texts.
    const bool quiet = shownRoomConfidence < 0.05f || shownRoomAmount < 0.05f;
    g.setColour (quiet ? palette::mutedText : palette::secondaryText);
    g.setFont (tolva::getFont (10.0f));
    g.drawText (statusText(), 394, 306, 200, 14, juce::Justification::centred);
}

void QuenraEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        drawLogo (g);
}

void QuenraEditor::drawTitle (juce::Graphics& g)
{
    tolva::drawPluginTitle (g, titleTypeface, "Quenra", palette::accent);
}

void QuenraEditor::drawLogo (juce::Graphics& g)
{
    tolva::drawMakerLogo (*this, g, { 364.5f, 66.0f, 31.0f, 50.0f });
}

void QuenraEditor::drawMeter (juce::Graphics& g, float cx, float levelDb, juce::Colour colour, const juce::String& label,
                                    float holdDb)
{
    const juce::Rectangle<float> well (cx - 6.0f, meterTop, 12.0f, meterHeight);
    tolva::drawTrack (g, well, 6.0f, palette::darkWell);
    // Maps -60..0 dB to 0..1: -15 dB gives 0.75, a fill 106.5 px high starting at y = 173.5.
    const float f = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        // The clip rounds the fill's ends to the well's shape. It must end with this block, since
        // the label and figure lie below the well.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (well, 6.0f);
        g.reduceClipRegion (clip);
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (cx - 6.0f, meterTop + meterHeight - f * meterHeight, 12.0f, f * meterHeight));
    }

    g.setColour (palette::secondaryText);
    g.setFont (tolva::getFont (10.0f, true));
    g.drawText (label, juce::roundToInt (cx - 20.0f), 286, 40, 12, juce::Justification::centred);

    g.setColour (holdColour (holdDb));
    g.setFont (tolva::getFont (10.0f));
    g.drawText (holdText (holdDb), juce::roundToInt (cx - 22.0f), 302, 44, 12, juce::Justification::centred);
}

void QuenraEditor::drawNoiseRemoved (juce::Graphics& g)
{
    g.setColour (palette::secondaryText);
    g.setFont (tolva::getFont (11.0f));
    g.drawText ("Noise removed", 602, 175, 130, 14, juce::Justification::centredRight);

    const auto number = juce::String (noiseRemovedDb, 1);
    const juce::String unit (" dB");
    const auto big = tolva::getFont (36.0f, true), unitFont = tolva::getFont (14.0f, true);
    // Laid out from the right edge at 732: the unit ends there and the number ends where the unit
    // begins, so a longer number grows to the left.
    const float wu = unitFont.getStringWidthFloat (unit), wn = big.getStringWidthFloat (number);
    g.setFont (unitFont);
    g.drawSingleLineText (unit, juce::roundToInt (732.0f - wu), 224);
    g.setColour (noiseRemovedDb > 1.0f ? palette::accent : palette::secondaryText);
    g.setFont (big);
    g.drawSingleLineText (number, juce::roundToInt (732.0f - wu - wn), 224);

    g.setFont (tolva::getFont (11.0f));
    g.setColour (palette::secondaryText);
    g.drawText ("Output", 602, 240, 60, 14, juce::Justification::centredLeft);
    g.setColour (palette::brightText);
    g.drawText (gainText, 642, 240, 90, 14, juce::Justification::centredRight);
}
