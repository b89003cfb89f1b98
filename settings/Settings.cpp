#include "settings/Settings.h"

namespace settings
{
SettingsFile* appSettings = nullptr;
std::function<void()> onTooltipSettingChanged;

bool getBool (const juce::String& key, bool defaultValue)
{
    return appSettings != nullptr ? appSettings->getBoolValue (key, defaultValue) : defaultValue;
}

int getInt (const juce::String& key, int defaultValue)
{
    return appSettings != nullptr ? appSettings->getIntValue (key, defaultValue) : defaultValue;
}

double getDouble (const juce::String& key, double defaultValue)
{
    return appSettings != nullptr ? appSettings->getDoubleValue (key, defaultValue) : defaultValue;
}

juce::String getString (const juce::String& key, const juce::String& defaultValue)
{
    return appSettings != nullptr ? appSettings->getValue (key, defaultValue) : defaultValue;
}

void set (const juce::String& key, const juce::var& value)
{
    if (appSettings == nullptr)
        return;

    // setValue only reports a change through needsToBeSaved; compare first so an
    // unchanged value costs no disk write.
    if (appSettings->containsKey (key) && appSettings->getValue (key) == value.toString())
        return;

    appSettings->setValue (key, value);
    appSettings->saveInBackground();
}

double interfaceScale()
{
    return juce::jlimit (0.5, 2.0, getDouble ("ui.scale", 1.0));
}

int tooltipDelayMs()
{
    return getBool ("ui.tooltips", true) ? 600 : 1000000;
}
namespace folders
{
juce::File remembered (const juce::String& key, const juce::File& defaultFolder)
{
    const auto text = getString ("folder." + key, {});

    // Only an absolute path names a folder: a relative one would depend on the
    // working directory, which a desktop launch does not fix.
    if (text.isNotEmpty() && juce::File::isAbsolutePath (text))
        return juce::File (text);

    return defaultFolder;
}

juce::File projects()
{
    return remembered ("projects", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                       .getChildFile ("Tolva DAW Projects"));
}

juce::File recordings()
{
    return remembered ("recordings", projects().getChildFile ("Recordings"));
}

juce::File programData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva")
        .getChildFile ("TolvaDAW");
}
} // namespace folders
} // namespace settings
