// The MIDI page and its velocity panel on the engine's devices: an input the
// test makes (a virtual one, and an ALSA sequencer port where the machine has
// a sequencer) listed and tested, the switches, and the velocity curve the
// session then applies to every note, with pictures of the page.

#include "engine/devices/MidiInputDevice.h"
#include "session/Session.h"
#include "session/ops/SessionSyncSettings.h"
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/MidiPage.h"

using namespace settingstest;

namespace
{
struct MidiPageTest : devicetest::DeviceFixture
{
    kittest::ScopedSettings store;
    juce::Component parent;
    std::unique_ptr<MidiPage> page;
    NewProjectSettings::Reader previousSetting = SessionEnvironment::current().setting;

    MidiPageTest()
    {
        // The session reads its settings from the store, as in the program.
        SessionEnvironment::current().setting = [] (const juce::String& key, const juce::var& def) -> juce::var
        {
            if (settings::appSettings == nullptr || ! settings::appSettings->containsKey (key))
                return def;
            return settings::appSettings->getValue (key);
        };
    }

    ~MidiPageTest() override
    {
        page.reset();
        SessionEnvironment::current().setting = previousSetting;
        SessionSyncSettings::applyMidiVelocitySettings();
        devices.deleteVirtualMidiDevice ("Test keys");
    }

    void makePage()
    {
        parent.setSize (862, 700);
        page = std::make_unique<MidiPage> (
            devices,
            [] { return std::pair<int, int> { engine::MidiVelocityMapping::getLastRawVelocity(),
                                              engine::MidiVelocityMapping::getLastMappedVelocity() }; },
            [] { SessionSyncSettings::applyMidiVelocitySettings(); });
        parent.addAndMakeVisible (*page);
        page->refresh();
    }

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
        juce::Thread::launch ([in, m] { in->handleIncomingMidiMessage (m); });
        juce::Thread::sleep (50);
        runPendingMessages();
    }
};
} // namespace

TEST (MidiPageRules, WhatTestShowsForEachMessage)
{
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::controllerEvent (1, 7, 100)), "CC 7 ch 1");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::pitchWheel (1, 9000)), "fader / pitch bend ch 1");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90)), "note C4 ch 1");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::noteOn (10, 69, (juce::uint8) 90)), "note A4 ch 10");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage::midiClock()), "");
    EXPECT_EQ (MidiPage::describe (juce::MidiMessage (0xfe)), "");   // active sense
}

TEST (MidiPageRules, VelocityCurves)
{
    struct Case { int v, curve, fixed, expected; };
    for (auto c : { Case { 64, 0, 100, 84 }, Case { 64, 2, 100, 40 }, Case { 64, 1, 100, 64 }, Case { 1, 0, 100, 7 },
                    Case { 1, 1, 100, 1 }, Case { 1, 2, 100, 1 }, Case { 127, 0, 100, 127 }, Case { 127, 2, 100, 127 },
                    Case { 50, 3, 0, 1 }, Case { 50, 3, 200, 127 }, Case { 50, 7, 90, 90 }, Case { 64, -3, 100, 84 } })
        EXPECT_EQ (MidiExtra::curveVelocity (c.v, c.curve, c.fixed), c.expected)
            << c.v << " through curve " << c.curve << " fixed " << c.fixed;
}

TEST_F (MidiPageTest, AnInputTheTestMakesIsListedTestedAndSwitched)
{
    ASSERT_EQ (devices.createVirtualMidiDevice ("Test keys"), "");
    makePage();

    ASSERT_GE (page->getInputs().size(), 2u);
    EXPECT_EQ (page->getInputs()[0]->name, "All MIDI Ins");
    EXPECT_EQ (page->getInputs()[0]->test, nullptr);
    EXPECT_EQ (page->stateText (*page->getInputs()[0]), "Every input together");
    auto* keys = row ("Test keys");
    ASSERT_NE (keys, nullptr);
    ASSERT_NE (keys->test, nullptr);

    // Switched off, then "Test" turns it on and listens.
    auto in = devices.findMidiInDevice ("Test keys");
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

    clickButton (*row ("Test keys")->test);
    runPendingMessages();
    EXPECT_TRUE (in->isEnabled());
    EXPECT_EQ (page->getListeningTo(), "Test keys");
    EXPECT_EQ (row ("Test keys")->test->getButtonText(), MidiPage::listeningText());
    writeSnapshot (*page, "midi-listening");

    // Clock never ends a listen; a controller does.
    send ("Test keys", juce::MidiMessage::midiClock());
    EXPECT_EQ (page->getListeningTo(), "Test keys");
    send ("Test keys", juce::MidiMessage::controllerEvent (1, 7, 100));
    EXPECT_TRUE (devicetest::DeviceFixture::runUntil ([this] { return page->getListeningTo().isEmpty(); }, 5000));
    EXPECT_EQ (page->stateText (*row ("Test keys")), "Heard CC 7 ch 1");
    EXPECT_EQ (row ("Test keys")->test->getButtonText(), "Test");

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
    ASSERT_TRUE (curve && fixed && hear && length);
    EXPECT_EQ (curve->getItems()[curve->getSelected()], "Linear");
    EXPECT_EQ (hear->textFunction (hear->getValue()), "100 %");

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
    page->setSize (862, page->getPreferredHeight());
    writeSnapshot (*page, "midi-velocity");
}

TEST_F (MidiPageTest, AnAlsaSequencerPortIsListedAndANoteOnItIsHeard)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";

    auto port = juce::MidiOutput::createNewDevice ("Tolva test port");
    ASSERT_NE (port, nullptr);
    devices.rescanMidiDeviceList();
    makePage();
    MidiPage::Device* found = nullptr;
    for (auto& r : page->getInputs())
        if (r->name.contains ("Tolva test port"))
            found = r.get();
    ASSERT_NE (found, nullptr);
    const auto name = found->name;
    clickButton (*found->test);
    runPendingMessages();
    ASSERT_EQ (page->getListeningTo(), name);
    port->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_TRUE (devicetest::DeviceFixture::runUntil ([this] { return page->getListeningTo().isEmpty(); }, 5000));
    EXPECT_EQ (page->stateText (*row (name)), "Heard note C4 ch 1");
}
