// JUCE's X11 layer gives its declarations (its display connection) only with
// this set, before its headers are first included: no precompiled header here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/kit/MenuWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <vector>

namespace MenuWindows
{
namespace
{
// JUCE loads the X library at run time and does not offer the one call needed
// here; it is looked up in the library JUCE loaded.
using ChangeAttributes = int (*) (::Display*, ::Window, unsigned long, XSetWindowAttributes*);

ChangeAttributes changeAttributes()
{
    static const auto call = []() -> ChangeAttributes
    {
        auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        return lib != nullptr ? reinterpret_cast<ChangeAttributes> (dlsym (lib, "XChangeWindowAttributes")) : nullptr;
    }();
    return call;
}

::Window handleOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// The window is not mapped yet: made override-redirect now, the window manager
// never frames, places or focuses it, as with the window JUCE would have made.
bool keepFromWindowManager (::Window window)
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    const auto change = changeAttributes();
    if (display == nullptr || change == nullptr || window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    change (display, window, CWOverrideRedirect, &attributes);

    // What a compositor draws it as.
    const auto type = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_WINDOW_TYPE");
    auto popup = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
    if (type != None && popup != None)
        juce::X11Symbols::getInstance()->xChangeProperty (display, window, type, XA_ATOM, 32, PropModeReplace,
                                                          reinterpret_cast<unsigned char*> (&popup), 1);
    return true;
}

// What JUCE's title-bar rule stood for: while the menu is open, one of the
// program's framed windows that really moves or changes size (dragged by its
// title bar, or put elsewhere by the program) closes it. Goes with the menu.
class MoveWatcher : private juce::ComponentListener
{
public:
    explicit MoveWatcher (juce::Component& menuWindow) : menu (&menuWindow)
    {
        menuWindow.addComponentListener (this);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c != &menuWindow && isFramed (*c))
            {
                c->addComponentListener (this);
                watched.emplace_back (c);
            }
    }

private:
    juce::Component::SafePointer<juce::Component> menu;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;

    static bool isFramed (juce::Component& c)
    {
        auto* peer = c.getPeer();
        return peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0;
    }

    ~MoveWatcher() override
    {
        for (auto& c : watched)
            if (c != nullptr)
                c->removeComponentListener (this);
        if (menu != nullptr)
            menu->removeComponentListener (this);
    }

    void componentMovedOrResized (juce::Component& c, bool, bool) override
    {
        if (&c != menu.getComponent())
            juce::PopupMenu::dismissAllActiveMenus();
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        if (&c == menu.getComponent())
            delete this;
    }
};
} // namespace

void keepOpen (juce::Component& menuWindow)
{
    auto* peer = menuWindow.isOnDesktop() ? menuWindow.getPeer() : nullptr;
    if (peer == nullptr || menuWindow.isVisible())
        return;
    const auto flags = peer->getStyleFlags();
    if ((flags & juce::ComponentPeer::windowIsTemporary) == 0)
        return;

    menuWindow.addToDesktop (flags & ~juce::ComponentPeer::windowIsTemporary);
    if (! keepFromWindowManager (handleOf (menuWindow)))
    {
        // Without the X call the window manager would frame the menu: it stays
        // the window JUCE made.
        menuWindow.addToDesktop (flags);
        return;
    }
    new MoveWatcher (menuWindow);
}

juce::PopupMenu::Options atPointer (juce::Component& target)
{
    const auto pointer = juce::Desktop::getMousePosition();
    return juce::PopupMenu::Options().withTargetComponent (&target).withTargetScreenArea ({ pointer.x, pointer.y, 1, 1 });
}
} // namespace MenuWindows
