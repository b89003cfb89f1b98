/*
 * Paints an almost empty workspace and manages the loading card handed to it and the About window
 * built on demand. A card goes from adoptLoadingCard through a delayed call to hideLoadingCard,
 * and from there the timer lowers its opacity until it is deleted. The delayed call and the About
 * window's callback hold weak references, so they do nothing once this component is gone.
 */
#include "app/shell/ShellMainContent.h"

#include "app/shell/Later.h"
#include "app/diagnostics/PerformanceLog.h"
#include "app/shell/ShellLook.h"

ShellMainContent::ShellMainContent()
    : watchdog (std::make_unique<HangWatchdog> ([] (const juce::String& report) { PerformanceLog::write (report); }))
{
    aboutButton.onClick = [this] { showAbout(); };
    addAndMakeVisible (aboutButton);
    setSize (1280, 800);
}

ShellMainContent::~ShellMainContent()
{
    stopTimer();
}

void ShellMainContent::adoptLoadingCard (std::unique_ptr<LoadingCard> card)
{
    if (card == nullptr)
        return;

    loadingCard = std::move (card);
    loadingCard->setProgress (1.0f, "Ready");

    juce::WeakReference<ShellMainContent> self (this);
    // Keeps "Ready" on view for 1200 ms before the fade starts, so the card goes about 1.6 seconds
    // after the hand-over.
    Later::call (1200, [self]
    {
        if (auto* content = self.get())
            content->hideLoadingCard();
    });
}

void ShellMainContent::hideLoadingCard()
{
    if (loadingCard == nullptr)
        return;

    fadeStartMs = juce::Time::getMillisecondCounter();
    startTimerHz (60);
}

void ShellMainContent::timerCallback()
{
    // Unsigned subtraction gives the right elapsed time even when the millisecond counter wraps to
    // zero during a fade. At 100 ms the card's alpha is 0.75.
    const auto elapsed = juce::Time::getMillisecondCounter() - fadeStartMs;
    if (loadingCard == nullptr || elapsed >= 400)
    {
        stopTimer();
        loadingCard.reset();
        return;
    }
    loadingCard->setAlpha (1.0f - (float) elapsed / 400.0f);
}

void ShellMainContent::openProjectFileAsking (const juce::File& projectFile)
{
    lastRequestedProject = projectFile;
    PerformanceLog::write ("PROJECT  asked to open " + projectFile.getFullPathName());
    repaint();
}

void ShellMainContent::requestQuit()
{
    juce::JUCEApplication::quit();
}

void ShellMainContent::showAbout()
{
    // The window is kept until its callback resets the pointer, so a further request brings the
    // existing one to the front.
    if (aboutWindow == nullptr)
    {
        juce::WeakReference<ShellMainContent> self (this);
        aboutWindow = std::make_unique<AboutWindow> ([self]
        {
            if (auto* content = self.get())
                content->aboutWindow.reset();
        });
    }
    aboutWindow->setVisible (true);
    aboutWindow->toFront (true);
}

void ShellMainContent::paint (juce::Graphics& g)
{
    using namespace ShellLook;
    g.fillAll (Colours::windowBackground);

    auto area = getLocalBounds().withSizeKeepingCentre (420, 300);
    const auto logoImage = logo();
    if (logoImage.isValid())
        g.drawImageWithin (logoImage, area.getX(), area.getY(), area.getWidth(), 160, juce::RectanglePlacement::centred);
    area.removeFromTop (170);

    g.setColour (Colours::accent);
    g.setFont (logoFont (44.0f));
    g.drawText ("Tolva", area.removeFromTop (50), juce::Justification::centred, false);

    g.setColour (Colours::dimText);
    g.setFont (font (13.0f));
    const auto line = lastRequestedProject == juce::File()
        ? juce::String ("No project open")
        : "Asked to open " + lastRequestedProject.getFileName();
    g.drawText (line, area.removeFromTop (24), juce::Justification::centred, true);
}

void ShellMainContent::resized()
{
    // Leaves a 16 pixel margin on the right: at the initial width of 1280 the button spans 1104 to
    // 1264.
    aboutButton.setBounds (getWidth() - 176, 16, 160, 28);
}
