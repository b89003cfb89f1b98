// The readers and sample windows of drawing sample by sample: bounded, and
// holding the samples they were asked for.

#include "MediaTesting.h"

#include "media/ReaderPool.h"
#include "media/SampleWindows.h"

#include <gtest/gtest.h>

using namespace mediatest;

TEST (ReaderPool, ClosesTheLeastRecentlyUsedPastItsBoundAndTheIdleOnes)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<juce::File> files;
    for (int i = 0; i < 40; ++i)
    {
        files.push_back (scratch.folder.getChildFile ("r" + juce::String (i) + ".wav"));
        writeWav (files.back(), signal (2, 500, (juce::uint32) i), 44100.0);
    }

    const auto base = openFiles();
    media::ReaderPool::Limits limits;
    limits.maxOpen = 8;
    {
        media::ReaderPool pool (formats, limits);

        for (int i = 0; i < 40; ++i)
        {
            auto* reader = pool.get (files[(size_t) i]);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, 500);
            EXPECT_LE (pool.openCount(), 8);
            EXPECT_LE (openFiles() - base, 8);
        }
        EXPECT_EQ (openFiles() - base, 8);
    }
    EXPECT_EQ (openFiles(), base) << "a pool that goes closes its files";

    // With an idle time of 0 every reader is idle as soon as it has been used:
    // the next one asked for closes it, and closeIdle closes the last.
    limits.idleMs = 0;
    media::ReaderPool eager (formats, limits);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_NE (eager.get (files[(size_t) i]), nullptr);
        EXPECT_EQ (eager.openCount(), 1);
    }
    eager.closeIdle();
    EXPECT_EQ (eager.openCount(), 0);
    EXPECT_EQ (openFiles(), base);
}

TEST (ReaderPool, AFileNoFormatCanOpenHasNoReaderUntilItChanges)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::ReaderPool pool (formats);
    const auto file = scratch.folder.getChildFile ("later.wav");
    file.replaceWithText ("not yet");
    EXPECT_EQ (pool.get (file), nullptr);
    EXPECT_EQ (pool.get (scratch.folder.getChildFile ("absent.wav")), nullptr);
    EXPECT_EQ (pool.openCount(), 0);

    writeWav (file, signal (1, 300, 1), 48000.0);
    auto* reader = pool.get (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 300);
}

namespace
{
struct Windowed
{
    juce::File file;
    juce::AudioBuffer<float> samples;
};

Windowed windowedFile (const ScratchFolder& scratch, const juce::String& name, int channels, int length)
{
    Windowed w { scratch.folder.getChildFile (name), signal (channels, length, (juce::uint32) length) };
    writeWav (w.file, w.samples, 48000.0);
    return w;
}
} // namespace

TEST (SampleWindows, HoldThreeTimesTheStretchAndReadOnlyWhenItIsLeft)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto w = windowedFile (scratch, "w.wav", 2, 100000);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (w.file));
    ASSERT_NE (reader, nullptr);

    media::SampleWindows windows;
    const auto* window = windows.fetch (w.file.getFullPathName(), *reader, 40000, 50000);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->first, 30000);
    EXPECT_EQ (window->samples.getNumSamples(), 30000);
    EXPECT_EQ (window->fileLength, 100000);
    for (int c = 0; c < 2; ++c)
        for (int i = 30000; i < 60000; i += 777)
            ASSERT_EQ (window->samples.getSample (c, i - 30000), w.samples.getSample (c, i)) << i;

    // Scrolling by up to a screen either way reads nothing.
    windows.fetch (w.file.getFullPathName(), *reader, 30000, 40000);
    windows.fetch (w.file.getFullPathName(), *reader, 50000, 60000);
    EXPECT_EQ (windows.reads(), 1);
    windows.fetch (w.file.getFullPathName(), *reader, 50001, 60001);
    EXPECT_EQ (windows.reads(), 2);

    // Near the ends the window is limited to the file; past its end there is nothing.
    window = windows.fetch (w.file.getFullPathName(), *reader, 95000, 120000);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->first + window->samples.getNumSamples(), 100000);
    EXPECT_EQ (windows.fetch (w.file.getFullPathName(), *reader, 100000, 100500), nullptr);
}

// Drawing a wide item tile by tile asks for stretch after stretch: each
// joins the window held, so that coming back to any of them reads nothing.
TEST (SampleWindows, JoinTheStretchNextToTheOneHeld)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto w = windowedFile (scratch, "w.wav", 2, 200000);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (w.file));
    ASSERT_NE (reader, nullptr);
    const auto path = w.file.getFullPathName();

    media::SampleWindows windows;
    windows.fetch (path, *reader, 40000, 50000); // holds 30000 .. 60000
    const auto* window = windows.fetch (path, *reader, 60000, 70000);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (windows.reads(), 2);
    EXPECT_EQ (window->first, 30000);
    EXPECT_EQ (window->first + window->samples.getNumSamples(), 80000);
    for (int c = 0; c < 2; ++c)
        for (int i = 30000; i < 80000; i += 613)
            ASSERT_EQ (window->samples.getSample (c, i - 30000), w.samples.getSample (c, i)) << c << ", " << i;

    // Before it too, and back over all of it without a read.
    window = windows.fetch (path, *reader, 12000, 22000);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->first, 2000);
    for (int c = 0; c < 2; ++c)
        for (int i = 2000; i < 80000; i += 487)
            ASSERT_EQ (window->samples.getSample (c, i - 2000), w.samples.getSample (c, i)) << c << ", " << i;
    windows.fetch (path, *reader, 2000, 80000);
    EXPECT_EQ (windows.reads(), 3);

    // A stretch far off starts a window of its own.
    window = windows.fetch (path, *reader, 150000, 160000);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->first, 140000);
    EXPECT_EQ (window->samples.getNumSamples(), 30000);
}

TEST (SampleWindows, StayWithinTheirBoundsOfCountAndMemory)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    media::SampleWindows::Limits limits;
    limits.maxWindows = 4;
    limits.maxSamplesPerWindow = 64 * 10000;
    limits.maxSamplesTotal = 64 * 10000 * 2;
    media::SampleWindows windows (limits);

    // A file of many channels keeps the stretch asked for, not three times it.
    const auto wide = windowedFile (scratch, "wide.wav", 64, 30000);
    std::unique_ptr<juce::AudioFormatReader> wideReader (formats.createReaderFor (wide.file));
    ASSERT_NE (wideReader, nullptr);
    const auto* window = windows.fetch (wide.file.getFullPathName(), *wideReader, 10000, 20000);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->samples.getNumChannels(), 64);
    EXPECT_EQ (window->first, 10000);
    EXPECT_EQ (window->samples.getNumSamples(), 10000);
    EXPECT_EQ (window->samples.getSample (63, 5000), wide.samples.getSample (63, 15000));

    for (int i = 0; i < 10; ++i)
    {
        const auto f = windowedFile (scratch, "n" + juce::String (i) + ".wav", 2, 20000 + i);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f.file));
        ASSERT_NE (windows.fetch (f.file.getFullPathName(), *reader, 5000, 15000), nullptr);
        EXPECT_LE (windows.count(), 4);
        EXPECT_LE (windows.samplesHeld(), limits.maxSamplesTotal);
    }
}
