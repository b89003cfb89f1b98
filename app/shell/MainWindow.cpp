#include "app/shell/MainWindow.h"

#include "app/shell/Later.h"
#include "app/diagnostics/PerformanceLog.h"
#include "settings/Settings.h"
#include "app/shell/ShellLook.h"
#include "app/shell/WindowBounds.h"
#include "app/shell/WindowOwner.h"
#include "ui/kit/NativeKeys.h"
#include "ui/kit/WindowKeeper.h"
#include "platform/ShellSupport.h"

MainWindow::MainWindow (std::unique_ptr<juce::Component> content)
    : juce::DocumentWindow ("Tolva DAW", ShellLook::Colours::windowBackground, juce::DocumentWindow::allButtons, true)
{
    platform::ShellSupport::applyTitleBar (*this);
    setContentOwned (content.release(), true);
    startTimer (250);
    setResizable (true, true);
    capMinimum();
    centreWithSize (getWidth(), getHeight());

    WindowBounds::apply (*this, settings::getString ("window.main", {}));

    // Every kept window (tools, plug-ins, About) belongs to this one: the
    // window manager keeps them above it when it is clicked.
    juce::Component::SafePointer<MainWindow> owner (this);
    WindowKeeper::onShown = [owner] (juce::ResizableWindow& w)
    {
        if (owner != nullptr && &w != owner.getComponent())
            WindowOwner::setOwner (w, *owner);
    };

    WindowKeeper::actualBounds = [] (juce::Component& w) { return WindowOwner::contentBounds (w); };
    WindowKeeper::isMapped = [] (juce::Component& w) { return WindowOwner::isMapped (w); };
    NativeKeys::takeFromInside = [] (juce::Component& w) { return WindowOwner::takeKeys (w); };

    setVisible (true);
    WindowOwner::markNormal (*this);
    setFullScreen (true);

    // Some window managers undo the first maximise while mapping the window; ask
    // again once the window is up, so it always starts maximised and the stored
    // bounds are those it takes when the user un-maximises it.
    juce::Component::SafePointer<MainWindow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr && ! self->isFullScreen())
            self->setFullScreen (true);
    });
}

MainWindow::~MainWindow()
{
    WindowKeeper::onShown = nullptr;
    WindowKeeper::actualBounds = nullptr;
    WindowKeeper::isMapped = nullptr;
    NativeKeys::takeFromInside = nullptr;
    if (settings::appSettings != nullptr)
    {
        settings::appSettings->setValue ("window.main", WindowBounds::toString (*this));
        settings::appSettings->saveIfNeeded();
    }

    hiddenWindows.clear();
    stopTimer();
    clearContentComponent();
}

void MainWindow::capMinimum()
{
    // 1100 x 700 at most the screen's work area: at a large interface scale
    // (2 on a 1920 x 1080 screen leaves 960 x 540) a larger minimum would
    // push the window, top bar and all, past the screen's edges.
    juce::Point<int> least (1100, 700);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        least = { juce::jmin (least.x, display->userArea.getWidth()), juce::jmin (least.y, display->userArea.getHeight()) };
    // The content's minimum (a kept window's constrainer holds its frame too).
    if (getConstrainer() != nullptr && WindowKeeper::contentMinimum (*this).getBottomRight() == least)
        return;
    setResizeLimits (least.x, least.y, 10000, 10000);
}

void MainWindow::parentSizeChanged()
{
    juce::DocumentWindow::parentSizeChanged();
    // The displays changed: another screen, or the interface scale changed
    // while the program runs (the work area, counted in the interface's
    // pixels, shrinks or grows with it).
    capMinimum();
    if (isFullScreen() || isMinimised())
        return;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds()))
        if (! display->userArea.contains (getBounds()))
            setBounds (getBounds().constrainedWithin (display->userArea));
}

void MainWindow::closeButtonPressed()
{
    if (onCloseButton)
        onCloseButton();
    else if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::minimisationStateChanged (bool isNowMinimised)
{
    if (isNowMinimised)
        hideOtherWindows();
    else
        restoreHiddenWindows();
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    if (hidden && isActiveWindow() && getPeer() != nullptr && ! nativeWindowIsMinimised())
        restoreHiddenWindows();

    // Activated by its title bar (or after a window in front closed), the
    // window would hold no keyboard focus and the shortcut keys would be dead
    // until a click inside: give it to the content unless something inside has it.
    if (isActiveWindow() && ! isCurrentlyBlockedByAnotherModalComponent())
        if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (focused == nullptr || ! isParentOf (focused))
                content->grabKeyboardFocus();
        }
}

bool MainWindow::nativeWindowIsMinimised() const
{
    auto* peer = getPeer();
    return peer != nullptr && peer->isMinimised();
}

void MainWindow::timerCallback()
{
    if (getPeer() == nullptr)
        return;

    const auto minimised = nativeWindowIsMinimised();
    if (minimised && ! hidden)
        hideOtherWindows();
    else if (! minimised && hidden)
        restoreHiddenWindows();
}

void MainWindow::hideOtherWindows()
{
    if (hidden)
        return;

    hidden = true;
    juce::PopupMenu::dismissAllActiveMenus();
    hiddenWindows.clear();

    auto& desktop = juce::Desktop::getInstance();
    int ownIndex = -1;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i) == this)
            ownIndex = i;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        if (c == nullptr || c == this || ! c->isVisible() || dynamic_cast<juce::TooltipWindow*> (c) != nullptr)
            continue;

        auto* peer = c->getPeer();
        if (peer == nullptr || peer->isMinimised())
            continue;

        hiddenWindows.push_back ({ c, c->getScreenBounds(), i > ownIndex });
        peer->setVisible (false); // the component itself stays visible
    }

    PerformanceLog::write ("WINDOWS  main window minimised: hid " + juce::String ((int) hiddenWindows.size()) + " other windows");
}

void MainWindow::restoreHiddenWindows()
{
    if (! hidden)
        return;

    hidden = false;
    auto records = std::move (hiddenWindows);
    hiddenWindows.clear();

    const auto showing = bringBackWindows (records, true);

    const auto total = (int) records.size();
    PerformanceLog::write ("WINDOWS  main window restored: " + juce::String (total) + " to bring back, "
                           + juce::String (showing) + " showing");

    // Window managers sometimes map a window late; look again a moment later.
    Later::call (150, [records, total]
    {
        const auto nowShowing = bringBackWindows (records, false);
        if (nowShowing < total)
            PerformanceLog::write ("WINDOWS  ...a moment later " + juce::String (nowShowing) + " of "
                                   + juce::String (total) + " showing");
    });
}

int MainWindow::bringBackWindows (const std::vector<HiddenWindow>& records, bool force)
{
    int showing = 0;
    for (auto& r : records)
    {
        auto* c = r.component.get();
        if (c == nullptr || c->getPeer() == nullptr)
            continue;

        if (c->getScreenBounds() != r.bounds)
            c->setBounds (r.bounds);
        if (c->getPeer()->isMinimised())
            c->getPeer()->setMinimised (false);
        if (! c->isVisible())
            c->setVisible (true);
        else if (force || ! c->isShowing())
            c->getPeer()->setVisible (true);
        if (r.inFront)
            c->toFront (false);
        if (c->getPeer() != nullptr && c->isShowing())
            ++showing;
    }
    return showing;
}
