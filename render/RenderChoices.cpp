/*
 * Turns the render window's plain choices into what a render needs and what the window shows. The
 * ids and indices become a sample rate, a bit depth, a time range and the job's options; the same
 * helpers feed the summary line, so the text and the job agree on rate and depth. Nothing here
 * changes the choices: the session is read for its length, loop range and channel formats, and the
 * results are returned by value.
 */
#include "render/RenderChoices.h"

#include "session/Session.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionInserts.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>

using Normalise = RenderJob::Options::Normalise;

// A choice is stored as its row number, so reordering rows changes what saved settings mean. The
// limit 0 to 5 is repeated wherever a row is looked up or read back, and has to grow with the
// table.
const std::array<RenderChoices::LoudnessTile, 6> RenderChoices::loudnessTiles { {
    { "Off",       "As mixed",  Normalise::none,       0.0f },
    { "Peak",      "-1 dB",     Normalise::peak,      -1.0f },
    { "EBU R128",  "-23 LUFS",  Normalise::loudness, -23.0f },
    { "ATSC A/85", "-24 LKFS",  Normalise::loudness, -24.0f },
    { "-16 LUFS",  "Podcast",   Normalise::loudness, -16.0f },
    { "-14 LUFS",  "Streaming", Normalise::loudness, -14.0f },
} };

juce::String RenderChoices::withMinusSigns (juce::String text)
{
    return text.replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212));
}

juce::String RenderChoices::formatMinutes (double seconds)
{
    // Cut down, not rounded: 185.9 gives 185 and so "3:05". Minutes do not roll over into hours,
    // so 3725 reads "62:05".
    const auto whole = (int) std::floor (std::max (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

double RenderChoices::sampleRate() const noexcept
{
    return sampleRateId <= 1 ? 44100.0 : sampleRateId == 2 ? 48000.0 : 96000.0;
}

int RenderChoices::bitDepth() const
{
    // Goes through the written id, not the chosen one: 32-bit float (id 3) with FLAC falls to id 2
    // and gives 24.
    const auto id = writtenBitDepthId();
    return id <= 1 ? 16 : id == 2 ? 24 : 32;
}

juce::String RenderChoices::bitDepthNote() const
{
    switch (format)
    {
        case wav:   return "WAV: 16-bit, 24-bit or 32-bit float";
        case aiff:  return "AIFF: 16-bit, 24-bit or 32-bit float (as AIFF-C)";
        case flac:  return "FLAC: 16-bit or 24-bit (it holds no 32-bit float)";
        default:    return juce::String (formatNames[(size_t) juce::jlimit (0, 4, format)]) + " keeps no bit depth";
    }
}

RenderJob::Options RenderChoices::toOptions (double start, double end) const
{
    RenderJob::Options o;
    o.rangeStart = start;
    o.rangeEnd = end;
    o.sampleRate = sampleRate();
    o.bitDepth = bitDepth();
    // Dither needs both the switch and a 16-bit file; at 24 or 32 bits the choice is kept but has
    // no effect.
    o.dither = ditherId == 2 && bitDepth() == 16;
    const auto& tile = loudnessTiles[(size_t) juce::jlimit (0, 5, loudness)];
    o.normalise = tile.mode;
    o.normaliseTarget = tile.target;
    // Set for MP3 too, unlike splits(); the MP3 export clears it in its own copy of the options.
    o.splitMono = channels == splitMono;
    o.foldDownToMono = channels == mono;
    // Combo ids 1 to 4 become enum values 0 to 3, so the enum's order has to match the menu's.
    o.resampling = (RenderJob::Options::Resampling) juce::jlimit (0, 3, resamplingId - 1);
    o.artist = artist.trim();
    return o;
}

std::pair<double, double> RenderChoices::timeRange (Session& session) const
{
    // The half-second floor gives an empty project something to render. The loop range below
    // replaces it and has no such floor.
    double start = 0.0, end = std::max (session.getProjectLength(), 0.5);
    if (range == loopRange)
    {
        const auto loop = session.getEdit().getTransport().getLoopRange();
        start = loop.getStart();
        end = loop.getEnd();
    }
    if (tailOn)
    {
        end += tailSeconds;
        start = std::min (start, end);
    }
    return { start, end };
}

//==============================================================================
juce::String RenderChoices::summaryText (const Session& session, bool videoWanted) const
{
    const bool split = channels == splitMono && ! isMp3();
    int files = 0;
    juce::String part;

    if (what == stems)
    {
        const auto inserts = session.getSends().getInsertsWithInputs();
        for (auto n : inserts)
        {
            const int c = session.getMixer().getInsertEffectiveFormat (n);
            // A split stem gives one file per channel: stems of 2, 1 and 6 channels count as 2 + 1
            // + 6 = 9 files, while the text still says "3 stems".
            files += split && c >= 2 ? c : 1;
        }
        const auto count = (int) inserts.size();
        part = juce::String (count) + (count == 1 ? " stem" : " stems") + (channels == mono ? ", mono" : "");
    }
    else
    {
        int c = session.getModel().getInsertFormat (0);
        if (channels == mono)
        {
            c = 1;
            part = "mono (L + R)";
        }
        else
        {
            part = juce::String (c) + (c == 1 ? " channel" : " channels");
        }
        files = split && c > 1 ? c : 1;
    }

    juce::String formatPart;
    if (isMp3())
    {
        formatPart = "MP3 320 kbps";
    }
    else
    {
        const auto rate = sampleRate();
        // One decimal for 44.1, none for 48 and 96. The exact comparison holds because
        // sampleRate() returns these very literals.
        const auto kHz = (rate == 44100.0 ? juce::String (rate / 1000.0, 1) : juce::String ((int) (rate / 1000.0))) + " kHz";
        // Vorbis keeps no bit depth: the render writes it at the format's
        // first quality, a nominal 64 kbps.
        if (format == ogg)
            formatPart = "OGG Vorbis 64 kbps " + kHz;
        else
            formatPart = juce::String (formatNames[(size_t) juce::jlimit (0, 4, format)]) + " "
                         + juce::String (bitDepth()) + "-bit" + (bitDepth() == 32 ? " float " : " ") + kHz;
    }

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    auto summary = juce::String (files) + (files == 1 ? " file" : " files") + dot + part + dot + formatPart;
    const auto& tile = loudnessTiles[(size_t) juce::jlimit (0, 5, loudness)];
    if (tile.mode == Normalise::peak)
    {
        summary << dot << "peak to " << withMinusSigns ("-1 dB");
    }
    else if (tile.mode == Normalise::loudness)
    {
        const juce::String subtitle (tile.subtitle), title (tile.title);
        // The rows keep their level in different places: "EBU R128" has "-23 LUFS" as its
        // subtitle, but "-16 LUFS" is itself a title above "Podcast". Whichever holds the level is
        // named.
        const auto& named = subtitle.contains ("LKFS") || subtitle.contains ("LUFS") ? subtitle : title;
        summary << dot << "normalised to " << withMinusSigns (named);
    }
    if (videoWanted)
        summary << dot << "+ video (" << (container == mov ? "MOV" : "MP4") << ")";
    return summary;
}
