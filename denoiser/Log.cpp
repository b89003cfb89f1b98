/*
 * Holds one process-wide sink and its context in two atomics that logLine reads for each line.
 */
#include "Log.h"
#include <atomic>

namespace denoiser
{
namespace
{
std::atomic<LogSink> currentSink { nullptr };
std::atomic<void*> currentContext { nullptr };
}

void setLogSink (LogSink sink, void* context) noexcept
{
    // The context goes first, so a thread that sees the new sink also finds its context.
    currentContext.store (context);
    currentSink.store (sink);
}

bool isLogging() noexcept
{
    return currentSink.load (std::memory_order_relaxed) != nullptr;
}

void logLine (LogLevel level, const char* text) noexcept
{
    if (auto sink = currentSink.load())
        sink (currentContext.load(), level, text);
}

} // namespace denoiser
