#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

class PropertyStorage;

/** Where the engine keeps its temporary files: a folder chosen in the settings
    ("tempDirectory") or "Temporary" in the application's cache folder. Freeze
    files live in a folder per Edit inside it; everything else in it is scratch.

    A folder that resolves to a system folder is never used and never cleaned.
    Clean-up deletes only what the manager itself handed out (getUniqueFile,
    getUniqueFolder, getFolderForEdit), whose names it keeps in a list in the
    folder: a temporary folder chosen inside a user's own folder loses nothing
    of theirs. The folder is settled when the engine starts and cleaned when it
    shuts down (when the manager is deleted). Any thread may ask for files. */
class TemporaryFileManager
{
public:
    /** The chosen folder is kept in the engine's settings. */
    explicit TemporaryFileManager (PropertyStorage&);
    ~TemporaryFileManager();

    const juce::File& getTempDirectory() const noexcept     { return tempDir; }
    juce::File getDefaultTempDir() const;

    /** Re-reads the setting and settles on a folder; false (with the reason in
        getLastError) when the chosen one had to be refused or is not writable. */
    bool updateDir();

    /** Chooses a folder (stored in the settings); an empty file means the default. */
    bool setTempDirectory (const juce::File&);

    juce::File getUniqueFile (const juce::String& prefix, const juce::String& suffix) const;
    /** A new, empty scratch folder (made), deleted with what it holds by cleanUp. */
    juce::File getUniqueFolder (const juce::String& prefix) const;

    /** The folder for one Edit's freeze files (made when missing). Kept by cleanUp
        while it is in use. */
    juce::File getFolderForEdit (const juce::String& editID) const;

    const juce::String& getLastError() const noexcept       { return lastError; }

    /** Deletes the scratch files and folders handed out and the Edit folders not
        used for `maxEditFolderAge`, nothing else; does nothing but log when the
        folder is a system folder. */
    void cleanUp();
    static inline const juce::RelativeTime maxEditFolderAge = juce::RelativeTime::days (30);

    /** Folders that the temporary folder must never be: emptying them would be a
        disaster. Volume roots, the user's home and its standard folders, the
        application-data folder, the programs folders and the operating system's
        own folders. A folder that does not exist and has no existing parent
        either is not one. */
    static bool isSystemFolder (const juce::File&);

    static constexpr const char* editFolderPrefix = "edit_";
    /** The list of names handed out, one a line, in the temporary folder. */
    static constexpr const char* madeListName = ".tolva-made";

private:
    PropertyStorage& propertyStorage;
    juce::File tempDir;
    juce::String lastError;

    juce::CriticalSection madeListLock;

    bool isWritable (const juce::File&) const;
    /** Adds a child's name to the list of what the manager made. */
    void noteMade (const juce::File&) const;
};

} // namespace engine
