// The peak file's header check, built with the undefined-behaviour sanitizer: a
// damaged header whose sample counts sit at the edge of 64 bits is refused
// without any arithmetic on the way overflowing.

#include "MediaTesting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace mediatest;

namespace
{
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();

struct Header
{
    const char* what;
    const char* resolution;
    juce::int64 total, finished;
    int thumbSamples;
};

void PrintTo (const Header& c, std::ostream* os)   { *os << c.what; }

/** A peak file as the cache writes it: our magic and version, then the
    thumbnail's header and two bytes per thumbnail sample of the one channel. */
juce::MemoryBlock peakFileWith (const Header& h)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x4b504c54);
    out.writeInt (media::PeakCache::formatVersion);
    out.write ("jatm", 4);
    out.writeInt (juce::String (h.resolution).getIntValue());
    out.writeInt64 (h.total);
    out.writeInt64 (h.finished);
    out.writeInt (h.thumbSamples);
    out.writeInt (1);           // channels
    out.writeInt (48000);
    out.writeRepeatedByte (0, 16);
    out.writeRepeatedByte (0, (size_t) h.thumbSamples * 2);
    return out.getMemoryBlock();
}

class PeakFileCounts : public ::testing::TestWithParam<Header>
{
};
} // namespace

TEST_P (PeakFileCounts, AtTheLimitAreRefusedAndTheFileDeleted)
{
    const auto h = GetParam();
    SCOPED_TRACE (h.what);
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    media::PeakCache cache (4, h.resolution);
    juce::AudioThumbnail thumb (juce::String (h.resolution).getIntValue(), formats, cache);

    const auto file = cache.peakFile (42);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const auto bytes = peakFileWith (h);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_FALSE (cache.loadNewThumb (thumb, 42));
    EXPECT_FALSE (file.exists());
}

INSTANTIATE_TEST_SUITE_P (
    Extremes, PeakFileCounts,
    ::testing::Values (Header { "both counts at the limit", "128", int64Max, int64Max, 3 },
                       Header { "the total one step below the limit", "128", int64Max - 126, int64Max, 3 },
                       Header { "the total at the limit, one sample per step", "1", int64Max, int64Max, 3 },
                       Header { "a total that fits no int of steps", "128", (juce::int64) 1 << 62, int64Max, 2 }));

TEST (PeakFileCounts, ThatAddUpAreStillRead)
{
    // The same check passes a header that does add up: seven steps of 128 cover 833 samples.
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    media::PeakCache cache (4, "128");
    juce::AudioThumbnail thumb (128, formats, cache);

    const auto file = cache.peakFile (43);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const auto bytes = peakFileWith ({ "whole", "128", 833, 833, 7 });
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_TRUE (cache.loadNewThumb (thumb, 43));
    EXPECT_EQ (thumb.getNumSamplesFinished(), 833);
}
