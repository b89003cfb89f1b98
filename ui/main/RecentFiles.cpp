/*
 * Both functions split one settings string at "|": add() edits the pieces and writes them back,
 * list() only reads and filters them.
 */
#include "ui/main/RecentFiles.h"

#include "settings/Settings.h"

namespace RecentFiles
{
namespace
{
constexpr const char* key = "recent.projects";
}

void add (const juce::File& project)
{
    if (project == juce::File() || project.getFileName().contains (".autosave"))
        return;

    auto entries = juce::StringArray::fromTokens (settings::getString (key, {}), "|", "");
    // Removing the path before inserting it makes a known project move up: "A|B|C" with C added
    // again becomes "C|A|B".
    entries.removeString (project.getFullPathName());
    entries.removeEmptyStrings();
    entries.insert (0, project.getFullPathName());
    while (entries.size() > maxEntries)
        entries.remove (entries.size() - 1);

    settings::set (key, entries.joinIntoString ("|"));
}

juce::Array<juce::File> list (int maxCount)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::StringArray::fromTokens (settings::getString (key, {}), "|", ""))
    {
        // Counts accepted files, so skipped entries don't use up maxCount.
        if (files.size() >= maxCount)
            break;
        if (entry.isEmpty() || ! juce::File::isAbsolutePath (entry))
            continue;
        const juce::File file (entry);
        if (file.existsAsFile() && ! files.contains (file))
            files.add (file);
    }
    return files;
}
} // namespace RecentFiles
