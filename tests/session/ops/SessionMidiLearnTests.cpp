// MIDI learn and controller links, driven by messages injected into a virtual
// MIDI input from a thread of their own, as a port's MIDI thread delivers them:
// which kind of control learn decides on, how each kind moves its parameter,
// the omni form, and where motorised-fader feedback goes.

#include "tests/session/ops/AutomationTestSession.h"

#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionParameterTargets.h"
#include "engine/model/Edit.h"

#include <cmath>
#include <thread>

namespace
{
/** An output of the program's own that keeps what it is given. */
struct KeepingOutput : engine::MidiOutputDevice
{
    KeepingOutput (engine::DeviceManager& dm, const juce::String& name)
        : engine::MidiOutputDevice (dm, juce::MidiDeviceInfo (name, "keeping:" + name)) { enabled = true; }
    juce::String setEnabled (bool b) override           { enabled = b; return {}; }
    void deliver (const juce::MidiMessage& m) override  { sent.push_back (m); }
    std::vector<juce::MidiMessage> sent;
};

class MidiLearn : public AutomationTest
{
protected:
    static constexpr const char* boxName = "Fader Box MIDI 1";

    void SetUp() override
    {
        AutomationTest::SetUp();
        auto& devices = getAutomationEngine().getDeviceManager();
        if (devices.findMidiInDevice (boxName) == nullptr)
        {
            ASSERT_TRUE (devices.createVirtualMidiDevice (boxName).isEmpty());
        }
        box = devices.findMidiInDevice (boxName);
        box->setEnabled (true);

        s = makeSession();
        control = addChannel (*s, "Desk", ChannelKind::midiControl);
        s->getMidiLearn().clock = [this] { return nowMs; };
        // As the live MIDI set-up does; learning attaches too.
        s->getMidiLearn().attachControllerInput();
    }

    void TearDown() override
    {
        s.reset();
        AutomationTest::TearDown();
    }

    /** Plays the messages into the input from a MIDI thread of their own, then
        lets the message thread handle what was queued. */
    void play (const std::vector<juce::MidiMessage>& messages)
    {
        std::thread midiThread ([this, messages]
        {
            for (const auto& m : messages)
                box->handleIncomingMidiMessage (m);
        });
        midiThread.join();
        s->getMidiLearn().deliverPendingMessages();
    }

    static std::vector<juce::MidiMessage> cc (int channel, int number, std::initializer_list<int> values)
    {
        std::vector<juce::MidiMessage> m;
        for (auto v : values)
            m.push_back (juce::MidiMessage::controllerEvent (channel, number, v));
        return m;
    }

    /** A link learned for the target from the messages, or none. */
    std::optional<SessionRecords::ControllerLink> learn (const juce::String& target, const std::vector<juce::MidiMessage>& messages,
                                                          double waitMs)
    {
        EXPECT_TRUE (s->getMidiLearn().startControllerLearn (target));
        play (messages);
        nowMs += waitMs;
        if (! s->getMidiLearn().completeControllerLearn())
        {
            s->getMidiLearn().cancelControllerLearn();
            return std::nullopt;
        }
        return s->getModel().controllerLinks.back();
    }

    std::shared_ptr<engine::MidiInputDevice> box;
    std::unique_ptr<Session> s;
    engine::Plugin* control = nullptr;
    double nowMs = 1000.0;
};
} // namespace

TEST_F (MidiLearn, TheFirstMessagesTellAKnobAnEncoderAndAFaderApart)
{
    const auto bend = [] (int v) { return juce::MidiMessage::pitchWheel (3, v); };
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> messages;
        double waitMs;
        std::optional<int> type;        // none: learn still waits
    };
    const Case cases[] {
        { "a knob, four values", cc (1, 7, { 10, 11, 12, 13 }), 0.0, 0 },
        { "a knob, three values so far", cc (1, 7, { 10, 11, 12 }), 699.0, std::nullopt },
        { "an encoder stepping up, then silence", cc (2, 16, { 1, 1, 1 }), 700.0, 1 },
        { "an encoder stepping down", cc (2, 16, { 127, 127, 126 }), 700.0, 1 },
        { "small distinct values are a knob", cc (1, 20, { 5, 6, 7, 8 }), 0.0, 0 },
        { "one value, then silence", cc (1, 21, { 77 }), 700.0, 0 },
        { "a pitch-bend fader, at once", { bend (100), bend (200) }, 0.0, 2 },
        { "bank select, data entry, (N)RPN and mode messages never start learn",
          [] { std::vector<juce::MidiMessage> m;
               for (int n : { 0, 32, 6, 38, 96, 97, 98, 99, 100, 101, 120, 121, 123, 127 })
                   m.push_back (juce::MidiMessage::controllerEvent (1, n, 5));
               return m; }(), 5000.0, std::nullopt },
        { "another controller's messages are not captured",
          [] { auto m = cc (1, 7, { 10 }); for (auto x : cc (1, 8, { 1, 2, 3 })) m.push_back (x); return m; }(), 0.0, std::nullopt },
    };

    for (const auto& c : cases)
    {
        s->editModel().controllerLinks.clear();
        const auto link = learn ("mix:1:vol", c.messages, c.waitMs);
        ASSERT_EQ (link.has_value(), c.type.has_value()) << c.what;
        if (! link)
            continue;
        EXPECT_EQ (link->type, *c.type) << c.what;
        EXPECT_EQ (link->channel, c.messages.front().getChannel()) << c.what;
        EXPECT_EQ (link->device, boxName) << c.what;
        EXPECT_EQ (link->target, "mix:1:vol") << c.what;
        EXPECT_EQ ((int) s->getModel().controllerLinks.size(), 1) << c.what;
        const auto listened = link->type == 2 ? juce::MidiMessage::pitchWheel (link->channel, 9000)
                                              : juce::MidiMessage::controllerEvent (link->channel, link->number, 64);
        EXPECT_TRUE (TolvaArpPlugin::isLinkedController (listened)) << c.what << ": the arpeggiators drop it";
    }

    EXPECT_FALSE (s->getMidiLearn().startControllerLearn ("mix:999:vol")) << "a target that names nothing";
    EXPECT_FALSE (s->getMidiLearn().startControllerLearn ("item:1:gain")) << "item effects are automated by envelopes";
}

TEST_F (MidiLearn, EachKindOfLinkMovesItsParameter)
{
    auto* volume = s->getTargets().resolveParameterTarget ("mix:1:vol");
    auto* cutoff = param (control, "cutoff");
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (cutoff, nullptr);

    struct Case
    {
        const char* what;
        SessionRecords::ControllerLink link;
        engine::AutomatableParameter* parameter;
        double start;
        juce::MidiMessage message;
        double expected;
        int typeAfter;
    };
    const Case cases[] {
        { "absolute", { "mix:1:vol", 0, 1, 7, boxName, {} }, volume, 0.0, juce::MidiMessage::controllerEvent (1, 7, 64), 64.0 / 127.0, 0 },
        { "endless up 3", { "ch:0:p:cutoff", 1, 2, 16, boxName, {} }, cutoff, 0.5, juce::MidiMessage::controllerEvent (2, 16, 3), 0.53, 1 },
        { "endless down (65)", { "ch:0:p:cutoff", 1, 2, 16, boxName, {} }, cutoff, 0.5, juce::MidiMessage::controllerEvent (2, 16, 65), 0.49, 1 },
        { "endless down (127)", { "ch:0:p:cutoff", 1, 2, 16, boxName, {} }, cutoff, 0.5, juce::MidiMessage::controllerEvent (2, 16, 127), 0.49, 1 },
        { "endless at the top", { "ch:0:p:cutoff", 1, 2, 16, boxName, {} }, cutoff, 0.99, juce::MidiMessage::controllerEvent (2, 16, 15), 1.0, 1 },
        { "an endless link sent 64 was a knob", { "ch:0:p:cutoff", 1, 2, 16, boxName, {} }, cutoff, 0.1, juce::MidiMessage::controllerEvent (2, 16, 64), 64.0 / 127.0, 0 },
        { "pitch-bend fader", { "mix:1:vol", 2, 3, 0, boxName, {} }, volume, 0.0, juce::MidiMessage::pitchWheel (3, 12000), 12000.0 / 16383.0, 2 },
        { "pitch-bend fader at the top", { "mix:1:vol", 2, 3, 0, boxName, {} }, volume, 0.0, juce::MidiMessage::pitchWheel (3, 16383), 1.0, 2 },
        { "omni", { "omni:cutoff", 0, 4, 74, boxName, {} }, cutoff, 0.0, juce::MidiMessage::controllerEvent (4, 74, 127), 1.0, 0 },
    };

    for (const auto& c : cases)
    {
        s->editModel().controllerLinks = { c.link };
        s->getAutomation().updateControllerTable();
        c.parameter->setNormalisedParameter ((float) c.start, juce::dontSendNotification);

        // Another channel or controller moves nothing.
        play ({ juce::MidiMessage::controllerEvent (9, 7, 100), juce::MidiMessage::controllerEvent (c.link.channel, 1, 100) });
        EXPECT_NEAR (c.parameter->getCurrentNormalisedValue(), c.start, 1.0e-6) << c.what;

        play ({ c.message });
        EXPECT_NEAR (c.parameter->getCurrentNormalisedValue(), c.expected, 1.0e-5) << c.what;
        EXPECT_EQ (s->getModel().controllerLinks.front().type, c.typeAfter) << c.what;
    }
}

TEST_F (MidiLearn, OmniLinksAndTheirChannelFormsReplaceAndNameEachOther)
{
    auto& links = s->editModel().controllerLinks;

    // A channel-form link is replaced by learning its omni form...
    links = { { "ch:0:p:cutoff", 0, 1, 20, boxName, {} }, { "mix:1:vol", 0, 1, 7, boxName, {} } };
    ASSERT_TRUE (s->getMidiLearn().startControllerLearn ("ch:0:p:cutoff"));
    s->getMidiLearn().setControllerLearnOmni (true);
    EXPECT_EQ (s->getMidiLearn().getLearnTarget(), "omni:cutoff");
    play (cc (5, 30, { 10, 20, 30, 40 }));
    EXPECT_EQ (s->getMidiLearn().getControllerLearnText(), "CC 30 ch 5");
    ASSERT_TRUE (s->getMidiLearn().completeControllerLearn());
    ASSERT_EQ ((int) links.size(), 2);
    EXPECT_EQ (links[0].target, "mix:1:vol") << "the other link keeps its place";
    EXPECT_EQ (links[1].target, "omni:cutoff");
    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::controllerEvent (5, 30, 64)));

    // ...which then names the channel form too, and goes when it is removed.
    EXPECT_EQ (s->getMidiLearn().getControllerLinkText ("omni:cutoff"), "CC 30 ch 5");
    EXPECT_EQ (s->getMidiLearn().getControllerLinkText ("ch:0:p:cutoff"), "CC 30 ch 5, omni");
    s->getMidiLearn().removeControllerLink ("ch:0:p:cutoff");
    ASSERT_EQ ((int) links.size(), 1);
    EXPECT_EQ (links[0].target, "mix:1:vol");
    EXPECT_EQ (s->getMidiLearn().getControllerLinkText ("ch:0:p:cutoff"), "");
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::controllerEvent (5, 30, 64)));

    links = { { "mix:1:pan", 1, 2, 16, {}, {} }, { "mix:1:vol", 2, 3, 0, {}, {} } };
    EXPECT_EQ (s->getMidiLearn().getControllerLinkText ("mix:1:pan"), "CC 16 ch 2 (endless)");
    EXPECT_EQ (s->getMidiLearn().getControllerLinkText ("mix:1:vol"), "fader ch 3");

    // Switching omni back learns the target as asked for.
    ASSERT_TRUE (s->getMidiLearn().startControllerLearn ("ch:0:p:cutoff"));
    s->getMidiLearn().setControllerLearnOmni (true);
    s->getMidiLearn().setControllerLearnOmni (false);
    EXPECT_EQ (s->getMidiLearn().getLearnTarget(), "ch:0:p:cutoff");
    play ({ juce::MidiMessage::pitchWheel (7, 0) });
    EXPECT_EQ (s->getMidiLearn().getControllerLearnText(), "Fader (pitch bend) ch 7");
    s->getMidiLearn().cancelControllerLearn();
    EXPECT_FALSE (s->getMidiLearn().isLearning());
}

// Feedback from a parameter moves the motorised fader it was learned from: it
// goes back to that input's own output alone, not to other devices whose names
// begin with the same word, and not while the user holds the fader.
TEST_F (MidiLearn, FeedbackGoesOnlyToTheFadersOwnOutput)
{
    auto& devices = getAutomationEngine().getDeviceManager();
    static std::map<juce::String, KeepingOutput*> outputs;
    if (outputs.empty())
        for (auto* name : { boxName, "Fader Box MIDI 2", "Fader Synth", "Drum Machine" })
        {
            auto out = std::make_unique<KeepingOutput> (devices, name);
            outputs[name] = out.get();
            devices.addMidiOutputDevice (std::move (out));
        }
    auto clearSent = [] { for (auto& [name, out] : outputs) out->sent.clear(); };
    clearSent();

    s->editModel().controllerLinks = { { "mix:1:vol", 2, 3, 0, boxName, {} }, { "mix:1:pan", 2, 4, 0, {}, {} } };
    s->getAutomation().updateControllerTable();
    auto* volume = s->getTargets().resolveParameterTarget ("mix:1:vol");

    // Set by a key action: sent at the next tick, as a 14-bit value.
    s->getTargets().applyParameterAction ("mix:1:vol", SessionParameterTargets::set, -6.0);
    s->getTargets().applyParameterAction ("mix:1:pan", SessionParameterTargets::set, 30.0);
    s->getMidiLearn().sendControllerFeedback();
    const auto expected = (int) std::nearbyint (volume->getCurrentNormalisedValue() * 16383.0);
    ASSERT_EQ (outputs[boxName]->sent.size(), 1u);
    EXPECT_TRUE (outputs[boxName]->sent[0].isPitchWheel());
    EXPECT_EQ (outputs[boxName]->sent[0].getChannel(), 3);
    EXPECT_EQ (outputs[boxName]->sent[0].getPitchWheelValue(), expected);
    for (auto* other : { "Fader Box MIDI 2", "Fader Synth", "Drum Machine" })
        EXPECT_TRUE (outputs[other]->sent.empty()) << other << " is not the fader";

    // An unchanged value is not sent again.
    s->getMidiLearn().sendControllerFeedback();
    EXPECT_EQ (outputs[boxName]->sent.size(), 1u);

    // Moved by hand: nothing goes back until 400 ms after the last move.
    clearSent();
    play ({ juce::MidiMessage::pitchWheel (3, 4000) });
    volume->setNormalisedParameter (0.9f, juce::dontSendNotification);
    nowMs += 399.0;
    s->getMidiLearn().sendControllerFeedback();
    EXPECT_TRUE (outputs[boxName]->sent.empty());
    nowMs += 1.0;
    s->getMidiLearn().sendControllerFeedback();
    ASSERT_EQ (outputs[boxName]->sent.size(), 1u);
    EXPECT_EQ (outputs[boxName]->sent[0].getPitchWheelValue(), (int) std::nearbyint (0.9f * 16383.0));
}

// The input's activity: the notes held, and the level each kind of message sets
// as it arrives on the MIDI thread.
TEST_F (MidiLearn, TheActivityFollowsWhatTheInputsPlay)
{
    struct Step { juce::MidiMessage message; float level; std::vector<int> held; };
    const Step steps[] {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100.0f / 127.0f, { 60 } },
        { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 10), 0.15f, { 60, 64 } },        // never below 0.15
        { juce::MidiMessage::controllerEvent (1, 7, 10), 0.25f, { 60, 64 } },             // a controller: at least 0.25
        { juce::MidiMessage::controllerEvent (1, 7, 127), 1.0f, { 60, 64 } },
        { juce::MidiMessage::pitchWheel (1, 0), 0.5f, { 60, 64 } },
        { juce::MidiMessage::noteOff (1, 60), 0.5f, { 64 } },                             // no level of its own
        { juce::MidiMessage::programChange (1, 3), 0.5f, { 64 } },
        { juce::MidiMessage::allNotesOff (1), 0.5f, {} },
    };
    for (const auto& step : steps)
    {
        play ({ step.message });
        EXPECT_NEAR (s->getMidiLearn().getActivityLevel(), step.level, 1.0e-6f) << step.message.getDescription();
        for (int note : { 60, 64 })
            EXPECT_EQ (s->getMidiLearn().isNoteHeld (note), std::find (step.held.begin(), step.held.end(), note) != step.held.end())
                << step.message.getDescription() << ", note " << note;
    }
}

// The keys the inputs hold, as their keyboard states know them: a key held on
// two MIDI channels stays held until both let go, where the activity flags go
// dark at the first note-off.
TEST_F (MidiLearn, TheKeysHeldOnTheInputsAreKnownByChannel)
{
    std::vector<juce::MidiMessage> silence;
    for (int channel = 1; channel <= 16; ++channel)
        silence.push_back (juce::MidiMessage::allNotesOff (channel));
    play (silence);
    ASSERT_TRUE (s->getMidiLearn().getKeysHeldOnInputs().none());

    const auto on = [] (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90); };
    const auto off = [] (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); };
    struct Step { std::vector<juce::MidiMessage> messages; std::vector<int> held; };
    const Step steps[] {
        { { on (1, 60), on (2, 60), on (16, 64) }, { 60, 64 } },
        { { off (1, 60) }, { 60, 64 } },
        { { off (2, 60) }, { 64 } },
        { { on (3, 61), juce::MidiMessage::allNotesOff (16) }, { 61 } },
        { { off (3, 61) }, {} },
    };
    for (const auto& step : steps)
    {
        play (step.messages);
        std::bitset<128> expected;
        for (int note : step.held)
            expected.set ((size_t) note);
        EXPECT_EQ (s->getMidiLearn().getKeysHeldOnInputs(), expected) << step.messages.front().getDescription();
    }

    play ({ on (1, 60), on (2, 60), off (1, 60) });
    EXPECT_FALSE (s->getMidiLearn().isNoteHeld (60)) << "the activity light's flags know no channels";
    EXPECT_TRUE (s->getMidiLearn().getKeysHeldOnInputs()[60]);
    play ({ off (2, 60) });
}

// What the links listen to is taken out of the MIDI every channel's arpeggiator
// hands its instrument: the learned controller on its channel and the learned
// fader's pitch bend. Other controllers, other channels and notes pass; a link
// removed lets its controller through again.
TEST_F (MidiLearn, TheArpeggiatorDropsWhatTheLinksListenTo)
{
    ASSERT_TRUE (learn ("mix:1:vol", cc (1, 7, { 10, 11, 12, 13 }), 0.0).has_value());
    ASSERT_TRUE (learn ("mix:2:vol", { juce::MidiMessage::pitchWheel (3, 100), juce::MidiMessage::pitchWheel (3, 200) }, 0.0).has_value());

    TolvaArpPlugin::Ptr arp = new TolvaArpPlugin (engine::PluginCreationInfo (s->getEdit(), engine::Plugin::create (TolvaArpPlugin::xmlTypeName), true));
    constexpr int blockSize = 64;
    arp->baseClassInitialise ({ 0.0, rate, blockSize });

    const auto through = [&arp] (const std::vector<juce::MidiMessage>& in)
    {
        engine::MidiMessageArray midi;
        for (size_t i = 0; i < in.size(); ++i)
            midi.addMidiMessage (in[i], (double) i / rate, 0);
        juce::AudioBuffer<float> audio (2, blockSize);
        audio.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &midi;
        rc.editTime = engine::TimeRange (0.0, blockSize / rate);
        arp->applyToBuffer (rc);

        juce::StringArray out;
        for (const auto& m : midi)
            out.add (m.getDescription());
        return out;
    };
    const auto described = [] (const std::vector<juce::MidiMessage>& messages)
    {
        juce::StringArray out;
        for (const auto& m : messages)
            out.add (m.getDescription());
        return out;
    };

    using M = juce::MidiMessage;
    const std::vector<M> block { M::controllerEvent (1, 7, 100), M::controllerEvent (2, 7, 100), M::controllerEvent (1, 8, 100),
                                 M::pitchWheel (3, 9000), M::pitchWheel (1, 9000), M::controllerEvent (3, 7, 5),
                                 M::noteOn (1, 60, (juce::uint8) 100), M::programChange (1, 4) };
    EXPECT_EQ (through (block), described ({ block[1], block[2], block[4], block[5], block[6], block[7] }));

    s->getMidiLearn().removeControllerLink ("mix:1:vol");
    EXPECT_EQ (through (block), described ({ block[0], block[1], block[2], block[4], block[5], block[6], block[7] }));
}

// A flood from an input waits in room of a fixed size: what does not fit before
// the message thread takes the queue is dropped, and nothing after it is lost.
TEST_F (MidiLearn, AFloodOfMessagesIsBoundedByTheQueue)
{
    ASSERT_TRUE (s->getMidiLearn().startControllerLearn ("mix:1:vol"));
    std::vector<juce::MidiMessage> flood;
    for (int i = 0; i < SessionMidiLearn::maxQueuedMessages + 1000; ++i)
        flood.push_back (juce::MidiMessage::controllerEvent (1, 7, i % 128));
    play (flood);
    EXPECT_EQ ((int) s->getMidiLearn().getCapturedValues().size(), SessionMidiLearn::maxQueuedMessages);
    EXPECT_EQ (s->getMidiLearn().getCapturedValues().back(), (SessionMidiLearn::maxQueuedMessages - 1) % 128);

    play (cc (1, 7, { 5 }));
    EXPECT_EQ ((int) s->getMidiLearn().getCapturedValues().size(), SessionMidiLearn::maxQueuedMessages + 1);
}
