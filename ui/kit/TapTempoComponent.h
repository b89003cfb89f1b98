#pragma once

// The top bar's tap-tempo pop-up: taps (clicks in the tap box, or any key but
// Return and Escape) give a tempo from their average interval; "Use" applies it
// to a tenth, "Use whole" to a whole number. A pause of more than 2 s starts a
// new count, and only the last nine taps count. Lives in a call-out box and goes
// with it. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class TapTempoComponent : public juce::Component,
                          public juce::Timer
{
public:
    static constexpr double forgetAfterMs = 2000.0;
    static constexpr int maxTaps = 9;

    explicit TapTempoComponent (double tempoNow);

    std::function<void (double)> onTempo;

    /** A tap at this time (milliseconds of the interface's clock). */
    void tapAt (double ms);
    /** A tap now. */
    void tap();

    /** The tempo of the taps (limited to 20..400), or 0 with fewer than two. */
    double getTappedTempo() const;
    /** The tempo of a list of tap times, as getTappedTempo works it out. */
    static double tempoOfTaps (const std::vector<double>& tapTimesMs);

    const std::vector<double>& getTaps() const noexcept     { return taps; }
    juce::TextButton& getUseButton() noexcept               { return useButton; }
    juce::TextButton& getUseWholeButton() noexcept          { return useWholeButton; }
    float getFlash() const noexcept                         { return flash; }

    /** The box that takes clicks as taps. */
    juce::Rectangle<int> getTapArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    /** The 30 Hz fade of the tap flash. */
    void timerCallback() override;

private:
    double tempoNow;
    float flash = 0.0f;
    std::vector<double> taps;
    juce::TextButton useButton, useWholeButton;

    void apply (double tempo);
    void updateButtons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapTempoComponent)
};
