/*
 * Turns the user's render choices, held as small ids, into what other code needs: job options, a
 * time range, a line of settings text and a one-line summary. Some ids count from 0 and others
 * from 1, so each conversion has its own offset and limits. toSettingsText and readSettingsText
 * must agree on the order of the fields. The loudness index picks a row of one table, which both
 * toOptions and summaryText read.
 */
#include "interchange/render/RenderChoices.h"

#include "session/Session.h"
#include "session/ops/SessionInserts.h"

#include <cmath>

// Each row holds title, subtitle, mode and target. Mode 1 is a peak target and mode 2 a loudness
// target. The settings text stores the row's index, so a new order would change what saved
// settings mean, and the limits of 0 to 5 elsewhere rely on six rows.
const std::array<RenderChoices::LoudnessTile, 6> RenderChoices::loudnessTiles { {
    { "Off",       "As mixed",  0,   0.0f },
    { "Peak",      "-1 dB",     1,  -1.0f },
    { "EBU R128",  "-23 LUFS",  2, -23.0f },
    { "ATSC A/85", "-24 LKFS",  2, -24.0f },
    { "-16 LUFS",  "Podcast",   2, -16.0f },
    { "-14 LUFS",  "Streaming", 2, -14.0f },
} };

juce::String RenderChoices::withMinusSigns (juce::String text)
{
    // Replaces each hyphen with the true minus sign (U+2212), so it suits number texts, not
    // hyphenated words.
    return text.replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212));
}

juce::String RenderChoices::formatMinutes (double seconds)
{
    // Rounds down and shows negative times as 0:00. Minutes run past 59: 3725.9 seconds gives
    // "62:05".
    const auto whole = (int) std::floor (std::max (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

double RenderChoices::sampleRate() const noexcept
{
    return sampleRateId <= 1 ? 44100.0 : sampleRateId == 2 ? 48000.0 : 96000.0;
}

int RenderChoices::bitDepth() const noexcept
{
    return bitDepthId <= 1 ? 16 : bitDepthId == 2 ? 24 : 32;
}

RenderJob::Options RenderChoices::toOptions (double start, double end) const
{
    RenderJob::Options o;
    o.rangeStart = start;
    o.rangeEnd = end;
    o.sampleRate = sampleRate();
    o.bitDepth = bitDepth();
    // Dither applies to 16-bit output only; the choice itself stays stored while another depth is
    // selected.
    o.dither = ditherId == 2 && bitDepth() == 16;
    const auto& tile = loudnessTiles[(size_t) juce::jlimit (0, 5, loudness)];
    o.normalise = tile.mode;
    o.normaliseTarget = tile.target;
    o.splitMono = channels == splitMono;
    o.foldDownToMono = channels == mono;
    // The ids 1 to 4 become the job's 0 to 3.
    o.resampling = juce::jlimit (0, 3, resamplingId - 1);
    return o;
}

std::pair<double, double> RenderChoices::timeRange (Session& session) const
{
    // At least half a second, so an empty session still gives a range with some length. The loop
    // range below replaces both ends and doesn't get this minimum.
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
juce::String RenderChoices::toSettingsText() const
{
    // readSettingsText finds the fields by position, so a new one belongs at the end.
    juce::StringArray t;
    t.add (juce::String (what));
    t.add (juce::String (range));
    t.add (juce::String (format));
    t.add (juce::String (sampleRateId));
    t.add (juce::String (bitDepthId));
    t.add (juce::String (resamplingId));
    t.add (juce::String (ditherId));
    t.add (juce::String (channels));
    t.add (juce::String (loudness));
    t.add (tailOn ? "1" : "0");
    t.add (juce::String (tailSeconds));
    t.add (pattern);
    t.add (videoOn ? "1" : "0");
    t.add (juce::String (container));
    t.add (juce::String (pictureId));
    return t.joinIntoString ("|");
}

void RenderChoices::readSettingsText (const juce::String& text, bool hasMp3Encoder, bool hasH264Encoder)
{
    // No quoting: a "|" in the pattern shifts the tokens, and the counts below
    // then keep what cannot be read from being taken.
    const auto t = juce::StringArray::fromTokens (text, "|", "");
    // Too short a text changes nothing at all. From here on, a token that is no number reads as 0
    // and is then limited, so a sample rate id becomes 1.
    if (t.size() < 12)
        return;

    what = juce::jlimit (0, 1, t[0].getIntValue());
    range = juce::jlimit (0, 1, t[1].getIntValue());
    format = juce::jlimit (0, 4, t[2].getIntValue());
    // The text may name a format that this machine has no encoder for.
    if (format == mp3 && ! hasMp3Encoder)
        format = wav;
    sampleRateId = juce::jlimit (1, 3, t[3].getIntValue());
    bitDepthId = juce::jlimit (1, 3, t[4].getIntValue());
    resamplingId = juce::jlimit (1, 4, t[5].getIntValue());
    ditherId = juce::jlimit (1, 2, t[6].getIntValue());
    channels = juce::jlimit (0, 2, t[7].getIntValue());
    loudness = juce::jlimit (0, 5, t[8].getIntValue());
    tailOn = t[9] == "1";
    // Rounds to half-second steps before limiting: 2.3 becomes 2.5 and 99 becomes 30.
    tailSeconds = juce::jlimit (0.0, 30.0, std::round (t[10].getDoubleValue() / 0.5) * 0.5);
    if (t[11].isNotEmpty())
        pattern = t[11];

    // With 12 to 14 tokens the video choices keep their present values.
    if (t.size() >= 15)
    {
        videoOn = t[12] == "1";
        container = juce::jlimit (0, 1, t[13].getIntValue());
        pictureId = juce::jlimit (1, 3, t[14].getIntValue());
        if (pictureId == 2 && ! hasH264Encoder)
            pictureId = 1;
    }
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
            // Split stems of 2, 1 and 6 channels make 9 files, though the summary still says 3
            // stems; unsplit they make 3.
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
            // Folding down comes before the file count below, so a mono mix is one file.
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
        // Only 44.1 needs a decimal. The exact comparison holds because sampleRate() returns that
        // very constant.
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
    if (tile.mode == 1)
    {
        summary << dot << "peak to " << withMinusSigns ("-1 dB");
    }
    else if (tile.mode == 2)
    {
        const juce::String subtitle (tile.subtitle), title (tile.title);
        // Picks whichever text carries the figure: the subtitle "-23 LUFS" for EBU R128, but the
        // title "-16 LUFS" where the subtitle is "Podcast".
        const auto& named = subtitle.contains ("LKFS") || subtitle.contains ("LUFS") ? subtitle : title;
        summary << dot << "normalised to " << withMinusSigns (named);
    }
    if (videoWanted)
        summary << dot << "+ video (" << (container == mov ? "MOV" : "MP4") << ")";
    return summary;
}
