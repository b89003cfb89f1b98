#include "platform/DesktopOpener.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::DesktopOpener
{
namespace
{
// Starts "xdg-open <argument>" detached: a first child forks the opener and
// exits at once, so the opener is adopted by init and reaped there, and this
// process waits only for the first child. A close-on-exec pipe tells whether
// the exec succeeded: it reaches end-of-file when it did, and carries errno
// when it did not.
bool startOpener (const juce::String& argument)
{
    // Everything the children need is made before fork: after it, only calls
    // that are safe in a child of a threaded process are made.
    const std::string program = "xdg-open";
    const std::string arg = argument.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (arg.c_str()), nullptr };

    int status[2];
    if (::pipe2 (status, O_CLOEXEC) != 0)
        return false;

    const pid_t first = ::fork();
    if (first < 0)
    {
        ::close (status[0]);
        ::close (status[1]);
        return false;
    }

    if (first == 0)
    {
        ::close (status[0]);
        const pid_t opener = ::fork();
        if (opener == 0)
        {
            ::setsid();
            ::execvp (argv[0], argv);
            const int error = errno;
            [[maybe_unused]] auto written = ::write (status[1], &error, sizeof (error));
            ::_exit (127);
        }
        if (opener < 0)
        {
            const int error = errno;
            [[maybe_unused]] auto written = ::write (status[1], &error, sizeof (error));
        }
        ::_exit (0);
    }

    ::close (status[1]);
    int childStatus = 0;
    while (::waitpid (first, &childStatus, 0) < 0 && errno == EINTR) {}

    int error = 0;
    ssize_t got;
    do
        got = ::read (status[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);
    ::close (status[0]);

    return got == 0;
}
} // namespace

bool openFile (const juce::File& fileOrFolder)
{
    // A full path always starts with "/", so it can never be read as an option.
    if (fileOrFolder == juce::File() || ! fileOrFolder.exists())
        return false;

    return startOpener (fileOrFolder.getFullPathName());
}

bool openUrl (const juce::URL& address)
{
    const auto text = address.toString (true);
    const auto scheme = text.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (! (scheme == "http" || scheme == "https" || scheme == "mailto"))
        return false;

    return startOpener (text);
}
} // namespace platform::DesktopOpener
