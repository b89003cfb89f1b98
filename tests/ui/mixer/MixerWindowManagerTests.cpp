// The mixer's own effect menu in the mixer window kept at its place under a
// window manager (openbox, started on the test's display): after every
// showing of the window the row the pointer is over, as the X server puts
// the pointer, is the row the menu highlights, and a click there inserts that
// plug-in. The pointer and the clicks go through the X server, as the
// mouse's do.

#include "tests/ui/mixer/MixerTesting.h"
#include "tests/support/Openbox.h"

#include "engine/catalog/TolvaPlugins.h"
#include "ui/kit/WindowKeeper.h"

namespace
{
using xwindows::pump;
using xwindows::realBounds;

void settle (juce::Component& window)
{
    pump (40);
    for (int i = 0; i < 150 && WindowKeeper::isSettling (window); ++i)
        pump (40);
    pump (80);
}

/** The menu windows showing, the first opened first (not `except`). */
std::vector<juce::Component*> shownMenus (juce::Component* except)
{
    std::vector<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != except && c->isShowing())
            menus.push_back (c);
    return menus;
}

/** The menu's last row reading `text` (null when none): a maker's
    sub-menu comes after a section header of the same name. */
juce::Component* rowOf (juce::Component& menu, const juce::String& text)
{
    juce::Component* found = nullptr;
    for (auto* c : menu.getChildren())
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            found = c;
    return found;
}

/** The text of the row the menu highlights (empty when none). */
juce::String highlighted (juce::Component& menu)
{
    for (auto* c : menu.getChildren())
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isSelected())
            return handler->getTitle();
    return {};
}

class MixerUnderOpenbox : public MixerWindowTest
{
protected:
    std::unique_ptr<openbox::Session> wm;

    void SetUp() override
    {
        MixerWindowTest::SetUp();
        ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "openbox is a test dependency (tools/debian-packages.txt)";
        wm = std::make_unique<openbox::Session>();
        ASSERT_TRUE (wm->isReady()) << "openbox did not start";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
        if (window != nullptr)
            window->setVisible (false);
        MixerWindowTest::TearDown();
        wm.reset();
    }

    /** Where a point of a component inside the window is on the screen, as
        the X server shows the window. */
    juce::Point<int> onScreen (juce::Component& inside, juce::Point<int> local)
    {
        return realBounds (*window).getPosition() + window->getLocalPoint (&inside, local);
    }
};
} // namespace

TEST_F (MixerUnderOpenbox, TheEffectMenusRowUnderThePointerIsTheOneItInsertsAfterTheMixerIsShownAgain)
{
    const auto gain = gainFixture();
    ASSERT_TRUE (gain.name.isNotEmpty()) << TOLVA_GAIN_FIXTURE_PATH;

    // The maker's own section at the top, then the gain fixture's maker's
    // sub-menu with the fixture between rows of the same maker: every row
    // but the fixture's names a bundle that is not there, so a click on any
    // other row inserts nothing.
    auto& known = session->engine.getPluginManager().knownPluginList;
    known.clear();
    const auto missing = [&] (juce::String name, juce::String maker)
    {
        auto d = gain;
        d.name = d.descriptiveName = name;
        d.manufacturerName = maker;
        d.fileOrIdentifier = scratch.getFile().getChildFile (name + ".vst3").getFullPathName();
        d.uniqueId = d.deprecatedUid = (int) name.hashCode();
        known.addType (d);
    };
    for (auto* name : { "Ambiro", "Brukel", "Halvex", "Tonvar" })
        missing (name, TolvaPlugins::manufacturer);
    missing ("A row before it", gain.manufacturerName);
    known.addType (gain);
    missing (gain.name + " B", gain.manufacturerName);
    missing (gain.name + " C", gain.manufacturerName);
    ASSERT_EQ (TolvaPlugins::listTypes (known).size(), 8u);
    const auto maker = gain.manufacturerName.isEmpty() ? juce::String ("Other") : gain.manufacturerName;

    window = std::make_unique<MixerWindow> (*session, nullptr);
    window->setContentComponentSize (1300, 800);
    window->setTopLeftPosition (180, 140);
    WindowKeeper::keep (*window);

    for (int showing = 0; showing < 3; ++showing)
    {
        SCOPED_TRACE ("showing " + juce::String (showing + 1));
        const int insert = showing + 1; // an empty rack each time
        window->setVisible (true);
        settle (*window);
        ASSERT_EQ (realBounds (*window), window->getBounds()) << "the content is where JUCE thinks";

        // A click on the insert's first (empty) slot opens the effect menu.
        auto* slot = window->getMixer().getFxSlot (insert, 0);
        ASSERT_NE (slot, nullptr);
        ASSERT_FALSE (slot->occupied);
        juce::Component* menu = nullptr;
        for (int attempt = 0; attempt < 3 && menu == nullptr; ++attempt)
        {
            window->toFront (true);
            pump (100);
            xwindows::movePointer (onScreen (*slot, slot->getLocalBounds().getCentre()));
            pump (100);
            xwindows::clickPointer();
            for (int i = 0; i < 20 && shownMenus (window.get()).empty(); ++i)
                pump (50);
            if (auto menus = shownMenus (window.get()); ! menus.empty())
                menu = menus.front();
        }
        ASSERT_NE (menu, nullptr) << "a click on the empty slot opens the menu";
        pump (200);

        // The pointer over the middle of a row as the screen shows it: the
        // menu highlights that row.
        const auto pointAt = [] (juce::Component& in, const juce::String& text)
        {
            auto* row = rowOf (in, text);
            EXPECT_NE (row, nullptr) << text;
            if (row == nullptr)
                return false;
            const auto at = realBounds (in).getPosition() + in.getLocalPoint (row, row->getLocalBounds().getCentre());
            xwindows::movePointer (at + juce::Point<int> (-3, 0));
            pump (150);
            xwindows::movePointer (at);
            for (int i = 0; i < 40 && highlighted (in) != text; ++i)
                pump (50);
            EXPECT_EQ (highlighted (in), text) << "the highlighted row is the one under the pointer";
            return highlighted (in) == text;
        };
        ASSERT_TRUE (pointAt (*menu, "Brukel"));
        // The sub-menu opens once the pointer rests on its row a moment
        // after moving within it (its row's highlight then passes into it).
        auto* makerRow = rowOf (*menu, maker);
        ASSERT_NE (makerRow, nullptr);
        const auto makerAt = realBounds (*menu).getPosition() + menu->getLocalPoint (makerRow, makerRow->getLocalBounds().getCentre());
        juce::Component* subMenu = nullptr;
        for (int i = 0; i < 20 && subMenu == nullptr; ++i)
        {
            xwindows::movePointer (makerAt + juce::Point<int> (i % 2 == 0 ? 2 : -2, 0));
            pump (200);
            if (auto menus = shownMenus (window.get()); menus.size() >= 2)
                subMenu = menus.back();
        }

        ASSERT_NE (subMenu, nullptr) << "the maker's sub-menu opens under the pointer";
        pump (200);
        ASSERT_TRUE (pointAt (*subMenu, gain.name));

        xwindows::clickPointer();
        for (int i = 0; i < 40 && session->getMixer().getEffects (insert).empty() && messages.empty(); ++i)
        {
            pump (50);
            deliverChanges();
        }
        EXPECT_TRUE (messages.empty()) << (messages.empty() ? std::string() : messages.back().toStdString());
        ASSERT_EQ (session->getMixer().getEffects (insert).size(), 1u) << "the row clicked inserted its plug-in";
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
        messages.clear();

        window->setVisible (false);
        pump (100);
    }
}
