#pragma once

#include "engine/render/RenderTags.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

class Session;

/** Turns the open project into audio files: the master mix, or one stem (what
    one mixer insert receives). The engine's renderer does the sound, behind its
    progress window with a working Cancel (the render itself runs on the
    window's thread while the message loop goes on). A fold-down to one mono
    file is mixed by the renderer as it renders (foldDownWeights), so it is
    written mono from the start; a split into mono files is written by the
    renderer as it renders too, one writer per channel, so neither needs
    more room than its results.

    No file appears under a final name until it is whole: the renderer moves
    its files into place only when all are complete (a folded one, each of a
    split's). A failed or cancelled render leaves the files that were there
    before.

    The render window's run calls it once per output file, the MP3 export for
    the sound it encodes, and tests call it directly. Message thread: it blocks
    until the render is done (the progress window keeps the loop running). */
class RenderJob
{
public:
    struct Options
    {
        /** Seconds of the project. */
        double rangeStart = 0.0, rangeEnd = 0.0;
        /** From the engine's audio file format manager; not owned. Null = WAV. */
        juce::AudioFormat* format = nullptr;
        double sampleRate = 48000.0;
        /** The rate the project's clips, instruments and plug-ins run at in
            the render (playingRate); the finished sound is then converted to
            sampleRate once, at the resampling quality. 0: they run at
            sampleRate, as every caller but the render window's run asks. */
        double processingRate = 0.0;
        /** 16, 24 or 32 (32 = floating point); a format that cannot hold the
            depth gets the deepest it can (FLAC: 24). */
        int bitDepth = 24;
        /** Dither when going below 32 bits. */
        bool dither = false;
        /** Peak: the target in dB; loudness: in LUFS, peaks kept at -1 dB. */
        enum class Normalise { none = 0, peak = 1, loudness = 2 };
        Normalise normalise = Normalise::none;
        float normaliseTarget = 0.0f;
        /** One mono file per channel; the fold-down wins when both are set, and
            both are ignored for a one-channel output. A fold-down is measured
            for normalisation as the mono sound and dithers at 16 bits only. */
        bool splitMono = false;
        bool foldDownToMono = false;
        /** Set on every clip and sampler for the render, and back to "as
            playing" after it. The numbers are the engine's qualities. */
        enum class Resampling { asPlaying = 0, sinc16 = 1, sinc32 = 2, sinc64 = 3 };
        Resampling resampling = Resampling::asPlaying;
        /** What the files say they are; empty: the part rendered ("Master" or
            the insert's name), the project's name, today and the program. */
        engine::RenderTags tags;
        /** Who the files say made them, when the tags name no artist; empty
            names no one. */
        juce::String artist;
    };

    /** How a render ended. */
    enum class Ending { written = 0, failed = 1, cancelled = 2 };

    /** `insert` -1 is the master, 1 and above the stem of that mixer insert.
        The files written, in order (one; one per channel when split; the mono
        file when folded down). On failure an empty array and `error` says why
        ("cancelled" when the user cancelled the progress window); `ending`
        says which. */
    static juce::Array<juce::File> renderAudio (Session&, int insert, const juce::File& destination,
                                                const Options&, juce::String& error, Ending& ending);
    /** The same, for a caller that reads only the files and the message. */
    static juce::Array<juce::File> renderAudio (Session&, int insert, const juce::File& destination,
                                                const Options&, juce::String& error);

    /** The rate the project plays at, which an export renders its graph at:
        the open device's, else (no device open) the rate most of its audio
        clips' files are at, else 0 (none known: the file's rate). */
    static double playingRate (Session&);

    /** Channel weights of the fold-down to mono, in the order L R C LFE Ls Rs
        (then the rear pair): half each for stereo, the centre at -3 dB and the
        surrounds at -9 dB for 5.1 and 7.1, the LFE left out; 1/n otherwise. */
    static std::vector<float> foldDownWeights (int channels);

    /** The bit depth a format really writes for a wanted one. */
    static int bitDepthFor (juce::AudioFormat&, int wanted);
};
