#pragma once

// The settings store: one file of keys and values, no GUI. The engine keeps its
// own settings in one (engine/util/PropertyStorage.h), and the program's typed
// keys (settings/Settings.h) read and write the same store.

#include <juce_data_structures/juce_data_structures.h>

namespace settings
{

/** A store of settings kept in a file of JUCE's properties layout (PROPERTIES
    with one VALUE per key), read and written by us rather than by
    juce::PropertiesFile: that one reads the file with JUCE's trusting XML reader
    and parses every value with it again when saving. Here the file is read as
    outside input (platform/SafeXml.h); a missing, damaged or hostile file
    gives an empty store, and a damaged or hostile one is moved aside at once
    to "<name>.damaged" (numbered when one is there), so the next save cannot
    write over what it held. The bytes written are those juce::PropertiesFile
    writes.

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

} // namespace settings
