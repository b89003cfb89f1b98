#pragma once

// The base of the main window's panels (Tracks, Sequencer, Browser): a 36 px
// header with the title and, once the panel is made floatable, a button that
// floats it into its own window and docks it back. Derived panels paint their
// content below the header. Message thread.

#include "ui/kit/IconButton.h"

#include <functional>

class Panel : public juce::Component,
              private juce::ComponentListener
{
public:
    static constexpr int headerHeight = 36;

    explicit Panel (const juce::String& title);
    ~Panel() override;

    juce::String title;
    /** Called by the float button; empty until setFloatable. */
    std::function<void()> onFloat;

    /** Shows the float button, which calls the callback. */
    void setFloatable (std::function<void()> callback);
    /** Whether the panel now floats: the button then offers to dock it back. */
    void setFloating (bool floating);

    IconButton& getFloatButton() noexcept                   { return floatButton; }

    void paint (juce::Graphics&) override;

private:
    IconButton floatButton;

    // The panel follows its own size as a listener rather than in resized(),
    // which the derived panels keep for their content.
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void layoutFloatButton();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
