#pragma once

// The CPU clocks the plug-in bench times by: a loaded machine disturbs them
// less than wall time. Any thread.

#include <ctime>

namespace bench
{
inline double threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}

/** The CPU time of every thread of the process: for convolvers that hand long
    partitions to threads of their own. */
inline double processCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}
} // namespace bench
