#include "media/SampleWindows.h"

namespace media
{
namespace
{
juce::int64 heldBy (const SampleWindow& w)
{
    return (juce::int64) w.samples.getNumSamples() * w.samples.getNumChannels();
}
} // namespace

SampleWindows::SampleWindows() : SampleWindows (Limits {}) {}

SampleWindows::SampleWindows (Limits l) : limits (l)
{
    limits.maxWindows = juce::jmax (1, limits.maxWindows);
}

juce::int64 SampleWindows::samplesHeld() const noexcept
{
    juce::int64 n = 0;
    for (const auto& h : windows)
        n += heldBy (h.window);
    return n;
}

void SampleWindows::trimTo (int maxWindows, juce::int64 maxSamples)
{
    auto held = samplesHeld();
    while (! windows.empty() && ((int) windows.size() > maxWindows || held > maxSamples))
    {
        held -= heldBy (windows.back().window);
        byPath.erase (windows.back().path);
        windows.pop_back();
    }
}

const SampleWindow* SampleWindows::fetch (const juce::String& path, juce::AudioFormatReader& reader, juce::int64 a,
                                          juce::int64 b)
{
    const auto length = reader.lengthInSamples;
    const auto rate = reader.sampleRate;
    a = juce::jlimit ((juce::int64) 0, length, a);
    b = juce::jlimit ((juce::int64) 0, length, b);
    if (a >= b)
        return nullptr;

    if (auto found = byPath.find (path); found != byPath.end())
    {
        windows.splice (windows.begin(), windows, found->second);
        auto& w = windows.front().window;
        if (w.sampleRate == rate && w.fileLength == length && w.holds (a, b))
            return &w;

        byPath.erase (path);
        windows.pop_front();
    }

    const auto channels = (int) juce::jmax (1u, reader.numChannels);
    const auto needed = b - a;

    // Three times the stretch asked for, less where the channels would make
    // the window too big, never less than what was asked for.
    const auto spare = juce::jmax ((juce::int64) 0, limits.maxSamplesPerWindow / channels - needed);
    const auto extra = juce::jmin (needed, spare / 2);
    const auto from = juce::jmax ((juce::int64) 0, a - extra);
    const auto to = juce::jmin (length, b + extra);
    const auto count = (int) (to - from);

    // Room for the new window before it is made.
    trimTo (limits.maxWindows - 1, juce::jmax ((juce::int64) 0, limits.maxSamplesTotal - (juce::int64) count * channels));

    windows.push_front ({ path, {} });
    byPath[path] = windows.begin();
    auto& w = windows.front().window;
    w.samples.setSize (channels, count, false, true, false);
    w.samples.clear();
    reader.read (&w.samples, 0, count, from, true, true);
    w.first = from;
    w.sampleRate = rate;
    w.fileLength = length;
    ++readCount;
    return &w;
}
} // namespace media
