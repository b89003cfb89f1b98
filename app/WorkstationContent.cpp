#include "app/WorkstationContent.h"

#include "app/Behaviours.h"
#include "app/diagnostics/PerformanceLog.h"
#include "app/shell/LoadingCard.h"
#include "app/shell/WindowBounds.h"
#include "session/Session.h"

namespace WorkstationParts
{
SessionSlot::SessionSlot (engine::Engine& e) : session (std::make_unique<Session> (e))
{
    // The panels keep their bounds in the shell's format before any is placed.
    MainComponent::windowBoundsText = [] (juce::DocumentWindow& w) { return WindowBounds::toString (w); };
    MainComponent::applyWindowBounds = [] (juce::DocumentWindow& w, const juce::String& text)
    {
        return WindowBounds::apply (w, text);
    };
}

SessionSlot::~SessionSlot() = default;
} // namespace WorkstationParts

WorkstationContent::WorkstationContent (engine::Engine& e)
    : SessionSlot (e),
      MainComponent (*SessionSlot::session),
      watchdog (std::make_unique<HangWatchdog> ([] (const juce::String& report) { PerformanceLog::write (report); }))
{
    // The engine asks the program for the focused Edit: the open project's.
    onSessionBound = [] (Session* s) { currentEdit = s != nullptr ? &s->getEdit() : nullptr; };
    onSessionBound (getSession());
}

WorkstationContent::~WorkstationContent()
{
    aboutWindow.reset();
    // The main component's views go before the Session (its base destructor
    // runs teardownUI); the focused Edit goes with them.
    currentEdit = nullptr;
}

void WorkstationContent::adoptLoadingCard (std::unique_ptr<LoadingCard> card)
{
    MainComponent::adoptLoadingCard (std::move (card), [] (juce::Component& c, float progress, const juce::String& text)
    {
        if (auto* loadingCard = dynamic_cast<LoadingCard*> (&c))
            loadingCard->setProgress (progress, text);
    });
}

void WorkstationContent::openProjectFileAsking (const juce::File& projectFile)
{
    lastRequestedProject = projectFile;
    PerformanceLog::write ("PROJECT  asked to open " + projectFile.getFullPathName());
}

void WorkstationContent::requestQuit()
{
    juce::JUCEApplication::quit();
}

void WorkstationContent::showAbout()
{
    if (aboutWindow == nullptr)
    {
        juce::WeakReference<WorkstationContent> self (this);
        aboutWindow = std::make_unique<AboutWindow> ([self]
        {
            if (auto* content = self.get())
                content->aboutWindow.reset();
        });
    }
    aboutWindow->setVisible (true);
    aboutWindow->toFront (true);
}
