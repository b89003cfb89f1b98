#pragma once

// What the four kinds of instrument library share: one library object per kind
// for the whole process (made by the first instance, freed with the last), its
// entries (a piano, a section, a kit, a guitar) each loaded once in the
// background on the kind's pool of two threads and shared by every instance
// that selects it, and freed when the last holder lets go.
//
// An entry's audio is touched by the audio thread only after it has seen the
// entry's `loaded` flag, which the load job sets last.

#include "builtin/instruments/library/LibraryFolder.h"
#include "builtin/instruments/library/LoaderPool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace builtin::instruments
{

/** Counts the live objects of a type (the tests see an entry freed by it). */
template <typename T>
struct LiveCount
{
    LiveCount() noexcept                        { ++counter(); }
    LiveCount (const LiveCount&) noexcept       { ++counter(); }
    LiveCount& operator= (const LiveCount&) = default;
    ~LiveCount()                                { --counter(); }

    /** Any thread. */
    static int live() noexcept                  { return counter().load(); }

private:
    static std::atomic<int>& counter() noexcept { static std::atomic<int> c { 0 }; return c; }
};

/** The load state every entry carries. */
struct EntryLoadState
{
    std::atomic<bool> loaded { false };   // set once every zone's audio is in memory
    std::atomic<bool> failed { false };   // a zone could not be read; loaded then never comes
    std::atomic<float> progress { 0.0f }; // share of zones read
    juce::String error;                   // written before failed is set
    juce::int64 memory = 0;               // bytes of the zones' arrays, written before loaded is set

    EntryLoadState() = default;
    EntryLoadState (const EntryLoadState&) noexcept {}   // a copy is a new, unloaded entry
    EntryLoadState& operator= (const EntryLoadState&) = delete;
};

/** The body every load job runs: reads zone after zone while the kind's stop flag
    stays clear; readZone(i, error) returns the bytes read, or -1 with the error
    text. Sets progress, then failed (with the text) or the memory and loaded. */
void runLoad (EntryLoadState&, int numZones, const std::atomic<bool>& stop, bool progressOverAtLeastOne,
              const std::function<juce::int64 (int, juce::String&)>& readZone);

/** A fresh format manager with the formats every reader of outside audio
    registers (their headers screened first), as every load job starts with. */
std::unique_ptr<juce::AudioFormatManager> makeFormatManager();

/** The per-kind library: folder, error text, the entries' loader pool and the
    weak list of the entries in memory. Derived classes read their manifest in
    their constructor and fill `numEntries`; makeEntry gives a new, unloaded entry
    object for number n, and the static `Entry::load (folder, entry, stop)` is the
    job that fills it (stop: set when the library goes). Message thread, except as said. */
template <typename Entry>
class EntryLibrary
{
public:
    explicit EntryLibrary (const LibraryKind& k)
        : kind (k), pool (std::make_unique<LoaderPool> (k.poolName, 2))
    {
    }

    virtual ~EntryLibrary()
    {
        // Jobs hold the folder, their entry and this library's stop flag, never the
        // library: entries live on in the plug-ins that hold them. The flag is this
        // library's own: the next library of the kind may already be loading (made
        // by another thread once this one's last holder let go), and its jobs go on.
        stopping->store (true);
        pool.reset();
    }

    const juce::File& getFolder() const noexcept        { return folder; }
    /** Empty when the manifest gave at least one entry. */
    const juce::String& getError() const noexcept       { return error; }
    int getNumEntries() const noexcept                  { return (int) entries.size(); }

    /** Any thread but the audio thread: entry n, loading it on first use (the
        reference comes back at once, before the load ends); empty for a number
        outside the list. */
    std::shared_ptr<Entry> get (int n)
    {
        if (n < 0 || n >= getNumEntries())
            return {};

        const std::lock_guard<std::mutex> l (lock);

        if (auto alive = entries[(size_t) n].lock())
            return alive;

        auto entry = makeEntry (n);
        entries[(size_t) n] = entry;

        pool->addJob ([f = folder, entry, stop = stopping]
                     {
                         Entry::load (f, *entry, *stop);
                     });
        return entry;
    }

    /** Any thread: load jobs waiting or running (for the tests). */
    int getNumJobs() const                              { return pool->getNumJobs(); }

protected:
    /** Called by the derived constructor when the manifest has been read. */
    void setUp (juce::File libraryFolder, juce::String errorText, int numEntries)
    {
        folder = std::move (libraryFolder);
        error = std::move (errorText);
        entries.assign ((size_t) numEntries, {});
    }

    virtual std::shared_ptr<Entry> makeEntry (int n) const = 0;

    /** The process-wide slot of one kind: a spin lock and a weak reference. The
        manifest is read under the lock, so a second caller waits for the first. */
    template <typename Library>
    static std::shared_ptr<Library> sharedOf()
    {
        static juce::SpinLock slotLock;
        static std::weak_ptr<Library> slot;

        const juce::SpinLock::ScopedLockType l (slotLock);

        if (auto alive = slot.lock())
            return alive;

        auto made = std::make_shared<Library>();
        slot = made;
        return made;
    }

private:
    const LibraryKind& kind;
    juce::File folder;
    juce::String error;
    std::mutex lock;                                 // guards entries
    std::vector<std::weak_ptr<Entry>> entries;
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>> (false);
    std::unique_ptr<LoaderPool> pool;
};

} // namespace builtin::instruments
