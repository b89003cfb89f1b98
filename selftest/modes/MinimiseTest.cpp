#include "selftest/modes/MinimiseTest.h"

#include "selftest/SelfTestConsole.h"

#include <algorithm>

namespace SelfTest
{
std::vector<juce::Component*> otherWindows (const juce::Component* mainWindow)
{
    std::vector<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != mainWindow && c->isVisible()
                                                 && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
            found.push_back (c);
    return found;
}

bool minimiseTest (const MinimiseSubject& subject)
{
    bool running = true;
    auto word = [] (bool ok) { return juce::String (ok ? "ok" : "WRONG"); };

    // Held safely: a window may close while the test drives the main window.
    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    for (auto* c : otherWindows (subject.mainWindow))
        windows.emplace_back (c);
    const auto count = windows.size();
    printLine ("other windows open: " + juce::String ((int) count));
    running = running && count > 0;

    auto hidden = [&subject]
    {
        return subject.hiddenWindows ? subject.hiddenWindows() : std::vector<juce::Component*>();
    };
    auto isAmong = [] (const std::vector<juce::Component*>& list, const juce::Component* c)
    {
        return std::find (list.begin(), list.end(), c) != list.end();
    };

    // Minimised: every window hidden with it, none of them closed.
    if (subject.minimisationChanged)
        subject.minimisationChanged (true);
    const auto records = hidden();
    bool stillOpen = records.size() == count;
    for (auto& w : windows)
        stillOpen = stillOpen && w != nullptr && w->isVisible() && isAmong (records, w.getComponent());
    printLine ("minimised: " + juce::String ((int) records.size()) + " hidden, still open: " + word (stillOpen));
    running = running && stillOpen;

    // While hidden, the first one is moved and hidden itself: the restore
    // must put it back as it was when the main window went, not as it is now.
    std::vector<juce::Rectangle<int>> bounds;
    for (auto& w : windows)
        bounds.push_back (w != nullptr ? w->getBounds() : juce::Rectangle<int>());
    if (! windows.empty() && windows.front() != nullptr)
    {
        auto& first = *windows.front();
        first.setBounds (first.getBounds().translated (37, 23));
        first.setVisible (false);
    }

    if (subject.minimisationChanged)
        subject.minimisationChanged (false);
    bool samePlace = hidden().empty();
    for (size_t i = 0; i < windows.size(); ++i)
    {
        auto* w = windows[i].getComponent();
        samePlace = samePlace && w != nullptr && w->isVisible() && w->getPeer() != nullptr && w->getBounds() == bounds[i];
    }
    printLine ("restored, same place: " + word (samePlace));
    running = running && samePlace;

    printLine (verdictLine ("MINIMISE", running));
    return running;
}
} // namespace SelfTest
