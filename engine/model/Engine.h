#pragma once

#include "engine/util/AudioFileFormatManager.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/EngineBehaviour.h"
#include "engine/hosting/PluginManager.h"
#include "engine/util/PropertyStorage.h"
#include "engine/util/TemporaryFileManager.h"
#include "engine/model/UIBehaviour.h"

namespace engine
{

/** The engine: one per process, made on the message thread before any Edit and
    deleted after the last one. It owns the behaviour objects, the settings file,
    the plug-in manager, the devices, the temporary folder and the audio formats. */
class Engine
{
public:
    /** The settings go to <user application data>/<applicationName>/Settings.xml. */
    Engine (const juce::String& applicationName,
            std::unique_ptr<UIBehaviour> = {},
            std::unique_ptr<EngineBehaviour> = {});

    Engine (std::unique_ptr<PropertyStorage>,
            std::unique_ptr<UIBehaviour> = {},
            std::unique_ptr<EngineBehaviour> = {});

    ~Engine();

    PropertyStorage& getPropertyStorage() const noexcept            { return *propertyStorage; }
    EngineBehaviour& getEngineBehaviour() const noexcept            { return *engineBehaviour; }
    UIBehaviour& getUIBehaviour() const noexcept                    { return *uiBehaviour; }
    PluginManager& getPluginManager() const noexcept                { return *pluginManager; }
    DeviceManager& getDeviceManager() const noexcept                { return *deviceManager; }
    TemporaryFileManager& getTemporaryFileManager() const noexcept  { return *temporaryFileManager; }
    AudioFileFormatManager& getAudioFileFormatManager() const noexcept { return *audioFileFormatManager; }
    ParameterChangeDispatcher& getParameterChangeDispatcher() const noexcept { return *parameterChangeDispatcher; }

    /** The engine's built-in click sound, a short WAV held in memory. */
    static const juce::MemoryBlock& getDefaultClickSample();

private:
    std::unique_ptr<PropertyStorage> propertyStorage;
    std::unique_ptr<UIBehaviour> uiBehaviour;
    std::unique_ptr<EngineBehaviour> engineBehaviour;
    std::unique_ptr<ParameterChangeDispatcher> parameterChangeDispatcher;
    std::unique_ptr<AudioFileFormatManager> audioFileFormatManager;
    std::unique_ptr<TemporaryFileManager> temporaryFileManager;
    std::unique_ptr<DeviceManager> deviceManager;
    std::unique_ptr<PluginManager> pluginManager;

    void initialise();

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace engine
