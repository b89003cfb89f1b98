#pragma once

// A raised pill that shows a caption, the current choice and a chevron, and
// opens a menu through its on-click callback. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class MenuPill : public juce::Component
{
public:
    explicit MenuPill (const juce::String& caption);

    void setValueText (const juce::String& text);
    const juce::String& getValueText() const noexcept { return valueText; }
    const juce::String& getCaption() const noexcept { return caption; }
    bool isHovered() const noexcept { return hover; }

    /** The value as drawn: "Choose..." while there is none. */
    juce::String getShownText() const { return valueText.isEmpty() ? juce::String ("Choose...") : valueText; }

    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::String caption, valueText;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuPill)
};
