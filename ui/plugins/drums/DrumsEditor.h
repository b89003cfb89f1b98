#pragma once

// The drums instrument's editor (1200 x 800): a header with the lettering and
// the load status; the kit picture (Room), where the pieces light up as they
// sound and a click plays the piece under the mouse; the row of kit chips with
// the "Audience" and "Drummer" view chips; the kit's description; a card with
// six knobs and the output meter; and a five-octave keyboard that plays the kit,
// labels its mapped keys and lights the keys that sound.
//
// Message thread. It keeps no model state: the controls write the plug-in and
// show its values on the 40 Hz timer. The pieces' shapes (buildPieceShape,
// paintPiece) and the sheet of all sixteen kinds (saveRoomPng, the program's
// "--drums-png") are class-level: they need no plug-in.

#include "ui/plugins/InstrumentControls.h"

#include "builtin/instruments/drums/TolvaDrumsPlugin.h"

#include <memory>

class DrumsEditor : public engine::Plugin::EditorComponent,
                    private juce::Timer
{
public:
    using Knob = InstrumentKnob;
    class Chip;
    class Keyboard;
    class Room;

    explicit DrumsEditor (TolvaDrumsPlugin&);
    ~DrumsEditor() override;

    /** Makes the drums plug-in's createEditor return this editor. Idempotent. */
    static void install();

    bool allowWindowResizing() override                          { return false; }
    juce::ComponentBoundsConstrainer* getBoundsConstrainer() override   { return nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // The drawn pieces. Shapes are in metres (x to the right, y upwards negative,
    // standing on y = 0); the picture places, scales and mirrors them.
    struct PieceShape
    {
        juce::Path back, body, outline, detail, glint;     // painted in this order

        void applyTransform (const juce::AffineTransform&);
        /** The outline's bounds with those of the other filled layers that are not empty. */
        juce::Rectangle<float> getArea() const;
    };

    /** Kind 0..15 (kick ... woodblock); side (+1 or -1) is where a cymbal's arm
        points; onOwnStand matters for the tom only. Any other kind is empty. */
    static PieceShape buildPieceShape (int kind, float sizeInches, float side, bool onOwnStand);
    /** Paints a shape already placed in pixels; area is what it covers (for the
        body's gradient), pixelsPerMetre sets the line widths. */
    static void paintPiece (juce::Graphics&, const PieceShape&, juce::Rectangle<float> area, bool lit, float pixelsPerMetre);
    /** The sheet of every kind, unlit and lit (2080 x 1040). */
    static juce::Image makeRoomSheet();
    /** Writes the sheet as a PNG file (replacing it); false when it could not. */
    static bool saveRoomPng (const juce::File&);

    //==============================================================================
    // For the self-tests
    Knob* findKnob (int parameterIndex) const;
    Chip* getChip (int n) const;
    Chip& getAudienceChip() const noexcept;
    Chip& getDrummerChip() const noexcept;
    Keyboard& getKeyboard() const noexcept;
    Room& getRoom() const noexcept;
    void tickRoom();
    void tick()                                                 { timerCallback(); }
    const juce::String& getStatusText() const noexcept          { return statusText; }
    float getMeterLevel (int channel) const noexcept            { return meter.getLevel (channel); }

    static constexpr int width = 1200, height = 800;

private:
    void timerCallback() override;

    struct Parts;
    TolvaDrumsPlugin& plugin;
    std::unique_ptr<Parts> parts;
    juce::Rectangle<int> headerArea, statusArea, kitRow, blurbArea, knobCard, meterArea;
    InstrumentMeter meter;
    juce::String statusText;
    bool failedShown = false;
    int keyboardKit = -2;
};

/** A kit or view chip; in the kit row it takes its text's width and 34 px. */
class DrumsEditor::Chip : public InstrumentChip
{
public:
    explicit Chip (const juce::String& text) : InstrumentChip (text, 34) {}
};

/** The five octaves 24..84: mapped keys (those the kit plays) bright and labelled
    with the sound's short name, the others dark. Key releases send nothing. */
class DrumsEditor::Keyboard : public InstrumentKeyboard
{
public:
    explicit Keyboard (TolvaDrumsPlugin&);

    /** Plays a note once, as a click does. */
    void tapNote (int note);
    /** The kit's key entry of a note, or null. */
    const builtin::instruments::DrumsLibrary::KeyEntry* mappedKey (int note) const;

private:
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText (int) override            { return {}; }

    TolvaDrumsPlugin& plugin;
};
