// Building an Edit on the background loader while the message thread goes on.

#include "EngineTestSupport.h"

using namespace engine;

namespace
{
// Starts loads through EditLoader and waits for them on the message thread while the work goes on
// elsewhere. The completion callback passes the finished Edit, or null after a cancel, back
// through locals shared by both threads, so these are atomics or guarded by a lock. Each test
// polls the handle with a time limit, then counts the completions.
struct Loader : public enginetest::EngineFixture
{
    juce::ValueTree bigEditState (int numTracks)
    {
        // The empty state already holds one track, so the loaded Edit has numTracks + 1 audio
        // tracks and the ones added here start at index 1.
        auto edit = Edit::createEmptyEditState();
        for (int t = 0; t < numTracks; ++t)
        {
            auto track = Track::createState (IDs::TRACK, "T" + juce::String (t));
            track.appendChild (Plugin::create ("volume"), nullptr);
            for (int c = 0; c < 20; ++c)
            {
                juce::ValueTree clip (IDs::AUDIOCLIP);
                // Clips start 2 s apart and last 1.5 s, so neighbours never overlap.
                clip.setProperty (IDs::start, c * 2.0, nullptr);
                clip.setProperty (IDs::length, 1.5, nullptr);
                track.appendChild (clip, nullptr);
            }
            edit.appendChild (track, nullptr);
        }
        return edit;
    }
};
} // namespace

TEST_F (Loader, LoadsInTheBackgroundWithProgressAndOneCompletion)
{
    std::atomic<int> completions { 0 };
    // Starts as true, the failing value, so the check below passes only if the callback ran and
    // cleared it.
    std::atomic<bool> completedOnMessageThread { true };
    std::unique_ptr<Edit> loaded;
    juce::CriticalSection lock;

    Edit::Options o { engine, bigEditState (40) };
    auto handle = EditLoader::loadEdit (o, [&] (std::unique_ptr<Edit> e)
    {
        completedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        const juce::ScopedLock sl (lock);
        loaded = std::move (e);
        // Counted after the Edit has been stored, so a count of 1 means that loaded is already
        // filled in.
        ++completions;
    });

    ASSERT_NE (handle, nullptr);
    auto start = juce::Time::getMillisecondCounter();
    float lastProgress = 0.0f;
    bool progressWentBackwards = false;

    // The counter is an unsigned 32-bit value, so the subtraction still gives the elapsed time if
    // it wraps. The 20 s limit turns a stuck load into a failure.
    while (! handle->isFinished() && juce::Time::getMillisecondCounter() - start < 20000)
    {
        auto p = handle->getProgress();
        progressWentBackwards = progressWentBackwards || p < lastProgress;
        lastProgress = p;
        runMessageLoop (5);
    }

    ASSERT_TRUE (handle->isFinished());
    // A further 20 ms of messages gives a second, unwanted completion the chance to arrive before
    // the count is checked.
    runMessageLoop (20);
    EXPECT_EQ (completions.load(), 1);
    EXPECT_FALSE (completedOnMessageThread.load());
    EXPECT_FALSE (progressWentBackwards);
    EXPECT_FLOAT_EQ (handle->getProgress(), 1.0f);

    const juce::ScopedLock sl (lock);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getAudioTracks().size(), 41);
    EXPECT_EQ (loaded->getAudioTracks()[1]->getNumClips(), 20);
    EXPECT_FALSE (loaded->isLoading());

    // The Edit is now the message thread's: it changes and notifies as usual.
    loaded->getAudioTracks()[1]->setName ("renamed");
    EXPECT_EQ (loaded->getAudioTracks()[1]->getName(), "renamed");
    handle.reset();
    loaded.reset();
}

TEST_F (Loader, ACancelledLoadCompletesWithNothing)
{
    std::atomic<int> completions { 0 };
    std::atomic<bool> gotEdit { false };

    Edit::Options o { engine, bigEditState (5) };
    // The load is told to stop in two ways, by this option from its very start and by cancel() on
    // the handle. Still the callback must come once, with a null Edit, so that a waiting caller is
    // released.
    o.shouldStopLoading = [] { return true; };
    auto handle = EditLoader::loadEdit (o, [&] (std::unique_ptr<Edit> e) { gotEdit = e != nullptr; ++completions; });
    handle->cancel();

    auto start = juce::Time::getMillisecondCounter();
    while (! handle->isFinished() && juce::Time::getMillisecondCounter() - start < 10000)
        runMessageLoop (5);

    EXPECT_EQ (completions.load(), 1);
    EXPECT_FALSE (gotEdit.load());
}
