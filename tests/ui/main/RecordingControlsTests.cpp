// The top bar's recording controls: the Record button's menu, why Record
// refuses, the pre-count switch, the metronome's sounds in its menu and the
// click preview, whose player leaves the device before it goes.

#include "tests/ui/main/MainTesting.h"

#include "engine/devices/NullAudioDevice.h"
#include "engine/model/Edit.h"
#include "ui/main/MetronomePreview.h"
#include "ui/main/TopBarMenus.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionTransport.h"

#include <cstring>

namespace
{
// The iterator is told to go into sub-menus too. The result points into the menu passed in, so it
// lasts no longer than that menu; a temporary menu may be used only within the one expression.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return &it.getItem();
    return nullptr;
}

// An ASSERT in a helper leaves the helper and not the test, so a file that can't be opened marks
// the test failed while its later checks still run. The old picture is deleted first because the
// stream would otherwise append to it.
void writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}

class RecordingControlsTest : public MainComponentTest
{
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();
        // Metronome sounds are looked for under the test's scratch folder, and stored settings
        // land in the fixture's map, where a test can read back what a menu choice wrote.
        SessionEnvironment::current().metronomeFolder = scratch.getFile().getChildFile ("Metronome");
        SessionEnvironment::current().storeSetting = [this] (const juce::String& k, const juce::var& v) { settings[k] = v; };
    }
};
} // namespace

TEST_F (RecordingControlsTest, TheRecordMenuFlipsEachSwitchAndOpensAgain)
{
    auto main = makeMain (*session);
    auto& options = session->getRecording();
    int reopened = 0;
    // The callback counts how often the menu asks to be shown again. Choosing 2 and then 3 makes
    // two; 0 is what JUCE gives for a dismissed menu and must leave the count at two.
    auto menu = TopBarMenus::recordMenu (*main, [&reopened] { ++reopened; });
    ASSERT_NE (findItem (menu.menu, 1), nullptr);
    EXPECT_EQ (findItem (menu.menu, 1)->text, "Audio");
    EXPECT_EQ (findItem (menu.menu, 2)->text, "MIDI");
    EXPECT_EQ (findItem (menu.menu, 3)->text, "Automation");
    EXPECT_TRUE (findItem (menu.menu, 1)->isTicked);
    EXPECT_TRUE (findItem (menu.menu, 2)->isTicked);
    EXPECT_FALSE (findItem (menu.menu, 3)->isTicked);

    menu.handle (2);
    menu.handle (3);
    EXPECT_FALSE (options.recordMidi);
    EXPECT_TRUE (options.recordAutomation);
    EXPECT_EQ (reopened, 2);
    menu.handle (0);
    EXPECT_EQ (reopened, 2) << "dismissing closes it";
    // The tick is read from a menu built anew, since the first one was filled before the switches
    // changed.
    EXPECT_TRUE (findItem (TopBarMenus::recordMenu (*main, {}).menu, 3)->isTicked);
}

TEST_F (RecordingControlsTest, RecordSaysWhyNothingWouldBeRecorded)
{
    auto& options = session->getRecording();
    const juce::String armFirst = "Arm a track first: click the circle on a track header in Tracks, and pick its input.";
    const juce::String nothing = "Nothing to record. Right-click Record and tick Audio, MIDI and/or Automation.";
    // The reason is held by reference, so the strings it names must outlive the table. An empty
    // reason means Record may go ahead.
    struct Case { bool audio, midi, automation; const juce::String& why; };
    const juce::String none;
    // Audio alone asks for an armed track, and nothing ticked gives the other message. MIDI beside
    // audio, or automation alone, is enough to go on.
    for (auto c : { Case { true, false, false, armFirst }, Case { false, false, false, nothing },
                    Case { true, true, false, none }, Case { false, false, true, none } })
    {
        options.recordAudio = c.audio;
        options.recordMidi = c.midi;
        options.recordAutomation = c.automation;
        EXPECT_EQ (MainComponent::whyNothingToRecord (*session), c.why) << c.audio << c.midi << c.automation;
    }

    // Refused, Record starts nothing.
    options.recordAudio = true;
    // The last row left automation ticked, which would let Record start. With audio alone, the
    // first row's refusal applies again.
    options.recordMidi = options.recordAutomation = false;
    auto main = makeMain (*session);
    main->record();
    EXPECT_FALSE (session->getEdit().getTransport().isRecording());
    runPending();
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Record");
    // Closes the box and runs what that posts, so no modal component is left over for the next
    // test.
    box->exitModalState (0);
    runPending();
}

TEST_F (RecordingControlsTest, ThePreCountButtonFlipsTheSetting)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    juce::Button* precount = nullptr;
    for (auto* c : main->getTopBar()->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getName() == "Pre-count")
            precount = b;
    ASSERT_NE (precount, nullptr);
    ASSERT_TRUE (precount->isEnabled());
    EXPECT_FALSE (SessionRecording::isPrecountEnabled());
    precount->triggerClick();
    runPending();
    EXPECT_TRUE (SessionRecording::isPrecountEnabled());
    // The click changes the setting; the button is checked after a tick of the interface, called
    // by hand here.
    main->interfaceTick();
    EXPECT_TRUE (precount->getToggleState()) << "the bar shows the setting";

    // For review: the switch lit, and Record at full red while a lane is armed.
    ASSERT_FALSE (session->getModel().lanes.empty());
    session->editModel().lanes[0].armed = true;
    main->interfaceTick();
    writeSnapshot (*main->getTopBar(), "topbar-precount-armed");
    session->editModel().lanes[0].armed = false;

    precount->triggerClick();
    runPending();
    EXPECT_FALSE (SessionRecording::isPrecountEnabled());
}

TEST_F (RecordingControlsTest, TheMetronomeMenuListsTheSoundsAndAChoicePlaysIt)
{
    auto main = makeMain (*session);
    auto metro = TopBarMenus::metronomeMenu (*main);
    const char* names[] = { "Classic", "Woodblock", "Beep", "Stick", "Cowbell", "Soft" };
    for (int i = 0; i < 6; ++i)
    {
        // Menu ids are 10 plus the sound's index, so the six sounds take 10 to 15 and the user's
        // own sound has 20. Only index 0 is ticked at first.
        ASSERT_NE (findItem (metro.menu, 10 + i), nullptr) << i;
        EXPECT_EQ (findItem (metro.menu, 10 + i)->text, names[i]);
        EXPECT_EQ (findItem (metro.menu, 10 + i)->isTicked, i == 0);
    }
    EXPECT_EQ (findItem (metro.menu, 20)->text, "Your own sound...");

    // Id 13 is index 3, "Stick", so 3 is what must be stored. The tick is again read from a menu
    // built after the choice.
    metro.handle (13);
    EXPECT_EQ ((int) settings["metronome.sound"], 3);
    EXPECT_TRUE (findItem (TopBarMenus::metronomeMenu (*main).menu, 13)->isTicked);
    ASSERT_NE (main->getMetronomePreview(), nullptr) << "the choice is heard";
    EXPECT_TRUE (main->getMetronomePreview()->isAttached());
    EXPECT_TRUE (SessionMetronome::getMetronomeSoundFiles (3).first.existsAsFile());
    // Back to index 0, the sound this test expected to find ticked when it began.
    session->getMetronome().setMetronomeSound (0, {});
}

//==============================================================================
TEST_F (RecordingControlsTest, APreviewThatGoesWhilePlayingIsNoLongerCalledByTheDevice)
{
    // Stepped is a static default read by devices made afterwards, so it is on just while this one
    // opens and is put back below. Blocks then run when the test calls runBlocks.
    engine::graph::NullAudioDevice::setDefaultStepped (true);
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<engine::graph::NullAudioDeviceType>());
    devices.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, true);
    // No inputs, two outputs, no saved state and no falling back to another device. An empty
    // string is JUCE's sign of success.
    ASSERT_TRUE (devices.initialise (0, 2, nullptr, false).isEmpty());
    auto* device = dynamic_cast<engine::graph::NullAudioDevice*> (devices.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    device->setRealTime (false);
    engine::graph::NullAudioDevice::setDefaultStepped (false);

    session->getMetronome().setMetronomeSound (5, {});
    session->getMetronome().setMetronomeGainDb (0.0f);

    // The preview lives in room of the test's own, so that what is left of it
    // once it has gone can be wiped, as freed memory may be.
    alignas (MetronomePreview) unsigned char room[sizeof (MetronomePreview)];
    // Placement new: the array owns the bytes and nothing will delete the object, so its
    // destructor has to be called by hand, once, before the wipe.
    auto* preview = new (room) MetronomePreview (devices);
    ASSERT_TRUE (preview->play (*session));
    EXPECT_TRUE (preview->isAttached());

    const int block = device->getCurrentBufferSizeSamples();
    // Capture is set up before the blocks run and has their exact length, four blocks for the four
    // run next.
    device->captureOutput (block * 4);
    ASSERT_TRUE (device->runBlocks (4));
    EXPECT_GT (device->getCapturedOutput().getMagnitude (0, block * 4), 0.1f) << "the click plays";

    preview->~MetronomePreview();
    std::memset (room, 0, sizeof (room));

    // A device still calling the player would call through the wiped memory.
    device->captureOutput (block * 8);
    ASSERT_TRUE (device->runBlocks (8));
    // Exactly zero, not merely quiet: with the player gone, nothing is left to write a sample.
    EXPECT_EQ (device->getCapturedOutput().getMagnitude (0, block * 8), 0.0f);
    devices.closeAudioDevice();
    session->getMetronome().setMetronomeSound (0, {});
}

TEST_F (RecordingControlsTest, TheMainComponentGoesWithAPreviewPlayingAndTheDeviceRunsOn)
{
    auto& devices = getEngine().getDeviceManager();
    engine::graph::NullAudioDevice::setDefaultStepped (true);
    // Called for its effect, not its result. JUCE builds its list of device types when first
    // asked, and setCurrentAudioDeviceType can only pick from that list.
    devices.deviceManager.getAvailableDeviceTypes();
    devices.deviceManager.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, false);
    ASSERT_TRUE (devices.initialise (0, 2).isEmpty());
    engine::graph::NullAudioDevice::setDefaultStepped (false);
    auto* device = dynamic_cast<engine::graph::NullAudioDevice*> (devices.deviceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    device->setRealTime (false);
    // Closes the engine's device on every way out, a failed ASSERT included. It is declared before
    // the main component, so it is destroyed after it and the device outlives the component.
    struct Close { engine::DeviceManager& d; ~Close() { d.closeAudioDevice(); } } close { devices };

    session->getMetronome().setMetronomeSound (4, {});      // Cowbell: a quarter of a second
    session->getMetronome().setMetronomeGainDb (0.0f);
    auto main = makeMain (*session);
    main->previewMetronome();
    ASSERT_NE (main->getMetronomePreview(), nullptr);
    ASSERT_TRUE (main->getMetronomePreview()->isAttached());
    ASSERT_TRUE (device->runBlocks (2));

    // Destroys the component while its preview is still attached, then runs whatever that posted,
    // before the device goes on.
    main.reset();
    runPending();
    device->captureOutput (device->getCurrentBufferSizeSamples() * 8);
    ASSERT_TRUE (device->runBlocks (8)) << "the device plays on once the window's content has gone";
    // The limit is 0.001, about -60 dB, where the test above asks for exact silence. This device
    // belongs to the engine's own manager and not to a manager made for the test.
    EXPECT_LT (device->getCapturedOutput().getMagnitude (0, device->getCurrentBufferSizeSamples() * 8), 1.0e-3f);
    session->getMetronome().setMetronomeSound (0, {});
}
