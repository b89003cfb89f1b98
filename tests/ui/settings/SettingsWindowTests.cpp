// The settings window: its fourteen pages, the search over them (page words,
// names, and the rows on every page), page switching from the sidebar and by
// name, how a page is sized in the view, the scroll hook and the fade-in.

#include "tests/support/ScopedVariable.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/KeyBindsPage.h"

using namespace settingstest;

namespace
{
struct SettingsWindowTest : ::testing::Test
{
    kittest::ScopedSettings store;
    Host host;
    SettingsContent content { host.host };

    void type (const juce::String& text)
    {
        typeInto (content.getSearchField(), text);
    }
    juce::String shownName() const { return SettingsContent::pageNames()[content.getCurrentIndex()]; }
};
} // namespace

TEST_F (SettingsWindowTest, OpensOnTheFirstOfFourteenPagesAtItsSize)
{
    EXPECT_EQ (SettingsContent::pageNames().size(), 14);
    EXPECT_EQ (SettingsContent::pageKeywords().size(), 14);
    EXPECT_EQ (content.getCurrentIndex(), 0);
    EXPECT_EQ (content.getWidth(), 1060);
    EXPECT_EQ (content.getHeight(), 720);
    EXPECT_EQ (content.getSearchField().getBounds(), juce::Rectangle<int> (130, 9, 230, 30));
    EXPECT_EQ (content.getViewport().getBounds(), juce::Rectangle<int> (190, 48, 870, 672));
}

TEST_F (SettingsWindowTest, TheSearchShowsTheFirstPageWhoseWordsOrNameHoldTheText)
{
    const std::pair<const char*, const char*> cases[] = {
        { "alsa", "Audio" },        { "hotkeys", "Key binds" }, { "  BaCkUp ", "Backup" },
        { "midi", "MIDI" },         { "crossfade", "Editing" },  { "bwf", "Recording" },
        { "tempo", "Project defaults" }, { "tooltips", "Appearance" }, { "autosave", "Backup" },
        { "companion", "Companion" }, { "Files", "Files & folders" },
    };
    for (const auto& [text, page] : cases)
    {
        type (text);
        EXPECT_EQ (shownName(), page) << text;
    }

    content.showPage (12);
    type ("zzz");
    EXPECT_EQ (shownName(), "Backup");
    type ("");
    EXPECT_EQ (shownName(), "Backup");
}

TEST_F (SettingsWindowTest, TheSearchFindsEveryRowOfEveryPage)
{
    int rowsSearched = 0;
    for (int i = 0; i < SettingsContent::pageNames().size(); ++i)
    {
        content.showPage (i);
        const auto texts = content.getCurrentPage()->rowTexts();
        for (const auto& text : texts)
        {
            content.showPage (i == 0 ? 1 : 0);
            type (text);
            // The page shown has the text: in its words, its name or its rows.
            const auto shown = content.getCurrentIndex();
            const auto lower = text.trim().toLowerCase();
            const bool hasIt = SettingsContent::pageKeywords()[shown].contains (lower)
                            || SettingsContent::pageNames()[shown].toLowerCase().contains (lower)
                            || content.getCurrentPage()->rowTexts().joinIntoString ("\n").toLowerCase().contains (lower);
            EXPECT_TRUE (hasIt) << text << " showed " << shownName();
            ++rowsSearched;
        }
    }
    EXPECT_GT (rowsSearched, 60);

    // A row's own words lead to its page even when the page's words leave them out.
    type ("Stop goes back");
    EXPECT_EQ (shownName(), "Appearance");
    type ("Make unique"); // an action of the key bindings
    EXPECT_EQ (shownName(), "Key binds");
    type ("Show the Welcome screen");
    EXPECT_EQ (shownName(), "Project defaults");
    type ("Older steps are packed small");
    EXPECT_EQ (shownName(), "Editing");
}

TEST_F (SettingsWindowTest, TheSidebarAndPageNamesChooseThePage)
{
    // Entry i is at (10, 62 + 34 i, 170, 32).
    click (content, { 20.0f, 62.0f + 34.0f * 10.0f + 5.0f });
    EXPECT_EQ (shownName(), "Appearance");
    click (content, { 5.0f, 62.0f + 34.0f * 3.0f + 5.0f }); // left of the entries
    EXPECT_EQ (shownName(), "Appearance");
    click (content, { 20.0f, 62.0f + 34.0f * 3.0f + 33.0f }); // in the gap between entries
    EXPECT_EQ (shownName(), "Appearance");

    // The same entry again builds the page anew.
    juce::Component::SafePointer<Page> before (content.getCurrentPage());
    click (content, { 20.0f, 62.0f + 34.0f * 10.0f + 5.0f });
    EXPECT_EQ (before.getComponent(), nullptr);

    SettingsWindow window (host.host);
    window.showPage ("key binds");
    EXPECT_EQ (window.getContent().getCurrentIndex(), 11);
    window.showPage ("No such page");
    EXPECT_EQ (window.getContent().getCurrentIndex(), 11);
    EXPECT_EQ (window.getTitle(), "Settings");

    // Closing hides the window and keeps its page.
    int closed = 0;
    window.onClose = [&] { ++closed; };
    window.setVisible (true);
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (window.getContent().getCurrentIndex(), 11);
}

TEST_F (SettingsWindowTest, PagesFillTheViewAndTallOnesScroll)
{
    content.showPage (10); // Appearance is taller than the view
    auto* page = content.getCurrentPage();
    ASSERT_GT (page->getPreferredHeight(), 672);
    EXPECT_EQ (page->getWidth(), 870 - 8);
    EXPECT_EQ (page->getHeight(), page->getPreferredHeight());

    content.showPage (12); // Backup is shorter: stretched to the view
    EXPECT_EQ (content.getCurrentPage()->getWidth(), 870);
    EXPECT_EQ (content.getCurrentPage()->getHeight(), 672);

    content.setSize (1060, 600);
    content.showPage (11); // Key binds scrolls its own list: exactly the view's height
    EXPECT_EQ (content.getCurrentPage()->getHeight(), 552);
    EXPECT_EQ (content.getCurrentPage()->getWidth(), 870 - 8);
}

TEST_F (SettingsWindowTest, TheScrollHookScrollsEveryPageAsFarAsItCan)
{
    testsupport::ScopedVariable scroll ("TOLVA_SETTINGS_SCROLL", "300");
    content.showPage (10);
    EXPECT_EQ (content.getViewport().getViewPositionY(),
               juce::jmin (300, content.getCurrentPage()->getHeight() - content.getViewport().getViewHeight()));
    EXPECT_GT (content.getViewport().getViewPositionY(), 0);
    content.showPage (12);
    EXPECT_EQ (content.getViewport().getViewPositionY(), 0);
}

TEST_F (SettingsWindowTest, ANewPageFadesInUnlessMotionIsReduced)
{
    kittest::HandDrivenClock clock;
    content.setVisible (true);
    content.addToDesktop (0);
    content.showPage (12);
    EXPECT_FLOAT_EQ (content.getCurrentPage()->getAlpha(), 0.0f);
    clock.ticks (3);
    EXPECT_GT (content.getCurrentPage()->getAlpha(), 0.0f);
    EXPECT_LT (content.getCurrentPage()->getAlpha(), 1.0f);
    clock.ticks (20);
    EXPECT_FLOAT_EQ (content.getCurrentPage()->getAlpha(), 1.0f);
    EXPECT_TRUE (content.getCurrentPage()->getTransform().isIdentity());

    store.set ("ui.reduceMotion", true);
    content.showPage (9);
    EXPECT_FLOAT_EQ (content.getCurrentPage()->getAlpha(), 1.0f);
    content.removeFromDesktop();
}
