#pragma once

// Small instrument libraries made on disk for the tests: WAV files of a known
// tone, manifests written as given, zip packs of such files.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

#include <unistd.h>

namespace librarytest
{

/** A WAV file of `frames` frames: a sine of `hz` at `level` (each channel; the
    second channel at half the level so the two can be told apart). */
inline juce::MemoryBlock wavBytes (int frames, double rate, int channels, double hz = 440.0, float level = 0.5f,
                                   int bits = 16)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream, rate, (unsigned) channels, bits, {}, 0));
        juce::AudioBuffer<float> b (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, (c == 0 ? level : level * 0.5f)
                                       * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        w->writeFromAudioSampleBuffer (b, 0, frames);
    }
    return block;
}

inline void writeWav (const juce::File& f, int frames, double rate, int channels, double hz = 440.0, float level = 0.5f)
{
    f.getParentDirectory().createDirectory();
    const auto bytes = wavBytes (frames, rate, channels, hz, level);
    f.replaceWithData (bytes.getData(), bytes.getSize());
}

/** A zip pack of the given entries (name, bytes). */
inline void writePack (const juce::File& f, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    for (auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 0, name, juce::Time::getCurrentTime());
    f.deleteFile();
    juce::FileOutputStream out (f);
    builder.writeToStream (out, nullptr);
}

/** Waits for an entry's load to end; true when it loaded. */
template <typename Entry>
bool waitFor (const Entry& e, int ms = 20000)
{
    for (int i = 0; i < ms / 5 && ! e.loaded.load() && ! e.failed.load(); ++i)
        juce::Thread::sleep (5);
    return e.loaded.load();
}

/** A folder in the temporary folder, removed with the object. Its name is
    the process's and a random one: the cases run as processes side by side,
    and two that looked for the same free name at once shared (and then
    deleted) one folder. */
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tolva-instruments-test-" + juce::String ((int) ::getpid())
                                                          + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                                      {}, false);

    TempFolder()    { folder.createDirectory(); }
    ~TempFolder()   { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto f = folder.getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
};

} // namespace librarytest
