#include "engine/util/PropertyStorage.h"

#include "platform/SafeFileWriter.h"

namespace engine
{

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
        // properties file's save timer would touch the dead timer thread, so the
        // file is written here and the object is left to the process's exit.
        if (propertiesFile->needsToBeSaved())
            writeSettingsFile();

        propertiesFile.release();
        return;
    }

    if (propertiesFile->needsToBeSaved() && ! writeSettingsFile())
        juce::Logger::writeToLog ("engine: could not write " + propertiesFile->getFile().getFullPathName());
}

bool PropertyStorage::writeSettingsFile()
{
    // The layout JUCE's properties file reads: PROPERTIES with one VALUE per key.
    juce::XmlElement root ("PROPERTIES");
    auto& all = propertiesFile->getAllProperties();

    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = root.createNewChildElement ("VALUE");
        e->setAttribute ("name", all.getAllKeys()[i]);
        e->setAttribute ("val", all.getAllValues()[i]);
    }

    // Renamed over the old file, never after deleting it: a failed write
    // keeps the settings the user had.
    if (! platform::SafeFileWriter::writeXml (propertiesFile->getFile(), root))
        return false;

    propertiesFile->setNeedsToBeSaved (false);
    return true;
}

void PropertyStorage::open()
{
    folder.createDirectory();

    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".xml";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 2000;
    options.ignoreCaseOfKeyNames = false;
    options.commonToAllUsers = false;
    options.doNotSave = false;
    options.processLock = nullptr;

    propertiesFile = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Settings.xml"), options);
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
    return ! propertiesFile->needsToBeSaved() || writeSettingsFile();
}

} // namespace engine
