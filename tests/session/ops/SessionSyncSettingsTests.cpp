// The sync and velocity settings as they reach the MIDI devices: a table of
// curves and velocities, the outputs that send timecode, clock and machine
// control, and the video's timecode in the Edit.

#include "tests/session/ops/ItemsTestSession.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/model/Engine.h"
#include "session/ops/SessionSyncSettings.h"

namespace
{
    /** An output that opens nothing: enabling it only says so. */
    struct QuietOutput : engine::MidiOutputDevice
    {
        // The identifier is built from the name, so two outputs with different names also differ
        // in identifier.
        QuietOutput (engine::DeviceManager& d, const juce::String& name)
            : engine::MidiOutputDevice (d, juce::MidiDeviceInfo (name, "test-" + name)) {}
        // Sets the flag without opening a port and returns an empty string, so the test can ask
        // isEnabled() with no MIDI hardware present.
        juce::String setEnabled (bool b) override   { enabled = b; return {}; }
        void deliver (const juce::MidiMessage&) override {}
    };

    // Gives the first output of that name, or null when there is none. The test relies on the null
    // to see whether its outputs still have to be added.
    engine::MidiOutputDevice* findOutput (engine::DeviceManager& d, const juce::String& name)
    {
        for (int i = 0; i < d.getNumMidiOutDevices(); ++i)
            if (d.getMidiOutDevice (i)->getName() == name)
                return d.getMidiOutDevice (i);
        return nullptr;
    }
}

// The velocity mapping is applied through static functions, not through a session, so a curve set
// by one test would still be in force in the next. TearDown() therefore undoes it.
class SyncSettings : public ItemsTest
{
protected:
    void TearDown() override
    {
        // The settings are emptied first because the call below applies what they hold: the other
        // way round it would put the last case's curve back.
        settings.clear();
        SessionSyncSettings::applyMidiVelocitySettings();      // back to linear for whatever runs next
        ItemsTest::TearDown();
    }
};

TEST_F (SyncSettings, TheVelocityCurveMapsNoteOnsAndNothingElse)
{
    // Curve 0 lifts 64 to 84, curve 2 lowers it to 40 and curve 1 leaves it. Curve 3 gives the
    // fixed velocity whatever comes in, held to 1..127: a setting of 0 sends 1, so the note still
    // sounds, and 200 sends 127.
    struct Case { int curve, fixed, in, out; };
    for (auto c : { Case { 0, 100, 64, 84 }, Case { 2, 100, 64, 40 }, Case { 1, 100, 64, 64 },
                    Case { 3, 0, 64, 1 }, Case { 3, 200, 10, 127 }, Case { 3, 90, 127, 90 },
                    Case { 7, 100, 64, 100 },                // read clamped to 0..3: Fixed
                    Case { -2, 100, 64, 84 } })                 // and from below: Soft
    {
        settings["midi.velocityCurve"] = c.curve;
        settings["midi.fixedVelocity"] = c.fixed;
        SessionSyncSettings::applyMidiVelocitySettings();

        const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) c.in);
        const auto mapped = SessionSyncSettings::applyVelocityCurve (on);
        EXPECT_EQ (mapped.getVelocity(), c.out) << "curve " << c.curve << " fixed " << c.fixed << " velocity " << c.in;
        // Read before the two messages below go through the curve, so the pair belongs to this
        // case's note.
        EXPECT_EQ (engine::MidiVelocityMapping::getLastVelocities().raw, c.in);
        EXPECT_EQ (engine::MidiVelocityMapping::getLastVelocities().mapped, c.out);

        // With the fixed curve a mapped velocity 0 would come out as 100 and turn a release into a
        // new note that hangs.
        const auto silentOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0);
        EXPECT_EQ (SessionSyncSettings::applyVelocityCurve (silentOn).getVelocity(), 0) << "a note-on of velocity 0 is a note-off";
        // A release velocity is no note-on velocity: 64 stays 64 even under curve 0, which would
        // make it 84.
        const auto off = juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64);
        EXPECT_EQ (SessionSyncSettings::applyVelocityCurve (off).getVelocity(), 64);
    }
}

TEST_F (SyncSettings, TheNamedOutputsSendTimecodeClockAndMachineControl)
{
    auto& devices = getItemsEngine().getDeviceManager();
    // Both are added together, so looking for the first is enough. The device manager takes
    // ownership, which is why the test then looks up plain pointers.
    if (findOutput (devices, "Sync A") == nullptr)
    {
        devices.addMidiOutputDevice (std::make_unique<QuietOutput> (devices, "Sync A"));
        devices.addMidiOutputDevice (std::make_unique<QuietOutput> (devices, "Sync B"));
    }
    auto* a = findOutput (devices, "Sync A");
    auto* b = findOutput (devices, "Sync B");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    auto s = newItemsSession();
    // The first three fields are the settings, the other six what each output should then send.
    // Machine control has no output setting of its own and goes with the timecode: in the third
    // row it is on, yet no output sends it.
    struct Case { const char* mtc; const char* clock; bool mmc; bool aMtc, aClock, aMmc, bMtc, bClock, bMmc; };
    // The rows run on the same two outputs, so each also checks that the row before is undone: the
    // second must take the clock away from Sync A and give it to Sync B.
    for (auto c : { Case { "Sync A", "Sync A", true,  true, true, true,    false, false, false },
                    Case { "Sync A", "Sync B", false, true, false, false,  false, true, false },
                    Case { "", "Sync B", true,        false, false, false, false, true, false },
                    Case { "", "", true,              false, false, false, false, false, false } })
    {
        settings["sync.mtcOut"] = juce::String (c.mtc);
        settings["sync.clockOut"] = juce::String (c.clock);
        settings["sync.mmcOut"] = c.mmc;
        s->getSyncSettings().applySyncSettings();

        EXPECT_EQ (a->isSendingTimecode(), c.aMtc) << c.mtc << " / " << c.clock;
        EXPECT_EQ (a->isSendingClock(), c.aClock) << c.mtc << " / " << c.clock;
        EXPECT_EQ (a->isSendingMMC(), c.aMmc) << c.mtc << " / " << c.clock;
        EXPECT_EQ (b->isSendingTimecode(), c.bMtc) << c.mtc << " / " << c.clock;
        EXPECT_EQ (b->isSendingClock(), c.bClock) << c.mtc << " / " << c.clock;
        EXPECT_EQ (b->isSendingMMC(), c.bMmc) << c.mtc << " / " << c.clock;
        if (c.aMtc || c.aClock)
            EXPECT_TRUE (a->isEnabled()) << "an output chosen for sync is opened";
    }
}

TEST_F (SyncSettings, TheVideosTimecodeAndRateReachTheEdit)
{
    auto s = newItemsSession();
    using Type = engine::Edit::TimecodeType;
    // The Edit gets a whole-number format for the video's rate: 29.97 counts as 30 and 23.976 as
    // 24, 50 goes to 25, and 48 goes to 30, not to 24.
    struct Case { double fps; Type type; };
    for (auto c : { Case { 29.97, Type::fps30 }, Case { 23.976, Type::fps24 }, Case { 50.0, Type::fps25 },
                    Case { 48.0, Type::fps30 }, Case { 25.0, Type::fps25 } })
    {
        s->editModel().video.fps = c.fps;
        // The start differs from row to row, 3629.97 then 3623.976, so an offset left over from
        // the row before can't pass.
        s->editModel().video.startTimecode = 3600.0 + c.fps;
        s->getSyncSettings().applySyncSettings();
        EXPECT_EQ (s->getEdit().getTimecodeFormat(), c.type) << c.fps;
        EXPECT_DOUBLE_EQ (s->getEdit().getTimecodeOffset(), 3600.0 + c.fps);
    }
}
