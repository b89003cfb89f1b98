#pragma once

// The keys instrument's editor: four tiles for the four pianos (name, subtitle,
// layers and samples, a loading bar), a card with seven knobs, the sustain
// pedal and a stereo meter, and an 88-key keyboard that plays the instrument
// and lights the notes it sounds; a header with the lettering and a one-line
// loading status. Fixed at 960 x 470.
//
// Message thread. It keeps no model state: the controls write the plug-in and
// show its values on the 30 Hz timer.

#include "ui/plugins/InstrumentControls.h"

#include "builtin/instruments/keys/TolvaKeysPlugin.h"

#include <array>
#include <memory>

class KeysEditor : public engine::Plugin::EditorComponent,
                   private juce::Timer
{
public:
    using Knob = InstrumentKnob;
    using Keyboard = InstrumentKeyboard;

    explicit KeysEditor (TolvaKeysPlugin&);
    ~KeysEditor() override;

    /** Makes the keys plug-in's createEditor return this editor. Idempotent. */
    static void install();

    class Tile : public juce::Component,
                 public juce::SettableTooltipClient
    {
    public:
        Tile (TolvaKeysPlugin&, int index);

        /** Selects the tile's piano as a click does. */
        void click();

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        TolvaKeysPlugin& plugin;
        const int index;
        bool hover = false;
    };

    bool allowWindowResizing() override                          { return false; }
    juce::ComponentBoundsConstrainer* getBoundsConstrainer() override   { return nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the self-tests
    Knob* findKnob (int parameterIndex) const;
    Keyboard& getKeyboard() noexcept                            { return *keyboard; }
    Tile* getTile (int n) const;
    const juce::String& getStatusText() const noexcept          { return statusText; }
    void tick()                                                 { timerCallback(); }

    static constexpr int width = 960, height = 470;

private:
    void timerCallback() override;
    void paintPedal (juce::Graphics&) const;

    TolvaKeysPlugin& plugin;
    std::array<std::unique_ptr<Tile>, 4> tiles;
    std::array<std::unique_ptr<Knob>, 7> knobs;
    std::unique_ptr<Keyboard> keyboard;
    juce::Rectangle<int> headerArea, cardArea, meterArea, pedalArea, statusArea;
    InstrumentMeter meter;
    bool pedalDown = false;
    juce::String statusText;
    int shownPiano = -1;
    bool failedShown = false;
};
