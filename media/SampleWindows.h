#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <list>
#include <map>

namespace media
{
/** A stretch of a file's samples kept in memory for drawing it sample by sample. */
struct SampleWindow
{
    juce::int64 first = 0;               // the buffer's first sample in the file
    juce::AudioBuffer<float> samples;    // every channel of the file (at least one)
    double sampleRate = 0.0;
    juce::int64 fileLength = 0;          // the file's length in samples

    bool holds (juce::int64 a, juce::int64 b) const noexcept
    {
        return a >= first && b <= first + samples.getNumSamples();
    }
};

/** The sample windows of a panel, one per file, bounded in number and in the
    memory they hold together: past either bound the least recently used goes.

    A window is loaded with three times the stretch asked for (so scrolling by
    up to a screen needs no new read), but never more samples, over all the
    file's channels, than `maxSamplesPerWindow` allows beyond the stretch
    asked for itself: a file of sixty-four channels keeps about the visible
    stretch rather than three times it.

    Message thread. */
class SampleWindows
{
public:
    struct Limits
    {
        int maxWindows = 32; // a screen of lanes, each on a file of its own
        juce::int64 maxSamplesPerWindow = 4 * 1024 * 1024; // over all channels: 16 MB of floats
        juce::int64 maxSamplesTotal = 16 * 1024 * 1024;    // 64 MB of floats
    };

    SampleWindows();
    explicit SampleWindows (Limits limits);

    /** The window of a file holding every sample of a .. b (limited to the
        file), reloaded from `reader` when it does not; null when nothing of
        a .. b lies in the file. Valid until the next call of fetch. */
    const SampleWindow* fetch (const juce::String& path, juce::AudioFormatReader& reader, juce::int64 a, juce::int64 b);

    /** The window held for a file, whatever stretch it holds, counted as
        used; null when none. Needs no reader: a file drawn again where its
        window already holds the stretch is not opened. Valid until the next
        call of fetch. */
    const SampleWindow* use (const juce::String& path);
    /** Lets go of a file's window (the file was rewritten). */
    void forget (const juce::String& path);

    int count() const noexcept { return (int) windows.size(); }
    juce::int64 samplesHeld() const noexcept;
    /** Reloads so far (each read of the file counts one). */
    int reads() const noexcept { return readCount; }

private:
    struct Held
    {
        juce::String path;
        SampleWindow window;
    };

    void trimTo (int maxWindows, juce::int64 maxSamples);

    Limits limits;
    std::list<Held> windows; // most recently used first
    std::map<juce::String, std::list<Held>::iterator> byPath;
    int readCount = 0;
};
} // namespace media
