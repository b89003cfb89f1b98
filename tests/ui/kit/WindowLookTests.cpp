// The parts of the look that need real windows: the popup-menu fade (and the
// motion preference that turns it off), and the cursors components get.

#include "settings/Settings.h"
#include "ui/kit/Anim.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The settings store of one test, in a folder of its own.
class Store
{
public:
    Store()
    {
        folder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), -1);
        settings::appSettings = store.get();
    }

    ~Store()
    {
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }

private:
    juce::File folder = juce::File::createTempFile ("tolva_look_settings");
    std::unique_ptr<settings::SettingsFile> store;
};

// The menu windows on the desktop that were not there before.
juce::Component* newMenuWindow (const juce::Array<juce::Component*>& before)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); ! before.contains (c))
            return c;
    return nullptr;
}

juce::Array<juce::Component*> desktopComponents()
{
    juce::Array<juce::Component*> list;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        list.add (desktop.getComponent (i));
    return list;
}

juce::Component* showMenu (Theme::LookAndFeel& look)
{
    const auto before = desktopComponents();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&look);
    menu.addItem (1, "Cut");
    menu.addItem (2, "Copy");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 200, 200, 1, 1 }));
    return newMenuWindow (before);
}

TEST (ThemeWindows, PopupMenusFadeInFromNothingToFull)
{
    Store store;
    Theme::LookAndFeel look;

    // A real menu starts its fade as it appears.
    auto* menu = showMenu (look);
    ASSERT_NE (menu, nullptr);
    EXPECT_LT (menu->getAlpha(), 0.25f);
    juce::PopupMenu::dismissAllActiveMenus();
    pump (30);

    // The fade itself, on a window that stays up (a menu closes itself on a
    // display where no window has the focus): from 0.2 up, never back, to 1.
    juce::Component window;
    window.setBounds (100, 100, 120, 80);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    look.preparePopupMenuWindow (window);
    EXPECT_EQ (window.getAlpha(), 0.0f);
    float last = 0.0f;
    for (int i = 0; i < 500 && window.getAlpha() < 1.0f; ++i)
    {
        pump (5);
        const auto alpha = window.getAlpha();
        EXPECT_TRUE (alpha == 0.0f || alpha >= 0.2f) << alpha; // 0 until the first step
        EXPECT_GE (alpha, last);
        last = alpha;
    }
    EXPECT_EQ (window.getAlpha(), 1.0f);

    // A window that is not on the desktop is left alone.
    juce::Component inside;
    look.preparePopupMenuWindow (inside);
    EXPECT_EQ (inside.getAlpha(), 1.0f);
}

TEST (ThemeWindows, ReducedMotionShowsMenusAtOnce)
{
    Store store;
    settings::appSettings->setValue ("ui.reduceMotion", true);
    Theme::LookAndFeel look;
    auto* window = showMenu (look);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getAlpha(), 1.0f);
    juce::PopupMenu::dismissAllActiveMenus();
    pump (30);
}

TEST (ThemeWindows, AWindowDeletedDuringItsFadeEndsTheFade)
{
    Store store;
    Theme::LookAndFeel look;
    auto window = std::make_unique<juce::Component>();
    window->setBounds (100, 100, 120, 80);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    auto& clock = Anim::Ticker::instance();
    clock.setDrivenByHand (true);
    const auto stepsBefore = clock.getNumSteps();

    look.preparePopupMenuWindow (*window);
    ASSERT_EQ (clock.getNumSteps(), stepsBefore + 1) << "the fade runs on the interface's clock";
    clock.tick();
    EXPECT_GT (window->getAlpha(), 0.0f);

    window.reset();
    clock.tick(); // the fade's later steps must not reach the deleted window
    EXPECT_EQ (clock.getNumSteps(), stepsBefore) << "the deleted window's fade is dropped";
    clock.setDrivenByHand (false);
}

TEST (ThemeWindows, NormalAndStandardCursorsAreThemedOthersPassThrough)
{
    Theme::LookAndFeel look;
    juce::Component c;
    const auto cursorFor = [&] (juce::MouseCursor::StandardCursorType type)
    {
        c.setMouseCursor (type);
        return look.getMouseCursorFor (c);
    };

    using T = juce::MouseCursor;
    const auto arrow = cursorFor (T::NormalCursor);
    EXPECT_NE (arrow, T::NormalCursor);
    EXPECT_EQ (cursorFor (T::NormalCursor), arrow) << "made once and kept";

    for (const auto type : { T::ParentCursor, T::NoCursor, T::WaitCursor })
        EXPECT_EQ (cursorFor (type), type) << "type " << (int) type;

    for (int type = T::IBeamCursor; type <= T::BottomRightCornerResizeCursor; ++type)
    {
        const auto themed = cursorFor ((T::StandardCursorType) type);
        EXPECT_NE (themed, (T::StandardCursorType) type) << "type " << type;
        EXPECT_NE (themed, arrow) << "type " << type;
        EXPECT_EQ (cursorFor ((T::StandardCursorType) type), themed) << "type " << type << " is kept";
    }

    // A custom cursor is left alone.
    const juce::MouseCursor custom (juce::Image (juce::Image::ARGB, 8, 8, true), 0, 0);
    c.setMouseCursor (custom);
    EXPECT_EQ (look.getMouseCursorFor (c), custom);

    // A child asking for its parent's cursor gets the parent's themed one.
    juce::Component child;
    c.addChildComponent (child);
    c.setMouseCursor (T::IBeamCursor);
    child.setMouseCursor (T::ParentCursor);
    EXPECT_EQ (look.getMouseCursorFor (child), cursorFor (T::IBeamCursor));
}
} // namespace
