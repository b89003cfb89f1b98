#include "selftest/modes/TimelineDump.h"

#include "selftest/SelfTestConsole.h"

#include "interchange/Interchange.h"
#include "interchange/MediaLookup.h"

namespace SelfTest
{
namespace
{
juce::String timecode (const Interchange::Timeline& t, double seconds)
{
    return Interchange::formatTimecode (seconds, t.fps, t.dropFrame);
}

juce::String trackName (const Interchange::Timeline& t, int index)
{
    const auto name = index < t.trackNames.size() ? t.trackNames[index] : juce::String();
    return name.isNotEmpty() ? name : "A" + juce::String (index + 1);
}

juce::String clipLine (const Interchange::Timeline& t, const Interchange::Clip& c)
{
    const auto source = c.sourceFile.isNotEmpty() ? c.sourceFile : c.reel;
    juce::String line;
    line << "  A" << (c.track + 1) << "  " << timecode (t, c.start) << " - " << timecode (t, c.end)
         << "  src " << juce::String (c.sourceIn, 3) << "  fade " << juce::String (c.fadeIn, 2) << "/"
         << juce::String (c.fadeOut, 2) << "  gain " << juce::String (c.gainDb, 1) << "  " << c.name << "  ["
         << (c.file.existsAsFile() ? c.file.getFullPathName() : "missing: " + source) << "]";
    return line;
}
} // namespace

juce::StringArray timelineHeaderLines (const Interchange::Timeline& t)
{
    juce::StringArray tracks;
    for (int i = 0; i < juce::jmax (t.trackCount, t.trackNames.size()); ++i)
        tracks.add (trackName (t, i));

    juce::StringArray lines;
    lines.add ("file: " + t.file.getFullPathName());
    lines.add ("format: " + t.format);
    lines.add ("title: " + t.title);
    lines.add ("error: " + t.error);
    lines.add ("fps: " + juce::String (t.fps) + (t.dropFrame ? " drop" : ""));
    lines.add ("start: " + timecode (t, t.start));
    lines.add ("tracks: " + tracks.joinIntoString (" | "));
    lines.add ("clips: " + juce::String ((int) t.clips.size()));
    return lines;
}

juce::StringArray timelineMediaLines (const Interchange::Timeline& t, int withMedia)
{
    juce::StringArray lines;
    lines.add ("with media: " + juce::String (withMedia));
    for (size_t i = 0; i < t.clips.size() && i < (size_t) timelineDumpListed; ++i)
        lines.add (clipLine (t, t.clips[i]));
    lines.add ("picture cuts: " + juce::String ((int) t.cuts.size()));
    for (size_t i = 0; i < t.cuts.size() && i < (size_t) timelineDumpListed; ++i)
        lines.add ("  V  " + timecode (t, t.cuts[i].time) + "  " + t.cuts[i].name);
    for (const auto& warning : t.warnings)
        lines.add ("warning: " + warning);
    return lines;
}

bool timelineDump (const juce::File& file)
{
    auto timeline = Interchange::read (file, 25.0, false);
    // The reader names the file it read; one that could not be read at all
    // still shows which file was asked for.
    if (timeline.file == juce::File())
        timeline.file = file;
    for (const auto& line : timelineHeaderLines (timeline))
        printLine (line);

    const auto extractFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva_timeline_dump");
    const int found = Interchange::resolveMedia (timeline, {}, extractFolder, true, {});
    for (const auto& line : timelineMediaLines (timeline, found))
        printLine (line);
    return timeline.error.isEmpty();
}
} // namespace SelfTest
