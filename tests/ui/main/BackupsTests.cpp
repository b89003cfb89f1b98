// Backups before a save: only "<name> YYYY-MM-DD HH-MM-SS.tlv" belongs to a
// project, so pruning one project's backups never deletes another's.

#include "ui/main/Backups.h"

#include <gtest/gtest.h>

namespace
{
// One row of the name table: a file name, the project it is tested against, and whether it must
// count as that project's backup.
struct Case { const char* file; const char* project; bool belongs; };

// Most refused rows differ from a good name in one detail: a missing digit, colons in the time, a
// doubled space, a lower-case s, or text after the seconds. "Song 2 2026-12-27 10-00-00.tlv"
// appears twice because a plain prefix match would hand it to "Song" as well as to "Song 2".
const Case cases[] = {
    { "Song 2026-12-27 10-00-00.tlv",      "Song",   true },
    { "Song 2 2026-12-27 10-00-00.tlv",    "Song",   false },   // another project's
    { "Song 2 2026-12-27 10-00-00.tlv",    "Song 2", true },
    { "Song 2024 mix.tlv",                 "Song",   false },
    { "Song 2026-12-27 10-00-00.tlv.bak",  "Song",   false },
    { "Song 2026-12-27 10-00-0.tlv",       "Song",   false },
    { "Song 2026-12-27 10:00:00.tlv",      "Song",   false },
    { "Song 2026-12-27 10-00-00 copy.tlv", "Song",   false },
    { "Song  2026-12-27 10-00-00.tlv",     "Song",   false },
    { "song 2026-12-27 10-00-00.tlv",      "Song",   false },
    { "Song 2x26-12-27 10-00-00.tlv",      "Song",   false },
};

// juce::Time counts months from zero, so 11 is December: at (4, 0) is 2026-12-04 10:00:00. The
// last argument makes it local time.
juce::Time at (int day, int seconds) { return juce::Time (2026, 11, day, 10, 0, seconds, 0, true); }
} // namespace

TEST (Backups, ANameBelongsToOneProjectOnly)
{
    for (const auto& c : cases)
        EXPECT_EQ (Backups::isBackupOf (c.file, c.project), c.belongs) << c.file << " of " << c.project;
}

TEST (Backups, SavingSongKeepsItsNewestThreeAndNeverTouchesSong2)
{
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const auto projects = folder.getChildFile ("projects");
    projects.createDirectory();
    const auto backups = Backups::folderIn (projects);

    // Song 2 has backups of its own, older and newer than Song's.
    const auto song2 = projects.getChildFile ("Song 2.tlv");
    song2.replaceWithText ("song 2");
    // Days 1, 4, 7 and 10, with a limit of 10 so that none of the four is pruned here. Song's
    // backups below fall on days 2 to 6, inside that span.
    for (int i = 0; i < 4; ++i)
        Backups::backupBeforeSave (song2, backups, 10, at (1 + i * 3, 0));

    const auto song = projects.getChildFile ("Song.tlv");
    // Five saves on days 2 to 6 with a limit of 3, so days 2 and 3 must be pruned and days 4, 5
    // and 6 stay.
    for (int save = 0; save < 5; ++save)
    {
        song.replaceWithText ("song version " + juce::String (save));
        EXPECT_TRUE (Backups::backupBeforeSave (song, backups, 3, at (2 + save, 0)).existsAsFile());
    }

    juce::StringArray songs, others;
    // Whatever is not Song's lands in others, so a stray file would show up in the count.
    // Directory order is not defined, hence the sorting before the comparison.
    for (const auto& entry : juce::RangedDirectoryIterator (backups, false, "*.tlv"))
        (Backups::isBackupOf (entry.getFile().getFileName(), "Song") ? songs : others).add (entry.getFile().getFileName());
    songs.sort (false);
    others.sort (false);

    EXPECT_EQ (songs, juce::StringArray ({ "Song 2026-12-04 10-00-00.tlv", "Song 2026-12-05 10-00-00.tlv",
                                           "Song 2026-12-06 10-00-00.tlv" }));
    EXPECT_EQ (others.size(), 4) << others.joinIntoString (", ");
    // The newest backup holds the file as it was before the last save.
    EXPECT_EQ (backups.getChildFile ("Song 2026-12-06 10-00-00.tlv").loadFileAsString(), "song version 4");
}

TEST (Backups, NoBackupOfAFirstSaveOrWhenSwitchedOff)
{
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    folder.createDirectory();
    const auto backups = folder.getChildFile ("Backups");

    // New.tlv was never written, so there is nothing to copy and an empty File comes back.
    EXPECT_EQ (Backups::backupBeforeSave (folder.getChildFile ("New.tlv"), backups, 3, at (1, 0)), juce::File());

    const auto song = folder.getChildFile ("Song.tlv");
    song.replaceWithText ("x");
    Backups::backupBeforeSave (song, backups, 3, at (1, 0));
    // A limit of 0 makes no new backup and also leaves the one from day 1 in place, so the count
    // below stays at 1.
    EXPECT_EQ (Backups::backupBeforeSave (song, backups, 0, at (2, 0)), juce::File());
    EXPECT_EQ (backups.getNumberOfChildFiles (juce::File::findFiles), 1);
}
