// The arpeggiator plug-in: its channel MIDI filter, its clocks (the tempo map
// while playing, the project's first tempo while stopped) and its state, driven
// block by block through applyToBuffer with a known tempo map.

#include "ArpTestSupport.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"

#include <thread>

using builtin::LinkedControllers;
using namespace arptest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

struct ArpPlugin : public ::testing::Test
{
    ArpPlugin()
    {
        host.manager.createBuiltInType<TolvaArpPlugin>();
        arp = dynamic_cast<TolvaArpPlugin*> (host.makePlugin (TolvaArpPlugin::xmlTypeName).get());
        arp->baseClassInitialise ({ 0.0, rate, blockSize });
        midi.reserve (4096);
    }

    ~ArpPlugin() override
    {
        LinkedControllers::global().clear();
    }

    /** One block at `startSample`: the messages are (sample within the block, message). */
    void block (juce::int64 startSample, std::vector<std::pair<int, juce::MidiMessage>> in = {}, bool playing = true)
    {
        midi.clear();

        for (auto& [at, m] : in)
            midi.addMidiMessage (m, at / rate, 7);

        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &midi;
        rc.editTime = engine::TimeRange (startSample / rate, (startSample + blockSize) / rate);
        rc.isPlaying = playing;
        rc.position.tempoMap = &tempo;

        {
            audiothreadguard::AudioThreadScope audioThread;
            arp->applyToBuffer (rc);
        }

        collect (midi, startSample, rate, events);
    }

    /** One block on a thread of its own, as the audio thread is: a parameter set
        there hands its change to the message thread rather than writing the tree. */
    void blockOnItsOwnThread (juce::int64 startSample, std::vector<std::pair<int, juce::MidiMessage>> in = {})
    {
        std::thread t ([&] { block (startSample, in); });
        t.join();
    }

    /** Blocks from `from` to `to` (whole blocks), with notes put in on their samples. */
    void run (juce::int64 from, juce::int64 to, std::vector<std::pair<juce::int64, juce::MidiMessage>> in = {}, bool playing = true)
    {
        for (auto start = from; start + blockSize <= to; start += blockSize)
        {
            std::vector<std::pair<int, juce::MidiMessage>> here;

            for (auto& [at, m] : in)
                if (at >= start && at < start + blockSize)
                    here.push_back ({ (int) (at - start), m });

            block (start, here, playing);
        }
    }

    static juce::MidiMessage on (int note, int channel = 1)     { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }

    hostingtest::StandInHost host;
    TolvaArpPlugin::Ptr arp;
    engine::TempoMap tempo;
    engine::MidiMessageArray midi;
    juce::AudioBuffer<float> audio { 2, blockSize };
    std::vector<NoteEvent> events;
};
} // namespace

TEST_F (ArpPlugin, IdentityAndDefaults)
{
    EXPECT_EQ (arp->getName(), "Arpeggiator");
    EXPECT_EQ (arp->getSelectableDescription(), "Tolva Arpeggiator");
    EXPECT_EQ (arp->getShortName (2), "Arp");
    EXPECT_EQ (arp->getPluginType(), "tolvaArp");
    EXPECT_TRUE (arp->takesMidiInput());
    EXPECT_TRUE (arp->takesAudioInput());
    EXPECT_FALSE (arp->isSynth());
    EXPECT_FALSE (arp->producesAudioWhenNoAudioInput());
    EXPECT_EQ (arp->getNumOutputChannelsGivenInputs (6), 6);
    EXPECT_EQ (arp->getNumAutomatableParameters(), 0);
    EXPECT_EQ (arp->getMode(), 0);
    EXPECT_EQ (arp->getRate(), 3);
    EXPECT_EQ (arp->getOctaves(), 1);
    EXPECT_FLOAT_EQ (arp->getGate(), 0.5f);
}

TEST_F (ArpPlugin, RestoreCopiesTheFourSettingsAndUndoTakesThemBack)
{
    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("type", "tolvaArp", nullptr);
    saved.setProperty ("arpMode", 4, nullptr);
    saved.setProperty ("arpRate", 5, nullptr);
    saved.setProperty ("arpOctaves", 3, nullptr);
    saved.setProperty ("arpGate", 0.8f, nullptr);
    saved.setProperty ("foreign", "kept out", nullptr);

    host.undoManager.beginNewTransaction();
    arp->restorePluginStateFromValueTree (saved);
    EXPECT_EQ (arp->getMode(), 4);
    EXPECT_EQ (arp->getRate(), 5);
    EXPECT_EQ (arp->getOctaves(), 3);
    EXPECT_FLOAT_EQ (arp->getGate(), 0.8f);
    EXPECT_FALSE (arp->state.hasProperty ("foreign"));

    host.undoManager.undo();
    EXPECT_EQ (arp->getMode(), 0);
    EXPECT_FLOAT_EQ (arp->getGate(), 0.5f);
}

// Queued note-offs come first in the next block, limited to real notes and
// channels, and never more than 512 wait.
TEST_F (ArpPlugin, QueuedNoteOffsLeadTheNextBlock)
{
    arp->recordClipNote (0, 200);
    arp->recordClipNote (5, 61);

    block (0, { { 0, on (40) }, { 10, on (41) } });
    ASSERT_GE (midi.size(), 4);
    EXPECT_TRUE (midi[0].isNoteOff());
    EXPECT_EQ (midi[0].getChannel(), 1);
    EXPECT_EQ (midi[0].getNoteNumber(), 127);
    EXPECT_EQ (midi[0].mpeSourceID, 7);
    EXPECT_TRUE (midi[1].isNoteOff());
    EXPECT_EQ (midi[1].getChannel(), 5);
    EXPECT_EQ (midi[1].getNoteNumber(), 61);
    EXPECT_TRUE (midi[2].isNoteOn());

    block (blockSize);
    EXPECT_EQ (midi.size(), 0) << "sent once";

    for (int i = 0; i < 600; ++i)
        arp->recordClipNote (1, i % 128);

    block (2 * blockSize);
    EXPECT_EQ (midi.size(), TolvaArpPlugin::maxPendingNoteOffs);
}

// Linked controllers and pitch wheels are taken out, per channel; others pass.
TEST_F (ArpPlugin, LinkedControllersDoNotReachTheInstrument)
{
    LinkedControllers::global().set (2, 7, true);
    LinkedControllers::global().set (2, LinkedControllers::pitchWheel, true);

    block (0, { { 0, juce::MidiMessage::controllerEvent (2, 7, 100) },
                { 1, juce::MidiMessage::controllerEvent (3, 7, 100) },
                { 2, juce::MidiMessage::controllerEvent (2, 8, 100) },
                { 3, juce::MidiMessage::pitchWheel (2, 9000) },
                { 4, juce::MidiMessage::pitchWheel (1, 9000) },
                { 5, juce::MidiMessage::programChange (2, 7) } });

    ASSERT_EQ (midi.size(), 4);
    EXPECT_EQ (midi[0].getChannel(), 3);
    EXPECT_EQ (midi[1].getControllerNumber(), 8);
    EXPECT_TRUE (midi[2].isPitchWheel());
    EXPECT_EQ (midi[2].getChannel(), 1);
    EXPECT_TRUE (midi[3].isProgramChange());

    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::controllerEvent (2, 7, 1)));
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::noteOn (2, 7, 1.0f)));
}

// Controller 115 drives lane 5's parameter and stops there; with no parameter on
// lane 5 it reaches the instrument. Playing, the parameter glides (30 ms); the last
// value in a block is where the lane goes.
TEST_F (ArpPlugin, ParameterLanesTakeTheirControllersAndMoveTheirParameters)
{
    auto volume = host.makePlugin ("volume");
    auto param = dynamic_cast<engine::VolumeAndPanPlugin*> (volume.get())->volParam;
    param->setParameter (0.0f, juce::sendNotification);

    block (0, { { 0, juce::MidiMessage::controllerEvent (1, 115, 127) } });
    ASSERT_EQ (midi.size(), 1) << "no lanes set: controller 115 passes";

    std::array<engine::AutomatableParameter::Ptr, TolvaArpPlugin::numParameterLanes> targets;
    targets[5] = param;
    arp->setParameterLaneTargets (targets);

    blockOnItsOwnThread (blockSize, { { 0, juce::MidiMessage::controllerEvent (1, 115, 0) },
                                     { 0, juce::MidiMessage::controllerEvent (1, 116, 64) },
                                     { 30, juce::MidiMessage::controllerEvent (1, 115, 127) } });
    ASSERT_EQ (midi.size(), 1) << "lane 5's controllers are taken, lane 6 (unused) passes";
    EXPECT_EQ (midi[0].getControllerNumber(), 116);

    // The first value jumps (the lane had none); the second is the target.
    auto afterFirst = param->getCurrentValue();
    EXPECT_GT (afterFirst, 0.0f);
    EXPECT_LT (afterFirst, 1.0f);

    // u = 64 samples of 30 ms at 48 kHz per block: the glide closes by that share.
    const float u = 64.0f * 1000.0f / 48000.0f / 30.0f;
    float expected = afterFirst;

    for (int i = 0; i < 20; ++i)
    {
        blockOnItsOwnThread ((2 + i) * blockSize, {});
        expected += (1.0f - expected) * u;
        EXPECT_NEAR (param->getCurrentValue(), expected, 1.0e-5f) << "block " << i;
    }

    for (int i = 0; i < 400; ++i)
        blockOnItsOwnThread ((30 + i) * blockSize, {});

    EXPECT_FLOAT_EQ (param->getCurrentValue(), 1.0f) << "the lane reaches the block's last value";
    hostingtest::StandInHost::runMessageLoop (50);
    EXPECT_FLOAT_EQ ((float) volume->state.getProperty ("volume"), 1.0f) << "and the state follows on the message thread";
}

// Stopped, the arpeggio runs on a free clock at the project's first tempo: at
// 90 BPM a quarter-beat step is 1/6 s, 8000 samples.
TEST_F (ArpPlugin, StoppedItStepsAtTheFirstTempo)
{
    tempo = engine::TempoMap ({ { 0.0, 90.0 }, { 1.0, 180.0 } }, {});
    arp->setMode (1);
    run (0, 4 * 8000 - blockSize, { { 0, on (60) } }, false);
    EXPECT_EQ (onSamples (events), (std::vector<juce::int64> { 0, 8000, 16000, 24000 }));
}

// Playing, steps follow the tempo map: 120 BPM up to beat 2, then 60.
TEST_F (ArpPlugin, PlayingItStepsOnTheTempoMap)
{
    tempo = engine::TempoMap ({ { 0.0, 120.0 }, { 2.0, 60.0 } }, {});
    arp->setMode (1);
    arp->setRate (1);      // half a beat: 12000 samples at 120, 24000 at 60
    run (0, 48000 + 3 * 24000, { { 0, on (60) } });
    EXPECT_EQ (onSamples (events), (std::vector<juce::int64> { 0, 12000, 24000, 36000, 48000, 72000, 96000 }));
}

// Played on to beat 100 and stopped with the chord still held: the free clock (far
// behind) must go on stepping. The step spacing guard belongs to the clock that
// set it.
TEST_F (ArpPlugin, StoppingAfterPlayingFarOnStillArpeggiates)
{
    arp->setMode (1);
    const juce::int64 beat100 = 100 * 24000;
    run (beat100 - 4 * 6000, beat100, { { beat100 - 4 * 6000, on (60) } });
    ASSERT_EQ (onSamples (events).size(), 4u);
    events.clear();

    run (0, 4 * 6000 - blockSize, {}, false);
    EXPECT_EQ (onNotes (events), (std::vector<int> { 60, 60, 60, 60 })) << "steps at free-clock beats 0, 0.25, 0.5, 0.75";
}

TEST_F (ArpPlugin, NothingHappensWithoutMidiOrSamples)
{
    arp->recordClipNote (1, 60);
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = 0;
    rc.bufferForMidiMessages = &midi;
    midi.clear();
    arp->applyToBuffer (rc);
    EXPECT_TRUE (midi.isEmpty());

    rc.bufferNumSamples = blockSize;
    rc.bufferForMidiMessages = nullptr;
    arp->applyToBuffer (rc);

    block (0);
    EXPECT_EQ (midi.size(), 1) << "the queued note-off waited for a block with MIDI";
}

// Lane targets change hands without a lock: a set the audio thread never took is
// freed by the next, and one it replaced is freed on the message thread, so the
// parameters are let go of in the end and never on the audio thread.
TEST_F (ArpPlugin, LaneTargetsAreHandedOverAndLetGoOnTheMessageThread)
{
    auto volume = host.makePlugin ("volume");
    engine::AutomatableParameter::Ptr param = dynamic_cast<engine::VolumeAndPanPlugin*> (volume.get())->volParam;
    std::array<engine::AutomatableParameter::Ptr, TolvaArpPlugin::numParameterLanes> with, none;
    with[0] = param;
    const auto baseline = param->getReferenceCount();

    arp->setParameterLaneTargets (with);
    EXPECT_EQ (param->getReferenceCount(), baseline + 1);
    arp->setParameterLaneTargets (none);
    EXPECT_EQ (param->getReferenceCount(), baseline) << "the untaken set is freed";

    arp->setParameterLaneTargets (with);
    blockOnItsOwnThread (0, { { 0, juce::MidiMessage::controllerEvent (1, 110, 127) } });     // taken, under the guard
    EXPECT_EQ (midi.size(), 0);
    hostingtest::StandInHost::runMessageLoop (30);      // the parameter's own hand-over of its move
    EXPECT_EQ (param->getReferenceCount(), baseline + 1);

    arp->setParameterLaneTargets (none);
    blockOnItsOwnThread (blockSize, { { 0, juce::MidiMessage::controllerEvent (1, 110, 127) } });
    EXPECT_EQ (midi.size(), 1) << "no lanes now: the controller passes";
    hostingtest::StandInHost::runMessageLoop (30);
    EXPECT_EQ (param->getReferenceCount(), baseline + 1) << "replaced, it waits for the message thread";

    arp->setParameterLaneTargets (none);
    EXPECT_EQ (param->getReferenceCount(), baseline);
}
