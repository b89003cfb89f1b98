#pragma once

#include "engine/model/Edit.h"
#include "engine/graph/Node.h"
#include <array>

namespace engine::graph
{

/** The Edit's click track: a click on every beat of the time signature (on each
    denominator note), with the accented click on the first beat of every bar when
    the Edit emphasises bars. The sounds are the engine's own pair of tones, or the
    files named by the engine's "clickTrackSampleBig" (accented) and
    "clickTrackSampleSmall" (other beats) settings.

    The click sounds while playing when the Edit's click is on (and, with
    click-only-while-recording, only while recording), and always inside the
    transport's count-in range. The settings, the sounds and a copy of the tempo
    map are taken when the graph is built (message thread); the audio thread works
    out the beats of each block from that copy, each click starting on its own
    sample, and reads nothing of the Edit but the transport's atomic count-in range
    and recording flag. One channel, at the Edit's click gain. */
class ClickNode final : public Node
{
public:
    /** Message thread: the Edit's settings, and the tempo map the graph was built with. */
    ClickNode (Edit&, const TempoMap&);

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const ProcessContext&) override;

    /** The engine's own click: a short clean tone, higher and louder when accented. */
    static juce::AudioBuffer<float> createDefaultClick (bool accented, double sampleRate);
    static constexpr float defaultAccentPeak = 0.9f, defaultNormalPeak = 0.6f;

    /** A click file as one channel at the given rate; empty when it cannot be read. */
    static juce::AudioBuffer<float> loadClickFile (Engine&, const juce::File&, double sampleRate);

private:
    Engine& engine;                     // for the click files, in prepare()
    const TempoMap tempo;               // a copy of the graph's; read on the audio thread
    TransportControl& transport;        // its atomics only, on the audio thread
    const bool enabled, emphasiseBars, recordingOnly;
    const float gain;
    const juce::String accentFile, normalFile;

    struct BeatGrid
    {
        double startBeat;       // quarter-note beats
        double beatLength;      // quarter-note beats per click
        int beatsPerBar;
    };
    std::vector<BeatGrid> grids;

    juce::AudioBuffer<float> accentClick, normalClick;

    struct Voice
    {
        const juce::AudioBuffer<float>* sound = nullptr;
        int position = 0;       // next sample of the sound
        int offset = 0;         // where in this block it goes on
    };
    std::array<Voice, 4> voices {};
    int nextVoice = 0;
    int longestClick = 0;
    bool resumeAfterRebuild = false;

    /** Calls back (timeline sample, sound) for each click that starts in the range. */
    template <typename Callback>
    void forEachClick (juce::int64 firstSample, juce::int64 endSample, double sampleRate, Callback&&) const;
    void startClick (const juce::AudioBuffer<float>&, int position, int offsetInBlock);
};

} // namespace engine::graph
