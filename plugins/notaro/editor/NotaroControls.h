#pragma once

// The small widgets of the pitch corrector's editor: the one-octave note strip,
// the key and scale pills, the link, scrim and advanced panel, and the
// look-and-feel that draws its knobs, sliders and switch. Message thread.

#include "plugins/common/KitButtons.h"
#include "plugins/notaro/NotaroProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Twelve note toggles as a one-octave keyboard; marks the note being sung. */
class NoteStrip : public juce::Component
{
public:
    explicit NoteStrip (NotaroProcessor&);

    /** The key of pitch class `pc` (0 = C) in a strip of the given size. */
    static juce::Rectangle<float> keyBounds (int pc, float width, float height);
    /** The pitch class under the point (black keys first), or -1. */
    static int hitTest (juce::Point<float> p, float width, float height);

    void setSungNote (int pitchClass);
    int getSungNote() const noexcept { return sungNote; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onChange;

private:
    NotaroProcessor& processor;
    int hover = -1, sungNote = -1;
};

/** A raised pill with a caption, a value and a menu arrow. */
class ChoicePill : public juce::Button
{
public:
    explicit ChoicePill (const juce::String& caption);
    void setValueText (const juce::String& text);
    const juce::String& getValueText() const noexcept { return value; }
    const juce::String& getCaption() const noexcept { return caption; }
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String caption, value;
};

class NtLinkButton : public LinkButton
{
public:
    using LinkButton::LinkButton;
};

class NtScrim : public Scrim
{
};

/** The advanced settings over the editor's right side. */
class NtAdvancedPanel : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
    juce::String referenceText;

    static const char* helpText();
};

class NtLookAndFeel : public juce::LookAndFeel_V4
{
public:
    NtLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
};
