#pragma once

// One running instance per user: a later start hands its command line to the
// running one and ends.
//
// JUCE 7 does this with an inter-process lock plus broadcastMessage, which does
// nothing on Linux, so the command line was simply lost. This is our own channel:
// a Unix-domain socket in a folder only the user can enter (the runtime folder
// when there is one), guarded by a lock file the running instance holds for its
// whole life. The running instance accepts only connections from its own user,
// reads each message within a time limit and a size limit, and refuses anything
// that is not a well-formed frame of UTF-8 text.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace platform
{
class SingleInstance final
{
public:
    // Frames longer than this are refused without being read to the end.
    static constexpr int maxMessageBytes = 64 * 1024;

    enum class Outcome
    {
        primary,    // this process is the running instance and now listens
        handedOver, // another instance took the message: this process should end
        standalone  // no channel could be set up (unsafe folder, no sockets): run alone
    };

    // Called on the message thread with each command line a later start sends.
    using MessageHandler = std::function<void (const juce::String&)>;

    // Tries to become the running instance for appId. When another instance runs,
    // sends it `message` and reports handedOver. The folder comes from
    // XDG_RUNTIME_DIR, or a private folder in /tmp when that is not usable.
    static std::unique_ptr<SingleInstance> claim (const juce::String& appId,
                                                  const juce::String& message,
                                                  Outcome& outcome);

    // Becomes the running instance for appId when none runs, and hands nothing
    // to one that does: outcome is primary or standalone, never handedOver. For
    // a start that must run in its own process whatever else runs.
    static std::unique_ptr<SingleInstance> claimUnlessRunning (const juce::String& appId, Outcome& outcome);

    ~SingleInstance();

    // Starts delivering received messages (before this they wait in the socket's
    // queue, so nothing is lost between claim and the window being ready).
    void setHandler (MessageHandler handler);

    // Where the channel of appId lives (for tests and diagnostics).
    static juce::File folderFor (const juce::String& appId);

    // The client half on its own: connects to appId's running instance and sends
    // the bytes as one frame; true when the instance acknowledged them.
    static bool send (const juce::String& appId, const juce::String& message);

    // Sends raw bytes (not framed by us) and reports whether the instance
    // acknowledged them; used to prove that hostile input is refused.
    static bool sendRawForTesting (const juce::String& appId, const void* data, size_t size);

private:
    class ListenerThread;
    // Either claim; with no message, a running instance is left alone.
    static std::unique_ptr<SingleInstance> claimChannel (const juce::String& appId, const juce::String* message, Outcome& outcome);
    SingleInstance (int lockFd, int listenFd);

    int lockFd = -1;
    int listenFd = -1;
    std::unique_ptr<ListenerThread> listener;
};
} // namespace platform
