#pragma once

// The surround panner: a mono or stereo source placed on a square speaker field
// and written to the host's output channels as LCR, Quad, 5.1 or 7.1, with
// divergence, a stereo pair's width and rotation, an LFE send through its own
// fourth-order low-pass, a choice of channel order, an output gain and the
// kit's bypass crossfade. No threads, timers or files of its own; no latency.
//
// Routing: which output channel each speaker feeds is a small table built from
// the format, the order and the host's output layout. The editor reads it 30
// times a second under routingLock, and the audio thread rebuilds it there when
// the format, the order or the layout changed. The audio thread only ever tries
// that lock: when the editor holds it, the block is panned with the audio
// thread's own copy of the table from the last block that got the lock, so a
// busy lock never lets the unpanned input through.

#include "plugins/common/KitProcessor.h"
#include "plugins/gyrane/dsp/GyranePanLaw.h"

#include <array>
#include <atomic>

class GyraneProcessor : public tolva::KitProcessor
{
public:
    static constexpr int maxChannels = 16;

    /** Which output channel each speaker slot feeds (-1: none). */
    struct RoutingTable
    {
        int format = gyrane::format51;
        int order = gyrane::orderSmpte; // the order in effect: 0 while the host's layout is followed
        bool followsHost = false;
        int outputCount = 0; // the processor's output channels, at most 16
        std::array<int, gyrane::numSlots> channel;

        RoutingTable() { channel.fill (-1); }
    };

    /** The source's centre and, for a stereo source, its left and right points. */
    struct SourcePositions
    {
        gyrane::Position centre, left, right;
    };

    GyraneProcessor();

    juce::AudioProcessorEditor* createEditor() override;

    /** A main input of 1 to 16 channels and a main output of 2 to 16, of any kind. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** The host's thread, while not processing: the routing follows the new
        layout at the next updateRouting. */
    void processorLayoutsChanged() override;

    // Used by the editor (message thread) and by the audio thread.

    /** Rebuilds the routing table when the format, the order or the layout
        changed since it was built. From the audio thread (fromAudio) it only
        tries the lock and leaves the rebuild to the next block when it is
        busy; otherwise it waits for the lock. */
    void updateRouting (bool fromAudio);

    /** A copy of the routing table, taken under routingLock. Message thread. */
    RoutingTable copyRoutingTable() const;

    /** The lock that guards the routing table. */
    juce::CriticalSection& getRoutingLock() const noexcept { return routingLock; }

    /** The points the source is panned from, from the parameters now. Any thread. */
    SourcePositions sourcePositions() const noexcept;

    /** The layout of the main output bus (an empty set when there is none). Message thread. */
    juce::AudioChannelSet getOutputLayout() const;

    // Written on the audio thread, read by the editor (message thread).
    std::atomic<bool> stereo { true };                                    // "source" is Stereo
    std::array<std::atomic<float>, gyrane::numSlots> speakerLevels {};    // the last block's gains per slot
    std::array<std::atomic<float>, maxChannels> outputPeaks {};           // peak since the editor exchanged it with 0

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;

    /** Audio thread: one block of at most the scratch buffer's length. */
    void processChunk (float* const* channels, int numChannels, int offset, int n) noexcept;
    void sendLfe (float* const* channels, int offset, int n, int outCount, bool isStereo) noexcept;
    void applyOutputGain (float* const* channels, int offset, int n, int outCount) noexcept;
    /** Message thread: a loaded state's output gain applies from the next block's first sample. */
    void stateLoaded() override { outputGainJumps.store (true); }

    /** Called with routingLock held. */
    void rebuildRouting (int format, int order);

    std::atomic<float>* xValue = nullptr;
    std::atomic<float>* yValue = nullptr;
    std::atomic<float>* divergenceValue = nullptr;
    std::atomic<float>* lfeValue = nullptr;
    std::atomic<float>* lfeCutValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* rotationValue = nullptr;
    std::atomic<float>* sourceValue = nullptr;
    std::atomic<float>* formatValue = nullptr;
    std::atomic<float>* orderValue = nullptr;
    std::atomic<float>* outputValue = nullptr;

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> scratch;
    std::array<std::array<float, maxChannels>, 2> previousGains {};
    std::array<juce::IIRFilter, 2> lfeFilters;
    float lfeDesignedCutoff = -1.0f, previousLfeGain = 0.0f, previousOutputGain = 1.0f;
    // Set by preparing and by a loaded state: the next block starts at the
    // output gain the settings ask for instead of ramping from the last one
    // played (unity before the first block). Any thread.
    std::atomic<bool> outputGainJumps { true };

    mutable juce::CriticalSection routingLock;
    RoutingTable routing;                 // guarded by routingLock
    RoutingTable audioRouting;            // audio thread: its last copy of `routing`
    std::atomic<bool> routingDirty { true };
    std::atomic<int> builtFormat { -1 }, builtOrder { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GyraneProcessor)
};
