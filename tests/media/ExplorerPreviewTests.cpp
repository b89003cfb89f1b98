// The media explorer's player heard through a device without hardware: what
// reaches the device's callback is measured (level per channel, pitch), and
// the information text of files, folders and disks.

#include "media/ExplorerInfo.h"
#include "media/ExplorerPlayer.h"
#include "platform/Mpg123AudioFormat.h"

#include "tests/media/ExplorerTesting.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

using explorertest::Tree;

namespace
{
// Members are destroyed in reverse order and after the test body's locals, so the formats and the
// device outlive the player that each test makes from them.
class ExplorerPlayerTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the bodies use the device without
    // checking for null. The second check is needed beside the error text: device() casts the
    // current device and gives null if another kind was opened.
    void SetUp() override
    {
        platform::registerReadFormats (formats);
        ASSERT_TRUE (devices.error.isEmpty()) << devices.error;
        ASSERT_NE (devices.device(), nullptr);
    }

    juce::AudioFormatManager formats;
    explorertest::NullDevices devices;
    Tree tree;
};
} // namespace

TEST_F (ExplorerPlayerTest, AMonoFilePlaysOnBothSidesAtTheVolumeSetAndStopsWhenAsked)
{
    // Three seconds at 44100 Hz are 132300 samples, enough for all the listening below without
    // reaching the end. At 441 Hz one period is exactly 100 samples.
    const auto file = tree.wav ("tone.wav", 3.0, 44100.0, 1, 24, 441.0, 0.5f);
    explorer::Player player (formats, devices);
    int starts = 0;
    player.onPlaybackStarting = [&] { ++starts; };

    ASSERT_TRUE (player.playFile (file));
    EXPECT_EQ (starts, 1);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_NEAR (player.getLoadedLength(), 3.0, 1e-9);

    // The device plays only when asked, and the first blocks may be silent while the file is read
    // ahead. On a timeout the buffer comes back with no channels, so the channel count has to be
    // asserted before anything is measured.
    auto heard = devices.listenForSound (8192);
    ASSERT_EQ (heard.getNumChannels(), 2);
    for (int channel : { 0, 1 })
    {
        SCOPED_TRACE (channel);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. Both sides must show
        // the full level: a mono file neither stays on the left nor is made quieter by being
        // spread.
        EXPECT_NEAR (measure::rms (heard, channel), 0.5 / std::sqrt (2.0), 0.01);
        EXPECT_NEAR (measure::peakFrequency (heard, 44100.0, channel), 441.0, 8.0);
    }

    // -6 dB halves the level; -60 dB is silence.
    player.setVolumeDb (-6.0206f);
    devices.listen (4096);      // the transport ramps to a new gain over a block
    // -6.0206 dB is a factor of 0.5, so the amplitude goes from 0.5 to 0.25 and the RMS to about
    // 0.177.
    EXPECT_NEAR (measure::rms (devices.listen (4096), 0), 0.25 / std::sqrt (2.0), 0.01);
    player.setVolumeDb (-60.0f);
    devices.listen (4096);
    // Taken as a plain gain, -60 dB would be 0.001 and leave a peak near 0.0005. The limit of 1e-6
    // therefore holds only if the bottom of the range means off.
    EXPECT_LT (measure::peak (devices.listen (4096)), 1e-6f);
    // Back to full level, so that the silence measured after stop() can come only from stopping.
    player.setVolumeDb (0.0f);

    player.stop();
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getPosition(), 0.0);
    devices.listen (1024);      // a block may still fade out
    EXPECT_LT (measure::peak (devices.listen (8192)), 1e-6f);
    EXPECT_EQ (player.getLoadedFile(), file);   // stopping keeps the file loaded
}

TEST_F (ExplorerPlayerTest, PauseResumesWhereItStoppedAndTheEndStartsAgain)
{
    // Half a second is 22050 samples, about 43 blocks of 512, so the end is soon reached by
    // stepping.
    const auto file = tree.wav ("short.wav", 0.5, 44100.0, 2, 16, 1000.0, 0.25f);
    explorer::Player player (formats, devices);
    int starts = 0;
    player.onPlaybackStarting = [&] { ++starts; };
    ASSERT_TRUE (player.playFile (file));
    // Stereo passes unchanged.
    const auto heard = devices.listenForSound (4096);
    EXPECT_NEAR (measure::rms (heard, 1), 0.25 / std::sqrt (2.0), 0.01);

    // The device is stepped, so no block plays between a seek and the position check after it. The
    // tolerance of 0.02 s is for rounding in the player, not for time passing.
    player.seek (0.2);
    EXPECT_NEAR (player.getPosition(), 0.2, 0.02);
    player.pause();
    ASSERT_TRUE (player.togglePlay());          // resumes in the middle
    EXPECT_NEAR (player.getPosition(), 0.2, 0.02);
    player.pause();

    player.seek (99.0);                         // clamped to the end, and playing
    EXPECT_NEAR (player.getPosition(), 0.5, 0.02);
    // The condition has to play blocks itself, since the stepped device never moves on its own.
    // Between tries waitFor runs the message loop, so messages about the end of the file can
    // arrive as well.
    ASSERT_TRUE (explorertest::waitFor ([&] { devices.listen (512); return ! player.isPlaying(); }));
    ASSERT_TRUE (player.togglePlay());          // at the end: again from 0
    EXPECT_LT (player.getPosition(), 0.05);
    // The four starts are playFile, the resume after the pause, the seek made while paused, and
    // the restart from the end. The first seek came while the file was already playing and adds
    // none.
    EXPECT_EQ (starts, 4);

    // A file no reader opens loads nothing.
    const auto broken = tree.text ("broken.wav", "RIFF....WAVEfmt nonsense");
    // The failed load also drops short.wav, which was loaded until now. With nothing loaded
    // togglePlay refuses, and the callback isn't called for either attempt.
    EXPECT_FALSE (player.playFile (broken));
    EXPECT_EQ (player.getLoadedFile(), juce::File());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (player.togglePlay());
    EXPECT_EQ (starts, 4);
}

TEST (ExplorerInfo, FilesFoldersAndDisksAreDescribed)
{
    Tree t;
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);

    // A broadcast-wave file with a time stamp and a long description.
    const auto file = t.root.getChildFile ("stamped.wav");
    {
        // The time reference counts samples: 88200 at 44100 Hz gives the stamp of 0:02.000
        // expected below. The chunk's description field holds 256 bytes, so not all 300 letters
        // are stored, but still more than the 240 that are shown. Months count from 0 in
        // juce::Time.
        auto meta = juce::WavAudioFormat::createBWAVMetadata (juce::String::repeatedString ("d", 300), "Tolva", "", juce::Time (2026, 0, 2, 3, 4), 88200, "");
        juce::AudioBuffer<float> b (1, 44100);
        b.clear();
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed, so this
        // block must close before the file is described.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 1, 24, meta, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    const auto text = explorer::describeFile (file, formats);
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_EQ (lines[0], "stamped.wav");
    for (auto* expected : { "Length       0:01.000", "Sample rate  44100 Hz", "Channels     1", "Bits         24",
                            "Samples      44100", "BWF stamp    0:02.000" })
        EXPECT_TRUE (lines.contains (expected)) << expected << "\n" << text;
    EXPECT_TRUE (text.contains ("bwav description: " + juce::String::repeatedString ("d", 240) + "...\n")) << text;
    // Together with the line above this fixes the cut at exactly 240 letters.
    EXPECT_FALSE (text.contains (juce::String::repeatedString ("d", 241)));
    // The raw sample count isn't listed among the metadata, as the BWF stamp line already gives it
    // as a time.
    EXPECT_FALSE (text.contains ("bwav time reference"));
    EXPECT_EQ (lines[lines.size() - 1], t.root.getFullPathName());

    // An empty file keeps its name and folder in the text; only the sound properties give way to
    // the message.
    const auto broken = t.text ("broken.wav", "");
    EXPECT_TRUE (explorer::describeFile (broken, formats).contains ("\n\nCan't read this file as sound.\n" + t.root.getFullPathName()));

    // A folder ends with its own path, where a file ends with the path of the folder it is in.
    const auto folder = t.folder ("Loops");
    EXPECT_EQ (explorer::describeFile (folder, formats), "Loops\nFolder\n" + folder.getFullPathName());

    // Filled in by hand, so the result doesn't depend on the disks of the machine. Units are
    // powers of 1024: 3000000000 / 1024^3 is 2.79 GB and 1536 / 1024 is 1.5 KB.
    explorer::Entry disk;
    disk.file = juce::File ("/media/me/Disk");
    disk.kind = explorer::Entry::driveKind;
    disk.isFolder = true;
    disk.label = "Disk (/media/me/Disk)";
    disk.size = 3000000000LL;
    disk.freeBytes = 1536;
    EXPECT_EQ (explorer::describe (disk, formats),
               "Disk (/media/me/Disk)\nDisk drive\n\nSize         2.79 GB\nFree         1.5 KB\n\n/media/me/Disk");
    // A size of 0 counts as unknown and takes the Free line away too, although freeBytes is still
    // 1536.
    disk.size = 0;
    EXPECT_EQ (explorer::describe (disk, formats), "Disk (/media/me/Disk)\nDisk drive\n\n\n/media/me/Disk");
}

TEST (ExplorerInfo, ADamagedBroadcastWaveChunkShowsWholeTextsAndNoStampPastWhatCanBeWritten)
{
    // A file JUCE's writer made, then damaged as the fuzzer's finds were: the
    // chunk cut to 373 bytes, its originator filling its 32 bytes and ending in
    // the lead byte of a UTF-8 sequence (JUCE's reader makes a string that
    // runs past its end of it), and a 1 Hz file's time reference at its largest.
    Tree t;
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);

    // The lambda returns a value, so it can't use ASSERT and guards the null writer by hand. The
    // writer is destroyed on return, so the caller gets a finished file.
    const auto write = [&t] (const char* name, double rate)
    {
        const auto file = t.root.getChildFile (name);
        auto meta = juce::WavAudioFormat::createBWAVMetadata ("Take", "Kit", "", juce::Time (2026, 0, 2, 3, 4), 1, "");
        juce::AudioBuffer<float> b (1, 64);
        b.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 16, meta, 0));
        EXPECT_NE (w, nullptr);
        if (w != nullptr)
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file;
    };
    // A chunk is a 4-byte name, a 4-byte size and the body, hence the offsets 4 and 8. The check
    // covers 346 body bytes, up to the end of the time reference, the furthest that a change below
    // writes. A name not found becomes -1 by the cast and fails it too.
    const auto damage = [] (const juce::File& file, const std::function<void (char* chunkSize, char* body)>& change)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        const std::string_view whole (data, bytes.getSize());
        const auto at = (std::ptrdiff_t) whole.find ("bext");
        ASSERT_TRUE (at > 0 && at + 8 + 346 < (std::ptrdiff_t) bytes.getSize());
        change (data + at + 4, data + at + 8);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    };

    const auto cut = write ("cut.wav", 48000.0);
    damage (cut, [] (char* size, char* body) {
        const auto cutSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 373);
        std::memcpy (size, &cutSize, 4);
        // The originator takes body bytes 256 to 287. With 31 letters and 0xf0, which opens a
        // four-byte UTF-8 sequence, it has no terminating zero, so a reader must stop by the
        // field's length.
        std::memset (body + 256, 'k', 31);
        body[287] = (char) 0xf0;
    });
    const auto text = explorer::describeFile (cut, formats);
    EXPECT_TRUE (text.contains ("bwav description: Take\n")) << text;
    // The lone byte 0xf0 is shown as the character U+00F0, and nothing of the next field follows
    // it.
    EXPECT_TRUE (text.contains ("bwav originator: " + juce::String::repeatedString ("k", 31) + juce::String::charToString (0xf0) + "\n"))
        << text;
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));

    const auto slow = write ("slow.wav", 1.0);
    // The time reference is a little-endian 64-bit number at body bytes 338 to 345. Seven 0xff and
    // a final 0x7f make 2^63 - 1, which at 1 Hz is as many seconds; the stamp is then left out
    // while the other lines stay.
    damage (slow, [] (char*, char* body) { std::memset (body + 338, 0xff, 7); body[345] = 0x7f; });
    const auto slowText = explorer::describeFile (slow, formats);
    EXPECT_TRUE (slowText.contains ("Sample rate  1 Hz")) << slowText;
    EXPECT_FALSE (slowText.contains ("BWF stamp")) << slowText;
}
