#pragma once

// The window behind every long engine job (a render, a video): the job's steps
// run on a thread of the window's own while a modal window shows the progress
// and offers "Cancel".

#include "engine/model/UIBehaviour.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** A Cancel only asks the job to stop: the job's own thread then takes one
    more step, in which the job lets go of what it holds (a half-written file
    to close and delete, an encoder's process to stop), while the message loop
    goes on and the window says it is stopping. The message thread so never
    waits for the disk or a child process, neither while the job runs nor
    after a cancel. Message thread, but for run() on the job's thread. */
class JobProgressWindow final : private juce::Thread
{
public:
    explicit JobProgressWindow (engine::ThreadPoolJobWithProgress&);
    ~JobProgressWindow() override;

    /** Shows the window and runs the message loop until the job's thread has
        ended (its job finished, or cancelled and tidied up); false when the
        user cancelled. Once only. */
    bool runModally();

private:
    engine::ThreadPoolJobWithProgress& job;
    std::unique_ptr<juce::AlertWindow> window;
    double shownProgress = 0.0;              // what the bar shows (message thread)
    std::atomic<double> progress { 0.0 };    // the job's, from its thread

    void run() override;
    void showStopping();
};
