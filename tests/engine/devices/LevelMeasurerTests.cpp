// The level meter's clients read (and clear) the highest level since their last read.

#include "tests/engine/model/EngineTestSupport.h"
#include "tests/support/Signals.h"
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

TEST (LevelMeasurer, ClientsComeAndGoWhileAnAudioThreadFeedsIt)
{
    LevelMeasurer m;
    std::atomic<bool> stop { false };
    auto block = testsignals::sine (440.0, 48000.0, 64, 0.5f, 2);

    std::thread audio ([&] { while (! stop) m.processBuffer (block, 0, 64); });

    for (int i = 0; i < 2000; ++i)
    {
        auto client = std::make_unique<LevelMeasurer::Client>();
        m.addClient (*client);
        m.removeClient (*client);
        client.reset();   // freed at once: the audio thread must not touch it any more
    }

    stop = true;
    audio.join();
    SUCCEED();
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
