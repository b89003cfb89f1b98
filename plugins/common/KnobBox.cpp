/*
 * Ties a rotary slider to one parameter of the tree and paints its label and value beside it. The
 * attachment carries changes between parameter and slider; a slider change repaints the box, and
 * paint reads the value text afresh from the parameter. An unknown id leaves the slider unattached
 * and the value text empty.
 */
#include "plugins/common/KnobBox.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

KnobBox::KnobBox (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                  const juce::String& labelText, double defaultValue)
    : parameter (tree.getParameter (parameterId)), label (labelText)
{
    tolva::styleKnob (slider);
    slider.setMouseDragSensitivity (180);
    slider.getProperties().set ("small", true);
    slider.setName (labelText);
    addAndMakeVisible (slider);

    if (parameter != nullptr)
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider);

    // After the attachment, which sets the range the default value lies in.
    slider.setDoubleClickReturnValue (true, defaultValue);
    // The value text belongs to this component, not to the slider, so the box has to be repainted
    // as well.
    slider.onValueChange = [this] { repaint(); };
}

KnobBox::~KnobBox()
{
    // The attachment talks to the slider: release it first.
    attachment.reset();
}

void KnobBox::setValueToText (std::function<juce::String (float)> function)
{
    valueToText = std::move (function);
    repaint();
}

juce::String KnobBox::getValueText() const
{
    if (parameter == nullptr)
        return {};
    // getValue is normalised to 0..1; the custom formatter expects the parameter's real units.
    const auto value = parameter->convertFrom0to1 (parameter->getValue());
    if (valueToText)
        return valueToText (value);
    const auto text = parameter->getCurrentValueAsText();
    const auto unit = parameter->getLabel();
    // A ratio gets even spacing: "4" becomes "4 : 1", where the general case would give "4 :1".
    if (unit == ":1")
        return text + " : 1";
    return unit.isEmpty() ? text : text + " " + unit;
}

void KnobBox::resized()
{
    slider.setBounds (0, 4, 42, 42);
}

void KnobBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // The well starts 8 pixels right of the 42-pixel knob. A box narrower than 50 gets width 0,
    // not a negative one.
    tolva::drawTrack (g, { 50.0f, 6.0f, juce::jmax (0.0f, w - 50.0f), 20.0f }, 4.0f, tolva::palette::darkWell);

    g.setColour (tolva::palette::brightText);
    g.setFont (tolva::getFont (11.0f, true));
    g.drawText (getValueText(), juce::Rectangle<float> (56.0f, 6.0f, juce::jmax (0.0f, w - 62.0f), 20.0f),
                juce::Justification::centredRight, true);

    g.setColour (tolva::palette::secondaryText);
    g.setFont (tolva::getFont (10.0f));
    g.drawText (label, juce::Rectangle<float> (50.0f, 28.0f, juce::jmax (0.0f, w - 50.0f), 14.0f),
                juce::Justification::centredRight, true);
}
