#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

class Edit;

/** The most an Edit may hold. The engine refuses inserts beyond these. */
struct EditLimits
{
    int maxNumTracks = 400;
    int maxClipsInTrack = 1500;
    int maxPluginsOnClip = 5;
    int maxPluginsOnTrack = 16;
    int maxNumMasterPlugins = 4;
    /** The longest an Edit may run. The tempo map keeps the points it reads
        within this, at the fastest tempo it plays. */
    double maxEditLengthSeconds = 48.0 * 60.0 * 60.0;
};

/** Hooks through which the program adjusts the engine. The Engine owns one;
    every hook is called on the message thread. */
class EngineBehaviour
{
public:
    virtual ~EngineBehaviour() = default;

    /** True: the Engine opens its audio devices while it is constructed. */
    virtual bool autoInitialiseDeviceManager()                  { return true; }

    /** True: audio inputs are opened by default (512 channels), false: none. */
    virtual bool shouldOpenAudioInputByDefault()                { return true; }

    /** Sizes the audio worker pool. */
    virtual int getNumberOfCPUsToUseForAudio()                  { return std::max (1, juce::SystemStats::getNumCpus()); }

    /** The folder that "%projectdir%" stands for when an Edit records takes. */
    virtual juce::File getDefaultFolderForAudioRecordings (Edit&);

    /** File-name pattern of recorded takes. */
    virtual juce::String getTakeFileNamePattern()               { return "%projectdir%/%edit%_%track%_Take_%take%"; }

    virtual EditLimits getEditLimits()                          { return {}; }

    /** Whether plug-in scanning may run in a separate process. */
    virtual bool canScanPluginsOutOfProcess()                   { return false; }
};

} // namespace engine
