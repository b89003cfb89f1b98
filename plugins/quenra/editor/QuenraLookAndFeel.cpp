#include "plugins/quenra/editor/QuenraLookAndFeel.h"

QuenraLookAndFeel::QuenraLookAndFeel() : tolva::KitLookAndFeel ({ true, false }) {}

void QuenraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintLabelledSwitchRow (g, b, highlighted, false, { 12.0f, 14.0f, 30.0f, 16.0f, 14.0f });
}
