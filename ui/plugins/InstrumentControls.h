#pragma once

// The controls every sampled instrument's editor carries: a labelled knob
// bound to one parameter of the instrument (its range, skew, default and value
// text), an on-screen keyboard that plays the instrument through its note
// queue and lights the keys of the notes it sounds, the choice chip and the
// stereo output meter. The editors give the per-instrument values (size,
// range, velocity, how a key plays and lights).
//
// Message thread. The instrument's lit-note set and note queue are its own
// lock-free members; the editor's timer calls sync and refreshLights.

#include "ui/kit/ParamSlider.h"

#include "engine/hosting/Plugin.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

/** A parameter knob with its label and value text below. */
class InstrumentKnob : public juce::Component
{
public:
    struct Binding
    {
        engine::Plugin* plugin = nullptr;
        engine::AutomatableParameter* parameter = nullptr;
        juce::String id, name;
        float defaultValue = 0.0f;
        juce::NormalisableRange<float> range;
        std::function<juce::String (float)> toText;
    };

    InstrumentKnob (Binding, int size);
    ~InstrumentKnob() override;

    /** Sets the value as a user's drag would (the self-tests' way). */
    void setValue (double value);
    /** Follows the parameter when it moved by more than a millionth of the range
        and the knob is not being dragged. */
    void sync();

    Knob& getSlider() noexcept                      { return knob; }
    const juce::String& getLabel() const noexcept   { return label; }
    /** Another caption than the parameter's name (shown in upper case). */
    void setLabel (const juce::String& text)        { label = text.toUpperCase(); repaint(); }
    /** Shows a value the instrument follows live (the orchestra's dynamics
        while the mod wheel leads) in place of the parameter's, its text
        followed by " CC1"; `follows` false goes back to the parameter. */
    void followModWheel (bool follows, double value);
    /** Where the caption and the value text sit below the knob (the guitars'
        smaller captions): the label's gap below the knob and height, the value's
        font height and box height. */
    void setCaptionLayout (int labelGap, int labelHeight, float valueFontHeight, int valueHeight);
    bool followsModWheel() const noexcept           { return followingWheel; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Binding binding;
    juce::String label;
    int size;
    int labelGap = 6, labelHeight = 13, valueHeight = 15;
    float valueFontHeight = 11.0f;
    Knob knob;
    bool dragging = false, syncing = false, followingWheel = false;
};

/** The keyboard's state, built before and destroyed after the keyboard itself. */
struct InstrumentKeyStateHolder
{
    juce::MidiKeyboardState keyState;
};

/** An on-screen keyboard over a range of notes. */
class InstrumentKeyboard : private InstrumentKeyStateHolder,
                           public juce::MidiKeyboardComponent
{
public:
    struct Behaviour
    {
        int lowest = 21, highest = 108;
        int whiteKeys = 52;                          // the key width divides the width by this
        float velocity = 0.7f;                       // of a mouse click at the key's bottom
        float playNoteVelocity = 0.7f;               // of playNote
        std::function<void (int note, float velocity)> noteOn;
        std::function<void (int note)> noteOff;      // empty: key releases send nothing
        std::function<bool (int note)> isLit;
        int lightLow = 0, lightHigh = 127;
    };

    explicit InstrumentKeyboard (Behaviour);
    ~InstrumentKeyboard() override;

    /** Presses or lets go of a key as a click does (the self-tests' way). */
    void playNote (int note, bool down);
    /** Repaints when the lit notes changed since the last call; returns whether. */
    bool refreshLights();

    void resized() override;

protected:
    /** A key's caption turned a quarter counter-clockwise, so that it reads from
        the key's bottom up and ends 4 px below the box's top; nothing when the
        box is 8 px tall or less. */
    static void drawKeyLabel (juce::Graphics&, juce::Rectangle<float> box, const juce::String& text,
                              juce::Colour, float fontHeight);

private:
    struct Forwarder : juce::MidiKeyboardState::Listener
    {
        explicit Forwarder (const Behaviour& b) : behaviour (b) {}
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override;
        const Behaviour& behaviour;
    };

    bool lit (int note) const;
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    Behaviour behaviour;
    Forwarder forwarder { behaviour };
    std::uint64_t litMask[2] {};
};

/** A choice chip: a rounded face lit while its choice holds, greyed while
    disabled. The editor's timer sets the toggle state from the instrument; a
    click only writes the instrument (a juce::Button already is a tooltip client). */
class InstrumentChip : public juce::Button
{
public:
    /** padding: what the chip adds to its text's width in the row. */
    InstrumentChip (const juce::String& text, int padding);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    /** Its text in the chip font, rounded up, and the padding. */
    int getIdealWidth() const;

private:
    int padding;
};

/** The editors' stereo output meter: two bars from -60 dB, 0 dB at 60/66 of the
    height (+6 dB fills it), following the instrument's peaks and falling by
    0.85 a tick. */
struct InstrumentMeter
{
    float levels[2] {};

    /** One timer tick: a peak above the shown level takes its place, else the
        level falls. */
    void follow (float left, float right) noexcept;
    float getLevel (int channel) const noexcept     { return levels[juce::jlimit (0, 1, channel)]; }
    void paint (juce::Graphics&, juce::Rectangle<float> area) const;
};
