#pragma once

// The family's look-and-feel base and the painters its members share: free
// functions, so a plug-in's own look-and-feel can draw a control the way
// another member of the family does. The look-and-feels shared by several
// plug-ins live in plugins/common/lnf/, the others in their plug-in's editor/.

#include "plugins/common/KitKnob.h"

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

/** The ring of ticks around a knob: `steps` + 1 of them spread over the
    sweep, each a line from `inner` out to `outer` (every fifth, from the
    first, out to `majorOuter`), `thickness` wide; all lengths in units the
    caller scales to the knob. */
struct TickRing
{
    KnobSweep sweep;
    int steps;
    float inner, outer, majorOuter, thickness;
};

/** The family's knob: 31 ticks over the standard sweep, in hundredths of the knob's size. */
inline constexpr TickRing knobTicks { KnobSweep::standard, 30, 39.0f, 44.0f, 47.0f, 1.6f };
/** The large ticked knob: 41 ticks over the wide sweep, in two-hundredths of its size. */
inline constexpr TickRing largeKnobTicks { KnobSweep::wide, 40, 80.0f, 89.0f, 95.0f, 2.0f };

/** Which ticks of a ring are lit, for a knob at `position` (0..1). */
enum class TickLighting
{
    upToValue,  // from the start up to the value
    fromCentre, // between the middle and the value, either side (a bipolar knob), with 0.017 to spare each end
    all,        // every tick (a knob turned to infinity)
    none        // none (a knob that is off)
};

bool isTickLit (TickLighting, int index, int steps, float position) noexcept;

/** Draws the ring around `centre`, its lengths times `unit` px, the lit ticks
    in `lit` and the others in `unlit`. */
void drawTickRing (juce::Graphics&, juce::Point<float> centre, float unit, const TickRing&, float position, TickLighting,
                   juce::Colour lit, juce::Colour unlit);

/** The large ticked knob (41 ticks over -140..+140 degrees) with its value,
    the "unit" and "note" properties and the name, scaled to the area. */
void paintTickedKnob (juce::Graphics&, int x, int y, int width, int height, float position, juce::Slider&);

/** Where a switch row puts its text and its switch (all in px). */
struct SwitchRowMetrics
{
    float fontHeight, textLeft, switchWidth, switchHeight, switchRight;
};

/** A raised pill with the button's text at the left and a switch at its right
    end, placed as the metrics say; `down` presses the pill in. */
void paintLabelledSwitchRow (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool accentSwitch, const SwitchRowMetrics&,
                             bool down = false);

/** A labelled raised pill with a switch at its right end (compact under 30 px);
    only the switch when the button has no text. */
void paintSwitchRow (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool accentSwitch, bool down = false);

/** Sets the text-editor, caret, bubble and tooltip colours of the family. */
void setKitColours (juce::LookAndFeel&, bool withTextEditorColours);

/** The family's look-and-feel base: the kit's colours and typeface, raised
    pills behind text buttons, switch rows for toggle buttons, linear sliders of
    both orientations, a 12-px text-button font and a 13-px pop-up font. A
    plug-in's own look-and-feel overrides what it draws its own way. Each editor
    owns its look-and-feel as a member, installs it in its constructor and
    removes it first thing in its destructor. */
class KitLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Options
    {
        bool textEditorColours = true; // text editors and their caret in the family's colours
        bool accentSwitches = false;   // switch rows lit as accent panels
    };

    explicit KitLookAndFeel (Options);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

private:
    Options options;
};
} // namespace tolva
