#pragma once

// The crash log: when the workstation dies it appends a dated block with the
// reason and a backtrace to "Tolva crash log.txt", first beside the program,
// then in the program's folder under the user's application data.
//
// The writer runs inside signal handlers and after heap damage, so everything it
// needs (paths, the system's name, the time-zone offset, the backtrace machinery)
// is prepared up front, and the block is built in static buffers and written
// with plain system calls: no allocation, no locks, no stdio.

#include <juce_core/juce_core.h>

namespace CrashLog
{
inline constexpr const char* fileName = "Tolva crash log.txt";

// Fixes where the two logs go and prepares everything the writer needs. Start-up
// calls it with no arguments (beside the executable, and settings::folders::programData);
// tests point both elsewhere. Call on the message thread before installing the
// handlers: the thread tag "[UI thread]" means the thread that installed them.
void prepare (const juce::File& besideProgramFolder = {}, const juce::File& userFolder = {});

// JUCE's application crash handler (a fatal signal JUCE caught itself): the
// block without a reason.
void reportUnhandled (void* ignored);

// The fatal-condition reporter handed to platform::FatalSignals::install.
void reportFatal (const char* reason, bool onMessageThread) noexcept;
} // namespace CrashLog
