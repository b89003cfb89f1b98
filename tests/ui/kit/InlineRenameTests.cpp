// Renaming in place, driven by keys and focus: Return commits a real change
// once, Escape and unchanged or blank texts call nothing, an early loss of
// focus keeps the editor open, and the editor goes with its parent.

#include "KitTesting.h"
#include "ui/kit/InlineRename.h"

using kittest::HandDrivenClock;

namespace
{
struct Rename : public ::testing::Test
{
    Rename()
    {
        parent = std::make_unique<juce::Component>();
        parent->setBounds (0, 0, 300, 60);
        parent->addToDesktop (0);
        parent->setVisible (true);
    }

    InlineRename::Editor* open (const juce::String& text)
    {
        return InlineRename::show (*parent, { 10, 10, 200, 28 }, text, [this] (const juce::String& t) { names.add (t); });
    }

    HandDrivenClock clock;
    std::unique_ptr<juce::Component> parent;
    juce::StringArray names;
};

struct KeyCase
{
    const char* typed;
    int key;
    const char* expected;      // nullptr: the callback is not called
};
} // namespace

class RenameKeys : public Rename, public ::testing::WithParamInterface<KeyCase> {};

TEST_P (RenameKeys, CallsBackOnlyForARealChange)
{
    juce::Component::SafePointer<InlineRename::Editor> editor (open ("Drums"));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHighlightedText(), "Drums");

    editor->setText (GetParam().typed);
    editor->keyPressed (juce::KeyPress (GetParam().key));   // the editor hands keys on through the loop
    kittest::runPendingMessages();
    EXPECT_EQ (editor, nullptr);

    if (GetParam().expected == nullptr)
        EXPECT_TRUE (names.isEmpty());
    else
        EXPECT_EQ (names, juce::StringArray (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (Keys, RenameKeys,
                          ::testing::Values (KeyCase { "Bass", juce::KeyPress::returnKey, "Bass" },
                                             KeyCase { "  Bass  ", juce::KeyPress::returnKey, "Bass" },
                                             KeyCase { "Drums", juce::KeyPress::returnKey, nullptr },
                                             KeyCase { " Drums ", juce::KeyPress::returnKey, nullptr },
                                             KeyCase { "   ", juce::KeyPress::returnKey, nullptr },
                                             KeyCase { "Bass", juce::KeyPress::escapeKey, nullptr }));

TEST_F (Rename, FocusLostEarlyKeepsItOpenLaterCommits)
{
    juce::Component::SafePointer<InlineRename::Editor> editor (open ("Drums"));
    editor->setText ("Keys");

    clock.clock.advance (100.0);     // the click that opened it takes the focus away
    editor->focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE (editor->isFinished());
    kittest::runPendingMessages();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (names.isEmpty());

    clock.clock.advance (400.0);
    editor->focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_TRUE (editor->isFinished());
    EXPECT_EQ (names, juce::StringArray ("Keys"));

    // Return after the focus went finishes nothing twice.
    editor->finish (true);
    EXPECT_EQ (names.size(), 1);
    ASSERT_NE (editor, nullptr);            // deleted only once the loop runs
    kittest::runPendingMessages();
    EXPECT_EQ (editor, nullptr);
}

TEST_F (Rename, TheEditorGoesWithItsParent)
{
    juce::Component::SafePointer<InlineRename::Editor> editor (open ("Drums"));
    ASSERT_NE (editor, nullptr);
    parent.reset();
    EXPECT_EQ (editor, nullptr);
    kittest::runPendingMessages();
    EXPECT_TRUE (names.isEmpty());
}

TEST_F (Rename, TheTextSitsInTheMiddleOfTheArea)
{
    auto* editor = InlineRename::show (*parent, { 10, 10, 200, 28 }, "Drums", nullptr, juce::Justification::centredLeft, 13.0f);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (10, 10, 200, 28));
    EXPECT_EQ (editor->getLeftIndent(), 6);
    EXPECT_EQ (editor->getTopIndent(), 5);        // (28 - 13) / 2 - 2

    auto* small = InlineRename::show (*parent, { 10, 10, 200, 18 }, "Drums", nullptr, juce::Justification::centredLeft, 13.0f);
    EXPECT_EQ (small->getTopIndent(), 0);          // (18 - 13) / 2 - 2 = 0, below 3
    editor->finish (false);
    small->finish (false);
    kittest::runPendingMessages();
}
