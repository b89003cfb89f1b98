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
    : juce::PropertySet (false), file (f), saveDelayMs (millisecondsBeforeSaving)
{
    reload();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

bool SettingsFile::reload()
{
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
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

void SettingsFile::setNeedsToBeSaved (bool needed)
{
    const juce::ScopedLock sl (getLock());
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
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // The document juce::PropertiesFile writes: a value that reads as XML is
    // kept as an element, any other as an attribute.
    juce::XmlElement root (fileTag);
    const auto& all = getAllProperties();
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
    if (! loadedOk && file.existsAsFile()
        && ! file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (true)))
        return false;

    // Renamed over the old file, never after deleting it: a failed write keeps
    // the settings the user had.
    if (! platform::SafeFileWriter::writeXml (file, root))
        return false;

    needsWriting = false;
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
    saveIfNeeded();
}

} // namespace settings
