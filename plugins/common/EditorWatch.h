#pragma once

// What a plug-in works out only to show it (meters, analysers, level
// histories) is worked out only while an editor shows it, and never in an
// offline render: nobody sees it there. The processor keeps a WatchCount; each
// editor that shows such readings holds an EditorWatch on it for its lifetime.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tolva
{
class WatchCount
{
public:
    /** Audio thread: true while an editor holds a watch and the host plays in
        real time. */
    bool isWatched (const juce::AudioProcessor& processor) const noexcept
    {
        return watchers.load (std::memory_order_relaxed) > 0 && ! processor.isNonRealtime();
    }

private:
    friend class EditorWatch;
    std::atomic<int> watchers { 0 };
};

/** Held by an editor (or a test standing in for one). Message thread. */
class EditorWatch
{
public:
    explicit EditorWatch (WatchCount& c) noexcept : count (c) { count.watchers.fetch_add (1); }
    ~EditorWatch() { count.watchers.fetch_sub (1); }

private:
    WatchCount& count;
    JUCE_DECLARE_NON_COPYABLE (EditorWatch)
};
} // namespace tolva
