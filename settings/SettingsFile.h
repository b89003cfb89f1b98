#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

/** Names of the settings the engine keeps in its properties file. */
namespace SettingIDs
{
    inline constexpr const char* knownPluginList              = "knownPluginList";
    inline constexpr const char* lastPluginScanPathVST3       = "lastPluginScanPath_VST3";
    inline constexpr const char* useSeparateProcessForScanning = "useSeparateProcessForScanning";
    inline constexpr const char* countInMode                  = "countInMode";
    inline constexpr const char* clickTrackSampleBig          = "clickTrackSampleBig";
    inline constexpr const char* clickTrackSampleSmall        = "clickTrackSampleSmall";
    inline constexpr const char* tempDirectory                = "tempDirectory";
}

/** A store of settings kept in a file of JUCE's properties layout (PROPERTIES
    with one VALUE per key), read and written by us rather than by
    juce::PropertiesFile: that one reads the file with JUCE's trusting XML reader
    and parses every value with it again when saving. Here the file is read as
    outside input (engine/util/SafeXml.h); a missing, damaged or hostile file
    gives an empty store, which the next save writes anew. The bytes written are
    those juce::PropertiesFile writes.

    Values are read and set from any thread (PropertySet's lock); saving,
    the delayed save and the change messages belong to the message thread. */
class SettingsFile : public juce::PropertySet,
                     public juce::ChangeBroadcaster,
                     private juce::Timer
{
public:
    /** A larger settings file is not read. */
    static constexpr std::size_t maxFileBytes = (std::size_t) 64 * 1024 * 1024;

    /** Reads the file now. A change is saved millisecondsBeforeSaving after it
        (at once for 0, never by itself for a negative delay). */
    SettingsFile (const juce::File& file, int millisecondsBeforeSaving);

    /** Saves pending changes. */
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept                  { return file; }

    /** False when the last read found a file it could not read. */
    bool isValidFile() const noexcept                           { return loadedOk; }

    /** Reads the file again, replacing every value. */
    bool reload();

    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;
    void setNeedsToBeSaved (bool);

    /** A value holding an XML document, read as outside input. */
    std::unique_ptr<juce::XmlElement> getXmlValue (juce::StringRef keyName) const;

    /** Writes the file without touching the save timer: for a store outliving
        JUCE's message thread. Clears the pending change when written. */
    bool writeWithoutTimer();

private:
    const juce::File file;
    const int saveDelayMs;
    bool loadedOk = true;
    bool needsWriting = false;

    void propertyChanged() override;
    void timerCallback() override;
    bool write();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

/** The engine's settings file: "Settings.xml" in the application's data folder
    (<user application data>/<application name>), XML, saved 2 s after a change and
    when the storage is deleted. The program's own settings live in the same file. */
class PropertyStorage
{
public:
    /** Uses <user application data>/<applicationName>/Settings.xml. */
    explicit PropertyStorage (const juce::String& applicationName);

    /** Uses <folder>/Settings.xml; lets tests and tools keep their settings apart. */
    PropertyStorage (const juce::String& applicationName, const juce::File& folder);

    virtual ~PropertyStorage();

    const juce::String& getApplicationName() const noexcept     { return applicationName; }

    SettingsFile& getPropertiesFile() noexcept                  { return *propertiesFile; }

    /** The folder holding Settings.xml (created when missing). */
    juce::File getAppPrefsFolder() const;

    /** A folder for caches and temporary files of the engine. */
    virtual juce::File getAppCacheFolder() const;

    juce::var getProperty (juce::StringRef key, const juce::var& defaultValue = {}) const;
    void setProperty (juce::StringRef key, const juce::var&);
    void removeProperty (juce::StringRef key);

    std::unique_ptr<juce::XmlElement> getXmlProperty (juce::StringRef key) const;
    void setXmlProperty (juce::StringRef key, const juce::XmlElement&);

    /** Writes pending changes now. */
    bool flushToDisk();

private:
    juce::String applicationName;
    juce::File folder;
    std::unique_ptr<SettingsFile> propertiesFile;

    void open();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyStorage)
};

} // namespace engine
