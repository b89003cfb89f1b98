// The peak files: what they hold against the samples, their names, that a
// damaged one is made again rather than loaded, and the trim of the folder.

#include "MediaTesting.h"

#include "media/PeakSource.h"

#include <gtest/gtest.h>

#include <limits>

using namespace mediatest;

namespace
{
// Two steps of 1/128, about 0.016, on the -1..1 scale.
constexpr float quantum = 2.0f / 128.0f; // thumbnails keep 8 bits per peak

// One audio file to make: its length in samples, its channels and its rate.
struct Shape
{
    int length;
    int channels;
    double rate;
};

class PeakFiles : public ::testing::TestWithParam<Shape>
{
};

// An ASSERT leaves only this function; the calling test is marked as failed but goes on. The
// channel counts are compared first because the loop below uses the samples' channels to index the
// thumbnail.
void expectPeaksMatch (const juce::AudioThumbnail& thumb, const juce::AudioBuffer<float>& samples, double rate)
{
    ASSERT_EQ (thumb.getNumChannels(), samples.getNumChannels());
    EXPECT_DOUBLE_EQ (thumb.getTotalLength(), samples.getNumSamples() / rate);

    for (int c = 0; c < samples.getNumChannels(); ++c)
    {
        // The step of 128 must equal the resolution of the cache and set under test, or the
        // indices would point at different times. 129 samples give two peaks, the second from a
        // single sample.
        const auto direct = directPeaks (samples, c, 128);
        for (int i = 0; i < (int) direct.size(); ++i)
        {
            const auto p = thumbPeak (thumb, c, i, rate, 128);
            ASSERT_NEAR (p.min, direct[(size_t) i].min, quantum) << "channel " << c << ", thumbnail sample " << i;
            ASSERT_NEAR (p.max, direct[(size_t) i].max, quantum) << "channel " << c << ", thumbnail sample " << i;
        }
    }
}
} // namespace

TEST_P (PeakFiles, HoldThePeaksOfTheSamplesAndAreReadBackTheNextTime)
{
    const auto shape = GetParam();
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("take.wav");
    const auto samples = signal (shape.channels, shape.length, (juce::uint32) shape.length);
    writeWav (file, samples, shape.rate);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The counters are static and run on through all tests in the process, so only differences
    // from a value taken beforehand mean anything.
    const auto savedBefore = media::PeakCache::filesSaved.load();
    {
        // The cache is declared before the set that uses it and so is destroyed after it. The
        // block ends both, which leaves the peak file as the only thing carried over to the second
        // half.
        media::PeakCache cache (4, "128");
        media::ThumbnailSet set (formats, cache);
        auto& thumb = set.get (file);
        ASSERT_TRUE (waitUntilMade (set));
        EXPECT_EQ (media::PeakCache::filesSaved.load(), savedBefore + 1);
        EXPECT_TRUE (cache.peakFile (media::PeakSource::hashOf (file)).existsAsFile());
        expectPeaksMatch (thumb, samples, shape.rate);
    }

    // A new cache has nothing in memory: the thumbnail comes from the file alone.
    const auto loadedBefore = media::PeakCache::filesLoaded.load();
    media::PeakCache cache (4, "128");
    media::ThumbnailSet set (formats, cache);
    auto& thumb = set.get (file);
    // Done at once, without running the message loop: the load happens inside get(). The saved
    // count stays at one more than at the start, so loading doesn't write the file again.
    EXPECT_TRUE (set.isDone (file));
    EXPECT_EQ (media::PeakCache::filesLoaded.load(), loadedBefore + 1);
    EXPECT_EQ (media::PeakCache::filesSaved.load(), savedBefore + 1);
    expectPeaksMatch (thumb, samples, shape.rate);
}

// The lengths lie around the step of 128: a single sample, one below, exact, and one above. 32768
// is 256 full steps and 32769 begins another; 100003 leaves 35 samples in its last step and 200001
// leaves 65.
INSTANTIATE_TEST_SUITE_P (LengthsChannelsAndRates, PeakFiles,
                          ::testing::Values (Shape { 1, 1, 44100.0 }, Shape { 127, 2, 48000.0 },
                                             Shape { 128, 1, 48000.0 }, Shape { 129, 2, 96000.0 },
                                             Shape { 32768, 1, 22050.0 }, Shape { 32769, 2, 44100.0 },
                                             Shape { 100003, 6, 48000.0 }, Shape { 200001, 1, 8000.0 }));

TEST (PeakFileName, IsTheHashInHexadecimalAndTheResolution)
{
    ScratchFolder scratch;
    // Two caches of different resolution share one folder, so the resolution in the name keeps
    // them from taking each other's files.
    media::PeakCache tracks (4, "128"), browser (4, "512");
    EXPECT_EQ (tracks.peakFile (0x1f3a).getFileName(), "1f3a-128.tolvapeaks");
    EXPECT_EQ (browser.peakFile (0x1f3a).getFileName(), "1f3a-512.tolvapeaks");
    // A negative hash is written as its unsigned 64-bit pattern, sixteen digits without a minus
    // sign.
    EXPECT_EQ (tracks.peakFile (-1).getFileName(), "ffffffffffffffff-128.tolvapeaks");
    EXPECT_EQ (tracks.peakFile (1).getParentDirectory(), scratch.peaks());
}

TEST (PeakSourceHash, ChangesWithTheFilesSizeAndTime)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("a.wav");
    writeWav (file, signal (1, 1000, 1), 48000.0);
    // The time is set by hand, since the moment of writing would otherwise change the hash in ways
    // the test doesn't control.
    const auto time = juce::Time (2026, 0, 1, 12, 0);
    file.setLastModificationTime (time);
    const auto original = media::PeakSource (file).hashCode();
    EXPECT_NE (original, 0);
    EXPECT_EQ (media::PeakSource (file).hashCode(), original);

    file.setLastModificationTime (time + juce::RelativeTime::seconds (1.0)); // touched: same size
    const auto touched = media::PeakSource (file).hashCode();
    EXPECT_NE (touched, original);

    writeWav (file, signal (1, 1001, 1), 48000.0); // one sample more
    // Writing renewed the modification time, so it is put back to the touched value. Only the size
    // then differs, by the 4 bytes of one float sample.
    file.setLastModificationTime (time + juce::RelativeTime::seconds (1.0));
    EXPECT_NE (media::PeakSource (file).hashCode(), touched);

    // Neither file exists, so they have no size or time to differ in and the path alone must
    // separate the hashes.
    EXPECT_NE (media::PeakSource (scratch.folder.getChildFile ("b.wav")).hashCode(),
               media::PeakSource (scratch.folder.getChildFile ("c.wav")).hashCode());
}

namespace
{
// One way to spoil a peak file: a name for the failure message and the change made to its bytes in
// memory.
struct Damage
{
    const char* what;
    std::function<void (juce::MemoryBlock&)> apply;
};

// Overwrites four bytes in little-endian order on any machine. The block isn't enlarged, so at + 4
// must lie within it.
void putInt (juce::MemoryBlock& b, size_t at, int v)
{
    const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) v);
    std::memcpy (static_cast<char*> (b.getData()) + at, &le, 4);
}

void putInt64 (juce::MemoryBlock& b, size_t at, juce::int64 v)
{
    const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint64) v);
    std::memcpy (static_cast<char*> (b.getData()) + at, &le, 8);
}

// After our header (8 bytes), "jatm" and the resolution: the total and finished counts.
constexpr size_t totalAt = 8 + 4 + 4, finishedAt = totalAt + 8;
// Rounding a count up to whole steps of 128 adds 127, which overflows for every total from
// int64Max - 126 upward. The last two damages use both ends of that range.
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();

class DamagedPeakFile : public ::testing::TestWithParam<int>
{
};

// The test's parameter is an index into this list, and the range of indices is taken from its
// size, so an added entry is run without further changes.
const std::vector<Damage>& damages()
{
    // The offsets used: 0 magic, 4 version, 8 "jatm", 12 resolution, 16 total count, 24 finished
    // count, 32 number of thumbnail samples, 36 channels. Each entry starts from an intact file
    // and changes one aspect of it.
    static const std::vector<Damage> list {
        { "another magic", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[0] = 'X'; } },
        { "version 2", [] (juce::MemoryBlock& b) { putInt (b, 4, 2); } },
        { "cut short", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); } },
        { "cut in the header", [] (juce::MemoryBlock& b) { b.setSize (20); } },
        { "bytes added", [] (juce::MemoryBlock& b) { b.append ("0123456789", 10); } },
        { "not a thumbnail", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[8] = 'x'; } },
        { "another resolution", [] (juce::MemoryBlock& b) { putInt (b, 12, 64); } },
        // The count of thumbnail samples (after "jatm", the resolution and two 64-bit counts).
        { "a count past the data", [] (juce::MemoryBlock& b) { putInt (b, 8 + 4 + 4 + 16, 0x7fffffff); } },
        { "no channels", [] (juce::MemoryBlock& b) { putInt (b, 8 + 4 + 4 + 16 + 4, 0); } },
        // Sample counts at the 64-bit limit: refused like any count the data does not hold.
        { "counts at the limit", [] (juce::MemoryBlock& b) { putInt64 (b, totalAt, int64Max); putInt64 (b, finishedAt, int64Max); } },
        { "counts one step below the limit", [] (juce::MemoryBlock& b) { putInt64 (b, totalAt, int64Max - 126); putInt64 (b, finishedAt, int64Max); } },
    };
    return list;
}
} // namespace

TEST_P (DamagedPeakFile, IsDeletedAndMadeAgainFromTheAudio)
{
    const auto& damage = damages()[(size_t) GetParam()];
    SCOPED_TRACE (damage.what);
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("take.wav");
    const auto samples = signal (2, 5000, 7);
    writeWav (file, samples, 48000.0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Kept outside the block because the file is damaged only after the cache and set that made it
    // are gone.
    juce::File peakFile;
    {
        media::PeakCache cache (4, "128");
        media::ThumbnailSet set (formats, cache);
        set.get (file);
        ASSERT_TRUE (waitUntilMade (set));
        peakFile = cache.peakFile (media::PeakSource::hashOf (file));
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (peakFile.loadFileAsData (bytes));
    damage.apply (bytes);
    ASSERT_TRUE (peakFile.replaceWithData (bytes.getData(), bytes.getSize()));

    // Taken after the first pass, which has already saved once.
    const auto loadedBefore = media::PeakCache::filesLoaded.load();
    const auto savedBefore = media::PeakCache::filesSaved.load();
    // A new cache holds nothing in memory, so it has to turn to the damaged file.
    media::PeakCache cache (4, "128");
    media::ThumbnailSet set (formats, cache);
    auto& thumb = set.get (file);
    ASSERT_TRUE (waitUntilMade (set));

    // No load is counted for the refused file, and the one save shows that the peaks were made
    // from the audio again.
    EXPECT_EQ (media::PeakCache::filesLoaded.load(), loadedBefore);
    EXPECT_EQ (media::PeakCache::filesSaved.load(), savedBefore + 1);
    expectPeaksMatch (thumb, samples, 48000.0);

    juce::MemoryBlock remade;
    ASSERT_TRUE (peakFile.loadFileAsData (remade));
    // These are the damaged bytes, so a difference means that the file on disk was really
    // replaced.
    EXPECT_NE (remade, bytes);
}

// The end of the range is excluded: eleven damages give the indices 0 to 10.
INSTANTIATE_TEST_SUITE_P (Damages, DamagedPeakFile, ::testing::Range (0, (int) damages().size()));

TEST (PeakFileSave, SkipsAThumbnailOfNoLength)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    media::PeakCache cache (4, "128");
    // No source is ever set, so its total length is 0. Saving it must leave neither a file nor a
    // count behind.
    juce::AudioThumbnail empty (128, formats, cache);
    const auto savedBefore = media::PeakCache::filesSaved.load();
    cache.saveNewlyFinishedThumbnail (empty, 42);
    EXPECT_EQ (media::PeakCache::filesSaved.load(), savedBefore);
    EXPECT_FALSE (cache.peakFile (42).exists());
}

TEST (PeakCacheLimit, IsClampedToAQuarterToAHundredGigabytes)
{
    constexpr juce::int64 gb = 1024LL * 1024 * 1024;
    // The limit is given in gigabytes of 1024^3 bytes. 0.1 is raised to a quarter, 500 is lowered
    // to 100, and 2 lies between and passes unchanged.
    EXPECT_EQ (media::PeakCache::limitBytesFor (0.1), gb / 4);
    EXPECT_EQ (media::PeakCache::limitBytesFor (500.0), 100 * gb);
    EXPECT_EQ (media::PeakCache::limitBytesFor (2.0), 2 * gb);
}

TEST (PeakCacheTrim, DeletesTheLeastRecentlyUsedUntilThreeQuartersOfTheLimitRemain)
{
    ScratchFolder scratch;
    scratch.peaks().createDirectory();
    const juce::MemoryBlock kilobytes100 (100 * 1024, true);
    const auto base = juce::Time (2026, 0, 1, 12, 0);

    // Ten files of 100 KB used at minutes 0..9, file 2 read again last of all.
    for (int i = 0; i < 10; ++i)
    {
        const auto f = scratch.peaks().getChildFile (juce::String (i) + "-128.tolvapeaks");
        f.replaceWithData (kilobytes100.getData(), kilobytes100.getSize());
        f.setLastModificationTime (base + juce::RelativeTime::minutes (i));
        // Only file 2 has an access time, minute 60, that differs from its modification time.
        // Going by modification alone, files 7, 8 and 9 would be kept.
        f.setLastAccessTime (base + juce::RelativeTime::minutes (i == 2 ? 60 : i));
    }
    // The oldest file in the folder and as large as the others, it would be the first to go if
    // trimming looked at more than peak files.
    const auto other = scratch.peaks().getChildFile ("notes.txt");
    other.replaceWithData (kilobytes100.getData(), kilobytes100.getSize());
    other.setLastModificationTime (base - juce::RelativeTime::days (30));

    // Over a 500 KB limit: down to 375 KB, that is three files kept.
    media::PeakCache::trim (scratch.peaks(), 500 * 1024);

    // The ten files take 1000 KB. Four would still be 400 KB, over the 375 KB aimed at, so seven
    // are deleted and 300 KB stay.
    juce::StringArray left;
    for (const auto& f : scratch.peaks().findChildFiles (juce::File::findFiles, false, "*.tolvapeaks"))
        left.add (f.getFileNameWithoutExtension());
    // The order in which a folder is listed isn't fixed, so the names are sorted before they are
    // compared.
    left.sort (true);
    EXPECT_EQ (left.joinIntoString (" "), "2-128 8-128 9-128");
    EXPECT_TRUE (other.existsAsFile());

    // Under the limit nothing goes.
    media::PeakCache::trim (scratch.peaks(), 300 * 1024);
    // The three files take exactly 300 KB, so reaching the limit doesn't yet trigger a trim. The
    // 100 KB of notes.txt aren't counted; with them the total would be over it.
    EXPECT_EQ (scratch.peaks().getNumberOfChildFiles (juce::File::findFiles, "*.tolvapeaks"), 3);
}
