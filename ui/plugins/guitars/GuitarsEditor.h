#pragma once

// The guitars instrument's editor (1200 x 880): a header with the lettering and
// the load status; the drawing of the chosen guitar (Stage), whose strings light
// and vibrate where the plug-in plays them, with a band where the fretting hand
// sits; two rows of choice chips (guitar, articulation, play mode, legato, strum
// direction); the guitar's blurb; a card with six knobs and the output meter;
// the effects rack, one pedal per stage of the chain (Pedal: footswitch, LED,
// its knobs, the amp's cabinet chip); and a keyboard whose key-switch keys carry
// their names and whose keys outside the guitar's range are dimmed.
//
// Message thread. It keeps no model state: every control writes the plug-in's
// parameters or calls its operations, and the 40 Hz timer shows the plug-in's
// values (chips, knobs, pedals, key lights, the stage, status and meter).

#include "ui/plugins/InstrumentControls.h"

#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"

#include <memory>
#include <vector>

class GuitarsEditor : public engine::Plugin::EditorComponent,
                      private juce::Timer
{
public:
    using Knob = InstrumentKnob;
    class Chip;
    class Keyboard;
    class Stage;
    class Pedal;

    explicit GuitarsEditor (TolvaGuitarsPlugin&);
    ~GuitarsEditor() override;

    /** Makes the guitars plug-in's createEditor return this editor. Idempotent. */
    static void install();

    bool allowWindowResizing() override                          { return false; }
    juce::ComponentBoundsConstrainer* getBoundsConstrainer() override   { return nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The caption of a parameter's knob, shared by the card and the rack: the
        pedals' short names, else the parameter's name in upper case. */
    static juce::String knobLabel (int parameter);
    /** A knob on one of the plug-in's parameters, captioned knobLabel. */
    static std::unique_ptr<Knob> makeKnob (TolvaGuitarsPlugin&, int parameter, int size);

    //==============================================================================
    // For the self-tests
    /** The card's knob of a parameter, else a pedal's; null for none. */
    Knob* findKnob (int parameter) const;
    /** The pedal whose switch is that parameter; null for none. */
    Pedal* findStage (int onParameter) const;
    Chip* findChip (int group, int value) const;
    Keyboard& getKeyboard() const noexcept;
    Stage& getStage() const noexcept;
    int getNumPedals() const noexcept;
    Pedal& getPedal (int n) const;
    void tickStage();
    void tick()                                                 { timerCallback(); }
    const juce::String& getStatusText() const noexcept          { return statusText; }
    float getMeterLevel (int channel) const noexcept            { return meter.getLevel (channel); }
    /** Where a chip group's caption is painted (empty for an unknown group). */
    juce::Rectangle<int> getGroupLabelArea (int group) const;
    /** Whether a group's caption is painted dimmed (legato outside "Notes",
        strum outside "Strum"). */
    bool isGroupDimmed (int group) const noexcept;

    static constexpr int width = 1200, height = 880;

private:
    void timerCallback() override;
    void layoutChipRow (juce::Rectangle<int> row, std::initializer_list<int> groups);

    struct Parts;
    TolvaGuitarsPlugin& plugin;
    std::unique_ptr<Parts> parts;
    juce::Rectangle<int> headerArea, statusArea, chipRow1, chipRow2, blurbArea, knobCard, meterArea, rackLabelArea, pedalRow;
    struct GroupLabel { int group; juce::Rectangle<int> area; };
    std::vector<GroupLabel> groupLabels;
    InstrumentMeter meter;
    juce::String statusText;
    bool failedShown = false;
    int lastMode = -1;
};

/** A choice of one of the plug-in's parameters (group: the parameter; value:
    the choice it selects). */
class GuitarsEditor::Chip : public InstrumentChip
{
public:
    Chip (const juce::String& text, int group, int value);
    const int group, value;
};

/** The keys 24..96: the key switches (C1 sustain, C#1 palm mute, D1 dead notes,
    C2 chuck, C#2 body knock) labelled, the guitar's range bright and the rest
    dimmed; the articulation's key switch stays lit. */
class GuitarsEditor::Keyboard : public InstrumentKeyboard
{
public:
    explicit Keyboard (TolvaGuitarsPlugin&);

    /** The key-switch caption of a note, empty for none. */
    static juce::String keySwitchLabel (int note);
    /** Sets the range outside which unlabelled keys are dimmed; true when it changed. */
    bool setPlayableRange (int low, int high);
    int getPlayableLow() const noexcept                         { return playableLow; }
    int getPlayableHigh() const noexcept                        { return playableHigh; }
    bool isPlayable (int note) const noexcept;

private:
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText (int) override                { return {}; }
    bool litKey (int note, bool isDown) const;

    TolvaGuitarsPlugin& plugin;
    int playableLow = 38, playableHigh = 86;
};
