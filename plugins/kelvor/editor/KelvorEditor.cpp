/*
 * Builds the plug-in window, ties its controls to the processor's parameters and paints the
 * readouts, meters and header around them. Sliders and toggles are bound both ways by attachments.
 * The mode switch and the pills instead write through setParameter and get their lit state back
 * from syncControls, which a 30 Hz timer runs, so host automation shows up the same way as a
 * click. Value texts are painted by the editor rather than by the sliders, so a value change has
 * to repaint the editor's own area. The layout is fixed at 880 by 520, and the coordinates in
 * resized, paint and the partial repaints depend on one another.
 */
#include "plugins/kelvor/editor/KelvorEditor.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/MakerLogo.h"

using namespace tolva;

namespace kelvor
{
namespace
{
// The name is also the caption that the look and feel paints, in capitals, inside the knob. The
// drag settings follow styleKnob so that they stand whatever it sets: 220 pixels of drag cover the
// full range, and no modifier key switches to velocity mode.
void configureKnob (juce::Slider& knob, const juce::String& name)
{
    knob.setName (name);
    tolva::styleKnob (knob);
    knob.setMouseDragSensitivity (220);
    knob.setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::noModifiers);
}

// No text box, because the value is painted as separate text above the bar.
void configureBar (juce::Slider& bar)
{
    bar.setSliderStyle (juce::Slider::LinearHorizontal);
    bar.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}
} // namespace

KelvorEditor::KelvorEditor (KelvorProcessor& p)
    : tolva::KitEditor (p), processor (p), view (p)
{
    auto& tree = processor.getTree();
    // The attachment sends the button's toggle state to the parameter, so a click has to flip that
    // state itself.
    bypassButton.setClickingTogglesState (true);
    titleTypeface = makeTitleTypeface();

    // Creating a slider attachment sets the slider's range, text conversion and double-click value
    // from the parameter. Anything meant to override those, such as the double-click values
    // further down, has to come afterwards.
    pitchAttachment = std::make_unique<SliderAttachment> (tree, "pitch", pitchKnob);
    formantAttachment = std::make_unique<SliderAttachment> (tree, "formant", formantKnob);
    mixAttachment = std::make_unique<SliderAttachment> (tree, "mix", mixKnob);
    fineAttachment = std::make_unique<SliderAttachment> (tree, "fine", fineSlider);
    glideAttachment = std::make_unique<SliderAttachment> (tree, "glide", glideSlider);
    outputAttachment = std::make_unique<SliderAttachment> (tree, "output", outputSlider);
    spreadAttachment = std::make_unique<SliderAttachment> (tree, "spread", spreadSlider);
    preserveAttachment = std::make_unique<ButtonAttachment> (tree, "preserve", preserveToggle);
    transientsAttachment = std::make_unique<ButtonAttachment> (tree, "transients", transientsToggle);
    bypassAttachment = std::make_unique<ButtonAttachment> (tree, "bypass", bypassButton);

    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (view);
    // Clears the fine setting along with the pick: choosing 7 while fine stands at 30 leaves pitch
    // at 7 and fine at 0. Each parameter gets its own complete gesture.
    view.onPitchPicked = [this] (float semitones)
    {
        setParameter ("pitch", semitones);
        setParameter ("fine", 0.0f);
    };

    addAndMakeVisible (bypassButton);
    advancedLink.setButtonText (juce::String::fromUTF8 ("Advanced settings \xe2\x80\xba"));
    advancedLink.onClick = [this] { showAdvanced (true); };
    addAndMakeVisible (advancedLink);

    const char* const music[] = { "Voice", "Instrument", "Bass", "Full mix" };
    // A name's position is the value written to the parameter and compared in syncControls, so the
    // order here must match the parameter's values. The index is captured by copy because the loop
    // variable is gone when a click arrives. The pills start hidden; syncControls shows the row
    // that belongs to the mode.
    for (int i = 0; i < 4; ++i)
    {
        auto* b = musicPills.add (new PillButton (music[i]));
        b->onClick = [this, i] { setParameter ("srcMusic", (float) i); };
        addChildComponent (b);
    }
    // This row has its own parameter, so each mode remembers its source when the user switches
    // away and back.
    const char* const sound[] = { "Voice", "Foley", "Ambience" };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = soundPills.add (new PillButton (sound[i]));
        b->onClick = [this, i] { setParameter ("srcSD", (float) i); };
        addChildComponent (b);
    }

    modeSwitch.onChange = [this] (int index) { setParameter ("mode", (float) index); };
    addAndMakeVisible (modeSwitch);

    configureKnob (pitchKnob, "Pitch");
    configureKnob (formantKnob, "Formant");
    configureKnob (mixKnob, "Mix");
    // Read by drawRotarySlider, which then lights the ticks from the centre instead of from the
    // start.
    pitchKnob.getProperties().set ("bipolar", true);
    formantKnob.getProperties().set ("bipolar", true);
    pitchKnob.setDoubleClickReturnValue (true, 0.0);
    formantKnob.setDoubleClickReturnValue (true, 0.0);
    mixKnob.setDoubleClickReturnValue (true, 100.0);
    for (auto* knob : { &pitchKnob, &formantKnob, &mixKnob })
        addAndMakeVisible (knob);

    for (auto* bar : { &fineSlider, &glideSlider, &outputSlider })
    {
        configureBar (*bar);
        bar->setDoubleClickReturnValue (true, 0.0);
        // The slider repaints only itself, while its value text belongs to the editor; without
        // this the number would stay stale. The area covers all the readouts, which lie between y
        // = 434 and 496.
        bar->onValueChange = [this] { repaint (24, 386, 856, 120); };
        addAndMakeVisible (bar);
    }

    addChildComponent (scrim);
    addChildComponent (advancedPanel);
    scrim.onClick = [this] { showAdvanced (false); };
    doneButton.setColour (juce::TextButton::textColourOffId, palette::brightText);
    doneButton.onClick = [this] { showAdvanced (false); };

    const char* const qualities[] = { "Low latency", "Balanced", "High quality" };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = qualityPills.add (new PillButton (qualities[i]));
        b->onClick = [this, i] { setParameter ("quality", (float) i); };
        advancedPanel.addAndMakeVisible (b);
    }

    configureBar (spreadSlider);
    // The attachment set the slider's first value before this callback existed, so it is called
    // once by hand below to fill the text.
    spreadSlider.onValueChange = [this]
    {
        advancedPanel.spreadText = juce::String (juce::roundToInt (spreadSlider.getValue())) + " cents";
        advancedPanel.repaint();
    };
    spreadSlider.onValueChange();
    // The list type is spelled out because auto can't deduce one from pointers to different
    // classes.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &doneButton, &spreadSlider, &preserveToggle, &transientsToggle })
        advancedPanel.addAndMakeVisible (c);

    // Run once before the window shows, so the right pills are visible and lit without waiting for
    // the first timer tick.
    syncControls();
    // Calls resized at once, which indexes the pill arrays, so every child must have been created
    // by now.
    setSize (880, 520);
    startTimerHz (30);
}

// Attachments remove themselves as listeners from their controls when destroyed, so they go first,
// while the controls still exist, whatever order the members are declared in. The look and feel is
// detached because JUCE asserts when one is destroyed while a component still uses it.
KelvorEditor::~KelvorEditor()
{
    setLookAndFeel (nullptr);
    bypassAttachment.reset();
    transientsAttachment.reset();
    preserveAttachment.reset();
    spreadAttachment.reset();
    outputAttachment.reset();
    glideAttachment.reset();
    fineAttachment.reset();
    mixAttachment.reset();
    formantAttachment.reset();
    pitchAttachment.reset();
    titleTypeface = nullptr;
}

// Takes a value in the parameter's own units and normalises it for the host: on a linear range of
// 0 to 2, a plain 1 is sent as 0.5. The begin and end calls frame the change as one finished
// gesture, as hosts expect when recording automation. An unknown id does nothing.
void KelvorEditor::setParameter (const juce::String& id, float plainValue)
{
    auto* p = processor.getTree().getParameter (id);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
}

// Pulls the parameters into the controls that have no attachment. It is cheap to run on every
// tick, since JUCE ignores a visibility or toggle state that hasn't changed and the other parts
// repaint only on a difference. The ids must exist in the tree, because raw dereferences the
// pointer it is given.
void KelvorEditor::syncControls()
{
    auto& tree = processor.getTree();
    auto raw = [&tree] (const char* id) { return tree.getRawParameterValue (id)->load(); };
    const bool soundDesign = raw ("mode") > 0.5f;
    if (modeSwitch.selected != (soundDesign ? 1 : 0))
    {
        modeSwitch.selected = soundDesign ? 1 : 0;
        modeSwitch.repaint();
    }
    const auto music = (int) raw ("srcMusic"), sound = (int) raw ("srcSD"), quality = (int) raw ("quality");
    for (int i = 0; i < musicPills.size(); ++i)
    {
        musicPills[i]->setVisible (! soundDesign);
        // With a notification the pill would act as if clicked and write the parameter again,
        // turning a read into a change sent to the host.
        musicPills[i]->setToggleState (i == music, juce::dontSendNotification);
    }
    for (int i = 0; i < soundPills.size(); ++i)
    {
        soundPills[i]->setVisible (soundDesign);
        soundPills[i]->setToggleState (i == sound, juce::dontSendNotification);
    }
    for (int i = 0; i < qualityPills.size(); ++i)
        qualityPills[i]->setToggleState (i == quality, juce::dontSendNotification);

    // The latency can change while the window is open, so it is compared on each tick and only the
    // strip around its readout is redrawn.
    if (processor.getLatencySamples() != shownLatency)
    {
        shownLatency = processor.getLatencySamples();
        repaint (680, 478, 176, 22);
    }
}

// Only the two meter strips are redrawn, so the rest of the window isn't repainted 30 times a
// second. They must keep covering what drawLevelMeter paints, from y = 114 to 358.
void KelvorEditor::updateMeters()
{
    inputMeter.update (processor.takeInputPeak());
    outputMeter.update (processor.takeOutputPeak());
    repaint (24, 110, 44, 260);
    repaint (812, 110, 44, 260);
}

// The repaint calls only mark areas, and painting follows once the callback returns, so everything
// updated in one tick appears together.
void KelvorEditor::timerCallback()
{
    updateMeters();
    view.pullSpectra();
    view.detectPitch();
    view.repaint();
    syncControls();
}

void KelvorEditor::showAdvanced (bool show)
{
    scrim.setVisible (show);
    advancedPanel.setVisible (show);
    if (show)
    {
        // The order matters: the panel goes up last and lies above the scrim. The other way round,
        // the scrim would cover the panel and a click on a setting would close it. Passing false
        // leaves the keyboard focus where it is.
        scrim.toFront (false);
        advancedPanel.toFront (false);
    }
    // Needed for the logo too, which is painted at a different stage while the scrim is up.
    repaint();
}

// Positions are in pixels of the 880 by 520 window, and the panel's right edge is 580 + 300 = 880.
// The two source rows share one place, both running from 28 to 264, since only one is visible at a
// time.
void KelvorEditor::resized()
{
    bypassButton.setBounds (620, 31, 64, 30);
    advancedLink.setBounds (702, 31, 150, 30);
    view.setBounds (74, 114, 732, 262);
    const int musicX[] = { 28, 82, 156, 214 }, musicW[] = { 50, 70, 54, 50 };
    for (int i = 0; i < 4; ++i)
        musicPills[i]->setBounds (musicX[i], 412, musicW[i], 30);
    for (int i = 0; i < 3; ++i)
        soundPills[i]->setBounds (28 + 80 * i, 412, 76, 30);
    fineSlider.setBounds (28, 468, 111, 14);
    glideSlider.setBounds (153, 468, 111, 14);
    pitchKnob.setBounds (303, 394, 100, 100);
    formantKnob.setBounds (423, 394, 100, 100);
    mixKnob.setBounds (543, 394, 100, 100);
    modeSwitch.setBounds (682, 396, 170, 30);
    outputSlider.setBounds (682, 452, 170, 14);
    scrim.setBounds (getLocalBounds());
    advancedPanel.setBounds (580, 0, 300, 520);

    // From here on the positions are relative to the advanced panel, the parent of these controls.
    doneButton.setBounds (212, 22, 64, 30);
    for (int i = 0; i < 3; ++i)
        qualityPills[i]->setBounds (24 + 86 * i, 94, 80, 34);
    spreadSlider.setBounds (24, 170, 252, 14);
    preserveToggle.setBounds (24, 206, 252, 40);
    transientsToggle.setBounds (24, 256, 252, 40);
}

// Rounds before choosing the sign, so -0.4 reads "0 ct" rather than "-0 ct"; 12.6 reads "+13 ct".
juce::String KelvorEditor::fineText (double cents)
{
    const auto n = juce::roundToInt (cents);
    return n == 0 ? juce::String ("0 ct") : (n > 0 ? "+" : "-") + juce::String (std::abs (n)) + " ct";
}

juce::String KelvorEditor::latencyText() const
{
    // The floor of 8000 keeps a rate of zero from dividing. 1024 samples at 48000 Hz are 21.3 ms,
    // shown as "21 ms".
    const auto ms = juce::roundToInt (processor.getLatencySamples() * 1000.0 / juce::jmax (processor.getSampleRateInUse(), 8000.0));
    return juce::String (ms) + " ms";
}

void KelvorEditor::drawLevelMeter (juce::Graphics& g, float cx, float level, juce::Colour colour, const juce::String& label, float hold)
{
    const float top = 114.0f, height = 210.0f;
    const juce::Rectangle<float> trough (cx - 6.0f, top, 12.0f, height);
    drawTrack (g, trough, 6.0f, palette::darkWell);
    // Maps -60..0 to an empty to full trough and clamps beyond it: -12 gives 48 / 60 = 0.8, a bar
    // 168 pixels high from y = 156 down to 324.
    const auto f = juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        // The fill is a plain rectangle, so the clip gives it the trough's rounded ends. The saved
        // state ends with this block; otherwise the label and number below the trough would be
        // clipped away.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (trough, 6.0f);
        g.reduceClipRegion (clip);
        g.setColour (colour);
        g.fillRect (cx - 6.0f, top + height - f * height, 12.0f, f * height);
    }
    g.setColour (palette::secondaryText);
    g.setFont (getFont (10.0f, true));
    g.drawText (label, juce::Rectangle<float> (cx - 20.0f, top + height + 6.0f, 40.0f, 12.0f).toNearestInt(),
                juce::Justification::centred, true);
    // The held peak turns red above -0.5, shortly before full scale, and reads "-inf" at -99 or
    // below.
    g.setColour (hold > -0.5f ? palette::clipRed : palette::brightText);
    g.setFont (getFont (10.0f));
    g.drawText (hold <= -99.0f ? juce::String ("-inf") : juce::String (hold, 1),
                juce::Rectangle<float> (cx - 22.0f, top + height + 22.0f, 44.0f, 12.0f), juce::Justification::centred, true);
}

void KelvorEditor::drawReadout (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box, const juce::String& value)
{
    g.setColour (palette::secondaryText);
    g.setFont (getFont (11.0f));
    g.drawText (name, box, juce::Justification::centredLeft, true);
    g.setColour (palette::brightText);
    g.setFont (getFont (11.0f, true));
    g.drawText (value, box, juce::Justification::centredRight, true);
}

void KelvorEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);
    drawPluginTitle (g, titleTypeface, "Kelvor", palette::accent);

    g.setColour (palette::headerRule);
    // Both rules and dots mirror each other about x = 440, the middle of the window; the gap
    // between the dots belongs to the title.
    g.fillRect (28.0f, 90.5f, 381.5f, 1.0f);
    g.fillRect (470.5f, 90.5f, 381.5f, 1.0f);
    g.setColour (palette::headerDot);
    g.fillEllipse (409.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (465.5f, 88.5f, 5.0f, 5.0f);

    // With the advanced sheet open the logo is painted here, beneath the children, so the scrim
    // and panel lie over it. Otherwise paintOverChildren draws it; the opposite tests make sure it
    // is painted once.
    if (scrim.isVisible())
        drawMakerLogo (*this, g);

    drawLevelMeter (g, 45.0f, inputMeter.level, palette::dim, "IN", inputMeter.hold);
    drawLevelMeter (g, 835.0f, outputMeter.level, palette::accent, "OUT", outputMeter.hold);

    g.setColour (palette::secondaryText);
    g.setFont (getFont (11.0f, true, 0.18f));
    g.drawText ("SOURCE", juce::Rectangle<float> (28.0f, 392.0f, 100.0f, 14.0f), juce::Justification::centredLeft, true);

    // Values are read from the sliders at paint time, and each box lines up with the bar placed
    // under it in resized.
    drawReadout (g, "Fine", { 28.0f, 452.0f, 111.0f, 14.0f }, fineText (fineSlider.getValue()));
    drawReadout (g, "Glide", { 153.0f, 452.0f, 111.0f, 14.0f }, juce::String (juce::roundToInt (glideSlider.getValue())) + " ms");
    drawReadout (g, "Output", { 682.0f, 434.0f, 170.0f, 14.0f }, juce::String (outputSlider.getValue(), 1) + " dB");
    drawReadout (g, "Latency", { 682.0f, 482.0f, 170.0f, 14.0f }, latencyText());
}

// Runs after all children have painted, so the logo ends up on top of them; with the scrim up it
// must not, as it would shine through the dimming.
void KelvorEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        drawMakerLogo (*this, g);
}
} // namespace kelvor
