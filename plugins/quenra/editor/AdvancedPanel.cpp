/*
 * Paints the sheet's background, labels, value texts and hints at fixed places that must agree
 * with the bounds QuenraEditor::resized() gives the sliders and switches lying on the sheet.
 */
#include "plugins/quenra/editor/AdvancedPanel.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPalette.h"

void AdvancedPanel::paint (juce::Graphics& g)
{
    namespace palette = tolva::palette;
    const int w = getWidth(), h = getHeight();
    g.fillAll (palette::panel);
    g.setColour (palette::outline);
    g.fillRect (0, 0, 1, h);

    g.setColour (palette::brightText);
    g.setFont (tolva::getFont (15.0f, true));
    g.drawText ("Advanced settings", 24, 22, 200, 30, juce::Justification::centredLeft);

    g.setFont (tolva::getFont (12.0f));
    g.setColour (palette::secondaryText);
    // Each label starts 20 px above its slider: 176 for the threshold slider at 196, 230 for the
    // floor slider at 250.
    g.drawText ("Gate threshold", 24, 176, 150, 16, juce::Justification::centredLeft);
    g.drawText ("Gate floor", 24, 230, 150, 16, juce::Justification::centredLeft);

    g.setColour (palette::mutedText);
    g.setFont (tolva::getFont (10.5f));
    g.drawFittedText ("Puts the voice's own low end (under 120 Hz) back while someone speaks.",
                      24, 330, w - 48, 30, juce::Justification::topLeft, 2, 1.0f);

    g.setColour (palette::brightText);
    g.setFont (tolva::getFont (12.0f));
    // The editor writes both strings, then repaints the sheet. At a width of 300 the boxes run
    // from 176 to 276, which is the sliders' right edge (24 + 252).
    g.drawText (thresholdText, w - 124, 176, 100, 16, juce::Justification::centredRight);
    g.drawText (floorText, w - 124, 230, 100, 16, juce::Justification::centredRight);

    g.setColour (palette::mutedText);
    g.setFont (tolva::getFont (11.0f));
    g.drawFittedText ("The gates silence the gaps between words. Lower the threshold if word endings get cut.", 24, h - 56,
                      w - 48, 40, juce::Justification::topLeft, 3, 1.0f);
}
