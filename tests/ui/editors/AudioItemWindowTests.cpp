// The audio-item window on a Session with the real item filter: it keeps
// editing its own item when another is deleted and after undo, and closes
// when its item goes; the fade and volume handles by mouse, each drag one
// undo step; the FX switches; choosing a take and replacing the file keep the
// item where it is; and a picture for review (<build>/snapshots).

#include "tests/session/ops/ItemsTestSession.h"
#include "tests/ui/kit/KitTesting.h"
#include "tests/ui/kit/TreeDragTesting.h"

#include "session/ops/SessionItemEdits.h"
#include "ui/editors/AudioItemWindow.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/timeline/SequencerMedia.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"

using Item = SessionRecords::AudioItem;

class AudioItemWindowTest : public ItemsTest
{
protected:
    kittest::ScopedSettings store;
    std::unique_ptr<Session> s;
    std::unique_ptr<AudioItemWindow> window;
    juce::File tones;

    void SetUp() override
    {
        ItemsTest::SetUp();
        s = newItemsSession();
        s->getTempo().setTempo (120.0);
        tones = writeWav ("tones", makeTones (2.0));
        addItem (*s, tones, 0, 0.0, [] (Item& i) { i.knobGain = -1.0f; });
        addItem (*s, tones, 1, 1.0, [] (Item& i) { i.knobGain = -2.0f; });
        addItem (*s, tones, 2, 2.0, [] (Item& i) { i.knobGain = -3.0f; });
        s->clearUndoHistory();
    }

    void TearDown() override
    {
        window.reset();
        s.reset();
        SequencerMedia::bringIn = nullptr;
        ItemsTest::TearDown();
    }

    AudioItemComponent& open (int item)
    {
        window = std::make_unique<AudioItemWindow> (*s, item);
        window->setVisible (true);
        return window->getComponent();
    }

    /** Deletes an item as the Tracks panel does: one undo step, then the rebuild. */
    void deleteItem (int index)
    {
        s->takeUndoSnapshot ({});
        s->editModel().audioItems.erase (s->editModel().audioItems.begin() + index);
        s->getItems().rebuildAllAudioItems();
    }

    float gainOf (double start)
    {
        for (const auto& i : s->getModel().audioItems)
            if (std::abs (i.start - start) < 1.0e-9)
                return i.knobGain;
        ADD_FAILURE() << "no item at " << start;
        return 0.0f;
    }
};

//==============================================================================
TEST_F (AudioItemWindowTest, EditsItsOwnItemAfterAnotherIsDeletedAndAfterUndo)
{
    auto& c = open (1);

    // The deletion's change message has not arrived yet when the knob turns.
    deleteItem (0);
    c.gainKnob.setValue (4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (gainOf (1.0), 4.0f) << "the window's own item";
    EXPECT_FLOAT_EQ (gainOf (2.0), -3.0f) << "the item that took its index";
    EXPECT_EQ (c.getItemIndex(), 0);

    // Two undo steps bring back the first gain and then the deleted item; the
    // window follows its item back to index 1.
    ASSERT_TRUE (s->undo());
    ASSERT_TRUE (s->undo());
    ASSERT_EQ (s->getModel().audioItems.size(), 3u);
    c.panKnob.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (c.getItemIndex(), 1);
    EXPECT_FLOAT_EQ (s->getModel().audioItems[1].pan, 0.5f);
    EXPECT_FLOAT_EQ (s->getModel().audioItems[0].pan, 0.0f);
    EXPECT_FLOAT_EQ (s->getModel().audioItems[2].pan, 0.0f);

    kittest::runPendingMessages();
    EXPECT_TRUE (window->isVisible());

    // Its own item deleted: it closes and edits nothing.
    deleteItem (1);
    kittest::runPendingMessages();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (c.getItemIndex(), -1);
    c.gainKnob.setValue (7.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (gainOf (0.0), -1.0f);
    EXPECT_FLOAT_EQ (gainOf (2.0), -3.0f);

    // Opened on another item it shows that one.
    c.setItem (0);
    EXPECT_EQ (c.getItemIndex(), 0);
}

TEST_F (AudioItemWindowTest, AnItemCopiedAfterTheWindowOpenedIsNotTakenForIt)
{
    auto& c = open (2);
    auto copy = s->getModel().audioItems[2];
    copy.start = 5.0;
    s->editModel().audioItems.insert (s->editModel().audioItems.begin(), copy);
    s->getItems().rebuildAllAudioItems();
    c.gainKnob.setValue (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (gainOf (2.0), 2.0f);
    EXPECT_FLOAT_EQ (gainOf (5.0), -3.0f);
}

TEST_F (AudioItemWindowTest, HandlesDragFadesAndVolumeEachDragOneUndoStep)
{
    auto& c = open (0);
    c.getParentComponent()->setSize (1160, 640);
    const auto& item = s->getModel().audioItems[0];
    const auto undoSteps = [this] { return (int) s->getUndo().getUndoEntries().size(); };
    const auto V = c.geometry().view;
    auto xFor = [&] (double seconds) { return (float) (20.0 + seconds / item.length * V.getWidth()); };

    // A fade in is added by dragging its handle from the item's start.
    const auto fadeIn = c.getFadeInHandle();
    EXPECT_EQ (c.hitTestHandle (fadeIn), 1);
    kittest::drag (c, fadeIn, { xFor (0.5), fadeIn.y });
    EXPECT_NEAR (s->getModel().audioItems[0].fadeIn, 0.5, 0.005);
    EXPECT_EQ (undoSteps(), 1);

    // A fade out the same way (the view's right edge is outside it, so the
    // press lands just inside); a press on a handle that does not move takes no step.
    const auto fadeOut = c.getFadeOutHandle() - juce::Point<float> (2.0f, 0.0f);
    EXPECT_EQ (c.hitTestHandle (fadeOut), 2);
    kittest::drag (c, fadeOut, { xFor (1.5), fadeIn.y });
    EXPECT_NEAR (s->getModel().audioItems[0].fadeOut, 0.5, 0.005);
    kittest::click (c, c.getFadeInHandle());
    EXPECT_EQ (undoSteps(), 2);

    // The volume handle: the top of the scale is +24 dB; near 0 dB snaps to 0.
    kittest::drag (c, c.getVolumeHandle(), { c.getVolumeHandle().x, 100.0f });
    EXPECT_FLOAT_EQ (s->getModel().audioItems[0].waveVolume, 24.0f);
    kittest::drag (c, c.getVolumeHandle(), { c.getVolumeHandle().x, c.volumeToY (0.3f) });
    EXPECT_FLOAT_EQ (s->getModel().audioItems[0].waveVolume, 0.0f);
    EXPECT_NEAR (c.volumeToY (-12.0f), 168.0f + (V.getHeight() - 48) / 2.0f, 0.01f);
    EXPECT_EQ (undoSteps(), 4);

    // A double-click on a handle removes the fade (its own undo step), and undo brings it back.
    kittest::doubleClick (c, c.getFadeOutHandle());
    EXPECT_EQ (s->getModel().audioItems[0].fadeOut, 0.0);
    EXPECT_EQ (undoSteps(), 5);
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (s->getModel().audioItems[0].fadeOut, 0.5, 0.005);

    // Dragged past the fade out's start the fade in stops there; left of the view it is 0.
    kittest::drag (c, c.getFadeInHandle(), { xFor (1.9), fadeIn.y });
    EXPECT_NEAR (s->getModel().audioItems[0].fadeIn, 2.0 - s->getModel().audioItems[0].fadeOut, 1.0e-9);
}

TEST_F (AudioItemWindowTest, FxSwitchesKeepTheirValuesWhileOff)
{
    auto& c = open (0);
    struct Case { int which; float lowCut, highCut; int declick; };
    const std::vector<Case> cases {
        { 0, 80.0f, 0.0f, 0 },          // a fresh low cut switched on gets 80 Hz
        { 0, -80.0f, 0.0f, 0 },         // off keeps the frequency
        { 1, -80.0f, 12000.0f, 0 },     // a fresh high cut: 12 kHz
        { 1, -80.0f, -12000.0f, 0 },
        { 0, 80.0f, -12000.0f, 0 },     // back on at the kept frequency
    };
    for (const auto& k : cases)
    {
        c.toggleFx (k.which);
        const auto& i = s->getModel().audioItems[0];
        EXPECT_EQ (i.lowCut, k.lowCut);
        EXPECT_EQ (i.highCut, k.highCut);
        EXPECT_EQ (i.declick, k.declick);
    }
    // Editing the high cut while it is off stores the new frequency, still off.
    c.highCutBox.setValue (5.0, true);
    EXPECT_EQ (s->getModel().audioItems[0].highCut, -5000.0f);
}

TEST_F (AudioItemWindowTest, ChoosingATakeAndReplacingTheFileKeepTheItemsPlace)
{
    // A second take over the first item on lane 0.
    const auto other = writeWav ("other", makeTones (1.0, 220.0f, 660.0f));
    addItem (*s, other, 0, 0.5);
    auto& c = open (0);
    c.refresh();
    EXPECT_TRUE (c.takesButton.isEnabled());

    const auto menu = c.buildTakesMenu();
    int takes = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        takes += it.getItem().itemID >= 100 ? 1 : 0;
    EXPECT_EQ (takes, 2);

    c.applyTakesResult (3 + 100);
    const auto& items = s->getModel().audioItems;
    EXPECT_TRUE (items[0].muted);
    EXPECT_FALSE (items[3].muted);
    EXPECT_EQ (c.getItemIndex(), 3) << "the window shows the chosen take";
    EXPECT_EQ (items[0].start, 0.0);
    EXPECT_EQ (items[0].lane, 0);
    EXPECT_EQ (items[3].start, 0.5);
    EXPECT_EQ (items[3].lane, 0);

    // Choosing the audible take again still mutes the others (one more undo step).
    const int steps = (int) s->getUndo().getUndoEntries().size();
    c.applyTakesResult (3 + 100);
    EXPECT_EQ ((int) s->getUndo().getUndoEntries().size(), steps + 1);

    // Replacing the file: the item stays where it is and the window on it.
    c.setItem (1);
    const auto replacement = writeWav ("replacement", makeTones (3.0, 330.0f, 990.0f));
    std::vector<int> modes;
    SequencerMedia::bringIn = [&modes] (Session&, const juce::Array<juce::File>& files, int mode, auto done)
    {
        modes.push_back (mode);
        done (files);
    };
    EXPECT_FALSE (c.isInterestedInFileDrag ({ replacement.getFullPathName(), other.getFullPathName() }));
    ASSERT_TRUE (c.isInterestedInFileDrag ({ replacement.getFullPathName() }));
    c.filesDropped ({ replacement.getFullPathName() }, 10, 10);
    EXPECT_EQ (modes, std::vector<int> { 0 });
    EXPECT_EQ (juce::File (items[1].file), replacement);
    EXPECT_EQ (items[1].start, 1.0);
    EXPECT_EQ (items[1].lane, 1);
    EXPECT_EQ (c.getItemIndex(), 1);
    EXPECT_EQ (window->getName(), "Audio item - replacement");
}

TEST_F (AudioItemWindowTest, PictureOfTheWindow)
{
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    auto& item = s->editModel().audioItems[1];
    item.fadeIn = 0.3;
    item.fadeOut = 0.6;
    item.waveVolume = -6.0f;
    item.lowCut = 120.0f;
    s->getItems().rebuildAllAudioItems();
    auto& c = open (1);
    c.refresh();
    const auto image = c.createComponentSnapshot (c.getLocalBounds());
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("audio-item-window.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // The waveform is drawn from the file's samples in the wave colour.
    int green = 0;
    const auto V = c.geometry().view;
    for (int x = V.getX() + 40; x < V.getRight() - 40; x += 7)
        for (int y = 154; y < V.getBottom() - 10; y += 3)
            if (image.getPixelAt (x, y).getGreen() > image.getPixelAt (x, y).getRed() + 30)
                ++green;
    EXPECT_GT (green, 50);
}

TEST_F (AudioItemWindowTest, AFileDraggedFromTheBrowserOrTheExplorerReplacesTheItemsFile)
{
    auto& c = open (1);
    const auto fromTree = writeWav ("from tree", makeTones (1.0, 330.0f, 990.0f));
    const auto fromExplorer = writeWav ("from explorer", makeTones (1.0, 220.0f, 660.0f));
    auto& items = s->editModel().audioItems;

    kittest::TreeDrag drag (fromTree);
    ASSERT_TRUE (c.isInterestedInDragSource (drag.at()));
    c.itemDropped (drag.at());
    EXPECT_EQ (juce::File (items[1].file), fromTree);

    const juce::DragAndDropTarget::SourceDetails named (DraggedFile::describe (fromExplorer), nullptr, {});
    ASSERT_TRUE (c.isInterestedInDragSource (named));
    c.itemDropped (named);
    EXPECT_EQ (juce::File (items[1].file), fromExplorer);

    // The Browser's description from anything but its tree carries nothing.
    EXPECT_FALSE (c.isInterestedInDragSource ({ DraggedFile::browserTree, &c, {} }));
    EXPECT_FALSE (c.isInterestedInDragSource ({ fromTree.getFullPathName(), nullptr, {} }));
}
