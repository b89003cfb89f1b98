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

namespace
{
    /** An output no sync thread serves: the test is the sender, and stalls it by
        not sending. */
    struct CountingOutput : public MidiOutputDevice
    {
        explicit CountingOutput (DeviceManager& dm) : MidiOutputDevice (dm, juce::MidiDeviceInfo ("Counting out", "counting-out")) { enabled = true; }
        juce::String setEnabled (bool b) override   { enabled = b; return {}; }
        void deliver (const juce::MidiMessage& m) override  { sent.push_back (m); }
        std::vector<juce::MidiMessage> sent;
    };

    struct SteadyTempo : MidiSyncBlock::Tempo       // 120 BPM throughout
    {
        double toBeats (double seconds) const override  { return seconds * 2.0; }
        double toTime (double beats) const override     { return beats / 2.0; }
    };
}

// A sync sender that stalls for longer than the queue holds loses nothing: what
// did not fit is queued by the blocks after it resumes, so the whole run arrives
// once and in order.
TEST_F (DeviceFixture, SyncTicksThatDidNotFitWhileTheSenderStalledAreSentLater)
{
    struct Case { const char* what; bool clock, timecode; double stalledSeconds; };
    for (auto c : { Case { "clock", true, false, 60.0 }, Case { "timecode", false, true, 30.0 },
                    Case { "both", true, true, 30.0 } })
    {
        CountingOutput out (devices);
        out.setSendingClock (c.clock);
        if (c.timecode)
            out.flipSendingTimecode();

        SteadyTempo tempo;
        constexpr double blockSeconds = 1.0 / 128.0, totalSeconds = 90.0;     // exact in binary: the block ends fall on whole ticks
        const auto stalledBlocks = (int) std::lround (c.stalledSeconds / blockSeconds);
        const auto totalBlocks = (int) std::lround (totalSeconds / blockSeconds);

        for (int i = 0; i < totalBlocks; ++i)
        {
            MidiSyncBlock b;
            b.startSeconds = i * blockSeconds;
            b.lengthSeconds = blockSeconds;
            b.startClockMs = b.startSeconds * 1000.0;
            b.playing = true;
            b.tempo = &tempo;
            out.generateSync (b);

            if (i >= stalledBlocks)
                out.sendDueSyncMessages (1.0e12);       // resumed: everything queued is due
        }

        const auto ticks = std::count_if (out.sent.begin(), out.sent.end(), [] (auto& m) { return m.isMidiClock(); });
        EXPECT_EQ ((double) ticks, c.clock ? totalSeconds * 2.0 * 24.0 : 0.0) << c.what;

        std::vector<int> pieces;
        for (auto& m : out.sent)
            if (m.isQuarterFrame())
                pieces.push_back (m.getQuarterFrameSequenceNumber());

        EXPECT_EQ ((double) pieces.size(), c.timecode ? totalSeconds * 25.0 * 4.0 : 0.0) << c.what;
        for (size_t i = 1; i < pieces.size(); ++i)
            if (pieces[i] != (pieces[i - 1] + 1) % 8)
            {
                ADD_FAILURE() << c.what << ": quarter frames broken at " << i;
                break;
            }
    }
}

// The MIDI input's meter measures a note on the MIDI thread without taking
// anything from the heap.
TEST_F (DeviceFixture, TheMidiInputsMeterMeasuresANoteWithoutAllocating)
{
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Meter keys").isEmpty());
    auto keys = devices.findMidiInDevice ("Meter keys");
    ASSERT_NE (keys, nullptr);
    LevelMeasurer::Client client;
    keys->levelMeasurer.addClient (client);
    audiothreadguard::allowViolationsInThisTest ("the input takes its listener lock; only the heap is checked here");

    const auto before = audiothreadguard::getCounts().allocations;
    {
        audiothreadguard::AudioThreadScope midiThread;
        keys->handleIncomingMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127));
    }
    EXPECT_EQ (audiothreadguard::getCounts().allocations, before);
    EXPECT_GT (client.getAndClearMidiLevel(), -100.0f) << "the note reached the meter";
    keys->levelMeasurer.removeClient (client);
}
