#pragma once

// Timestamped copies of a project file, made before a save overwrites it:
// "<name> YYYY-MM-DD HH-MM-SS.tlv" in the backups folder, the newest `keep` of
// each project kept. A backup belongs to exactly one project name, so saving
// "Song" never touches the backups of "Song 2" or "Song 2024 mix".
// Message thread (file work only; no Session needed).

#include <juce_core/juce_core.h>

namespace Backups
{
// The folder of the backups: "Backups" in the projects folder.
juce::File folderIn (const juce::File& projectsFolder);

// True when fileName is a backup of the project called projectName: the name,
// one blank, a time "YYYY-MM-DD HH-MM-SS" and ".tlv", nothing else.
bool isBackupOf (const juce::String& fileName, const juce::String& projectName);

// Copies projectFile into backupsFolder as "<name> <now>.tlv" (the folder is
// made when missing), then keeps only the newest `keep` backups of that name.
// Nothing happens when keep <= 0 or the project file does not exist yet (a
// first save). Returns the copy made, or nothing; failures never stop a save.
juce::File backupBeforeSave (const juce::File& projectFile, const juce::File& backupsFolder, int keep,
                             juce::Time now = juce::Time::getCurrentTime());

// Deletes every backup of projectName in the folder but the newest `keep`
// (newest by the time in the name, then by modification time).
void prune (const juce::File& backupsFolder, const juce::String& projectName, int keep);
} // namespace Backups
