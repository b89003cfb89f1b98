/*
 * Turns the text of an edit decision list into a Timeline. readEdl() runs one EdlReader over the
 * text, and handle() passes each line that isn't blank to the method for its kind. An event line
 * makes clips and perhaps a cut and remembers their indexes; the comment and AUD lines after it
 * then change or copy those, so the lines have to be taken in order. finish() derives track count,
 * names and start time once every line is in.
 */
#include "interchange/EdlReader.h"

#include <cmath>
#include <map>

namespace Interchange
{
namespace
{
    bool startsWithIgnoringCase (const juce::String& line, const char* prefix)
    {
        return line.startsWithIgnoreCase (prefix);
    }

    juce::StringArray splitBlanks (const juce::String& text)
    {
        juce::StringArray parts;
        parts.addTokens (text, " \t", {});
        parts.removeEmptyStrings (false);
        return parts;
    }

    bool allDigits (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789");
    }

    // A number field of a hostile list may be any length: read at most nine digits.
    int smallInt (const juce::String& s)
    {
        return s.substring (0, 9).getIntValue();
    }

    class EdlReader
    {
    public:
        EdlReader (double rate, bool drop) : fps (rate)
        {
            t.format = "CMX 3600 EDL";
            t.fps = rate;
            t.dropFrame = drop;
        }

        // Good for one text only: the timeline is moved out at the end, and the event state is not
        // reset.
        Timeline read (const juce::String& text)
        {
            juce::StringArray lines;
            lines.addLines (text);
            for (auto& raw : lines)
            {
                const auto line = raw.trim();
                if (line.isNotEmpty())
                    handle (line);
            }
            finish();
            return std::move (t);
        }

    private:
        Timeline t;
        const double fps;
        // The clips of the latest event, as indexes into t.clips because that vector moves its
        // elements when it grows. Later comment and AUD lines act on these.
        std::vector<size_t> eventClips;
        // The latest event's index in t.cuts, or -1 when it made no cut.
        int eventCut = -1;
        // A transition's comments: "FROM CLIP NAME" there names the outgoing
        // clip and "TO CLIP NAME" the incoming one, which this event makes.
        bool eventNamedByTo = false;
        // Set by an "FCM:" line, after which a ";" in an event no longer changes the mode of the
        // whole list.
        bool frameModeGiven = false;
        // The index of the clip event() last put on a track, so that a dissolve can find the clip
        // it fades out.
        std::map<int, size_t> lastClipOnTrack;
        int highestTrack = -1;
        bool warnedSpeed = false;

        // A ";" before the frames is written only for drop-frame timecode, so
        // it says so whatever the caller or an "FCM:" line chose.
        double tc (const juce::String& field) const   { return parseTimecode (field, fps, t.dropFrame || isDropFrameText (field)); }
        static bool isDropFrameText (const juce::String& field)  { return field.containsChar (';'); }
        bool full() const                             { return t.clips.size() + t.cuts.size() >= maxEvents; }

        void handle (const juce::String& line)
        {
            if (startsWithIgnoringCase (line, "TITLE:"))
            {
                t.title = line.fromFirstOccurrenceOf (":", false, false).trim();
                return;
            }
            if (startsWithIgnoringCase (line, "FCM:"))
            {
                // "DROP FRAME" turns drop-frame on; "NON-DROP FRAME" does not begin with DROP and
                // turns it off.
                t.dropFrame = line.fromFirstOccurrenceOf (":", false, false).trim().toUpperCase().startsWith ("DROP");
                frameModeGiven = true;
                return;
            }
            if (line.startsWith ("*"))
            {
                comment (line.substring (1).trim());
                return;
            }
            // Before the first clip there is nothing to copy. The line then falls through to
            // event(), which passes it over because its first field is no number.
            if (startsWithIgnoringCase (line, "AUD") && ! eventClips.empty())
            {
                extraChannels (line.substring (3));
                return;
            }
            if (startsWithIgnoringCase (line, "M2"))
            {
                if (! warnedSpeed)
                    t.warnOnce ("Speed changes (M2) are ignored: those clips play at normal speed.");
                warnedSpeed = true;
                return;
            }
            if (startsWithIgnoringCase (line, "SPLIT") || startsWithIgnoringCase (line, "SWITCHER"))
                return;
            event (splitBlanks (line));
        }

        void comment (const juce::String& rest)
        {
            const auto key = rest.upToFirstOccurrenceOf (":", false, false).trim().toUpperCase();
            const auto value = rest.contains (":") ? rest.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
            // The incoming clip of a dissolve or wipe is named by "TO CLIP
            // NAME"; a list that gives only "FROM CLIP NAME" there names it so.
            const bool isTo = key == "TO CLIP NAME" && value.isNotEmpty();
            // Once a "TO CLIP NAME" has been seen, later "FROM CLIP NAME" lines of the event are
            // ignored; one that came earlier is overwritten. Either order of the two lines ends
            // with the incoming name.
            const bool isName = isTo || ((key == "FROM CLIP NAME" || key == "CLIP NAME") && ! eventNamedByTo);
            eventNamedByTo = eventNamedByTo || isTo;

            if (eventCut >= 0 && isName && value.isNotEmpty())
                t.cuts[(size_t) eventCut].name = value;

            for (auto index : eventClips)
            {
                auto& clip = t.clips[index];
                if (isName)
                    clip.name = value;
                else if ((key == "SOURCE FILE" || key == "FROM FILE" || key == "SOURCE FILE NAME") && value.isNotEmpty())
                    clip.sourceFile = value;
                else if (key == "AUDIO LEVEL" || key == "AUDIO LEVEL AT")
                {
                    // The level is the number between " IS " and "DB": "... IS -6.0 DB" gives
                    // -6.0. Without " IS " the text comes out empty, no digit is found, and the
                    // gain stays as it was.
                    const auto level = rest.fromFirstOccurrenceOf (" IS ", false, true);
                    const auto number = level.upToFirstOccurrenceOf ("DB", false, true).trim();
                    if (number.containsAnyOf ("0123456789"))
                        clip.gainDb = (float) number.getDoubleValue();
                }
            }
        }

        // Adds the event's first clip again on further tracks: "AUD 3 4" makes copies on tracks 2
        // and 3, counted from 0. They join eventClips, so comment lines that follow reach them
        // too.
        void extraChannels (const juce::String& text)
        {
            for (const auto& part : splitBlanks (text))
            {
                if (! allDigits (part) || full())
                    continue;
                const int number = smallInt (part);
                // Channel 0 names no track: a copy there would sit on track -1,
                // which nothing can show or place.
                if (number < 1 || number > maxTracks)
                    continue;
                auto copy = t.clips[eventClips.front()];
                copy.track = number - 1;
                t.clips.push_back (copy);
                eventClips.push_back (t.clips.size() - 1);
                highestTrack = std::max (highestTrack, copy.track);
            }
        }

        // Reads the fields number, reel, channels, transition, an optional transition length, then
        // source in, source out, record in and record out. A cut such as "001 REEL1 AA C" plus
        // four timecodes has 8 fields; a dissolve "002 REEL2 AA D 025" plus four has 9, which
        // moves the timecodes from field 4 to field 5.
        void event (const juce::StringArray& f)
        {
            if (f.size() < 8 || ! allDigits (f[0]))
                return;

            const auto reel = f[1];
            const auto channels = f[2];
            const auto transition = f[3].toUpperCase();
            int q = 4, transitionFrames = 0;
            if (! isTimecode (f[4]))
            {
                transitionFrames = smallInt (f[4]);
                q = 5;
            }
            if (f.size() < q + 4 || ! isTimecode (f[q]) || ! isTimecode (f[q + 3]))
                return;

            const double sourceIn = tc (f[q]);
            const double recordIn = tc (f[q + 2]);
            const double recordOut = tc (f[q + 3]);
            const auto tracks = parseChannels (channels);

            // Reset before the limit is tested, so comments after an event that is refused can't
            // rename the clips of the event before it.
            eventClips.clear();
            eventCut = -1;
            eventNamedByTo = false;
            if (full())
                return;

            // Without an "FCM:" line, a list in drop-frame timecode says so by its ";".
            if (! frameModeGiven && (isDropFrameText (f[q]) || isDropFrameText (f[q + 2])))
                t.dropFrame = true;

            // A record range that is empty or runs backwards makes neither cut nor clip. Lists
            // write such an event as the outgoing half of a dissolve.
            const bool hasLength = recordOut - recordIn > 0.000001;

            juce::StringArray parts;
            parts.addTokens (channels.toUpperCase(), "/", {});
            // "B" stands for picture and sound together: it makes a cut here, and parseChannels()
            // gives it the first two audio tracks.
            if (hasLength && (parts.contains ("V") || parts.contains ("V1") || parts.contains ("B")))
            {
                const auto r = reel.toUpperCase();
                t.cuts.push_back ({ recordIn, (r == "BL" || r == "BLK" || r == "BLACK") ? juce::String ("Black") : reel });
                eventCut = (int) t.cuts.size() - 1;
            }

            if (tracks.empty() || ! hasLength)
                return;

            // The length is given in frames: "D 025" at 25 fps is a fade of 1 second. Other
            // transitions get none.
            const double fade = (transition == "D" || transition.startsWith ("W")) ? transitionFrames / fps : 0.0;
            for (auto track : tracks)
            {
                Clip clip;
                clip.name = reel;
                clip.reel = reel;
                clip.track = track;
                clip.start = recordIn;
                clip.end = recordOut;
                clip.sourceIn = sourceIn;
                clip.sourceIsTimecode = true;
                if (fade > 0)
                {
                    clip.fadeIn = fade;
                    if (auto last = lastClipOnTrack.find (track); last != lastClipOnTrack.end())
                    {
                        auto& before = t.clips[last->second];
                        // The outgoing clip runs on under the incoming one.
                        if (std::abs (before.end - recordIn) < 0.5 / fps)
                        {
                            before.end += fade;
                            before.fadeOut = fade;
                        }
                    }
                }
                t.clips.push_back (clip);
                eventClips.push_back (t.clips.size() - 1);
                lastClipOnTrack[track] = t.clips.size() - 1;
                highestTrack = std::max (highestTrack, track);
            }
        }

        void finish()
        {
            // Tracks are counted up to the highest one used: a list with sound on A3 alone gets
            // the tracks A1 to A3.
            t.trackCount = highestTrack + 1;
            for (int i = 0; i < t.trackCount; ++i)
                t.trackNames.add ("A" + juce::String (i + 1));
            tidyCuts (t);

            if (t.clips.empty() && t.cuts.empty())
            {
                t.error = "No audio or picture events in this EDL.";
                return;
            }

            // The first cut is taken as the earliest, so the cuts have to be in time order at this
            // point.
            double m = t.cuts.empty() ? earliestClipStart (t) : t.cuts.front().time;
            if (! t.clips.empty())
                m = std::min (m, earliestClipStart (t));
            // The hour the list starts in, counted as its timecode counts.
            t.start = startOfTimecodeHour (m, fps, t.dropFrame);
        }
    };
}

bool isTimecode (const juce::String& s)
{
    if (s.length() < 11 || ! s.containsOnly ("0123456789:;."))
        return false;
    juce::StringArray fields;
    fields.addTokens (s, ":;.", {});
    return fields.size() == 4;
}

// Fields joined by "/" are read one by one: "AA/V" gives 0 and 1, "A3" gives 2, and "V" adds
// nothing. "A0" is taken as the first track. A track named twice is listed twice.
std::vector<int> parseChannels (const juce::String& field)
{
    std::vector<int> tracks;
    juce::StringArray parts;
    parts.addTokens (field.toUpperCase(), "/", {});
    for (const auto& p : parts)
    {
        if (p == "A")
            tracks.push_back (0);
        else if (p == "AA" || p == "B")
        {
            tracks.push_back (0);
            tracks.push_back (1);
        }
        else if (p.length() > 1 && p[0] == 'A' && allDigits (p.substring (1)))
        {
            // A hostile list may name any channel number: past the bound it names no track.
            if (const int n = smallInt (p.substring (1)); n <= maxTracks)
                tracks.push_back (std::max (0, n - 1));
        }
    }
    return tracks;
}

Timeline readEdl (const juce::String& text, double fps, bool dropFrame)
{
    // The rate is divided by later, so zero, negative and non-finite rates are replaced before the
    // reader sees them.
    if (! std::isfinite (fps) || fps <= 0.0)
        fps = 25.0;
    return EdlReader (fps, dropFrame).read (text);
}
}
