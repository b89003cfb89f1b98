// JUCE's X11 layer gives its declarations (its display connection) only with
// this set, before its headers are first included: no precompiled header here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugins/common/EventFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
// The hidden window JUCE makes for the clipboard; its reader skips whatever
// is sent to it.
extern ::Window juce_messageWindowHandle;
} // namespace juce

namespace tolva::eventflow
{
namespace
{
class Check : private juce::Timer
{
public:
    Check() { startTimer (20); }
    ~Check() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = system != nullptr ? system->getDisplay() : nullptr;
        const auto wakeWindow = juce::juce_messageWindowHandle;
        if (display == nullptr || wakeWindow == 0)
            return;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: only what Xlib holds, read without a word to the server.
        if (x->xEventsQueued (display, QueuedAlready) == 0)
            return;

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = wakeWindow;
        // Any type does; a name of our own tells it apart in a trace of the protocol.
        if (type == 0)
            type = juce::XWindowSystemUtilities::Atoms::getCreating (display, "_TOLVA_WAKE");
        wake.xclient.message_type = type;
        wake.xclient.format = 32;
        x->xSendEvent (display, wakeWindow, False, NoEventMask, &wake);
        x->xFlush (display);
    }

    Atom type = 0;
};

// Message thread: the editors are made and deleted there.
int openEditors = 0;
std::unique_ptr<Check> check;
} // namespace

void editorOpened()
{
    if (openEditors++ == 0)
        check = std::make_unique<Check>();
}

void editorClosed()
{
    if (openEditors > 0 && --openEditors == 0)
        check.reset();
}
} // namespace tolva::eventflow
