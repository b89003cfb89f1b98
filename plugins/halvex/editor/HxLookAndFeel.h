#pragma once

// Halvex's look: a dark warm-grey surface with one gold accent. The palette the
// editor and its views draw with, the look-and-feel that recolours and draws
// JUCE's widgets, and the editor's small self-painting buttons. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvex::colours
{
inline const juce::Colour accent { 0xffe8b84a };      // lit ticks, selected tabs and types, bypass on, wordmark
inline const juce::Colour text { 0xffe6e6ea };        // main text
inline const juce::Colour secondary { 0xffa2a2ac };   // labels, units, inactive button text
inline const juce::Colour help { 0xff8e8e98 };        // information lines
inline const juce::Colour dim { 0xff6e6e7c };         // section captions, inactive tabs, menu headers
inline const juce::Colour editorOutline { 0xff3a3a42 }; // text editors and alert windows
inline const juce::Colour unlit { 0xff2a2a30 };       // unlit knob ticks, tooltip outline
inline const juce::Colour viewFill { 0xff26262c };    // filled shapes of the views
inline const juce::Colour buttonFace { 0xff1e1e23 };
inline const juce::Colour menuBackground { 0xff1a1a1f };
inline const juce::Colour tooltipBackground { 0xff141417 };
inline const juce::Colour menuHighlight { 0xff1f1a10 };
inline const juce::Colour background { 0xff0b0b0d };
inline const juce::Colour headerRule { 0xff2e2a22 };
inline const juce::Colour headerDot { 0xff5c4a22 };
inline const juce::Colour viewLine { 0xff4a4a54 };
inline const juce::Colour viewDark { 0xff0f0f12 };
inline const juce::Colour well { 0xff08080a };        // meter wells and the format badge
inline const juce::Colour clip { 0xffff5a4a };        // a hold at or above -0.5 dB
} // namespace halvex::colours

namespace halvex
{
/** The editor's look-and-feel; the editor owns it, installs it on itself and
    its tooltip window and removes it before either goes. */
class HxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HxLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
};

/** A knob's value text split at its last blank into number and unit (no unit
    when the text has no blank). */
std::pair<juce::String, juce::String> splitValueText (const juce::String& text);

/** A type button: a toggle-style choice drawn as a pill, sunken and gold when on. */
class PillButton : public juce::Button
{
public:
    explicit PillButton (const juce::String& name = {}) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A page tab: upper-case text, gold and underlined when on. */
class TabButton : public juce::Button
{
public:
    explicit TabButton (const juce::String& name = {}) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** The underline of an on tab in a component of the given size (empty when none fits). */
    static juce::Rectangle<float> underlineArea (juce::Rectangle<float> bounds);
};

/** The previous- or next-preset arrow: a raised square with a chevron. */
class ArrowButton : public juce::Button
{
public:
    explicit ArrowButton (bool nextPreset);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const bool next;
};
} // namespace halvex
