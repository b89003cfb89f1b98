#pragma once

// Last words of a dying process.
//
// Installs the handlers that turn the fatal conditions of a Linux process into
// one call of a reporter function: a fatal signal (segmentation fault, bus
// error, arithmetic fault, illegal instruction, abort), std::terminate and a
// pure virtual call. The reporter runs inside a signal handler or on a broken
// heap, so it must be async-signal-safe: no allocation, no locks, no stdio.
//
// The signal handlers run on an alternate stack, so a stack overflow still gets
// reported: the installing thread's is a static buffer, and every thread started
// through pthread_create (ours, JUCE's, std::thread, a loaded plug-in's) gets
// its own, mapped with a guard page when it starts and given back when it ends.
// This file defines pthread_create for that, so it must be linked into the
// program itself (a static library, as now). Only the first fatal condition of
// the process reaches the reporter: the abort that follows a reported
// std::terminate adds nothing.

namespace platform::FatalSignals
{
// reason is a static text; onMessageThread tells whether the failing thread is
// the one that called install (start-up runs it on the message thread).
using Reporter = void (*) (const char* reason, bool onMessageThread) noexcept;

// Call after JUCE's own crash handler is set: our handlers replace its
// signal() handlers for the signals we know. Calling it again puts our handlers
// back and changes the reporter; the thread of the first call stays the
// "[UI thread]".
void install (Reporter reporter);

// Reports once through the installed reporter; false when something was already
// reported (or nothing is installed). Usable by code that finds a fatal state
// itself. Async-signal-safe.
bool reportOnce (const char* reason) noexcept;

// The reason texts, for tests and for the crash log's readers.
namespace Reasons
{
inline constexpr const char* terminate = "std::terminate (a C++ exception nobody caught, or one thrown out of a noexcept function)";
inline constexpr const char* abort = "abort()";
inline constexpr const char* pureCall = "pure virtual function call (an object used while being deleted)";
inline constexpr const char* stackOverflow = "stack overflow (endless recursion?)";
inline constexpr const char* segmentationFault = "segmentation fault (memory used that does not exist, or was freed)";
inline constexpr const char* busError = "bus error (a mapped file that went away, or misaligned memory)";
inline constexpr const char* arithmeticFault = "arithmetic fault (an integer division by zero)";
inline constexpr const char* illegalInstruction = "illegal instruction (a corrupted code pointer, or code for another processor)";
} // namespace Reasons
} // namespace platform::FatalSignals
