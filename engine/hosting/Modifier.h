#pragma once

#include "engine/hosting/Plugin.h"
#include <memory>
#include <vector>

namespace engine
{

/** One block of a modifier's work on the audio thread, at the Edit time of the
    track's signal before its plug-ins. */
struct ModifierBlock
{
    double startSeconds = 0.0;                  // Edit time of the block's first sample
    int numSamples = 0;
    double sampleRate = 44100.0;
    bool isPlaying = false;
    /** The timeline does not continue from the previous block. */
    bool jumped = false;
    const TempoMap* tempoMap = nullptr;         // never null while processing
    /** The track's audio and MIDI before its plug-ins (MIDI stamped in seconds from
        the start of the buffer); this block is their samples from inputOffset on. */
    const juce::AudioBuffer<float>* audio = nullptr;
    const MidiMessageArray* midi = nullptr;
    int inputOffset = 0;
    /** Where the modifier writes its value for each sample (-1..1, or 0..1 for a unipolar one). */
    float* output = nullptr;
};

/** What a modifier runs on the audio thread: made on the message thread with a copy
    of everything it reads there (its parameters it reads through their atomics, and
    copies of their automation). Allocates nothing once prepared. */
class ModifierProcessor
{
public:
    virtual ~ModifierProcessor() = default;

    /** Message thread. */
    virtual void prepare (double sampleRate, int maxBlockSize)      { juce::ignoreUnused (sampleRate, maxBlockSize); }
    /** Audio thread. */
    virtual void process (const ModifierBlock&) noexcept = 0;
    /** Audio thread, when a rebuilt graph replaces the one holding `previous` (the
        processor of the same modifier): carries on its running state. */
    virtual void takeOverFrom (ModifierProcessor& previous) noexcept { juce::ignoreUnused (previous); }
};

/** A track modifier: a source of a control signal that moves parameters of the
    plug-ins on its track (see ModifierAssignment). It is a plug-in that makes no
    sound, so it has an id, an on/off switch and automatable parameters of its own,
    and lives in a PLUGIN element like any other (in its track's MODIFIERS element,
    not in the chain). The graph runs all of a track's modifiers in one node before
    the track's plug-ins, which read the signals at their own time. Message thread
    apart from what its processor does. */
class Modifier : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Modifier>;

    explicit Modifier (const PluginCreationInfo&);
    ~Modifier() override;

    /** Message thread: the audio-thread part, reading this modifier's settings as
        they are now (the step values, the parameters' curves). */
    virtual std::unique_ptr<ModifierProcessor> createProcessor() = 0;

    /** Modifiers take the place of no processor in a chain. */
    int getNumOutputChannelsGivenInputs (int ins) override  { return ins; }
    bool canSidechain() override                            { return false; }

protected:
    /** A parameter kept as the state attribute named by its id. */
    AutomatableParameter::Ptr addModifierParam (const juce::String& paramID, const juce::String& name,
                                                juce::NormalisableRange<float>, float defaultValue);

private:
    std::vector<std::unique_ptr<juce::CachedValue<float>>> values;
};

//==============================================================================
/** A periodic wave: sine, triangle, saw up and down, square, or a random value held
    for each cycle. One cycle lasts 1 / rate seconds, or a number of beats of the
    tempo map (synced). The cycle position at a time is (cycles since Edit time 0 +
    phase) mod 1, where free-running cycles count up at the rate (from rate x time
    whenever the timeline jumps) and synced ones are beats / beats per cycle, so a
    synced wave lands its cycles on beats through tempo changes. Output: wave x
    depth + offset, limited to -1..1 (unipolar: the wave is moved to 0..1 first,
    and the output limited to 0..1). */
class LFOModifier : public Modifier
{
public:
    enum Wave { sine = 0, triangle, sawUp, sawDown, square, randomHold, numWaves };

    explicit LFOModifier (const PluginCreationInfo&);
    ~LFOModifier() override;

    static const char* xmlTypeName;
    juce::String getName() const override                   { return "LFO"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    std::unique_ptr<ModifierProcessor> createProcessor() override;

    /** The wave at a cycle position 0..1 (-1..1); cycleIndex picks the held random value. */
    static float waveAt (int wave, double cyclePosition, std::uint64_t seed, juce::int64 cycleIndex) noexcept;

    AutomatableParameter::Ptr waveParam, syncParam, rateParam, beatsParam, depthParam, phaseParam,
                              offsetParam, bipolarParam;
};

/** A sequence of values, one per step, stepping on the beats of the tempo map:
    step k = floor (beats / beats per step) mod the number of steps. Step values
    (-1..1, the "values" attribute: numbers separated by spaces, missing ones 0) are
    read when the graph is built. Output: value x depth. */
class StepModifier : public Modifier
{
public:
    explicit StepModifier (const PluginCreationInfo&);
    ~StepModifier() override;

    static const char* xmlTypeName;
    static constexpr int maxSteps = 64;
    juce::String getName() const override                   { return "Step"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    std::unique_ptr<ModifierProcessor> createProcessor() override;

    std::vector<float> getStepValues() const;

    AutomatableParameter::Ptr numStepsParam, beatsParam, depthParam;
};

/** A new random value (-1..1, or 0..1 unipolar) every period (1 / rate seconds, or
    beats when synced), gliding to the next over the last `smooth` fraction of the
    period. The values come from the modifier's id and the period's number, so every
    playback and render of the Edit gives the same sequence. Output: value x depth. */
class RandomModifier : public Modifier
{
public:
    explicit RandomModifier (const PluginCreationInfo&);
    ~RandomModifier() override;

    static const char* xmlTypeName;
    juce::String getName() const override                   { return "Random"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    std::unique_ptr<ModifierProcessor> createProcessor() override;

    AutomatableParameter::Ptr syncParam, rateParam, beatsParam, depthParam, smoothParam, bipolarParam;
};

/** The level of the track's audio before its plug-ins: the largest magnitude of its
    channels at each sample, followed by a one-pole envelope that rises with the
    attack time constant and falls with the release one (each the time to cover 63 %
    of a step). Output: envelope x gain, limited to 0..1. */
class EnvelopeFollowerModifier : public Modifier
{
public:
    explicit EnvelopeFollowerModifier (const PluginCreationInfo&);
    ~EnvelopeFollowerModifier() override;

    static const char* xmlTypeName;
    juce::String getName() const override                   { return "Envelope Follower"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    std::unique_ptr<ModifierProcessor> createProcessor() override;

    AutomatableParameter::Ptr attackParam, releaseParam, gainParam;
};

/** The track's MIDI before its plug-ins as a value: from each note-on on, its note
    number mapped from low..high onto 0..1 (limited), or its velocity / 127. Holds
    the last note's value; 0 until the first note. */
class MidiTrackerModifier : public Modifier
{
public:
    enum Mode { noteNumber = 0, velocity };

    explicit MidiTrackerModifier (const PluginCreationInfo&);
    ~MidiTrackerModifier() override;

    static const char* xmlTypeName;
    juce::String getName() const override                   { return "MIDI Tracker"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    bool takesMidiInput() override                          { return true; }
    std::unique_ptr<ModifierProcessor> createProcessor() override;

    AutomatableParameter::Ptr modeParam, lowNoteParam, highNoteParam;
};

//==============================================================================
/** A modifier moving a parameter: kept as a MODIFIERASSIGNMENT child of the
    parameter's plug-in (paramID, modifier = the modifier's id, amount -1..1). While
    playing, the parameter's value is its base (its automation where it follows
    it, else the value set) plus amount x the modifier's signal, in the parameter's
    normalised range, limited to that range; several modifiers on one parameter add
    up. The base value stays what is saved. */
struct ModifierAssignment
{
    juce::String paramID;
    EditItemID modifierID;
    float amount = 0.0f;
};

/** Message thread. The assignments of a plug-in's parameters (of one of them, when
    paramID is not empty), as saved. */
std::vector<ModifierAssignment> getModifierAssignments (const Plugin&, const juce::String& paramID = {});

} // namespace engine
