#pragma once

// The plug-in side of a sampled instrument's library: the message thread keeps
// every shared reference to the entries (the selected one and those the audio
// thread may still play) and publishes the selected entry as a raw pointer; the
// audio thread takes it over once it is loaded and reports, again by raw
// pointers, the entry it plays and the one whose notes still fade out.
//
// Between reading the request and publishing it as played, the audio thread
// marks the entry it is taking (a hazard pointer) and reads the request again:
// the message thread keeps a marked entry alive, and the audio thread gives up a
// take-over whose request changed meanwhile, so an entry overtaken by a second
// change before the audio thread saw it is never freed under it.
//
// No lock on the audio thread; every pointer goes with sequentially consistent
// atomics, published in the order fading, playing, and read in the reverse one.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace builtin::instruments
{

template <typename Entry>
class EntrySelection
{
public:
    //==============================================================================
    // Message thread

    /** Makes `entry` the current one (it may be empty) and asks the audio thread
        for it; then lets go of what nothing needs. */
    void select (std::shared_ptr<Entry> entry)
    {
        current = std::move (entry);

        if (current != nullptr && std::find (loaded.begin(), loaded.end(), current) == loaded.end())
            loaded.push_back (current);

        requested.exchange (current.get());
        prune();
    }

    /** Drops every entry that is neither current nor played, fading or being taken
        over by the audio thread. */
    void prune()
    {
        const auto* taking = beingTaken.load();
        const auto* playing = played.load();
        const auto* fading = fadingOut.load();

        loaded.erase (std::remove_if (loaded.begin(), loaded.end(),
                                      [&] (const std::shared_ptr<Entry>& e)
                                      {
                                          return e != current && e.get() != taking && e.get() != playing
                                                 && e.get() != fading;
                                      }),
                      loaded.end());
    }

    const std::shared_ptr<Entry>& getCurrent() const noexcept   { return current; }

    /** Message thread (tests, offline renders): waits until the chosen entry
        has loaded (true) or failed, or the time is up (false). */
    bool waitForCurrent (juce::uint32 timeoutMs) const
    {
        const auto start = juce::Time::getMillisecondCounter();

        while (auto& e = current)
        {
            if (e->loaded.load())
                return true;
            if (e->failed.load() || juce::Time::getMillisecondCounter() - start >= timeoutMs)
                return false;
            juce::Thread::sleep (10);
        }

        return false;
    }
    int getNumKept() const noexcept                             { return (int) loaded.size(); }

    /** Lets go of everything (the plug-in is going and its audio thread with it). */
    void clear()
    {
        requested.exchange (nullptr);
        current.reset();
        loaded.clear();
    }

    //==============================================================================
    // Audio thread

    /** At the start of a block: when a different, loaded entry is requested, makes
        it the played one and returns true (the caller fades the old entry's voices;
        `previous` then holds it). Offline renders wait for a requested entry up to
        60 s; live playback never waits. */
    bool takeOver (bool offline) noexcept
    {
        auto* r = requested.load();

        if (r == nullptr || r == playedNow)
            return false;

        beingTaken.store (r);

        if (requested.load() != r)
        {
            beingTaken.store (nullptr);
            return false;
        }

        if (offline)
            for (int i = 0; i < 6000 && ! r->loaded.load() && ! r->failed.load(); ++i)
                juce::Thread::sleep (10);

        if (! r->loaded.load())
        {
            beingTaken.store (nullptr);
            return false;
        }

        fadingOut.exchange (playedNow);
        previousNow = playedNow;
        playedNow = r;
        played.exchange (r);
        beingTaken.store (nullptr);
        return true;
    }

    /** At the end of a block: once no voice plays the previous entry any more, it
        is no longer needed. */
    void previousDone() noexcept
    {
        if (previousNow != nullptr)
        {
            previousNow = nullptr;
            fadingOut.exchange (nullptr);
        }
    }

    /** The audio thread's own view. */
    Entry* getPlayed() const noexcept                           { return playedNow; }
    Entry* getPrevious() const noexcept                         { return previousNow; }

private:
    // Message thread
    std::shared_ptr<Entry> current;
    std::vector<std::shared_ptr<Entry>> loaded;

    // Written by the message thread
    std::atomic<Entry*> requested { nullptr };
    // Written by the audio thread
    std::atomic<Entry*> played { nullptr }, fadingOut { nullptr }, beingTaken { nullptr };
    // The audio thread's own
    Entry* playedNow = nullptr;
    Entry* previousNow = nullptr;
};

} // namespace builtin::instruments
