#pragma once

// The convolution reverb's processor, on the kit's processor (whose bypass
// crossfades to the input delayed by the reported latency, the same delayed
// input the dry part of the mix plays). Three threads meet here: the message
// thread (state, room choice, editor), the worker "Ambiro room" (builds
// impulse responses under irLock) and the audio thread (the audio path, no
// locks). A built ImpulseSet reaches the audio thread through the kit's
// mailbox, which keeps the set it replaced alive for the 50 ms crossfade from
// it; the audio thread never frees one.

#include "plugins/ambiro/AmbiroShaping.h"
#include "plugins/ambiro/dsp/AmbiroConvolver.h"
#include "plugins/ambiro/dsp/AmbiroEq.h"
#include "plugins/ambiro/dsp/AmbiroWetPath.h"

#include "plugins/common/ChangeFlag.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/common/Mailbox.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

/** One impulse response and the convolution engines made from it for both
    latency modes. */
struct ImpulseSet
{
    // Two channels each: the left and right outputs' responses to the left
    // input (to each input side for a plain stereo room), and to the right input.
    juce::AudioBuffer<float> responseA, responseB;
    double sampleRate = 48000.0;
    bool trueStereo = false;       // responseB holds the responses to the right input
    bool oneSourceCapable = false; // a plain stereo room that may be fed one summed source
    std::unique_ptr<ambiro::Convolver> zeroLatency, lowCpu;

    /** Any thread but the audio thread: the engines made from the responses
        (once; they allocate and transform). */
    void makeEngines();
};

class AmbiroProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Ambiro saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters, the room's id ("room") and a room of the user's as
           FLAC beside them ("USER_IR"). */
    static constexpr int stateVersion = 1;

    AmbiroProcessor();
    ~AmbiroProcessor() override;

    bool canAddBus (bool) const override { return false; }
    bool canRemoveBus (bool) const override { return false; }
    bool supportsDoublePrecisionProcessing() const override { return false; }
    bool supportsMPE() const override { return false; }
    double getTailLengthSeconds() const override;
    void reset() override {}
    juce::AudioProcessorEditor* createEditor() override;

    /** Main input and output matched, mono or stereo, or a mono input on a
        stereo output. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Message thread: chooses a room the library knows; an unknown id changes nothing. */
    void setRoom (const juce::String& id);
    /** Message thread: the file becomes one of "Your rooms" and is chosen;
        returns its id, or an empty id and a sentence in `error`. */
    juce::String loadOwnIR (const juce::File& file, juce::String& error);
    /** Message thread: the typed reverb time, 0.05 .. 15 s, and "Decay set" on. */
    void setDecaySeconds (double seconds);

    /** Any thread. */
    juce::String getRoomId() const;
    /** Any thread: the chosen user room's samples as this instance holds them
        (from "Your rooms" or from a loaded state), null for a library room. */
    std::shared_ptr<const ambiro::UserIR> getUserRoom() const;

    /** Message thread: a room tried on the track; it stands in for the chosen
        room in the builder until stopAudition or until a room is chosen. */
    void startAudition (const juce::String& id);
    void stopAudition();
    /** Any thread: the room being tried, empty when none. */
    juce::String getAuditionRoomId() const;

    /** The worker's (and a test's) publication of a new response: frees what
        the audio thread gave back, then offers the set to the audio thread.
        Any thread but the audio thread. */
    void publishImpulseSet (std::unique_ptr<ImpulseSet>);

    /** From a settings record to a new response, or null when the room is
        unknown. Allocates: never the audio thread. */
    std::unique_ptr<ImpulseSet> buildImpulseSet (const IrSettings&);
    IrSettings snapshotIrSettings() const;

    /** Any thread: the description of the response last built (null before
        the first build). */
    std::shared_ptr<const ambiro::Info> getRoomInfo() const;

    /** The thread that processes: the lengths the engine pair now in use
        convolves with (0 until its loader has installed a response). */
    std::pair<int, int> getLoadedImpulseLengths() const;

    juce::AudioProcessorValueTreeState& apvts = getTree();
    std::atomic<int> irGeneration { 0 }, irLength { 0 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f }; // the editor exchanges them with 0

private:
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (AmbiroProcessor& p) : juce::Thread ("Ambiro room"), owner (p) {}
        void run() override;
    private:
        AmbiroProcessor& owner;
    };

    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void beginBlock (int numSamples) override;                                    // audio thread
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;       // audio thread
    void endBlock (const juce::AudioBuffer<float>&, int numSamples) override;     // audio thread
    void addToState (juce::ValueTree&) override;                                  // message thread
    void takeFromState (juce::ValueTree&, int version) override;                  // message thread
    void stateLoaded() override;                                                  // message thread

    /** Message thread: tells the host the latency the "latency" switch asks for. */
    void reportLatency();
    /** Audio thread: the set just taken plays, faded in from the one before when there was one. */
    void startPlaying (const ImpulseSet&, bool fadeFromPrevious) noexcept;
    void convolve (int numSamples) noexcept;
    /** The pre-delay's, cuts', EQ's and mix's settings as the parameters
        stand; `sumToMono` when the room is fed one source. Any thread. */
    ambiro::WetPath::Settings wetSettings (bool mono, bool sumToMono) const noexcept;
    float raw (std::atomic<float>* v) const noexcept { return v->load (std::memory_order_relaxed); }

    Worker worker { *this };
    juce::CriticalSection roomLock, irLock;
    juce::String roomId, auditionRoomId;
    std::shared_ptr<const ambiro::UserIR> userRoom; // the chosen user room's samples (roomLock)
    IrSettings builtSettings;
    bool builtValid = false;
    std::atomic<bool> dirty { true };
    // The parameters that shape the impulse response, which the worker looks
    // at on its rounds, and "latency", which the host must hear about.
    tolva::ChangeFlag impulseChange { apvts, { "size", "decaysec", "decayset", "damplow", "dampmid", "damphigh", "xlow", "xhigh",
                                               "split", "part", "distance", "cross", "mono", "clean", "rebuild" } };
    tolva::ChangeFlag latencyChange { apvts, { "latency" }, [this] { reportLatency(); } };
    tolva::ChangePoll latencyPoll { latencyChange, [this] { reportLatency(); } };
    // The set playing, and while the crossfade from it lasts the one it replaced.
    tolva::Mailbox<ImpulseSet> rooms;
    mutable juce::SpinLock roomInfoLock;
    std::shared_ptr<const ambiro::Info> roomInfo;
    // A loaded state's room, between takeFromState and stateLoaded.
    juce::String loadedRoom;
    std::shared_ptr<const ambiro::UserIR> loadedUser;

    std::atomic<double> sampleRate { 48000.0 };
    int blockSize = 512;

    // Audio thread: what is left of the 50 ms crossfade from the set replaced.
    int fadeLeft = 0, fadeLength = 2400;
    bool trueStereo = false, oneSourceCapable = false;
    int lowCpuLatency = 0;
    int lowCpuActive = 0;

    juce::AudioBuffer<float> wet, wetRight, source; // source: the block's input, both sides
    ambiro::WetPath wetPath;

    // The parameters the audio thread reads each block.
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* preDelayValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* lowCutValue = nullptr;
    std::atomic<float>* highCutValue = nullptr;
    std::atomic<float>* revLevelValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* stinValue = nullptr;
    std::atomic<float>* eqValue = nullptr;
    std::array<std::atomic<float>*, 10> eqBandValues {}; // lsf lsg m1f m1g m1q m2f m2g m2q hsf hsg
    std::atomic<float>* monoValue = nullptr;
    std::atomic<float>* latencyValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbiroProcessor)
};
