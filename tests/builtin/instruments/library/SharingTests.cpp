#include "builtin/instruments/library/EntrySelection.h"
#include "builtin/instruments/library/KeysLibrary.h"
#include "tests/builtin/instruments/library/LibraryTestFiles.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace builtin::instruments;
using librarytest::TempFolder;

namespace
{
struct KeysFolder : TempFolder
{
    explicit KeysFolder (int zones = 2, int frames = 4800)
    {
        juce::String list;
        for (int i = 0; i < zones; ++i)
        {
            librarytest::writeWav (folder.getChildFile ("z" + juce::String (i) + ".wav"), frames, 48000.0, 1);
            list << (i > 0 ? "," : "") << "{\"file\":\"z" << i << ".wav\",\"root\":60,\"lo\":0,\"hi\":127,\"vlo\":1,\"vhi\":127}";
        }
        write ("instruments.json", "{\"instruments\":[{\"name\":\"A\",\"zones\":[" + list + "]},{\"name\":\"B\",\"zones\":[" + list
                                       + "]},{\"name\":\"C\",\"zones\":[" + list + "]}]}");
    }
};

bool waitLoaded (const KeysPiano& p)    { return librarytest::waitFor (p); }
} // namespace

TEST (SharedInstrumentLibrary, TwoInstancesShareOneLoadAndTheEntryGoesWithTheLast)
{
    KeysFolder t;
    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", t.folder.getFullPathName());
    const auto before = KeysPiano::live();

    auto first = KeysLibrary::getShared();
    auto second = KeysLibrary::getShared();
    ASSERT_EQ (first, second);
    ASSERT_EQ (first->getError(), "");
    ASSERT_EQ (first->getNumEntries(), 3);

    std::weak_ptr<KeysPiano> watched;
    {
        EntrySelection<KeysPiano> a, b;
        a.select (first->get (1));
        b.select (second->get (1));
        EXPECT_EQ (a.getCurrent(), b.getCurrent());     // one object, one load
        EXPECT_EQ (KeysPiano::live(), before + 1);
        ASSERT_TRUE (waitLoaded (*a.getCurrent()));
        watched = a.getCurrent();

        a.clear();
        EXPECT_FALSE (watched.expired());               // the second still holds it
    }
    EXPECT_TRUE (watched.expired());
    EXPECT_EQ (KeysPiano::live(), before);

    // Asked for again, it is a new object that loads anew.
    // (Whether its load has already finished when get returns is up to the
    // loader thread, so only the new object is checked, not "not loaded yet".)
    auto again = first->get (1);
    EXPECT_EQ (KeysPiano::live(), before + 1);
    EXPECT_TRUE (waitLoaded (*again));
    EXPECT_EQ (first->get (-1), nullptr);
    EXPECT_EQ (first->get (3), nullptr);
}

TEST (SharedInstrumentLibrary, TheLastHolderFreesTheLibraryAndAStopEndsItsLoads)
{
    // Many zones, so that the load is still running when the library goes.
    KeysFolder t (200, 48000);
    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", t.folder.getFullPathName());

    std::shared_ptr<KeysPiano> piano;
    std::weak_ptr<KeysLibrary> watched;
    {
        auto lib = KeysLibrary::getShared();
        watched = lib;
        piano = lib->get (0);
        while (piano->progress.load() == 0.0f && ! piano->loaded.load())
            juce::Thread::sleep (1);
    }
    EXPECT_TRUE (watched.expired());
    // The job stopped at a zone boundary without finishing: neither flag is set.
    EXPECT_FALSE (piano->loaded.load());
    EXPECT_FALSE (piano->failed.load());
    EXPECT_LT (piano->progress.load(), 1.0f);

    // A new library reads the manifest again and loads the piano from the start.
    t.write ("instruments.json", R"({"instruments":[{"name":"Only","zones":[{"file":"z0.wav"}]}]})");
    auto fresh = KeysLibrary::getShared();
    ASSERT_EQ (fresh->getInfos().size(), 1u);
    EXPECT_EQ (fresh->getInfos()[0].name, "Only");
    EXPECT_TRUE (waitLoaded (*fresh->get (0)));
}

// A stand-in entry whose "free" only marks it, so that an audio thread reading an
// entry the message thread let go is seen, not undefined.
struct TestEntry
{
    std::atomic<bool> loaded { true }, failed { false };
    std::atomic<bool> freed { false };
    std::atomic<int> reads { 0 };
};

TEST (SharedInstrumentLibrary, SelectionsWhileRenderingNeverFreeAnEntryInUse)
{
    std::vector<std::unique_ptr<TestEntry>> graveyard;
    std::mutex graveyardLock;
    auto make = [&]
    {
        auto* e = new TestEntry();
        // Half of them load late, as entries still loading do.
        e->loaded = juce::Random::getSystemRandom().nextBool();
        return std::shared_ptr<TestEntry> (e, [&] (TestEntry* dead)
        {
            dead->freed = true;
            const std::lock_guard<std::mutex> l (graveyardLock);
            graveyard.emplace_back (dead);
        });
    };

    EntrySelection<TestEntry> selection;
    std::atomic<bool> stop { false };
    std::atomic<int> faults { 0 }, switches { 0 };

    std::thread audio ([&]
    {
        while (! stop.load())
        {
            if (selection.takeOver (false))
                ++switches;

            for (auto* e : { selection.getPlayed(), selection.getPrevious() })
                if (e != nullptr)
                {
                    if (e->freed.load())
                        ++faults;
                    ++e->reads;
                }

            // The previous entry's notes end after a while.
            if ((switches.load() & 1) == 0)
                selection.previousDone();
        }
    });

    std::vector<std::shared_ptr<TestEntry>> pool { make(), make(), make() };
    std::mt19937 rng (42);

    const auto until = juce::Time::getMillisecondCounter() + 1500;
    for (int i = 0; juce::Time::getMillisecondCounter() < until; ++i)
    {
        if (i % 16 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (50));

        const auto choice = rng() % 4;
        if (choice == 3)
            pool[rng() % 3] = make();    // the library let go of one: a new object next time
        else
            selection.select (pool[choice]);

        if (i % 7 == 0)
            for (auto& e : pool)
                e->loaded = true;

        selection.prune();
        EXPECT_LE (selection.getNumKept(), 4);
    }

    stop = true;
    audio.join();

    EXPECT_EQ (faults.load(), 0);
    EXPECT_GT (switches.load(), 100);
    selection.clear();
    pool.clear();
    EXPECT_EQ (std::count_if (graveyard.begin(), graveyard.end(), [] (auto& e) { return ! e->freed.load(); }), 0);
}

// The shared library of a kind goes when its last holder lets go, on that holder's
// thread, and another thread may have made the next one already: the older one's
// going stops its own loads only.
TEST (SharedInstrumentLibrary, ALibraryGoingAwayLeavesTheLoadsOfANewerOneRunning)
{
    KeysFolder t;
    auto older = std::make_unique<KeysLibrary> (t.folder);
    auto newer = std::make_unique<KeysLibrary> (t.folder);
    ASSERT_EQ (newer->getNumEntries(), 3);
    older.reset();

    const auto entry = newer->get (0);
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (waitLoaded (*entry)) << "the newer library's load was stopped";
    EXPECT_FALSE (entry->failed.load());
}
