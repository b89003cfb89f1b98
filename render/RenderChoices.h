#pragma once

#include "render/RenderJob.h"

#include <algorithm>
#include <array>
#include <vector>

class Session;

/** What the render window lets the user choose, as plain values (the window's
    tiles, bars and combos show and set them), kept between sessions as one
    text of 15 "|"-separated tokens (the setting "render.settings"), and the
    texts derived from them: the footer's summary and the time readouts.

    Item numbers follow the window's controls: indices for tiles and bars,
    combo item ids (from 1) for the combos. Message thread. */
struct RenderChoices
{
    enum What { master = 0, stems = 1 };
    enum Range { wholeProject = 0, loopRange = 1 };
    enum Format { wav = 0, aiff = 1, flac = 2, ogg = 3, mp3 = 4 };
    enum Channels { asInMixer = 0, splitMono = 1, mono = 2 };
    enum Container { mov = 0, mp4 = 1 };

    int what = master;
    int range = wholeProject;
    int format = wav;
    int sampleRateId = 2;       // 1 44100, 2 48000, 3 96000
    int bitDepthId = 2;         // 1 16-bit, 2 24-bit, 3 32-bit float
    int resamplingId = 4;       // quality = id - 1
    int ditherId = 1;           // 1 off, 2 on
    int channels = asInMixer;
    int loudness = 0;           // a row of loudnessTiles
    bool tailOn = true;
    double tailSeconds = 2.0;   // 0 to 30 in steps of 0.5
    juce::String pattern { "$project_$part" };
    bool videoOn = false;
    int container = mov;
    int pictureId = 1;          // 1 as it is, 2 H.264, 3 ProRes 422 HQ (picture() + 1)
    /** Who the files say made them (their artist tag); empty names no one.
        Kept in a setting of its own, "render.artist", beside the tokens (a
        name may hold any character, "|" too), so the text above reads as it
        always has. */
    juce::String artist;

    struct LoudnessTile
    {
        const char* title;
        const char* subtitle;
        RenderJob::Options::Normalise mode;
        float target;
    };
    static const std::array<LoudnessTile, 6> loudnessTiles;

    static constexpr std::array<const char*, 5> formatNames { "WAV", "AIFF", "FLAC", "OGG", "MP3" };
    static constexpr std::array<const char*, 5> extensions { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };

    // --- the setting ---------------------------------------------------------------
    /** All 15 tokens. */
    juce::String toSettingsText() const;
    /** Takes a stored text: nothing with fewer than 12 tokens, the video's three
        only with 15; a token that is no number (by platform/NumberText.h) the
        default, a number clamped (the tail finite, in half seconds, never -0).
        MP3 without the encoder comes back as WAV, H.264 without an encoder as
        "as it is", a depth the format is not written at as the one it is. */
    void readSettingsText (const juce::String&, bool hasMp3Encoder, bool hasH264Encoder);

    // --- what follows from the choices ---------------------------------------------
    bool isMp3() const noexcept                 { return format == mp3; }
    /** What the video's picture is: copied, or re-encoded. */
    enum class Picture { asItIs = 0, h264 = 1, proRes = 2 };
    Picture picture() const noexcept            { return (Picture) (pictureId - 1); }
    /** Split into mono files (never for MP3). */
    bool splits() const noexcept                { return channels == splitMono && ! isMp3(); }
    double sampleRate() const noexcept;
    /** The depth the file is written at: the chosen one where the format
        holds it (see bitDepthIdsFor). */
    int bitDepth() const;

    /** The bit depths (combo ids) a format is written at: WAV and AIFF 16,
        24 and 32-bit float (an AIFF of floats is AIFF-C); FLAC 16 and 24
        (JUCE's FLAC encoder takes no more, and FLAC holds no floats); Ogg and
        MP3 none, as they keep no depth. */
    static std::vector<int> bitDepthIdsFor (int f)
    {
        switch (f)
        {
            case wav:
            case aiff:  return { 1, 2, 3 };
            case flac:  return { 1, 2 };
            default:    return {};
        }
    }
    /** The chosen id, or where the format cannot be written at it, the
        deepest one it can below it. */
    int writtenBitDepthId() const
    {
        const auto ids = bitDepthIdsFor (format);
        if (ids.empty() || std::find (ids.begin(), ids.end(), bitDepthId) != ids.end())
            return bitDepthId;
        int below = ids.front();
        for (auto id : ids)
            if (id < bitDepthId)
                below = std::max (below, id);
        return below;
    }
    /** Takes for the choice what the format will be written at (a stored or
        earlier 32-bit float becomes 24-bit for FLAC). */
    void fitBitDepthToFormat()                  { bitDepthId = writtenBitDepthId(); }
    /** The bit-depth menu's note: what the format holds. */
    juce::String bitDepthNote() const;
    juce::String extension() const              { return extensions[(size_t) juce::jlimit (0, 4, format)]; }
    /** The render job's options for a range (format still to be set). */
    RenderJob::Options toOptions (double start, double end) const;

    /** The range to render: the loop range or the whole project (at least 0.5 s),
        the tail added at the end. */
    std::pair<double, double> timeRange (Session&) const;

    /** "1 file · 2 channels · WAV 24-bit 48 kHz · normalised to −23 LUFS". */
    juce::String summaryText (const Session&, bool videoWanted) const;

    /** Minutes, ":", whole seconds in two digits (3:05); negative counts as 0. */
    static juce::String formatMinutes (double seconds);
    /** "-" shown as the minus sign. */
    static juce::String withMinusSigns (juce::String);
};
