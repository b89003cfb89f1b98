// The MIDI page and its velocity panel on the engine's devices: an input the
// test makes (a virtual one, and an ALSA sequencer port where the machine has
// a sequencer) listed and tested, the switches, a note on it reaching the
// project's selected channel, the project's controller links and the default
// fader curves handed to its MIDI controls, and the velocity curve the
// session then applies to every note, with pictures of the page.

#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/InputDeviceInstance.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionSyncSettings.h"
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/MidiPage.h"
#include "ui/kit/Theme.h"
#include "platform/DetachedThread.h"

#include <thread>

using namespace settingstest;

namespace
{
/** The instrument of every sample channel the session makes: it plays nothing
    and counts the note-ons that reach it (audio thread), with the last note. */
struct NoteCounter : engine::Plugin
{
    explicit NoteCounter (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    ~NoteCounter() override {}
    // The type is read from the plugin's own state, which lets this one class be registered under
    // several type names while each instance still says which one it was made for.
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        // A block may come without a MIDI buffer, and then there is nothing to count.
        if (rc.bufferForMidiMessages == nullptr)
            return;
        for (const auto& m : *rc.bufferForMidiMessages)
            if (m.isNoteOn())
            {
                // The note is stored before the count goes up. A test that waits for the count to
                // leave 0 and then reads lastNote therefore finds the note that was counted, not
                // the initial -1.
                lastNote.store (m.getNoteNumber());
                notesHeard.fetch_add (1);
            }
    }
    // Atomic because the audio thread writes them while the test reads them from its own. A
    // lastNote of -1 means that no note has arrived.
    std::atomic<int> notesHeard { 0 }, lastNote { -1 };

    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new NoteCounter (info); }
    };
};

struct MidiPageTest : devicetest::DeviceFixture
{
    // The store comes before the page and session that read settings from it. previousEnvironment
    // takes its copy as a member, before the constructor's body changes the shared environment, so
    // the destructor can put back what was there.
    kittest::ScopedSettings store;
    juce::Component parent;
    std::unique_ptr<MidiPage> page;
    SessionEnvironment previousEnvironment = SessionEnvironment::current();
    juce::TemporaryFile scratch;
    std::unique_ptr<Session> session;

    MidiPageTest()
    {
        behaviour->limits.maxNumMasterPlugins = 64;
        // The MIDI control is the real plugin because the curve test asks it for its output. The
        // types registered below are all replaced by the counter.
        engine.getPluginManager().createBuiltInType<TolvaMidiControlPlugin>();
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels", "tolvaKeys",
                            "tolvaOrchestra" })
            engine.getPluginManager().createBuiltInType (std::make_unique<NoteCounter::Type> (type));
        scratch.getFile().createDirectory();
        // The environment is shared by the whole process, so these changes would reach later tests
        // if the destructor did not restore it. The folders are named inside the scratch directory
        // but not created here, so the session finds no content in them.
        auto& env = SessionEnvironment::current();
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Templates");
        env.metronomeFolder = scratch.getFile().getChildFile ("Metronome");
        // The session reads its settings from the store, as in the program.
        SessionEnvironment::current().setting = [] (const juce::String& key, const juce::var& def) -> juce::var
        {
            // A key that was never stored, or a store that is not there, gives the caller's
            // default. A stored value comes back as text, so a curve of 2 arrives as "2".
            if (settings::appSettings == nullptr || ! settings::appSettings->containsKey (key))
                return def;
            return settings::appSettings->getValue (key);
        };
    }

    ~MidiPageTest() override
    {
        // The order matters. The page goes first because its callbacks reach the session and the
        // devices, and the transport is stopped before the session that owns it is released. The
        // velocity settings are applied again after the environment is restored, because the
        // mapping is static and outlives this test.
        page.reset();
        if (session != nullptr)
            session->getEdit().getTransport().stop (false, true);
        session.reset();
        SessionEnvironment::current() = previousEnvironment;
        SessionSyncSettings::applyMidiVelocitySettings();
        devices.deleteVirtualMidiDevice ("Test keys");
        scratch.getFile().deleteRecursively();
    }

    void makePage()
    {
        parent.setSize (862, 700);
        // The page gets the velocities, the way to apply settings and the project through
        // callbacks. The last one reads the session at the time it is called, so a page can be
        // made with or without a project; without one it gets null.
        page = std::make_unique<MidiPage> (
            devices,
            []
            {
                const auto last = engine::MidiVelocityMapping::getLastVelocities();
                return std::pair<int, int> { last.raw, last.mapped };
            },
            [] { SessionSyncSettings::applyMidiVelocitySettings(); },
            [this] { return session.get(); });
        parent.addAndMakeVisible (*page);
        page->refresh();
    }

    /** A project on the fixture's engine, playing through its stepped device. */
    void makeSession()
    {
        // The device is opened before the session is made on the engine. The playback context, the
        // pending messages and two blocks then bring the project to a running state before a test
        // sends it anything.
        openNullDevice();
        session = std::make_unique<Session> (engine);
        session->getEdit().getTransport().ensureContextAllocated();
        handlePendingMessages();
        runBlocks (2);
    }

    TolvaMidiControlPlugin* midiControl (int channel)
    {
        // Gives null when the channel has no MIDI control or the plugin is of another class; tests
        // check that before using the result.
        return dynamic_cast<TolvaMidiControlPlugin*> (session->findMidiControlPlugin (channel));
    }

    NoteCounter* instrumentOf (int channel)
    {
        // A channel's track can hold several counters, since other types than the sampler are also
        // registered as one. The type name picks out the instrument, so notes passing through the
        // other plugins are not counted in its place.
        for (auto* plugin : session->getModel().channels[(size_t) channel].track->pluginList)
            if (auto* counter = dynamic_cast<NoteCounter*> (plugin); counter != nullptr && counter->getPluginType() == "tolvaSampler")
                return counter;
        return nullptr;
    }

    /** Two sample channels, the second selected; a note played on the
        input (by `play`) reaches the selected one's instrument and not the
        other's. */
    void expectANoteReachesTheSelectedChannel (const juce::String& inputName, const std::function<void()>& play)
    {
        // An empty string is success; otherwise the text is the error, which the failed check then
        // prints.
        ASSERT_EQ (session->getChannels().addSampleChannel ({}, "Other"), juce::String());
        ASSERT_EQ (session->getChannels().addSampleChannel ({}, "Played"), juce::String());
        // The new channels are the last two of the model: with 5 channels in all, "Other" is 3 and
        // "Played" is 4.
        const int other = (int) session->getModel().channels.size() - 2, played = other + 1;
        session->getChannels().selectChannel (played);
        handlePendingMessages();
        auto* heard = instrumentOf (played);
        auto* notHeard = instrumentOf (other);
        // The conditions for the note to arrive are checked one by one before it is played: both
        // instruments, the input being on, and the input aimed at the selected channel's track. A
        // failure then names the broken link instead of ending in a plain timeout.
        ASSERT_TRUE (heard != nullptr && notHeard != nullptr);
        auto input = devices.findMidiInDevice (inputName);
        ASSERT_NE (input, nullptr);
        ASSERT_TRUE (input->isEnabled());
        auto* instance = session->getEdit().getEditInputDevices().getInstanceFor (*input);
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->isTarget (session->getModel().channels[(size_t) played].track->itemID));

        play();
        // The input's thread queues the note; the device's blocks play it.
        EXPECT_TRUE (runBlocksUntil ([heard] { return heard->notesHeard.load() > 0; }, 2000));
        // The note passed in by play has to be number 64. The other channel is checked after the
        // selected one has heard the note, so its count of 0 is not just a matter of looking too
        // early.
        EXPECT_EQ (heard->lastNote.load(), 64);
        EXPECT_EQ (notHeard->notesHeard.load(), 0);
    }

    // The pointer belongs to the page's list, so the tests look the row up again after clicks that
    // can change the list instead of holding on to it. Null means that no input has exactly this
    // name.
    MidiPage::Device* row (const juce::String& name)
    {
        for (auto& r : page->getInputs())
            if (r->name == name)
                return r.get();
        return nullptr;
    }

    // Feeds a message into an input as its port's thread does.
    void send (const juce::String& name, const juce::MidiMessage& m)
    {
        auto in = devices.findMidiInDevice (name);
        ASSERT_NE (in, nullptr);
        // The device and message are captured by copy because nothing waits for the thread, which
        // may still run when this function returns.
        platform::launchDetached ([in, m] { in->handleIncomingMidiMessage (m); });
        // The pause gives the thread time to deliver, and the messages it led to are run
        // afterwards. That makes the call usable for checks that nothing happened as well as for
        // checks that something did.
        juce::Thread::sleep (50);
        runPendingMessages();
    }
};
} // namespace

TEST (MidiPageRules, WhatTestShowsForEachMessage)
{
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::controllerEvent (1, 7, 100)), "CC 7 ch 1");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::pitchWheel (1, 9000)), "fader / pitch bend ch 1");
    // Middle C, note 60, is named C4 here, so 69 is A4.
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90)), "note C4 ch 1");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::noteOn (10, 69, (juce::uint8) 90)), "note A4 ch 10");
    // An empty text marks a message that is not worth showing. Devices send clock and active sense
    // by themselves, so they say nothing about a control being moved.
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::midiClock()), "");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage (0xfe)), "");   // active sense
}

TEST (MidiPageRules, VelocityCurves)
{
    struct Case { int v, curve, fixed, expected; };
    // Curve 0 raises the middle (64 gives 84), 1 leaves it and 2 lowers it (64 gives 40), while
    // 127 stays 127 in both bent curves. The last cases are the limits: a fixed velocity of 0
    // becomes 1, as a note-on with velocity 0 means note-off, and 200 becomes 127. Curve numbers
    // out of range go to the nearest end, so 7 acts as fixed and -3 as curve 0.
    for (auto c : { Case { 64, 0, 100, 84 }, Case { 64, 2, 100, 40 }, Case { 64, 1, 100, 64 }, Case { 1, 0, 100, 7 },
                    Case { 1, 1, 100, 1 }, Case { 1, 2, 100, 1 }, Case { 127, 0, 100, 127 }, Case { 127, 2, 100, 127 },
                    Case { 50, 3, 0, 1 }, Case { 50, 3, 200, 127 }, Case { 50, 7, 90, 90 }, Case { 64, -3, 100, 84 } })
        EXPECT_EQ (MidiExtra::curveVelocity (c.v, c.curve, c.fixed), c.expected)
            << c.v << " through curve " << c.curve << " fixed " << c.fixed;
}

TEST_F (MidiPageTest, AnInputTheTestMakesIsListedTestedAndSwitched)
{
    // The input is made before the page, which lists it when refreshed. An empty string means it
    // was created.
    ASSERT_EQ (devices.createVirtualMidiDevice ("Test keys"), "");
    makePage();

    // At least two: the combined entry and the one made here. The machine may add inputs of its
    // own, so the total is left open.
    ASSERT_GE (page->getInputs().size(), 2u);
    EXPECT_EQ (page->getInputs()[0]->name, "All MIDI Ins");
    // The combined entry stands for no single device, so it has no Test button.
    EXPECT_EQ (page->getInputs()[0]->test, nullptr);
    EXPECT_EQ (page->stateText (*page->getInputs()[0]), "Every input together");
    auto* keys = row ("Test keys");
    ASSERT_NE (keys, nullptr);
    ASSERT_NE (keys->test, nullptr);
    EXPECT_EQ (keys->toggle->getTooltip(), "On: it plays and controls Tolva. Off: Tolva ignores it");
    EXPECT_EQ (keys->test->getTooltip(), "Shows what it sends when you move a control or play a key (to check it's connected)");
    // Outputs depend on the machine, so the tooltip is checked just where there is one.
    if (! page->getOutputs().empty())
    {
        EXPECT_EQ (page->getOutputs()[0]->toggle->getTooltip(), "On: Tolva can send to it");
    }
    // Looks the row up on each call, so it reads the button that is on the page at that moment.
    auto colours = [this]
    {
        const auto& button = *row ("Test keys")->test;
        return std::pair (button.findColour (juce::TextButton::buttonColourId), button.findColour (juce::TextButton::textColourOffId));
    };
    EXPECT_EQ (colours(), std::pair (Theme::button, Theme::text));

    // Switched off, then "Test" turns it on and listens.
    auto in = devices.findMidiInDevice ("Test keys");
    // Whether a new input starts on or off is not assumed. One click has to reverse the state, and
    // if that turned it on, a second click turns it off, so the Test button below starts from an
    // input that is off.
    const bool wasOn = in->isEnabled();
    clickButton (*keys->toggle);
    runPendingMessages();
    EXPECT_EQ (in->isEnabled(), ! wasOn);
    if (in->isEnabled())
    {
        clickButton (*row ("Test keys")->toggle);
        runPendingMessages();
    }
    ASSERT_FALSE (in->isEnabled());
    EXPECT_EQ (page->stateText (*row ("Test keys")), "Off");

    // A switched-off input can send nothing, so Test turns it on as well as starting to listen.
    clickButton (*row ("Test keys")->test);
    runPendingMessages();
    EXPECT_TRUE (in->isEnabled());
    EXPECT_EQ (page->getListeningTo(), "Test keys");
    EXPECT_EQ (row ("Test keys")->test->getButtonText(), MidiPage::listeningText());
    EXPECT_EQ (colours(), std::pair (Theme::accentDark, Theme::accent)) << "listening stands out";
    writeSnapshot (*page, "midi-listening");

    // Clock never ends a listen; a controller does.
    send ("Test keys", juce::MidiMessage::midiClock());
    EXPECT_EQ (page->getListeningTo(), "Test keys");
    send ("Test keys", juce::MidiMessage::controllerEvent (1, 7, 100));
    EXPECT_TRUE (devicetest::DeviceFixture::runUntil ([this] { return page->getListeningTo().isEmpty(); }, 5000));
    EXPECT_EQ (page->stateText (*row ("Test keys")), "Heard CC 7 ch 1");
    EXPECT_EQ (row ("Test keys")->test->getButtonText(), "Test");
    EXPECT_EQ (colours(), std::pair (Theme::button, Theme::text));

    // Twice on the same input: stops without storing anything new.
    clickButton (*row ("Test keys")->test);
    runPendingMessages();
    EXPECT_EQ (page->getListeningTo(), "Test keys");
    EXPECT_EQ (page->stateText (*row ("Test keys")), "Notes, CC, faders");   // its old entry went
    clickButton (*row ("Test keys")->test);
    runPendingMessages();
    EXPECT_EQ (page->getListeningTo(), "");
    send ("Test keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    EXPECT_EQ (page->stateText (*row ("Test keys")), "Notes, CC, faders");
    writeSnapshot (*page, "midi");
}

TEST_F (MidiPageTest, TheVelocityCurveChosenIsWhatTheSessionGivesEveryNote)
{
    makePage();
    auto& form = page->getExtra();
    auto* curve = rowControl<Segmented> (form, "Velocity curve");
    auto* fixed = rowControl<NumberBox> (form, "Fixed velocity");
    auto* hear = rowControl<NumberBox> (form, "Hear notes volume");
    auto* length = rowControl<Segmented> (form, "Length of new notes");
    // The controls are found by their row labels, so a renamed label fails here, before any of the
    // pointers is used.
    ASSERT_TRUE (curve && fixed && hear && length);
    EXPECT_EQ (curve->getItems()[curve->getSelected()], "Linear");
    EXPECT_EQ (hear->textFunction (hear->getValue()), "100 %");

    // Goes through the engine's static mapping, the one applied to incoming notes, so this shows
    // that the page's change took effect and was not merely stored. Each call also becomes the
    // last velocity that the pad reads.
    auto played = [] (int v)
    {
        return engine::MidiVelocityMapping::apply (juce::MidiMessage::noteOn (1, 60, (juce::uint8) v)).getVelocity();
    };
    pickSegment (*curve, 2);    // Hard
    EXPECT_EQ (stored ("midi.velocityCurve"), "2");
    EXPECT_EQ (played (64), 40);
    pickSegment (*curve, 0);    // Soft
    EXPECT_EQ (played (64), 84);
    pickSegment (*curve, 3);    // Fixed
    // The second argument makes the box report the change as if the user had made it, which is
    // what stores and applies it.
    fixed->setValue (77, true);
    EXPECT_EQ (stored ("midi.fixedVelocity"), "77");
    EXPECT_EQ (played (20), 77);
    EXPECT_EQ (played (120), 77);

    // The pad follows the last note played.
    page->getExtra().getPad().poll();
    EXPECT_EQ (page->getExtra().getPad().getShown(), (std::pair<int, int> { 120, 77 }));

    pickSegment (*length, 3);
    EXPECT_EQ (stored ("pianoroll.lengthMode"), "3");
    hear->setValue (40, true);
    EXPECT_EQ (stored ("pianoroll.hearLevel"), "40");
    // At its preferred height the page shows all its rows, so nothing is cut off in the picture.
    page->setSize (862, page->getPreferredHeight());
    writeSnapshot (*page, "midi-velocity");
}

// The settings window builds its MIDI page itself. With a project open, the
// pad shows the last note a keyboard played and the velocity the curve gave
// it, as its own timer reads them.
TEST_F (MidiPageTest, TheWindowsPadShowsTheLastNotePlayedWithAProjectOpen)
{
    ASSERT_EQ (devices.createVirtualMidiDevice ("Test keys"), "");
    makeSession();
    Host host;
    host.session = session.get();
    // The window builds the page from what the host supplies, so the fixture's engine has to be
    // handed over before the content is made.
    host.host.engine = [this] { return &engine; };
    SettingsContent content (host.host);
    content.showPage (1);
    // Page 1 is the MIDI page; the cast fails the test if the order of the pages changes.
    auto* midi = dynamic_cast<MidiPage*> (content.getCurrentPage());
    ASSERT_NE (midi, nullptr);
    auto& pad = midi->getExtra().getPad();
    auto* curve = rowControl<Segmented> (midi->getExtra(), "Velocity curve");
    ASSERT_NE (curve, nullptr);
    pickSegment (*curve, 2);    // Hard
    ASSERT_EQ (stored ("midi.velocityCurve"), "2");

    auto keys = devices.findMidiInDevice ("Test keys");
    ASSERT_NE (keys, nullptr);
    keys->setEnabled (true);
    // The note comes from a thread of its own, as from a port, and is joined before the call
    // returns. Capturing by reference is therefore sound here, unlike in a detached thread.
    const auto play = [&keys] (int velocity)
    {
        std::thread ([&keys, velocity] { keys->handleIncomingMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity)); }).join();
    };

    struct Case { int played, curveIndex, heard; };
    // The curve is set before each note because the mapping is applied as the note comes in. Each
    // case expects a pair different from the one before, so the wait cannot be satisfied by what
    // the pad already shows.
    for (auto c : { Case { 64, 2, 40 }, Case { 64, 0, 84 }, Case { 127, 1, 127 } })
    {
        pickSegment (*curve, c.curveIndex);
        play (c.played);
        const std::pair<int, int> expected { c.played, c.heard };
        // The pad is not polled here: the wait runs the message loop until the pad's own timer has
        // picked the note up.
        EXPECT_TRUE (devicetest::DeviceFixture::runUntil ([&pad, expected] { return pad.getShown() == expected; }, 10000))
            << c.played << " -> " << c.heard << ", shown " << pad.getShown().first << " -> " << pad.getShown().second;
    }

    pickSegment (*curve, 2);
    play (64);
    ASSERT_TRUE (devicetest::DeviceFixture::runUntil ([&pad] { return pad.getShown() == std::pair<int, int> { 64, 40 }; }, 10000));
    auto& view = content.getViewport();
    // Scrolls so that the pad lies 160 pixels below the top of the view: a pad at 900 in the page
    // gives a position of 740.
    view.setViewPosition (0, midi->getLocalPoint (&pad, juce::Point<int>()).y - 160);
    writeSnapshot (content, "midi-window-last-note");
}

TEST_F (MidiPageTest, AnAlsaSequencerPortIsListedAndANoteOnItIsHeard)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";

    // An output made by this process is a sequencer port that others can read from, so after a
    // rescan the device list offers it as an input.
    auto port = juce::MidiOutput::createNewDevice ("Tolva test port");
    ASSERT_NE (port, nullptr);
    devices.rescanMidiDeviceList();
    makePage();
    MidiPage::Device* found = nullptr;
    for (auto& r : page->getInputs())
        if (r->name.contains ("Tolva test port"))
            found = r.get();
    ASSERT_NE (found, nullptr);
    // Copied before the click, because the row it comes from may not outlast the page's next
    // refresh.
    const auto name = found->name;
    clickButton (*found->test);
    runPendingMessages();
    ASSERT_EQ (page->getListeningTo(), name);
    // This note takes the whole way through the system's sequencer, so its arrival is waited for.
    port->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_TRUE (devicetest::DeviceFixture::runUntil ([this] { return page->getListeningTo().isEmpty(); }, 5000));
    EXPECT_EQ (page->stateText (*row (name)), "Heard note C4 ch 1");
}

// The engine's own virtual input stands in for a keyboard where the machine
// has no sequencer: the same path from an input to the channel.
TEST_F (MidiPageTest, ANoteOnAnInputTheTestMakesReachesTheSelectedChannel)
{
    // The input exists before the session is made, so the project can pick it up among its input
    // devices from the start.
    ASSERT_EQ (devices.createVirtualMidiDevice ("Test keys"), "");
    makeSession();
    makePage();
    ASSERT_NE (row ("Test keys"), nullptr);
    expectANoteReachesTheSelectedChannel ("Test keys", [this]
    {
        auto in = devices.findMidiInDevice ("Test keys");
        // Note 64 is the number that the shared check expects at the instrument.
        platform::launchDetached ([in] { in->handleIncomingMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)); });
    });
}

TEST_F (MidiPageTest, ANoteOnAnAlsaSequencerPortReachesTheSelectedChannel)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";

    auto port = juce::MidiOutput::createNewDevice ("Tolva test port");
    ASSERT_NE (port, nullptr);
    devices.rescanMidiDeviceList();
    handlePendingMessages();
    makeSession();
    makePage();
    juce::String name;
    for (auto& r : page->getInputs())
        if (r->name.contains ("Tolva test port"))
            name = r->name;
    ASSERT_TRUE (name.isNotEmpty());
    // The input may be off when first seen. It is turned on with the page's own switch, as a user
    // would do it.
    if (auto in = devices.findMidiInDevice (name); in != nullptr && ! in->isEnabled())
        clickButton (*row (name)->toggle);
    runPendingMessages();
    // The project was made before the input may have been turned on, so its list of input devices
    // is brought up to date. Without that the shared check could find no instance for the input.
    session->getEdit().getEditInputDevices().update();
    expectANoteReachesTheSelectedChannel (name, [&port] { port->sendMessageNow (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)); });
}

TEST_F (MidiPageTest, TheProjectsControllerLinksAreListedAndRemoved)
{
    // Without a project the section has nothing to list.
    makePage();
    EXPECT_TRUE (page->getLinks().empty());
    // The first page was built without a project. It is replaced after the session exists, so the
    // links are listed by a page that had them from its first refresh.
    page.reset();

    makeSession();
    // The links go into the model directly, which leaves the table used for incoming controllers
    // unchanged until it is updated below. In the first link the 1 is the channel and the 7 the
    // controller, read back as "CC 7 ch 1".
    session->editModel().controllerLinks.push_back ({ "mix:1:vol", 0, 1, 7, "Pad B", {} });
    session->editModel().controllerLinks.push_back ({ "mix:2:pan", 2, 3, 0, "Keyboard A", {} });
    session->getAutomation().updateControllerTable();
    makePage();
    ASSERT_EQ (page->getLinks().size(), 2u);
    EXPECT_EQ (page->getLinks()[0]->target, "mix:1:vol");
    EXPECT_EQ (page->getLinks()[0]->text, "CC 7 ch 1");
    EXPECT_EQ (page->getLinks()[0]->device, "Pad B");
    EXPECT_EQ (page->getLinks()[1]->text, session->getMidiLearn().getControllerLinkText ("mix:2:pan"));
    // A linked controller is held back from the instruments, and this static check answers whether
    // a message is one of those.
    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::controllerEvent (1, 7, 64)));
    page->setSize (862, page->getPreferredHeight());
    writeSnapshot (*page, "midi-links");

    // Remove takes the link out of the project and what it withholds from the instruments.
    auto* remove = page->getLinks()[0]->remove.get();
    EXPECT_TRUE (remove->isVisible());
    // The button has to lie wholly inside the page, or it could not be clicked at this size.
    EXPECT_TRUE (page->getLocalBounds().contains (remove->getBounds())) << remove->getBounds().toString();
    clickButton (*remove);
    runPendingMessages();
    ASSERT_EQ (session->getModel().controllerLinks.size(), 1u);
    EXPECT_EQ (session->getModel().controllerLinks[0].target, "mix:2:pan");
    // The table follows without a separate update by the test: once the link is gone, controller 7
    // on channel 1 is free for the instruments again.
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::controllerEvent (1, 7, 64)));
    ASSERT_EQ (page->getLinks().size(), 1u);
    EXPECT_EQ (page->getLinks()[0]->target, "mix:2:pan");
}

TEST_F (MidiPageTest, TheDefaultFaderCurvesAreChosenDrawnAndHandedToEveryMidiControl)
{
    using Curve = TolvaMidiControlPlugin::Curve;
    makeSession();
    auto& controls = session->getMidiControl();
    ASSERT_EQ (controls.addMidiControlChannel (1, 1), "");
    ASSERT_EQ (controls.addMidiControlChannel (2, 1), "");
    // The two channels just added are the last of the model. The first will be given a curve of
    // its own, while the second keeps following the default.
    const int own = (int) session->getModel().channels.size() - 2, following = own + 1;
    ASSERT_TRUE (midiControl (own) != nullptr && midiControl (following) != nullptr);
    makePage();

    // Linear at first: the box shows it and "Custom" cannot be chosen.
    auto& dynamicsBox = page->getCurveBox (TolvaMidiControlPlugin::dynamics);
    EXPECT_EQ (dynamicsBox.getText(), "Linear");
    // Item 100 is "Custom". It stays disabled while the curve is one of the presets, since there
    // is no custom curve to go back to.
    EXPECT_FALSE (dynamicsBox.isItemEnabled (100));
    EXPECT_FALSE (page->getApplyCurvesButton().isEnabled());
    EXPECT_EQ (page->ownCurvesText(), "Every MIDI control in this project uses these");

    // A preset chosen becomes the default every following fader sends through.
    const auto easeIn = Curve::presets()[1].curve();
    // Item ids are one more than the preset's index, so 2 selects presets()[1]. The notification
    // is sent at once, so the new default is in place when the next line runs.
    dynamicsBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (stored ("midiControl.curve.dynamics"), "0.42 0 1 1");
    EXPECT_TRUE (page->getCurveEditor (TolvaMidiControlPlugin::dynamics).curve.isNear (easeIn));
    // The expected value follows from the curve itself: the input is scaled to 0..1, bent and
    // scaled back. A straight line would give 64 for 64; this curve has to stay below 50.
    EXPECT_EQ (midiControl (following)->curveOutput (TolvaMidiControlPlugin::dynamics, 64),
               juce::roundToInt (127.0f * easeIn.valueAt (64.0f / 127.0f)));
    EXPECT_LT (midiControl (following)->curveOutput (TolvaMidiControlPlugin::dynamics, 64), 50) << "an ease-in sends less at the middle";

    // The handles dragged: the box reads Custom, and that curve is the default.
    const Curve dragged { 0.1f, 0.7f, 0.3f, 0.9f };
    auto& expressionEditor = page->getCurveEditor (TolvaMidiControlPlugin::expression);
    ASSERT_TRUE (expressionEditor.onChange != nullptr);
    // Does what dragging a handle does: the curve changes in the editor and the listener is then
    // told. Both steps are needed, as setting the curve alone notifies nobody here.
    expressionEditor.curve = dragged;
    expressionEditor.onChange (dragged);
    auto& expressionBox = page->getCurveBox (TolvaMidiControlPlugin::expression);
    EXPECT_EQ (expressionBox.getSelectedId(), 100);
    EXPECT_TRUE (expressionBox.isItemEnabled (100));
    EXPECT_TRUE (TolvaMidiControlPlugin::loadDefaultCurve (TolvaMidiControlPlugin::expression).isNear (dragged));

    // One MIDI control with an Expression curve of its own.
    controls.setMidiControlCurve (own, TolvaMidiControlPlugin::expression, Curve { 0.9f, 0.0f, 1.0f, 0.1f });
    // The curve was changed through the session and not on the page, so the page has to be
    // refreshed before it counts it.
    page->refresh();
    EXPECT_EQ (page->countOwnCurves(), 1);
    EXPECT_EQ (page->ownCurvesText(), "1 MIDI control in this project has its own curve");
    EXPECT_TRUE (page->getApplyCurvesButton().isEnabled());
    EXPECT_NE (midiControl (own)->curveOutput (TolvaMidiControlPlugin::expression, 64),
               midiControl (following)->curveOutput (TolvaMidiControlPlugin::expression, 64));
    page->setSize (862, page->getPreferredHeight());
    writeSnapshot (*page, "midi-curves");

    // Handed to every MIDI control: it follows the default again, the project is modified.
    session->setModified (false);
    clickButton (page->getApplyCurvesButton());
    EXPECT_TRUE (midiControl (own)->usesDefaultCurve (TolvaMidiControlPlugin::expression));
    // Equal outputs show that the channel now sends through the default curve, and not just that
    // it is marked as following it.
    EXPECT_EQ (midiControl (own)->curveOutput (TolvaMidiControlPlugin::expression, 64),
               midiControl (following)->curveOutput (TolvaMidiControlPlugin::expression, 64));
    EXPECT_TRUE (session->isModified());
    EXPECT_EQ (page->ownCurvesText(), "Every MIDI control in this project uses these");
    EXPECT_FALSE (page->getApplyCurvesButton().isEnabled());
}
