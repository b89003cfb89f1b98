// Any bytes as what lies in the cache under a derived copy's name (a copy cut
// short, of another shape, or any file), or as the repair count beside a
// de-clicked copy. The first byte says which. A file that is not a whole copy
// of the source is made again, so what comes back is always a whole copy; a
// count is a number or "none" (-1).

#include "ProgramFuzzing.h"

#include "session/media/DerivedFiles.h"
#include "session/templates/SessionEnvironment.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using fuzzing::check;

namespace
{
// A short stereo source of its own, written once.
juce::File writeSource (const juce::File& folder)
{
    const auto file = folder.getChildFile ("source.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
    check (writer != nullptr);
    juce::AudioBuffer<float> buffer (2, 3000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, 0.3f * std::sin (0.03f * (float) i));
        buffer.setSample (1, i, i == 1500 ? 0.9f : 0.0f);
    }
    check (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File& folder = fuzzing::runFolder ("derived");
    static engine::Engine& engine = fuzzing::headlessEngine (folder);
    static const juce::File source = [] {
        SessionEnvironment::current().setting = [] (const juce::String& key, const juce::var& fallback) -> juce::var
        {
            return key == "cache.folder" ? juce::var (folder.getChildFile ("cache").getFullPathName()) : fallback;
        };
        return writeSource (folder);
    }();
    static const DerivedShape shape = [] {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (source.createInputStream().release(), true));
        return DerivedShape::of (*reader);
    }();

    if (size == 0)
        return 0;

    DerivedFiles derived (engine);
    if ((data[0] & 1) == 0)
    {
        const auto copy = DerivedFiles::getReversedPath (source);
        check (copy.getParentDirectory().createDirectory().wasOk());
        check (copy.replaceWithData (data + 1, size - 1));
        const auto got = derived.getReversedFile (source);
        check (got == copy && DerivedFiles::isWholeCopy (got, shape));
        return 0;
    }

    // A whole de-clicked copy (made at the first input of this kind), with the bytes beside it as its count.
    const auto copy = derived.makeDeclickedFile (source, 2);
    check (DerivedFiles::isWholeCopy (copy, shape));
    check (DerivedFiles::getCountFile (copy).replaceWithData (data + 1, size - 1));
    DerivedFiles fresh (engine);
    check (fresh.getDeclickCount (source, 2) >= -1);
    return 0;
}
