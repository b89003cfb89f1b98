#include "app/JobProgressWindow.h"

JobProgressWindow::JobProgressWindow (engine::ThreadPoolJobWithProgress& j)
    : juce::Thread ("Job"), job (j)
{
    const auto title = job.getJobName().isNotEmpty() ? job.getJobName() : juce::String ("Working...");
    window.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (title, {}, "Cancel", {}, {},
                                                                                 juce::MessageBoxIconType::NoIcon,
                                                                                 job.canCancel() ? 1 : 0, nullptr));
    window->setEscapeKeyCancels (false);
    window->addProgressBarComponent (shownProgress);
}

JobProgressWindow::~JobProgressWindow()
{
    // runModally returns only once the thread has ended; this is for a window
    // that was never run.
    signalThreadShouldExit();
    job.signalJobShouldExit();
    stopThread (-1);
}

bool JobProgressWindow::runModally()
{
    JUCE_ASSERT_MESSAGE_THREAD

    startThread();
    window->enterModalState();
    bool cancelled = false;

    while (isThreadRunning())
    {
        // The Cancel button ends the window's modal state: the job is asked to
        // stop, and the loop goes on until its thread has let go of its work.
        if (! cancelled && ! window->isCurrentlyModal (false))
        {
            cancelled = true;
            job.signalJobShouldExit();
            signalThreadShouldExit();
            showStopping();
        }

        shownProgress = progress.load();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    window->exitModalState (0);
    window->setVisible (false);
    return ! cancelled;
}

void JobProgressWindow::showStopping()
{
    // Modal again until the job has stopped, so nothing else starts meanwhile;
    // there is nothing left to cancel.
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setEnabled (false);
    window->setMessage ("Stopping...");
    window->enterModalState();
}

void JobProgressWindow::run()
{
    while (! threadShouldExit())
    {
        const auto status = job.runJob();
        progress = job.getCurrentTaskProgress();
        if (status != juce::ThreadPoolJob::jobNeedsRunningAgain)
            return;
    }

    // Cancelled: the job's last step, here on its own thread, lets go of what
    // it holds.
    job.signalJobShouldExit();
    job.runJob();
}
