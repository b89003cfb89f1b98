#pragma once

// Runs a piece of file-writing code in a child process whose renames fail, so a
// test can see what a writer leaves behind when its final rename goes wrong.
//
// The failure is the kernel's own: a seccomp filter in the child answers
// rename, renameat and renameat2 either with EIO (the rename fails and the code
// goes on) or by ending the process on the spot (a crash or power cut at that
// moment). Nothing in the code under test is hooked, it works the same as root,
// and the filter goes with the child.

#include <functional>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace renamefaults
{
enum class Fault
{
    renameFails,  // every rename returns EIO
    processDies   // the process is ended at its first rename
};

struct ChildEnd
{
    bool ran = false;            // the child started and its filter was in place
    bool finished = false;       // the work returned (it did not die)
    bool workSucceeded = false;  // what the work returned
    bool diedAtRename = false;   // ended by the filter (SIGSYS)
};

namespace detail
{
    // The child's exit codes.
    constexpr int workTrue = 0, workFalse = 1, noFilter = 3;

    inline bool installFilter (Fault fault)
    {
        const unsigned int action = fault == Fault::renameFails ? (SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA))
                                                                : SECCOMP_RET_KILL_PROCESS;
       #if defined (__x86_64__)
        constexpr unsigned int arch = AUDIT_ARCH_X86_64;
       #elif defined (__aarch64__)
        constexpr unsigned int arch = AUDIT_ARCH_AARCH64;
       #else
        #error "add this machine's audit arch"
       #endif

        sock_filter program[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
           #ifdef __NR_rename
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
           #else
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 3, 0),
           #endif
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, action),
        };
        sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };

        return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }
}

/** Forks, puts the filter in place in the child and runs `work` there; the
    parent waits for the child and says how it ended. `work` runs on the child's
    only thread and must not use GoogleTest's assertions (the child's results
    are lost): it returns what the writer under test returned. */
inline ChildEnd runWithFailingRenames (Fault fault, const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return {};

    if (child == 0)
    {
        // Ended by SIGSYS on purpose: that leaves no core file.
        ::prctl (PR_SET_DUMPABLE, 0, 0, 0, 0);
        if (! detail::installFilter (fault))
            ::_exit (detail::noFilter);
        // _exit: the parent's buffers, atexit handlers and static objects are
        // the parent's business.
        ::_exit (work() ? detail::workTrue : detail::workFalse);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return {};

    ChildEnd end;
    if (WIFEXITED (status))
    {
        const int code = WEXITSTATUS (status);
        end.ran = code != detail::noFilter;
        end.finished = end.ran;
        end.workSucceeded = code == detail::workTrue;
    }
    else if (WIFSIGNALED (status))
    {
        end.ran = true;
        end.diedAtRename = WTERMSIG (status) == SIGSYS;
    }
    return end;
}
} // namespace renamefaults
