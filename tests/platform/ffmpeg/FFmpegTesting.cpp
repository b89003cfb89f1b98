/*
 * Makes small test films with ffmpeg and reads the frame number back out of their decoded
 * pictures. film() paints each frame's number as ten black or white cells across the top quarter,
 * and frameNumberIn() samples the middle of those cells, so the two must agree on the layout.
 * Finished films stay in one folder for the life of the program and are found again by name. The
 * rest supports the tests' surroundings: scratch folders, a check for leftover child processes,
 * and a PATH on which ffmpeg can't be found.
 */
#include "tests/platform/ffmpeg/FFmpegTesting.h"

#include <cstdlib>
#include <map>
#include <unistd.h>

namespace videotest
{
namespace
{
juce::File filmFolder()
{
    // One folder per test program, removed when it ends: the films are made
    // once and shared by its tests.
    static const struct Folder
    {
        Folder() : folder (juce::File::createTempFile ("tolva-films")) { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
        juce::File folder;
    } instance;
    return instance.folder;
}

// The name is what film() looks for when it reuses a film. The slash of a rate such as 30000/1001
// would be read as a folder, so it becomes an underscore.
juce::String defaultName (const FilmSpec& s)
{
    return "film-" + s.rate.replaceCharacter ('/', '_') + "-" + juce::String (s.seconds) + "s-"
         + juce::String (s.width) + "x" + juce::String (s.height) + (s.sound ? "-sound" : "")
         + (s.rotation != 0 ? "-rot" + juce::String (s.rotation) : "")
         + (s.timecode.isNotEmpty() ? "-tc" : "");
}

juce::String cellExpression (const char* channel)
{
    // N is the frame number and floor(X*10/W) the cell, with the lowest bit at the left. With W =
    // 640, X = 130 lies in cell 2; for frame 5 that gives floor(5/4) mod 2 = 1, so the cell is
    // white.
    const juce::String bit = "mod(floor(N/pow(2,floor(X*10/W))),2)";
    return juce::String (channel) + "='if(lt(Y,H/4),255*" + bit + "," + channel + "(X,Y))'";
}
} // namespace

juce::File film (const FilmSpec& s)
{
    const auto name = s.name.isNotEmpty() ? s.name : defaultName (s);
    auto file = filmFolder().getChildFile (name + "." + s.extension);
    if (file.existsAsFile())
        return file;

    // Written under a random name and renamed at the end, so that a half-written file isn't found
    // under the film's own name.
    auto made = filmFolder().getChildFile ("making-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + "." + s.extension);
    const auto source = "testsrc2=s=" + juce::String (s.width) + "x" + juce::String (s.height)
                      + ":r=" + s.rate + ":d=" + juce::String (s.seconds)
                      + ",format=rgb24,geq=" + cellExpression ("r") + ":" + cellExpression ("g") + ":" + cellExpression ("b");
    juce::StringArray args { "-f", "lavfi", "-i", source };
    if (s.sound)
        args.addArray ({ "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=" + juce::String (s.seconds) });
    args.addArray ({ "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-pix_fmt", "yuv420p", "-g", "12" });
    // A mov gets uncompressed sound, the other extensions AAC.
    if (s.sound)
        args.addArray ({ "-c:a", s.extension == "mov" ? "pcm_s16le" : "aac", "-ac", "2" });
    if (s.timecode.isNotEmpty())
        args.addArray ({ "-timecode", s.timecode });
    args.add (made.getFullPathName());
    auto error = FFmpeg::run (args, {}, 120.0);
    EXPECT_TRUE (error.isEmpty()) << error;

    if (s.rotation != 0 && error.isEmpty())
    {
        // ffmpeg writes a display rotation only when it copies a stream.
        auto rotated = made.getSiblingFile ("rotating-" + made.getFileName());
        // "-map 0" keeps all streams; by default ffmpeg would take only one of each kind.
        error = FFmpeg::run ({ "-i", made.getFullPathName(), "-map", "0", "-c", "copy",
                               "-metadata:s:v:0", "rotate=" + juce::String (s.rotation), rotated.getFullPathName() }, {}, 120.0);
        EXPECT_TRUE (error.isEmpty()) << error;
        rotated.moveFileTo (made);
    }
    made.moveFileTo (file);
    return file;
}

// Expects rows packed without padding, four bytes a pixel. Returns -1 for a missing or too small
// picture, or when a cell is neither dark nor bright. Ten bits hold 0 to 1023, so frame 1024 reads
// as 0 again.
int frameNumberIn (const juce::uint8* bgra, int width, int height)
{
    if (bgra == nullptr || width < 10 || height < 8)
        return -1;
    int number = 0;
    const int y = height / 8;
    for (int bit = 0; bit < 10; ++bit)
    {
        // The middle of the cell, away from edges blurred by compression: for width 640 and bit 2
        // it is 160.
        const int x = (int) ((bit + 0.5) * width / 10.0);
        const auto* p = bgra + ((size_t) y * (size_t) width + (size_t) x) * 4;
        const int level = (p[0] + p[1] + p[2]) / 3;
        if (level > 80 && level < 175)
            return -1;
        if (level >= 175)
            number |= 1 << bit;
    }
    return number;
}

int frameNumberIn (const juce::Image& image)
{
    if (! image.isValid())
        return -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // An Image may have another pixel format or padded rows, so it is copied into the packed
    // layout that the other overload reads.
    std::vector<juce::uint8> bytes ((size_t) image.getWidth() * (size_t) image.getHeight() * 4);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            auto* p = &bytes[((size_t) y * (size_t) image.getWidth() + (size_t) x) * 4];
            p[0] = c.getBlue(); p[1] = c.getGreen(); p[2] = c.getRed(); p[3] = c.getAlpha();
        }
    return frameNumberIn (bytes.data(), image.getWidth(), image.getHeight());
}

Scratch::Scratch() : folder (juce::File::createTempFile ("tolva-video-test"))
{
    folder.createDirectory();
}

Scratch::~Scratch()
{
    folder.deleteRecursively();
}

std::vector<int> childProcesses()
{
    std::vector<int> children;
    const auto self = (int) getpid();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        // The parent is the second field after the command name in brackets,
        // which may itself hold spaces and brackets.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // From "12 (a) b) S 77 1" this leaves "S 77 1", where field 1 is the parent, 77. If the
        // process ended meanwhile, the text is empty and the entry is skipped.
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", {});
        if (fields.size() > 1 && fields[1].getIntValue() == self)
            children.push_back (name.getIntValue());
    }
    return children;
}

void NoChildrenLeft::TearDown()
{
    // Children that are just ending get up to 10 seconds to disappear.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    auto left = childProcesses();
    while (! left.empty() && juce::Time::getMillisecondCounterHiRes() < until)
    {
        juce::Thread::sleep (20);
        left = childProcesses();
    }
    EXPECT_TRUE (left.empty()) << "child processes left: " << left.size() << " (first " << (left.empty() ? 0 : left[0]) << ")";
}

WithoutFFmpeg::WithoutFFmpeg()
    : oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", {})),
      emptyFolder (juce::File::createTempFile ("tolva-no-ffmpeg"))
{
    emptyFolder.createDirectory();
    setenv ("PATH", emptyFolder.getFullPathName().toRawUTF8(), 1);
    // Has to follow the change of PATH, or a tool found earlier would still be returned.
    FFmpeg::forgetFoundTools();
}

WithoutFFmpeg::~WithoutFFmpeg()
{
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    FFmpeg::forgetFoundTools();
    emptyFolder.deleteRecursively();
}
} // namespace videotest
