// The audio readers: every format the program registers for outside audio
// (WAV and AIFF behind their header screens, FLAC on libFLAC, Ogg Vorbis, MP3
// through libmpg123), read as an imported file is, in blocks, with a seek
// back; and Ambiro's room copy in a saved state (FLAC), decoded as the
// plug-in decodes it.
//
// The system's codec libraries are not built with the sanitizers: a write of
// theirs past a buffer shows here only as a damaged heap some inputs later
// (an allocator CHECK, or "overwrites its const input"). The writer is found
// by fuzzing a build of this file without the sanitizers (only
// -fsanitize=fuzzer, and -gdwarf-4 for valgrind's sake) under valgrind, which
// names it at the write.

#include "platform/Mpg123AudioFormat.h"
#include "plugins/ambiro/AmbiroUserRooms.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* const formats = [] {
        auto* m = new juce::AudioFormatManager();
        platform::registerReadFormats (*m);
        return m;
    }();

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats->createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));
    if (reader != nullptr && reader->numChannels > 0 && reader->lengthInSamples > 0)
    {
        // As much as an import reads of a short file: the first frames, in
        // blocks, then one block again from the middle.
        const int channels = (int) juce::jmin (reader->numChannels, 8u);
        const int frames = (int) juce::jmin<juce::int64> (reader->lengthInSamples, 1 << 16);
        juce::AudioBuffer<float> block (channels, 4096);
        for (int start = 0; start < frames; start += 4096)
            reader->read (&block, 0, juce::jmin (4096, frames - start), start, true, true);
        reader->read (&block, 0, 4096, reader->lengthInSamples / 2, true, true);
    }

    ambiro::decodeUserIR (data, size, "user:fuzz", "fuzz", "fuzz.wav");
    return 0;
}
