#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <memory>

namespace juce { class Component; }

namespace engine
{

class Edit;
class Plugin;
class PluginWindowState;

/** A long engine job run step by step (a render, for example). runJob() does one
    step and answers jobNeedsRunningAgain until it has finished. Each step should
    return well within a second or two so that a cancel takes effect promptly. A
    cancelled job is told (signalJobShouldExit) and given one more step on the
    thread that ran it, in which it lets go of what it holds (a half-written
    file, an encoder's process), so the message thread waits for neither; a job
    stopped without that step must still tidy up in its destructor. */
class ThreadPoolJobWithProgress : public juce::ThreadPoolJob
{
public:
    using juce::ThreadPoolJob::ThreadPoolJob;

    /** 0..1 */
    virtual float getCurrentTaskProgress() = 0;
    virtual bool canCancel() const          { return true; }
};

/** Hooks through which the engine asks the program for anything that needs a user
    interface. The engine itself never opens a window or shows a dialog, so the
    defaults here do nothing visible: the engine runs headless. */
class UIBehaviour
{
public:
    virtual ~UIBehaviour() = default;

    /** The Edit that the user is working on, if any. */
    virtual Edit* getCurrentlyFocusedEdit()                                 { return nullptr; }

    /** Makes and shows the window for a plug-in; null shows nothing. */
    virtual std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState&);

    /** A plug-in asks for its editor to be rebuilt. The default closes an open
        window and opens it again on the next message-loop turn. */
    virtual void recreatePluginWindowContentAsync (Plugin&);

    /** Runs a job to its end or until it is cancelled; called on the message thread
        and returns only then. The default runs the steps on the calling thread. */
    virtual void runTaskWithProgressBar (ThreadPoolJobWithProgress&);

    /** Messages the engine would show the user; the default writes them to the log. */
    virtual void showWarningMessage (const juce::String& message);
};

} // namespace engine
