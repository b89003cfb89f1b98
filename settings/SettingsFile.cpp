#include "engine/util/PropertyStorage.h"

#include "engine/util/SafeXml.h"
#include "platform/SafeFileWriter.h"

namespace engine
{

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

    auto read = SafeXml::parseFile (file, SafeXml::Limits().withMaxBytes (maxFileBytes));
    if (! read || ! read.element->hasTagName (fileTag))
    {
        juce::Logger::writeToLog ("engine: settings in " + file.getFullPathName() + " not read: "
                                  + (read ? juce::String ("not a settings file") : read.error));
        loadedOk = false;
        return false;
    }

    // As juce::PropertiesFile reads them: a value held as an element is kept as
    // that element's text.
    for (auto* e : read.element->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isNotEmpty())
            getAllProperties().set (name, e->getFirstChildElement() != nullptr
                                              ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                              : e->getStringAttribute (valueAttribute));
    }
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

//==============================================================================

PropertyStorage::PropertyStorage (const juce::String& appName)
    : PropertyStorage (appName, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                   .getChildFile (appName))
{
}

PropertyStorage::PropertyStorage (const juce::String& appName, const juce::File& f)
    : applicationName (appName), folder (f)
{
    open();
}

PropertyStorage::~PropertyStorage()
{
    if (propertiesFile == nullptr)
        return;

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        // JUCE has already shut down (an engine kept in a static, say): the
        // store's save timer would touch the dead timer thread, so the file is
        // written here and the object is left to the process's exit.
        if (propertiesFile->needsToBeSaved())
            propertiesFile->writeWithoutTimer();

        propertiesFile.release();
        return;
    }

    if (propertiesFile->needsToBeSaved() && ! propertiesFile->save())
        juce::Logger::writeToLog ("engine: could not write " + propertiesFile->getFile().getFullPathName());
}

void PropertyStorage::open()
{
    folder.createDirectory();
    propertiesFile = std::make_unique<SettingsFile> (folder.getChildFile ("Settings.xml"), 2000);
}

juce::File PropertyStorage::getAppPrefsFolder() const
{
    folder.createDirectory();
    return folder;
}

juce::File PropertyStorage::getAppCacheFolder() const
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (applicationName);
    f.createDirectory();
    return f;
}

juce::var PropertyStorage::getProperty (juce::StringRef key, const juce::var& defaultValue) const
{
    return propertiesFile->getValue (key).isEmpty() && ! propertiesFile->containsKey (key)
               ? defaultValue
               : juce::var (propertiesFile->getValue (key));
}

void PropertyStorage::setProperty (juce::StringRef key, const juce::var& value)
{
    propertiesFile->setValue (key, value);
}

void PropertyStorage::removeProperty (juce::StringRef key)
{
    propertiesFile->removeValue (key);
}

std::unique_ptr<juce::XmlElement> PropertyStorage::getXmlProperty (juce::StringRef key) const
{
    return propertiesFile->getXmlValue (key);
}

void PropertyStorage::setXmlProperty (juce::StringRef key, const juce::XmlElement& xml)
{
    propertiesFile->setValue (key, &xml);
}

bool PropertyStorage::flushToDisk()
{
    return propertiesFile->saveIfNeeded();
}

} // namespace engine
