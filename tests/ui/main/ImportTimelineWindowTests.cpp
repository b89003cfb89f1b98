// The timeline import window driven through its controls: an EDL whose media
// lies beside it, read again at another rate and imported into the project
// with its start timecode; an AAF whose embedded media is copied out behind
// the progress window and imported; what blocks an import; pictures of both.

#include "ui/main/ImportTimelineWindow.h"

#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/ui/kit/KitTesting.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Gives each test its own settings and a new session, and keeps the files it works on in the
// scratch folder.
class ImportTimelineWindowTest : public SessionTest
{
protected:
    std::unique_ptr<kittest::ScopedSettings> store;
    std::unique_ptr<Session> session;

    void SetUp() override
    {
        SessionTest::SetUp();
        // The settings are replaced before the session is made and put back only after it is gone,
        // so the session never runs on the computer's real ones. TearDown() keeps the reverse
        // order.
        store = std::make_unique<kittest::ScopedSettings>();
        session = newSession();
    }

    void TearDown() override
    {
        session.reset();
        store.reset();
        SessionTest::TearDown();
    }

    // Works on a copy in its own folder, because media is looked for beside the timeline and
    // embedded media is copied out beside it; neither should touch the test data.
    juce::File copyOf (const char* data, const char* name)
    {
        const auto to = scratch.getFile().getChildFile ("Edit").getChildFile (name);
        to.getParentDirectory().createDirectory();
        EXPECT_TRUE (juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile (data).copyFileTo (to));
        return to;
    }

    // Writes silent mono at 48000 Hz and 16 bits, so 4 seconds are 192000 samples. The writer
    // takes over the stream, and the file is complete only once the writer is destroyed at the end
    // of the function.
    static void writeWav (const juce::File& file, double seconds)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, (int) (seconds * 48000));
        b.clear();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    // Deletes the old picture first, since the output stream would otherwise write on after its
    // end.
    static void snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
} // namespace

TEST_F (ImportTimelineWindowTest, AnEdlIsReadAtTheChosenRateAndImportedWithItsStartTimecode)
{
    const auto edl = copyOf ("edl/sc1.edl", "sc1.edl");
    for (auto* name : { "SC1_DX.wav", "SC1DX.wav", "AX.wav" })
        writeWav (edl.getParentDirectory().getChildFile (name), 4.0);
    // Lies neither beside the EDL nor directly in the folder added later but in its Fx subfolder,
    // so finding it shows that subfolders are searched.
    writeWav (scratch.getFile().getChildFile ("Elsewhere/Fx/MISSING.wav"), 4.0);

    ImportTimelineWindow window (*session, edl);
    auto& c = window.getContent();
    EXPECT_EQ (c.getWidth(), ImportTimelineComponent::width);
    EXPECT_EQ (c.getHeight(), ImportTimelineComponent::height);
    EXPECT_TRUE (c.getRateBox().isEnabled());
    EXPECT_EQ (c.getRateBox().getSelectedId(), 3);             // 25, the session's rate
    EXPECT_EQ (c.getTimecodeField().getText(), "01:00:00:00");
    EXPECT_TRUE (c.getStartToggle().getToggleState());        // the session has no start timecode
    EXPECT_FALSE (c.getCutsToggle().isVisible());             // and no video
    // Of 8: the three SC1_FX.wav clips by their reel AX, and the reel MISSING is elsewhere.
    EXPECT_EQ (c.getFoundCount(), 7);
    EXPECT_TRUE (c.getImportButton().isEnabled());

    // Adding the folder the last one is in finds it.
    c.chooseFolder = [this] (std::function<void (juce::File)> use) { use (scratch.getFile().getChildFile ("Elsewhere")); };
    // With chooseFolder replaced no system dialog opens, and the handler is called directly, so
    // the new count can be checked on the next line.
    c.getAddFolderButton().onClick();
    EXPECT_EQ (c.getFoundCount(), 8);
    EXPECT_EQ (c.getMediaFolders().size(), 1);
    EXPECT_EQ (settings::getString ("import.mediaFolder", {}), scratch.getFile().getChildFile ("Elsewhere").getFullPathName());

    window.setVisible (true);
    snapshot (c, "ImportTimelineWindow-edl");

    // Another rate reads the list again.
    c.getRateBox().setSelectedId (6, juce::sendNotificationSync);
    // The synchronous notification has run the change handler by now, so the list is already the
    // one read at 30. All 8 clips must still be there, not added a second time.
    EXPECT_EQ (c.getTimeline().fps, 30.0);
    EXPECT_EQ (c.effectiveRate(), 30.0);
    EXPECT_EQ (c.getTimeline().clips.size(), 8u);

    // A timecode that isn't one blocks the import and changes nothing.
    c.getTimecodeField().setText ("01:00:00", juce::sendNotificationSync);
    // The text has three fields where hh:mm:ss:ff needs four. doImport() is called directly, so
    // the check has to be made there and not only by disabling the button.
    c.doImport();
    EXPECT_EQ (c.getStatus(), "The start timecode isn't one (hh:mm:ss:ff).");
    EXPECT_TRUE (session->getModel().audioItems.empty());

    c.getTimecodeField().setText ("01:00:05:00", juce::sendNotificationSync);
    juce::String shownTitle, shown;
    bool closed = false;
    // Both hooks are set before the import that should succeed, so its result lands in local
    // variables instead of a message box. They refer to locals of this test, which is fine while
    // the window is declared in the same scope.
    c.showResult = [&] (const juce::String& title, const juce::String& message) { shownTitle = title; shown = message; };
    c.onClose = [&] { closed = true; };
    c.doImport();

    // Nothing has to be copied out here, so the import ends within doImport() and no messages need
    // to run first, unlike the AAF below.
    EXPECT_TRUE (closed);
    EXPECT_EQ (shownTitle, "Import sc1.edl");
    EXPECT_TRUE (shown.startsWith ("8 clips imported onto 4 new Tracks\n")) << shown;
    EXPECT_FALSE (shown.contains ("without media")) << shown;
    const auto& items = session->getModel().audioItems;
    ASSERT_EQ (items.size(), 8u);
    EXPECT_NEAR (items[0].start, 10 - 5, 1e-9);                // 01:00:10:00 with 01:00:05:00 at 0
    // The import sets the session's rate to the one chosen in the window, and its start timecode
    // in seconds: 01:00:05:00 is 3600 + 5 = 3605.
    EXPECT_EQ (session->getModel().video.fps, 30.0);
    EXPECT_NEAR (session->getModel().video.startTimecode, 3605.0, 1e-9);
}

TEST_F (ImportTimelineWindowTest, EmbeddedAafMediaIsCopiedOutBehindTheProgressWindow)
{
    const auto aaf = copyOf ("aaf/main.aaf", "Reel 1.aaf");
    ImportTimelineWindow window (*session, aaf);
    auto& c = window.getContent();
    // For an AAF the rate can't be chosen, unlike for the EDL.
    EXPECT_FALSE (c.getRateBox().isEnabled());
    EXPECT_EQ (c.getFoundCount(), 3);                          // the embedded ones; the linked files aren't here
    EXPECT_EQ (c.getTimecodeField().getText(), "01:00:00:00");

    window.setVisible (true);
    snapshot (c, "ImportTimelineWindow-aaf");

    bool closed = false;
    juce::String shown;
    c.showResult = [&] (const juce::String&, const juce::String& message) { shown = message; };
    c.onClose = [&] { closed = true; };
    c.doImport();
    // The import goes on after doImport() returns and needs the message loop to finish. It runs in
    // slices of 20 ms until the window asks to close, at most 3000 of them, about a minute, so a
    // stuck import fails the test instead of hanging it.
    for (int waited = 0; ! closed && waited < 60000; waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (closed);

    const auto copied = c.copyOutFolder();
    EXPECT_EQ (copied, aaf.getParentDirectory().getChildFile ("Imported Media"));
    // Exactly one file for each of the 3 clips found: nothing is copied twice and nothing
    // half-written is left behind.
    EXPECT_EQ (copied.getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_TRUE (shown.startsWith ("3 clips imported onto 2 new Tracks")) << shown;
    ASSERT_EQ (session->getModel().audioItems.size(), 3u);
    // The project must use the copies and not point back at the AAF.
    for (const auto& item : session->getModel().audioItems)
        EXPECT_EQ (juce::File (item.file).getParentDirectory(), copied);
}

// The component is built without its window, and the file is read during construction, so the
// error is there at once. It arrives as text in the timeline and not as an exception, and it alone
// has to keep the import button off.
TEST_F (ImportTimelineWindowTest, ADamagedFileShowsItsErrorAndCannotBeImported)
{
    const auto broken = copyOf ("aaf/damaged_sector_loop.aaf", "broken.aaf");
    ImportTimelineComponent c (*session, broken);
    EXPECT_EQ (c.getTimeline().error, "This AAF has no content storage.");
    EXPECT_FALSE (c.getImportButton().isEnabled());
    EXPECT_EQ (c.getFoundCount(), 0);
}
