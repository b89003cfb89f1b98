#pragma once

// The channel window: one Sequencer channel's header band (colour, name,
// kind), its header controls (MIDI input, volume, pan, pitch, filter cutoff,
// mixer track), a row of tabs and the page of the selected tab. A sample
// channel plays through the built-in one-sample sampler and has the pages
// Sample, Envelope, Filter, Arpeggiator and Misc; an instrument channel has
// Plugin, Arpeggiator and Routing. The same component is the channel settings
// page inside an instrument's plug-in window. It changes the project only
// through the Session and the channel's plug-ins, and follows the project through the Session's change messages and a 30 Hz
// timer. Message thread.

#include "ui/kit/NumberBox.h"
#include "ui/kit/ParamSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Session;

namespace engine { class Plugin; }

class ChannelComponent final : public juce::Component,
                               public juce::FileDragAndDropTarget,
                               public juce::DragAndDropTarget,
                               private juce::ChangeListener,
                               private juce::Timer
{
public:
    enum Page { samplePage, envelopePage, filterPage, arpPage, miscPage, pluginPage, routingPage };

    ChannelComponent (Session&, int channel);
    ~ChannelComponent() override;

    /** The settings page of the channel the plug-in plays in the shown project; null if none. */
    static std::unique_ptr<ChannelComponent> create (engine::Plugin&);

    void setChannel (int channel);
    int getChannel() const noexcept                         { return channel; }
    void refresh();

    /** The pages of the shown channel in tab order. */
    std::vector<int> getPages() const;
    int getPage() const noexcept                            { return page; }
    void showPage (int);

    /** The channel index lies in the list and it is an instrument channel or has a sampler. */
    bool isShown() const;
    engine::Plugin* getSampler() const;
    engine::Plugin* getArp() const;

    /** Where tab i of the shown channel lies. */
    juce::Rectangle<int> tabArea (int index) const;
    juce::Rectangle<int> waveformArea() const;
    juce::Rectangle<int> cardArea (int k) const;
    juce::Rectangle<int> envelopeInner() const;
    /** The envelope points (end of attack, decay, sustain, release) of an inner area. */
    std::array<juce::Point<float>, 4> envelopePoints (juce::Rectangle<float> inner) const;

    // Controls, for the owner and tests.
    Knob volume { "Volume", -60.0, 12.0, 0.0 };
    Knob pan { "Pan", -1.0, 1.0, 0.0 };
    Knob pitch { "Pitch", -24.0, 24.0, 0.0 };
    Knob headerCutoff { "Filter cutoff", 20.0, 20000.0, 20000.0 };
    NumberBox mixerBox { 0.0, 256.0, 0.0, 1.0 };
    NumberBox midiBox { 0.0, 16.0, 0.0, 1.0 };
    NumberBox rootBox { 0.0, 127.0, 60.0, 1.0 };
    NumberBox fineBox { -100.0, 100.0, 0.0, 1.0 };
    juce::ComboBox playModeBox;
    Knob attack { "Attack", 0.0, 5000.0, 2.0 };
    Knob decay { "Decay", 0.0, 5000.0, 200.0 };
    Knob sustain { "Sustain", -60.0, 0.0, 0.0 };
    Knob release { "Release", 1.0, 10000.0, 120.0 };
    Knob cutoff { "Filter cutoff", 20.0, 20000.0, 20000.0 };
    Knob resonance { "Filter resonance", 0.0, 1.0, 0.0 };
    NumberBox maxVoicesBox { 1.0, 64.0, 32.0, 1.0 };
    Knob velocity { "Velocity to volume", 0.0, 1.0, 1.0 };
    juce::ComboBox arpRateBox;
    Knob gate { "Arpeggiator gate", 5.0, 100.0, 50.0 };
    NumberBox rangeBox { 1.0, 4.0, 1.0, 1.0 };
    juce::TextButton openPluginButton { "Open plugin window" };
    juce::ComboBox programBox;
    juce::TextButton refreshOutputsButton { "Refresh outputs" }, assignButton { "Assign" };
    juce::ToggleButton showUnassigned { "Show unassigned" };

    /** The destination boxes of the Routing page, one per listed output. */
    juce::OwnedArray<juce::ComboBox> outputBoxes;
    /** The listed outputs: index into the instrument's outputs. */
    std::vector<int> listedOutputs;
    void updateOutputBoxes();

    /** Loads a sample file into the channel (through the project's media import). */
    void replaceSample (const juce::File&);
    void chooseSample();

    static juce::String timeText (double ms);
    static juce::String frequencyText (double hz);
    static juce::String noteName (int note);
    /** The Sample page's line about the sound: "2.50  ·  96 kHz  ·  24-bit  ·  mono". */
    static juce::String sampleInformation (double lengthSeconds, double sampleRate, int bitsPerSample, int channels);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    Session& session;
    int channel;
    int page = samplePage;
    int dragTarget = 0;
    bool soundingBefore = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::vector<float> overview;
    int overviewGeneration = -1, overviewWidth = -1;
    juce::Viewport outputsView;
    std::unique_ptr<juce::Component> outputsList;

    // Parameters are undone by the Session's parameter undo; the plain settings
    // are written as they are (the Session's snapshots do not hold them yet).
    void setSamplerProperty (const juce::Identifier&, const juce::var&);
    void setArpProperty (const juce::Identifier&, const juce::var&);
    void setSamplerParameter (const juce::String& paramID, float value);
    juce::var samplerProperty (const juce::Identifier&, const juce::var& fallback) const;
    float samplerParameter (const juce::String& paramID, float fallback) const;
    void cutoffChanged (double value);
    /** Ends any gesture of the shown channel's level and pan knobs. */
    void letGoOfFaders();
    void layoutPage();
    void paintFrame (juce::Graphics&);
    void paintSample (juce::Graphics&);
    void paintWaveform (juce::Graphics&);
    void paintSampleCards (juce::Graphics&);
    void paintEnvelope (juce::Graphics&, juce::Rectangle<float> inner, bool small);
    void paintFilter (juce::Graphics&);
    void paintArp (juce::Graphics&);
    void paintMisc (juce::Graphics&);
    void paintPlugin (juce::Graphics&);
    void paintRouting (juce::Graphics&);
    void paintOutputs (juce::Graphics&, juce::Component& list);
    void updateOverview();
    void dragTo (juce::Point<int>);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChannelComponent)
};

/** The window of one channel; its close button only hides it. */
class ChannelWindow final : public juce::DocumentWindow
{
public:
    ChannelWindow (Session&, int channel);
    ChannelComponent& getComponent() noexcept               { return *component; }
    void closeButtonPressed() override                      { setVisible (false); }

private:
    ChannelComponent* component;
};
