/*
 * Copies the project file under a name that carries the time, then removes the oldest copies
 * beyond the limit. backupBeforeSave() builds the name and calls prune(), which relies on
 * isBackupOf() to pick out the files of exactly one project, so the name format written and the
 * one recognised must change together.
 */
#include "ui/main/Backups.h"

#include <algorithm>

namespace Backups
{
juce::File folderIn (const juce::File& projectsFolder)
{
    return projectsFolder.getChildFile ("Backups");
}

bool isBackupOf (const juce::String& fileName, const juce::String& projectName)
{
    // "<name> " + 19 characters of time + ".tlv"
    static constexpr int stampLength = 19;
    if (projectName.isEmpty() || ! fileName.startsWith (projectName + " ") || ! fileName.endsWith (".tlv"))
        return false;

    // "Song YYYY-MM-DD HH-MM-SS.tlv" has 28 characters, so this takes positions 5 to 23, the 19 of
    // the stamp. For a backup of "Song 2" the rest would be 21 long and is refused.
    const auto stamp = fileName.substring (projectName.length() + 1, fileName.length() - 4);
    if (stamp.length() != stampLength)
        return false;

    // YYYY-MM-DD HH-MM-SS: digits everywhere but at the separators.
    for (int i = 0; i < stampLength; ++i)
    {
        const auto c = stamp[i];
        const bool ok = (i == 4 || i == 7 || i == 13 || i == 16) ? c == '-'
                      : i == 10                                  ? c == ' '
                                                                 : juce::CharacterFunctions::isDigit (c);
        if (! ok)
            return false;
    }
    return true;
}

void prune (const juce::File& backupsFolder, const juce::String& projectName, int keep)
{
    // A limit of zero or less deletes nothing, rather than everything.
    if (keep <= 0)
        return;

    std::vector<juce::File> backups;
    for (const auto& entry : juce::RangedDirectoryIterator (backupsFolder, false, "*.tlv", juce::File::findFiles))
        if (isBackupOf (entry.getFile().getFileName(), projectName))
            backups.push_back (entry.getFile());

    // The stamp sorts as text in time order; equal stamps fall back to the file's own time.
    std::sort (backups.begin(), backups.end(), [] (const juce::File& a, const juce::File& b)
    {
        if (a.getFileName() != b.getFileName())
            return a.getFileName() > b.getFileName();
        return a.getLastModificationTime() > b.getLastModificationTime();
    });

    // Newest come first: with keep 3 and five backups, indexes 3 and 4 are deleted.
    for (size_t i = (size_t) keep; i < backups.size(); ++i)
        backups[i].deleteFile();
}

juce::File backupBeforeSave (const juce::File& projectFile, const juce::File& backupsFolder, int keep, juce::Time now)
{
    if (keep <= 0 || ! projectFile.existsAsFile())
        return {};

    if (! backupsFolder.createDirectory())
        return {};

    const auto name = projectFile.getFileNameWithoutExtension();
    const auto copy = backupsFolder.getChildFile (name + " " + now.formatted ("%Y-%m-%d %H-%M-%S") + ".tlv");
    const bool copied = projectFile.copyFileTo (copy);

    // Runs after the copy so that the new backup counts towards the limit.
    prune (backupsFolder, name, keep);
    return copied ? copy : juce::File();
}
} // namespace Backups
