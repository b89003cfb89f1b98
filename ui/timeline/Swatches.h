#pragma once

// The grid of colour swatches placed inside a popup menu, with which the
// mixer's strip and VCA menus and the browser let the user pick a colour: 8
// swatches a row, 24 px cells, the current colour ringed in light grey and the
// hovered one in dim grey. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tracks
{
class ColourSwatches : public juce::PopupMenu::CustomComponent
{
public:
    /** `result` receives the index of the swatch clicked; shared with the menu's owner. */
    ColourSwatches (juce::Array<juce::Colour> colours, juce::Colour current, std::shared_ptr<int> result);

    /** The first swatch whose cell holds p (left and top edges in, right and bottom out), -1 for none. */
    int swatchAt (juce::Point<float> p) const;

    void getIdealSize (int& width, int& height) override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr int perRow = 8, cell = 24;

private:
    juce::Array<juce::Colour> colours;
    juce::Colour currentColour;
    std::shared_ptr<int> result;
    int hoverIndex = -1;
};
} // namespace tracks
