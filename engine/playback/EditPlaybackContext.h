#pragma once

#include "engine/model/Edit.h"
#include "engine/util/LevelMeasurer.h"
#include "engine/graph/GraphBuilder.h"
#include "engine/graph/PlaybackGraph.h"
#include "engine/graph/WorkerPool.h"
#include "engine/util/ChannelView.h"
#include "lockfree/RetiredObjectBin.h"
#include <array>

namespace engine::graph
{

/** Plays one Edit: it keeps a playback graph built from the Edit (rebuilt after
    every change, off the audio thread) and the transport's state as the audio
    thread sees it, and renders blocks for an audio output.

    Threads: everything but process() is the message thread. process() is the audio
    thread: it never locks, allocates, reads files or waits for the message thread.
    A new graph reaches it through an atomic hand-over at a block boundary (notes
    and streams carry over, so a rebuild makes no gap); the replaced graph goes into
    the retire bin, which the message thread empties. */
class EditPlaybackContext : public TransportControl::PlaybackDriver,
                            private Edit::Listener,
                            private juce::Timer
{
public:
    explicit EditPlaybackContext (Edit&);
    ~EditPlaybackContext() override;

    Edit& edit;

    /** The output's format; builds the graph. Call while the output is not running
        this context's process() (a device about to start), or any time with the
        same format. */
    void setAudioFormat (double sampleRate, int blockSize, int numOutputChannels);
    double getSampleRate() const noexcept               { return sampleRate; }
    int getBlockSize() const noexcept                   { return blockSize; }
    int getNumOutputChannels() const noexcept           { return numOutputChannels; }

    /** Builds a new graph now and hands it to the audio thread. */
    void rebuild();
    int getNumBuilds() const noexcept                   { return numBuilds; }
    int getLatencySamples() const noexcept              { return latencySamples.load(); }

    //==============================================================================
    // PlaybackDriver (the transport calls these)
    void play (double fromSeconds) override;
    void stop() override;
    void setPosition (double seconds) override;
    double getPosition() const override;
    void setLoop (bool looping, TimeRange) override;
    void restart() override                             { rebuild(); }
    /** Starts or stops helpers to match the setting; the audio thread plays on meanwhile. */
    void audioThreadsChanged() override                 { workers->setNumWorkers (numHelpersWanted()); }

    bool isPlaying() const noexcept                     { return playingOnAudioThread.load(); }
    /** The helper threads processing the graph besides the audio thread: the engine's
        audio CPU count less one, as it was when playback last started or was last
        told it changed. */
    int getNumHelperThreads() const noexcept            { return workers->getNumWorkers(); }
    /** The Edit sample the graph reads next. */
    juce::int64 getTimelineSample() const noexcept      { return timelineOnAudioThread.load(); }

    //==============================================================================
    /** Audio thread: renders the next block into the outputs (any length). */
    void process (float* const* outputs, int numOutputs, int numSamples) noexcept;

    /** Audio thread: the tempo map of the graph process() plays (120 BPM in 4/4
        before there is one), for the MIDI clock. */
    const TempoMap& getTempoMapOnAudioThread() const noexcept
    {
        return currentGraph != nullptr ? currentGraph->tempoMap : tempoBeforeAnyGraph;
    }

    /** Peak and RMS of what leaves the Edit, per channel. */
    LevelMeasurer& getOutputLevels() noexcept           { return outputLevels; }

    /** Message thread: frees replaced graphs, releases plug-ins no graph uses, and
        follows plug-ins that changed under the graph (see followPluginChanges). A
        timer calls it; tests may call it directly. */
    void handleMessageThreadWork();

private:
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numOutputChannels = 2;
    int numBuilds = 0;
    juce::StringArray lastWarnings;
    std::atomic<int> latencySamples { 0 };

    ReadAheadCache readAheadCache;
    std::unique_ptr<WorkerPool> workers;

    // Graph hand-over. A graph belongs to the hand-over from hand() until the
    // retire bin frees it: it is the pending one, the audio thread's current one,
    // or waits in the bin.
    PlaybackGraph* latestGraph = nullptr;                  // message thread: the newest one given out
    std::atomic<PlaybackGraph*> pendingGraph { nullptr };
    PlaybackGraph* currentGraph = nullptr;                 // audio thread
    lockfree::RetiredObjectBin retiredGraphs { 64 };
    const TempoMap tempoBeforeAnyGraph;                 // audio thread hands over, message thread frees
    std::vector<const PlaybackGraph*> liveGraphs;          // message thread: every graph not yet freed

    Plugin::Array initialisedPlugins;

    // Transport requests (message thread -> audio thread) and state (audio -> message).
    // No seek waiting; any other value is a timeline sample (below zero while counting in).
    static constexpr juce::int64 noSeek = std::numeric_limits<juce::int64>::min();
    std::atomic<juce::int64> seekRequest { noSeek };
    std::atomic<juce::int64> earliestPosition { 0 };    // 0, or the count-in's start below it
    std::atomic<bool> wantPlaying { false };
    std::atomic<bool> loopEnabled { false };
    std::atomic<juce::int64> loopStart { 0 }, loopEnd { 0 };
    std::atomic<bool> playingOnAudioThread { false };
    std::atomic<juce::int64> timelineOnAudioThread { 0 };
    juce::int64 timeline = 0;
    bool playingNow = false;
    juce::int64 seekWaitSamples = 0;
    juce::int64 maxSeekWaitSamples() const noexcept     { return (juce::int64) (0.25 * sampleRate); }

    LevelMeasurer outputLevels;
    ChannelView levelsView;                                 // audio thread: the outputs as the meter reads them
    juce::AudioBuffer<float> silence;

    void hand (std::unique_ptr<PlaybackGraph>);
    void freeEveryGraph();
    void forget (const PlaybackGraph*);
    void initialisePluginsOf (PlaybackGraph&);
    void releaseUnusedPlugins();
    void freeWhatTheAudioThreadLetGo();

    /** A plug-in's latency can change with no change to the Edit: another owner of
        the instance (a second graph, a preview, a check that plays it directly)
        prepares it at its own rate or block size, or the plug-in moves its latency by itself (a hosted
        one from its own thread, where it may only be noted). The graph compensates
        what the plug-ins reported when it was built, so this is looked at here, on
        the message thread, a timer tick at a time: a latent plug-in prepared at
        another format is prepared again at this context's, and when any plug-in
        then reports another latency or width than the graph was built for, the
        graph is rebuilt once, however many changed. Playing or not: the next play
        is in step from its first block. */
    void followPluginChanges();
    void primeReadersAt (juce::int64 timelineSample);
    void updateReadAnchors();
    juce::int64 toSamples (double seconds) const noexcept   { return (juce::int64) std::llround (seconds * sampleRate); }
    int numHelpersWanted() const;

    /** True when the Edit's last changes leave the graph as it is: only parameter
        values moved (the plug-ins read those themselves) and no plug-in's latency
        or outputs changed with them. */
    bool changesKeepTheGraph (const Edit::ChangeSummary&) const;
    void editChanged (Edit&) override;
    void playbackRestartRequested (Edit&) override      { rebuild(); }
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (EditPlaybackContext)
};

} // namespace engine::graph
