// The Browser in the main window: its place on the left, the callbacks the
// main window gives it, the previews stopped by Stop at rest and by the media
// explorer's toggle, a file shown from the audio item window, the tree's drags landing on Tracks and the Sequencer
// through the project media import, and the window over a long import.

#include "tests/ui/main/MainTesting.h"

#include "ui/editors/AudioItemWindow.h"
#include "ui/kit/DraggedFile.h"
#include "ui/main/ImportCommands.h"
#include "ui/panels/BrowserPanel.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/timeline/TracksPanel.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Writes a mono 16-bit sine at 44.1 kHz, creating the parent folder when needed. The length in
// samples is seconds times the rate: 0.5 s gives 22050.
juce::File writeWav (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> b (1, (int) (seconds * 44100.0));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.25f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    if (w != nullptr)
    {
        // A writer that was created owns the stream, so the unique_ptr must let go of it or it
        // would be deleted twice. When creation fails the stream stays with the unique_ptr. The
        // writer is destroyed as the function returns, which completes the file before the caller
        // uses it.
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    return file;
}

// Runs the message loop on the test's own thread, so timers, posted clicks and asynchronous
// updates are delivered only while a test is pumping.
void pumpFor (int ms)   { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// The button a window shows with this text, found as the user finds it.
juce::Button* findButton (juce::Component& c, const juce::String& text)
{
    // Depth first: the component itself is checked before its children, and the first match wins.
    // Returns null when no button has the text.
    if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && b->getButtonText() == text)
        return b;
    for (auto* child : c.getChildren())
        if (auto* found = findButton (*child, text))
            return found;
    return nullptr;
}
} // namespace

class BrowserWiringTest : public MainComponentTest
{
protected:
    juce::File folder;

    void SetUp() override
    {
        MainComponentTest::SetUp();
        folder = scratch.getFile().getChildFile ("Sounds");
        folder.createDirectory();
        // Stored before a test builds its main window, so the Browser has this folder as its root
        // from the start.
        store->set ("tolvaBrowserRoots", folder.getFullPathName());
    }

    static void waitForTree (BrowserPanel& b)
    {
        // Gives up after about 20 seconds of pumping without failing by itself, so callers have to
        // assert on what they need afterwards. The list is tested for null first because it may
        // not exist yet.
        for (int waited = 0; (b.getDirectoryList() == nullptr || b.getDirectoryList()->isStillLoading()) && waited < 20000; waited += 10)
            pumpFor (10);
        pumpFor (50);   // the tree makes its rows a turn later
    }
};

TEST_F (BrowserWiringTest, TheBrowserSitsOnTheLeftWithItsCallbacksSet)
{
    auto main = makeMain (*session);
    main->setSize (1440, 900);
    auto* browser = main->getBrowserPanel();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser, main->getBrowser());
    EXPECT_EQ (browser->title, "Browser");
    EXPECT_EQ (browser->getBounds(), main->getLayout().browser);
    EXPECT_EQ (browser->getX(), 0);
    EXPECT_EQ (browser->getY(), MainLayout::topBarHeight);

    ASSERT_TRUE (browser->getTempo != nullptr);
    // The tempo changes after the callback was set, so a value captured when the window was built
    // would not give 97.
    session->getTempo().setTempo (97.0);
    EXPECT_DOUBLE_EQ (browser->getTempo(), 97.0);
    ASSERT_TRUE (browser->getSession != nullptr);
    EXPECT_EQ (browser->getSession(), session.get());

    juce::File opened;
    // Replaced after the main window is built: the Browser's callback has to look this function up
    // when it is called. Had it kept a copy from construction, opened would stay empty.
    main->projectCommands.openProjectFile = [&] (const juce::File& f) { opened = f; };
    ASSERT_TRUE (browser->onOpenProject != nullptr);
    browser->onOpenProject (folder.getChildFile ("x.tlv"));
    EXPECT_EQ (opened, folder.getChildFile ("x.tlv"));
}

TEST_F (BrowserWiringTest, StopAtRestAndTheExplorersToggleStopThePreviews)
{
    const auto sound = writeWav (folder.getChildFile ("tone.wav"), 2.0);
    auto main = makeMain (*session);
    auto* browser = main->getBrowserPanel();
    ASSERT_NE (browser, nullptr);
    int explorerStops = 0;
    // A counter stands in for the explorer's real stop, so the steps below can tell which actions
    // reach it. Showing the explorer must leave the count alone, hiding it must raise it.
    main->stopExplorerPlayback = [&] { ++explorerStops; };

    browser->startPreview (sound);
    ASSERT_TRUE (browser->isPreviewPlaying());
    // Playback was never started here, so this is a stop of a transport already at rest, and it
    // still has to reach the previews.
    session->getTransport().stop();         // at rest: stop every preview
    EXPECT_FALSE (browser->isPreviewPlaying());
    EXPECT_EQ (explorerStops, 1);

    browser->startPreview (sound);
    main->toggleMediaExplorer();            // shown
    EXPECT_FALSE (browser->isPreviewPlaying());
    EXPECT_EQ (explorerStops, 1);
    browser->startPreview (sound);
    main->toggleMediaExplorer();            // hidden: the explorer's playback stops too
    EXPECT_FALSE (browser->isPreviewPlaying());
    EXPECT_EQ (explorerStops, 2);

    // The Tracks panel's item drags silence it as well.
    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    browser->startPreview (sound);
    ASSERT_TRUE (tracks->onItemDragStart != nullptr);
    tracks->onItemDragStart();
    EXPECT_FALSE (browser->isPreviewPlaying());

    // The audio item window's "Show in browser" shows the item's file, with
    // the Browser opened first.
    main->toggleBrowser();
    EXPECT_FALSE (main->isBrowserOpen());
    // The result is used as the item's index, and a negative one means that nothing was added.
    const auto item = session->getItems().getAudio().addAudioItem (sound, 0, 0);
    ASSERT_GE (item, 0);
    main->openAudioItem (item);
    ASSERT_NE (main->getAudioItemWindow(), nullptr);
    auto* show = findButton (main->getAudioItemWindow()->getComponent(), "Show in browser");
    ASSERT_NE (show, nullptr);
    show->triggerClick();   // the click comes as a message
    // Both conditions are awaited, since the panel opening and the file being shown need not
    // happen in the same turn of the message loop.
    for (int waited = 0; (! main->isBrowserOpen() || browser->getShownFile() != sound) && waited < 20000; waited += 10)
        pumpFor (10);
    EXPECT_TRUE (main->isBrowserOpen());
    EXPECT_EQ (browser->getShownFile(), sound);
}

TEST_F (BrowserWiringTest, TheTreesDragLandsOnTracksAndTheSequencerThroughTheImport)
{
    const auto sound = writeWav (folder.getChildFile ("hit.wav"), 0.5);
    auto main = makeMain (*session);
    main->setSize (1440, 900);
    auto* browser = main->getBrowserPanel();
    ASSERT_NE (browser, nullptr);
    // The rows have to exist before a file can be selected, and the drop below takes its file from
    // the tree's selection.
    waitForTree (*browser);
    auto* tree = browser->getTree();
    ASSERT_NE (tree, nullptr);
    tree->setSelectedFile (sound);
    ASSERT_EQ (tree->getSelectedFile (0), sound);

    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    int y = 0;
    // Walks down one pixel at a time to the first y that belongs to lane 0, so the test does not
    // depend on the heights above it. The assertion after it catches a walk that ran off the
    // panel.
    while (y < tracks->getHeight() && tracks->getMouse().laneAtY (y) != 0)
        ++y;
    ASSERT_EQ (tracks->getMouse().laneAtY (y), 0);
    // A drag is described by its kind, its source component and a position local to the target.
    // Four pixels below the lane's top edge keeps the drop inside lane 0.
    const juce::DragAndDropTarget::SourceDetails onTracks (DraggedFile::browserTree, tree, { 300, y + 4 });
    ASSERT_TRUE (tracks->isInterestedInDragSource (onTracks));
    const auto before = session->getModel().audioItems.size();
    tracks->itemDropped (onTracks);
    ASSERT_EQ (session->getModel().audioItems.size(), before + 1);
    EXPECT_EQ (juce::File (session->getModel().audioItems.back().file), sound) << "an unsaved project uses it where it lies";

    auto* sequencer = dynamic_cast<SequencerPanel*> (main->getSequencerPanel());
    ASSERT_NE (sequencer, nullptr);
    EXPECT_TRUE (sequencer->isInterestedInDragSource ({ DraggedFile::browserTree, tree, {} }));
    // The right description is not enough: without the tree as source component there is no
    // selection to read, so the drag is refused.
    EXPECT_FALSE (sequencer->isInterestedInDragSource ({ DraggedFile::browserTree, nullptr, {} }));
}

TEST_F (BrowserWiringTest, ALongImportShowsAWindowThatFollowsItAndCancels)
{
    auto main = makeMain (*session);
    ASSERT_TRUE (MediaImport::showProgress != nullptr) << "set by the main window";

    // The test plays the import's part by writing to this shared object, and the window follows
    // it. Shared ownership keeps it alive for whichever side lets go last.
    auto progress = std::make_shared<MediaImport::Progress>();
    progress->title = "Copying into the project folder";
    progress->destinationNames = { "a.wav", "b.wav" };
    MediaImport::showProgress (progress);
    auto open = ImportCommands::ImportProgressWindow::getOpen();
    ASSERT_EQ (open.size(), 1);
    auto* window = open.getFirst();
    EXPECT_EQ (window->getName(), "Copying into the project folder");
    EXPECT_TRUE (window->isVisible());

    // Jobs count from 1 while the names are indexed from 0, so job 2 shows "b.wav" as "2 of 2:
    // b.wav".
    progress->currentJob = 2;
    progress->fraction = 0.75;
    // The window picks the numbers up in its own time, so the text is empty until it has refreshed
    // during the pumping.
    for (int waited = 0; window->getStatusText().isEmpty() && waited < 20000; waited += 10)
        pumpFor (10);
    EXPECT_EQ (window->getStatusText(), "2 of 2:  b.wav");
    EXPECT_DOUBLE_EQ (window->getShownFraction(), 0.75);

    // The click arrives as a message, hence the pumping before the flag is read. Cancelling raises
    // a flag for the import to see.
    window->getCancelButton().triggerClick();
    pumpFor (50);
    EXPECT_TRUE (progress->cancelled.load());

    progress->finished = true;
    // The window goes away by itself, so from here on its pointer must not be used. The list of
    // open windows is asked instead.
    for (int waited = 0; ! ImportCommands::ImportProgressWindow::getOpen().isEmpty() && waited < 20000; waited += 10)
        pumpFor (10);
    EXPECT_TRUE (ImportCommands::ImportProgressWindow::getOpen().isEmpty()) << "it closes itself once the batch has ended";

    main.reset();
    EXPECT_TRUE (MediaImport::showProgress == nullptr) << "cleared with the views";
}

TEST_F (BrowserWiringTest, FilesPutOnTracksGoThroughTheImportAtThePlayhead)
{
    // The two lengths differ on purpose: with the playhead at 2.0 s the second item must start at
    // 2.5, after the first one's 0.5 s. Stepping by its own length would put it at 2.25.
    const auto a = writeWav (folder.getChildFile ("a.wav"), 0.5);
    const auto b = writeWav (folder.getChildFile ("b.wav"), 0.25);
    auto main = makeMain (*session);
    session->getEdit().getTransport().setPosition (2.0);
    const auto before = session->getModel().audioItems.size();

    main->putFilesOnTracks ({ a, b });
    ASSERT_EQ (session->getModel().audioItems.size(), before + 2) << "the sounds line up";
    const auto& first = session->getModel().audioItems[before];
    // The items are expected in the order the files were passed, appended after those already in
    // the model.
    const auto& second = session->getModel().audioItems[before + 1];
    EXPECT_EQ (juce::File (first.file), a);
    EXPECT_NEAR (first.start, 2.0, 1.0e-6);
    EXPECT_EQ (juce::File (second.file), b);
    EXPECT_NEAR (second.start, first.start + first.length, 1.0e-6);
    EXPECT_EQ (first.lane, 0);
}
