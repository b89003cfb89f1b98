// Thumbnails made in the background: drawn while they are made, made again
// when their file changes, bounded in number, and made with few files open.

#include "MediaTesting.h"

#include "media/PeakSource.h"
#include "media/ReaderPool.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mediatest;

// The making thread is stopped from inside its own progress callback, so the half-made thumbnail
// holds still while this thread reads it. The peaks read then are kept and compared with the
// finished ones.
TEST (ThumbnailSet, PeaksReadWhileTheThumbnailIsMadeAgreeWithTheFinishedOnes)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("long.wav");
    // A multiple of 128, so that a step ends on the edge of a thumbnail sample: six steps are
    // 196,608 samples, or 1,536 whole thumbnail samples per channel.
    constexpr int step = 256 * 128;
    // The 333 samples past the twelfth step make the file end inside a step and inside a thumbnail
    // sample (two of 128 and 77 over).
    const auto samples = signal (2, step * 12 + 333, 3);
    writeWav (file, samples, 48000.0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (4, "128");

    // Both events are declared before the set, so they are destroyed after it: the callback that
    // refers to them may still be called while the set exists.
    juce::WaitableEvent reachedHalf, goOn;
    media::ThumbnailSet::Options options;
    options.afterStep = [&] (juce::int64 done)
    {
        // Blocks whichever thread makes the thumbnail. It has to be another than the test's, which
        // waits for reachedHalf below and is the one to signal goOn.
        if (done == step * 6)
        {
            reachedHalf.signal();
            goOn.wait (-1);
        }
    };
    media::ThumbnailSet set (formats, cache, nullptr, options);

    auto& thumb = set.get (file);
    ASSERT_TRUE (reachedHalf.wait (120000));

    EXPECT_FALSE (thumb.isFullyLoaded());
    EXPECT_FALSE (set.isDone (file));
    EXPECT_EQ (thumb.getNumSamplesFinished(), step * 6);

    std::vector<std::vector<Peak>> partial (2);
    for (int c = 0; c < 2; ++c)
    {
        const auto direct = directPeaks (samples, c, 128);
        for (int i = 0; i < step * 6 / 128; ++i)
        {
            partial[(size_t) c].push_back (thumbPeak (thumb, c, i, 48000.0, 128));
            // A JUCE thumbnail keeps its peaks in 8 bits, so they are compared with the float
            // samples to within two steps of 1/128.
            ASSERT_NEAR (partial[(size_t) c].back().min, direct[(size_t) i].min, 2.0f / 128.0f);
            ASSERT_NEAR (partial[(size_t) c].back().max, direct[(size_t) i].max, 2.0f / 128.0f);
        }
        // Beyond what is made there is nothing yet.
        const auto unmade = thumbPeak (thumb, c, step * 6 / 128 + 10, 48000.0, 128);
        // The index is 1,546, ten past the first one not yet made, which keeps the stretch clear
        // of the edge. Exactly 0 is expected, since no sample has been written there.
        EXPECT_EQ (unmade.min, 0.0f);
        EXPECT_EQ (unmade.max, 0.0f);
    }

    goOn.signal();
    ASSERT_TRUE (waitUntilMade (set));
    EXPECT_TRUE (thumb.isFullyLoaded());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (int) partial[(size_t) c].size(); ++i)
        {
            const auto finished = thumbPeak (thumb, c, i, 48000.0, 128);
            // Exact equality, unlike the comparison with the samples above: making the second half
            // must not alter a thumbnail sample that could already be drawn.
            ASSERT_EQ (finished.min, partial[(size_t) c][(size_t) i].min);
            ASSERT_EQ (finished.max, partial[(size_t) c][(size_t) i].max);
        }
}

namespace
{
// One way of rewriting a file that starts with 4,000 samples. A length of 4,000 or a delay of 0
// leaves that property as it was, so a case can change one without the other.
struct Change
{
    const char* what;
    int newLength;       // samples
    int secondsLater;    // modification time moved on by
};

class ChangedMedia : public ::testing::TestWithParam<Change>
{
};
} // namespace

// Makes a thumbnail, rewrites the file under the same name and asks again. A new hash, one more
// saved peak file and peaks that match the new samples together show that nothing of the old
// thumbnail is given out.
TEST_P (ChangedMedia, GetsANewThumbnailAndPeakFile)
{
    const auto change = GetParam();
    SCOPED_TRACE (change.what);
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("take.wav");
    // A fixed time, because the clock would differ between the two writes and spoil the case where
    // the time stays the same. JUCE counts months from 0, so this is in January.
    const auto time = juce::Time (2026, 0, 1, 12, 0);
    writeWav (file, signal (1, 4000, 1), 48000.0);
    file.setLastModificationTime (time);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (4, "128");
    media::ThumbnailSet::Options options;
    // The second get follows soon after the first, so the file has to be looked at again without
    // an interval in which the old answer holds.
    options.recheckMs = 0;
    media::ThumbnailSet set (formats, cache, nullptr, options);

    set.get (file);
    ASSERT_TRUE (waitUntilMade (set));
    const auto oldHash = set.hashOf (file);
    // The counter belongs to the class and not to this cache, so other tests in the same process
    // may have raised it. The difference is what counts.
    const auto savedBefore = media::PeakCache::filesSaved.load();

    const auto newSamples = signal (1, change.newLength, 99);
    writeWav (file, newSamples, 48000.0);
    // Set after the write, since writing moves the modification time to the present.
    file.setLastModificationTime (time + juce::RelativeTime::seconds (change.secondsLater));

    auto& thumb = set.get (file);
    ASSERT_TRUE (waitUntilMade (set));
    EXPECT_NE (set.hashOf (file), oldHash);
    EXPECT_EQ (media::PeakCache::filesSaved.load(), savedBefore + 1);
    EXPECT_TRUE (cache.peakFile (set.hashOf (file)).existsAsFile());

    // The length is in seconds: 4,500 samples at 48,000 Hz are 0.09375 s, where the old file gave
    // 4,000 / 48,000, about 0.0833 s.
    EXPECT_DOUBLE_EQ (thumb.getTotalLength(), change.newLength / 48000.0);
    const auto direct = directPeaks (newSamples, 0, 128);
    for (int i = 0; i < (int) direct.size(); ++i)
    {
        const auto p = thumbPeak (thumb, 0, i, 48000.0, 128);
        ASSERT_NEAR (p.max, direct[(size_t) i].max, 2.0f / 128.0f) << i;
        ASSERT_NEAR (p.min, direct[(size_t) i].min, 2.0f / 128.0f) << i;
    }
}

// The first case changes the time alone, the second the size alone and the third both, so a check
// that looked at one of the two would fail the first or the second.
INSTANTIATE_TEST_SUITE_P (SizeOrTime, ChangedMedia,
                          ::testing::Values (Change { "same size, later time", 4000, 5 },
                                             Change { "longer, same time", 4500, 0 },
                                             Change { "shorter, later time", 1000, 60 }));

TEST (ThumbnailSet, KeepsAtMostItsBoundAndDropsTheLeastRecentlyUsed)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (4, "128");
    media::ThumbnailSet::Options options;
    options.maxThumbnails = 3;
    media::ThumbnailSet set (formats, cache, nullptr, options);

    std::vector<juce::File> files;
    for (int i = 0; i < 5; ++i)
    {
        files.push_back (scratch.folder.getChildFile ("f" + juce::String (i) + ".wav"));
        writeWav (files.back(), signal (1, 3000, (juce::uint32) i), 44100.0);
    }

    // Fills the set exactly to its bound of 3, so that the next new file has to push one out.
    for (int i = 0; i < 3; ++i)
        set.get (files[(size_t) i]);
    ASSERT_TRUE (waitUntilMade (set));
    set.get (files[0]);     // used again: file 1 is now the least recent
    set.get (files[3]);
    ASSERT_TRUE (waitUntilMade (set));

    EXPECT_EQ (set.size(), 3);
    // A hash of 0 is how the set answers for a file it does not hold. Had the order of first use
    // decided, file 0 would be the one gone.
    EXPECT_EQ (set.hashOf (files[1]), 0);
    EXPECT_NE (set.hashOf (files[0]), 0);
    EXPECT_NE (set.hashOf (files[2]), 0);
    EXPECT_NE (set.hashOf (files[3]), 0);

    // A dropped thumbnail comes back from the cache, not made again.
    const auto savedBefore = media::PeakCache::filesSaved.load();
    // There is no wait after this get: the thumbnail must be complete when the call returns, with
    // nothing queued and no further peak file saved.
    auto& back = set.get (files[1]);
    EXPECT_TRUE (set.isDone (files[1]));
    EXPECT_EQ (set.pending(), 0);
    EXPECT_DOUBLE_EQ (back.getTotalLength(), 3000 / 44100.0);
    EXPECT_EQ (media::PeakCache::filesSaved.load(), savedBefore);
}

TEST (ThumbnailSet, KeepsTheMemoryOfItsThumbnailsWithinItsBound)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (4, "128");

    // Stereo files of 128,000 samples: 1,001 thumbnail samples of two
    // channels, about 4 KB each; room for two of them.
    media::ThumbnailSet::Options options;
    // Each thumbnail takes 1,001 x 2 channels x 2 bytes = 4,004 bytes. Two make 8,008 and fit; a
    // third would make 12,012.
    options.maxBytes = 9000;
    media::ThumbnailSet set (formats, cache, nullptr, options);

    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.push_back (scratch.folder.getChildFile ("s" + juce::String (i) + ".wav"));
        writeWav (files.back(), signal (2, 128000, (juce::uint32) i), 48000.0);
        set.get (files.back());
        ASSERT_TRUE (waitUntilMade (set));
        // The get before the wait came when the thumbnail was still to be made. This second one
        // lets the set add its size to the total and drop older ones before bytesHeld is read.
        set.get (files.back()); // seen finished: counted
        EXPECT_LE (set.bytesHeld(), options.maxBytes);
    }
    EXPECT_EQ (set.size(), 2);
    EXPECT_EQ (set.hashOf (files[0]), 0);
    EXPECT_EQ (set.hashOf (files[1]), 0);
    EXPECT_NE (set.hashOf (files[3]), 0);
    // Two thumbnails x two channels x 1,001 samples x two bytes, 8,008 in all: the exact sum shows
    // that the dropped ones were taken off again.
    EXPECT_EQ (set.bytesHeld(), 2 * 2 * 1001 * 2);
}

// A file that cannot be read must still count as done, or whoever waits for the set would wait on
// it for good. It has no length and leaves no peak file behind.
TEST (ThumbnailSet, AFileNoFormatCanReadIsDoneWithoutPeaks)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("noise.wav");
    file.replaceWithText ("this is not a sound file");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (4, "128");
    media::ThumbnailSet set (formats, cache);
    auto& thumb = set.get (file);
    ASSERT_TRUE (waitUntilMade (set));
    EXPECT_TRUE (set.isDone (file));
    EXPECT_EQ (thumb.getTotalLength(), 0.0);
    EXPECT_FALSE (scratch.peaks().exists() && scratch.peaks().getNumberOfChildFiles (juce::File::findFiles) > 0);
}

// A project of a thousand files, drawn lane by lane and scrolled back and
// forth: thumbnails and sample readers together keep the open files within
// the readers' bound plus two (the file a thumbnail is being made from, and a
// peak file being read), far below the process's limit of 1024.
TEST (ManyFiles, AThousandFilesNeverHoldMoreOpenFilesThanTheBound)
{
    ScratchFolder scratch;
    constexpr int fileCount = 1000;
    std::vector<juce::File> files;
    for (int i = 0; i < fileCount; ++i)
    {
        files.push_back (scratch.folder.getChildFile ("clip" + juce::String (i) + ".wav"));
        // Each file gets a length of its own, 600 to 1,599 samples, as well as its own signal.
        writeWav (files.back(), signal (1, 600 + i, (juce::uint32) i), 48000.0);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (64, "128");
    media::ReaderPool::Limits limits;
    limits.maxOpen = 16;
    media::ReaderPool readers (formats, limits);

    // Atomic because note is called both by this thread and from afterStep, on the thread that
    // makes thumbnails.
    std::atomic<int> most { 0 };
    const auto note = [&most]
    {
        const auto n = openFiles();
        // Raises the maximum without a lock. When another thread gets in between,
        // compare_exchange_weak puts the newer value into seen and the condition is tested again;
        // the loop ends once n is stored or is no longer the larger.
        for (auto seen = most.load(); n > seen && ! most.compare_exchange_weak (seen, n);)
            ;
    };
    // Taken before any reader or thumbnail is asked for, so that files the process holds for other
    // reasons are subtracted below.
    const auto base = openFiles();
    {
        media::ThumbnailSet::Options options;
        options.afterStep = [&] (juce::int64) { note(); };
        media::ThumbnailSet set (formats, cache, nullptr, options);

        // Scroll forwards a hundred files at a time and back again, as drawing does:
        // every visible file's thumbnail and, for close zooms, its reader.
        for (int pass = 0; pass < 2; ++pass)
            for (int view = 0; view < fileCount; view += 100)
            {
                // The second pass runs backwards: view 0 starts at file 900 and view 900 at file
                // 0.
                const auto first = pass == 0 ? view : fileCount - 100 - view;
                for (int i = first; i < first + 100; ++i)
                {
                    set.get (files[(size_t) i]);
                    ASSERT_NE (readers.get (files[(size_t) i]), nullptr);
                    note();
                }
                // Gives messages waiting for this thread a chance to be delivered between two
                // views, as they would be in a running program.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }

        ASSERT_TRUE (waitUntilMade (set));
        EXPECT_EQ (readers.openCount(), limits.maxOpen);
    }

    // With a bound of 16 this allows 18. The set has gone out of scope by now, so its callback no
    // longer changes the maximum.
    EXPECT_LE (most - base, limits.maxOpen + 2);
    EXPECT_GT (most - base, limits.maxOpen / 2); // the count sees the readers at all
}

// A finished thumbnail's peaks read out once give what the thumbnail itself
// gives for any stretch: short and long, across its samples' edges, at and
// past its ends, for each channel.
TEST (ThumbnailPeaks, GiveWhatTheThumbnailGivesForEveryStretch)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("peaks.wav");
    // 144,077 samples, a little over 3 s and no multiple of 128, so the last thumbnail sample is
    // only partly filled.
    writeWav (file, signal (2, 48000 * 3 + 77, 11), 48000.0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    media::PeakCache cache (4, "128");
    media::ThumbnailSet set (formats, cache);
    auto& thumb = set.get (file);
    ASSERT_TRUE (waitUntilMade (set));

    media::ThumbnailPeaks peaks;
    ASSERT_TRUE (peaks.read (thumb));
    EXPECT_EQ (peaks.channels, 2);
    EXPECT_EQ (peaks.perSample, 128);
    EXPECT_NEAR (peaks.rate, 48000.0, 1.0e-6);

    int differing = 0, compared = 0, loud = 0;
    // The widths run from less than one sample of the file (about 21 microseconds) through exactly
    // one thumbnail sample (128 / 48,000 s) to some 260 of them.
    for (const auto width : { 1.0e-6, 0.0004, 128.0 / 48000.0, 0.0031, 0.031, 0.7 })
        for (double t0 = -0.01; t0 < 3.1; t0 += 0.0137)
            for (int c = 0; c < 2; ++c)
            {
                float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
                thumb.getApproximateMinMax (t0, t0 + width, c, a0, a1);
                peaks.getApproximateMinMax (t0, t0 + width, c, b0, b1);
                ++compared;
                loud += a1 - a0 > 0.1f ? 1 : 0;
                // Compared exactly, as both read the same stored peaks. Differences are counted
                // and not asserted one by one, so a failure gives one line instead of thousands.
                if (a0 != b0 || a1 != b1)
                    ++differing;
            }
    EXPECT_EQ (differing, 0) << "of " << compared;
    EXPECT_GT (loud, compared / 2); // the stretches hold something to compare

    // A channel the file does not have gives nothing.
    float lo = 1.0f, hi = 1.0f;
    // Channels count from 0, so 2 is the first one missing. Both results start at 1, so the zeros
    // must have been written by the call.
    peaks.getApproximateMinMax (0.0, 1.0, 2, lo, hi);
    EXPECT_EQ (lo, 0.0f);
    EXPECT_EQ (hi, 0.0f);
}
