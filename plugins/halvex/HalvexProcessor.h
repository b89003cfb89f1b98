#pragma once

// The algorithmic reverb plug-in: the parameter set, the channel routing into the
// reverb core (mono, stereo or 5.1), the dry/wet mix with width, output gain and
// bypass, the meters the editor reads, the host's programs (the factory presets),
// the room model's actions, and the saved state ("STATE", the kit's chunk, with
// the conversion of first-version states). On the kit's processor, whose
// bypass crossfades to the input as each output channel's dry routing says.
// No threads or timers.

#include "plugins/common/ChangeFlag.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/halvex/dsp/HalvexOutputMix.h"
#include "plugins/halvex/dsp/ReverbCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <string>
#include <string_view>

class HalvexProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Halvex saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: "mode" picked a whole room (Hall, Plate, ...) and "damping" its
           highs; the state said "version" 1, or nothing.
        2: the room model: the room's size, its surfaces, the two decays and the late
           level are parameters of their own and "mode" picks the type only. Halvex
           wrote it as "version" 2; the kit's first stamp, 1, when one number served
           every plug-in, was written on it too (both read as 2).
        States saved before the stamp (none) read as their own "version" says. */
    static constexpr int stateVersion = 2;

    HalvexProcessor();
    ~HalvexProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorEditor* createEditor() override;
    double getTailLengthSeconds() const override;

    /** The programs are the factory presets. Message thread (the host's program calls). */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;

    /** The name of the preset last loaded or saved ("Default" when none). Message thread. */
    juce::String getPresetName() const;
    void setPresetName (const juce::String&);

    /** One host-visible change of a parameter to a plain value (begin gesture,
        set, end gesture); an unknown ID is skipped. Message thread. */
    void writeParameter (const juce::String& id, float plainValue);

    /** The type buttons: the type, then its room (unless a plate), then its
        decay, pre-delay, size and band multipliers. Message thread. */
    void applyModeTemplate (int type);
    /** "Use the room's decay": decay, low and high decay from the room's own times. Message thread. */
    void useRoomDecay();
    /** "This room on its own: 4.87 s low · 4.46 s mid · 2.77 s high". Message thread. */
    juce::String roomDecayText() const;

    /** The plain values right after the last preset load or save, against
        which the editor marks the preset as changed; cleared when the host
        loads a state. Message thread. */
    std::map<std::string, float> presetBaseline;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** The snapshot of every parameter the core renders from. Any thread. */
    halvex::ReverbSettings readSettings() const noexcept;

    const halvex::ReverbCore& getCore() const noexcept { return core; }

    // Written on the audio thread only; the editor exchanges the peaks with 0.
    std::atomic<float> inputLevel { 0.0f }, wetLevel { 0.0f }, inputPeak { 0.0f }, outputPeak { 0.0f };
    tolva::WatchCount meterWatch; // the peaks are measured only while an editor holds a watch
    std::array<std::atomic<float>, 8> channelPeaks {};
    // Onsets of the input (the decay view's flashes): the level of each, 0.15 .. 1,
    // in a ring of 64 slots; the slot written is onsetCount mod 64, written
    // before the count moves on.
    std::array<std::atomic<float>, 64> onsetLevels {};
    std::atomic<int> onsetCount { 0 };
    std::atomic<bool> surroundOut { false };
    std::atomic<int> engineInputCount { 2 };

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;       // audio thread
    void endBlock (const juce::AudioBuffer<float>&, int numSamples) override;     // audio thread
    void takeFromState (juce::ValueTree&, int version) override;                  // message thread
    void stateLoaded() override;                                                  // message thread

    void updateChannelRouting();

    // Every parameter's raw value, looked up once: a look-up by name searches
    // the parameter state, and readSettings runs once per block on the audio
    // thread. slot ("decay") is checked while compiling.
    static constexpr std::array<std::string_view, 38> parameterIds {
        "mode", "decay", "predelay", "mix", "size", "width", "lowcut", "highcut", "output", "modulation",
        "early", "freeze", "bypass", "lowdecay", "highdecay", "xlow", "xhigh", "late", "diffusion", "roomW",
        "roomL", "roomH", "walls", "floor", "ceiling", "srcX", "srcY", "lisX", "lisY", "eqLowF",
        "eqLowG", "eqMidF", "eqMidG", "eqMidQ", "eqHighF", "eqHighG", "centre", "rear" };
    static consteval std::size_t slot (std::string_view id)
    {
        for (std::size_t i = 0; i < parameterIds.size(); ++i)
            if (parameterIds[i] == id)
                return i;
        throw "no such parameter";
    }
    float raw (std::size_t index) const noexcept { return rawValues[index]->load (std::memory_order_relaxed); }
    std::array<std::atomic<float>*, parameterIds.size()> rawValues {};

    juce::AudioProcessorValueTreeState& parameters = getTree();
    // Raised by any parameter's move: the block reads the settings for the
    // core only then (34 atomics scattered over the parameters, then the
    // core's comparison of the whole record, cost as much as a small block's
    // mix).
    tolva::ChangeFlag settingsMoved { parameters, juce::StringArray() };
    halvex::ReverbCore core;
    double sampleRate = 48000.0;
    int maximumBlock = 512;
    juce::AudioBuffer<float> wet, engineInput, dry;
    std::array<int, 5> inputMap {};
    std::array<int, 8> dryMap {}, wetMap {};
    int lfeChannel = -1;
    // No output channel is written before a later one reads its dry from the
    // same channel: the mix may then read the dry from the host's channels
    // where they are (while no meter reads it after the mix).
    bool dryInPlace = false;

    halvex::OutputMix outputMix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvexProcessor)
};
