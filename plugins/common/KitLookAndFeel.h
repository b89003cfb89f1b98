#pragma once

// The look-and-feels of the family. Each editor owns one as a member, installs
// it in its constructor and removes it first thing in its destructor. Their
// painters are also free functions, so a plug-in's own look-and-feel can draw
// a control the way another member of the family does.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolva
{
/** The raised pill behind text buttons (drawRaisedPanel, never pushed in). */
void paintRaisedButtonBackground (juce::Graphics&, juce::Button&, bool highlighted);

/** Only an outline pill behind text buttons, lighter under the mouse. */
void paintOutlineButtonBackground (juce::Graphics&, juce::Button&, bool highlighted);

/** A left-to-right slider: dark well, gold fill up to the thumb, light thumb. */
void paintHorizontalSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);

/** Both orientations: a bottom-to-top slider fills from the thumb down;
    otherwise as paintHorizontalSlider. */
void paintLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);

/** The large ticked knob (41 ticks over -140..+140 degrees) with its value,
    the "unit" and "note" properties and the name, scaled to the area. */
void paintTickedKnob (juce::Graphics&, int x, int y, int width, int height, float position, juce::Slider&);

/** A labelled raised pill with a switch at its right end (compact under 30 px). */
void paintSwitchRow (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool accentSwitch);

/** Sets the text-editor, caret, bubble and tooltip colours of the family. */
void setKitColours (juce::LookAndFeel&, bool withTextEditorColours);
} // namespace tolva

/** The speech-isolation plug-in's look-and-feel; the button background, text
    button font, linear slider and pop-up font are the family's defaults. */
class QuenraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuenraLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
};

/** The room-matching plug-in's look-and-feel: small and large knobs, both
    slider orientations and switch rows; shared by several plug-ins. Slider
    properties read: "small", "bipolar", "unit", "noName", "note". */
class CorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CorvaneLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    juce::Font getPopupMenuFont() override;
};

/** The limiter's look-and-feel; its knob and switch-row painters are shared. */
class OstrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OstrelLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
};

/** The equaliser's look-and-feel: outline pills behind text buttons (shared
    with other plug-ins), switch rows and the 100-px ticked band knobs. Slider
    properties read: "bipolar" (lit from the centre) and "dimmed". */
class TvLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TvLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
};
