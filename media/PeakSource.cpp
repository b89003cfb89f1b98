#include "media/PeakSource.h"

namespace media
{
PeakSource::PeakSource (const juce::File& f) : juce::FileInputSource (f, true), file (f) {}

juce::int64 PeakSource::hashCode() const { return hashOf (file); }

juce::int64 PeakSource::hashFor (const juce::String& fullPath, juce::int64 size, juce::int64 modifiedMs) noexcept
{
    // Wrap-around arithmetic on unsigned values: the hash only has to be
    // stable and spread, and signed overflow would be undefined.
    constexpr juce::uint64 prime = 0x100000001b3ull;
    juce::uint64 h = 0;
    for (auto p = fullPath.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 101u + (juce::uint64) (juce::juce_wchar) *p;

    auto mixed = ((h * prime) ^ (juce::uint64) size) * prime ^ (juce::uint64) modifiedMs;
    return (juce::int64) mixed;
}

juce::int64 PeakSource::hashOf (const juce::File& f)
{
    return hashFor (f.getFullPathName(), f.getSize(), f.getLastModificationTime().toMilliseconds());
}
} // namespace media
