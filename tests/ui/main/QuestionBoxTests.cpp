// The program's own questions as the user meets them: JUCE's message boxes
// over the window, their texts and buttons, and which answer each button
// gives the project life (clicked through the component API). Pictures of the
// boxes go to <build>/gallery for review.

#include "ProjectTesting.h"

#include "ui/kit/ThemeLookAndFeel.h"

using namespace projecttest;

namespace
{
// Polls up to 100 times, running the message loop for 10 ms after each miss, about a second in
// all. Only the front modal component is looked at, so anything else modal on top counts as a
// miss. Null means no box came, and callers assert on that before using it.
juce::AlertWindow* openBox()
{
    for (int i = 0; i < 100; ++i)
    {
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            if (auto* box = dynamic_cast<juce::AlertWindow*> (modal))
                return box;
        pump (10);
    }
    return nullptr;
}

// Searches direct children only and wants the exact button text, so a renamed button shows up as
// null.
juce::TextButton* buttonOf (juce::Component& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

void picture (juce::Component& box, const juce::String& name)
{
    const auto folder = juce::File (TOLVA_GALLERY_DIR);
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile (name + ".png"));
    // A FileOutputStream on an existing file starts at its end. Without the rewind and truncate, a
    // second run would add its PNG behind the old one.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (box.createComponentSnapshot (box.getLocalBounds()), out);
}

// The destructor's body runs before the member goes, so JUCE drops its pointer to the look while
// the look still exists. Tests declare this first, so it outlasts their windows.
struct Themed
{
    Theme::LookAndFeel look;
    Themed() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~Themed() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};
} // namespace

TEST (QuestionBoxes, AskToSaveGivesSaveDontSaveOrCancel)
{
    const Themed themed;
    juce::Component window;
    window.setSize (800, 600);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    auto hooks = ProjectLife::alertHooks (&window);

    struct Row { const char* button; int answer; };
    for (const auto& row : { Row { "Save", ProjectLife::save }, Row { "Don't save", ProjectLife::dontSave },
                             Row { "Cancel", ProjectLife::cancel } })
    {
        // -1 means not answered yet, and the wait below ends when it changes.
        int answer = -1;
        hooks.askToSave ([&] (int a) { answer = a; });
        auto* box = openBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Tolva DAW");
        if (row.answer == ProjectLife::save)
            picture (*box, "question-save-changes");
        auto* button = buttonOf (*box, row.button);
        ASSERT_NE (button, nullptr) << row.button;
        // triggerClick only posts the click. The answer arrives once pumpUntil runs the message
        // loop.
        button->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return answer != -1; }, 5000));
        EXPECT_EQ (answer, row.answer) << row.button;
    }
}

TEST (QuestionBoxes, TheRecoveryOfferOpensOnlyOnOpenAutosave)
{
    const Themed themed;
    juce::Component window;
    window.setSize (800, 600);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    auto hooks = ProjectLife::alertHooks (&window);

    // TemporaryFile only picks a name; the text written next creates the file, which is deleted
    // when the test ends.
    juce::TemporaryFile autosave (".autosave.tlv");
    autosave.getFile().replaceWithText ("x");
    const auto message = ProjectLife::recoveryMessage (autosave.getFile());

    for (const auto* button : { "Open autosave", "Start fresh" })
    {
        int answer = -1;
        // The bool becomes 1 or 0, which keeps -1 free for a box still open.
        hooks.askRecovery (message, [&] (bool open) { answer = open ? 1 : 0; });
        auto* box = openBox();
        ASSERT_NE (box, nullptr);
        if (juce::String (button) == "Open autosave")
            picture (*box, "question-recovery");
        auto* b = buttonOf (*box, button);
        ASSERT_NE (b, nullptr) << button;
        b->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return answer != -1; }, 5000));
        EXPECT_EQ (answer, juce::String (button) == "Open autosave" ? 1 : 0);
    }
}
