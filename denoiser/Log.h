#pragma once

// The engine's logging facade. Nothing is connected by default (Quenra connects
// nothing), and then nothing is formatted either: a hop on the audio thread
// formats its warning into a stack buffer only while a sink is set.

#include <string>

namespace denoiser
{

enum class LogLevel { trace, debug, info, warning };

/** Receives each line; called on the thread that logs (the audio thread for a
    hop's lines), so a sink that a hop may reach must not block. */
using LogSink = void (*) (void* context, LogLevel level, const char* text);

/** Any thread; not while an engine logs on another. Null disconnects. */
void setLogSink (LogSink sink, void* context) noexcept;

/** Any thread. */
bool isLogging() noexcept;
void logLine (LogLevel level, const char* text) noexcept;
inline void logLine (LogLevel level, const std::string& text) noexcept   { logLine (level, text.c_str()); }

} // namespace denoiser
