#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

class Engine;

/** Where the engine keeps its temporary files: a folder chosen in the settings
    ("tempDirectory") or "Temporary" in the application's cache folder. A folder
    that resolves to a system folder is never used, because the temporary folder
    gets emptied. */
class TemporaryFileManager
{
public:
    explicit TemporaryFileManager (Engine&);

    const juce::File& getTempDirectory() const noexcept     { return tempDir; }
    juce::File getDefaultTempDir() const;

    /** Re-reads the setting and settles on a folder; false (with the reason in
        getLastError) when the chosen one had to be refused or is not writable. */
    bool updateDir();

    /** Chooses a folder (stored in the settings); an empty file means the default. */
    bool setTempDirectory (const juce::File&);
    void resetToDefaultLocation();

    juce::File getUniqueFile (const juce::String& prefix, const juce::String& suffix) const;

    const juce::String& getLastError() const noexcept       { return lastError; }

    /** Folders that the temporary folder must never be: emptying them would be a disaster. */
    static bool isSystemFolder (const juce::File&);

private:
    Engine& engine;
    juce::File tempDir;
    juce::String lastError;
};

} // namespace engine
