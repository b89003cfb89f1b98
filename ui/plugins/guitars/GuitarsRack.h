#pragma once

// One pedal of the guitars editor's effects rack: a stage of the plug-in's
// effects chain with its name, an LED, a footswitch that switches the stage on
// or off, one knob per setting and, on the amp, the "CAB" chip that switches
// the speaker cabinet. Everything it shows is a parameter; it writes parameters
// only, and the editor's timer shows them (setOn, the cabinet chip).
//
// Message thread.

#include "ui/plugins/guitars/GuitarsEditor.h"

class GuitarsEditor::Pedal : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    Pedal (TolvaGuitarsPlugin&, const TolvaGuitarsPlugin::Pedal& stage);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Flips the stage's switch as a footswitch click does (one change gesture). */
    void toggle();
    /** Whether a release at this point (pedal coordinates) switches the stage:
        the footswitch, the LED or the title strip. */
    bool isSwitchArea (juce::Point<int>) const noexcept;

    /** The editor's timer: the stage's state and the cabinet chip; repaints when
        the state changed. */
    void sync();

    const juce::String& getName() const noexcept                { return name; }
    int getSwitchParameter() const noexcept                     { return switchParameter; }
    bool isOn() const noexcept                                  { return on; }
    Knob& getKnob (int n) const                                 { return *knobs[(size_t) n]; }
    Knob* findKnob (int parameter) const;
    /** The amp's "CAB" chip, null on the other pedals. */
    Chip* getCabinetChip() const noexcept                       { return cabinetChip.get(); }

private:
    TolvaGuitarsPlugin& plugin;
    juce::String name;
    int switchParameter;
    std::vector<int> parameters;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::unique_ptr<Chip> cabinetChip;
    bool on = false;
};
