#include "engine/util/PropertyStorage.h"
#include "platform/DesktopIntegration.h"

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
    propertiesFile = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), 2000);
}

juce::File PropertyStorage::getAppPrefsFolder() const
{
    folder.createDirectory();
    return folder;
}

juce::File PropertyStorage::getAppCacheFolder() const
{
    // Per user: a folder of this name in the shared /tmp would belong to whoever
    // ran the program first, and every other user's temporary files would fail.
    auto f = platform::DesktopIntegration::cacheHome().getChildFile (applicationName);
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

} // namespace engine
