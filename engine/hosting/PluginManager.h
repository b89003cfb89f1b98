#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/hosting/Plugin.h"
#include "engine/util/PropertyStorage.h"
#include <functional>

namespace engine
{

/** The plug-in types the engine can make and the outside plug-ins it knows.

    Built-in types are registered by type name; a PLUGIN element whose "type" names
    one is made by it. The engine's own types ("volume", "level", "auxsend",
    "auxreturn", "vst") are registered by the engine; a type the program registers
    under one of those names takes precedence. The known plug-in list is kept in
    the engine's settings across runs. The Engine owns one; message thread. */
class PluginManager : private juce::ChangeListener
{
public:
    /** The known plug-in list and the scanning choice are kept in the settings;
        canScanOutOfProcess says whether the program allows a separate scanning
        process at all. */
    PluginManager (PropertyStorage&, std::function<bool()> canScanOutOfProcess);
    ~PluginManager() override;

    struct BuiltInType
    {
        explicit BuiltInType (const juce::String& t) : type (t) {}
        virtual ~BuiltInType() = default;
        virtual Plugin::Ptr create (const PluginCreationInfo&) = 0;
        const juce::String type;
    };

    template <typename PluginClass>
    struct BuiltInTypeBase : public BuiltInType
    {
        BuiltInTypeBase() : BuiltInType (PluginClass::xmlTypeName) {}
        Plugin::Ptr create (const PluginCreationInfo& info) override   { return new PluginClass (info); }
    };

    template <typename PluginClass>
    void createBuiltInType()                                { createBuiltInType (std::make_unique<BuiltInTypeBase<PluginClass>>()); }
    void createBuiltInType (std::unique_ptr<BuiltInType>);

    /** The program's registered types in registration order (the engine's own are not listed). */
    juce::StringArray getBuiltInTypeNames() const;
    bool isKnownType (const juce::String& type) const;

    /** Makes the plug-in for a PLUGIN state, or null for an unknown type. */
    Plugin::Ptr createPlugin (PluginHost&, const juce::ValueTree& state, bool isNew);

    //==============================================================================
    juce::KnownPluginList knownPluginList;
    juce::AudioPluginFormatManager pluginFormatManager;

    juce::AudioPluginFormat* getVST3Format() const;

    /** The known description matching a file and unique id (or identifier string). */
    std::unique_ptr<juce::PluginDescription> findDescription (const juce::String& fileOrIdentifier, int uniqueId) const;

    bool usesSeparateProcessForScanning() const;
    void setUsesSeparateProcessForScanning (bool);

    /** Writes the known plug-in list into the settings now (it is also written after
        every change). */
    void saveKnownPluginList();

private:
    PropertyStorage& settings;
    std::function<bool()> canScanOutOfProcess;
    std::vector<std::unique_ptr<BuiltInType>> programTypes, engineTypes;
    bool loadingList = false;

    void registerEngineTypes();
    void loadKnownPluginList();
    BuiltInType* findType (const juce::String&) const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

} // namespace engine
