#pragma once

// The surround panner: a mono or stereo source placed on a square speaker field
// and written to the host's output channels as LCR, Quad, 5.1 or 7.1, with
// divergence, a stereo pair's width and rotation, an LFE send through its own
// fourth-order low-pass, a choice of channel order, an output gain and the
// kit's bypass crossfade. No threads, timers or files of its own; no latency.
//
// Routing: which output channel each speaker feeds is a small table made from
// the format, the order and the host's output layout. The tables of every
// format and order for the layout in use are built off the audio thread (when
// the processor is prepared and when the host changes its layout) and reach the
// audio thread through a Mailbox, so a new format or order takes effect at the
// next block by picking another table, and the audio thread never waits for a
// lock or for the editor. The editor works out the table it shows from the same
// settings and layout.
//
// The speaker gains are worked out again only when the source, the format or
// the divergence moved.

#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/common/Mailbox.h"
#include "plugins/gyrane/dsp/GyranePanLaw.h"
#include "plugins/gyrane/dsp/LfeLowPass.h"

#include <array>
#include <atomic>

namespace gyrane
{
/** A gain that moves in a straight line over a chunk. */
struct GainRamp
{
    float from = 0.0f, delta = 0.0f;
};
} // namespace gyrane

class GyraneProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Gyrane saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters. */
    static constexpr int stateVersion = 1;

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

    /** The host's thread, while not processing: the tables for the new layout
        go to the audio thread, which uses them from its next block. */
    void processorLayoutsChanged() override;

    /** The routing table of the format and order set now, on the layout in
        use: the one the audio thread pans with. Message thread (the editor). */
    RoutingTable copyRoutingTable() const;

    /** The points the source is panned from, from the parameters now. Any thread. */
    SourcePositions sourcePositions() const noexcept;

    /** The layout of the main output bus (an empty set when there is none). Message thread. */
    juce::AudioChannelSet getOutputLayout() const;

    // Written on the audio thread, read by the editor (message thread).
    std::atomic<bool> stereo { true };                                    // "source" is Stereo
    std::array<std::atomic<float>, gyrane::numSlots> speakerLevels {};    // the last block's gains per slot
    std::array<std::atomic<float>, maxChannels> outputPeaks {};           // peak since the editor exchanged it with 0
    tolva::WatchCount meterWatch; // the output peaks are measured only while an editor holds a watch

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;

    /** Audio thread: one block of at most the scratch buffer's length. */
    void processChunk (float* const* channels, int numChannels, int offset, int n) noexcept;
    /** The LFE send's low-passed signal into the scratch's third row and its
        gain ramp over the chunk; the channel it goes to, or -1 for none. */
    int sendLfe (int n, int outCount, bool isStereo, gyrane::GainRamp& ramp) noexcept;
    /** Message thread: a loaded state's output gain applies from the next block's first sample. */
    void stateLoaded() override { outputGainJumps.store (true); }

    /** Every format and order's table for one layout. */
    struct RoutingTables
    {
        std::array<RoutingTable, (size_t) gyrane::numFormats * (size_t) gyrane::numOrders> tables;

        const RoutingTable& at (int format, int order) const noexcept;
    };

    /** Not the audio thread: the tables for the layout in use now. */
    std::unique_ptr<RoutingTables> buildRoutingTables() const;
    RoutingTable buildRoutingTable (int format, int order) const;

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
    gyrane::LfeLowPass lfeFilter;
    float lfeDesignedCutoff = -1.0f, previousLfeGain = 0.0f, previousOutputGain = 1.0f;
    // The gains of the last dB values converted (a block converts only a changed value).
    float convertedOutputDb = 0.0f, convertedOutputGain = 1.0f, convertedLfeDb = 0.0f, convertedLfeGain = 1.0f;
    // Set by preparing and by a loaded state: the next block starts at the
    // output gain the settings ask for instead of ramping from the last one
    // played (unity before the first block). Any thread.
    std::atomic<bool> outputGainJumps { true };

    tolva::Mailbox<RoutingTables> routingTables;
    const RoutingTable* audioRouting = nullptr; // audio thread: this block's table
    std::array<gyrane::SpeakerGainCache, 2> gainCaches; // audio thread: a source's gains, left and right (or mono)
    std::array<gyrane::SlotValues, 2> publishedGains {}; // audio thread: the gains speakerLevels were made from
    bool levelsPublished = false, publishedStereo = false;
    /** Audio thread: the sources' ramps for each output channel, and which
        channels they reach (first | second << 1) and move on. */
    struct SourcePlan
    {
        std::array<std::array<gyrane::GainRamp, 2>, maxChannels> ramps {};
        std::array<int, maxChannels> kinds {};
        std::array<bool, maxChannels> moves {};
        bool steady = false;                  // no ramp moves: the next block may keep the plan
        const RoutingTable* table = nullptr;  // what it was made for
        int outCount = 0;
    };
    SourcePlan sourcePlan;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GyraneProcessor)
};
