#pragma once

// Small controls shared by the family's editors.

#include "plugins/common/KitPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A text link: the button text right-aligned, brighter under the mouse. */
class LinkButton : public juce::Button
{
public:
    explicit LinkButton (const juce::String& name = {}) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A small raised button with an expand (kind 1) or collapse (kind 0) glyph
    and an optional label. */
class IconButton : public juce::Button
{
public:
    IconButton (juce::uint8 kind, const juce::String& label);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const juce::String& getLabel() const noexcept { return label; }

private:
    juce::uint8 kind;
    juce::String label;
};

/** The dimming layer behind an editor's advanced panel. While visible it covers
    the editor and takes the clicks meant for what lies beneath; a click calls
    onClick (the owner closes its panel there). */
class Scrim : public juce::Component
{
public:
    Scrim() = default;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick;
};

/** The power glyph and the word "Bypass", lit in the accent colour while the
    button's toggle state (bound to the "bypass" parameter) is on. */
class BypassButton : public juce::Button
{
public:
    explicit BypassButton (const juce::String& name = "Bypass") : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

namespace tolva
{
/** The bypass link: a power glyph and, unless icon-only, the text "Bypass" in
    the link's font, from the left edge; or, right-aligned, the glyph and the
    text together against the right edge (an editor whose link sits at the end
    of a row). Its three colours and font are the owner's choice. */
class BypassLink : public juce::Button
{
public:
    explicit BypassLink (const juce::String& name = "Bypass");

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    void setIconOnly (bool shouldBeIconOnly) { iconOnly = shouldBeIconOnly; repaint(); }
    void setRightAligned (bool shouldBeRightAligned) { rightAligned = shouldBeRightAligned; repaint(); }

    void setColours (juce::Colour on, juce::Colour over, juce::Colour normal);
    void setFont (const juce::Font& newFont) { font = newFont; repaint(); }

    juce::Colour onColour, overColour, normalColour;

private:
    void paintRightAligned (juce::Graphics&);

    bool iconOnly = false, rightAligned = false;
    juce::Font font;
};

/** A pill-shaped choice button: accent face when primary, the warm "recording"
    face when active, and an optional record dot before the text. (The family's
    editors that have pills of their own name them in their own plug-in.) */
class PillButton : public juce::Button
{
public:
    explicit PillButton (const juce::String& name = {}) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    void setPrimary (bool b) { primary = b; repaint(); }
    void setActive (bool b) { active = b; repaint(); }
    void setRecordDot (bool b) { recordDot = b; repaint(); }
    bool isPrimary() const noexcept { return primary; }
    bool isActive() const noexcept { return active; }
    bool hasRecordDot() const noexcept { return recordDot; }

private:
    bool primary = false, active = false, recordDot = false;
};

/** An on/off pill with its text, bold while on: raised while off; while on
    the accent face (a setting that changes the sound, Brukel's Auto Gain) or
    the selected tile's face (a choice among the editor's tiles, Corvane's
    Apply room). */
class PillToggle : public juce::ToggleButton
{
public:
    enum class Face
    {
        accent,
        selected
    };

    explicit PillToggle (const juce::String& text, Face = Face::accent);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    Face face;
};

/** How a text beside a switch is drawn: the switch at the right end,
    vertically centred, the text in the width left of it less the gap. */
struct SwitchLook
{
    float fontHeight = 12.0f;
    juce::Colour text = palette::brightText, highlightedText = palette::brightText;
    juce::Justification justification = juce::Justification::centredLeft;
    float switchWidth = 32.0f, switchHeight = 18.0f, gap = 8.0f;
    bool accentSwitch = true; // the accent switch (drawAccentSwitch), else the plain one (drawSwitch)
};

/** Draws a text and a switch in the area as the look says. */
void paintTextAndSwitch (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, bool on, bool highlighted,
                         const SwitchLook&);

/** A switch with its text at its left: the family's on/off control where no
    pill row frames it. The text is the button's, or
    stands for the state where onText / offText are given ("On", "Off"). */
class SwitchButton : public juce::Button
{
public:
    explicit SwitchButton (const juce::String& name = {}, const SwitchLook& = {});
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** The text for each state instead of the button's (both empty: the button's). */
    void setStateTexts (const juce::String& onText, const juce::String& offText);
    /** The text drawn now. */
    juce::String getShownText() const;

    SwitchLook look;

private:
    juce::String onText, offText;
};

/** Draws the power glyph of the bypass buttons: a stem and an arc open at the
    top, 13 px high, its centre `centreX` from the left, vertically centred in a
    component of the given height. */
void drawPowerGlyph (juce::Graphics&, float centreX, float componentHeight);
} // namespace tolva
