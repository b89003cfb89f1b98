#pragma once

// The plug-in bench's idle row (--idle): what our bundles cost while loaded and
// doing nothing, as the CPU time of the whole process and of each kind of its
// threads. Run on the program's main thread, which sleeps while it measures.

#include "bench/plugins/BenchOptions.h"

namespace bench
{
/** The idle row: what our bundles cost while loaded and prepared but not
    playing, against the host alone, in the same process. */
int runIdle (const Options& options);
} // namespace bench
