// A render or freeze that runs out of room fails, says why and leaves nothing: not
// the file under its name, not its working files; a render that fits its result
// succeeds, whatever its format (it needs no working copy of floats). The room runs out two ways: a
// limit on the size of any file the process writes (a writer that fails part way,
// for any user) and a small file system the test mounts and fills (root only).

#include "FreezeTestSupport.h"
#include "FullDisk.h"

using namespace engine;
using namespace freezetest;

namespace
{
enum class Room { fileSizeLimit, smallFileSystem };

struct FullDiskCase
{
    const char* name;
    Room room;
    int kilobytes;
    /** What the reason names; empty: the render fits and succeeds. */
    const char* reason;
    /** The file written: WAV of 32-bit floats unless a case says otherwise. */
    const char* extension = ".wav";
    int bits = 32;
};

void PrintTo (const FullDiskCase& c, std::ostream* os)   { *os << c.name; }

struct RenderFailureFixture : public EditFixture
{
    static constexpr double seconds = 3.0;     // 1 MB of 32-bit stereo at 44.1 kHz

    RenderFailureFixture()
    {
        auto* t = addTrack ("Noise");
        addClip (*t, writeWav ("noise", testsignals::whiteNoise ((int) (seconds * rate), 0.3f, 2, 5)), 0.0, seconds);
    }

    Renderer::Parameters parametersFor (const juce::File& target)
    {
        Renderer::Parameters p (*edit);
        p.destFile = target;
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.bitDepth = 32;
        p.numWorkerThreads = 0;
        return p;
    }
};

class RenderOntoAFullDisk : public RenderFailureFixture, public ::testing::WithParamInterface<FullDiskCase> {};
} // namespace

TEST_P (RenderOntoAFullDisk, FailsWithItsReasonAndLeavesNothing)
{
    const auto& c = GetParam();
    auto out = folder.getChildFile ("out");
    std::unique_ptr<fulldisk::SmallFileSystem> small;

    if (c.room == Room::smallFileSystem)
    {
        small = std::make_unique<fulldisk::SmallFileSystem> (out, c.kilobytes);

        if (! small->mounted)
            GTEST_SKIP() << "Skipped: " << small->reasonUnavailable;
    }

    out.createDirectory();
    auto target = out.getChildFile (juce::String ("mix") + c.extension);
    auto p = parametersFor (target);
    p.audioFormat = engine.getAudioFileFormatManager().getFormatForWriting (c.extension);
    ASSERT_NE (p.audioFormat, nullptr) << c.extension;
    p.bitDepth = c.bits;
    juce::File result;

    {
        std::unique_ptr<fulldisk::FileSizeLimit> limit;

        if (c.room == Room::fileSizeLimit)
        {
            limit = std::make_unique<fulldisk::FileSizeLimit> ((rlim_t) c.kilobytes * 1024);
            ASSERT_TRUE (limit->active);
        }

        result = Renderer::renderToFile ("Render", p);
    }

    if (juce::String (c.reason).isEmpty())
    {
        // The same render with room enough: written whole, nothing else left.
        ASSERT_TRUE (result.existsAsFile()) << p.failureReason;
        EXPECT_EQ (p.failureReason, "");
        auto reader = engine.getAudioFileFormatManager().createReaderFor (result);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, (juce::int64) (seconds * rate));
        reader.reset();
        EXPECT_EQ (fulldisk::filesIn (out), juce::StringArray (target.getFileName()));
        return;
    }

    EXPECT_FALSE (result.existsAsFile());
    EXPECT_FALSE (p.cancelled) << "a failure is no cancel";
    EXPECT_TRUE (p.failureReason.contains (c.reason)) << p.failureReason;
    EXPECT_TRUE (p.failureReason.contains (out.getFullPathName())) << "names the file: " << p.failureReason;
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (fulldisk::filesIn (out), juce::StringArray()) << "no working file is left behind";
}

INSTANTIATE_TEST_SUITE_P (
    Rooms, RenderOntoAFullDisk,
    ::testing::Values (FullDiskCase { "AFileSizeLimitInTheFirstPass", Room::fileSizeLimit, 256, "File too large" },
                       FullDiskCase { "AFileSizeLimitThatFitsIt", Room::fileSizeLimit, 4096, "" },
                       FullDiskCase { "ASmallFileSystemFullInTheFirstPass", Room::smallFileSystem, 256, "No space left on device" },
                       // The file is written as the render runs: room for the
                       // result (1 MB here) is enough, with no working copy beside it.
                       FullDiskCase { "ASmallFileSystemWithRoomForTheResultAlone", Room::smallFileSystem, 1536, "" },
                       FullDiskCase { "ASmallFileSystemThatFitsIt", Room::smallFileSystem, 4096, "" },
                       // Compressed files need about the room of what they hold,
                       // which is far less than the 1 MB of floats.
                       FullDiskCase { "AFlacWhereItsFloatsWouldNotFit", Room::smallFileSystem, 768, "", ".flac", 16 },
                       FullDiskCase { "AnOggWhereItsFloatsWouldNotFit", Room::smallFileSystem, 256, "", ".ogg", 16 },
                       FullDiskCase { "AFlacOnAFileSystemTooSmallForIt", Room::smallFileSystem, 128, "No space left on device", ".flac", 16 }),
    [] (auto& info) { return std::string (info.param.name); });

// A freeze that cannot write its file leaves the track playing live, no freeze file,
// and tells the user why.
TEST_F (RenderFailureFixture, AFreezeThatRunsOutOfRoomSaysWhyAndLeavesNoFile)
{
    auto* t = getAudioTracks (*edit).getFirst();
    ASSERT_NE (t, nullptr);
    addPlugin (*t, CountingGainPlugin::create (0.5f));
    auto freezeFile = t->getFreezeFile();
    auto freezeFolder = freezeFile.getParentDirectory();
    auto before = fulldisk::filesIn (freezeFolder);

    CapturedLog log;
    juce::String refusal;

    {
        fulldisk::FileSizeLimit limit (256 * 1024);
        ASSERT_TRUE (limit.active);
        refusal = t->setFrozen (true, AudioTrack::FreezeType::individualFreeze);
    }

    EXPECT_FALSE (t->isFrozen (AudioTrack::FreezeType::individualFreeze));
    EXPECT_NE (refusal, "");
    EXPECT_FALSE (freezeFile.exists());
    EXPECT_EQ (fulldisk::filesIn (freezeFolder), before) << "no working file is left behind";
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("File too large")) << log.lines.joinIntoString ("\n");

    // With room again it freezes.
    EXPECT_EQ (t->setFrozen (true, AudioTrack::FreezeType::individualFreeze), "");
    EXPECT_TRUE (freezeFile.existsAsFile());
}
