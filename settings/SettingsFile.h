#pragma once

// The settings store: one file of keys and values, no GUI. The engine keeps its
// own settings in one (engine/util/PropertyStorage.h), and the program's typed
// keys (settings/Settings.h) read and write the same store.

#include "settings/SettingsWriter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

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
    the delayed save and the change messages belong to the message thread.
    The delayed save and saveInBackground() leave the writing to the store's
    writer thread (settings/SettingsWriter.h): the message thread never waits
    for the disk. save() and saveIfNeeded() write before they return, for
    tools, tests and shutdown. */
class SettingsFile : public juce::PropertySet,
                     public juce::ChangeBroadcaster,
                     private juce::Timer
{
public:
    /** A larger settings file is not read. */
    static constexpr std::size_t maxFileBytes = (std::size_t) 64 * 1024 * 1024;

    /** Reads the file now. A change is saved millisecondsBeforeSaving after it
        by the writer thread (at once and before setValue returns for 0, never
        by itself for a negative delay). */
    SettingsFile (const juce::File& file, int millisecondsBeforeSaving);

    /** Saves pending changes, and waits for the writer thread to finish. */
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept                  { return file; }

    /** False when the last read found a file it could not read. */
    bool isValidFile() const noexcept                           { return loadedOk; }

    /** Reads the file again, replacing every value, once the writer thread
        has written what it was handed. */
    bool reload();

    /** Write the file before returning (after any background write in progress). */
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;
    void setNeedsToBeSaved (bool);

    /** When there are unsaved changes, hands the values as they are now to the
        writer thread and returns at once; what the thread has not begun yet is
        replaced. A failed background write leaves the store needing a save.
        Message thread. */
    void saveInBackground();

    /** Waits until the writer thread has written everything handed to it; true
        when its last write succeeded. For tests and tools, never for the
        message thread's running. */
    bool waitForBackgroundWrites();

    /** The writer thread, for tests: its count of writes and a hook that runs
        before each one. */
    SettingsWriter& getWriter() noexcept                        { return writer; }

    /** A value holding an XML document, read as outside input. */
    std::unique_ptr<juce::XmlElement> getXmlValue (juce::StringRef keyName) const;

    /** Writes the file without touching the save timer: for a store outliving
        JUCE's message thread. Clears the pending change when written. */
    bool writeWithoutTimer();

private:
    const juce::File file;
    const int saveDelayMs;
    // Set by the writer thread too (a background write's outcome).
    std::atomic<bool> loadedOk { true }, needsWriting { false };

    void propertyChanged() override;
    void timerCallback() override;
    bool write();
    SettingsWriter::Job takeJob();   // with the lock held
    bool writeJob (const SettingsWriter::Job&);   // any thread but the audio thread

    // Last: it is stopped, its work finished, before the rest goes.
    SettingsWriter writer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

} // namespace settings
