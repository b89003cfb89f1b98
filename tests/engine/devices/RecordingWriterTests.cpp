#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include "engine/devices/RecordingWriter.h"
#include "tests/engine/render/FullDisk.h"
#include "tests/support/Signals.h"

using namespace engine;

namespace
{
    juce::AudioBuffer<float> readWav (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }
}

// A block the audio side skips (its try-lock found the list of inputs busy) never
// reaches the take's writer: the blocks are given here with their timeline
// samples, one of them left out, as the skip leaves it out.
TEST (RecordingWriter, ABlockThatNeverArrivesLeavesSilenceInItsPlace)
{
    auto folder = devicetest::makeTempFolder ("writer");
    juce::TimeSliceThread thread ("writer test");
    constexpr int block = 256, numBlocks = 12;
    const juce::int64 start = 44100;

    // Each block holds its own number, so where it landed can be read back.
    struct Case { std::vector<int> skipped; juce::int64 jumpAfter; };

    for (auto c : { Case { { 5 }, -1 }, Case { { 1, 2, 3 }, -1 }, Case { {}, -1 }, Case { { 7 }, 9 } })
    {
        juce::String error;
        auto take = folder.getChildFile ("take.wav");
        take.deleteFile();
        auto writer = RecordingWriter::create (take, 44100.0, 2, 32, start, thread, error);
        ASSERT_NE (writer, nullptr) << error;

        juce::AudioBuffer<float> audio (2, block);
        juce::int64 at = start;

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (audio.getWritePointer (ch), (float) (b + 1) * 0.05f, block);

            if (std::find (c.skipped.begin(), c.skipped.end(), b) == c.skipped.end())
            {
                audiothreadguard::AudioThreadScope audioThread;
                writer->push (audio.getArrayOfReadPointers(), block, at);
            }

            // The playhead moving on by minutes is no skipped block: nothing fills it.
            at += b == c.jumpAfter ? 44100 * 120 : block;
        }

        ASSERT_TRUE (writer->finish().wasOk());
        auto got = readWav (take);
        ASSERT_EQ (got.getNumSamples(), numBlocks * block) << "the take keeps its length";

        for (int b = 0; b < numBlocks; ++b)
        {
            bool skipped = std::find (c.skipped.begin(), c.skipped.end(), b) != c.skipped.end();
            auto expected = skipped ? 0.0f : (float) (b + 1) * 0.05f;

            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (got.getSample (ch, b * block), expected) << "block " << b;
                EXPECT_EQ (got.getSample (ch, b * block + block - 1), expected) << "block " << b;
            }
        }

        EXPECT_EQ (writer->getNumSamplesDropped(), 0);
    }

    folder.deleteRecursively();
}

// A take that runs out of room (no file may grow past 64 kB here) is reported with
// the system's reason, nothing lies under the take's name, and what was written is
// kept beside it; the same take with room is moved into place whole.
TEST (RecordingWriter, ATakeThatRunsOutOfRoomSaysWhyAndIsKeptBesideItsName)
{
    auto folder = devicetest::makeTempFolder ("writer-full");
    juce::TimeSliceThread thread ("writer test");
    constexpr int block = 512, numBlocks = 100;     // 400 kB of stereo float

    for (bool limited : { true, false })
    {
        auto take = folder.getChildFile (limited ? "full.wav" : "room.wav");
        auto saving = take.getSiblingFile (take.getFileName() + ".saving");
        juce::Result result = juce::Result::ok();

        {
            std::unique_ptr<fulldisk::FileSizeLimit> limit;

            if (limited)
            {
                limit = std::make_unique<fulldisk::FileSizeLimit> (64 * 1024);
                ASSERT_TRUE (limit->active);
            }

            juce::String error;
            auto writer = RecordingWriter::create (take, 44100.0, 2, 32, 0, thread, error);
            ASSERT_NE (writer, nullptr) << error;
            auto audio = testsignals::whiteNoise (block, 0.5f, 2, 9);

            for (int b = 0; b < numBlocks; ++b)
            {
                audiothreadguard::AudioThreadScope audioThread;
                writer->push (audio.getArrayOfReadPointers(), block, (juce::int64) b * block);
            }

            result = writer->finish();
        }

        if (! limited)
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (readWav (take).getNumSamples(), numBlocks * block);
            EXPECT_FALSE (saving.exists());
            continue;
        }

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("File too large")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (saving.getFullPathName())) << result.getErrorMessage();
        EXPECT_FALSE (take.exists());
        EXPECT_TRUE (saving.existsAsFile()) << "what was recorded is kept";
    }

    folder.deleteRecursively();
}
