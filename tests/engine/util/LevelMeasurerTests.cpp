// The level meter's clients read (and clear) the highest level since their last read.

#include "engine/util/LevelMeasurer.h"
#include "tests/support/Signals.h"
#include <gtest/gtest.h>
#include <thread>

using namespace engine;

TEST (LevelMeasurer, ClientsHoldTheHighestLevelUntilRead)
{
    LevelMeasurer m;
    LevelMeasurer::Client a, b;
    EXPECT_EQ (a.getAndClearAudioLevel (0), -100.0f);

    m.addClient (a);
    auto loud = testsignals::sine (440.0, 48000.0, 480, 0.5f, 2);
    auto quiet = testsignals::sine (440.0, 48000.0, 480, 0.05f, 2);
    m.processBuffer (loud, 0, 480);
    m.addClient (b);
    m.processBuffer (quiet, 0, 480);

    EXPECT_NEAR (a.getAndClearAudioLevel (0), -6.02f, 0.05f);    // the louder block
    EXPECT_NEAR (b.getAndClearAudioLevel (1), -26.02f, 0.05f);   // b joined after it
    EXPECT_EQ (a.getAndClearAudioLevel (0), -100.0f);            // cleared by the read
    EXPECT_EQ (a.getNumChannelsUsed(), 2);

    m.removeClient (a);
    m.processBuffer (loud, 0, 480);
    EXPECT_EQ (a.getAndClearAudioLevel (0), -100.0f);
    EXPECT_NEAR (b.getAndClearAudioLevel (0), -6.02f, 0.05f);
    m.removeClient (b);
}

TEST (LevelMeasurer, ARemovedClientIsNeverTouchedAgainWhileAnAudioThreadFeedsIt)
{
    // A client that comes and goes is read again after it has gone, while the audio
    // thread keeps feeding: a level or channel count written into it then is a write
    // into a client that its owner could already have freed. The other slots are
    // taken, so the client is fed last in a block, by a block that may be half-way.
    LevelMeasurer m;
    std::vector<std::unique_ptr<LevelMeasurer::Client>> others;

    for (int i = 0; i < 31; ++i)
    {
        others.push_back (std::make_unique<LevelMeasurer::Client>());
        m.addClient (*others.back());
    }

    std::atomic<bool> stop { false };
    std::atomic<juce::int64> blocks { 0 };
    auto block = testsignals::sine (440.0, 48000.0, 64, 0.5f, 8);

    std::thread audio ([&]
    {
        while (! stop)
        {
            m.processBuffer (block, 0, 64);
            blocks.fetch_add (1);
            std::this_thread::yield();      // lets the test in at once where they share a core
        }
    });

    auto waitForBlocks = [&] (int n)
    {
        for (auto until = blocks.load() + n; blocks.load() < until;)
            std::this_thread::yield();
    };

    int heardAfterRemoval = 0, neverFed = 0, neverHeard = 0;
    LevelMeasurer::Client client;

    for (int i = 0; i < 20000; ++i)
    {
        m.addClient (client);

        // Removed while the audio thread is at it, not before it has started.
        for (auto until = blocks.load() + 1000; client.getNumChannelsUsed() == 0;)
        {
            if (blocks.load() > until)
            {
                ++neverFed;
                break;
            }

            std::this_thread::yield();
        }

        m.removeClient (client);
        client.setNumChannelsUsed (0);

        for (int ch = 0; ch < LevelMeasurer::Client::maxNumChannels; ++ch)
            client.getAndClearAudioLevel (ch);

        waitForBlocks (2);
        bool heard = client.getNumChannelsUsed() != 0;

        for (int ch = 0; ch < LevelMeasurer::Client::maxNumChannels; ++ch)
            heard = client.getAndClearAudioLevel (ch) > -100.0f || heard;

        heardAfterRemoval += heard ? 1 : 0;
    }

    stop = true;
    audio.join();

    for (auto& o : others)
        neverHeard += o->getAndClearAudioLevel (7) > -7.0f ? 0 : 1;

    EXPECT_EQ (heardAfterRemoval, 0);
    EXPECT_EQ (neverFed, 0) << "an added client is fed";
    EXPECT_EQ (neverHeard, 0) << "the clients that stay are fed";

    for (auto& o : others)
        m.removeClient (*o);
}

TEST (LevelMeasurer, AMeasurerThatGoesForgetsItsClients)
{
    LevelMeasurer::Client c;
    {
        LevelMeasurer m;
        m.addClient (c);
    }
    EXPECT_EQ (c.getAndClearAudioLevel (0), -100.0f);
}
