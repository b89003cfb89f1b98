// The Session's MIDI-control channels: adding one (name, colour, plug-ins,
// record), the texts shown for them, the controller numbers, MIDI channel and
// port, rendered through the routing into a probe instrument that notes every
// controller it receives, and how undo leaves the record, the plug-in and the
// routing in step.

#include "session/ops/SessionMidiControl.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/render/Renderer.h"
#include "tests/session/SessionTestEngine.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionRouting.h"

#include <array>
#include <atomic>

namespace
{
constexpr double rate = 48000.0;

/** An instrument that keeps the last value of every controller it receives, per
    MIDI channel (-1: none), and makes no sound. Audio thread: atomics only. */
class ControllerProbe : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    // Fills the table with -1 before any render, so that a controller that never arrives can be
    // told from one that arrived with value 0.
    explicit ControllerProbe (const engine::PluginCreationInfo& info) : engine::Plugin (info)    { clear(); }

    juce::String getName() const override              { return "Probe synth"; }
    juce::String getPluginType() override              { return xmlTypeName; }
    bool takesMidiInput() override                     { return true; }
    bool isSynth() override                            { return true; }

    // Runs during the render. A later message overwrites an earlier one in the same slot, so the
    // table ends with the last value sent, and the audio buffer is left as it is.
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.bufferForMidiMessages != nullptr)
            for (auto& m : *rc.bufferForMidiMessages)
                if (m.isController())
                    last[(size_t) ((m.getChannel() - 1) * 128 + m.getControllerNumber())] = m.getControllerValue();
    }

    // One slot for each pair of MIDI channel (from 1) and controller (from 0): channel 5, CC 11 is
    // 4 * 128 + 11 = 523, and channel 16, CC 127 is 2047, the last slot. The index isn't checked,
    // so callers must stay within these ranges.
    int lastValue (int channel, int cc) const          { return last[(size_t) ((channel - 1) * 128 + cc)].load(); }
    bool receivedAny() const
    {
        // Zero counts as received, as it is a valid controller value.
        for (auto& v : last)
            if (v.load() >= 0)
                return true;
        return false;
    }
    // Called between two renders, since values from the first would otherwise still be there after
    // the second.
    void clear()                                       { for (auto& v : last) v = -1; }

private:
    std::array<std::atomic<int>, 16 * 128> last;
};

// Under the keys instrument's type, so that the Session takes it for the channel's instrument.
const char* ControllerProbe::xmlTypeName = "tolvaKeys";

// Builds sessions on one shared engine, with probes in place of real instruments. A test adds
// probe channels, then MIDI-control channels whose port matches a probe's midiIn, renders a short
// stretch and asks the probes what reached them. Channel indexes follow the order of adding, which
// is why the tests can use fixed numbers.
class MidiControlChannels : public SessionTest
{
public:
    // Made on the first call and kept until the program ends. Statics are destroyed in reverse
    // order, so the folder, made before the engine, is deleted after the engine has gone.
    static engine::Engine& getControlEngine()
    {
        struct Headless : public engine::EngineBehaviour
        {
            // Rendering goes to a buffer, so no audio device has to be opened on the machine
            // running the tests.
            bool autoInitialiseDeviceManager() override     { return false; }
            int getNumberOfCPUsToUseForAudio() override     { return 1; }
        };
        struct Folder
        {
            // createTempFile only chooses an unused name; nothing exists on disk until something
            // is written there.
            juce::File file = juce::File::createTempFile ("midi-control-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaMidiControlTests", folder.file),
                                 std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            // Plug-ins are created by type name, so every type a channel may need must be
            // registered before the first session. The control plug-in is the real one, the probe
            // answers to "tolvaKeys", and the rest share one class that differs by the name given.
            manager.createBuiltInType<TolvaMidiControlPlugin>();
            manager.createBuiltInType<ControllerProbe>();
            for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

    std::unique_ptr<Session> newControlSession() { return std::make_unique<Session> (getControlEngine()); }

    /** An instrument channel listening on midiIn, with a probe as its instrument. */
    static ControllerProbe* addProbeChannel (Session& s, const juce::String& name, int midiIn, juce::Colour colour)
    {
        // Writes the channel record straight into the model, as a test's starting point, and
        // doesn't rebuild the routing; a test that needs it at once calls rebuildRouting() itself.
        auto* track = s.getInserts().addTrack (name, colour);
        EXPECT_NE (track, nullptr);
        auto plugin = s.getEdit().getPluginCache().createNewPlugin (ControllerProbe::xmlTypeName, {});
        // At index 0, ahead of whatever addTrack put on the track.
        track->pluginList.insertPlugin (plugin, 0);

        SessionRecords::Channel c;
        c.name = name;
        c.instrument = true;
        c.midiIn = midiIn;
        c.colour = colour;
        // A plain pointer: the edit owns the track, and the record refers to it.
        c.track = track;
        s.editModel().channels.push_back (c);
        // The edit keeps the plug-in, so the caller gets a pointer to look at, not to delete. It
        // is null if the type name led to another class.
        return dynamic_cast<ControllerProbe*> (plugin.get());
    }

    static void render (Session& s)
    {
        // Renders 0.1 seconds from time zero, 4800 samples in blocks of 256. The returned audio is
        // dropped, because the result of interest is what the probes have noted.
        engine::Renderer::Parameters p (s.getEdit());
        p.time = { 0.0, 0.1 };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 256;
        p.numWorkerThreads = 0;
        engine::Renderer::renderToBuffer (p);
    }
};

TEST_F (MidiControlChannels, AddingOneMakesItsTrackPlugInsAndRecord)
{
    auto s = newControlSession();
    addProbeChannel (*s, "Strings", 2, juce::Colour (0xff445566));
    s->getRouting().rebuildRouting();
    // Puts an entry into the history, so that finding it empty after the adding shows it was
    // cleared and not merely never filled.
    s->takeUndoSnapshot ({});
    ASSERT_FALSE (s->getUndo().getUndoEntries().empty());

    auto& control = s->getMidiControl();
    // An empty text is the sign of success. The second call asks for port 0 and MIDI channel 20,
    // which are limited to port 1 and channel 16.
    ASSERT_EQ (control.addMidiControlChannel (2, 3), "");
    ASSERT_EQ (control.addMidiControlChannel (0, 20), "");
    ASSERT_EQ (control.addMidiControlChannel (4, 1), "");

    const auto& channels = s->getModel().channels;
    ASSERT_EQ (channels.size(), 4u);
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty()) << "adding a channel clears the history";

    struct Expected { const char* name; int port, midiChannel; };
    // The names count the MIDI-control channels alone: the first is number 1 although "Strings"
    // already stands at index 0.
    const Expected expected[] = { { "MIDI control 1", 2, 3 }, { "MIDI control 2", 1, 16 }, { "MIDI control 3", 4, 1 } };

    for (int i = 0; i < 3; ++i)
    {
        // Index 0 is the Strings channel, so the new ones start at 1.
        const auto& c = channels[(size_t) i + 1];
        const auto& e = expected[i];
        EXPECT_EQ (c.name, e.name);
        // A MIDI-control channel is also marked as an instrument channel, so code that tests
        // instrument alone will meet both kinds.
        EXPECT_TRUE (c.control && c.instrument);
        EXPECT_EQ (c.port, e.port);
        EXPECT_EQ (c.controlChannel, e.midiChannel);
        ASSERT_NE (c.track, nullptr);
        EXPECT_EQ (c.track->getName(), e.name);

        auto* plugin = control.getPlugin (i + 1);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getControlMidiChannel(), e.midiChannel);
        // The arpeggiator first, then the control.
        EXPECT_EQ (c.track->pluginList[0]->getPluginType(), "tolvaArp");
        EXPECT_EQ (c.track->pluginList[1], plugin);

        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (plugin->getControlValue (k), TolvaMidiControlPlugin::defaultControlValue (k));
    }

    // The one on port 2 takes the colour of the instrument it plays, and plays into it.
    EXPECT_EQ (channels[1].colour, juce::Colour (0xff445566));
    // Nothing listens on port 4, so there is no instrument whose colour it could take.
    EXPECT_NE (channels[3].colour, juce::Colour (0xff445566));
    EXPECT_EQ (channels[1].track->getOutput().getDestinationTrack(), channels[0].track);
    EXPECT_TRUE (channels[2].track->getOutput().outputsToNone());
    // Just three of the six controls have a number to list at first, in the order of the controls
    // and not of the numbers.
    EXPECT_EQ (control.getMidiControlCcs (1), (std::vector<int> { 1, 11, 7 }));
}

TEST_F (MidiControlChannels, TheTextsShownForThem)
{
    auto s = newControlSession();
    addProbeChannel (*s, "Strings", 3, juce::Colours::red);
    // A channel that isn't marked as an instrument, to show that a port can also lead to one of
    // these; its text names the sampler.
    SessionRecords::Channel loop;
    loop.name = "Loop";
    loop.midiIn = 2;
    loop.track = s->getInserts().addTrack ("Loop", juce::Colours::blue);
    s->editModel().channels.push_back (loop);

    auto& control = s->getMidiControl();
    // Strings is index 0 and Loop index 1, so these three become 2, 3 and 4, aimed at Strings, at
    // Loop and at a port without a listener.
    ASSERT_EQ (control.addMidiControlChannel (3, 4), "");
    ASSERT_EQ (control.addMidiControlChannel (2, 2), "");
    ASSERT_EQ (control.addMidiControlChannel (5, 1), "");

    // The middle dot as its UTF-8 bytes, so the expected text doesn't depend on the encoding the
    // compiler assumes for the source.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
    EXPECT_EQ (control.getControlTargetText (2), "Strings (Probe synth)  " + dot + "  MIDI channel 4");
    EXPECT_EQ (control.getControlTargetText (3), "Loop (Tolva Sampler)  " + dot + "  MIDI channel 2");
    EXPECT_EQ (control.getControlTargetText (4), "No channel has MIDI IN 5");
    // With five channels, index 9 names none and gives an empty text.
    EXPECT_EQ (control.getControlTargetText (9), "");

    struct Case { int channel, lane; juce::String text; };
    // The same lane reads differently by channel: 7 is "Channel volume" on the instrument channel,
    // but on a MIDI-control channel it takes the name of the control that holds CC 7. Controllers
    // end at 127, so 128 is free to mean pitch bend. Lane 1003 gets a general text.
    const Case cases[] = {
        { 0, 7, "Channel volume" },
        { 0, 10, "Channel pan" },
        { 0, 1, "Mod wheel " + dot + " CC 1" },
        { 0, 20, "CC 20" },
        { 0, 128, "Pitch bend" },
        { 2, 7, "Volume " + dot + " CC 7" },
        { 2, 1, "Dynamics " + dot + " CC 1" },
        { 2, 1003, "Parameter" },
    };

    for (auto& k : cases)
        EXPECT_EQ (control.describeMidiControl (k.channel, k.lane), k.text) << k.channel << " / " << k.lane;

    // Once control 5 has moved from CC 7 to CC 30, no control holds 7, and the lane falls back to
    // the text an ordinary channel shows.
    control.setMidiControlCc (2, 5, 30);
    EXPECT_EQ (control.describeMidiControl (2, 7), "Channel volume");
}

TEST_F (MidiControlChannels, ControllerNumbersAreLimitedAndListedOnce)
{
    auto s = newControlSession();
    auto& control = s->getMidiControl();
    ASSERT_EQ (control.addMidiControlChannel (1, 1), "");
    auto* plugin = control.getPlugin (0);
    ASSERT_NE (plugin, nullptr);

    struct Case { int control, cc, stored; };
    // Numbers are kept from -1 to 119, where -1 means none and 0 is a real controller; MIDI
    // reserves 120 to 127 for channel mode messages. The cases run in order on one plug-in, and
    // what they leave behind is the input of the list check below.
    const Case cases[] = { { 2, 500, 119 }, { 2, -7, -1 }, { 3, 0, 0 }, { 2, 1, 1 }, { 4, 2, 2 }, { 3, -1, -1 } };

    for (auto& k : cases)
    {
        control.setMidiControlCc (0, k.control, k.cc);
        EXPECT_EQ (plugin->getControlCc (k.control), k.stored) << k.cc;
    }

    // 1, 11, 1, -1, 2, 7
    EXPECT_EQ (control.getMidiControlCcs (0), (std::vector<int> { 1, 11, 2, 7 }));

    // A control that is none, or a channel that is none, changes nothing.
    const auto before = plugin->state.createCopy();
    // Controls run from 0 to 5, so 6 and -1 fall just outside on either side; channel 3 doesn't
    // exist in this session, which has one.
    control.setMidiControlCc (0, 6, 1);
    control.setMidiControlCc (0, -1, 1);
    control.setMidiControlCc (3, 0, 5);
    EXPECT_TRUE (plugin->state.isEquivalentTo (before));
}

TEST_F (MidiControlChannels, TheTargetInstrumentReceivesTheControlsOnTheChannelsMidiChannel)
{
    auto s = newControlSession();
    auto* strings = addProbeChannel (*s, "Strings", 2, juce::Colours::red);
    auto* brass = addProbeChannel (*s, "Brass", 3, juce::Colours::green);
    ASSERT_NE (strings, nullptr);
    ASSERT_NE (brass, nullptr);
    s->getRouting().rebuildRouting();

    auto& control = s->getMidiControl();
    ASSERT_EQ (control.addMidiControlChannel (2, 5), "");
    // Strings and Brass hold indexes 0 and 1, so the new channel is 2.
    const int c = 2;

    // The two faders at the start of the render, at the new channel's values.
    render (*s);
    // Both arrive on MIDI channel 5, the one given when the channel was added, and not on a
    // channel taken from the port.
    EXPECT_EQ (strings->lastValue (5, 1), 100);
    EXPECT_EQ (strings->lastValue (5, 11), 100);
    EXPECT_EQ (strings->lastValue (5, 7), -1) << "volume is not re-sent at the start";
    // Brass listens on port 3, so what is sent to port 2 must not reach it.
    EXPECT_FALSE (brass->receivedAny());

    // Another number for Dynamics, another MIDI channel, another position.
    control.setMidiControlCc (c, 0, 21);
    control.setMidiControlChannel (c, 9);
    control.getPlugin (c)->getControlParameter (0).setParameter (42.0f, juce::sendNotificationSync);
    // The first render left 100 at channel 5, CC 1; clearing makes every value read below come
    // from the second render.
    strings->clear();
    render (*s);
    EXPECT_EQ (strings->lastValue (9, 21), 42);
    // The old number must fall silent on the new MIDI channel, and the new number on the old one:
    // a setting that took effect halfway would show in one of these two.
    EXPECT_EQ (strings->lastValue (9, 1), -1);
    EXPECT_EQ (strings->lastValue (5, 21), -1);
    EXPECT_EQ (s->getModel().channels[(size_t) c].controlChannel, 9);

    // Another port: the other instrument plays.
    control.setMidiControlPort (c, 3);
    // setMidiControlPort redirects the track's output by itself; the test makes no call to
    // rebuildRouting().
    EXPECT_EQ (s->getModel().channels[(size_t) c].track->getOutput().getDestinationTrack(), s->getModel().channels[1].track);
    strings->clear();
    render (*s);
    EXPECT_FALSE (strings->receivedAny());
    EXPECT_EQ (brass->lastValue (9, 21), 42);
    // Control 1 keeps CC 11 and its value of 100, as only the MIDI channel and the port changed
    // for it.
    EXPECT_EQ (brass->lastValue (9, 11), 100);
}

TEST_F (MidiControlChannels, SettersTakeNoUndoStepAndUndoKeepsPlugInAndRoutingWithTheRecord)
{
    auto s = newControlSession();
    addProbeChannel (*s, "Strings", 2, juce::Colours::red);
    addProbeChannel (*s, "Brass", 3, juce::Colours::green);
    auto& control = s->getMidiControl();
    ASSERT_EQ (control.addMidiControlChannel (2, 5), "");
    const int c = 2;
    // Kept across the undo below, so elements are looked up by index each time: undo brings back
    // older records, and a reference to a single one might not outlast that.
    auto& channels = s->editModel().channels;

    // One undoable step, then the three settings, which add none.
    s->getChannels().setChannelColour (0, juce::Colours::orange);
    // Counted after the colour change, whose step holds the records with port 2 and MIDI channel
    // 5.
    const auto steps = s->getUndo().getUndoEntries().size();
    control.setMidiControlCc (c, 1, 12);
    control.setMidiControlChannel (c, 8);
    control.setMidiControlPort (c, 3);
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps);
    EXPECT_EQ (channels[(size_t) c].track->getOutput().getDestinationTrack(), channels[1].track);
    EXPECT_TRUE (s->isModified());

    // Undoing the colour brings back the records as they were then: the port and
    // the MIDI channel, which the routing and the plug-in follow.
    ASSERT_TRUE (s->undo());
    // Settings made after the step disappear along with it, since they have no step of their own:
    // the port goes from 3 back to 2 and the MIDI channel from 8 back to 5. If the routing or the
    // plug-in didn't follow, the record would show one target while the notes went to another.
    EXPECT_EQ (channels[(size_t) c].port, 2);
    EXPECT_EQ (channels[(size_t) c].controlChannel, 5);
    EXPECT_EQ (channels[(size_t) c].track->getOutput().getDestinationTrack(), channels[0].track);
    EXPECT_EQ (control.getPlugin (c)->getControlMidiChannel(), 5);

    // Setters on a channel that is no MIDI-control channel do nothing.
    control.setMidiControlChannel (0, 4);
    control.setMidiControlPort (0, 9);
    // Both fields still hold the 1 they had in the new record, since addProbeChannel sets neither.
    EXPECT_EQ (channels[0].controlChannel, 1);
    EXPECT_EQ (channels[0].port, 1);
}

} // namespace
