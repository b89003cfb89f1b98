#pragma once

// Ambiro's look: one dark, warm style with a gold accent. The palette, the
// look-and-feel the editor installs for all its children, and the small
// self-painting buttons of the editor, the room browser and the room display.
// Message thread (inside paint calls).

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambiro
{
namespace AmColours
{
inline const juce::Colour background { 0xff0b0b0d };
inline const juce::Colour popup { 0xff1a1a1f };
inline const juce::Colour blue { 0xff6fa8dc };
inline const juce::Colour accent { 0xffe8b84a };
inline const juce::Colour well { 0xff08080a };
inline const juce::Colour accentDim { 0xffc9a24a };
inline const juce::Colour coral { 0xffe07a5f };
inline const juce::Colour selectedFill { 0xff2a2416 };
inline const juce::Colour headerLine { 0xff2e2a22 };
inline const juce::Colour textBright { 0xffe6e6ea };
inline const juce::Colour divider { 0xff222228 };
inline const juce::Colour text { 0xffc9c9d0 };
inline const juce::Colour textMuted { 0xff8e8e98 };
inline const juce::Colour textFaint { 0xff6e6e7c };
inline const juce::Colour panel { 0xff141417 };
inline const juce::Colour accentShadow { 0xff5c4a22 };
inline const juce::Colour white { 0xfff1f1f4 };
inline const juce::Colour selection { 0xff4a3d1e };
inline const juce::Colour outline { 0xff2a2a30 };
inline const juce::Colour scrollThumb { 0xff3a3a42 };
inline const juce::Colour label { 0xffa2a2ac };
} // namespace AmColours

/** k = Hz / 1000: the whole number when within 0.05 of one, else one decimal; then " kHz". */
juce::String khzToText (double hz);

/** A value text split at its last blank into number and unit (no unit without a blank). */
std::pair<juce::String, juce::String> splitValueText (const juce::String& text);

/** A five-pointed star centred in the box, first point up; filled or stroked. */
void drawStar (juce::Graphics&, juce::Rectangle<float> box, bool filled, juce::Colour colour);

class AmLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AmLookAndFeel();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
};

/** A raised key: text, an optional small hint before it and an optional icon. */
class KeyButton : public juce::Button
{
public:
    explicit KeyButton (const juce::String& text = {}) : juce::Button (text) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    /** The glyph of `icon` (1 .. 9) in the box. */
    void drawIcon (juce::Graphics&, juce::Rectangle<float> box, juce::Colour colour) const;

    bool alwaysLit = false; // drawn lit whatever its toggle state
    bool primary = false;   // drawn as a gold button
    juce::String hint;
    float cornerRadius = 9.0f;
    int icon = 0;
};

/** A choice pill: warm and gold-edged while on. */
class PillButton : public juce::Button
{
public:
    explicit PillButton (const juce::String& text = {}) : juce::Button (text) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** One segment of a segmented pair: a gold face while on, no background off. */
class SegButton : public juce::Button
{
public:
    explicit SegButton (const juce::String& text = {}) : juce::Button (text) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** The favourite star; toggles on click. */
class StarButton : public juce::Button
{
public:
    StarButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A labelled switch with a grey description line under the label. */
class SwitchRow : public juce::Button
{
public:
    explicit SwitchRow (const juce::String& text = {}) : juce::Button (text) { setClickingTogglesState (true); }
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::String description;
};
} // namespace ambiro
