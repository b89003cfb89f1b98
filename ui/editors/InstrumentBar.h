#pragma once

// The 46 px bar a plug-in window shows above an instrument that plays a
// Sequencer channel: the channel's colour and name, its MIDI input, pan,
// volume and mixer track, and the settings button that swaps the plug-in's
// editor for the channel's settings page and back. It follows its channel by
// the plug-in (channels may be deleted or reordered while it is open) on an
// 8 Hz timer. Message thread.

#include "ui/kit/IconButton.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/ParamSlider.h"
#include "ui/plugins/PluginAutomation.h"

namespace engine { class Plugin; }

class InstrumentBar final : public PluginAutomation::ChannelBarBase,
                            private juce::Timer
{
public:
    /** A bar for the channel the plug-in plays in the shown project; null when
        no project is shown or no channel plays it. */
    static std::unique_ptr<PluginAutomation::ChannelBarBase> create (engine::Plugin&);

    explicit InstrumentBar (engine::Plugin&);
    ~InstrumentBar() override;

    /** The first channel of the shown project whose instrument is the plug-in; -1 if none. */
    int findChannel() const;
    int getChannel() const noexcept                         { return channel; }

    void setChannelSettingsShown (bool shown) override;

    Knob& getVolumeKnob() noexcept                          { return volume; }
    Knob& getPanKnob() noexcept                             { return pan; }
    NumberBox& getMixerBox() noexcept                       { return mixerBox; }
    NumberBox& getMidiBox() noexcept                        { return midiBox; }

    /** One tick of the timer (also run by the constructor). */
    void tick();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    engine::Plugin& plugin;
    int channel = -1;
    Knob volume { "Channel volume", -60.0, 6.0, 0.0 };
    Knob pan { "Channel pan", -1.0, 1.0, 0.0 };
    NumberBox mixerBox { 0.0, 256.0, 0.0, 1.0 };
    NumberBox midiBox { 0.0, 16.0, 0.0, 1.0 };
    IconButton settingsButton;
    juce::Rectangle<int> nameArea;

    class Session* session() const;
    bool valid() const;
    /** Ends any gesture of the channel's level and pan knobs. */
    void letGoOfFaders();
    void timerCallback() override                           { tick(); }
};
