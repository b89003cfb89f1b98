#pragma once

#include "engine/model/Edit.h"
#include "engine/render/RenderTags.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace engine
{

/** Renders part of an Edit offline through the same playback graph that plays it
    live, so a render sounds exactly like playback. */
class Renderer
{
public:
    struct Parameters
    {
        explicit Parameters (Edit&);

        Edit* edit = nullptr;
        Engine* engine = nullptr;

        juce::File destFile;
        /** Null = WAV. A ProcessEncoderFormat (MP3) is fed the sound as it renders. */
        juce::AudioFormat* audioFormat = nullptr;

        /** Indices into getAllTracks(edit) whose clips play; empty = every track. */
        juce::BigInteger tracksToDo;
        TimeRange time;

        /** The file's rate. */
        double sampleRateForAudio = 44100.0;
        /** The rate the graph (clips, instruments, plug-ins) runs at; 0 = the
            file's. When it differs from the file's, the finished sound is
            converted to the file's rate once, before it is measured,
            normalised, dithered or written: a render then sounds as the
            project plays at its own rate. Clips of files at another rate
            than this one are converted each on its own, as in playback. */
        double processingRate = 0.0;
        /** The quality of that conversion (0 fast ... 3 best), as a clip's. */
        int resamplingQuality = 3;
        /** 16, 24 or 32 (32 = floating point). */
        int bitDepth = 32;
        /** Offline the blocks may be long: every node's output is the same in any block
            size (automation runs on pieces of the timeline, not of the block), and
            a long block costs each plug-in and node one call where 512 took four. */
        int blockSizeForAudio = 2048;
        bool ditheringEnabled = false;
        /** The writer's quality option (0 = the format's first). */
        int quality = 0;
        /** What the file says it is (title, project, date); empty = no tags. */
        RenderTags tags;

        bool usePlugins = true;
        bool useMasterPlugins = true;

        /** Mono, stereo, 5.1, 7.1 (SMPTE order) or any canonical set up to 64 channels. */
        juce::AudioChannelSet channelLayout = juce::AudioChannelSet::stereo();

        /** When set (one weight per channel of the layout), the output is
            mixed down to one channel by these weights as it renders, before
            anything is measured or written: the result has one channel, and
            no file of the layout's channels is ever made. The tail is still
            judged on the layout's channels. Empty: the layout as it is. */
        std::vector<float> monoFoldWeights;

        /** A mono file of one channel of the result, and what it says it is. */
        struct MonoFile
        {
            juce::File file;
            RenderTags tags;
        };

        /** When set (one per channel of the result, in order), each channel is
            written as a mono file of its own instead of destFile, as the render
            runs: one writer per file, each into its part file, and all of them
            moved into place only when every one is whole. A split so needs the
            room of its results, and a failed or cancelled one leaves the files
            that were there. Empty: one file of all the channels. */
        std::vector<MonoFile> monoFiles;

        /** Peak normalisation after the render (two passes). */
        bool shouldNormalise = false;
        float normaliseToLevelDb = 0.0f;
        /** Loudness normalisation (integrated, BS.1770) with a ceiling for
            the true peak (dBTP, the loudness meter's reading). */
        bool shouldNormaliseByLoudness = false;
        float loudnessTargetLUFS = -23.0f;
        float loudnessPeakCeilingDb = -1.0f;

        /** After the range's end, go on while the plug-ins ring out: at least as long
            as the longest tail a plug-in reports (tails longer than maxTailSeconds
            count as unknown), and then until the output has stayed below
            tailThresholdDb for tailSilenceSeconds; never more than maxTailSeconds past
            the end. Off, the range is rendered exactly. */
        bool renderTail = false;
        double maxTailSeconds = 60.0;
        float tailThresholdDb = -120.0f;
        double tailSilenceSeconds = 0.1;

        /** Use this many threads (besides the caller) to process the graph; -1 = the
            engine's audio CPU count. */
        int numWorkerThreads = -1;

        /** Set by renderToFile (message thread): true when this render was
            cancelled, false when it finished or failed. */
        bool cancelled = false;
        /** Set by renderToFile (message thread): why the render failed (a full
            disk, say), empty when it was written or cancelled. */
        juce::String failureReason;

        /** Set by every render (message thread): why live playback of the Edit was
            stopped for it, empty when it was not playing. A render does not run beside
            playback: an Edit's plug-ins run at one rate in one graph at a time. */
        juce::String playbackStoppedReason;
    };

    /** Renders to the destination file, reporting progress and honouring a cancel
        through the UI behaviour's runTaskWithProgressBar. Returns the written file
        (the first of the mono files when split), or a file that does not exist on
        failure or cancel. Message thread. The
        file is written in its final format as the render runs, beside the
        target ("<name>.saving"), and moved over it only when complete: a failed
        or cancelled render leaves the file that was there. The pass's own
        thread opens, finishes and moves the file, and lets go of it in the
        last step a cancelled pass is given, so the caller waits for no disk
        (but for a file let go when no such step came). A normalised render
        runs twice, first only to measure, so it too needs no more room than
        its result. */
    static juce::File renderToFile (const juce::String& taskDescription, Parameters&);

    /** Renders into memory (short ranges; tests). */
    static juce::AudioBuffer<float> renderToBuffer (Parameters&);

    struct RenderTask;
};

} // namespace engine
