// The Sync page over the engine's MIDI devices (a stored device that is not
// plugged in, "None", the project told at once) and the Video page's keys,
// with pictures of both.

#include "engine/devices/MidiInputDevice.h"
#include "session/model/VideoLink.h"
#include "session/ops/SessionTransport.h"
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/SyncPage.h"
#include "ui/settings/VideoPage.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionVideoLane.h"

using namespace settingstest;

namespace
{
// Joins the device fixture, whose manager the page lists from, with settings of the test's own and
// a count of how often the page reports a change.
struct SyncPageTest : devicetest::DeviceFixture
{
    kittest::ScopedSettings store;
    int applied = 0;

    // Runs even when an ASSERT ends the test early, and before the base fixture's members go, so
    // the manager is still there to remove the device from.
    ~SyncPageTest() override { devices.deleteVirtualMidiDevice ("Test keys"); }
};

// Entry texts in list order. getItemText counts from 0, unlike the ids used for selecting, which
// start at 1 here.
juce::StringArray items (juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}
} // namespace

TEST_F (SyncPageTest, DeviceRowsListTheDevicesKeepAnUnpluggedOneAndTellTheProject)
{
    // The call answers with an error text, so an empty one means the device exists.
    ASSERT_EQ (devices.createVirtualMidiDevice ("Test keys"), "");
    // Has to be stored before the page is built, since the page picks its entries and selection
    // from the key then.
    store.set ("sync.clockOut", "Drum machine (unplugged)");
    SyncPage page (devices, [this] { ++applied; });
    // 862 is the width the settings window gives a page too tall for its view: 870 less 8.
    page.setSize (862, page.getPreferredHeight());

    // Virtual inputs carry no other machine's timecode: only "None" and the system's ports.
    EXPECT_FALSE (items (page.getMtcIn()).contains ("Test keys"));
    EXPECT_FALSE (items (page.getMtcIn()).contains ("All MIDI Ins"));
    EXPECT_EQ (page.getMtcIn().getText(), "None");
    EXPECT_EQ (items (page.getClockOut()).strings.getLast(), "Drum machine (unplugged)");
    EXPECT_EQ (page.getClockOut().getText(), "Drum machine (unplugged)");
    EXPECT_EQ (page.getMtcOut().getSelectedId(), 1);

    // Id 1 is the "None" entry. The synchronous notification runs the page's handler inside this
    // call, so the key and the count can be checked at once.
    page.getClockOut().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (stored ("sync.clockOut"), "");
    EXPECT_EQ (applied, 1);
    // Once the stored device is gone from the key it is gone from the list.
    page.refresh();
    EXPECT_FALSE (items (page.getClockOut()).contains ("Drum machine (unplugged)"));

    auto* hours = rowControl<Switch> (page.getForm(), "Ignore hours");
    auto* mmcIn = rowControl<Switch> (page.getForm(), "Follow MMC from it too");
    ASSERT_TRUE (hours && mmcIn);
    EXPECT_TRUE (mmcIn->getToggleState());
    // The count goes from 1 to 2: a switch reports its change just as a device row does.
    clickButton (*hours);
    EXPECT_TRUE (settings::getBool ("sync.ignoreHours", false));
    EXPECT_EQ (applied, 2);
    // The picture is not compared with anything; only the opening of its file is checked.
    writeSnapshot (page, "sync");
}

TEST (SyncPageRules, TheSessionLine)
{
    EXPECT_EQ (SyncPage::rateText (25), "25");
    EXPECT_EQ (SyncPage::rateText (29.97), "29.97");
    EXPECT_EQ (SyncPage::rateText (23.976), "23.976");
    VideoLink video;
    video.fps = 29.97;
    video.startTimecode = 3600;
    // The timecode comes from the same formatter the expectation calls, so this pins the sentence
    // around it, not the timecode's own format.
    EXPECT_EQ (SyncPage::sessionLine (video),
               "The session starts at " + SessionTransport::formatTimecode (3600, 29.97)
                   + ", 29.97 fps (the Video window's start timecode and rate). MTC knows 24, 25 and 30 fps: 23.976 "
                     "goes out as 24, 29.97 as 30.");
}

TEST (VideoPageTests, ThresholdsOverlaysAndDisplayDelay)
{
    kittest::ScopedSettings store;
    // Values between the presets still land on a segment: 0.41 on segment 0, which itself stores
    // 0.45, and 0.27 on segment 2, which stores 0.22.
    EXPECT_EQ (VideoPage::indexForThreshold (0.3), 1);
    EXPECT_EQ (VideoPage::indexForThreshold (0.41), 0);
    EXPECT_EQ (VideoPage::indexForThreshold (0.27), 2);

    VideoPage page;
    page.setSize (862, page.getPreferredHeight());
    EXPECT_TRUE (page.getAutoCuts().getToggleState());
    EXPECT_TRUE (page.getOverlay (0).getToggleState());
    EXPECT_TRUE (page.getOverlay (1).getToggleState());
    EXPECT_FALSE (page.getOverlay (2).getToggleState());
    EXPECT_FALSE (page.getOverlay (3).getToggleState());
    EXPECT_EQ (page.getSensitivity().getItems()[page.getSensitivity().getSelected()], "Normal");

    pickSegment (page.getSensitivity(), 0);
    EXPECT_EQ (settings::getDouble ("video.cutThreshold", 0), 0.45);
    pickSegment (page.getSensitivity(), 2);
    EXPECT_EQ (settings::getDouble ("video.cutThreshold", 0), 0.22);
    clickButton (page.getOverlay (2));
    EXPECT_TRUE (settings::getBool ("video.overlay.safe", false));
    clickButton (page.getAutoCuts());
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check.
    EXPECT_FALSE (settings::getBool ("video.autoCuts", true));

    auto* delay = rowControl<NumberBox> (page.getExtra(), "Display delay");
    ASSERT_NE (delay, nullptr);
    EXPECT_EQ (delay->textFunction (0), "0 frames");
    EXPECT_EQ (delay->textFunction (1), "1 frame");
    // 20 is above the box's upper limit, so 12 is what gets stored and shown.
    delay->setValue (20, true);
    EXPECT_EQ (stored ("video.displayDelayFrames"), "12");
    EXPECT_EQ (delay->textFunction (delay->getValue()), "12 frames");

    // Written past the page, so the selection can only follow through refresh().
    store.set ("video.cutThreshold", 0.41);
    page.refresh();
    EXPECT_EQ (page.getSensitivity().getSelected(), 0);
    writeSnapshot (page, "video");
}
