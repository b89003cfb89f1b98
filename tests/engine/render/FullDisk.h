#pragma once

// Two ways for a test to make file writes fail part way, as a full disk does:
//
// - FileSizeLimit: the process may not make any file longer than a limit
//   (RLIMIT_FSIZE), so the write that would pass it fails with EFBIG. It works
//   for any user and needs nothing mounted; it holds for every file the process
//   writes while it lives, so keep it short.
// - SmallFileSystem: a tmpfs of a given size mounted on a folder of the test's
//   own, which fills up and answers ENOSPC. Only root may mount: without the
//   right, `reasonUnavailable` says why and the test skips.

#include <juce_core/juce_core.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fulldisk
{
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        // Past the limit the kernel also sends SIGXFSZ, which would end the process.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool active = false;
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
};

struct SmallFileSystem
{
    SmallFileSystem (const juce::File& mountPoint, int kilobytes) : folder (mountPoint)
    {
        if (::geteuid() != 0)
        {
            reasonUnavailable = "only root may mount the small file system the test fills (the test runs as uid "
                              + juce::String ((int) ::geteuid()) + ")";
            return;
        }

        folder.createDirectory();
        auto options = "size=" + juce::String (kilobytes) + "k";

        if (::mount ("tolva-full-disk-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) != 0)
        {
            reasonUnavailable = "a tmpfs could not be mounted here (" + juce::String (std::strerror (errno)) + ")";
            return;
        }

        mounted = true;
    }

    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);

        folder.deleteRecursively();
    }

    SmallFileSystem (const SmallFileSystem&) = delete;
    SmallFileSystem& operator= (const SmallFileSystem&) = delete;

    juce::File folder;
    bool mounted = false;
    juce::String reasonUnavailable;
};

/** The names of the files in a folder (none of its folders), sorted. */
inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());

    names.sort (false);
    return names;
}
} // namespace fulldisk
