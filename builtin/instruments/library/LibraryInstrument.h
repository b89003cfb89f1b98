#pragma once

// What the four sampled instruments (keys, orchestra, drums, guitars) share as
// plug-ins: the process-wide library of their kind, the selection of the entry
// their choice parameter names (EntrySelection), a message-thread timer that
// follows that parameter, and how the current entry's load reads to the editor,
// the tests and the self-checks.
//
// Each instrument says how it follows its choice (followChoice: take the entry
// from the library when the parameter moved, publish it, let go of the rest).

#include "builtin/common/StereoInstrument.h"
#include "builtin/instruments/library/EntrySelection.h"

#include <memory>

namespace builtin::instruments
{

/** How far the current entry of a library instrument has come. */
enum class LoadState
{
    loading,    // its zones are being read (progress tells how far)
    loaded,     // every zone is in memory: it plays
    failed      // it could not be read, or there is nothing to load (no library, no entry)
};

/** Entry: an entry of Library with the load state's fields (`loaded`, `failed`,
    `progress`, `error`), as EntryLoadState has them. Message thread, except as said. */
template <typename Library, typename Entry>
class LibraryInstrument : public builtin::StereoInstrument,
                          private juce::Timer
{
public:
    LibraryInstrument (const engine::PluginCreationInfo& info, std::shared_ptr<Library> sharedLibrary)
        : StereoInstrument (info), library (std::move (sharedLibrary))
    {
    }

    ~LibraryInstrument() override
    {
        stopFollowingChoice();
    }

    const Library& getLibrary() const noexcept          { return *library; }

    /** Lets go of entries nothing plays any more. */
    void pruneLoaded()                                  { selection.prune(); }

    /** Follows the choice, then waits: true once the current entry is loaded; false
        at once when it failed or none is chosen, else after timeoutMs. */
    bool waitUntilLoaded (juce::uint32 timeoutMs)
    {
        followChoice();
        return selection.waitForCurrent (timeoutMs);
    }

    /** The current entry's state; while loading, its share read goes to progress;
        when failed, the reason (the entry's, or the library's) goes to error. */
    LoadState getLoadState (float* progress = nullptr, juce::String* error = nullptr) const
    {
        const auto& e = selection.getCurrent();

        if (library->getNumEntries() == 0 || e == nullptr)
        {
            if (error != nullptr)
                *error = library->getError();
            return LoadState::failed;
        }

        if (e->failed.load())
        {
            if (error != nullptr)
                *error = e->error;
            return LoadState::failed;
        }

        if (progress != nullptr)
            *progress = e->progress.load();

        return e->loaded.load() ? LoadState::loaded : LoadState::loading;
    }

protected:
    /** Takes the entry the choice parameter names when it changed, publishes it and
        lets go of what nothing uses. */
    virtual void followChoice() = 0;

    /** Called at the end of the derived constructor (the timer then sees a whole
        instrument). */
    void startFollowingChoice (int intervalMs)          { startTimer (intervalMs); }

    /** Called first by the derived destructor: no more following, and every entry
        is let go. */
    void stopFollowingChoice()
    {
        stopTimer();
        selection.clear();
    }

    std::shared_ptr<Library> library;
    EntrySelection<Entry> selection;

private:
    void timerCallback() override                       { followChoice(); }

    JUCE_DECLARE_NON_COPYABLE (LibraryInstrument)
};

} // namespace builtin::instruments
