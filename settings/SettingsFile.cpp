#include "settings/SettingsFile.h"

#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"
#include "settings/SettingsFileReading.h"

namespace settings
{

namespace SafeXml = platform::SafeXml;

namespace
{
    // The names of JUCE's properties layout.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";
}

//==============================================================================
SettingsFile::SettingsFile (const juce::File& f, int millisecondsBeforeSaving)
    : juce::PropertySet (false), file (f), saveDelayMs (millisecondsBeforeSaving),
      writer ([this] (const SettingsWriter::Job& job) { return writeJob (job); })
{
    reload();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    // A write handed to the writer thread and not begun yet is dropped by
    // this one, being older; the writer's own end finishes any other.
    saveIfNeeded();
}

bool SettingsFile::reload()
{
    // What was handed to the writer is on disk before the file is read again.
    writer.waitUntilIdle();
    const juce::ScopedLock sl (getLock());
    getAllProperties().clear();
    loadedOk = true;

    if (! file.exists())
        return true;

    auto read = reading::readValues (file, maxFileBytes);
    if (read.problem.isNotEmpty())
    {
        // Moved aside now; when it could not be moved, write() tries again
        // and writes nothing until it can.
        reading::setAside (file, read.problem);
        loadedOk = false;
        return false;
    }

    // One sorted insertion: setting the values one by one searches the keys
    // set before each, which made reading a large file quadratic.
    getAllProperties().addMap (read.values);
    return true;
}

bool SettingsFile::needsToBeSaved() const
{
    return needsWriting;
}

void SettingsFile::setNeedsToBeSaved (bool needed)
{
    needsWriting = needed;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();
    return write();
}

bool SettingsFile::writeWithoutTimer()
{
    const juce::ScopedLock sl (getLock());
    return write();
}

bool SettingsFile::write()
{
    return writer.writeNow (takeJob());
}

void SettingsFile::saveInBackground()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();
    if (needsWriting)
        writer.post (takeJob());
}

bool SettingsFile::waitForBackgroundWrites()
{
    return writer.waitUntilIdle();
}

SettingsWriter::Job SettingsFile::takeJob()
{
    // Cleared now, with the values copied under the same lock: a change made
    // after this point marks the store again and is written by a later job.
    needsWriting = false;
    return { getAllProperties(), ! loadedOk };
}

bool SettingsFile::writeJob (const SettingsWriter::Job& job)
{
    const auto failed = [this]
    {
        needsWriting = true;
        return false;
    };
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return failed();

    // The document juce::PropertiesFile writes: a value that reads as XML is
    // kept as an element, any other as an attribute.
    juce::XmlElement root (fileTag);
    const auto& all = job.values;
    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = root.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, all.getAllKeys()[i]);

        if (auto value = SafeXml::parse (all.getAllValues()[i], SafeXml::Limits().withMaxBytes (maxFileBytes)))
            e->addChildElement (value.element.release());
        else
            e->setAttribute (valueAttribute, all.getAllValues()[i]);
    }

    // A file that could not be read is moved aside, never written over: the
    // settings in it can still be recovered by hand. When it cannot be moved,
    // nothing is written.
    if (job.setAsideFirst && file.existsAsFile()
        && ! file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (true)))
        return failed();

    // Renamed over the old file, never after deleting it: a failed write keeps
    // the settings the user had.
    if (! platform::SafeFileWriter::writeXml (file, root))
    {
        juce::Logger::writeToLog ("settings: could not write " + file.getFullPathName());
        return failed();
    }

    loadedOk = true;
    return true;
}

std::unique_ptr<juce::XmlElement> SettingsFile::getXmlValue (juce::StringRef keyName) const
{
    return SafeXml::parse (getValue (keyName), SafeXml::Limits().withMaxBytes (maxFileBytes)).element;
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (saveDelayMs > 0)
        startTimer (saveDelayMs);
    else if (saveDelayMs == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveInBackground();
}

} // namespace settings
