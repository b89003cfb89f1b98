/*
 * Picks the folder for temporary files, hands out names in it and later deletes what was handed
 * out. updateDir() settles tempDir from the stored setting or the default, and the getters build
 * on that folder. Each name they hand out goes through noteMade() into a list file in the folder
 * itself, so a later run can still find it. cleanUp() deletes only what that list names, and the
 * list's lock keeps the two from overlapping.
 */
#include "engine/util/TemporaryFileManager.h"
#include "engine/util/PropertyStorage.h"

namespace engine
{

namespace
{
    void logError (const juce::String& message)
    {
        juce::Logger::writeToLog ("*** ERROR: " + message);
    }

    const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

TemporaryFileManager::TemporaryFileManager (PropertyStorage& ps) : propertyStorage (ps)
{
    updateDir();
}

TemporaryFileManager::~TemporaryFileManager()
{
    cleanUp();
}

juce::File TemporaryFileManager::getDefaultTempDir() const
{
    return propertyStorage.getAppCacheFolder().getChildFile ("Temporary");
}

// Matches whole paths, not what lies below them: "/tmp" is a system folder, "/tmp/abc" is not.
// Both updateDir() and cleanUp() rely on it, the latter before it deletes.
bool TemporaryFileManager::isSystemFolder (const juce::File& f)
{
    if (! f.isDirectory() && ! f.getParentDirectory().isDirectory())
        return false;

    // A link is judged by its target, so a link to /home counts as /home.
    auto resolved = f.isSymbolicLink() ? f.getLinkedTarget() : f;

    // A volume root is its own parent.
    if (resolved.getParentDirectory() == resolved)
        return true;

    using SL = juce::File::SpecialLocationType;

    for (auto loc : { SL::userHomeDirectory, SL::userDesktopDirectory, SL::userDocumentsDirectory,
                      SL::userMusicDirectory, SL::userMoviesDirectory, SL::userPicturesDirectory,
                      SL::userApplicationDataDirectory, SL::globalApplicationsDirectory })
    {
        auto special = juce::File::getSpecialLocation (loc);

        if (special != juce::File() && resolved == special)
            return true;
    }

    if (resolved == juce::File::getSpecialLocation (SL::userHomeDirectory).getChildFile ("Downloads"))
        return true;

    // The operating system's own folders (where Windows has its one system folder).
    static const char* const systemFolders[] = { "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64",
                                                 "/media", "/mnt", "/opt", "/proc", "/root", "/run", "/sbin", "/srv",
                                                 "/sys", "/tmp", "/usr", "/usr/bin", "/usr/lib", "/usr/local",
                                                 "/usr/share", "/var", "/var/tmp" };

    for (auto* folder : systemFolders)
        if (resolved == juce::File (folder))
            return true;

    return resolved == juce::File::getSpecialLocation (SL::tempDirectory);
}

// Creates the folder when it is missing, so call it only on a path already cleared by
// isSystemFolder().
bool TemporaryFileManager::isWritable (const juce::File& dir) const
{
    if (! dir.createDirectory())
        return false;

    // Permissions say little (root may write anywhere, a full disk may write nowhere):
    // write a probe and take it away again.
    auto probe = dir.getNonexistentChildFile (".write_probe", ".tmp", false);
    bool ok = probe.replaceWithText ("probe") && probe.getSize() > 0;
    // Also after a failed write, which may have left an empty file.
    probe.deleteFile();
    return ok;
}

// Returns false when the wanted folder was refused; tempDir is then the default one and lastError
// says why.
bool TemporaryFileManager::updateDir()
{
    lastError.clear();
    auto& storage = propertyStorage;
    auto chosen = storage.getProperty (SettingIDs::tempDirectory).toString().trim();

    // A relative path counts as no setting, since juce::File wants absolute ones.
    juce::File dir = chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen) ? juce::File (chosen)
                                                                                : getDefaultTempDir();

    // Tested before isWritable(), which would create the folder and write a probe in it.
    if (isSystemFolder (dir))
    {
        lastError = "*** ERROR: Temp directory resolved to a system folder: " + dir.getFullPathName()
                      + " " + emDash + " resetting to default";
        juce::Logger::writeToLog (lastError);
        // Forgotten for good here, while the unwritable case below keeps the setting, so the next
        // updateDir() tries that folder again.
        storage.removeProperty (SettingIDs::tempDirectory);
        dir = getDefaultTempDir();
        dir.createDirectory();
    }
    else if (! isWritable (dir))
    {
        lastError = "Temporary folder cannot be created or written: " + dir.getFullPathName();
        juce::Logger::writeToLog (lastError);
        dir = getDefaultTempDir();
        dir.createDirectory();
    }

    tempDir = dir;
    return lastError.isEmpty();
}

// Stores first and checks after: given "/tmp", the setting is written, then updateDir() removes
// it, falls back to the default and returns false.
bool TemporaryFileManager::setTempDirectory (const juce::File& f)
{
    if (f == juce::File())
        propertyStorage.removeProperty (SettingIDs::tempDirectory);
    else
        propertyStorage.setProperty (SettingIDs::tempDirectory, f.getFullPathName());

    return updateDir();
}

// Appends, as juce::FileOutputStream starts at the end of an existing file. Only the name is
// written, because cleanUp() refuses anything with a path in it.
void TemporaryFileManager::noteMade (const juce::File& f) const
{
    const juce::ScopedLock sl (madeListLock);
    juce::FileOutputStream out (tempDir.getChildFile (madeListName));
    if (out.openedOk())
        out << f.getFileName() << "\n";
}

// Returns a path without creating the file; the caller does that. The folder must exist first, or
// noteMade() could not open its list.
juce::File TemporaryFileManager::getUniqueFile (const juce::String& prefix, const juce::String& suffix) const
{
    tempDir.createDirectory();
    auto f = tempDir.getNonexistentChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                              suffix, false);
    noteMade (f);
    return f;
}

juce::File TemporaryFileManager::getUniqueFolder (const juce::String& prefix) const
{
    auto f = getUniqueFile (prefix, {});
    f.createDirectory();
    return f;
}

juce::File TemporaryFileManager::getFolderForEdit (const juce::String& editID) const
{
    auto f = tempDir.getChildFile (editFolderPrefix + juce::File::createLegalFileName (editID));
    // Listed only when new, so reopening an Edit adds no second line; cleanUp() puts the name back
    // for as long as it keeps the folder.
    if (! f.isDirectory())
        noteMade (f);
    f.createDirectory();
    return f;
}

void TemporaryFileManager::cleanUp()
{
    juce::Logger::writeToLog ("Cleaning up temp files..");

    if (tempDir == juce::File())
        return;

    if (isSystemFolder (tempDir))
    {
        logError ("Skipping temp cleanup " + emDash + " temp directory is a system folder: " + tempDir.getFullPathName());
        return;
    }

    auto oldest = juce::Time::getCurrentTime() - maxEditFolderAge;
    // Held until the list is rewritten, so a name noted meanwhile cannot be lost between the load
    // and the rewrite.
    const juce::ScopedLock sl (madeListLock);
    const auto list = tempDir.getChildFile (madeListName);

    juce::StringArray made, kept;
    made.addLines (list.loadFileAsString());
    made.removeEmptyStrings();
    made.removeDuplicates (false);

    for (const auto& name : made)
    {
        // Only plain names of the folder's own children: a list edited by hand
        // never reaches outside it.
        if (name == "." || name == ".." || name.containsAnyOf ("/\\") || name == madeListName)
            continue;

        // getChildFile takes a name starting with '~' for a home folder
        // ("~" the user's, "~root" root's): a listed "~" would be the whole
        // home folder. Only a file directly inside the folder is a child.
        auto f = tempDir.getChildFile (name);

        if (f.getParentDirectory() != tempDir)
            continue;

        // Comes before exists(), which follows links and would pass over one whose target has
        // gone.
        if (f.isSymbolicLink())
        {
            f.deleteFile();     // the link only, never what it points at
            continue;
        }

        if (! f.exists())
            continue;

        if (f.isDirectory() && name.startsWith (editFolderPrefix))
        {
            // An Edit's freeze files stay while the Edit is in use: a frozen track
            // that finds its file gone has to be rendered again.
            juce::Time lastUsed = f.getLastModificationTime();

            // Rewriting a file leaves its folder's own time unchanged, so the newest file directly
            // inside counts too.
            for (const auto& inner : juce::RangedDirectoryIterator (f, false))
                lastUsed = std::max (lastUsed, inner.getModificationTime());

            if (lastUsed < oldest)
                f.deleteRecursively (false);
            else
                kept.add (name);

            continue;
        }

        // Anything else listed goes whatever its age; false keeps the deletion from following
        // links inside the folder.
        if (f.isDirectory())
            f.deleteRecursively (false);
        else
            f.deleteFile();
    }

    // Only the kept Edit folders stay listed; names skipped, deleted or already gone drop out.
    if (kept.isEmpty())
        list.deleteFile();
    else
        list.replaceWithText (kept.joinIntoString ("\n") + "\n");
}

} // namespace engine
