#pragma once

// A zone's audio in memory: 16-bit samples with four zeros behind the last, so
// that an interpolator reading up to three samples past the end stays inside.
// Decoded on the loader threads, read by the audio thread once the entry says
// it is loaded.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace builtin::instruments
{

constexpr int guardSamples = 4;

/** Any thread: a decoded float sample as 16 bits: times 32767, rounded to the
    nearest (ties to even) and limited to the 16-bit range. */
std::int16_t toSample16 (float) noexcept;

struct SampleArrays
{
    int length = 0;                      // frames; 0 until loaded
    // length + guardSamples values each once loaded. A one-channel recording
    // keeps one array for both sides, and zones of one file share its arrays.
    std::shared_ptr<std::vector<std::int16_t>> leftData, rightData;

    const std::vector<std::int16_t>& left() const noexcept     { return leftData != nullptr ? *leftData : none(); }
    /** The same as left for a one-channel source; empty where one channel is kept. */
    const std::vector<std::int16_t>& right() const noexcept    { return rightData != nullptr ? *rightData : none(); }

private:
    static const std::vector<std::int16_t>& none() noexcept    { static const std::vector<std::int16_t> empty; return empty; }
};

/** Loader thread: reads at most maxFrames frames of the reader into the arrays
    (the second channel from the first when the source has one; only the left
    array when channelsKept is 1). False when the reader holds no frame. */
bool decodeSamples (juce::AudioFormatReader&, int maxFrames, int channelsKept, SampleArrays&);

/** The bytes the arrays hold (an array both sides share counted once). */
juce::int64 bytesHeld (const SampleArrays&) noexcept;

/** The zip packs one load has opened, each kept open until the load ends.
    Loader thread. */
class PackSet
{
public:
    explicit PackSet (juce::File libraryFolder);
    ~PackSet();

    /** A reader of the entry `file` (exact case) of the pack `pack`, decoded from a
        copy in memory, or null; `error` is then "Couldn't read <file> in <pack path>". */
    std::unique_ptr<juce::AudioFormatReader> openEntry (const juce::String& pack, const juce::String& file,
                                                        juce::AudioFormatManager&, juce::String& error);

    /** An entry larger than this is refused unread (a damaged pack's sizes). */
    const juce::File& getFolder() const noexcept        { return folder; }

    static constexpr juce::int64 maxEntryBytes = (juce::int64) 512 * 1024 * 1024;

private:
    juce::File folder;
    std::map<juce::String, std::unique_ptr<juce::ZipFile>> open;
};

/** A file named relative to the library folder, or the empty file value when the
    name leads outside it. */
juce::File fileInside (const juce::File& folder, const juce::String& relative);

} // namespace builtin::instruments
