/*
 * Settles on one folder for temporary files and hands out unused names inside it. Each choice of
 * folder goes through updateDir, which reads the stored setting, refuses system folders, tests
 * that the folder can be written to, falls back to the default if need be, and then sets tempDir.
 * The constructor runs it too, so the engine's property storage has to be usable by then.
 */
#include "engine/TemporaryFileManager.h"
#include "engine/Engine.h"

namespace engine
{

TemporaryFileManager::TemporaryFileManager (Engine& e) : engine (e)
{
    updateDir();
}

juce::File TemporaryFileManager::getDefaultTempDir() const
{
    return engine.getPropertyStorage().getAppCacheFolder().getChildFile ("Temporary");
}

bool TemporaryFileManager::isSystemFolder (const juce::File& f)
{
    auto path = f.getFullPathName();

    // An empty path counts as a system folder, so a null file is refused as well.
    if (path.isEmpty())
        return true;

    auto resolved = f.isSymbolicLink() ? f.getLinkedTarget() : f;

    // Only an exact match is refused, not what lies below: "/var" is caught, "/var/myapp" passes
    // unless it is one of the special locations further down.
    static const char* const systemRoots[] = { "/", "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32",
                                               "/lib64", "/media", "/mnt", "/opt", "/proc", "/root", "/run",
                                               "/sbin", "/srv", "/sys", "/tmp", "/usr", "/usr/bin", "/usr/lib",
                                               "/usr/local", "/usr/share", "/var", "/var/tmp" };

    for (auto* root : systemRoots)
        if (resolved == juce::File (root))
            return true;

    using SL = juce::File::SpecialLocationType;

    for (auto loc : { SL::userHomeDirectory, SL::userDocumentsDirectory, SL::userDesktopDirectory,
                      SL::userMusicDirectory, SL::userMoviesDirectory, SL::userPicturesDirectory,
                      SL::userApplicationDataDirectory, SL::commonApplicationDataDirectory,
                      SL::commonDocumentsDirectory, SL::tempDirectory, SL::globalApplicationsDirectory })
        if (resolved == juce::File::getSpecialLocation (loc))
            return true;

    return false;
}

bool TemporaryFileManager::updateDir()
{
    lastError.clear();
    auto& storage = engine.getPropertyStorage();
    auto chosen = storage.getProperty (SettingIDs::tempDirectory).toString().trim();

    // A blank or relative setting is passed over without an error and gives the default.
    juce::File dir = chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen) ? juce::File (chosen)
                                                                                : getDefaultTempDir();

    if (isSystemFolder (dir))
    {
        lastError = "*** ERROR: Temp directory resolved to a system folder: " + dir.getFullPathName()
                      + " \xe2\x80\x94 resetting to default";
        juce::Logger::writeToLog (juce::CharPointer_UTF8 (lastError.toRawUTF8()));
        storage.removeProperty (SettingIDs::tempDirectory);
        dir = getDefaultTempDir();
    }

    if (! dir.createDirectory() || ! dir.hasWriteAccess())
    {
        auto fallback = getDefaultTempDir();

        // A refusal noted above keeps its message. The setting is left alone here, so a folder
        // that is only out of reach for now is tried again by the next updateDir.
        if (lastError.isEmpty())
            lastError = "Temporary folder is not writable: " + dir.getFullPathName();

        juce::Logger::writeToLog (lastError);
        dir = fallback;
        dir.createDirectory();
    }

    tempDir = dir;
    return lastError.isEmpty();
}

bool TemporaryFileManager::setTempDirectory (const juce::File& f)
{
    if (f == juce::File())
        engine.getPropertyStorage().removeProperty (SettingIDs::tempDirectory);
    else
        engine.getPropertyStorage().setProperty (SettingIDs::tempDirectory, f.getFullPathName());

    return updateDir();
}

void TemporaryFileManager::resetToDefaultLocation()
{
    setTempDirectory ({});
}

juce::File TemporaryFileManager::getUniqueFile (const juce::String& prefix, const juce::String& suffix) const
{
    // No file is created here, so the name is not reserved. If it is already taken, a number
    // without brackets is added.
    return tempDir.getNonexistentChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                            suffix, false);
}

} // namespace engine
