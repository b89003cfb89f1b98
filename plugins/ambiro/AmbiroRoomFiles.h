#pragma once

// The library's rooms as files: the bundle carries them as FLAC files with
// their index "index.json" in <name>.vst3/Contents/Resources/rooms, written
// there by the build (tools/ambiro). The files are outside input like any
// other: the index is read by the reader for outside JSON, each room by the
// hardened FLAC reader, and a file name the index gives is taken only as a
// plain name inside the rooms folder. Any thread but the audio thread.

#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ambiro
{
/** The rooms folder of the bundle this code runs in, found from where the
    running binary lies; an empty File when the code is not in a bundle (a
    test program, the workstation). */
juce::File bundleRoomsFolder();

/** The rooms folder of a bundle's binary: for .../X.vst3/Contents/<arch>-linux/X.so,
    .../X.vst3/Contents/Resources/rooms; an empty File for any other path. */
juce::File roomsFolderOfBinary (const juce::File& binary);

/** Largest room file and index read, in bytes: far above what a room of at
    most 10 s or an index of a few hundred rooms takes. */
inline constexpr std::size_t mostRoomFileBytes = (std::size_t) 32 * 1024 * 1024;
inline constexpr std::size_t mostIndexBytes = (std::size_t) 4 * 1024 * 1024;

/** The bytes of the file the index names, when it is a plain file name (no
    folder, no "..", not hidden) of a file in `folder` no larger than `most`. */
bool readRoomFile (const juce::File& folder, const juce::String& fileName, juce::MemoryBlock& bytes,
                   std::size_t most = mostRoomFileBytes);

/** Where a stream begins in bytes that may start with ID3v2 tags: past every
    leading tag (its footer too); 0 when there is none; `size` when a tag
    claims more bytes than there are. */
std::size_t skipId3v2Tags (const void* data, std::size_t size);

/** A library room from its file's bytes: a leading ID3v2 tag skipped, the
    FLAC stream decoded by the hardened reader into one or two channels (a
    file of more keeps the first two) at the file's rate, put in `rate`. No
    channels when the bytes hold no usable stream. */
Channels decodeRoomFile (const void* data, std::size_t size, double& rate);

/** The folder's "index.json" read as outside JSON; a void var when it is
    missing, too large or not strict JSON. */
juce::var readRoomIndex (const juce::File& folder);
} // namespace ambiro
