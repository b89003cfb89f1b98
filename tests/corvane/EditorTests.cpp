// Corvane's window: the capture buttons through the steps, the room menu, the
// rename field, the engine and status lines, the impulse envelope, and
// pictures of the window written into the build tree for a person to look at.

#include "CorvaneTesting.h"

#include "plugins/corvane/editor/CorvaneEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

using namespace corvanetest;

namespace
{
// A processor and its window on a mock engine, with no worker thread: nothing moves on until a
// test runs a worker pass. Members are destroyed from the last up, so the editor goes before its
// processor, and the processor before the play head, mock and folders it uses.
struct Window
{
    Folders folders;
    mockengine::MockEngine mock;
    HostPlayHead head;
    std::unique_ptr<CorvaneProcessor> p;
    std::unique_ptr<CorvaneEditor> editor;

    explicit Window (bool engineThere = true)
    {
        // With engineThere false the mock still exists, but the processor is given a port that
        // refuses connections.
        p = std::make_unique<CorvaneProcessor> (optionsFor (folders, engineThere ? mock.port() : mockengine::MockEngine::refusedPort()));
        p->setPlayHead (&head);
        p->prepareToPlay (48000.0, 512);
        p->setActive();
        // Run before the editor is made, so that the window opens with the engine already looked
        // up.
        p->runWorkerPass();
        // createEditor() hands its result over to the caller, and the unique_ptr takes it.
        editor.reset (static_cast<CorvaneEditor*> (p->createEditor()));
    }
    ~Window() { editor.reset(); }

    // Puts a finished room straight into the processor, without a capture. The order matters: the
    // profile is set, the worker pass works on it, and the timer callback then brings the window
    // up to date.
    void measuredRoom (bool withAdr = false)
    {
        auto room = corvane::RoomProfile::initial();
        room.hasRoom = true;
        room.name = "Room 1";
        room.rt60 = { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.45f, 0.4f };
        room.drr_db = 2.0f;
        room.confidence = "high";
        // Typical speech with bands 15 to 18 raised by 5 dB, so the room's spectrum differs from
        // the typical one.
        for (int j = 0; j < corvane::thirdOctaveBands; ++j)
            room.ltas_db[(std::size_t) j] = corvane::typicalSpeechLtas()[(std::size_t) j] + (j >= 15 && j <= 18 ? 5.0f : 0.0f);
        if (withAdr)
        {
            room.hasAdr = true;
            // The ADR line gets the same spectrum as the room.
            room.adr_ltas_db = room.ltas_db;
        }
        p->setProfile (room);
        p->runWorkerPass();
        editor->timerCallback();
    }

    void snapshot (const juce::String& name) { kittest::snapshot (*editor, juce::File (TOLVA_SNAPSHOT_DIR), name); }
};

/** The text field answers keys through posted messages. */
void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

struct MenuEntry { int id; juce::String text; bool enabled, ticked, separator; };

// Copies the top level of a menu, without entering submenus, into plain values. The copies stay
// valid when the menu, often a temporary, is gone.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator });
    }
    return entries;
}
} // namespace

TEST (CorvaneEditor, TheCaptureButtonsFollowTheSteps)
{
    Window w;
    // The editor keeps the same two buttons through all the steps and changes their text and
    // state, so these references serve the whole test.
    auto& room = w.editor->getCaptureRoomButton();
    auto& adr = w.editor->getCaptureAdrButton();
    EXPECT_EQ (room.getButtonText(), "Capture room");
    EXPECT_TRUE (room.isPrimary());
    EXPECT_FALSE (adr.isEnabled()) << "no room yet";
    w.snapshot ("corvane-no-room");

    w.measuredRoom();
    EXPECT_EQ (room.getButtonText(), "Capture another room");
    EXPECT_FALSE (room.isPrimary());
    EXPECT_TRUE (adr.isEnabled());
    EXPECT_TRUE (adr.isPrimary());

    // True means the room's button, false the ADR one. The first click arms the capture and a
    // click during it stops it.
    w.editor->captureClicked (true);
    EXPECT_EQ (room.getButtonText(), "Armed - play the line");
    EXPECT_TRUE (room.isActive());
    EXPECT_EQ (w.editor->statusText(), "Waiting for playback...");
    // 72000 frames at 48000 a second are the 1.5 s that the status line shows below.
    play (*w.p, w.head, staircase (72000), 512);
    w.editor->timerCallback();
    EXPECT_EQ (room.getButtonText(), "Stop");
    EXPECT_FALSE (adr.isEnabled()) << "the production line is being captured";
    EXPECT_EQ (w.editor->statusText(), "Listening: 1.5 s - stop playback when done (10-60 s).");
    w.snapshot ("corvane-capturing");
    // Stopping only moves the state to measuring. The analysis waits for the worker pass below,
    // which gives the test time to see both buttons disabled.
    w.editor->captureClicked (true);
    EXPECT_EQ (w.editor->statusText(), "Measuring the room...");
    EXPECT_FALSE (room.isEnabled());
    EXPECT_FALSE (adr.isEnabled());
    w.p->runWorkerPass(); // the mock answers with no data
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->statusText(), "The analysis didn't finish.");

    // The failed analysis left the earlier room in place, so the ADR capture can still be armed.
    w.editor->captureClicked (false);
    play (*w.p, w.head, staircase (4096), 512);
    w.editor->timerCallback();
    EXPECT_EQ (adr.getButtonText(), "Stop");
    EXPECT_FALSE (room.isEnabled()) << "the ADR line is being captured";
    w.editor->captureClicked (false);
    // This stop, after 4096 frames (about 85 ms), leads straight back to idle, unlike the room's
    // stop above, which went on to measuring.
    EXPECT_EQ (w.p->getCaptureState(), CorvaneProcessor::Idle);

    w.measuredRoom (true);
    EXPECT_EQ (adr.getButtonText(), "Capture ADR again");
    EXPECT_FALSE (adr.isPrimary());
}

TEST (CorvaneEditor, TheRoomMenuListsRoomsAndOffersWhatTheRoomAllows)
{
    Window w;
    auto entries = entriesOf (w.editor->makeRoomMenu());
    ASSERT_GE (entries.size(), 4u);
    EXPECT_EQ (entries[0].text, "No saved rooms yet");
    EXPECT_FALSE (entries[0].enabled);
    // Holds entries by reference, so after the list is read again it searches the new one. The
    // result is dereferenced without a check, so the id must be in the menu.
    const auto find = [&] (int id) { return *std::find_if (entries.begin(), entries.end(), [id] (auto& e) { return e.id == id; }); };
    // 1000 renames the room and 1001 exports its impulse response, both of which need a room; 1002
    // shows the folder and does not.
    EXPECT_FALSE (find (1000).enabled);
    EXPECT_FALSE (find (1001).enabled);
    EXPECT_TRUE (find (1002).enabled);

    w.measuredRoom();
    ASSERT_TRUE (w.p->saveRoom ("Room 1"));
    // Written before Room 2, and plain text order would put it first as well. The menu must sort
    // by number: 1, 2, 10. The contents are a bare "{}", as the file's name is enough to be
    // listed.
    w.p->getRoomsFolder().getChildFile ("Room 10.json").replaceWithText ("{}");
    w.p->getRoomsFolder().getChildFile ("Room 2.json").replaceWithText ("{}");
    entries = entriesOf (w.editor->makeRoomMenu());
    EXPECT_EQ (entries[0].text, "Room 1");
    // The tick marks the room in use, not merely one that is saved.
    EXPECT_TRUE (entries[0].ticked);
    EXPECT_EQ (entries[1].text, "Room 2");
    EXPECT_FALSE (entries[1].ticked);
    EXPECT_EQ (entries[2].text, "Room 10");
    EXPECT_TRUE (find (1000).enabled);
    EXPECT_EQ (find (1000).text, "Rename this room...");
    EXPECT_EQ (find (1001).text, "Export impulse response (WAV)...");
    EXPECT_EQ (find (1002).text, "Show rooms folder");
}

TEST (CorvaneEditor, RenamingSavesOnReturnAndEscapeKeepsTheName)
{
    Window w;
    w.measuredRoom();
    ASSERT_TRUE (w.p->saveRoom ("Room 1"));
    auto& field = w.editor->getRenameField();

    w.editor->handleRoomMenu (1000);
    EXPECT_TRUE (field.isVisible());
    EXPECT_FALSE (w.editor->getRoomPill().isVisible());
    EXPECT_EQ (field.getText(), "Room 1");
    field.setText ("Kitchen");
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Until the posted message has been delivered the field is still open, so the checks have to
    // come after this.
    pump();
    EXPECT_FALSE (field.isVisible());
    EXPECT_TRUE (w.editor->getRoomPill().isVisible());
    EXPECT_EQ (w.p->getProfile().name, "Room 1");
    EXPECT_FALSE (w.p->getRoomsFolder().getChildFile ("Kitchen.json").exists());

    w.editor->handleRoomMenu (1000);
    // The blanks around the name are there to be trimmed, both in the profile and in the file's
    // name.
    field.setText ("  Kitchen ");
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump();
    EXPECT_EQ (w.p->getProfile().name, "Kitchen");
    EXPECT_EQ (w.editor->getRoomPill().getValue(), "Kitchen");
    EXPECT_TRUE (w.p->getRoomsFolder().getChildFile ("Kitchen.json").existsAsFile());
    // Renaming leaves no copy under the old name.
    EXPECT_FALSE (w.p->getRoomsFolder().getChildFile ("Room 1.json").exists());
}

TEST (CorvaneEditor, TheEngineLineNamesTheDeviceOrWhatIsMissing)
{
    {
        Window w;
        // The bytes c2 b7 are the UTF-8 form of the middle dot, hence fromUTF8 and not a plain
        // literal.
        EXPECT_EQ (w.editor->engineText(), juce::String::fromUTF8 ("Engine \xc2\xb7 mock cpu"));
    }
    {
        Window w (false);
        EXPECT_EQ (w.editor->engineText(), "Tolva Engine not installed (needed to capture)");
        w.snapshot ("corvane-engine-missing");
    }
}

TEST (CorvaneEditor, TheImpulseViewShowsTheEnvelopeOfTheCurrentImpulse)
{
    Window w;
    w.measuredRoom();
    const auto impulse = w.p->getImpulse();
    const auto& envelope = w.editor->getImpulseView().getEnvelope();
    // One envelope point covers 2 ms, which is 96 samples at 48000 a second.
    const int window = (int) (48000 * 0.002);
    // Rounded up, so a last, partly filled window gets its point too: 1000 samples would give
    // (1000 + 95) / 96 = 11 points, the last one covering 40 samples.
    EXPECT_EQ ((int) envelope.size(), ((int) impulse.samples.size() + window - 1) / window);
    // The levels are in decibels relative to the loudest point, which therefore sits at 0.
    EXPECT_NEAR (*std::max_element (envelope.begin(), envelope.end()), 0.0f, 1e-4f);
    EXPECT_LT (envelope.back(), -40.0f) << "the tail has died away by the end";

    // The late part is drawn in the accent colour, the early part in its light gold.
    const auto image = w.editor->createComponentSnapshot (w.editor->getImpulseView().getBounds(), true, 1.0f);
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xfff3dca0), 40), 20);
    w.snapshot ("corvane-room");
}

TEST (CorvaneEditor, ClicksAndTheTimerDriveTheWindow)
{
    Window w;
    w.measuredRoom();
    auto& room = w.editor->getCaptureRoomButton();

    // A click on the button, delivered as the message loop delivers it.
    room.triggerClick();
    pump();
    EXPECT_EQ (w.p->getCaptureState(), CorvaneProcessor::ArmedRoom);
    EXPECT_EQ (room.getButtonText(), "Armed - play the line");

    // The editor's own timer follows the processor without being called.
    play (*w.p, w.head, staircase (60000), 512);
    // Waits up to 5 s (200 turns of 25 ms) and leaves as soon as the text changes, so a slow
    // machine does not fail the test.
    for (int i = 0; i < 200 && room.getButtonText() != "Stop"; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    EXPECT_EQ (room.getButtonText(), "Stop");
    room.triggerClick();
    pump();
    EXPECT_EQ (w.p->getCaptureState(), CorvaneProcessor::Measuring);

    // A click on the room pill opens the room menu.
    auto& pill = w.editor->getRoomPill();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> centre (pill.getWidth() / 2.0f, pill.getHeight() / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    // A made-up release in the middle of the pill: one click, no drag, with press and release at
    // the same place and time.
    const juce::MouseEvent up (source, centre, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &pill, &pill,
                               now, centre, now, 1, false);
    w.editor->addToDesktop (0);
    w.editor->setVisible (true);
    // Taken after the editor itself went onto the desktop, so that the menu is the only window
    // that can add to the count.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    pill.mouseUp (up);
    // Counted at once: a menu of a process without the keyboard focus (as
    // under Xvfb) closes itself on its first timer tick.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1) << "no menu opened";
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    // The pump above lets the dismissed menu finish closing before the windows are counted again.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    w.editor->removeFromDesktop();
}
