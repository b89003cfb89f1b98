#pragma once

// Corvane's own small controls: the room pill that opens the room menu, the
// pill-shaped "Apply room" switch, and the capture buttons (the kit's pill
// button, drawn as a selected tile while recording). Message thread.

#include "plugins/common/KitButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MenuPill : public juce::Component
{
public:
    MenuPill();
    void setValue (const juce::String&);
    const juce::String& getValue() const noexcept { return value; }
    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String value;
    bool hovered = false;
};

class CapturePillButton : public tolva::PillButton
{
public:
    using tolva::PillButton::PillButton;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
