#pragma once

// The recent projects ("recent.projects" in the settings store): full paths
// joined by "|", newest first, at most 20. Message thread.

#include <juce_core/juce_core.h>

namespace RecentFiles
{
constexpr int maxEntries = 20;

// Puts the file first (once) and writes the settings file at once. An empty
// file or an autosave (".autosave" in its name) is not recorded.
void add (const juce::File& project);

// The usable entries in order: absolute paths of existing files, each once,
// at most maxCount. Entries whose file has gone stay in the setting.
juce::Array<juce::File> list (int maxCount = maxEntries);
} // namespace RecentFiles
