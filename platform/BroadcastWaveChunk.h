#pragma once

// The broadcast-wave ("bext") chunk of a WAV stream, read by bounds of our
// own. JUCE's WAV reader copies the chunk's text fields into strings of their
// full width whatever bytes they hold: a field cut short, or ending in the
// lead byte of a UTF-8 sequence, gives a string whose characters run past its
// terminator, and the first walk through it (trim(), a comparison, drawing)
// reads outside its block. Here each field ends at its first zero byte or at
// the chunk's end, whichever comes first, and bytes that are not UTF-8 are
// read as Latin-1, so every text is whole and valid.
//
// Any thread; the stream is left where it was.

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{
struct BroadcastWaveChunk
{
    juce::String description, originator, originatorReference, originationDate, originationTime, codingHistory;
    /** The first sample's place in samples since midnight: absent when the
        chunk ends before it. Unsigned, as the chunk holds it. */
    std::optional<juce::uint64> timeReference;
};

/** The first bext chunk of the RIFF or RF64 WAVE stream that starts where
    the stream is, or nothing (not a
    WAVE stream, no such chunk within the first few thousand). The coding
    history is read up to maxCodingHistoryBytes. */
std::optional<BroadcastWaveChunk> readBroadcastWaveChunk (juce::InputStream&);

constexpr int maxCodingHistoryBytes = 64 * 1024;

/** Bytes as text: up to the first zero byte (or `size`), as UTF-8 when they
    are valid UTF-8 and as Latin-1 when they are not. */
juce::String textFromBytes (const char* bytes, std::size_t size);

/** A string made by a reader that trusts its bytes (as JUCE's metadata is),
    remade whole: its bytes up to its terminator through textFromBytes. */
juce::String wholeText (const juce::String&);
} // namespace platform
