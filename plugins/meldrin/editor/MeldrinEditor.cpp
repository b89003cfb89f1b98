/*
 * Builds the plug-in window and keeps it in step with the processor. Clicks go straight to the
 * processor, while parameter attachments carry the control values both ways. A timer polls the
 * processor's state, refreshes the buttons and repaints the areas that can change by themselves.
 * Captions, hints and the status are painted by the editor around its child controls, so the
 * layout in resized and the fixed rectangles used in painting have to agree.
 */
#include "plugins/meldrin/editor/MeldrinEditor.h"

#include "plugins/common/EngineChip.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/meldrin/MeldrinParameters.h"

namespace
{
const juce::Colour background (0xff0b0b0d), text (0xffe6e6ea), caption (0xffa2a2ac), dim (0xff8e8e98), accent (0xffe8b84a),
    well (0xff08080a), outline (0xff2a2a30), panel (0xff141417), errorText (0xffff7a6a), headerRule (0xff2e2a22),
    ruleDot (0xff5c4a22);

const juce::Rectangle<float> logoArea { 364.5f, 66.0f, 31.0f, 50.0f };
// These are repaint regions and must enclose what is drawn in them. The chip is painted at 472, 30
// with size 260 x 28, so its region leaves four pixels on every side; a smaller region would leave
// stale pixels behind.
const juce::Rectangle<int> statusArea { 370, 240, 200, 44 }, chipArea { 468, 26, 270, 36 }, sliderCaptions { 496, 330, 240, 90 };

// The result is dereferenced without a check, so the id must be one the parameter tree holds.
juce::RangedAudioParameter& parameterOf (MeldrinProcessor& p, const char* id) { return *p.getTree().getParameter (id); }
} // namespace

// Labels and values are matched by position. The compare control runs against the numeric order:
// "Original" stands for 1 and "Restored" for 0. The quality values 0 to 3 are also the indices
// qualityHint uses, so a change to one needs the same change in the other.
MeldrinEditor::MeldrinEditor (MeldrinProcessor& p)
    : tolva::KitEditor (p), processor (p), regionView (p),
      quality (parameterOf (p, meldrin::ids::quality), { "Draft", "Good", "Best", "Max" }, { 0.0f, 1.0f, 2.0f, 3.0f }),
      mode (parameterOf (p, meldrin::ids::mode), { "Enhance", "Denoise only" }, { 0.0f, 1.0f }),
      compare (parameterOf (p, meldrin::ids::compare), { "Original", "Restored" }, { 1.0f, 0.0f })
{
    lookAndFeel.setColour (juce::BubbleComponent::backgroundColourId, panel);
    lookAndFeel.setColour (juce::BubbleComponent::outlineColourId, outline);
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, text);
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, panel);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, text);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.85f));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, background);
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (regionView);
    captureButton.setRecordDot (true);
    for (auto* b : { &captureButton, &processButton, &clearButton })
        addAndMakeVisible (b);
    // Refreshing right after the click changes the labels at once instead of at the next timer
    // tick, up to a thirtieth of a second later. The other two buttons do the same.
    captureButton.onClick = [this] { processor.captureButtonClicked(); updateButtons(); };
    processButton.onClick = [this] { processor.processButtonClicked(); updateButtons(); };
    clearButton.onClick = [this] { processor.clearButtonClicked(); updateButtons(); };

    for (auto* c : { &quality, &mode, &compare })
        addAndMakeVisible (c);

    tolva::styleKnob (characterKnob, tolva::KnobSweep::wide);
    // A drag of 220 pixels covers the knob's full range.
    characterKnob.setMouseDragSensitivity (220);
    characterKnob.getProperties().set ("unit", "%");
    characterKnob.getProperties().set ("noName", true);
    characterKnob.setDoubleClickReturnValue (true, 50.0);
    addAndMakeVisible (characterKnob);

    addAndMakeVisible (denoiseSwitch);

    for (auto* s : { &mixSlider, &outputSlider })
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The value is drawn by the editor above the slider, not by the slider, so a change has to
        // repaint the editor's caption area too.
        s->onValueChange = [this] { repaint (sliderCaptions); };
        addAndMakeVisible (s);
    }
    mixSlider.setDoubleClickReturnValue (true, 100.0);
    outputSlider.setDoubleClickReturnValue (true, 0.0);

    titleTypeface = tolva::makeTitleTypeface();

    auto& tree = p.getTree();
    // An attachment gives its control the parameter's range and current value. The attachments are
    // declared after the controls in the class, so they are destroyed first and can still detach
    // from living controls.
    characterAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (meldrin::ids::character), characterKnob);
    mixAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (meldrin::ids::mix), mixSlider);
    outputAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (meldrin::ids::output), outputSlider);
    denoiseAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (meldrin::ids::denoise), denoiseSwitch);
    // The quality hint follows the control at once.
    qualityWatch = std::make_unique<juce::ParameterAttachment> (*tree.getParameter (meldrin::ids::quality),
                                                                [this] (float) { repaint (quality.getX() - 4, quality.getY() - 20, quality.getWidth() + 8, 18); });

    // setSize calls resized at once, so it comes after the children are set up.
    setSize (760, 440);
    startTimerHz (30);
    updateButtons();
}

MeldrinEditor::~MeldrinEditor()
{
    // The look-and-feel is a member and is destroyed before the component base class, so the
    // editor has to let go of it first.
    setLookAndFeel (nullptr);
    stopTimer();
}

void MeldrinEditor::resized()
{
    // The status text has no component of its own: it is painted in the gap between the Clear
    // button, which ends at x = 364, and the compare control, which starts at 572. Moving either
    // one affects paintStatus and statusArea.
    regionView.setBounds (28, 108, 704, 124);
    captureButton.setBounds (28, 246, 124, 32);
    processButton.setBounds (160, 246, 124, 32);
    clearButton.setBounds (292, 246, 72, 32);
    compare.setBounds (572, 246, 160, 32);
    characterKnob.setBounds (44, 306, 116, 116);
    quality.setBounds (196, 318, 268, 28);
    denoiseSwitch.setBounds (196, 362, 268, 36);
    mode.setBounds (500, 318, 232, 28);
    mixSlider.setBounds (500, 372, 232, 14);
    outputSlider.setBounds (500, 408, 232, 14);
}

void MeldrinEditor::updateButtons()
{
    using P = MeldrinProcessor;
    // State and length are read once, so the three buttons are worked out from the same values
    // even if the processor moves on meanwhile.
    const int s = processor.getCaptureState();
    const int length = processor.getRegionLength();

    captureButton.setButtonText (s == P::capturing ? "Stop" : s == P::armed ? "Armed" : "Capture");
    captureButton.setActive (s == P::armed || s == P::capturing);

    processButton.setButtonText (s == P::restoring ? "Cancel" : s == P::restored ? "Re-process" : "Process");
    // While restoring, this button is Cancel and must stay usable whatever the length. Otherwise
    // it needs at least one captured frame and a capture that is neither armed nor running.
    processButton.setEnabled (s == P::restoring || (length >= 1 && s != P::armed && s != P::capturing));
    // The button stands out when pressing it would bring something new: a fresh capture, another
    // try after a failure, or changed settings. It never does while it means Cancel.
    processButton.setPrimary (s != P::restoring && (s == P::captured || s == P::failed || processor.settingsChanged()));

    // Clear is also enabled with no audio yet, so an armed capture can be called off.
    clearButton.setEnabled (length >= 1 || s == P::armed || s == P::capturing);

    for (auto* b : { &captureButton, &processButton, &clearButton })
        b->repaint();
}

void MeldrinEditor::timerCallback()
{
    updateButtons();
    regionView.repaint();
    // Repainting just the status and the chip spares the title, captions and header from being
    // redrawn 30 times a second.
    repaint (statusArea);
    repaint (chipArea);
}

juce::String MeldrinEditor::engineText() const
{
    if (processor.isEngineOnline())
        return juce::String::fromUTF8 ("Engine \xc2\xb7 ") + processor.getEngineDevice();
    return tolva::EngineLink::statusText (processor.getEngineState());
}

// The order sets the priority: progress while restoring, then any message from the processor, then
// a text for the state. A message therefore hides the state's own text until the processor clears
// it.
juce::String MeldrinEditor::statusText() const
{
    using P = MeldrinProcessor;
    const int s = processor.getCaptureState();
    if (s == P::restoring)
        return "Restoring  " + juce::String (juce::roundToInt (processor.getJobProgress() * 100.0f)) + " %";
    const auto m = processor.getStatusText();
    if (m.isNotEmpty())
        return m;
    switch (s)
    {
        case P::armed: return "Waiting for playback";
        // The length is in samples, so 96,000 at 48,000 Hz shows as "Capturing 2.0 s".
        case P::capturing: return "Capturing " + juce::String (processor.getRegionLength() / processor.getCurrentSampleRate(), 1) + " s";
        case P::captured: return "Captured - press Process";
        case P::restored:
            // Changed settings are reported even while restored audio is playing, since that audio
            // no longer matches the controls.
            return processor.settingsChanged()     ? "Settings changed - Re-process"
                   : processor.isPlayingRestored() ? "Playing restored audio"
                                                   : "Restored - plays in place";
        // A failure has no wording here; it comes from the processor's message. An empty result
        // makes paintStatus draw nothing.
        default: return {};
    }
}

juce::String MeldrinEditor::qualityHint() const
{
    static const char* const hints[] = { "quick preview", "fast", "recommended", "slowest" };
    // The raw value is in the parameter's own units, not 0 to 1. It is cut to a whole number and
    // limited to the four hints, so the index stays inside the array.
    const int q = juce::jlimit (0, 3, (int) processor.getTree().getRawParameterValue (meldrin::ids::quality)->load());
    return hints[q];
}

void MeldrinEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
    tolva::drawPluginTitle (g, titleTypeface, "Meldrin", accent);

    g.setColour (headerRule);
    // The rules and dots mirror each other about x = 380, the middle of the window: the left rule
    // ends at 349.5 where its dot begins, and the right one starts at 410.5 where its dot ends.
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 321.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (410.5f, 90.5f, 321.5f, 1.0f));
    g.setColour (ruleDot);
    g.fillEllipse (349.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (405.5f, 88.5f, 5.0f, 5.0f);

    paintEngineChip (g);
    paintStatus (g);

    // Captions are placed from the controls' bounds, so they follow when resized moves a control.
    const auto knob = characterKnob.getBounds();
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.setColour (caption);
    g.drawText ("CHARACTER", juce::Rectangle<int> (knob.getX(), knob.getY() - 14, knob.getWidth(), 14), juce::Justification::centred, false);
    g.setFont (tolva::getFont (10.0f));
    g.setColour (dim);
    g.drawText ("Faithful", juce::Rectangle<int> (knob.getX() - 6, knob.getBottom() - 12, 50, 12), juce::Justification::centredLeft, false);
    g.drawText ("Rich", juce::Rectangle<int> (knob.getRight() - 44, knob.getBottom() - 12, 50, 12), juce::Justification::centredRight, false);

    const auto q = quality.getBounds();
    g.setFont (tolva::getFont (11.0f));
    g.setColour (caption);
    g.drawText ("Quality", juce::Rectangle<int> (q.getX(), q.getY() - 18, 120, 14), juce::Justification::centredLeft, false);
    g.setFont (tolva::getFont (10.0f));
    g.setColour (dim);
    g.drawText (qualityHint(), juce::Rectangle<int> (q.getRight() - 120, q.getY() - 18, 120, 14), juce::Justification::centredRight, false);

    const auto md = mode.getBounds();
    g.setFont (tolva::getFont (11.0f));
    g.setColour (caption);
    g.drawText ("Mode", juce::Rectangle<int> (md.getX(), md.getY() - 18, 120, 14), juce::Justification::centredLeft, false);

    paintSliderCaption (g, mixSlider, "Mix", juce::String (juce::roundToInt (mixSlider.getValue())) + " %");
    paintSliderCaption (g, outputSlider, "Output", juce::String (outputSlider.getValue(), 1) + " dB");
}

void MeldrinEditor::paintOverChildren (juce::Graphics& g)
{
    // The logo reaches down to y = 116 and the region view starts at 108. Drawn in paint, its
    // lowest eight pixels would be covered by that child.
    tolva::drawMakerLogo (*this, g, logoArea);
}

void MeldrinEditor::paintSliderCaption (juce::Graphics& g, const juce::Slider& s, const juce::String& name, const juce::String& value)
{
    g.setFont (tolva::getFont (11.0f));
    g.setColour (caption);
    g.drawText (name, juce::Rectangle<int> (s.getX(), s.getY() - 16, 100, 14), juce::Justification::centredLeft, false);
    g.setColour (text);
    g.drawText (value, juce::Rectangle<int> (s.getRight() - 100, s.getY() - 16, 100, 14), juce::Justification::centredRight, false);
}

void MeldrinEditor::paintEngineChip (juce::Graphics& g)
{
    const bool online = processor.isEngineOnline();
    tolva::drawEngineChip (g, { 472.0f, 30.0f, 260.0f, 28.0f }, { well, accent, outline, text, caption }, online, online,
                           processor.getEngineState(), engineText());
}

void MeldrinEditor::paintStatus (juce::Graphics& g)
{
    g.setFont (tolva::getFont (11.0f));
    if (processor.getCaptureState() == MeldrinProcessor::restoring)
    {
        const float progress = processor.getJobProgress();
        tolva::drawTrack (g, { 376.0f, 268.0f, 184.0f, 4.0f }, 2.0f, well);
        g.setColour (accent);
        // A quarter done fills 46 of the 184 pixels. The fill is at least four pixels wide, so the
        // rounded ends keep their shape at the very start.
        g.fillRoundedRectangle ({ 376.0f, 268.0f, juce::jmax (progress * 184.0f, 4.0f), 4.0f }, 2.0f);
        g.setColour (text);
        g.drawText (statusText(), juce::Rectangle<int> (376, 246, 184, 18), juce::Justification::centredLeft, true);
        return;
    }
    const auto t = statusText();
    if (t.isEmpty())
        return;
    g.setColour (processor.getCaptureState() == MeldrinProcessor::failed ? errorText : caption);
    // Longer messages may wrap to two lines and be squeezed to 85 % of their width before they are
    // cut.
    g.drawFittedText (t, { 376, 246, 184, 32 }, juce::Justification::centredLeft, 2, 0.85f);
}
