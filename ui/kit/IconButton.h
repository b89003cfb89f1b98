#pragma once

// A button showing a vector icon, with a hover that fades in and out over the
// interface's animation clock (about 30 ms per e-fold) and lands at once when
// motion is turned off. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// juce::Button brings the tooltip (JUCE 7's buttons are settable tooltip clients).
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, const juce::Path& icon, bool filled);

    juce::Path icon;
    /** Fill the outline instead of stroking it. */
    bool filled;
    juce::Colour iconColour, onIconColour, backgroundColour, onBackgroundColour;
    float iconSize = 14.0f;
    float strokeWidth = 1.5f;
    /** A right-button click goes here when set, not to the button. */
    std::function<void (const juce::MouseEvent&)> onRightClick;

    void setIcon (const juce::Path& newIcon)                { icon = newIcon; repaint(); }

    /** How far the hover has faded in, 0..1. */
    float getHoverAmount() const noexcept                   { return hoverAmount; }
    /** e-fold time of the hover fade. */
    static constexpr double hoverEfoldMs = 30.0;

    void mouseDown (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    float hoverAmount = 0.0f, hoverTarget = 0.0f;
    double lastStepMs = 0.0;
    bool hoverStepRunning = false;

    void paintFace (juce::Graphics&, juce::Rectangle<float>, float corner, bool lit, bool down) const;
    bool stepHover();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
