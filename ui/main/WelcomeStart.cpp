/*
 * Shows the welcome window and carries out the choice made in it. The window's callbacks only post
 * a message; on a later turn the window is closed and the choice goes to start(), which lets
 * ProjectLife ask about unsaved work before it replaces the session or opens a file. A new project
 * may then be saved at once through saveNew(). Posted and delayed steps hold a weak reference, so
 * they do nothing once this object is gone.
 */
#include "ui/main/WelcomeStart.h"

#include "ui/main/ProjectLife.h"

#include "session/Session.h"
#include "ui/kit/WindowKeeper.h"

WelcomeStart::WelcomeStart (ProjectLife& l, engine::Engine& e, juce::Component& o) : life (l), engine (e), over (&o)
{
    warn = [safe = over] (const juce::String& title, const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, {}, safe.getComponent());
    };
}

WelcomeStart::~WelcomeStart()
{
    if (window != nullptr)
        window->exitModalState (0);
}

void WelcomeStart::show()
{
    // One window at a time: a second call only raises the one already open.
    if (window != nullptr)
    {
        window->toFront (true);
        return;
    }

    juce::WeakReference<WelcomeStart> self (this);
    // Both answers run a turn later: the window is never deleted inside its own callback.
    window = std::make_unique<WelcomeWindow> (
        [self] (const WelcomeComponent::Choice& choice)
        {
            // The choice is captured by value because the window that produced it is destroyed
            // before start() reads it.
            juce::MessageManager::callAsync ([self, choice]
            {
                if (auto* w = self.get())
                {
                    // Closing first ends the modal state, so a question from askToSaveThen() does
                    // not come up behind a modal welcome window.
                    w->closeWindow();
                    w->start (choice);
                }
            });
        },
        [self]
        {
            juce::MessageManager::callAsync ([self] { if (auto* w = self.get()) w->closeWindow(); });
        });

    if (auto* top = over != nullptr ? over->getTopLevelComponent() : nullptr; top != nullptr && top->isOnDesktop())
        window->setCentrePosition (top->getScreenBounds().getCentre());
    WindowKeeper::keep (*window); // it belongs to the main window
    window->setVisible (true);
    window->enterModalState (true, nullptr, false);
    window->getContent().grabKeyboardFocus();
}

void WelcomeStart::closeWindow()
{
    if (window == nullptr)
        return;
    window->exitModalState (0);
    window.reset();

    // The main window takes the keys again at once, so Space and the window
    // keys work without a click into it first.
    if (auto* main = over.getComponent(); main != nullptr && main->isShowing())
    {
        if (auto* top = main->getTopLevelComponent())
            top->toFront (true);
        main->grabKeyboardFocus();
    }
}

void WelcomeStart::start (const WelcomeComponent::Choice& choice)
{
    juce::WeakReference<WelcomeStart> self (this);
    life.askToSaveThen ([self, choice]
    {
        auto* w = self.get();
        if (w == nullptr)
            return;
        switch (choice.kind)
        {
            case 0:
                w->life.replaceSession (std::make_unique<Session> (w->engine));
                w->saveNew (choice);
                break;
            case 1:
                w->life.openProjectAsync (juce::File (choice.file), false, false);
                break;
            case 2:
            case 3:
                // Loading is asynchronous, so the save waits in the callback; called straight
                // after this line it could run before the template is loaded.
                w->life.openProjectAsync (juce::File (choice.file), false, true, [self, choice]
                {
                    if (auto* again = self.get())
                        again->saveNew (choice);
                });
                break;
            default:
                break;
        }
    });
}

void WelcomeStart::saveNew (const WelcomeComponent::Choice& choice)
{
    if (! choice.saveNow)
        return;
    // An empty string means the save succeeded; other text is shown as the warning.
    if (const auto error = life.saveProjectTo (juce::File (choice.savePath), choice.makeFolder); error.isNotEmpty() && warn)
        warn ("Save", error);
}

void WelcomeStart::showAtStartup (std::function<void (int, std::function<void()>)> delayed)
{
    if (! delayed)
        delayed = [] (int ms, std::function<void()> fn) { juce::Timer::callAfterDelay (ms, std::move (fn)); };
    juce::WeakReference<WelcomeStart> self (this);
    // The conditions are tested when the delay ends, not when it starts: a project that begins
    // loading 100 ms in, or a session that has its file by 250 ms, keeps the window away.
    delayed (250, [self]
    {
        auto* w = self.get();
        if (w != nullptr && ! w->life.isLoading() && w->life.getSession().getProjectFile() == juce::File())
            w->show();
    });
}
