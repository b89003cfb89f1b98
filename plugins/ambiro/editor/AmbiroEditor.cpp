/*
 * Builds and runs the plug-in window: a main page at fixed coordinates, a room browser that takes
 * the page's place, and an advanced panel laid over a scrim. Attachments bind most sliders and the
 * switches to parameters, while choices, decay and rooms go through setChoice() or the processor.
 * refresh() then reads the processor back into the controls. The timer calls that same refresh(),
 * so changes made by the host or by a restored state appear without listeners. Many slider values
 * are text painted by the parent component, which is why value changes ask for a repaint.
 */
#include "plugins/ambiro/editor/AmbiroEditor.h"

#include "plugins/ambiro/AmbiroParameters.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"

#include <cmath>

namespace ambiro
{
namespace
{
// A middle dot with a blank on each side. It goes through fromUTF8() because juce::String takes a
// plain char literal as ASCII.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::StringArray irExtensions { "wav", "aif", "aiff", "flac", "ogg", "mp3" };

// Judges by the name alone, ignoring case, and does not open the file. One that passes here can
// still be refused by loadOwnIR(), which then supplies the error text.
bool hasIrExtension (const juce::String& path)
{
    return juce::File (path).hasFileExtension ("wav;aif;aiff;flac;ogg;mp3");
}

// The parameter in its own units, not 0 .. 1. An unknown id reads as 0, so a choice then looks
// like its first entry and a switch looks off.
float rawValue (const AmbiroProcessor& p, const char* id)
{
    const auto* v = p.apvts.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

// Bare track without a text box: the value is drawn by the parent's paint() or, for the decay,
// held in a label.
void linearSlider (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

// getTextFromValue() is not const in JUCE, hence the cast. Attached sliders got their text
// function from the attachment, so the painted text matches what the parameter itself would show.
juce::String valueText (const juce::Slider& s) { return const_cast<juce::Slider&> (s).getTextFromValue (s.getValue()); }

// One meter step per timer tick, with a linear peak in and dB kept in level and hold. The fall
// rates are per call, so changing the timer interval changes the ballistics: at 33 ms, 2.4 dB a
// tick is about 73 dB a second.
void stepMeter (float peak, float& level, float& hold, int& ticks)
{
    // Silence is caught before the logarithm and everything is floored at -100 dB. A peak of 0.5
    // gives about -6.0.
    const auto d = peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
    // Rises at once and falls by at most 2.4 dB a tick, never below the present peak: from -10
    // with silence coming in, it goes -12.4, then -14.8.
    level = d > level ? d : std::max (level - 2.4f, d);
    // Equality counts too, so a steady signal keeps restarting the hold time.
    if (d >= hold)
    {
        hold = d;
        ticks = 0;
    }
    else if (++ticks > 45)
    {
        // Reached from the 46th tick without a new maximum, about 1.5 s. The counter is not reset
        // here, so the mark keeps sinking 1.2 dB a tick until a peak catches it, and it stops at
        // the bar.
        hold = std::max (hold - 1.2f, level);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------

AdvancedPanel::AdvancedPanel()
{
    // This slider has no attachment to give it a range, so it brings its own: logarithmic, with
    // equal travel for equal ratios. The three functions are position to seconds, seconds to
    // position, and snapping to 0.01 s within the limits. Halfway, 0.05 * sqrt (300) = 0.866 snaps
    // to 0.87 s. The first two must stay exact inverses or the thumb would jump.
    decaySlider.setNormalisableRange (juce::NormalisableRange<double> (
        0.05, 15.0, [] (double, double, double t) { return 0.05 * std::pow (15.0 / 0.05, t); },
        [] (double, double, double v) { return std::log (v / 0.05) / std::log (15.0 / 0.05); },
        [] (double, double, double v) { return juce::jlimit (0.05, 15.0, std::round (v * 100.0) / 100.0); }));
    decaySlider.setTooltip ("The room's reverb time (RT60), exactly. Click the value to type it (1.2, 1.2 s or 1200 ms).");
    crossSlider.setTooltip ("True-stereo rooms (4-channel IRs): how much of the left input reaches the right output, and the right the left");
    // Editable by a single or a double click. The last argument keeps what was typed when the
    // field loses focus, instead of discarding it.
    rt60Label.setEditable (true, true, false);
    rt60Label.setJustificationType (juce::Justification::centredRight);
    rt60Label.setFont (tolva::getFont (11.5f, true));
    // Starting colour only: syncDecayControls() switches it between gold for a set time and white
    // for the natural one.
    rt60Label.setColour (juce::Label::textColourId, AmColours::white);
    rt60Label.setColour (juce::Label::textWhenEditingColourId, AmColours::textBright);
    rt60Label.setColour (juce::Label::backgroundWhenEditingColourId, AmColours::well);
    rt60Label.setColour (juce::Label::outlineWhenEditingColourId, AmColours::selection);
    rt60Label.setTooltip ("Click to type the reverb time");
    naturalButton.cornerRadius = 10.0f;
    naturalButton.setTooltip ("Back to the room's own reverb time");
    monoRow.description = "A centred room for dialogue on the centre channel";
    cleanRow.description = "Fades out the background noise at the end of the recording";
    rebuildRow.description = "Restores the air above what 16 / 32 kHz rooms captured";

    for (auto* c : std::initializer_list<juce::Component*> { &doneButton, &decaySlider, &splitSlider, &crossSlider, &monoRow,
                                                            &cleanRow, &rebuildRow, &zeroLatencyButton, &lowCpuButton,
                                                            &oneSourceButton, &leftRightButton, &rt60Label, &naturalButton })
        addAndMakeVisible (c);
    for (auto* s : { &decaySlider, &splitSlider, &crossSlider })
    {
        linearSlider (*s);
        // The split and cross values are drawn in paint(), so a change has to repaint the panel.
        // The editor's constructor replaces this handler on decaySlider with one that writes to
        // the processor.
        s->onValueChange = [this] { repaint(); };
    }
}

// These positions pair with the fixed numbers in paint(): each slider starts 16 px below its
// painted label (138 and 122 for the split, for instance). Move both together.
void AdvancedPanel::resized()
{
    const auto w = getWidth();
    doneButton.setBounds (w - 88, 24, 64, 26);
    decaySlider.setBounds (24, 90, w - 48, 14);
    rt60Label.setBounds (w - 136, 72, 112, 20);
    naturalButton.setBounds (134, 71, 60, 21);
    splitSlider.setBounds (24, 138, w - 48, 14);
    crossSlider.setBounds (24, 186, w - 48, 14);
    monoRow.setBounds (24, 226, w - 48, 44);
    cleanRow.setBounds (24, 274, w - 48, 44);
    rebuildRow.setBounds (24, 322, w - 48, 44);
    lowCpuButton.setBounds (w - 150, 372, 124, 24);
    // Placed from its partner so that the two touch. paint() draws one track around both and
    // relies on this one being the left of the pair.
    zeroLatencyButton.setBounds (lowCpuButton.getX() - 56, 372, 56, 24);
    leftRightButton.setBounds (w - 98, 408, 72, 24);
    oneSourceButton.setBounds (leftRightButton.getX() - 78, 408, 78, 24);
}

void AdvancedPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    g.fillAll (AmColours::panel);
    g.setColour (AmColours::outline);
    // A hairline on the left edge only, as the panel stands against the right side of the window.
    g.fillRect (0.0f, 0.0f, 1.0f, (float) getHeight());
    g.setColour (AmColours::textBright);
    g.setFont (tolva::getFont (15.0f, true));
    g.drawText ("Advanced settings", juce::Rectangle<float> (24.0f, 22.0f, 200.0f, 30.0f), juce::Justification::centredLeft, false);
    g.setColour (AmColours::text);
    g.setFont (tolva::getFont (11.5f));
    g.drawText ("Decay (RT60)", juce::Rectangle<float> (24.0f, 74.0f, 120.0f, 16.0f), juce::Justification::centredLeft, false);
    // Label and value on one line. The value's box ends at w - 24, flush with the right end of the
    // slider below it.
    const auto row = [&] (float y, const juce::String& label, const juce::String& value) {
        g.setColour (AmColours::text);
        g.setFont (tolva::getFont (11.5f));
        g.drawText (label, juce::Rectangle<float> (24.0f, y, 180.0f, 16.0f), juce::Justification::centredLeft, false);
        g.setColour (AmColours::white);
        g.setFont (tolva::getFont (11.5f, true));
        g.drawText (value, juce::Rectangle<float> (w - 124.0f, y, 100.0f, 16.0f), juce::Justification::centredRight, false);
    };
    row (122.0f, "Early / tail split", valueText (splitSlider));
    // The enabled state doubles as the flag for a true-stereo room. timerCallback() sets it and
    // repaints the panel, which changes this label.
    row (170.0f, crossSlider.isEnabled() ? "Cross terms" : "Cross terms (true-stereo rooms)", valueText (crossSlider));
    g.setColour (AmColours::divider);
    g.fillRect (24.0f, 216.0f, w - 48.0f, 1.0f);
    g.setColour (AmColours::textBright);
    g.setFont (tolva::getFont (12.0f));
    g.drawText ("Latency", juce::Rectangle<float> (24.0f, 370.0f, 80.0f, 28.0f), juce::Justification::centredLeft, false);
    g.drawText ("Stereo rooms", juce::Rectangle<float> (24.0f, 406.0f, 100.0f, 28.0f), juce::Justification::centredLeft, false);
    // Left button first, right button second: the track runs from the first one's left edge to the
    // second one's right edge.
    for (auto pair : { std::pair<juce::Component*, juce::Component*> { &zeroLatencyButton, &lowCpuButton },
                       std::pair<juce::Component*, juce::Component*> { &oneSourceButton, &leftRightButton } })
    {
        const auto a = pair.first->getBounds(), b = pair.second->getBounds();
        // 2 px of margin all round. At a width of 300 the latency pair spans 94 .. 274, so its
        // track starts at 92 and is 184 wide; the height is 24 + 2 * 2.
        tolva::drawTrack (g, { (float) a.getX() - 2.0f, (float) a.getY() - 2.0f, (float) (b.getRight() - a.getX() + 4), 28.0f },
                          8.0f, juce::Colour (0xff0a0a0c));
    }
    g.setColour (AmColours::textMuted);
    g.setFont (tolva::getFont (10.5f));
    // A minimum scale of 1 keeps the letters from being squeezed. The text may wrap to five lines
    // within the box.
    g.drawFittedText ("Stereo rooms: one source sums the input and plays the IR's left and right"
                      "; left / right keeps the sides apart. Cross terms: true-stereo rooms only. Low CPU adds about 10 ms of latency.",
                      juce::Rectangle<int> (24, 446, (int) w - 48, 68), juce::Justification::topLeft, 5, 1.0f);
}

// ---------------------------------------------------------------------------------------------------------------------

void RoomNameBox::resized() { star.setBounds (getWidth() - 30, getHeight() / 2 - 11, 22, 22); }

// Space is given out from the right: first the star, then the tag pill at its full width, then the
// name, and the source line takes what remains. At the editor's box width of 358 and a tag text of
// 60, the pill is 76 wide and starts at 248, the name gets at most 226, and the source line shows
// while nw stays under 186.
void RoomNameBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    tolva::drawTrack (g, getLocalBounds().toFloat(), 9.0f, AmColours::well);
    const auto nameFont = tolva::getFont (14.0f, true), sourceFont = tolva::getFont (11.5f),
               tagFont = tolva::getFont (10.0f, true, 0.08f);
    const auto tw = tagFont.getStringWidthFloat (tag) + 16.0f;
    // The star's button begins 30 px from the right edge; 4 more keep the pill clear of it.
    const auto tx = w - 34.0f - tw;
    // 14 px is the left inset and 8 the gap before the pill. The 2 px of slack keep rounding from
    // shortening a name that fits. A very long tag can turn this negative, so the width is clamped
    // where it is drawn.
    const auto nw = std::min (tx - 8.0f - 14.0f, nameFont.getStringWidthFloat (roomName) + 2.0f);
    g.setColour (AmColours::white);
    g.setFont (nameFont);
    g.drawText (roomName, juce::Rectangle<float> (14.0f, 0.0f, std::max (0.0f, nw), h), juce::Justification::centredLeft, true);
    const auto sx = nw + 24.0f;
    // Under about 30 px the source line would be little more than an ellipsis, so it is left out.
    if ((tx - 8.0f) - sx > 30.0f)
    {
        g.setColour (AmColours::textMuted);
        g.setFont (sourceFont);
        g.drawText (sourceLine, juce::Rectangle<float> (sx, 0.0f, (tx - 8.0f) - sx, h), juce::Justification::centredLeft, true);
    }
    const juce::Rectangle<float> pill (tx, h / 2.0f - 9.0f, tw, 18.0f);
    g.setColour (AmColours::selection);
    g.drawRoundedRectangle (pill, 9.0f, 1.0f);
    g.setColour (AmColours::accentDim);
    g.setFont (tagFont);
    g.drawText (tag, pill, juce::Justification::centred, false);
}

// ---------------------------------------------------------------------------------------------------------------------

AmbiroEditor::AmbiroEditor (AmbiroProcessor& p)
    : tolva::KitEditor (p), processor (p), display (p), browser (p), wordmarkTypeface (tolva::makeTitleTypeface())
{
    using SA = juce::AudioProcessorValueTreeState::SliderAttachment;
    using BA = juce::AudioProcessorValueTreeState::ButtonAttachment;
    auto& tree = processor.apvts;
    // Each attachment gives its slider the parameter's range, text conversion, current value and
    // default double-click value. It must therefore exist before the setDoubleClickReturnValue()
    // calls below, or it would overwrite them. The decay slider is missing on purpose: its value
    // belongs to two parameters, decayset and decaysec.
    const std::pair<const char*, juce::Slider*> sliders[] = {
        { "distance", &distanceKnob }, { "size", &sizeKnob }, { "mix", &mixKnob }, { "predelay", &preDelaySlider },
        { "width", &widthSlider }, { "lowcut", &lowCutSlider }, { "highcut", &highCutSlider }, { "output", &outputSlider },
        { "revlevel", &reverbLevelSlider }, { "cross", &advancedPanel.crossSlider }, { "split", &advancedPanel.splitSlider },
        { "damplow", &display.dampingSliders[0] }, { "dampmid", &display.dampingSliders[1] },
        { "damphigh", &display.dampingSliders[2] }, { "xlow", &display.crossoverLowSlider },
        { "xhigh", &display.crossoverHighSlider }
    };
    // An id the tree does not have is skipped, and its slider simply stays unbound.
    for (const auto& [id, slider] : sliders)
        if (tree.getParameter (id) != nullptr)
            sliderAttachments.push_back (std::make_unique<SA> (tree, id, *slider));
    // On/off parameters only. The paired buttons and the part pills show one value on several
    // buttons, so they go through setChoice() and refresh() instead.
    const std::pair<const char*, juce::Button*> buttons[] = { { "eq", &display.eqSwitch }, { "mono", &advancedPanel.monoRow },
                                                              { "clean", &advancedPanel.cleanRow },
                                                              { "rebuild", &advancedPanel.rebuildRow },
                                                              { "bypass", &bypassButton } };
    for (const auto& [id, button] : buttons)
        if (tree.getParameter (id) != nullptr)
            buttonAttachments.push_back (std::make_unique<BA> (tree, id, *button));

    // Children inherit this one. The editor holds just a pointer to its own member, so the
    // destructor has to clear it.
    setLookAndFeel (&lookAndFeel);
    // Needed for Escape to arrive in keyPressed().
    setWantsKeyboardFocus (true);
    bypassButton.setClickingTogglesState (true);

    for (auto* c : std::initializer_list<juce::Component*> { &display, &bypassButton, &advancedLink, &roomsButton,
                                                            &previousButton, &nameBox, &nextButton, &browseButton })
        addAndMakeVisible (c);
    // The star becomes the name box's child, so RoomNameBox::resized() can place it in the box's
    // own coordinates.
    nameBox.addAndMakeVisible (nameBox.star);

    advancedLink.setButtonText (juce::String::fromUTF8 ("Advanced settings \xe2\x80\xba"));
    // The scrim is raised first and the panel after it, otherwise the scrim would cover the panel.
    // Raising is needed at all because the browser was added later and lies above both, and this
    // link stays usable while the browser is open. The argument false leaves the keyboard focus
    // where it is.
    advancedLink.onClick = [this] {
        scrim.setVisible (true);
        advancedPanel.setVisible (true);
        scrim.toFront (false);
        advancedPanel.toFront (false);
        repaint();
    };
    roomsButton.hint = "ROOMS";
    roomsButton.cornerRadius = 9.0f;
    roomsButton.icon = 8;
    roomsButton.onClick = [this] { showRoomMenu(); };
    previousButton.icon = 1;
    previousButton.setTooltip ("Previous room");
    previousButton.onClick = [this] { stepRoom (-1); };
    nextButton.icon = 2;
    nextButton.setTooltip ("Next room");
    nextButton.onClick = [this] { stepRoom (1); };
    browseButton.icon = 3;
    browseButton.alwaysLit = true;
    browseButton.onClick = [this] { showBrowser (true); };
    // The star has already toggled when onClick runs, so its state is the new wish, not the old
    // one.
    nameBox.star.onClick = [this] { RoomLibrary::get().setFavourite (processor.getRoomId(), nameBox.star.getToggleState()); };

    // The index is the plain value of "part", and both refresh() and resized() use the same order,
    // so a reordering touches all three. The pills do not toggle themselves: refresh() lights the
    // chosen one at once rather than on the next tick.
    const char* parts[] = { "Whole", "Early only", "Tail only" };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = partButtons.add (new PillButton (parts[i]));
        b->onClick = [this, i] {
            setChoice ("part", (float) i);
            refresh();
        };
        addAndMakeVisible (b);
    }

    const std::tuple<juce::Slider*, const char*, double> knobs[] = { { &distanceKnob, "Distance", 50.0 },
                                                                     { &sizeKnob, "Size", 100.0 },
                                                                     { &mixKnob, "Mix", 30.0 } };
    for (const auto& [knob, name, home] : knobs)
    {
        tolva::styleKnob (*knob);
        // Pixels of drag for the knob's full range.
        knob->setMouseDragSensitivity (200);
        knob->setName (name);
        // A double click, or a single click with Alt held, returns the knob to its home value.
        // This replaces the default that the attachment had set.
        knob->setDoubleClickReturnValue (true, home, juce::ModifierKeys::altModifier);
        addAndMakeVisible (knob);
    }
    distanceKnob.setTooltip ("Closer: more of the early sound. Farther: more of the tail.");
    sizeKnob.setTooltip ("The room played smaller or bigger (shorter and brighter, or longer and darker).");

    const std::pair<juce::Slider*, double> linears[] = { { &preDelaySlider, 0.0 }, { &widthSlider, 100.0 },
                                                         { &reverbLevelSlider, 0.0 }, { &lowCutSlider, 20.0 },
                                                         { &highCutSlider, 20000.0 }, { &outputSlider, 0.0 } };
    for (const auto& [slider, home] : linears)
    {
        linearSlider (*slider);
        // The values beside these sliders are painted by the editor. The strip covers y 380 ..
        // 510, where their text stands, and spares the rest of the window a repaint.
        slider->onValueChange = [this] { repaint (24, 380, 856, 130); };
        slider->setDoubleClickReturnValue (true, home, juce::ModifierKeys::altModifier);
        addAndMakeVisible (slider);
    }
    reverbLevelSlider.getProperties().set ("centred", true);
    reverbLevelSlider.setTooltip ("The reverb's level, on top of Mix: louder or softer reverb, the dry stays as it is.");
    advancedPanel.crossSlider.setDoubleClickReturnValue (true, 100.0, juce::ModifierKeys::altModifier);
    advancedPanel.splitSlider.setDoubleClickReturnValue (true, 80.0, juce::ModifierKeys::altModifier);

    // Takes the place of an attachment: seconds go to the processor and the stored state comes
    // back through syncDecayControls(). That one sets the slider without notification, so the two
    // do not call each other in a loop.
    advancedPanel.decaySlider.onValueChange = [this] {
        processor.setDecaySeconds (advancedPanel.decaySlider.getValue());
        syncDecayControls();
    };
    // While the mouse holds the slider it is not moved from outside; on release it settles on the
    // stored value without waiting for the timer.
    advancedPanel.decaySlider.onDragEnd = [this] { syncDecayControls(); };
    // Fires for typed text only, because syncDecayControls() sets the label without notification.
    advancedPanel.rt60Label.onTextChange = [this] { applyTypedDecay (advancedPanel.rt60Label.getText()); };
    advancedPanel.rt60Label.onEditorHide = [this] { takeKeysBack(); };
    // Clears just the switch; decaysec is not written here.
    advancedPanel.naturalButton.onClick = [this] {
        setChoice ("decayset", 0.0f);
        syncDecayControls();
    };

    // Added without being made visible, and after the page's controls, so that they cover those
    // when shown.
    addChildComponent (scrim);
    addChildComponent (advancedPanel);
    addChildComponent (browser);

    // Shared by the scrim and the Done button. The repaint is needed because the logo is drawn in
    // a different pass once the scrim is gone.
    const auto closeAdvanced = [this] {
        scrim.setVisible (false);
        advancedPanel.setVisible (false);
        repaint();
    };
    scrim.onClick = closeAdvanced;
    advancedPanel.doneButton.onClick = closeAdvanced;
    advancedPanel.zeroLatencyButton.onClick = [this] { setChoice ("latency", 0.0f); refresh(); };
    advancedPanel.lowCpuButton.onClick = [this] { setChoice ("latency", 1.0f); refresh(); };
    advancedPanel.oneSourceButton.onClick = [this] { setChoice ("stin", 0.0f); refresh(); };
    advancedPanel.leftRightButton.onClick = [this] { setChoice ("stin", 1.0f); refresh(); };
    browser.onClose = [this] { showBrowser (false); };
    browser.onLoadOwnIr = [this] { browseForOwnIr(); };

    // The order counts: refresh() and the resized() that setSize() triggers both use the part
    // buttons, so these must exist by now. The timer starts last, about 30 ticks a second, when
    // everything it reads is in place.
    refresh();
    setSize (880, 520);
    startTimer (33);
}

AmbiroEditor::~AmbiroEditor()
{
    // No tick may run into the teardown. An audition started in the browser would otherwise play
    // on after the window has closed.
    stopTimer();
    processor.stopAudition();
    // The attachments refer to the sliders and buttons and unregister from them when deleted, so
    // they go while those still live, whatever the order of the members.
    while (! buttonAttachments.empty())
        buttonAttachments.pop_back();
    while (! sliderAttachments.empty())
        sliderAttachments.pop_back();
    setLookAndFeel (nullptr);
}

// Takes the value in the parameter's own units and writes it as one complete gesture, so the host
// sees a single edit it can record. In a range of 0 .. 2, a plain 1 is sent as 0.5. The raw value
// is updated before this returns, which is why callers can run refresh() right after it.
void AmbiroEditor::setChoice (const char* id, float plain)
{
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    param->endChangeGesture();
}

// Laid out for the 880 x 520 set in the constructor. paint(), paintMeter() and the partial
// repaints use numbers that match these, so a control does not move alone.
void AmbiroEditor::resized()
{
    bypassButton.setBounds (606, 31, 70, 30);
    advancedLink.setBounds (702, 31, 150, 30);
    roomsButton.setBounds (74, 110, 136, 34);
    previousButton.setBounds (roomsButton.getRight() + 8, 110, 34, 34);
    browseButton.setBounds (668, 110, 138, 34);
    nextButton.setBounds (browseButton.getX() - 42, 110, 34, 34);
    // Fills the gap between the two arrows with 8 px on either side, so both must have their
    // bounds first. Here: from 260 to 618, 358 wide.
    nameBox.setBounds (previousButton.getRight() + 8, 110, nextButton.getX() - 8 - (previousButton.getRight() + 8), 34);
    display.setBounds (74, 154, 732, 206);
    partButtons[0]->setBounds (28, 400, 58, 28);
    partButtons[1]->setBounds (92, 400, 80, 28);
    partButtons[2]->setBounds (178, 400, 72, 28);
    preDelaySlider.setBounds (28, 462, 104, 14);
    widthSlider.setBounds (152, 462, 104, 14);
    distanceKnob.setBounds (303, 390, 100, 100);
    sizeKnob.setBounds (423, 390, 100, 100);
    mixKnob.setBounds (543, 390, 100, 100);
    reverbLevelSlider.setBounds (682, 395, 170, 14);
    lowCutSlider.setBounds (682, 427, 170, 14);
    highCutSlider.setBounds (682, 459, 170, 14);
    outputSlider.setBounds (682, 491, 170, 14);
    // Ends at y = 492, which leaves room for the credit line painted at 498.
    browser.setBounds (28, 108, 824, 384);
    scrim.setBounds (getLocalBounds());
    advancedPanel.setBounds (580, 0, 300, 520);
}

// ---------------------------------------------------------------------------------------------------------------------
// Painting.

void AmbiroEditor::paintValue (juce::Graphics& g, float x, float y, float width, const juce::String& label,
                               const juce::String& value)
{
    // One box for both texts: the label sits at its left edge and the value at its right, over the
    // slider of the same width.
    const juce::Rectangle<float> r (x, y, width, 14.0f);
    g.setColour (AmColours::text);
    g.setFont (tolva::getFont (11.5f));
    g.drawText (label, r, juce::Justification::centredLeft, false);
    g.setColour (AmColours::white);
    g.setFont (tolva::getFont (11.5f, true));
    g.drawText (value, r, juce::Justification::centredRight, false);
}

// x is the meter's centre line; level and hold are in dB as stepMeter() leaves them.
void AmbiroEditor::paintMeter (juce::Graphics& g, float x, float level, float hold, const juce::String& caption, bool output)
{
    tolva::drawTrack (g, { x - 6.0f, 114.0f, 12.0f, 210.0f }, 6.0f, AmColours::well);
    // Maps -60 .. 0 dB to 0 .. 1, so -30 gives 0.5. Levels above 0 dB stay at full height and show
    // in the hold figure instead.
    const auto f = juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        const auto top = output ? juce::Colour (0xffffc94a) : AmColours::text;
        const auto bottom = output ? juce::Colour (0xff6e3f08) : AmColours::textFaint.darker (0.6f);
        // The gradient spans the whole track and not the bar, so a given height has the same
        // colour at any level.
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 114.0f, bottom, 0.0f, 324.0f, false));
        // Grows upwards from y = 322. Full scale is 206 high and stops 2 px inside the track; at
        // -30 dB the bar is 103 high and starts at 219.
        g.fillRoundedRectangle (x - 4.0f, 322.0f - 206.0f * f, 8.0f, 206.0f * f, 4.0f);
    }
    g.setColour (AmColours::label);
    g.setFont (tolva::getFont (10.0f, true, 0.12f));
    g.drawText (caption, juce::Rectangle<float> (x - 20.0f, 332.0f, 40.0f, 12.0f), juce::Justification::centred, false);
    // Turns red when the held peak comes within 0.5 dB of full scale, and stays so until the hold
    // has sunk below that.
    g.setColour (hold > -0.5f ? juce::Colour (0xffff5a4a) : AmColours::text);
    g.setFont (tolva::getFont (10.5f));
    // stepMeter() bottoms out at -100, so anything down to there from -99 is written as silence.
    g.drawText (hold > -99.0f ? juce::String (hold, 1) : juce::String ("-inf"),
                juce::Rectangle<float> (x - 22.0f, 348.0f, 44.0f, 12.0f), juce::Justification::centred, false);
}

void AmbiroEditor::paint (juce::Graphics& g)
{
    g.fillAll (AmColours::background);
    // Without a title typeface the wordmark is left out and the rest is painted as usual.
    if (wordmarkTypeface != nullptr)
    {
        const juce::Font big (wordmarkTypeface), small (wordmarkTypeface);
        const auto f54 = big.withHeight (54.0f), f40 = small.withHeight (40.0f);
        // Centres the 54 px line on y = 45.5. With an ascent of 40 and a descent of 14 the
        // baseline falls at 58.5. The smaller letters use the same baseline, so they stand level
        // with the big one.
        const auto baseline = 45.5f + (f54.getAscent() - f54.getDescent()) / 2.0f;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (f54, "A", 28.0f, baseline);
        glyphs.addLineOfText (f40, "mbiro", 28.0f + f54.getStringWidthFloat ("A"), baseline);
        juce::Path outline;
        glyphs.createPath (outline);
        tolva::drawExtrudedPath (g, outline, AmColours::accent, 2.0f, 0.0f);
    }
    g.setColour (AmColours::headerLine);
    // Two rules with a gap of 61 px centred on x = 440, half the window's width; a dot closes each
    // inner end.
    g.fillRect (28.0f, 90.5f, 381.5f, 1.0f);
    g.fillRect (470.5f, 90.5f, 381.5f, 1.0f);
    g.setColour (AmColours::accentShadow);
    g.fillEllipse (409.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (465.5f, 88.5f, 5.0f, 5.0f);
    // With the scrim up, the logo is painted here, beneath the children, so that the scrim covers
    // it. Otherwise paintOverChildren() draws it on top. Testing the same flag in both places
    // keeps it from being drawn twice.
    if (scrim.isVisible())
        tolva::drawMakerLogo (*this, g);

    // While the browser is open, showBrowser() has hidden the page's controls, so their labels and
    // the meters are not painted either.
    if (browser.isVisible())
    {
        g.setColour (AmColours::textFaint);
        g.setFont (tolva::getFont (9.5f));
        // The library's rooms are made by Tolva, after the rooms these
        // collections list; none of their recordings is included.
        g.drawText (juce::String ("Rooms: synthesised by Tolva after the rooms of the MIT IR Survey")
                        + juce::String::fromUTF8 (" \xc2\xb7 BUT ReverbDB \xc2\xb7 Arni, Aalto Acoustics Lab")
                        + " (names and figures); no recordings of theirs are included.",
                    juce::Rectangle<float> (28.0f, 498.0f, 824.0f, 14.0f), juce::Justification::centredLeft, true);
        return;
    }
    paintMeter (g, 44.0f, inLevel, inHold, "IN", false);
    paintMeter (g, 836.0f, outLevel, outHold, "OUT", true);
    g.setColour (AmColours::label);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.drawText ("PART OF THE ROOM", juce::Rectangle<float> (28.0f, 380.0f, 200.0f, 14.0f), juce::Justification::centredLeft, false);
    paintValue (g, 28.0f, 446.0f, 104.0f, "Pre-delay", valueText (preDelaySlider));
    // Mono overrides the display only; the width parameter keeps its value and shows again when
    // mono goes off.
    paintValue (g, 152.0f, 446.0f, 104.0f, "Width", rawValue (processor, "mono") > 0.5f ? juce::String ("Mono") : valueText (widthSlider));
    paintValue (g, 682.0f, 380.0f, 170.0f, "Reverb level", valueText (reverbLevelSlider));
    paintValue (g, 682.0f, 412.0f, 170.0f, "Low cut", valueText (lowCutSlider));
    paintValue (g, 682.0f, 444.0f, 170.0f, "High cut", valueText (highCutSlider));
    paintValue (g, 682.0f, 476.0f, 170.0f, "Output", valueText (outputSlider));
}

void AmbiroEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        tolva::drawMakerLogo (*this, g);
    // Drawn in this pass so that the hint lies over the controls as well.
    if (dragHover)
    {
        const auto r = getLocalBounds().toFloat().reduced (10.0f);
        g.setColour (AmColours::background.withAlpha (0.7f));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (AmColours::accent);
        g.drawRoundedRectangle (r, 12.0f, 2.0f);
        g.setFont (tolva::getFont (16.0f, true));
        g.drawText ("Drop to load your own IR", r, juce::Justification::centred, false);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Keys, drops and dialogs.

bool AmbiroEditor::keyPressed (const juce::KeyPress& key)
{
    // Other keys are declined, so they can travel on to whoever else wants them.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    // The panel is tested first because it lies above the browser: each Escape closes one layer.
    if (advancedPanel.isVisible())
    {
        scrim.setVisible (false);
        advancedPanel.setVisible (false);
        repaint();
        return true;
    }
    if (browser.isVisible())
    {
        showBrowser (false);
        return true;
    }
    return false;
}

// One suitable file is enough to accept a mixed drag; filesDropped() then picks it out.
bool AmbiroEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (hasIrExtension (f))
            return true;
    return false;
}

void AmbiroEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void AmbiroEditor::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void AmbiroEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // The hint goes before loading starts, since a failed load puts up a message over the window.
    dragHover = false;
    repaint();
    for (const auto& f : files)
        if (hasIrExtension (f))
        {
            loadOwnIr (juce::File (f));
            // One room per drop: the first suitable file is used and the others are ignored, even
            // if that one fails to load.
            return;
        }
}

// Shared by drops and the file dialog. An empty id from the processor means failure, with the
// reason in error; on success the id names the new room.
bool AmbiroEditor::loadOwnIr (const juce::File& file)
{
    // Kept even when the load fails, so the next dialog opens in the folder the user was just
    // working in.
    lastIrFolder = file.getParentDirectory().getFullPathName();
    juce::String error;
    const auto id = processor.loadOwnIR (file, error);
    if (id.isEmpty())
    {
        tolva::showMessage (*this, juce::MessageBoxIconType::WarningIcon, "Ambiro", error);
        return false;
    }
    // An open browser also has to learn of the new room; refresh() covers only the main page and
    // the panel.
    if (browser.isVisible())
        browser.showNewUserRoom (id);
    refresh();
    return true;
}

void AmbiroEditor::browseForOwnIr()
{
    // Held as a member because launchAsync() returns at once and the chooser must outlive this
    // call.
    fileChooser = std::make_unique<juce::FileChooser> ("Load your own IR (an impulse response: WAV, AIFF, FLAC; mono or stereo)",
                                                       juce::File (lastIrFolder), "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3", true);
    // The window may be closed while the dialog is open, so the callback asks for the editor anew
    // instead of trusting this.
    juce::Component::SafePointer<AmbiroEditor> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& chooser) {
                                  const auto file = chooser.getResult();
                                  // A cancelled dialog yields an empty File, which does not exist,
                                  // so nothing is loaded.
                                  if (auto* e = self.getComponent(); e != nullptr && file.existsAsFile())
                                      e->loadOwnIr (file);
                              });
}

void AmbiroEditor::showRoomMenu()
{
    // menuIds translates the menu's results into rooms: result 3 is menuIds[2]. It is a member
    // because the choice arrives after this function has returned.
    auto menu = buildRoomMenu (processor.getRoomId(), menuIds);
    juce::Component::SafePointer<AmbiroEditor> self (this);
    tolva::showMenu (menu, roomsButton, juce::PopupMenu::Options().withMinimumWidth (roomsButton.getWidth()),
                     [self] (int result) {
                         auto* e = self.getComponent();
                         // 0 means the menu was dismissed.
                         if (e == nullptr || result < 1)
                             return;
                         // These two numbers are the menu's extra entries and are tested before
                         // the list, so room results have to stay below 10000.
                         if (result == 10000)
                             e->showBrowser (true);
                         else if (result == 10001)
                             e->browseForOwnIr();
                         else if (result - 1 < e->menuIds.size())
                         {
                             e->processor.setRoom (e->menuIds[result - 1]);
                             e->refresh();
                         }
                     });
}

// ---------------------------------------------------------------------------------------------------------------------
// Keeping in step.

void AmbiroEditor::showBrowser (bool show)
{
    // The browser is set to the current room before it becomes visible; closing ends any audition.
    if (show)
        browser.prepareForRoom (processor.getRoomId());
    else
        processor.stopAudition();
    browser.setVisible (show);
    // The page's controls are hidden, not just covered. Bypass and the advanced link are left out
    // of the list and stay in reach. A new control on the page belongs here, or it will remain
    // visible behind the browser.
    for (auto* c : std::initializer_list<juce::Component*> { &display, &roomsButton, &previousButton, &nameBox, &nextButton,
                                                            &browseButton, &distanceKnob, &sizeKnob, &mixKnob,
                                                            &preDelaySlider, &widthSlider, &reverbLevelSlider,
                                                            &lowCutSlider, &highCutSlider, &outputSlider })
        c->setVisible (! show);
    for (auto* b : partButtons)
        b->setVisible (! show);
    // JUCE expects a component to be on screen before it takes the focus. Keys the browser does
    // not use travel up to the editor, so Escape still works.
    if (show && browser.isShowing())
        browser.grabKeyboardFocus();
    refresh();
    repaint();
}

// Moves within the present room's own group, the user's rooms or its category, and wraps at both
// ends. Without a describable room or a list, nothing happens.
void AmbiroEditor::stepRoom (int delta)
{
    auto& library = RoomLibrary::get();
    const auto current = describeChosenRoom();
    if (! current)
        return;
    juce::StringArray ids;
    if (current->isUser)
        for (const auto& r : library.listUserRooms())
            ids.add (r.id);
    else
        for (const auto& r : library.rooms)
            if (r.category == current->category)
                ids.add (r.id);
    const auto n = ids.size();
    if (n == 0)
        return;
    // A room held only by this instance is not in the list and gives -1; it then counts as the
    // first.
    const auto p = std::max (0, ids.indexOf (current->id));
    // Adding n keeps the index from going negative. With 5 rooms, -1 from the first gives (0 + 5 -
    // 1) % 5 = 4, the last; +1 from the last gives 10 % 5 = 0.
    processor.setRoom (ids[((p + n + delta) % n + n) % n]);
    refresh();
}

// Shortens a category for the button by cutting at the first " &", then comma, then bracket.
// "Halls, large & small" becomes "Halls, large" and then "Halls"; a text without these marks
// passes whole.
juce::String AmbiroEditor::roomsButtonText (const RoomEntry& e)
{
    if (e.isUser)
        return "Yours";
    auto text = e.category.upToFirstOccurrenceOf (" &", false, false);
    text = text.upToFirstOccurrenceOf (",", false, false);
    text = text.upToFirstOccurrenceOf (" (", false, false);
    return text == "Studio room" ? juce::String ("Studio") : text;
}

juce::String AmbiroEditor::sourceLineFor (const RoomEntry& e)
{
    // A source that matches none of the tests takes the last name, so a new source needs its own
    // branch.
    const juce::String source = e.isUser             ? "Your room"
                                : e.source == "mit"   ? "MIT survey"
                                : e.source == "but"   ? "BUT ReverbDB"
                                : e.source == "tolva" ? "Stereo"
                                                      : "Aalto, Arni";
    // The index counts from 0: index 2 in a group of 14 reads "3 of 14".
    return source + dot + juce::String (e.indexInCategory + 1) + " of " + juce::String (e.countInCategory);
}

// A library room with one channel shows its rate alone, while a user room has its channels spelled
// out even when mono. 48000 Hz mono gives "48 kHz" from the library and "48 kHz mono" for the
// user's own.
juce::String AmbiroEditor::tagFor (const RoomEntry& e)
{
    auto tag = khzToText (e.srcRate);
    if (e.isUser || e.channels > 1)
        tag << " " << (e.channels >= 4 ? "true stereo" : e.channels >= 2 ? "stereo" : "mono");
    return tag;
}

std::optional<RoomEntry> AmbiroEditor::describeChosenRoom() const
{
    // Looks in the library first, then at the room held by the processor, and accepts that one
    // only if its id is the chosen one. Callers take an empty result as "leave things as they
    // are".
    const auto id = processor.getRoomId();
    if (auto entry = RoomLibrary::get().describeRoom (id))
        return entry;
    // A room from a saved state that "Your rooms" lacks: the instance holds it.
    if (const auto held = processor.getUserRoom(); held != nullptr && held->id == id)
        return RoomLibrary::describeUserRoom (*held);
    return std::nullopt;
}

// Brings the controls in line with the processor. It runs on every tick and after each choice, so
// it must stay cheap and must not notify: states are set silently, or showing a value would count
// as changing it.
void AmbiroEditor::refresh()
{
    const auto id = processor.getRoomId();
    // Describing a room is done only when the id differs from the one shown. shownRoomId is stored
    // after a successful description, so a room that cannot be found yet is tried again on the
    // next tick. The star, too, is read only on a change of room.
    if (id != shownRoomId)
        if (const auto entry = describeChosenRoom())
        {
            shownRoomId = id;
            roomsButton.setButtonText (roomsButtonText (*entry));
            nameBox.roomName = entry->name;
            nameBox.sourceLine = sourceLineFor (*entry);
            nameBox.tag = tagFor (*entry);
            nameBox.star.setToggleState (RoomLibrary::get().getFavourites().contains (id), juce::dontSendNotification);
            nameBox.repaint();
            roomsButton.repaint();
        }
    // Clamped so that exactly one pill is lit, whatever the parameter holds.
    const auto part = juce::jlimit (0, 2, (int) rawValue (processor, "part"));
    for (int i = 0; i < partButtons.size(); ++i)
        partButtons[i]->setToggleState (i == part, juce::dontSendNotification);
    const auto latency = rawValue (processor, "latency") > 0.5f, stin = rawValue (processor, "stin") > 0.5f;
    advancedPanel.zeroLatencyButton.setToggleState (! latency, juce::dontSendNotification);
    advancedPanel.lowCpuButton.setToggleState (latency, juce::dontSendNotification);
    advancedPanel.oneSourceButton.setToggleState (! stin, juce::dontSendNotification);
    advancedPanel.leftRightButton.setToggleState (stin, juce::dontSendNotification);
    // Width has no say in mono, so its slider is greyed out along with the "Mono" text in paint().
    const auto widthOn = rawValue (processor, "mono") < 0.5f;
    widthSlider.setEnabled (widthOn);
    widthSlider.setAlpha (widthOn ? 1.0f : 0.4f);
    syncDecayControls();
}

// Shows one of two times: the user's own while decayset is on, else the room's natural RT60.
// Slider, label and button are all set from here, so they cannot disagree.
void AmbiroEditor::syncDecayControls()
{
    const bool set = rawValue (processor, "decayset") > 0.5f;
    const auto info = processor.getRoomInfo();
    // Without room information the natural time is 0, and the slider then stays where it was, as 0
    // lies outside its range.
    const auto natural = info != nullptr ? info->rt60BeforeDecay : 0.0;
    const auto shown = set ? (double) rawValue (processor, "decaysec") : natural;
    auto& slider = advancedPanel.decaySlider;
    // Not while the mouse holds it, or the timer would pull the thumb out of the user's hand.
    if (! slider.isMouseButtonDown() && shown > 0.0)
        slider.setValue (shown, juce::dontSendNotification);
    auto& label = advancedPanel.rt60Label;
    // Leaves the label alone during typing; setting its text would close the field and lose the
    // entry.
    if (! label.isBeingEdited())
    {
        const auto text = set ? juce::String (shown, 2) + " s" : "Natural  " + juce::String (natural, 2) + " s";
        if (label.getText() != text)
            label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, set ? AmColours::accent : AmColours::white);
    }
    // There is a way back to the natural time only while another one is set.
    advancedPanel.naturalButton.setVisible (set);
}

void AmbiroEditor::takeKeysBack()
{
    // The label's text field had the keyboard and goes once the value is typed,
    // leaving it to nobody: no key would reach the editor until a click. Taken
    // back only while this window still has the keyboard (a click into the
    // host also ends the typing) and after the field is gone.
    juce::Component::SafePointer<AmbiroEditor> self (this);
    // The editor may be deleted before the message runs; the pointer is then null and nothing is
    // done.
    juce::MessageManager::callAsync ([self] {
        if (self == nullptr || ! self->isShowing() || juce::Component::getCurrentlyFocusedComponent() != nullptr)
            return;
        if (auto* peer = self->getPeer(); peer != nullptr && peer->isFocused())
            self->grabKeyboardFocus();
    });
}

// Reads what was typed into the label. "1,2 s" becomes "1.2 s" and gives 1.2; "1200 ms" gives 1200
// / 1000 = 1.2; anything starting with "nat" returns to the room's own time. Text without a digit
// changes nothing.
void AmbiroEditor::applyTypedDecay (const juce::String& typed)
{
    const auto text = typed.trim().toLowerCase().replace (",", ".");
    if (text.startsWith ("nat"))
        setChoice ("decayset", 0.0f);
    else if (text.containsAnyOf ("0123456789"))
    {
        // Starts at the first digit or point, skipping words before it. The number ends at the
        // first character that does not belong to it, so a unit may follow directly.
        const auto start = text.indexOfAnyOf ("0123456789.");
        auto seconds = text.substring (start).getDoubleValue();
        if (text.contains ("ms"))
            seconds /= 1000.0;
        processor.setDecaySeconds (seconds);
    }
    // Run in each case: the label is rewritten in its normal form, and an entry that could not be
    // read gives way to the time in force.
    syncDecayControls();
}

void AmbiroEditor::updateMeters()
{
    // Takes the peak and resets it in a single step, so a peak stored by the audio side in between
    // is not lost. The peaks are fetched even with the browser open, so no old one is waiting when
    // it closes.
    stepMeter (processor.inputPeak.exchange (0.0f), inLevel, inHold, inHoldTicks);
    stepMeter (processor.outputPeak.exchange (0.0f), outLevel, outHold, outHoldTicks);
    if (! browser.isVisible())
    {
        // Just the two meter strips, as this happens about 30 times a second.
        repaint (24, 110, 44, 260);
        repaint (812, 110, 48, 260);
    }
}

void AmbiroEditor::timerCallback()
{
    updateMeters();
    refresh();
    const auto generation = processor.irGeneration.load();
    // The counter tells that the processor has a new impulse response. It is read before the room
    // information, so a change that comes in between is picked up on the next tick.
    if (generation != seenIrGeneration)
    {
        seenIrGeneration = generation;
        repaint();
        const auto info = processor.getRoomInfo();
        const bool t = info != nullptr && info->trueStereo;
        auto& cross = advancedPanel.crossSlider;
        // Cross terms apply to true-stereo rooms only. The slider is touched just when that
        // changes, and the panel is repainted because its label depends on the enabled state.
        if (t != cross.isEnabled())
        {
            cross.setEnabled (t);
            cross.setAlpha (t ? 1.0f : 0.4f);
            advancedPanel.repaint();
        }
    }
}
} // namespace ambiro
