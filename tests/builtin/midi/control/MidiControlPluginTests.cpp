// The MIDI control channel's processor, driven block by block through
// applyToBuffer on a thread the audio-thread guard watches: the controls sent as
// controllers on the output channel, every message re-channelled, incoming
// controllers moving the controls (and swallowed while the user or the plug-in
// owns a control), the moves handed to the Session while playing, the latch of
// recording, and the saved state.

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"

#include <tuple>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;     // 10 ms

/** One message as it left a block. */
struct Out
{
    enum Kind { note, cc, other } kind = other;
    int channel = 0, number = 0, value = 0;
    double time = 0.0;

    // The time is left out of the comparison, so expected messages can be written without one.
    // Comparing two vectors still checks the order in which messages left.
    bool operator== (const Out& o) const
    {
        return std::tie (kind, channel, number, value) == std::tie (o.kind, o.channel, o.number, o.value);
    }
};

// Lets GoogleTest print a mismatch in words. It has to stay in the namespace of Out to be found by
// argument-dependent lookup, and it shows the time even though equality ignores it.
std::ostream& operator<< (std::ostream& s, const Out& o)
{
    return s << (o.kind == Out::note ? "note" : o.kind == Out::cc ? "cc" : "other")
             << " ch " << o.channel << " #" << o.number << " = " << o.value << " at " << o.time;
}

Out cc (int channel, int number, int value)     { return { Out::cc, channel, number, value }; }
Out noteOn (int channel, int number, int vel)   { return { Out::note, channel, number, vel }; }

// Drives one plug-in as an engine would: block() plays the audio thread, while set() and direct
// calls to handleAsyncUpdate() play the message thread, all in turn on the test's own thread.
// blockIndex is the clock, and it advances for stopped blocks too.
struct MidiControl : public ::testing::Test
{
    MidiControl()
    {
        host.manager.createBuiltInType<TolvaMidiControlPlugin>();
        plugin = dynamic_cast<TolvaMidiControlPlugin*> (host.makePlugin (TolvaMidiControlPlugin::xmlTypeName).get());
        // The sample rate and block size have to be known before the first block. The message
        // array is given its room here, outside the guarded scope.
        plugin->baseClassInitialise ({ 0.0, rate, blockSize });
        midi.reserve (256);
    }

    /** One block at `blockIndex` (edit time blockIndex x 10 ms); returns what left it. */
    std::vector<Out> block (std::vector<juce::MidiMessage> in = {}, bool playing = true)
    {
        midi.clear();

        for (auto& m : in)
            midi.addMidiMessage (m, m.getTimeStamp(), 5);

        // Messages the plug-in adds must take the source of those already in the block, 5 here.
        // With an empty block there is none to take, and 0 is expected.
        const int source = in.empty() ? 0 : 5;

        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &midi;
        // Each range starts where the last one ended. Block 3, for example, covers 1440 / 48000 =
        // 0.03 s to 0.04 s.
        rc.editTime = engine::TimeRange (blockIndex * blockSize / rate, (blockIndex + 1) * blockSize / rate);
        rc.isPlaying = playing;
        ++blockIndex;

        {
            // Just the call under test is guarded; building the input and collecting the results
            // may allocate freely.
            audiothreadguard::AudioThreadScope audioThread;
            plugin->applyToBuffer (rc);
        }

        std::vector<Out> out;

        for (auto& m : midi)
        {
            EXPECT_EQ (m.mpeSourceID, source) << "every message keeps or takes the block's source";
            Out o;
            o.kind = m.isNoteOnOrOff() ? Out::note : m.isController() ? Out::cc : Out::other;
            o.channel = m.getChannel();
            o.number = m.isNoteOnOrOff() ? m.getNoteNumber() : m.isController() ? m.getControllerNumber() : 0;
            o.value = m.isNoteOnOrOff() ? (int) m.getVelocity() : m.isController() ? m.getControllerValue() : 0;
            o.time = m.getTimeStamp();
            out.push_back (o);
        }

        return out;
    }

    /** Blocks until the first one that sends nothing of its own. */
    void settle()
    {
        // Two fixed blocks: the first lets out the faders sent when playback starts and anything a
        // changed channel or number causes, the second confirms nothing by itself but leaves the
        // plug-in quiet. Tests call this so that later blocks hold only what they provoke.
        block();
        block();
    }

    static juce::MidiMessage at (juce::MidiMessage m, double seconds)    { m.setTimeStamp (seconds); return m; }

    // Notifies synchronously, so the plug-in has heard of the move before the next block runs.
    void set (int control, float value)      { plugin->getControlParameter (control).setParameter (value, juce::sendNotificationSync); }
    float value (int control) const          { return plugin->getControlValue (control); }

    hostingtest::StandInHost host;
    TolvaMidiControlPlugin::Ptr plugin;
    engine::MidiMessageArray midi;
    juce::AudioBuffer<float> audio { 2, blockSize };
    int blockIndex = 0;
};

TEST_F (MidiControl, NamesNumbersAndDefaultsOfTheControls)
{
    const char* names[] = { "Dynamics", "Expression", "Vibrato", "Spread", "Breath", "Volume" };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (TolvaMidiControlPlugin::controlName (i), names[i]);

    // Names limit the index to the six controls, so -3 gives the first and 9 the last.
    EXPECT_EQ (TolvaMidiControlPlugin::controlName (-3), "Dynamics");
    EXPECT_EQ (TolvaMidiControlPlugin::controlName (9), "Volume");
    EXPECT_EQ (TolvaMidiControlPlugin::ccName (-1), "No CC");
    EXPECT_EQ (TolvaMidiControlPlugin::ccName (11), "CC 11");
    // The default value does not limit its index the same way: -1 gives 100, where the first
    // control would give 64.
    EXPECT_EQ (TolvaMidiControlPlugin::defaultControlValue (-1), 100.0f);
    EXPECT_EQ (TolvaMidiControlPlugin::defaultControlValue (3), 0.0f);
    EXPECT_EQ (TolvaMidiControlPlugin::defaultControlValue (40), 100.0f);

    // -1 stands for no controller; such a control can be moved but sends nothing.
    const int ccs[] = { 1, 11, -1, -1, -1, 7 };
    // The values of a new instance. The fourth is 64 although defaultControlValue (3) is 0, so the
    // two must not be taken for one another.
    const float values[] = { 64, 127, 0, 64, 0, 100 };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (plugin->getControlCc (i), ccs[i]) << i;
        EXPECT_EQ (value (i), values[i]) << i;
        EXPECT_EQ (plugin->getControlParameter (i).paramID, TolvaMidiControlPlugin::controlKey (i));
    }

    // Rounding belongs to the shown text and the sent value; the parameter itself keeps fractions,
    // as the 12.5 shows.
    EXPECT_EQ (plugin->getControlParameter (0).valueToString (63.6f), "64");
    EXPECT_FLOAT_EQ (plugin->getControlParameter (0).stringToValue ("12.5"), 12.5f);
}

TEST_F (MidiControl, FirstBlockSendsTheTwoFadersOnTheOutputChannelAndNotesFollowThem)
{
    plugin->setControlMidiChannel (3);
    auto out = block ({ at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0) });

    // Dynamics and Expression at time 0 before what the block held; Volume is not re-sent.
    EXPECT_EQ (out, (std::vector<Out> { cc (3, 1, 64), cc (3, 11, 127), noteOn (3, 60, 90) }));

    // A stopped transport starting again sends the faders again.
    block ({}, false);
    // The fader values have not changed since they were last sent, so it is the change from
    // stopped to playing that sends them. The block after it is empty again.
    EXPECT_EQ (block(), (std::vector<Out> { cc (3, 1, 64), cc (3, 11, 127) }));
    EXPECT_TRUE (block().empty());
}

TEST_F (MidiControl, EachControlSendsItsNumberOnTheOutputChannelWhenMoved)
{
    // The plug-in is shared by all rows and keeps its settings, so a control used twice gets a new
    // value each time (127, then 126); the same value again would not be a move. 99.6 shows the
    // rounding to 100.
    struct Case { int control, number, channel; float to; std::vector<Out> expected; };
    const Case cases[] = {
        { 0, 1, 1, 30.0f, { cc (1, 1, 30) } },
        { 1, 11, 16, 0.0f, { cc (16, 11, 0) } },
        { 2, 21, 5, 99.6f, { cc (5, 21, 100) } },
        { 3, 10, 2, 127.0f, { cc (2, 10, 127) } },
        { 4, 2, 9, 45.0f, { cc (9, 2, 45) } },
        { 5, 7, 4, 12.0f, { cc (4, 7, 12) } },
        { 5, 7, 0, 13.0f, { cc (1, 7, 13) } },      // channel 0 acts as 1
        { 3, 10, 17, 126.0f, { cc (16, 10, 126) } }, // 17 acts as 16
        { 2, -1, 3, 70.0f, {} },                      // No CC sends nothing
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "control " << k.control << " cc " << k.number << " channel " << k.channel);
        plugin->setControlMidiChannel (k.channel);
        plugin->setControlCc (k.control, k.number);
        // Clears what the new channel and number may have caused, so the next block holds the move
        // alone.
        settle();
        set (k.control, k.to);
        EXPECT_EQ (block(), k.expected);
        EXPECT_TRUE (block().empty()) << "a move is sent once";
        EXPECT_EQ (plugin->getShownPosition (k.control), juce::roundToInt (k.to));
    }
}

TEST_F (MidiControl, EveryMessageWithAChannelLeavesOnTheOutputChannel)
{
    // Settling first keeps the start-of-playback faders out of the block, so exactly the seven
    // messages put in are expected back.
    plugin->setControlMidiChannel (7);
    settle();

    const juce::uint8 sysexData[] = { 0x7d, 0x01 };
    auto out = block ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                        juce::MidiMessage::noteOff (12, 61),
                        juce::MidiMessage::pitchWheel (16, 9000),
                        juce::MidiMessage::programChange (3, 5),
                        juce::MidiMessage::channelPressureChange (2, 40),
                        juce::MidiMessage::controllerEvent (4, 64, 127),
                        juce::MidiMessage::createSysExMessage (sysexData, 2) });

    ASSERT_EQ (out.size(), 7u);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out[(size_t) i].channel, 7) << i;

    // By default the controls use the numbers 1, 11 and 7, so 64 belongs to none of them.
    EXPECT_EQ (out[5], cc (7, 64, 127)) << "a controller no control uses passes on";
    EXPECT_EQ (out[6].channel, 0) << "a message without a channel keeps none";
}

TEST_F (MidiControl, AnIncomingControllerPassesAndMovesItsControlWithoutBeingSentBack)
{
    plugin->setControlMidiChannel (3);
    settle();

    // An Expression lane value of 0 reaches the instrument and moves the control.
    auto out = block ({ juce::MidiMessage::controllerEvent (1, 11, 0) });
    EXPECT_EQ (out, (std::vector<Out> { cc (3, 11, 0) }));
    EXPECT_EQ (value (1), 127.0f) << "the control moves on the message thread";

    // Called directly instead of running a message loop. The block only leaves the value behind;
    // this call puts it into the parameter and the state.
    plugin->handleAsyncUpdate();
    EXPECT_EQ (value (1), 0.0f);
    EXPECT_EQ (plugin->state.getProperty ("value_expression"), juce::var (0.0f));
    // Without this rule an automation lane would echo: each value it plays would move the control
    // and go out a second time.
    EXPECT_TRUE (block().empty()) << "the applied value is not sent back out";

    // The last of several in one block is what the instrument keeps and the control shows.
    block ({ at (juce::MidiMessage::controllerEvent (1, 11, 20), 0.001),
             at (juce::MidiMessage::controllerEvent (1, 11, 90), 0.005) });
    plugin->handleAsyncUpdate();
    // The 20 and 90 arrive right after an applied value and still get through, so a move that came
    // from outside does not start the hold that a move sent by the plug-in does.
    EXPECT_EQ (value (1), 90.0f);
}

TEST_F (MidiControl, IncomingControllersAreHeldOffWhileTheControlIsOwned)
{
    settle();

    // Held by the user: swallowed, and the control stays.
    auto& expression = plugin->getControlParameter (1);
    // An open gesture is what marks the control as held by the user; the value need not change.
    expression.parameterChangeGestureBegin();
    EXPECT_TRUE (block ({ juce::MidiMessage::controllerEvent (1, 11, 5) }).empty());
    plugin->handleAsyncUpdate();
    EXPECT_EQ (value (1), 127.0f);
    EXPECT_TRUE (plugin->isControlActive (1));
    // The gesture has to end here, or the count below would measure the held control and not the
    // time after a sent move.
    expression.parameterChangeGestureEnd();

    // Sent on by the plug-in: swallowed for one second (100 blocks of 10 ms), then passed.
    set (1, 50.0f);
    EXPECT_EQ (block(), (std::vector<Out> { cc (1, 11, 50) }));

    // Counts the blocks that swallow the controller. 100 blocks of 480 samples are 48000 samples,
    // one second at this rate. The limit of 200 keeps a hold that never ends from hanging the
    // test.
    int blocksHeld = 0;

    while (block ({ juce::MidiMessage::controllerEvent (1, 11, 5) }).empty() && blocksHeld < 200)
        ++blocksHeld;

    EXPECT_EQ (blocksHeld, 100);
    plugin->handleAsyncUpdate();
    // The first controller let through is also the first to move the control; the hundred
    // swallowed before it left nothing pending.
    EXPECT_EQ (value (1), 5.0f);
}

TEST_F (MidiControl, TwoControlsOnOneNumberTheHigherIndexMovesAndTheLowerIsFound)
{
    // Controls 0, 2 and 4 now share number 1. The lookup answers with the lowest, 0, while an
    // incoming value goes to the highest, 4, and to no other.
    plugin->setControlCc (2, 1);
    plugin->setControlCc (4, 1);
    settle();

    EXPECT_EQ (plugin->findControlByCc (1), 0);
    EXPECT_EQ (plugin->findControlByCc (64), -1);

    block ({ juce::MidiMessage::controllerEvent (1, 1, 77) });
    plugin->handleAsyncUpdate();
    EXPECT_EQ (value (4), 77.0f);
    EXPECT_EQ (value (0), 64.0f);
    EXPECT_EQ (value (2), 0.0f);
}

TEST_F (MidiControl, TheFadersSendThroughTheirCurvesAndTheOthersDoNot)
{
    plugin->setCurve (TolvaMidiControlPlugin::expression, { 0.42f, 0.0f, 1.0f, 1.0f });
    const int bent = plugin->curveOutput (TolvaMidiControlPlugin::expression, 64);
    // Makes sure the curve bends at this point; otherwise the next expectation would also pass
    // with the position sent unchanged.
    ASSERT_LT (bent, 64);

    settle();
    set (1, 64.0f);
    EXPECT_EQ (block(), (std::vector<Out> { cc (1, 11, bent) }));
    // The curve is applied on the way out only, so the parameter and the saved state hold the
    // fader's position, not the value sent.
    EXPECT_EQ (value (1), 64.0f) << "the control keeps its position";

    // What comes in on the number is bent too, and moves the control to what came in.
    EXPECT_EQ (block ({ juce::MidiMessage::controllerEvent (1, 11, 64) }), (std::vector<Out> {}))
        << "held for a second after the move";

    plugin->setControlCc (5, 7);
    set (5, 64.0f);
    // Volume has no curve, so 64 leaves as 64 even while Expression has one.
    EXPECT_EQ (block(), (std::vector<Out> { cc (1, 7, 64) }));
}

TEST_F (MidiControl, MovesAreHandedToTheSessionOnlyWhilePlaying)
{
    settle();

    set (0, 10.0f);
    // This move is made with the transport stopped, so it must not turn up later in the queue.
    block ({}, false);
    EXPECT_TRUE (plugin->takeSentMessages().empty());

    set (0, 20.0f);
    // Taken before block() advances blockIndex: three blocks have run, so the move is expected at
    // 0.03 s, the start of its block.
    const double start = blockIndex * blockSize / rate;
    block();
    set (5, 90.0f);
    block();

    auto sent = plugin->takeSentMessages();
    // Playback starts anew in the first of these blocks and both faders are sent again, yet
    // Expression is not in the queue: a resend is not a move.
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_DOUBLE_EQ (sent[0].time, start);
    EXPECT_EQ (sent[0].control, 0);
    EXPECT_EQ (sent[0].value, 20);
    EXPECT_EQ (sent[1].control, 5);
    EXPECT_EQ (sent[1].value, 90);
    // Taking the messages empties the queue, so each move is handed over once.
    EXPECT_TRUE (plugin->takeSentMessages().empty());

    // No CC: the move is not recorded either.
    set (2, 40.0f);
    block();
    EXPECT_TRUE (plugin->takeSentMessages().empty());
}

TEST_F (MidiControl, RecordingLatchesAMovedControlAndWritesItWhileHeldStill)
{
    settle();
    // While this is set, a control that is moved stays latched: its incoming controller is
    // swallowed until recording ends.
    plugin->recording = true;

    auto& dynamics = plugin->getControlParameter (0);
    dynamics.parameterChangeGestureBegin();
    set (0, 80.0f);
    EXPECT_EQ (block(), (std::vector<Out> { cc (1, 1, 80) }));

    // Held still for 100 ms: written again every 50 ms (every fifth block of 10 ms).
    for (int i = 0; i < 10; ++i)
        block();

    auto sent = plugin->takeSentMessages();
    // One entry for the move and one each at 50 ms and 100 ms of holding still, so the recorded
    // lane has points even where the fader rests.
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[1].value, 80);
    EXPECT_NEAR (sent[2].time - sent[1].time, 0.05, 1e-9);
    // The gesture ends before the loop, and the 150 blocks (1.5 s) outlast the one-second hold, so
    // the latch alone can explain the silence.
    dynamics.parameterChangeGestureEnd();

    // Latched: the take's lane for Dynamics is not heard while recording...
    for (int i = 0; i < 150; ++i)
        EXPECT_TRUE (block ({ juce::MidiMessage::controllerEvent (1, 1, 3) }).empty());

    // ...the other controls play their lanes...
    EXPECT_EQ (block ({ juce::MidiMessage::controllerEvent (1, 11, 3) }), (std::vector<Out> { cc (1, 11, 3) }));

    // ...and from the first block after recording stops it is heard again.
    plugin->recording = false;
    // Clearing the flag is enough to release the latch; no further wait applies.
    EXPECT_EQ (block ({ juce::MidiMessage::controllerEvent (1, 1, 3) }), (std::vector<Out> { cc (1, 1, 3) }));
}

TEST_F (MidiControl, TheSentQueueHoldsAtMost1023AndGivesThemOldestFirst)
{
    for (int i = 0; i < 1100; ++i)
        plugin->pushSentMessage ({ i * 0.5, i % 6, i % 128 });

    auto sent = plugin->takeSentMessages();
    // A full queue drops what arrives next and keeps what it has: entries 0 to 1022 stay, the last
    // at 511.0 s, and the later 77 are lost.
    ASSERT_EQ (sent.size(), 1023u);

    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ (sent[i].time, (double) i * 0.5);

    // Stops the build if a change to the fields alters the size of an entry.
    static_assert (sizeof (TolvaMidiControlPlugin::SentMessage) == 16);
}

TEST_F (MidiControl, ABlockWithoutMidiOrSamplesChangesNothing)
{
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = blockSize;
    rc.isPlaying = true;
    // Without a message buffer the call must return early, even though the context says it is
    // playing.
    plugin->applyToBuffer (rc);

    rc.bufferForMidiMessages = &midi;
    rc.bufferNumSamples = 0;
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0.0, 0);
    plugin->applyToBuffer (rc);
    // Still one message: the faders were not added to a block without samples.
    ASSERT_EQ (midi.size(), 1);
    EXPECT_EQ (midi[0].getChannel(), 1);

    // The first real block is still the one that sends the faders.
    EXPECT_EQ (block().size(), 2u);
}

TEST_F (MidiControl, AStartOfPlaybackBlockKeepsTheEnginesAllNotesOffMarker)
{
    midi.clear();
    // Set by hand, as the engine would for a block that starts playback. Putting messages in front
    // of the existing ones must not lose the flag.
    midi.isAllNotesOff = true;
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0.0, 0);

    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = blockSize;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;
    plugin->applyToBuffer (rc);

    // The two faders and the note. The count shows the block really was altered, which is what
    // makes the flag check below worth having.
    EXPECT_EQ (midi.size(), 3);
    EXPECT_TRUE (midi.isAllNotesOff);
}

TEST_F (MidiControl, ASavedStateComesBackAndWhatItLacksTakesTheDefaults)
{
    plugin->setControlMidiChannel (9);
    plugin->setControlCc (2, 21);
    set (3, 99.0f);
    // A deep copy, so later changes to the plug-in do not reach it.
    auto saved = plugin->state.createCopy();

    TolvaMidiControlPlugin::Ptr other = dynamic_cast<TolvaMidiControlPlugin*> (host.makePlugin (TolvaMidiControlPlugin::xmlTypeName).get());
    // The second instance gets values that differ from the defaults in places the saved state does
    // not cover. A restore that merely skipped missing properties would leave 40 and 3 standing
    // and be noticed below.
    other->setControlCc (0, 40);
    other->getControlParameter (5).setParameter (3.0f, juce::sendNotificationSync);
    other->restorePluginStateFromValueTree (saved);

    EXPECT_EQ (other->getControlMidiChannel(), 9);
    EXPECT_EQ (other->getControlCc (2), 21);
    EXPECT_EQ (other->getControlValue (3), 99.0f);
    EXPECT_EQ (other->getControlCc (0), 1) << "missing from the saved state: the default";
    EXPECT_EQ (other->getControlValue (5), 100.0f) << "missing from the saved state: the state default";
}

} // namespace
