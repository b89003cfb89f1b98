// The save-as window over a Session with media: each mode with the media
// copied into a folder of the project's own, the saved copy opened and
// rendered again, a copy that cannot be made or is cancelled leaving the
// project and the disk as they were, and the names, targets and summary lines.

#include "tests/render/RenderTesting.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "ui/main/SaveAsWindow.h"

namespace
{
// Each test gets its own settings store and a Projects folder under the scratch directory, so the
// paths it expects can be worked out in full. The store sits behind a pointer so that it lives
// from SetUp to TearDown, inside the base fixture's own span.
class SaveAsTest : public RenderTest
{
protected:
    std::unique_ptr<kittest::ScopedSettings> store;
    Theme::LookAndFeel look;
    juce::File projects;

    void SetUp() override
    {
        RenderTest::SetUp();
        store = std::make_unique<kittest::ScopedSettings>();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        projects = scratch.getFile().getChildFile ("Projects");
        projects.createDirectory();
        store->set ("folder.projects", projects.getFullPathName());
    }

    void TearDown() override
    {
        // The default look is a member of this fixture, so it has to be unset before that member
        // is destroyed. The rest undoes SetUp in reverse order.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        store.reset();
        RenderTest::TearDown();
    }

    /** A saved project whose two items play files of a media folder outside it. */
    std::unique_ptr<Session> project()
    {
        auto s = makeSession (2);
        const auto mediaFolder = scratch.getFile().getChildFile ("Media");
        mediaFolder.createDirectory();
        addItem (*s, writeWav ("Media/Take", noise (2, 1.0, 0.2f, 1)), 0, 0.0);
        addItem (*s, writeWav ("Media/Pad", noise (1, 0.8, 0.1f, 2)), 1, 0.3);
        const auto file = projects.getChildFile ("Song.tlv");
        // saveProject answers with an error text, so an empty string means the file was written.
        EXPECT_TRUE (s->getDocument().saveProject (file, { true, false, {}, 0 }).isEmpty());
        return s;
    }

    // The returned function holds the session by reference, so the session must outlive the window
    // that is given it. The tests declare the session first, which destroys it last.
    static SaveAsComponent::SaveFunction writer (Session& s)
    {
        return [&s] (const juce::File& target, const ProjectDocument::SaveOptions& options)
        {
            return s.getDocument().saveProject (target, options);
        };
    }

    /** Pumps the message loop until `done` (a copy runs on its own thread), with a generous limit. */
    static bool waitFor (const std::function<bool()>& done)
    {
        // 3000 rounds of 20 ms give about a minute at most. The condition is asked once more at
        // the end, so one that came true during the last round still counts.
        for (int i = 0; i < 3000 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return done();
    }

    /** Types into the window's field of this title as a user does: the field
        takes the text and sends its change message. */
    static void typeInto (juce::Component& c, const juce::String& title, const juce::String& text)
    {
        juce::TextEditor* field = nullptr;
        for (auto* child : c.getChildren())
            if (auto* e = dynamic_cast<juce::TextEditor*> (child); e != nullptr && e->getTitle() == title)
                field = e;
        // ASSERT leaves only this helper, not the test that called it: a missing field is recorded
        // as a failure and the null pointer is not used, but the caller runs on.
        ASSERT_NE (field, nullptr) << title;
        field->setText (text, true);
    }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        // A FileOutputStream opened on an existing file writes after its old content, so an
        // earlier picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    // Paths come in model order and as copies, so a list taken before a save can be compared whole
    // with one taken after it.
    std::vector<juce::String> itemFiles (const Session& s)
    {
        std::vector<juce::String> files;
        for (const auto& item : s.getModel().audioItems)
            files.push_back (item.file);
        return files;
    }
};
}

//==============================================================================
TEST_F (SaveAsTest, EachModeSavesWithItsMediaAndTheCopyOpensAndSoundsTheSame)
{
    struct Case { int mode; const char* name; bool becomesCurrent; };
    const Case cases[] = { { SaveAsComponent::projectMode, "Song v2", true }, { SaveAsComponent::copyMode, "Song aside", false } };
    for (const auto& k : cases)
    {
        // Each mode needs a session of its own, because saving in project mode changes which file
        // the session has open.
        auto s = project();
        const auto before = engineRender (*s, 0.0, 1.2);
        const auto oldFiles = itemFiles (*s);
        // Three states: empty while the window has not reported back, false when it closed without
        // saving, true when it saved.
        std::optional<bool> closed;
        SaveAsComponent c (*s, writer (*s), [&] (bool saved) { closed = saved; }, k.mode);
        c.setName (k.name);
        // Choice 1 copies the media and gives the project its own folder, so "Song v2" is expected
        // at Projects/Song v2/Song v2.tlv.
        c.setMediaChoice (1);
        const auto target = c.targetFile();
        EXPECT_EQ (target, projects.getChildFile (k.name).getChildFile (juce::String (k.name) + ".tlv"));
        EXPECT_TRUE (c.describeMedia().startsWith (juce::String::fromUTF8 ("2 audio files · "))) << c.describeMedia();
        if (k.mode == SaveAsComponent::projectMode)
            snapshot (c, "save_as_window");

        c.startSave();
        // The wait also ends on a status text, so a failed copy is reported with its message at
        // once instead of running into the time limit.
        ASSERT_TRUE (waitFor ([&] { return closed.has_value() || c.getStatus().isNotEmpty(); })) << k.name;
        ASSERT_TRUE (closed.value_or (false)) << k.name << ": " << c.getStatus();
        ASSERT_TRUE (target.existsAsFile());
        const auto folder = target.getParentDirectory();
        EXPECT_TRUE (folder.getChildFile ("Audio/Take.wav").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("Audio/Pad.wav").existsAsFile());
        // Files are copied under a ".part" name first; none of those may remain once the save is
        // done.
        EXPECT_EQ (namesIn (folder).joinIntoString (",").contains (".part"), false);

        // In copy mode the session must still have Song.tlv open, so the comparison has to come
        // out false there.
        EXPECT_EQ (s->getProjectFile() == target, k.becomesCurrent) << k.name;
        if (! k.becomesCurrent)
        {
            EXPECT_EQ (itemFiles (*s), oldFiles) << "a copy aside leaves the open project's paths";
        }

        // The saved project plays the copies and sounds as the original did.
        auto reopened = std::make_unique<Session> (getRenderEngine(), target);
        ASSERT_TRUE (reopened->getLoadError().isEmpty()) << reopened->getLoadError();
        // A path still leading to the Media folder would play just as well, since those files are
        // still there, so the render below could not reveal it.
        for (const auto& f : itemFiles (*reopened))
            EXPECT_TRUE (juce::File (f).isAChildOf (folder)) << f;
        const auto after = engineRender (*reopened, 0.0, 1.2);
        ASSERT_EQ (after.getNumSamples(), before.getNumSamples());
        // The tolerance is zero because copied files hold the same samples; the length is checked
        // first so that both renders cover the same range.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (largestDifference (after, ch, before, ch), 0.0f) << k.name << " channel " << ch;
        EXPECT_EQ (settings::getInt ("save.copyMedia", 0), 1);
        // The newest folder comes first in the list, with "|" between entries; a single entry
        // without a bar is taken whole.
        EXPECT_EQ (settings::getString ("save.recent", {}).upToFirstOccurrenceOf ("|", false, false), folder.getFullPathName());
    }
}

TEST_F (SaveAsTest, ATemplateKeepsNoMediaAndLeavesTheSettingsAlone)
{
    auto s = project();
    store->set ("folder.templates", scratch.getFile().getChildFile ("Templates").getFullPathName());
    std::optional<bool> closed;
    SaveAsComponent c (*s, writer (*s), [&] (bool saved) { closed = saved; }, SaveAsComponent::projectMode);
    // Noted in project mode, to show that a visit to template mode does not overwrite the folder
    // chosen for the other modes.
    const auto folderBefore = c.getFolderText();
    c.setMode (SaveAsComponent::templateMode);
    EXPECT_EQ (c.getFolderText(), scratch.getFile().getChildFile ("Templates").getFullPathName());
    EXPECT_EQ (c.getDefaultButtonText(), "Save template");
    snapshot (c, "save_as_window_template");
    c.setMode (SaveAsComponent::copyMode);
    EXPECT_EQ (c.getFolderText(), folderBefore) << "the folder comes back";
    c.setMode (SaveAsComponent::templateMode);
    c.setName ("Beat");
    // The same choice that gives a project its own folder is set here on purpose: the target must
    // stay Templates/Beat.tlv, not Templates/Beat/Beat.tlv.
    c.setMediaChoice (1);
    EXPECT_EQ (c.targetFile(), scratch.getFile().getChildFile ("Templates/Beat.tlv")) << "a template never has a folder of its own";
    c.startSave();
    // No message loop is pumped here: with no media to copy, the save has to be finished when
    // startSave returns.
    ASSERT_TRUE (closed.value_or (false)) << c.getStatus();
    auto opened = std::make_unique<Session> (getRenderEngine(), c.targetFile());
    EXPECT_TRUE (opened->getModel().audioItems.empty());
    EXPECT_EQ (s->getProjectFile(), projects.getChildFile ("Song.tlv")) << "you stay in this project";
    // "none" is only the fallback, so getting it back shows that no recent folder was stored.
    EXPECT_EQ (settings::getString ("save.recent", "none"), "none");
}

TEST_F (SaveAsTest, ACopyThatCannotBeMadeIsRefusedAndTheProjectStaysAsItWas)
{
    auto s = project();
    const auto oldFiles = itemFiles (*s);
    // A plain file stands where the folder should be, so no project folder can be created beneath
    // it and the copy fails at its start.
    const auto blocker = scratch.getFile().getChildFile ("a file, not a folder");
    blocker.replaceWithText ("x");
    std::optional<bool> closed;
    SaveAsComponent c (*s, writer (*s), [&] (bool saved) { closed = saved; }, SaveAsComponent::projectMode);
    typeInto (c, "Folder", blocker.getFullPathName());
    c.setName ("Song v2");
    c.setMediaChoice (1);
    c.startSave();
    ASSERT_TRUE (waitFor ([&] { return closed.has_value() || c.getStatus().isNotEmpty(); }));
    EXPECT_FALSE (closed.has_value()) << "the window stays open";
    EXPECT_TRUE (c.getStatus().startsWith ("Could not copy ")) << c.getStatus();
    EXPECT_EQ (s->getProjectFile(), projects.getChildFile ("Song.tlv"));
    EXPECT_EQ (itemFiles (*s), oldFiles);
    EXPECT_TRUE (blocker.existsAsFile());
    snapshot (c, "save_as_window_failed");
}

TEST_F (SaveAsTest, ACancelledCopyTakesBackWhatItCopiedAndSavesNothing)
{
    auto s = project();
    const auto oldFiles = itemFiles (*s);
    std::optional<bool> closed;
    SaveAsComponent c (*s, writer (*s), [&] (bool saved) { closed = saved; }, SaveAsComponent::projectMode);
    c.setName ("Song v3");
    c.setMediaChoice (1);
    // The first file copies; the second waits until the user cancels.
    std::atomic<int> started { 0 };
    // This replaces the window's copy step and runs on the copy thread, while the test reads the
    // counter from the message thread; hence the atomic.
    c.copyFile = [&started] (const juce::File& from, const juce::File& to, const std::function<bool (juce::int64)>& progress)
    {
        // The increment yields the old value: the first call sees 0 and really copies, the second
        // sees 1 and falls through to the waiting loop.
        if (started++ == 0)
            return MediaCopy::copyFileThroughPart (from, to, progress);
        // progress returns false once the user has cancelled, which is the only way out of this
        // loop.
        while (progress (1))
            juce::Thread::sleep (5);
        return juce::String ("Cancelled");
    };
    const auto folder = c.targetFile().getParentDirectory();
    c.startSave();
    // Both conditions are needed: a second start means the first file is already copied and there
    // is something to take back, and the modal window must be up before it can be dismissed.
    ASSERT_TRUE (waitFor ([&] { return started.load() >= 2 && juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* progressWindow = juce::Component::getCurrentlyModalComponent();
    EXPECT_EQ (progressWindow->getName(), "Copying the files into the project folder");
    progressWindow->exitModalState (0);     // what its "Cancel" does
    ASSERT_TRUE (waitFor ([&] { return c.getStatus().isNotEmpty(); }));
    EXPECT_EQ (c.getStatus(), "Cancelled: the project was not saved.");
    EXPECT_FALSE (closed.has_value());
    // The folder did not exist before the save, so the first file's copy and the folder itself
    // must both be gone.
    EXPECT_FALSE (folder.exists()) << namesIn (folder).joinIntoString (", ");
    EXPECT_EQ (s->getProjectFile(), projects.getChildFile ("Song.tlv"));
    EXPECT_EQ (itemFiles (*s), oldFiles);
}

TEST_F (SaveAsTest, NamesTargetsAndTheMediaLine)
{
    struct Case { const char* name; const char* next; };
    // Only a number at the end counts, so the 12 in "SC12 score v3" stays. Leading zeros keep
    // their width (007 to 008), 99 grows to 100, a name without a number gets " v2", and trailing
    // blanks are dropped first.
    const Case cases[] = {
        { "Show v3", "Show v4" }, { "Mix 09", "Mix 10" }, { "Take 007", "Take 008" }, { "Mix 99", "Mix 100" },
        { "SC12 score v3", "SC12 score v4" }, { "Trailer", "Trailer v2" }, { "Trailer  ", "Trailer v2" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (SaveAsComponent::nextVersionName (k.name), juce::String (k.next)) << k.name;

    const auto base = scratch.getFile().getChildFile ("P");
    EXPECT_EQ (SaveAsComponent::projectFileFor (base, "Show v5", true), base.getChildFile ("Show v5/Show v5.tlv"));
    EXPECT_EQ (SaveAsComponent::projectFileFor (base, "Show v5", false), base.getChildFile ("Show v5.tlv"));
    // Nothing usable is left of this name without its blanks and the characters a file name cannot
    // hold, so the fallback name is used.
    EXPECT_EQ (SaveAsComponent::projectFileFor (base, " ?*: ", false), base.getChildFile ("Untitled.tlv"));

    auto s = project();
    SaveAsComponent c (*s, writer (*s), [] (bool) {}, SaveAsComponent::projectMode);
    typeInto (c, "Folder", "Relative");
    c.setName ("Song");
    EXPECT_EQ (c.targetFile(), projects.getChildFile ("Relative/Song.tlv")) << "a relative folder lies under the projects folder";
    EXPECT_EQ (c.describeMedia(), juce::String::fromUTF8 ("2 audio files · they stay where they are"));
    // One thing left where it is is said of one thing.
    struct Stay { int audio, samples; bool video; const char* text; };
    // Audio files, samples and the video are added up: 1 + 0 + a video makes two things and takes
    // the plural, while a video alone takes the singular.
    for (const auto& k : { Stay { 0, 0, true, "it stays where it is" }, Stay { 1, 0, false, "it stays where it is" },
                           Stay { 0, 1, false, "it stays where it is" }, Stay { 1, 0, true, "they stay where they are" },
                           Stay { 0, 3, false, "they stay where they are" } })
        EXPECT_EQ (SaveAsComponent::stayText (k.audio, k.samples, k.video), juce::String (k.text)) << k.audio << " " << k.samples << " " << k.video;
    // ownFolder has three values: 1 for a folder of its own, 0 for none, and -1 to leave the
    // project's stored value as it is. Here the target is Projects/Relative while the project lies
    // in Projects, so it is 0.
    EXPECT_EQ (c.buildOptions().ownFolder, 0) << "another folder, project file only";
    typeInto (c, "Folder", projects.getFullPathName());
    EXPECT_EQ (c.buildOptions().ownFolder, -1) << "the same folder keeps the project's own value";
    c.setMediaChoice (1);
    EXPECT_EQ (c.buildOptions().ownFolder, 1);
    // Only the unit and the destination are compared, so the test does not depend on the exact
    // size of the files.
    EXPECT_TRUE (c.describeMedia().contains (" KB to copy into Song\\ (Audio)")) << c.describeMedia();
}
