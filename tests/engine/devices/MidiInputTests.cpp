#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include <thread>
#include "engine/graph/GraphBuilder.h"
#include "engine/graph/InputNodes.h"
#include "platform/DetachedThread.h"

using namespace engine;
using namespace devicetest;

namespace
{
    struct CurveSetting
    {
        CurveSetting (float exponent, int fixed)   { MidiVelocityMapping::setExponent (exponent); MidiVelocityMapping::setFixedVelocity (fixed); }
        ~CurveSetting()                            { MidiVelocityMapping::setExponent (1.0f); MidiVelocityMapping::setFixedVelocity (0); }
    };

    struct Collector : public MidiInputDevice::Listener
    {
        void handleIncomingMidiMessage (const juce::MidiMessage& m) override
        {
            const juce::ScopedLock sl (lock);
            received.add (m);
        }

        juce::CriticalSection lock;
        juce::Array<juce::MidiMessage> received;
    };
}

TEST (VelocityMapping, NoteOnsFollowTheCurveOrTheFixedVelocity)
{
    struct Case { float exponent; int fixed; int in; int out; };
    for (auto c : { Case { 0.6f, 0, 64, 84 }, Case { 1.7f, 0, 64, 40 }, Case { 1.0f, 0, 64, 64 },
                    Case { 1.0f, 1, 90, 1 }, Case { 1.0f, 127, 5, 127 }, Case { 0.6f, 0, 1, 7 }, Case { 1.7f, 0, 1, 1 } })
    {
        CurveSetting curve (c.exponent, c.fixed);
        auto mapped = MidiVelocityMapping::apply (juce::MidiMessage::noteOn (3, 60, (juce::uint8) c.in));
        EXPECT_EQ ((int) mapped.getVelocity(), c.out) << c.exponent << " " << c.fixed << " " << c.in;
        EXPECT_EQ (mapped.getChannel(), 3);
        EXPECT_EQ (mapped.getNoteNumber(), 60);
        EXPECT_EQ (MidiVelocityMapping::getLastVelocities().raw, c.in);
        EXPECT_EQ (MidiVelocityMapping::getLastVelocities().mapped, c.out);
    }

    // Note-offs (a note-on of velocity 0 among them) and other messages pass as they are.
    CurveSetting curve (0.6f, 100);
    for (auto m : { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64),
                    juce::MidiMessage::controllerEvent (1, 7, 64) })
        EXPECT_EQ (MidiVelocityMapping::apply (m).getDescription(), m.getDescription());
}

// The settings window polls the last pair while notes keep arriving on a MIDI
// thread: every pair it reads must be one note's input with that note's output.
TEST (VelocityMapping, TheLastPairIsReadAsOneNoteWroteIt)
{
    CurveSetting curve (1.7f, 0);
    const int soft = 30, loud = 100;
    const MidiVelocityMapping::NoteVelocities softPair { soft, MidiVelocityMapping::map (soft) },
                                              loudPair { loud, MidiVelocityMapping::map (loud) };
    ASSERT_NE (softPair.mapped, loudPair.mapped);
    ASSERT_NE (softPair.raw, softPair.mapped);

    MidiVelocityMapping::apply (juce::MidiMessage::noteOn (1, 60, (juce::uint8) soft));
    std::atomic<bool> stop { false };
    std::thread midiThread ([&]
    {
        const auto softOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) soft);
        const auto loudOn = juce::MidiMessage::noteOn (1, 62, (juce::uint8) loud);
        while (! stop.load())
        {
            MidiVelocityMapping::apply (loudOn);
            MidiVelocityMapping::apply (softOn);
        }
    });

    // Reads until the pair has changed under the reader many times (however
    // seldom the writer gets a core), with a generous limit so that a writer
    // that never runs fails the test instead of hanging it.
    int changes = 0, torn = 0;
    auto previous = MidiVelocityMapping::getLastVelocities();
    const auto limit = juce::Time::getMillisecondCounterHiRes() + 120000.0;
    while (changes < 20000 && juce::Time::getMillisecondCounterHiRes() < limit)
    {
        for (int i = 0; i < 1000; ++i)
        {
            const auto now = MidiVelocityMapping::getLastVelocities();
            const bool isSoft = now.raw == softPair.raw && now.mapped == softPair.mapped;
            const bool isLoud = now.raw == loudPair.raw && now.mapped == loudPair.mapped;
            if (! isSoft && ! isLoud)
                ++torn;
            if (now.raw != previous.raw || now.mapped != previous.mapped)
                ++changes;
            previous = now;
        }
    }
    stop.store (true);
    midiThread.join();

    EXPECT_GE (changes, 20000) << "the MIDI thread hardly ran";
    EXPECT_EQ (torn, 0) << "pairs read that no note wrote";
}

TEST_F (DeviceFixture, VirtualInputsFeedListenersAndKeyboardStateWithMappedVelocities)
{
    EXPECT_TRUE (devices.createVirtualMidiDevice ("Test keys").isEmpty());
    EXPECT_FALSE (devices.createVirtualMidiDevice ("Test keys").isEmpty()) << "names are unique";
    auto keys = devices.findMidiInDevice ("Test keys");
    ASSERT_NE (keys, nullptr);

    CurveSetting curve (0.6f, 0);
    Collector collector;
    keys->addListener (&collector);
    keys->addListener (&collector);

    // Several threads may play into one input at once.
    platform::launchDetached ([keys] { keys->handleIncomingMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64)); });
    keys->handleIncomingMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 10));
    ASSERT_TRUE (DeviceFixture::runUntil ([&] { const juce::ScopedLock sl (collector.lock); return collector.received.size() == 2; }));

    EXPECT_TRUE (keys->keyboardState.isNoteOn (1, 60));
    {
        const juce::ScopedLock sl (collector.lock);
        for (auto& m : collector.received)
            if (m.isNoteOn())
                EXPECT_EQ ((int) m.getVelocity(), 84);
    }

    keys->removeListener (&collector);
    keys->handleIncomingMidiMessage (juce::MidiMessage::noteOff (1, 60));
    EXPECT_FALSE (keys->keyboardState.isNoteOn (1, 60));
    EXPECT_EQ (collector.received.size(), 2) << "a removed listener hears nothing more";

    devices.deleteVirtualMidiDevice ("Test keys");
    EXPECT_EQ (devices.findMidiInDevice ("Test keys"), nullptr);
}

TEST_F (DeviceFixture, PhraseFromAVirtualInputIsRecordedAsAClip)
{
    openNullDevice();
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Phrase keys").isEmpty());
    auto keys = devices.findMidiInDevice ("Phrase keys");
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 0);

    edit = Edit::createEmptyEdit (engine);
    auto* track = addTrack ("Keys");
    auto* instance = edit->getEditInputDevices().getInstanceFor (*keys);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->setTarget (track->itemID, true).wasOk());
    instance->setRecordingEnabled (track->itemID, true);

    CurveSetting curve (0.6f, 0);
    auto& transport = edit->getTransport();
    transport.setPosition (1.0);
    transport.record (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.2; }));

    // A driver stamps each message with the clock as it arrived: here a part of the
    // way into the block the device has just run, which played the timeline up to
    // where the transport is now.
    auto* device = nullDevice();
    const auto blockSeconds = devices.getBlockSize() / devices.getSampleRate();

    struct Stamp { double heardAt, slack; };
    auto send = [&] (juce::MidiMessage m, double partOfBlock)
    {
        auto startMs = device->getLastBlockStartMs();
        m.setTimeStamp (startMs * 0.001 + partOfBlock * blockSeconds);
        keys->handleIncomingMidiMessage (m);

        // The engine reads the clock of the block as it starts: somewhere between these
        // two, which leaves that much room below the place.
        return Stamp { transport.getPosition() - (1.0 - partOfBlock) * blockSeconds,
                       (device->getLastBlockEndMs() - startMs) * 0.001 };
    };

    struct Played { int note, velocity, mappedVelocity, heldBlocks; double onPart, offPart; Stamp on {}, off {}; };
    std::vector<Played> phrase { { 60, 64, 84, 13, 0.25, 0.5 }, { 64, 127, 127, 9, 0.75, 0.1 }, { 67, 1, 7, 17, 0.4, 0.9 } };

    for (auto& p : phrase)
    {
        p.on = send (juce::MidiMessage::noteOn (1, p.note, (juce::uint8) p.velocity), p.onPart);
        runBlocks (p.heldBlocks);
        p.off = send (juce::MidiMessage::noteOff (1, p.note), p.offPart);
        runBlocks (5);
    }

    stopTransport();

    ASSERT_EQ (track->getNumClips(), 1);
    auto* clip = dynamic_cast<MidiClip*> (track->getClip (0));
    ASSERT_NE (clip, nullptr);
    EXPECT_NEAR (clip->getPosition().getStart(), 1.0, 1.0e-9);

    auto notes = clip->getSequence().getNotes();
    ASSERT_EQ (notes.size(), phrase.size());
    auto& tempo = edit->getTempoSequence();
    auto clipBeat = tempo.toBeats (clip->getPosition().getStart());

    // Live MIDI is placed by its time stamp, not by the block it came in.
    auto expectPlaced = [] (double at, Stamp s, size_t i, const char* what)
    {
        EXPECT_LE (at, s.heardAt + 1.0e-9) << what << " " << i;
        EXPECT_GE (at, s.heardAt - s.slack - 1.0e-9) << what << " " << i;
    };

    for (size_t i = 0; i < phrase.size(); ++i)
    {
        EXPECT_EQ (notes[i].noteNumber, phrase[i].note);
        EXPECT_EQ (notes[i].velocity, phrase[i].mappedVelocity);
        expectPlaced (tempo.toTime (clipBeat + notes[i].startBeat), phrase[i].on, i, "start");
        expectPlaced (tempo.toTime (clipBeat + notes[i].startBeat + notes[i].lengthInBeats), phrase[i].off, i, "end");
    }
}

TEST_F (DeviceFixture, InjectedLiveMidiComesOutOfTheTracksLiveNodeWithItsSource)
{
    edit = Edit::createEmptyEdit (engine);
    auto* track = edit->getAudioTracks()[0];
    auto source = createUniqueMPESourceID();
    EXPECT_NE (source, createUniqueMPESourceID());

    auto liveNodesIn = [] (graph::PlaybackGraph& g)
    {
        std::vector<graph::LiveMidiInputNode*> found;
        for (auto& n : g.getNodes())
            if (auto* live = dynamic_cast<graph::LiveMidiInputNode*> (n.get()))
                found.push_back (live);
        return found;
    };

    graph::GraphBuildOptions options;
    EXPECT_TRUE (liveNodesIn (*graph::buildPlaybackGraph (*edit, options)).empty()) << "no live node before anything plays";

    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 90), source);
    track->injectLiveMidiMessage (juce::MidiMessage::allNotesOff (2), source);
    auto g = graph::buildPlaybackGraph (*edit, options);
    auto live = liveNodesIn (*g);
    ASSERT_EQ (live.size(), 1u);

    graph::ProcessContext pc;
    pc.numSamples = 256;
    g->process (pc);
    auto& midi = live[0]->getMidiOutput();
    ASSERT_EQ (midi.size(), 2);
    EXPECT_TRUE (midi[0].isNoteOn());
    EXPECT_EQ (midi[0].getNoteNumber(), 62);
    EXPECT_TRUE (midi[1].isAllNotesOff());
    EXPECT_EQ (midi[1].mpeSourceID, source);

    g->process (pc);
    EXPECT_EQ (live[0]->getMidiOutput().size(), 0) << "each message is played once";

    options.forRendering = true;
    EXPECT_TRUE (liveNodesIn (*graph::buildPlaybackGraph (*edit, options)).empty()) << "renders leave live input out";
}

namespace
{
    /** A system port without the system: open as far as the engine can tell. */
    struct FakePort : public PhysicalMidiInputDevice
    {
        FakePort (DeviceManager& dm) : PhysicalMidiInputDevice (dm, juce::MidiDeviceInfo ("Fake port", "fake-port")) { enabled = true; }
    };
}

TEST_F (DeviceFixture, MachineControlDrivesTheFocusedEditOnlyFromAPortThatAcceptsIt)
{
    openNullDevice();
    edit = Edit::createEmptyEdit (engine);
    ui->focusedEdit = edit.get();
    auto& transport = edit->getTransport();
    auto port = std::make_shared<FakePort> (devices);
    auto virtualKeys = std::make_shared<VirtualMidiInputDevice> (devices, "Keys");
    auto mmc = [] (juce::MidiMessage::MidiMachineControlCommand c) { return juce::MidiMessage::midiMachineControlCommand (c); };

    EXPECT_FALSE (port->isAcceptingMMC());
    port->handleIncomingMidiMessage (mmc (juce::MidiMessage::mmc_play));
    virtualKeys->handleIncomingMidiMessage (mmc (juce::MidiMessage::mmc_play));
    handlePendingMessages();
    EXPECT_FALSE (transport.isPlaying());

    port->setAcceptingMMC (true);
    port->handleIncomingMidiMessage (mmc (juce::MidiMessage::mmc_play));
    handlePendingMessages();
    EXPECT_TRUE (transport.isPlaying());
    port->handleIncomingMidiMessage (mmc (juce::MidiMessage::mmc_stop));
    handlePendingMessages();
    EXPECT_FALSE (transport.isPlaying());

    // A device that has gone by the time its message is handled does nothing.
    port->handleIncomingMidiMessage (mmc (juce::MidiMessage::mmc_play));
    port.reset();
    handlePendingMessages();
    EXPECT_FALSE (transport.isPlaying());
    ui->focusedEdit = nullptr;
}

namespace
{
    /** An output the program makes: what it would put on the wire is kept. */
    struct FakeOutput : public MidiOutputDevice
    {
        explicit FakeOutput (DeviceManager& dm) : MidiOutputDevice (dm, juce::MidiDeviceInfo ("Fake out", "fake-out")) { enabled = true; }
        juce::String setEnabled (bool b) override   { enabled = b; return {}; }

        void deliver (const juce::MidiMessage& m) override
        {
            const juce::ScopedLock sl (lock);
            sent.add (m);
        }

        juce::Array<juce::MidiMessage> take()
        {
            const juce::ScopedLock sl (lock);
            auto all = sent;
            sent.clear();
            return all;
        }

        juce::CriticalSection lock;
        juce::Array<juce::MidiMessage> sent;
    };
}

TEST_F (DeviceFixture, OutputsSendClockAndTimecodeThatFollowThePlayhead)
{
    openNullDevice();
    edit = Edit::createEmptyEdit (engine);     // 120 BPM, 25 fps, no timecode offset
    auto owned = std::make_unique<FakeOutput> (devices);
    auto* out = owned.get();
    devices.addMidiOutputDevice (std::move (owned));
    out->setSendingClock (true);
    out->flipSendingTimecode();

    auto& transport = edit->getTransport();
    transport.setPosition (1.0);
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.5; }));
    transport.stop (false, false);
    auto played = transport.getPosition() - 1.0;

    // The audio side sees the stop in its next block and queues the clock's stop
    // last; the sync thread sends what is queued in order, each message when due.
    runBlocks (1);
    std::vector<juce::MidiMessage> sent;
    ASSERT_TRUE (runUntil ([&]
    {
        for (auto& m : out->take())
            sent.push_back (m);

        return ! sent.empty() && sent.back().isMidiStop();
    }));

    std::vector<juce::MidiMessage> clockMessages, quarterFrames, fullFrames;
    for (auto& m : sent)
    {
        if (m.isQuarterFrame())         quarterFrames.push_back (m);
        else if (m.isFullFrame())       fullFrames.push_back (m);
        else                            clockMessages.push_back (m);
    }

    // Clock: where the song is (beat 2 = sixteenth 8), continue, 24 a beat, stop.
    ASSERT_GE (clockMessages.size(), 3u);
    EXPECT_TRUE (clockMessages[0].isSongPositionPointer());
    EXPECT_EQ (clockMessages[0].getSongPositionPointerMidiBeat(), 8);
    EXPECT_TRUE (clockMessages[1].isMidiContinue());
    EXPECT_TRUE (clockMessages.back().isMidiStop());
    auto ticks = std::count_if (clockMessages.begin(), clockMessages.end(), [] (auto& m) { return m.isMidiClock(); });
    EXPECT_NEAR ((double) ticks, played * 2.0 * 24.0, 3.0);

    // Timecode: a full frame at the start, then four quarter frames a frame in order.
    ASSERT_EQ (fullFrames.size(), 1u);
    int h, m, s, f;
    juce::MidiMessage::SmpteTimecodeType type;
    fullFrames[0].getFullFrameParameters (h, m, s, f, type);
    EXPECT_EQ (type, juce::MidiMessage::fps25);
    EXPECT_EQ (h * 3600 + m * 60 + s, 1);
    EXPECT_EQ (f, 0);
    EXPECT_NEAR ((double) quarterFrames.size(), played * 25.0 * 4.0, 6.0);

    for (size_t i = 1; i < quarterFrames.size(); ++i)
        EXPECT_EQ (quarterFrames[i].getQuarterFrameSequenceNumber(), (quarterFrames[i - 1].getQuarterFrameSequenceNumber() + 1) % 8);

    // A whole run of eight spells the time it started on.
    for (size_t i = 0; i + 8 <= quarterFrames.size(); ++i)
    {
        if (quarterFrames[i].getQuarterFrameSequenceNumber() != 0)
            continue;

        int v[8];
        for (int k = 0; k < 8; ++k)
            v[k] = quarterFrames[i + (size_t) k].getQuarterFrameValue();

        auto frames = v[0] | (v[1] << 4), secs = v[2] | (v[3] << 4), mins = v[4] | (v[5] << 4), hours = v[6] | ((v[7] & 1) << 4);
        EXPECT_EQ ((v[7] >> 1) & 3, 1) << "25 fps";
        auto seconds = hours * 3600 + mins * 60 + secs + frames / 25.0;
        EXPECT_GE (seconds, 1.0);
        EXPECT_LE (seconds, 1.0 + played + 0.1);
        break;
    }
}

TEST_F (DeviceFixture, MachineControlFromAThreadThatMustNotWaitCostsItNoMoreThanAnyOtherMessage)
{
    // A MIDI input's thread takes the same locks for every message (its
    // listeners'); asking the message thread for machine control must add no
    // allocation and no lock to that.
    openNullDevice();
    edit = Edit::createEmptyEdit (engine);
    ui->focusedEdit = edit.get();
    auto port = std::make_shared<FakePort> (devices);
    port->setAcceptingMMC (true);
    const auto play = juce::MidiMessage::midiMachineControlCommand (juce::MidiMessage::mmc_play);
    const juce::uint8 otherBytes[] = { 0xf0, 0x7f, 0x7f, 0x05, 0x02, 0xf7 };   // a sysex that is no command
    const juce::MidiMessage other (otherBytes, (int) sizeof (otherBytes));
    ASSERT_FALSE (other.isMidiMachineControlMessage());

    auto costOf = [&port] (const juce::MidiMessage& m)
    {
        audiothreadguard::Counts before, after;
        std::thread input ([&]
        {
            audiothreadguard::AudioThreadScope watched;
            before = audiothreadguard::getCounts();
            port->handleIncomingMidiMessage (m);
            after = audiothreadguard::getCounts();
        });
        input.join();
        return std::pair { after.allocations - before.allocations, after.locks - before.locks };
    };

    costOf (other);   // whatever is made once, on the first message
    const auto otherCost = costOf (other);
    const auto commandCost = costOf (play);
    audiothreadguard::reset();   // the listeners' lock is not what this test is about

    EXPECT_EQ (commandCost.first, otherCost.first) << "allocations";
    EXPECT_EQ (commandCost.second, otherCost.second) << "locks";

    EXPECT_FALSE (edit->getTransport().isPlaying());
    devices.getMessageThreadCalls().runPending();
    EXPECT_TRUE (edit->getTransport().isPlaying());
    edit->getTransport().stop (false, false);
    ui->focusedEdit = nullptr;
}
