/*
 * Prints an edit timeline as text in two halves, with the media lookup between them. timelineDump
 * reads the file, prints the header lines, has preparePrivateFolder vet the extraction folder, and
 * then resolves media with the converter from ffmpegMxfConverter. The media lines come last
 * because they need the lookup's result. The line builders return strings and print nothing
 * themselves, and a refusal from the folder check ends the run before anything is extracted.
 */
#include "selftest/modes/TimelineDump.h"

#include "selftest/SelfTestConsole.h"
#include "platform/ffmpeg/FFmpegProcess.h"

#include "interchange/Interchange.h"
#include "interchange/MediaLookup.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SelfTest
{
namespace
{
juce::String timecode (const Interchange::Timeline& t, double seconds)
{
    return Interchange::formatTimecode (seconds, t.fps, t.dropFrame);
}

// Index is zero-based while the fallback label counts from one: an unnamed track at index 2, or
// one past the end of the name list, becomes "A3".
juce::String trackName (const Interchange::Timeline& t, int index)
{
    const auto name = index < t.trackNames.size() ? t.trackNames[index] : juce::String();
    return name.isNotEmpty() ? name : "A" + juce::String (index + 1);
}

juce::String clipLine (const Interchange::Timeline& t, const Interchange::Clip& c)
{
    // The reel stands in when the clip names no source file, so a "missing:" entry still gives
    // something to search for.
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
    // The larger of the two counts is used because they can differ: with trackCount 4 and two
    // names, the line shows both names, then A3 and A4.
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
    // The cap limits the listing and not the totals: 55 clips give 40 lines here, while the header
    // still says 55.
    for (size_t i = 0; i < t.clips.size() && i < (size_t) timelineDumpListed; ++i)
        lines.add (clipLine (t, t.clips[i]));
    lines.add ("picture cuts: " + juce::String ((int) t.cuts.size()));
    for (size_t i = 0; i < t.cuts.size() && i < (size_t) timelineDumpListed; ++i)
        lines.add ("  V  " + timecode (t, t.cuts[i].time) + "  " + t.cuts[i].name);
    for (const auto& warning : t.warnings)
        lines.add ("warning: " + warning);
    return lines;
}

juce::String preparePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // Points into the text held by path, so path has to outlive the system calls below.
    const auto* raw = path.toRawUTF8();
    const auto refused = [&path] (const juce::String& why) { return path + " " + why; };

    // Creating first and accepting EEXIST leaves no gap between a test for existence and the
    // creation. Whatever already has the name is judged by the checks that follow.
    if (::mkdir (raw, 0700) != 0 && errno != EEXIST)
        return refused ("can't be made (" + juce::String (std::strerror (errno)) + ")");

    // One descriptor that follows no link: the folder checked is the folder used.
    const int fd = ::open (raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        // Saved at once, because the lstat calls below can overwrite errno.
        const int error = errno;
        struct stat info {};
        // Asked before the ENOTDIR test, since opening a link with these flags can also fail with
        // ENOTDIR and would then be reported as "not a folder".
        if (::lstat (raw, &info) == 0 && S_ISLNK (info.st_mode))
            return refused ("is a link");
        if (error == ENOTDIR || (::lstat (raw, &info) == 0 && ! S_ISDIR (info.st_mode)))
            return refused ("is not a folder");
        return refused ("can't be opened (" + juce::String (std::strerror (error)) + ")");
    }

    juce::String refusal;
    struct stat info {};
    // These checks read the open descriptor and not the path, so renaming or replacing the folder
    // meanwhile can't change what is judged. The mask 077 picks the group and other bits: mode 750
    // leaves 050 and is refused, 700 leaves 0 and passes.
    if (::fstat (fd, &info) != 0 || ! S_ISDIR (info.st_mode))
        refusal = refused ("is not a folder");
    else if (info.st_uid != ::geteuid())
        refusal = refused ("belongs to another user");
    else if ((info.st_mode & 077) != 0)
        refusal = refused ("is open to other users (mode " + juce::String::formatted ("%03o", (unsigned int) (info.st_mode & 0777)) + ")");
    else
    {
        // Closed to everyone else, nobody else can put anything in it; a link
        // already in it (left by anyone) would carry what is written out of
        // the folder, so none may be there.
        const int listFd = ::dup (fd);
        // The stream takes over the descriptor it is given and closedir closes it, hence the
        // duplicate: fd stays open for fstatat and for the close at the end. If no stream is made,
        // the duplicate is still ours to close.
        if (DIR* dir = listFd >= 0 ? ::fdopendir (listFd) : nullptr)
        {
            while (const auto* entry = ::readdir (dir))
            {
                struct stat member {};
                // AT_SYMLINK_NOFOLLOW makes this describe the entry itself; without it a link
                // would be reported as its target and pass unnoticed.
                if (::fstatat (fd, entry->d_name, &member, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (member.st_mode))
                {
                    refusal = refused ("holds a link (" + juce::String::fromUTF8 (entry->d_name) + ")");
                    break;
                }
            }
            ::closedir (dir);
        }
        else
        {
            if (listFd >= 0)
                ::close (listFd);
            refusal = refused ("can't be listed");
        }
    }
    ::close (fd);
    return refusal;
}

// Gives an empty function when ffmpeg isn't found, so a caller can tell that no conversion is
// available.
Interchange::MxfConverter ffmpegMxfConverter()
{
    // The dump converts as the import window does: the MXF's sound to 24-bit WAV.
    if (FFmpeg::findTool ("ffmpeg") == juce::File())
        return {};
    return [] (const juce::File& mxf, const juce::File& wav)
    {
        const auto error = FFmpeg::run ({ "-i", mxf.getFullPathName(), "-vn", "-c:a", "pcm_s24le", wav.getFullPathName() });
        if (error.isNotEmpty())
            printLine ("couldn't convert " + mxf.getFileName() + ": " + error);
        // Both conditions are needed: a run without an error message that left no file doesn't
        // count as converted.
        return error.isEmpty() && wav.existsAsFile();
    };
}

bool timelineDump (const juce::File& file)
{
    auto timeline = Interchange::read (file, 25.0, false);
    // The reader names the file it read; one that could not be read at all
    // still shows which file was asked for.
    if (timeline.file == juce::File())
        timeline.file = file;
    // Printed before the folder check, so a refused folder still leaves the header on the console.
    for (const auto& line : timelineHeaderLines (timeline))
        printLine (line);

    // A fixed name in the shared temporary folder: anyone may have made it
    // first, so it is used only when it is this user's own private folder.
    const auto extractFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva_timeline_dump");
    if (const auto refusal = preparePrivateFolder (extractFolder); refusal.isNotEmpty())
    {
        printLine ("Not writing media out: " + refusal + ". Remove it or make it a folder of your own that only you can open (mode 700).");
        return false;
    }
    const int found = Interchange::resolveMedia (timeline, {}, extractFolder, true, {}, ffmpegMxfConverter());
    for (const auto& line : timelineMediaLines (timeline, found))
        printLine (line);
    // Media that wasn't found doesn't make the dump fail; it shows up in the clip lines as
    // "missing:".
    return timeline.error.isEmpty();
}
} // namespace SelfTest
