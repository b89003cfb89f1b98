#include "platform/SingleInstance.h"

#include "platform/SafeXml.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform
{
namespace
{
// A frame: these four bytes, the payload length as a 32-bit big-endian number,
// then the payload (UTF-8 text without NUL bytes). One frame per connection.
constexpr char frameMagic[4] = { 'T', 'L', 'V', 'I' };
constexpr char ackByte = 'A';
constexpr char refuseByte = 'R';

// Both sides give up on a silent peer after this long, so a stuck or hostile
// client never holds the running instance's listener.
constexpr int ioTimeoutMs = 2000;

// A start that finds the lock taken keeps trying to connect for this long: the
// running instance may be between taking its lock and listening.
constexpr int connectPatienceMs = 3000;

int64_t nowMs() { return (int64_t) juce::Time::getMillisecondCounter(); }

// Makes `folder` exist as a folder that only this user can enter. An existing
// folder owned by someone else, or a symbolic link, is refused: without a
// runtime folder the channel lives under a fixed name in /tmp, where anyone
// could have made that name first. The checks and the change of mode go
// through one descriptor opened without following links, so what is checked
// is what is changed.
bool ensurePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toRawUTF8();

    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    const auto fd = ::open (path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();

    if (ok && (info.st_mode & 077) != 0)
        ok = ::fchmod (fd, 0700) == 0;

    ::close (fd);
    return ok;
}

// A folder the channel may be reached through: this user's own, no link, and
// closed to everyone else (a client never sends its command line into a
// folder another user made or can enter).
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool fillAddress (const juce::File& socketFile, sockaddr_un& address)
{
    const auto path = socketFile.getFullPathName();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;

    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    return true;
}

juce::File socketFileFor (const juce::String& appId) { return SingleInstance::folderFor (appId).getChildFile ("instance.sock"); }
juce::File lockFileFor (const juce::String& appId)   { return SingleInstance::folderFor (appId).getChildFile ("instance.lock"); }

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor (int fd, short events, int64_t deadline)
{
    for (;;)
    {
        const auto left = deadline - nowMs();
        if (left <= 0)
            return false;

        pollfd p { fd, events, 0 };
        const auto r = ::poll (&p, 1, (int) left);

        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

bool readExactly (int fd, void* buffer, size_t size, int64_t deadline)
{
    auto* bytes = static_cast<char*> (buffer);
    size_t got = 0;

    while (got < size)
    {
        if (! waitFor (fd, POLLIN, deadline))
            return false;

        const auto n = ::recv (fd, bytes + got, size - got, 0);
        if (n == 0)
            return false;
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        got += (size_t) n;
    }
    return true;
}

bool writeAll (int fd, const void* buffer, size_t size, int64_t deadline)
{
    auto* bytes = static_cast<const char*> (buffer);
    size_t sent = 0;

    while (sent < size)
    {
        if (! waitFor (fd, POLLOUT, deadline))
            return false;

        const auto n = ::send (fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        sent += (size_t) n;
    }
    return true;
}

// Reads one frame from a connected client; an empty optional means "refuse".
std::optional<juce::String> readFrame (int fd)
{
    const auto deadline = nowMs() + ioTimeoutMs;
    unsigned char header[8];

    if (! readExactly (fd, header, sizeof (header), deadline) || std::memcmp (header, frameMagic, 4) != 0)
        return std::nullopt;

    const auto length = (uint32_t (header[4]) << 24) | (uint32_t (header[5]) << 16)
                      | (uint32_t (header[6]) << 8) | uint32_t (header[7]);

    if (length > (uint32_t) SingleInstance::maxMessageBytes)
        return std::nullopt;

    juce::HeapBlock<char> payload ((size_t) length + 1, true);
    if (! readExactly (fd, payload.get(), length, deadline))
        return std::nullopt;

    // Strictly: JUCE's own check passes overlong forms, which its string
    // copies then misread.
    if (std::memchr (payload.get(), 0, length) != nullptr
        || ! SafeXml::isValidUtf8 (payload.get(), length))
        return std::nullopt;

    return juce::String::fromUTF8 (payload.get(), (int) length);
}

bool peerIsThisUser (int fd)
{
    ucred credentials {};
    socklen_t size = sizeof (credentials);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::geteuid();
}

int connectTo (const juce::String& appId)
{
    sockaddr_un address;
    if (! isPrivateFolder (SingleInstance::folderFor (appId)) || ! fillAddress (socketFileFor (appId), address))
        return -1;

    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;

    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

bool sendBytesAndWaitForAck (const juce::String& appId, const void* data, size_t size)
{
    const auto fd = connectTo (appId);
    if (fd < 0)
        return false;

    const auto deadline = nowMs() + ioTimeoutMs;
    char answer = 0;
    const auto ok = writeAll (fd, data, size, deadline)
                 && ::shutdown (fd, SHUT_WR) == 0
                 && readExactly (fd, &answer, 1, deadline)
                 && answer == ackByte;
    ::close (fd);
    return ok;
}

juce::MemoryBlock makeFrame (const juce::String& message)
{
    const auto length = (uint32_t) message.getNumBytesAsUTF8();
    juce::MemoryBlock frame (frameMagic, 4);
    const unsigned char size[4] = { (unsigned char) (length >> 24), (unsigned char) (length >> 16),
                                    (unsigned char) (length >> 8), (unsigned char) length };
    frame.append (size, 4);
    frame.append (message.toRawUTF8(), length);
    return frame;
}
} // namespace

//==============================================================================
// Accepts connections one at a time: each one is short (one frame, bounded in
// size and time), so a queue of them costs at most a few seconds each.
class SingleInstance::ListenerThread final : private juce::Thread
{
public:
    explicit ListenerThread (int fd) : juce::Thread ("Tolva instance channel"), listenFd (fd)
    {
        startThread();
    }

    ~ListenerThread() override
    {
        signalThreadShouldExit();
        stopThread (ioTimeoutMs + 1000);

        const juce::ScopedLock sl (lock);
        *alive = false;
    }

    void setHandler (MessageHandler h)
    {
        // The waiting messages are posted under the lock: a message the
        // listener takes meanwhile (it queues after answering its sender) is
        // posted after them, so they arrive in the order they came.
        const juce::ScopedLock sl (lock);
        handler = std::move (h);
        juce::StringArray waiting;
        waiting.swapWith (queued);
        for (auto& m : waiting)
            deliver (m);
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd p { listenFd, POLLIN, 0 };
            if (::poll (&p, 1, 100) <= 0)
                continue;

            const auto client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;

            std::optional<juce::String> message;
            if (peerIsThisUser (client))
                message = readFrame (client);

            const char answer = message ? ackByte : refuseByte;
            writeAll (client, &answer, 1, nowMs() + ioTimeoutMs);
            ::close (client);

            if (message)
            {
                const juce::ScopedLock sl (lock);
                if (handler == nullptr)
                    queued.add (*message);
                else
                    deliver (*message);
            }
        }
    }

    void deliver (const juce::String& message)
    {
        juce::MessageManager::callAsync ([this, message, token = alive]
        {
            // The channel may have been closed while the call waited.
            if (! *token)
                return;

            MessageHandler h;
            {
                const juce::ScopedLock sl (lock);
                h = handler;
            }
            if (h)
                h (message);
        });
    }

    const int listenFd;
    juce::CriticalSection lock;
    MessageHandler handler;
    juce::StringArray queued;
    // Read on the message thread only after the destructor cleared it there:
    // the destructor runs on the message thread, so no posted call sees a dead this.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

//==============================================================================
juce::File SingleInstance::folderFor (const juce::String& appId)
{
    const auto name = juce::File::createLegalFileName (appId);
    const juce::String runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime).getChildFile (name);

    return juce::File ("/tmp").getChildFile (name + "-" + juce::String ((int) ::geteuid()));
}

bool SingleInstance::send (const juce::String& appId, const juce::String& message)
{
    if (message.getNumBytesAsUTF8() > (size_t) maxMessageBytes)
        return false;

    const auto frame = makeFrame (message);
    return sendBytesAndWaitForAck (appId, frame.getData(), frame.getSize());
}

bool SingleInstance::sendRawForTesting (const juce::String& appId, const void* data, size_t size)
{
    return sendBytesAndWaitForAck (appId, data, size);
}

std::unique_ptr<SingleInstance> SingleInstance::claim (const juce::String& appId,
                                                       const juce::String& message,
                                                       Outcome& outcome)
{
    return claimChannel (appId, &message, outcome);
}

std::unique_ptr<SingleInstance> SingleInstance::claimUnlessRunning (const juce::String& appId, Outcome& outcome)
{
    return claimChannel (appId, nullptr, outcome);
}

std::unique_ptr<SingleInstance> SingleInstance::claimChannel (const juce::String& appId,
                                                              const juce::String* message,
                                                              Outcome& outcome)
{
    outcome = Outcome::standalone;
    const auto folder = folderFor (appId);

    if (! ensurePrivateFolder (folder))
        return {};

    const auto lockFd = ::open (lockFileFor (appId).getFullPathName().toRawUTF8(),
                                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return {};

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        // Someone holds the lock: hand the message over, retrying while the
        // running instance may still be on its way to listening.
        ::close (lockFd);
        if (message == nullptr)
            return {};
        const auto giveUp = nowMs() + connectPatienceMs;

        do
        {
            if (send (appId, *message))
            {
                outcome = Outcome::handedOver;
                return {};
            }
            juce::Thread::sleep (50);
        }
        while (nowMs() < giveUp);

        return {}; // a running instance that does not answer: run on our own
    }

    // We hold the lock, so any socket file left here belongs to a dead instance.
    const auto socketFile = socketFileFor (appId);
    ::unlink (socketFile.getFullPathName().toRawUTF8());

    sockaddr_un address;
    const auto listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenFd < 0 || ! fillAddress (socketFile, address))
    {
        if (listenFd >= 0)
            ::close (listenFd);
        ::close (lockFd);
        return {};
    }

    const auto oldMask = ::umask (0177); // the socket file is created rw for the user only
    const auto bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);

    if (! bound || ::listen (listenFd, 8) != 0)
    {
        ::close (listenFd);
        ::close (lockFd);
        return {};
    }

    outcome = Outcome::primary;
    return std::unique_ptr<SingleInstance> (new SingleInstance (lockFd, listenFd));
}

SingleInstance::SingleInstance (int lock, int listen)
    : lockFd (lock), listenFd (listen), listener (std::make_unique<ListenerThread> (listen))
{
}

SingleInstance::~SingleInstance()
{
    listener.reset();

    sockaddr_un address {};
    socklen_t size = sizeof (address);
    if (::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &size) == 0 && address.sun_path[0] != 0)
        ::unlink (address.sun_path);

    ::close (listenFd);
    ::close (lockFd); // releases the lock last, so a new instance never finds our socket live
}

void SingleInstance::setHandler (MessageHandler handler)
{
    listener->setHandler (std::move (handler));
}
} // namespace platform
