/*
 * Lays out and paints a 760 by 428 window whose sliders and switches are tied to the processor's
 * parameters by attachments. Control changes arrive through updateReadouts and
 * updateSyncVisibility, while a 30 Hz timer collects what the processor publishes: peaks, delay
 * time and tempo. Two states steer what is shown: expanded swaps the controls for the large
 * picture, and a visible scrim means the advanced panel is open. Value texts, labels and meters
 * are painted by the window itself and not by child components, so a change to them needs a
 * repaint of their area.
 */
#include "plugins/rivlet/editor/RivletEditor.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/rivlet/RivletParameters.h"
#include "plugins/rivlet/RivletProcessor.h"

namespace
{
const juce::Colour background (0xff0b0b0d), panelColour (0xff141417), outline (0xff2a2a30), headerRule (0xff2e2a22),
    ruleDot (0xff5c4a22), dryColour (0xff6e6e7c), dimText (0xff8e8e98), labelText (0xffa2a2ac), valueText (0xffe6e6ea),
    accent (0xffe8b84a), meterTrack (0xff08080a), hot (0xffff5a4a);

// 31 pixels wide from 364.5, so centred on x = 380, the middle of the window, between the two dots
// of the header rule. paint and paintOverChildren share it so that the logo stays in place when it
// changes layer.
const juce::Rectangle<float> logoArea { 364.5f, 66.0f, 31.0f, 50.0f };

juce::String frequencyText (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0, 1) + " kHz" : juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String delayText (double ms)
{
    return ms >= 1000.0 ? juce::String (ms / 1000.0, 2) + " s" : juce::String (juce::roundToInt (ms)) + " ms";
}

// The order is shared with the sliders placed in resized and with entries 3 to 6 of getReadouts;
// changing one alone puts names beside the wrong values.
const char* const panelNames[] = { "Low cut", "High cut", "Stereo width", "Duck release" };
} // namespace

// Styles and wires the controls first, then attaches the parameters, and only then derives
// visibility and read-outs from the attached values.
RivletEditor::RivletEditor (RivletProcessor& p) : tolva::KitEditor (p), processor (p), echoView (p)
{
    auto& tree = p.getTree();

    bypassLink.setIconOnly (false);
    bypassLink.setColours (accent, valueText, labelText);
    bypassLink.setFont (tolva::getFont (12.0f, false, 0.04f));
    bypassLink.setClickingTogglesState (true);
    bypassLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    bypassLink.setTooltip ("Bypass: hear the original sound (in time with the processed one). The same switch as the host's bypass.");

    // The knobs, shown by updateSyncVisibility (Time, Note) or at once (Feedback).
    for (auto* knob : { &timeKnob, &noteKnob, &feedbackKnob })
    {
        tolva::styleKnob (*knob, tolva::KnobSweep::wide);
        knob->setMouseDragSensitivity (220);
        knob->setPopupDisplayEnabled (true, true, this, 2000);
        addChildComponent (knob);
    }
    timeKnob.setName ("Time");
    noteKnob.setName ("Time");
    feedbackKnob.setName ("Feedback");
    timeKnob.getProperties().set ("unit", "ms");
    feedbackKnob.getProperties().set ("unit", "%");
    timeKnob.setDoubleClickReturnValue (true, 375.0);
    noteKnob.setDoubleClickReturnValue (true, 8.0);
    feedbackKnob.setDoubleClickReturnValue (true, 35.0);
    // Replaces the 220 set in the loop above: fewer pixels of drag cover the whole range.
    noteKnob.setMouseDragSensitivity (160);
    feedbackKnob.setVisible (true);

    const std::pair<juce::Slider*, double> linear[] = { { &mixSlider, 30.0 },     { &duckSlider, 0.0 },
                                                        { &outputSlider, 0.0 },   { &lowCutSlider, 20.0 },
                                                        { &highCutSlider, 20000.0 }, { &widthSlider, 100.0 },
                                                        { &duckReleaseSlider, 250.0 } };
    for (const auto& [slider, reset] : linear)
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setDoubleClickReturnValue (true, reset);
        slider->onValueChange = [this] { updateReadouts(); };
    }
    for (auto* s : { &mixSlider, &duckSlider, &outputSlider })
        addAndMakeVisible (s);

    syncToggle.setButtonText ("Sync");
    pingPongToggle.setButtonText ("Ping-pong");
    // This also fires for hover and press, which does not matter because updateSyncVisibility
    // works everything out from the toggle state and gives the same result when repeated.
    syncToggle.onStateChange = [this] { updateSyncVisibility(); };
    for (juce::Component* c : std::initializer_list<juce::Component*> { &syncToggle, &pingPongToggle, &echoView, &expandButton })
        addAndMakeVisible (c);
    addChildComponent (backButton);
    expandButton.onClick = [this] { setExpanded (true); };
    backButton.onClick = [this] { setExpanded (false); };

    advancedLink.setButtonText (juce::CharPointer_UTF8 ("Advanced settings \xe2\x80\xba"));
    advancedLink.onClick = [this] {
        scrim.setVisible (true);
        advancedPanel.setVisible (true);
        // The scrim is raised first and the panel second, so the panel ends up in front of it.
        scrim.toFront (false);
        advancedPanel.toFront (false);
        // The whole window is repainted because the logo moves below the children while the scrim
        // shows.
        repaint();
    };
    addAndMakeVisible (advancedLink);
    addChildComponent (scrim);
    addChildComponent (advancedPanel);

    doneButton.setButtonText ("Done");
    doneButton.setColour (juce::TextButton::textColourOffId, valueText);
    doneButton.onClick = [this] {
        scrim.setVisible (false);
        advancedPanel.setVisible (false);
        repaint();
    };
    for (juce::Component* c : std::initializer_list<juce::Component*> { &lowCutSlider, &highCutSlider, &widthSlider, &duckReleaseSlider, &doneButton })
        advancedPanel.addAndMakeVisible (c);

    titleTypeface = tolva::makeTitleTypeface();

    const std::pair<juce::Slider*, const char*> sliderParams[] = {
        { &timeKnob, rivlet::ids::time },          { &noteKnob, rivlet::ids::division },  { &feedbackKnob, rivlet::ids::feedback },
        { &mixSlider, rivlet::ids::mix },          { &duckSlider, rivlet::ids::duck },    { &outputSlider, rivlet::ids::output },
    };
    // Each attachment gives its slider the parameter's range and current value, and from then on
    // carries changes both ways.
    for (const auto& [slider, id] : sliderParams)
        sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (id), *slider));
    buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (rivlet::ids::sync), syncToggle));
    buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (rivlet::ids::pingPong), pingPongToggle));
    const std::pair<juce::Slider*, const char*> panelParams[] = {
        { &lowCutSlider, rivlet::ids::lowCut }, { &highCutSlider, rivlet::ids::highCut },
        { &widthSlider, rivlet::ids::width },   { &duckReleaseSlider, rivlet::ids::duckRelease },
    };
    for (const auto& [slider, id] : panelParams)
        sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (id), *slider));

    addAndMakeVisible (bypassLink);
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (rivlet::ids::bypass), bypassLink);
    setLookAndFeel (&lookAndFeel);

    // The switches and sliders hold their parameter values by now, so both calls start from the
    // real settings.
    updateSyncVisibility();
    updateReadouts();
    setSize (760, 428);
    startTimerHz (30);
}

RivletEditor::~RivletEditor()
{
    // The look-and-feel is a member, so it is detached before it is destroyed; a component must
    // not be left pointing at it. The attachments refer to the controls and go while those still
    // exist.
    stopTimer();
    setLookAndFeel (nullptr);
    bypassAttachment.reset();
    buttonAttachments.clear();
    sliderAttachments.clear();
}

void RivletEditor::updateSyncVisibility()
{
    // Both knobs share the same bounds, so at most one may show: Time without sync, Note with it,
    // and neither while expanded.
    const bool sync = syncToggle.getToggleState();
    timeKnob.setVisible (! expanded && ! sync);
    noteKnob.setVisible (! expanded && sync);
    repaint();
}

void RivletEditor::setExpanded (bool e)
{
    // Set before anything else because updateSyncVisibility and resized both read it.
    expanded = e;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &feedbackKnob, &mixSlider, &duckSlider, &outputSlider, &syncToggle, &pingPongToggle })
        c->setVisible (! e);
    updateSyncVisibility();
    expandButton.setVisible (! e);
    backButton.setVisible (e);
    echoView.large = e;
    echoView.repaint();
    // The window keeps its size, so JUCE makes no such call by itself; without this one the
    // picture would keep its old bounds.
    resized();
    repaint();
}

juce::StringArray RivletEditor::getReadouts() const
{
    // The first three entries are the texts cached by updateReadouts, the other four are read from
    // the sliders on the spot. A cut near the end of its travel reads Off: 21 Hz or lower for the
    // low cut, 19.9 kHz or higher for the high cut.
    const double low = lowCutSlider.getValue(), high = highCutSlider.getValue();
    return { mixText, duckText, outputText, low <= 21.0 ? juce::String ("Off") : frequencyText (low),
             high >= 19900.0 ? juce::String ("Off") : frequencyText (high), juce::String (juce::roundToInt (widthSlider.getValue())) + " %",
             juce::String (juce::roundToInt (duckReleaseSlider.getValue())) + " ms" };
}

void RivletEditor::updateReadouts()
{
    mixText = juce::String (juce::roundToInt (mixSlider.getValue())) + " %";
    // Below 0.5 the rounded value would read 0 %, so Off is shown instead.
    duckText = duckSlider.getValue() < 0.5 ? juce::String ("Off") : juce::String (juce::roundToInt (duckSlider.getValue())) + " %";
    outputText = juce::String (outputSlider.getValue(), 1) + " dB";
    // Covers the three text rows that paint draws between x 602 and 732 and y 148 and 266. If
    // those rows move, this area has to move with them.
    repaint (600, 140, 136, 150);
    advancedPanel.repaint();
    echoView.repaint();
}

void RivletEditor::timerCallback()
{
    // exchange reads the peak and clears it in one step. With a separate read and reset, a peak
    // stored by the audio thread between the two would be wiped out unseen.
    inputMeter.update (processor.inputPeak.exchange (0.0f));
    outputMeter.update (processor.outputPeak.exchange (0.0f));

    const auto note = "= " + delayText (processor.getDelayMs()) + " at " + juce::String (juce::roundToInt (processor.tempoBpm.load())) + " BPM";
    // The text is compared first, so the knob is repainted only when the delay or tempo reads
    // differently and not on each tick.
    if (noteKnob.getProperties()["note"].toString() != note)
    {
        noteKnob.getProperties().set ("note", note);
        noteKnob.repaint();
    }

    // The meters are not painted while expanded, but their levels are still updated above, so they
    // are current when the controls return.
    if (! expanded)
        repaint (28, 126, 140, 200);
    echoView.repaint();
}

void RivletEditor::resized()
{
    bypassLink.setBounds (494, 31, 70, 30);
    advancedLink.setBounds (582, 31, 150, 30);
    timeKnob.setBounds (166, 112, 200, 200);
    noteKnob.setBounds (166, 112, 200, 200);
    feedbackKnob.setBounds (394, 112, 200, 200);
    syncToggle.setBounds (214, 298, 104, 24);
    pingPongToggle.setBounds (434, 298, 120, 24);
    mixSlider.setBounds (602, 166, 130, 14);
    duckSlider.setBounds (602, 218, 130, 14);
    outputSlider.setBounds (602, 270, 130, 14);
    if (expanded)
    {
        // The large picture starts its plot 40 pixels down, which leaves room for the 26-pixel
        // back button laid over its top edge.
        echoView.setBounds (28, 126, 704, 280);
        backButton.setBounds (68, 126, 146, 26);
    }
    else
    {
        echoView.setBounds (28, 334, 704, 72);
        expandButton.setBounds (28, 332, 24, 24);
    }
    scrim.setBounds (getLocalBounds());
    advancedPanel.setBounds (460, 0, 300, 428);
    doneButton.setBounds (212, 22, 64, 30);
    // Each slider lies 22 pixels below the top of its label: 98 + 58 i here against 76 + 58 i in
    // AdvancedPanel::paint.
    juce::Slider* panelSliders[] = { &lowCutSlider, &highCutSlider, &widthSlider, &duckReleaseSlider };
    for (int i = 0; i < 4; ++i)
        panelSliders[i]->setBounds (24, 98 + 58 * i, 252, 16);
}

void RivletEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
    tolva::drawPluginTitle (g, titleTypeface, "Rivlet", accent);

    g.setColour (headerRule);
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 321.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (410.5f, 90.5f, 321.5f, 1.0f));
    g.setColour (ruleDot);
    g.fillEllipse (349.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (405.5f, 88.5f, 5.0f, 5.0f);

    // While the scrim is up the logo is painted here, beneath the children, so the scrim covers it
    // too. Otherwise paintOverChildren puts it on top.
    if (scrim.isVisible())
        tolva::drawMakerLogo (*this, g, logoArea);
    // The rest belongs to the controls, whose place the large picture has taken.
    if (expanded)
        return;

    g.setFont (tolva::getFont (9.0f));
    g.setColour (dimText);
    const char* const scale[] = { "0", "-20", "-40", "-60" };
    for (int i = 0; i < 4; ++i)
    {
        // Spreads four labels evenly over the 142-pixel track, at y 138, 185, 233 and 280, in step
        // with the 60 dB range of paintMeter.
        const int y = juce::roundToInt (138.0 + i * 142.0 / 3.0);
        g.drawText (scale[i], 40, y - 6, 24, 12, juce::Justification::centredRight, false);
    }

    paintMeter (g, 82.0f, inputMeter.level, dryColour, "IN", inputMeter.hold);
    paintMeter (g, 114.0f, outputMeter.level, accent, "OUT", outputMeter.hold);

    g.setFont (tolva::getFont (11.0f));
    const std::pair<const char*, const juce::String*> rows[] = { { "Mix", &mixText }, { "Ducking", &duckText }, { "Output", &outputText } };
    for (int i = 0; i < 3; ++i)
    {
        // 18 pixels above the matching slider, which resized places at 166 + 52 i.
        const int y = 148 + 52 * i;
        g.setColour (labelText);
        g.drawText (rows[i].first, 602, y, 70, 14, juce::Justification::centredLeft, false);
        g.setColour (valueText);
        g.drawText (*rows[i].second, 642, y, 90, 14, juce::Justification::centredRight, false);
    }
}

void RivletEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        tolva::drawMakerLogo (*this, g, logoArea);
}

void RivletEditor::paintMeter (juce::Graphics& g, float x, float levelDb, juce::Colour colour, const juce::String& name, float holdDb) const
{
    const juce::Rectangle<float> track (x - 6.0f, 138.0f, 12.0f, 142.0f);
    tolva::drawTrack (g, track, 6.0f, meterTrack);
    // -20 dB gives f = 40 / 60, a fill about 95 pixels high whose top is at y 185, level with the
    // -20 label. At -60 dB or less f is 0 and the fill is skipped.
    const float f = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (track, 6.0f);
        // The fill is a plain rectangle, so the clip gives it the track's rounded ends at low and
        // full levels alike.
        g.reduceClipRegion (clip);
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x - 6.0f, 280.0f - 142.0f * f, 12.0f, 142.0f * f));
    }
    g.setFont (tolva::getFont (10.0f, true));
    g.setColour (labelText);
    g.drawText (name, juce::Rectangle<float> (x - 20.0f, 286.0f, 40.0f, 12.0f), juce::Justification::centred, false);
    g.setFont (tolva::getFont (10.0f));
    // The held peak turns to the warning colour within half a decibel of full scale, and -99 dB or
    // less is written as -inf.
    g.setColour (holdDb > -0.5f ? hot : valueText);
    g.drawText (holdDb <= -99.0f ? juce::String ("-inf") : juce::String (holdDb, 1), juce::Rectangle<float> (x - 22.0f, 302.0f, 44.0f, 12.0f),
                juce::Justification::centred, false);
}

void RivletEditor::AdvancedPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
    g.setColour (outline);
    g.fillRect (0, 0, 1, getHeight());

    g.setFont (tolva::getFont (15.0f, true));
    g.setColour (valueText);
    g.drawText ("Advanced settings", 24, 22, 200, 30, juce::Justification::centredLeft, false);

    const auto values = editor.getReadouts();
    g.setFont (tolva::getFont (12.0f));
    for (int i = 0; i < 4; ++i)
    {
        const int y = 76 + 58 * i;
        g.setColour (labelText);
        g.drawText (panelNames[i], 24, y, 150, 16, juce::Justification::centredLeft, false);
        g.setColour (valueText);
        // Entries 0 to 2 are Mix, Ducking and Output, so the panel's rows start at 3. The text
        // ends 24 pixels from the right edge, in line with the sliders, which run from 24 to 276
        // in a panel 300 wide.
        g.drawText (values[3 + i], getWidth() - 124, y, 100, 16, juce::Justification::centredRight, false);
    }

    g.setFont (tolva::getFont (11.0f));
    g.setColour (dimText);
    g.drawFittedText ("Low cut and High cut act on the repeats only, so each echo gets thinner or darker as it fades.", 24,
                      getHeight() - 64, getWidth() - 48, 40, juce::Justification::topLeft, 3, 1.0f);
}
