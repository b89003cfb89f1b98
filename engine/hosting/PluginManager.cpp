/*
 * Makes plug-ins from their saved state by looking up the state's type name in two tables, the
 * program's before the engine's, and keeps the list of known outside plug-ins in the settings. The
 * constructor fills the engine's table and loads the list before it starts listening; from then on
 * a change to the list leads to a save, and the destructor saves once more.
 */
#include "engine/hosting/PluginManager.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/FreezePointPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/Modifier.h"
#include "engine/hosting/RackPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

namespace engine
{

PluginManager::PluginManager (PropertyStorage& s, std::function<bool()> canScan)
    : settings (s), canScanOutOfProcess (std::move (canScan))
{
    pluginFormatManager.addFormat (new juce::VST3PluginFormat());
    registerEngineTypes();
    loadKnownPluginList();
    // Added after the load: a change broadcaster with no listeners posts no message, so reading
    // the list back does not set off a save of it.
    knownPluginList.addChangeListener (this);
}

PluginManager::~PluginManager()
{
    // Changes are saved asynchronously; the last ones may still be pending.
    knownPluginList.removeChangeListener (this);
    saveKnownPluginList();
}

void PluginManager::registerEngineTypes()
{
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<VolumeAndPanPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<LevelMeterPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<AuxSendPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<AuxReturnPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<FreezePointPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<RackPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<ExternalPlugin>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<LFOModifier>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<StepModifier>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<RandomModifier>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<EnvelopeFollowerModifier>>());
    engineTypes.push_back (std::make_unique<BuiltInTypeBase<MidiTrackerModifier>>());
}

void PluginManager::createBuiltInType (std::unique_ptr<BuiltInType> type)
{
    if (type == nullptr)
        return;

    // Registering a name twice replaces the earlier type, keeping its place.
    for (auto& t : programTypes)
    {
        // Names are compared with case, and only against the program's own types. Registering
        // "volume" here leaves the engine's entry in its table, hidden by the order findType
        // searches in.
        if (t->type == type->type)
        {
            t = std::move (type);
            return;
        }
    }

    programTypes.push_back (std::move (type));
}

juce::StringArray PluginManager::getBuiltInTypeNames() const
{
    juce::StringArray names;

    for (auto& t : programTypes)
        names.add (t->type);

    return names;
}

PluginManager::BuiltInType* PluginManager::findType (const juce::String& type) const
{
    for (auto& t : programTypes)
        if (t->type == type)
            return t.get();

    for (auto& t : engineTypes)
        if (t->type == type)
            return t.get();

    return nullptr;
}

bool PluginManager::isKnownType (const juce::String& type) const
{
    return findType (type) != nullptr;
}

Plugin::Ptr PluginManager::createPlugin (PluginHost& host, const juce::ValueTree& state, bool isNew)
{
    // A state with no type reads as an empty name, which gets null like any other name not
    // registered.
    if (auto* t = findType (state[IDs::type].toString()))
        return t->create (PluginCreationInfo (host, state, isNew));

    return {};
}

juce::AudioPluginFormat* PluginManager::getVST3Format() const
{
    for (auto* f : pluginFormatManager.getFormats())
        if (f->getName() == "VST3")
            return f;

    return nullptr;
}

std::unique_ptr<juce::PluginDescription> PluginManager::findDescription (const juce::String& fileOrIdentifier, int uniqueId) const
{
    // An identifier string names one exact plug-in, so uniqueId is not looked at when this
    // matches.
    if (auto d = knownPluginList.getTypeForIdentifierString (fileOrIdentifier))
        return d;

    // One file may hold several plug-ins. The id picks among them, in its present or its
    // deprecated form; with uniqueId 0 the first entry for the file is taken.
    for (auto& d : knownPluginList.getTypes())
        if (d.fileOrIdentifier == fileOrIdentifier && (uniqueId == 0 || d.uniqueId == uniqueId || d.deprecatedUid == uniqueId))
            return std::make_unique<juce::PluginDescription> (d);

    return {};
}

bool PluginManager::usesSeparateProcessForScanning() const
{
    // The program's answer comes first: without a callback, or when it says no, the stored choice
    // is not read. Otherwise a choice never stored counts as true.
    if (canScanOutOfProcess == nullptr || ! canScanOutOfProcess())
        return false;

    return settings.getProperty (SettingIDs::useSeparateProcessForScanning, true);
}

void PluginManager::setUsesSeparateProcessForScanning (bool b)
{
    settings.setProperty (SettingIDs::useSeparateProcessForScanning, b);
}

void PluginManager::loadKnownPluginList()
{
    if (auto xml = settings.getXmlProperty (SettingIDs::knownPluginList))
    {
        const juce::ScopedValueSetter<bool> svs (loadingList, true);
        knownPluginList.recreateFromXml (*xml);
    }
}

void PluginManager::saveKnownPluginList()
{
    if (auto xml = knownPluginList.createXml())
        settings.setXmlProperty (SettingIDs::knownPluginList, *xml);
}

// The broadcaster delivers its message later, on the message thread, so several changes in a row
// may end in one save.
void PluginManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! loadingList)
        saveKnownPluginList();
}

} // namespace engine
