/*
 * Lays out and paints a fixed 900 by 500 window: a header with scene bar, bypass link and
 * magnitude slider, seven module panels, and a bottom strip of cuts, knobs and meters. Attachments
 * tie the sliders and the bypass link to the parameter tree, while the captions and values around
 * the sliders are drawn by paint, so a slider's change callback asks for its text to be repainted.
 * A 30 Hz timer pulls peaks and a scene counter from the processor. Parameter callbacks only raise
 * an atomic flag, which the same timer turns into the scene bar's modified mark.
 */
#include "plugins/patrel/editor/PatrelEditor.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/patrel/PatrelProcessor.h"

namespace
{
using namespace patrel::colours;

void makeKnob (juce::Slider& s, bool bipolar, double defaultValue)
{
    tolva::styleKnob (s);
    s.getProperties().set ("small", true);
    s.getProperties().set ("bipolar", bipolar);
    s.setDoubleClickReturnValue (true, defaultValue);
}

void makeLinear (juce::Slider& s, double defaultValue)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setDoubleClickReturnValue (true, defaultValue);
}

// Decibels of a linear peak, floored at -100: 1.0 gives 0 and 0.5 about -6. The test keeps 0 away
// from log10, and a NaN fails it too and reads as -100.
float levelOf (float peak) { return peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f; }
} // namespace

PatrelEditor::PatrelEditor (PatrelProcessor& p)
    : tolva::KitEditor (p), processor (p), bypassLink ("Bypass"), sceneBar (p)
{
    auto& tree = p.getTree();

    bypassLink.setButtonText ("Bypass");
    bypassLink.setFont (tolva::getFont (12.0f, false, 0.04f));
    bypassLink.setColours (accent, brightText, mutedText);
    bypassLink.setClickingTogglesState (true);
    bypassLink.setTooltip ("Bypass: hear the original sound (in time with the processed one). The same switch as the host's bypass.");
    bypassLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (bypassLink);
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (patrel::ids::bypass), bypassLink);

    setLookAndFeel (&lookAndFeel);

    for (size_t i = 0; i < panels.size(); ++i)
    {
        panels[i] = std::make_unique<ModulePanel> (tree, patrel::moduleDescriptors()[i]);
        addAndMakeVisible (*panels[i]);
    }

    addAndMakeVisible (sceneBar);
    // Opens the same settling window as the timer does when the scene counter moves; whichever
    // comes last restarts it at three ticks, about 100 ms.
    sceneBar.onChange = [this] { sceneSettleTicks = 3; };

    makeLinear (magnitude, 100.0);
    // The percentage is painted by the editor outside the slider's own bounds, so the slider's
    // repaint would leave old digits standing. This rectangle has to keep covering the text if
    // either is moved.
    magnitude.onValueChange = [this] { repaint (620, 14, 260, 30); };
    makeLinear (lowCut, 20.0);
    makeLinear (highCut, 20000.0);
    makeKnob (input, true, 0.0);
    makeKnob (output, true, 0.0);
    makeKnob (width, true, 100.0);
    makeKnob (mix, false, 100.0);
    for (auto* s : { &lowCut, &highCut, &input, &output, &width, &mix })
        s->onValueChange = [this] { repaint (0, 390, 900, 120); };

    const std::pair<juce::Slider*, const char*> bound[] { { &magnitude, patrel::ids::magnitude }, { &input, patrel::ids::input },
                                                          { &output, patrel::ids::output },       { &mix, patrel::ids::mix },
                                                          { &width, patrel::ids::width },         { &lowCut, patrel::ids::lowCut },
                                                          { &highCut, patrel::ids::highCut } };
    // The attachment gives each slider its parameter's range and current value, which is why no
    // range is set above. Every id listed has to exist in the tree, as the looked-up pointer is
    // dereferenced.
    for (auto [slider, id] : bound)
    {
        addAndMakeVisible (*slider);
        sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (id), *slider));
    }

    titleTypeface = tolva::makeTitleTypeface();

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            // Kept so that the destructor takes back exactly the registrations made here.
            listenedIds.add (ranged->getParameterID());
            tree.addParameterListener (ranged->getParameterID(), this);
        }

    // Calls resized at once, which dereferences the panels, so it has to follow their creation.
    setSize (900, 500);
    startTimerHz (30);
}

// Callbacks are cut off first, then the look-and-feel is detached before that member is destroyed.
// The attachments are dropped explicitly while the controls they refer to still exist, whatever
// the order of the members.
PatrelEditor::~PatrelEditor()
{
    stopTimer();
    for (const auto& id : listenedIds)
        processor.getTree().removeParameterListener (id, this);
    setLookAndFeel (nullptr);
    sliderAttachments.clear();
    bypassAttachment.reset();
}

void PatrelEditor::resized()
{
    bypassLink.setBounds (646, 25, 70, 30);
    sceneBar.setBounds (330, 26, 240, 32);
    magnitude.setBounds (732, 40, 140, 18);
    // A pitch of 121 leaves 8 pixels between panels 113 wide; the last one spans 754 to 867.
    for (int i = 0; i < 7; ++i)
        panels[(size_t) i]->setBounds (28 + 121 * i, 124, 113, 250);
    input.setBounds (72, 410, 40, 40);
    lowCut.setBounds (170, 424, 200, 14);
    highCut.setBounds (420, 424, 200, 14);
    width.setBounds (676, 410, 40, 40);
    mix.setBounds (738, 410, 40, 40);
    output.setBounds (800, 410, 40, 40);
}

// May run on whichever thread changed the parameter, the audio thread included, so it touches no
// component and leaves the scene bar to the timer.
void PatrelEditor::parameterChanged (const juce::String& id, float)
{
    // These three levels don't count as edits of a scene; moving them leaves the modified mark as
    // it is.
    if (id == patrel::ids::magnitude || id == patrel::ids::input || id == patrel::ids::output)
        return;
    userEditPending.store (true);
}

void PatrelEditor::timerCallback()
{
    auto take = [] (std::atomic<float>& peak, float& shown)
    {
        // Reading and clearing in one step gives each tick the peak since the last one, with no
        // peak lost between a read and a separate reset.
        const float level = levelOf (peak.exchange (0.0f));
        // Rises at once and falls by at most 2 dB a tick, 60 dB a second: from -10 with silence
        // after it, the next ticks show -12, then -14.
        shown = level > shown ? level : std::max (shown - 2.0f, level);
    };
    take (processor.inputPeak, inputDb);
    take (processor.outputPeak, outputDb);

    if (sceneSettleTicks > 0)
        --sceneSettleTicks;

    // Runs after the countdown, so a new scene keeps its full three ticks. The edit flag below is
    // exchanged before the other conditions are tested, so an edit arriving while the scene
    // settles is consumed, not held back to mark the bar later.
    const int count = processor.sceneChangeCount.load();
    if (count != lastSceneChangeCount)
    {
        lastSceneChangeCount = count;
        sceneSettleTicks = 3;
        sceneBar.modified = false;
        sceneBar.repaint();
    }

    // A scene's own parameter changes land within its settling ticks and leave
    // the bar unflagged; a later edit flags it.
    if (userEditPending.exchange (false) && sceneSettleTicks <= 0 && ! sceneBar.modified)
    {
        sceneBar.modified = true;
        sceneBar.repaint();
    }

    repaint (30, 400, 24, 82);
    repaint (846, 400, 30, 82);
}

juce::String PatrelEditor::cutText (float hz, bool isLowCut)
{
    // The ends of the two ranges read as "Off", with a little slack: a low cut of 20.5 or a high
    // cut of 19950 already does. In between, 1500 gives "1.5 kHz" and 440 gives "440 Hz".
    if (isLowCut ? hz <= 21.0f : hz >= 19900.0f)
        return "Off";
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

void PatrelEditor::paintMeter (juce::Graphics& g, float x, float levelDb, juce::Colour colour, const char* caption)
{
    const juce::Rectangle<float> trough (x, 404.0f, 8.0f, 60.0f);
    tolva::drawTrack (g, trough, 4.0f, meterTrough);
    // Maps -60..0 dB to 0..1 of the 60 pixel trough, a pixel per decibel: -15 dB gives 0.75, a bar
    // 45 pixels high with its top at 419.
    const float f = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (trough, 4.0f);
        // Clipping to the trough's shape lets a plain rectangle follow its rounded ends.
        g.reduceClipRegion (clip);
        g.setColour (levelDb > -0.5f ? meterHot : colour);
        g.fillRect (x, 464.0f - 60.0f * f, 8.0f, 60.0f * f);
    }
    g.setFont (tolva::getFont (9.5f, true, 0.14f));
    g.setColour (mutedText);
    g.drawText (caption, juce::Rectangle<float> (x - 12.0f, 468.0f, 32.0f, 12.0f), juce::Justification::centred, false);
}

void PatrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
    tolva::drawPluginTitle (g, titleTypeface, "Patrel", accent);

    g.setColour (headerRule);
    g.fillRect (28.0f, 90.5f, 391.5f, 1.0f);
    g.fillRect (480.5f, 90.5f, 391.5f, 1.0f);
    g.setColour (headerDot);
    g.fillEllipse (419.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (475.5f, 88.5f, 5.0f, 5.0f);

    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.setColour (mutedText);
    g.drawText ("MAGNITUDE", 732, 20, 120, 14, juce::Justification::centredLeft, false);
    g.setFont (tolva::getFont (12.0f, true));
    g.setColour (brightText);
    g.drawText (juce::String (juce::roundToInt (magnitude.getValue())) + " %", 772, 20, 100, 14, juce::Justification::centredRight,
                false);

    g.setColour (bottomRule);
    g.fillRect (28.0f, 392.0f, 844.0f, 1.0f);

    const std::pair<juce::Slider*, const char*> knobs[] { { &input, "INPUT" }, { &width, "WIDTH" }, { &mix, "MIX" }, { &output, "OUTPUT" } };
    for (auto [knob, caption] : knobs)
    {
        // Captions and values follow the knob's bounds, so they move with resized; the header text
        // and the meters have their own fixed coordinates.
        const auto b = knob->getBounds();
        g.setFont (tolva::getFont (9.5f, true, 0.14f));
        g.setColour (mutedText);
        g.drawText (caption, b.getX() - 14, b.getY() - 14, b.getWidth() + 28, 12, juce::Justification::centred, false);
        const bool decibels = knob == &input || knob == &output;
        const auto text = decibels ? juce::String (knob->getValue(), 1) + " dB" : juce::String (juce::roundToInt (knob->getValue())) + " %";
        g.setFont (tolva::getFont (10.0f));
        g.setColour (brightText);
        g.drawText (text, b.getX() - 14, b.getBottom() + 2, b.getWidth() + 28, 12, juce::Justification::centred, false);
    }

    for (auto [slider, caption, isLow] : { std::tuple { &lowCut, "Low cut", true }, std::tuple { &highCut, "High cut", false } })
    {
        const auto b = slider->getBounds();
        g.setFont (tolva::getFont (11.0f));
        g.setColour (mutedText);
        g.drawText (caption, b.getX(), b.getY() - 18, 100, 14, juce::Justification::centredLeft, false);
        g.setColour (brightText);
        g.drawText (cutText ((float) slider->getValue(), isLow), b.getRight() - 100, b.getY() - 18, 100, 14,
                    juce::Justification::centredRight, false);
    }

    paintMeter (g, 40.0f, inputDb, dimText, "IN");
    paintMeter (g, 856.0f, outputDb, accent, "OUT");
}

void PatrelEditor::paintOverChildren (juce::Graphics& g)
{
    // Centred on x = 450, in the gap the header rules and dots leave between 424.5 and 475.5.
    tolva::drawMakerLogo (*this, g, { 434.5f, 66.0f, 31.0f, 50.0f });
}
