#pragma once

#include "builtin/common/BuiltInPlugin.h"

namespace builtin
{

/** What every built-in instrument with one stereo output says of itself to the
    engine: MIDI in, no audio in, "Left" and "Right" out, sound without input.
    The sampler, the synth and the keys share it; an instrument with more
    outputs says its own. Message thread. */
class StereoInstrument : public BuiltInPlugin
{
public:
    using BuiltInPlugin::BuiltInPlugin;

    int getNumOutputChannelsGivenInputs (int) override      { return 2; }
    bool producesAudioWhenNoAudioInput() override           { return true; }
    bool takesAudioInput() override                         { return false; }
    bool takesMidiInput() override                          { return true; }
    bool isSynth() override                                 { return true; }

    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override
    {
        for (auto* names : { ins, outs })
            if (names != nullptr)
                names->addArray ({ "Left", "Right" });
    }
};

} // namespace builtin
