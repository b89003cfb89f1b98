// The program's file choosers as JUCE shows them on Linux (its own browser,
// with no desktop chooser installed), driven through the component API under
// the theme's look: the folder each opens in, and what Return does on a path
// typed into the name box.

#include "ui/kit/FileBrowsing.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

template <typename T>
T* findChild (juce::Component& in)
{
    for (auto* c : in.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (c))
            return found;
        if (auto* deeper = findChild<T> (*c))
            return deeper;
    }
    return nullptr;
}

// A chooser opened as the program opens one, and its browser once it shows.
struct OpenChooser
{
    std::unique_ptr<juce::FileChooser> chooser;
    juce::FileBrowserComponent* browser = nullptr;
    juce::TextEditor* nameBox = nullptr;
    bool answered = false;
    juce::File result;

    OpenChooser (const juce::File& start, const juce::String& patterns, int flags)
    {
        chooser = std::make_unique<juce::FileChooser> ("Choose", start, patterns, false);
        chooser->launchAsync (flags, [this] (const juce::FileChooser& fc)
        {
            answered = true;
            result = fc.getResult();
        });
        for (int i = 0; i < 100 && browser == nullptr; ++i)
        {
            pump (20);
            for (int d = 0; d < juce::Desktop::getInstance().getNumComponents(); ++d)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (d)))
                    browser = findChild<juce::FileBrowserComponent> (*box);
        }
        // The name box: the browser's only text editor not inside its path box.
        if (browser != nullptr)
            for (auto* c : browser->getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
                    nameBox = editor;
    }

    ~OpenChooser()
    {
        if (! answered)
            if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
        pump (50);
    }

    // Types into the name box and presses Return there, as the keyboard does.
    void typeAndReturn (const juce::String& text)
    {
        nameBox->grabKeyboardFocus();
        nameBox->setText (text, true);
        nameBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        for (int i = 0; i < 20 && ! answered; ++i)
            pump (20);
    }
};

class FileChoosers : public ::testing::Test
{
protected:
    Theme::LookAndFeel look;
    juce::File folder, workingBefore;

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        folder = juce::File::createTempFile ("tolva-choosers");
        folder.getChildFile ("Sub").createDirectory();
        folder.getChildFile ("Sub").getChildFile ("take.wav").replaceWithText ("x");
        folder.getChildFile ("notes.txt").replaceWithText ("x");
        // A working folder the user never chose, as when started from a terminal.
        workingBefore = juce::File::getCurrentWorkingDirectory();
        folder.getChildFile ("Working").createDirectory();
        folder.getChildFile ("Working").getChildFile ("here.wav").replaceWithText ("x");
        folder.getChildFile ("Working").setAsCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        workingBefore.setAsCurrentWorkingDirectory();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        folder.deleteRecursively();
    }
};
} // namespace

TEST_F (FileChoosers, StartInTheFolderAskedForOrTheNearestOneThatExistsOrHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { const char* what; juce::File start, expected; };
    const Case cases[] = {
        { "no start", juce::File(), home },
        { "a folder", folder, folder },
        { "a file's folder", folder.getChildFile ("Sub").getChildFile ("take.wav"), folder.getChildFile ("Sub") },
        { "a folder that has gone", folder.getChildFile ("Gone").getChildFile ("Deeper"), folder },
        { "a file in a folder that has gone", folder.getChildFile ("Gone").getChildFile ("a.wav"), folder },
        { "a file in the working folder", folder.getChildFile ("Working").getChildFile ("here.wav"), folder.getChildFile ("Working") },
        { "nothing of it exists", juce::File ("/no-such-folder-here/a/b.wav"), home },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenChooser open (c.start, "*", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
        ASSERT_NE (open.browser, nullptr) << "JUCE's own chooser shows";
        EXPECT_EQ (open.browser->getRoot(), c.expected) << open.browser->getRoot().getFullPathName();
    }
}

// A full path typed with Return chooses the file where the chooser takes a
// file of that kind; a folder's path goes there, as does a path the chooser
// cannot take (a folder chooser, another kind, a file that is not there).
TEST_F (FileChoosers, AFullPathAndReturnChooseTheFileTheChooserTakes)
{
    const auto take = folder.getChildFile ("Sub").getChildFile ("take.wav");
    const int open = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const int save = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    const int folders = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    struct Case { const char* what; int flags; const char* patterns; juce::String typed; bool chosen; juce::File root; };
    const Case cases[] = {
        { "a file, opening", open, "*.wav", take.getFullPathName(), true, take.getParentDirectory() },
        { "a file, saving over it", save, "*.wav", take.getFullPathName(), true, take.getParentDirectory() },
        { "a new file, saving", save, "*.wav", folder.getChildFile ("new.wav").getFullPathName(), true, folder },
        { "a folder", open, "*.wav", folder.getChildFile ("Sub").getFullPathName(), false, folder.getChildFile ("Sub") },
        { "a file of another kind", open, "*.wav", folder.getChildFile ("notes.txt").getFullPathName(), false, folder },
        { "a file not there, opening", open, "*.wav", folder.getChildFile ("none.wav").getFullPathName(), false, folder },
        { "a file, choosing folders", folders, "*", take.getFullPathName(), false, take.getParentDirectory() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenChooser chooser (folder, c.patterns, c.flags);
        ASSERT_NE (chooser.browser, nullptr);
        ASSERT_NE (chooser.nameBox, nullptr);
        chooser.typeAndReturn (c.typed);
        EXPECT_EQ (chooser.answered, c.chosen);
        if (c.chosen)
            EXPECT_EQ (chooser.result, juce::File (c.typed));
        else
            EXPECT_EQ (chooser.browser->getRoot(), c.root);
    }
}
