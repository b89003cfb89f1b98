#pragma once

// "Tolva performance log.txt" in the program's folder under the user's
// application data: freeze reports, window bookkeeping and session
// diagnostics, one time-stamped entry each. Any thread.

#include <juce_core/juce_core.h>

namespace PerformanceLog
{
// Appends "%Y-%m-%d %H:%M:%S  " + text + a line break; the file starts afresh
// once it has passed 2 MB.
void write (const juce::String& text);

juce::File file();

// Points the log somewhere else (tests); an empty file restores the default.
void setFileForTesting (const juce::File& f);
} // namespace PerformanceLog
