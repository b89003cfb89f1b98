#pragma once

// The small splash card shown while the audio engine starts and while a
// project opens: the logo, "Tolva", "DAW", a progress bar and a status text.

#include <juce_gui_basics/juce_gui_basics.h>

class LoadingCard final : public juce::Component
{
public:
    LoadingCard();

    // Shows a new card the way start-up and project opening do: 340 x 470, on
    // the desktop as an always-on-top temporary window without keyboard focus or
    // title bar, centred on the screen, painted at once.
    static std::unique_ptr<LoadingCard> show();

    // Repaints only when the progress moved by more than 0.002 or the text
    // changed. A negative progress hides the bar.
    void setProgress (float progress, const juce::String& text);

    float getProgress() const noexcept { return progress; }
    const juce::String& getText() const noexcept { return text; }

    // How often the card has repainted because of setProgress (for tests: the
    // rule above decides it, not the window system).
    int getRepaintRequests() const noexcept { return repaintRequests; }

    void paint (juce::Graphics& g) override;

    static constexpr int width = 340;
    static constexpr int height = 470;

private:
    juce::Image logo;
    float progress = -1.0f;
    juce::String text;
    int repaintRequests = 0;
};
