/*
 * Turns audio into the 16-bit arrays that voices read, and finds that audio inside zip packs.
 * openEntry unpacks one entry whole and returns a reader over the copy; a reader of that kind is
 * what decodeSamples converts, channel by channel through toSample16. The map of opened packs is
 * the one state kept between calls, and it has no lock.
 */
#include "builtin/instruments/library/SampleArrays.h"

#include <algorithm>
#include <cmath>

namespace builtin::instruments
{

std::int16_t toSample16 (float v) noexcept
{
    // NaN would pass through the clamp below unchanged, and casting it to an integer is undefined.
    if (! std::isfinite (v))
        return 0;

    // nearbyint rounds ties to even in the default rounding mode.
    const auto scaled = std::nearbyint ((double) v * 32767.0);
    // Limited before the cast, which is undefined out of range: 1.5 scales to 49150.5 and gives
    // 32767, while -1.0 gives -32767.
    return (std::int16_t) std::clamp (scaled, -32768.0, 32767.0);
}

bool decodeSamples (juce::AudioFormatReader& reader, int maxFrames, int channelsKept, SampleArrays& out)
{
    if (reader.lengthInSamples < 1)
        return false;

    const auto frames = (int) std::min<juce::int64> (reader.lengthInSamples, maxFrames);
    const auto channels = (int) std::max (1u, std::min (reader.numChannels, 2u));

    juce::AudioBuffer<float> buffer (channels, frames);
    buffer.clear();

    if (! reader.read (&buffer, 0, frames, 0, true, channels > 1))
        return false;

    auto fill = [frames] (const float* src)
    {
        auto dest = std::make_shared<std::vector<std::int16_t>> ((size_t) frames + guardSamples, (std::int16_t) 0);
        for (int i = 0; i < frames; ++i)
            (*dest)[(size_t) i] = toSample16 (src[i]);
        return dest;
    };

    // `out` is first written here, so a failed read leaves it as it was.
    out.length = frames;
    out.leftData = fill (buffer.getReadPointer (0));

    if (channelsKept > 1)
        out.rightData = channels > 1 ? fill (buffer.getReadPointer (1)) : out.leftData;
    else
        out.rightData = nullptr;

    return true;
}

juce::int64 bytesHeld (const SampleArrays& a) noexcept
{
    // Compares pointers, not contents. With one channel kept, right() is empty and adds nothing;
    // 1000 stereo frames give 2 * 1004 values, 4016 bytes.
    const auto values = a.left().size() + (a.rightData != a.leftData ? a.right().size() : 0);
    return (juce::int64) values * (juce::int64) sizeof (std::int16_t);
}

juce::File fileInside (const juce::File& folder, const juce::String& relative)
{
    if (relative.isEmpty())
        return {};

    const auto file = folder.getChildFile (relative);
    // The check comes after the path is resolved, so a name climbing out through ".." yields the
    // empty file.
    return file.isAChildOf (folder) ? file : juce::File();
}

PackSet::PackSet (juce::File libraryFolder) : folder (std::move (libraryFolder)) {}
PackSet::~PackSet() = default;

std::unique_ptr<juce::AudioFormatReader> PackSet::openEntry (const juce::String& pack, const juce::String& file,
                                                             juce::AudioFormatManager& formats, juce::String& error)
{
    const auto packFile = folder.getChildFile (pack);
    // Set before any work so that each early return below carries it; only a reader that was
    // really made clears it.
    error = "Couldn't read " + file + " in " + packFile.getFullPathName();

    auto found = open.find (pack);

    if (found == open.end())
    {
        std::unique_ptr<juce::ZipFile> zip;
        if (fileInside (folder, pack).existsAsFile())
            zip = std::make_unique<juce::ZipFile> (packFile);
        // A pack that failed the check is stored as null too, so later entries of it fail without
        // touching the disk again.
        found = open.emplace (pack, std::move (zip)).first;
    }

    auto* zip = found->second.get();

    if (zip == nullptr || file.isEmpty())
        return {};

    const auto index = zip->getIndexOfFileName (file, false);
    const auto* entry = zip->getEntry (index);

    if (entry == nullptr || entry->uncompressedSize <= 0 || entry->uncompressedSize > maxEntryBytes)
        return {};

    std::unique_ptr<juce::InputStream> stream (zip->createStreamForEntry (index));

    if (stream == nullptr)
        return {};

    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes, (ssize_t) entry->uncompressedSize);

    if (bytes.getSize() == 0)
        return {};

    auto reader = std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (std::move (bytes))));

    if (reader != nullptr)
        error.clear();

    return reader;
}

} // namespace builtin::instruments
