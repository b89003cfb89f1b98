#pragma once

#include "builtin/common/BuiltInPlugin.h"
#include "dsp/Biquad.h"

#include <array>

/** The filter of one audio item ("tolvaItemFilter"), on the item's clip: the low
    and high cut (24 dB per octave each, two second-order sections of a
    fourth-order Butterworth response), the channel mode (which of the file's
    channels are heard, and how), phase inversion, gain beyond what the clip's own
    gain carries, and the widening of a one-channel item to two channels.

    It keeps nothing of its own in a saved state: the Session writes its settings
    (without undo) each time it rebuilds the items. No parameters.

    Message thread, but for applyToBuffer and reset (audio thread) and
    getEffectiveChannelMode (any thread). */
class TolvaItemFilterPlugin : public builtin::BuiltInPlugin
{
public:
    explicit TolvaItemFilterPlugin (const engine::PluginCreationInfo&);
    ~TolvaItemFilterPlugin() override;

    static const char* xmlTypeName;

    /** Any thread, pure: the channel mode as it applies to a block of channelCount
        channels. 0 for one channel or fewer; 1..4 kept; 101..199 (mono from
        channel mode - 100, counted from 1) kept when that channel exists; 201 and
        above (the pair from channel mode - 200) kept when both exist; every other
        mode is 0 (normal). */
    static int getEffectiveChannelMode (int mode, int channelCount) noexcept;

    juce::String getName() const override                   { return "Item filter"; }
    juce::String getSelectableDescription() override        { return "Tolva Item Filter"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Filter"; }

    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return false; }
    bool isSynth() override                                 { return false; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    int getNumOutputChannelsGivenInputs (int numInputs) override;
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override;

    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** The Session writes the settings each time: a saved state is not read. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    builtin::StateValue<float> lowCut, highCut, extraGain;
    builtin::StateValue<bool> widen, invertPhase;
    builtin::StateValue<int> channelMode;

    static constexpr float butterworthQ1 = 0.5411961f, butterworthQ2 = 1.30656296f;

    /** Audio thread: the low cut's corner the sections were last computed for (-1 before). */
    float getLowCutInUse() const noexcept                   { return lastLowCut; }

private:
    /** One second-order section in float, its state flushed to zero once a
        block (a quiet tail would decay into denormals). */
    using Section = tolva::dsp::FloatBiquad;

    struct Group { Section highPass1, highPass2, lowPass1, lowPass2; };

    std::array<Group, 8> groups;
    float lastLowCut = -1.0f, lastHighCut = -1.0f;
    double rate = 48000.0;

    void updateCoefficients() noexcept;
    /** Runs the first perChannel sections over left and the next perChannel over
        right (perChannel up to 4), sample by sample through the whole cascade. */
    static void runCascadePair (Section* const* sections, int perChannel, float* left, float* right, int n) noexcept;
};
