/*
 * Keeps open readers in a list ordered by last use, with a map from path to list node for lookup.
 * A request reuses a reader, skips a file known to fail, or opens one after making room at the
 * back of the list.
 */
#include "media/ReaderPool.h"

namespace media
{
namespace
{
constexpr size_t maxUnreadableRemembered = 4096;

juce::int64 stamp (const juce::File& f)
{
    return f.getSize() ^ (f.getLastModificationTime().toMilliseconds() << 1);
}
} // namespace

ReaderPool::ReaderPool (juce::AudioFormatManager& f) : ReaderPool (f, Limits {}) {}

ReaderPool::ReaderPool (juce::AudioFormatManager& f, Limits l) : formats (f), limits (l)
{
    // With a bound of 0, the eviction loop in get would take the back of an empty list.
    limits.maxOpen = juce::jmax (1, limits.maxOpen);
}

juce::AudioFormatReader* ReaderPool::get (const juce::File& file)
{
    closeIdle(); // drawing closes what it left idle
    const auto path = file.getFullPathName();
    const auto now = juce::Time::getMillisecondCounter();

    if (auto found = byPath.find (path); found != byPath.end())
    {
        // Splicing moves the node without invalidating the iterator stored in byPath.
        open.splice (open.begin(), open, found->second);
        open.front().usedAt = now;
        return open.front().reader.get();
    }

    if (auto failed = unreadable.find (path); failed != unreadable.end())
    {
        if (failed->second == stamp (file))
            return nullptr;
        unreadable.erase (failed);
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (file.existsAsFile())
    {
        // Room first, so that the number of open files never goes past the bound.
        while ((int) open.size() >= limits.maxOpen)
        {
            // The map entry goes first, since its key is read from the node about to be destroyed.
            byPath.erase (open.back().path);
            open.pop_back();
        }
        reader.reset (formats.createReaderFor (file));
    }

    if (reader == nullptr)
    {
        if (unreadable.size() >= maxUnreadableRemembered)
            unreadable.clear();
        unreadable[path] = stamp (file);
        return nullptr;
    }

    open.push_front ({ path, std::move (reader), now });
    byPath[path] = open.begin();
    return open.front().reader.get();
}

void ReaderPool::closeIdle()
{
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned difference survives the counter's wrap: used at 4294967000 and now 500 gives
    // 796 ms.
    while (! open.empty() && now - open.back().usedAt >= limits.idleMs)
    {
        byPath.erase (open.back().path);
        open.pop_back();
    }
}
} // namespace media
