/*
 * Keeps one stretch of samples per file in a list ordered by last use, with a map from path to
 * list node so that a lookup needs no walk. The list and the map change together: an entry in one
 * without the other would leave a dangling iterator or an unreachable window. A fetch answers from
 * the held window if it can, else builds a new one, carrying over the old samples where the two
 * stretches lie close, and trims the list before adding it.
 */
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
    // At least one, so that the `maxWindows - 1` fetch trims to is never negative.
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
        // Before the pop, since the path lives in the node being removed.
        byPath.erase (windows.back().path);
        windows.pop_back();
    }
}

const SampleWindow* SampleWindows::use (const juce::String& path)
{
    const auto found = byPath.find (path);
    if (found == byPath.end())
        return nullptr;
    // Splicing relinks the node without copying it, so the iterator in `byPath` stays good.
    windows.splice (windows.begin(), windows, found->second);
    return &windows.front().window;
}

void SampleWindows::forget (const juce::String& path)
{
    if (const auto found = byPath.find (path); found != byPath.end())
    {
        windows.erase (found->second);
        byPath.erase (found);
    }
}

const SampleWindow* SampleWindows::fetch (const juce::String& path, juce::AudioFormatReader& reader, juce::int64 a,
                                          juce::int64 b)
{
    const auto length = reader.lengthInSamples;
    const auto rate = reader.sampleRate;
    a = juce::jlimit ((juce::int64) 0, length, a);
    b = juce::jlimit ((juce::int64) 0, length, b);
    // Also when both ends were clamped to the same edge; the held window and the order of use stay
    // untouched.
    if (a >= b)
        return nullptr;

    const auto channels = (int) juce::jmax (1u, reader.numChannels);
    const auto needed = b - a;

    // Three times the stretch asked for, less where the channels would make
    // the window too big, never less than what was asked for.
    const auto spare = juce::jmax ((juce::int64) 0, limits.maxSamplesPerWindow / channels - needed);
    // With two channels and the default limits a window has 2,097,152 samples a channel: asking
    // for 1,000,000 leaves 1,097,152 spare, so 548,576 are added on each side.
    const auto extra = juce::jmin (needed, spare / 2);
    auto from = juce::jmax ((juce::int64) 0, a - extra);
    auto to = juce::jmin (length, b + extra);

    // A stretch next to the one held (the next tile of a wide item) joins
    // it while the two fit in one window: its samples are kept and only the
    // new ones read, so drawing an item tile by tile reads each sample once.
    juce::AudioBuffer<float> kept;
    juce::int64 keptFirst = 0;
    if (auto found = byPath.find (path); found != byPath.end())
    {
        windows.splice (windows.begin(), windows, found->second);
        auto& w = windows.front().window;
        const auto same = w.sampleRate == rate && w.fileLength == length && w.samples.getNumChannels() == channels;
        if (same && w.holds (a, b))
            return &w;

        const auto heldEnd = w.first + w.samples.getNumSamples();
        const auto joined = juce::jmax (to, heldEnd) - juce::jmin (from, w.first);
        // A gap of up to `needed` samples is bridged by reading it too, as a window must be one
        // unbroken stretch.
        if (same && from <= heldEnd + needed && to + needed >= w.first
            && joined * channels <= limits.maxSamplesPerWindow)
        {
            keptFirst = w.first;
            kept = std::move (w.samples);
            from = juce::jmin (from, keptFirst);
            to = juce::jmax (to, heldEnd);
        }

        byPath.erase (path);
        windows.pop_front();
    }
    const auto count = (int) (to - from);

    // Room for the new window before it is made.
    trimTo (limits.maxWindows - 1, juce::jmax ((juce::int64) 0, limits.maxSamplesTotal - (juce::int64) count * channels));

    // A window over the total bound by itself still goes in, alone, as the trim has then emptied
    // the list.
    windows.push_front ({ path, {} });
    byPath[path] = windows.begin();
    auto& w = windows.front().window;
    w.samples.setSize (channels, count, false, true, false);
    w.samples.clear();
    if (kept.getNumSamples() > 0)
    {
        // Where the kept samples start in the new buffer; what lies before and after them is read
        // separately.
        const auto at = (int) (keptFirst - from), keptCount = kept.getNumSamples();
        for (int c = 0; c < channels; ++c)
            w.samples.copyFrom (c, at, kept, c, 0, keptCount);
        if (at > 0)
            reader.read (&w.samples, 0, at, from, true, true);
        if (at + keptCount < count)
            reader.read (&w.samples, at + keptCount, count - (at + keptCount), from + at + keptCount, true, true);
    }
    else
    {
        reader.read (&w.samples, 0, count, from, true, true);
    }
    w.first = from;
    w.sampleRate = rate;
    w.fileLength = length;
    // One per reload, even when both sides of the kept samples were read.
    ++readCount;
    return &w;
}
} // namespace media
