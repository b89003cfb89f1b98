#pragma once

#include "settings/SettingsFile.h"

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

    settings::SettingsFile& getPropertiesFile() noexcept                  { return *propertiesFile; }

    /** The folder holding Settings.xml (created when missing). */
    juce::File getAppPrefsFolder() const;

    /** A folder for caches and temporary files of the engine:
        $XDG_CACHE_HOME/<application name> (~/.cache/<application name>). */
    virtual juce::File getAppCacheFolder() const;

    juce::var getProperty (juce::StringRef key, const juce::var& defaultValue = {}) const;
    void setProperty (juce::StringRef key, const juce::var&);
    void removeProperty (juce::StringRef key);

    std::unique_ptr<juce::XmlElement> getXmlProperty (juce::StringRef key) const;
    void setXmlProperty (juce::StringRef key, const juce::XmlElement&);

private:
    juce::String applicationName;
    juce::File folder;
    std::unique_ptr<settings::SettingsFile> propertiesFile;

    void open();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyStorage)
};

} // namespace engine
