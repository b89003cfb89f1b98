#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/AudioThreadGuard.h"

using namespace engine;
using namespace devicetest;

namespace
{
    /** An output whose sending can be held up, as a slow driver holds up the sync
        thread: the next message it is given waits inside the send until released. */
    struct HeldUpOutput : public MidiOutputDevice
    {
        explicit HeldUpOutput (DeviceManager& dm) : MidiOutputDevice (dm, juce::MidiDeviceInfo ("Held out", "held-out")) { enabled = true; }
        juce::String setEnabled (bool b) override   { enabled = b; return {}; }

        void deliver (const juce::MidiMessage& m) override
        {
            if (holdNext.exchange (false))
            {
                holding = true;
                released.wait();
            }

            const juce::ScopedLock sl (lock);
            sent.add (m);
        }

        std::vector<juce::MidiMessage> take()
        {
            const juce::ScopedLock sl (lock);
            std::vector<juce::MidiMessage> all (sent.begin(), sent.end());
            sent.clear();
            return all;
        }

        std::atomic<bool> holdNext { false }, holding { false };
        juce::WaitableEvent released { true };
        juce::CriticalSection lock;
        juce::Array<juce::MidiMessage> sent;
    };

    /** Lets a held send go on however the test ends (the sync thread is stopped,
        and waited for, when the device manager goes). */
    struct Release
    {
        ~Release()          { output.released.signal(); }
        HeldUpOutput& output;
    };
}

TEST_F (DeviceFixture, SyncMessagesWorkedOutWhileTheSyncThreadIsBusySendingAllArrive)
{
    openNullDevice();
    edit = Edit::createEmptyEdit (engine);     // 120 BPM, 25 fps
    auto owned = std::make_unique<HeldUpOutput> (devices);
    auto* out = owned.get();
    devices.addMidiOutputDevice (std::move (owned));
    out->setSendingClock (true);
    out->flipSendingTimecode();
    Release release { *out };

    auto& transport = edit->getTransport();
    transport.setPosition (1.0);
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.2; }));

    // The sync thread gets stuck in a send; the audio side plays on, stops, and
    // sees the stop in one more block, all while the sync thread is busy.
    out->holdNext = true;
    ASSERT_TRUE (runUntil ([&] { return out->holding.load(); }));
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.5; }));
    transport.stop (false, false);
    auto played = transport.getPosition() - 1.0;
    runBlocks (1);
    out->released.signal();

    std::vector<juce::MidiMessage> sent;
    auto stopArrived = runUntil ([&]
    {
        for (auto& m : out->take())
            sent.push_back (m);

        return ! sent.empty() && sent.back().isMidiStop();
    }, 10000);
    ASSERT_TRUE (stopArrived) << "the clock's stop was lost";

    // Nothing worked out while the sync thread was busy is missing: the clock ticks
    // 24 a beat over all that was played, the quarter frames run on unbroken.
    auto ticks = std::count_if (sent.begin(), sent.end(), [] (auto& m) { return m.isMidiClock(); });
    EXPECT_NEAR ((double) ticks, played * 2.0 * 24.0, 3.0);

    std::vector<int> pieces;
    for (auto& m : sent)
        if (m.isQuarterFrame())
            pieces.push_back (m.getQuarterFrameSequenceNumber());

    EXPECT_NEAR ((double) pieces.size(), played * 25.0 * 4.0, 6.0);
    for (size_t i = 1; i < pieces.size(); ++i)
        EXPECT_EQ (pieces[i], (pieces[i - 1] + 1) % 8) << i;

    EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [] (auto& m) { return m.isMidiStop(); }), 1);
}
