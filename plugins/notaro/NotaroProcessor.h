#pragma once

// The vocal pitch corrector plug-in: the voice pulled towards the nearest note
// that is switched on, blended with the dry voice delayed by the same latency,
// an output gain, and the kit's bypass, which crossfades to the delayed input
// (so the reported latency never changes with it).
//
// Twelve note toggles say which notes a voice may be pulled to. A key or scale
// change from anywhere (the editor's menus, the host, automation) rewrites them
// on the message thread; after that they may be edited one by one. A loaded
// state keeps its toggles as saved.

#include "plugins/common/ChangeFlag.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/notaro/dsp/PitchCorrector.h"
#include "dsp/ParameterSmoother.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

class NotaroProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Notaro saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters (the twelve note switches among them). */
    static constexpr int stateVersion = 1;

    struct Scale
    {
        const char* name;
        std::array<int, 12> intervals;
        int count;
    };
    static constexpr int scaleCount = 12;
    static const std::array<Scale, scaleCount> scales;
    static const juce::StringArray keyNames;

    NotaroProcessor();
    ~NotaroProcessor() override;

    // Host side: the kit's processor (bypass, state chunk, blocks); a mono
    // voice may also come out on both sides.
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** Message thread: rewrites the toggles that differ from the key's scale
        if the key or the scale moved since (the listener only raised a flag,
        on whatever thread the host moved them). The message loop does this
        once the flag wakes it; a caller that cannot wait for the loop may. */
    void deliverKeyScaleChange() { keyScalePoll.deliver(); }

    /** The 12-bit mask of the scale (index clamped to 0..11) on the key. */
    static std::uint32_t scaleMask (int key, int scaleIndex) noexcept;
    /** Bit i set while "note" + i is on. Any thread. */
    std::uint32_t getNoteMask() const noexcept;
    /** True while the toggles are exactly the current key's scale. Any thread. */
    bool matchesScale() const noexcept;
    int getKey() const noexcept;
    int getScale() const noexcept;

    /** One toggle, as one host gesture. Message thread. */
    void setNote (int index, bool on);
    /** The editor's menus: key and scale, then the toggles of that scale.
        Message thread. */
    void setKeyAndScale (int key, int scaleIndex);

    /** "A4" for 69. */
    static juce::String noteName (int midiNote);

    /** Largest absolute sample since the previous call. Message thread. */
    float takeInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }

    /** The sample rate of the last prepare (48000 before any). Any thread. */
    double getSampleRateInUse() const noexcept { return sampleRate.load(); }

    /** The engine, for its pitch history (any thread) and for tests. */
    const PitchCorrector& getCorrector() const noexcept { return corrector; }

private:
    static float gainFor (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void keepDryInput (juce::AudioBuffer<float>&, int numSamples) override;     // audio thread
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;     // audio thread
    /** Message thread: the loaded toggles stand as saved. While the load
        sets the key and scale, the message loop (which may run on another
        thread: a bundle's own) must not rewrite them. */
    void takeFromState (juce::ValueTree&, int) override { loadingState.store (true); }
    void stateLoaded() override;

    juce::AudioProcessorValueTreeState& parameters = getTree();
    PitchCorrector corrector;
    tolva::dsp::BasicParameterSmoother<float> mixSmoother, gainSmoother;
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };
    // Key and scale rewrite the note toggles, on the message thread.
    tolva::ChangeFlag keyScaleChange { parameters, { "key", "scale" } };
    tolva::ChangePoll keyScalePoll { keyScaleChange, [this] { rewriteToggles(); } };
    void rewriteToggles(); // message thread, the flag taken
    std::atomic<bool> loadingState { false };
    std::atomic<double> sampleRate { 48000.0 };

    struct Raw
    {
        std::array<std::atomic<float>*, 12> notes;
        std::atomic<float>* key;
        std::atomic<float>* scale;
        std::atomic<float>* retune;
        std::atomic<float>* humanize;
        std::atomic<float>* vibrato;
        std::atomic<float>* vibDepth;
        std::atomic<float>* vibRate;
        std::atomic<float>* formant;
        std::atomic<float>* keepFormants;
        std::atomic<float>* ref;
        std::atomic<float>* mix;
        std::atomic<float>* output;
    } raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotaroProcessor)
};
