/*
 * Writers on different threads share one lock, which covers both the choice of file and the whole
 * size check, restart and append.
 */
#include "app/diagnostics/PerformanceLog.h"

#include "settings/Settings.h"

namespace PerformanceLog
{
namespace
{
juce::CriticalSection lock;
juce::File overridden;
constexpr juce::int64 restartAboveBytes = 2 * 1024 * 1024;
} // namespace

juce::File file()
{
    const juce::ScopedLock sl (lock);
    return overridden != juce::File() ? overridden
                                      : settings::folders::programData().getChildFile ("Tolva performance log.txt");
}

void setFileForTesting (const juce::File& f)
{
    const juce::ScopedLock sl (lock);
    overridden = f;
}

void write (const juce::String& text)
{
    const auto target = file();
    const juce::ScopedLock sl (lock);

    target.getParentDirectory().createDirectory();
    // The size is checked before appending, so the file can pass the limit by one entry; the next
    // write deletes it and starts again.
    if (target.getSize() > restartAboveBytes)
        target.deleteFile();

    target.appendText (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + text + "\n", false, false, "\n");
}
} // namespace PerformanceLog
