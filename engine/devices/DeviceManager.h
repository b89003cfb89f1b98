#pragma once

#include "engine/devices/DeviceOpening.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/devices/WaveInputDevice.h"
#include "engine/util/MessageThreadCalls.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>
#include <map>
#include <optional>

namespace engine
{

class PropertyStorage;

/** The engine's audio and MIDI devices around a juce::AudioDeviceManager.

    Device types: the standard ones, then the engine's "Null" type (a device without
    hardware, for headless machines and tests); types the program adds with
    addDeviceType() come after those, so a type added last stays last. Opening
    devices is left to initialise(), so that the program can add its types first.

    The engine's own audio callback runs every playback output (addEngineCallback),
    measures its own CPU use, and plays silence for a block that used more of its
    time than the overload threshold allows. The device chosen (by initialise, a type
    switch or setAudioDeviceSetup) is remembered; when it stops without being asked
    to (a driver drop-out), a timer opens it again.

    Wave inputs and outputs are channel pairs of the current device, rebuilt when the
    device changes; MIDI inputs and outputs are the system's ports plus virtual inputs.
    Everything but the audio callback is the message thread. */
class DeviceManager : public juce::ChangeBroadcaster,
                      private juce::ChangeListener,
                      private juce::Timer,
                      private juce::AudioIODeviceCallback
{
public:
    /** Device choices and aliases are kept in the engine's settings. */
    explicit DeviceManager (PropertyStorage&);
    ~DeviceManager() override;

    /** The JUCE device manager (with the engine's device types). */
    struct AudioDeviceManager : public juce::AudioDeviceManager
    {
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) override;
        std::shared_ptr<DeviceThread> deviceThread = std::make_shared<DeviceThread>();
    };
    AudioDeviceManager deviceManager;

    /** Where the engine's code that the audio thread or a MIDI thread reaches
        leaves work for the message thread (MIDI machine control, plug-in changes,
        parameter gestures). One queue for the engine; the Engine hands it out too. */
    MessageThreadCalls& getMessageThreadCalls() noexcept     { return messageThreadCalls; }

    /** Opens the devices with these default channel counts; returns the error text
        of the device manager (empty on success). */
    juce::String initialise (int defaultNumInputs = 512, int defaultNumOutputs = 512);

    /** The channels to open on a device of the sound server (PulseAudio,
        PipeWire) reached through ALSA: its plug-in offers 32 whatever the
        server plays, which would list 16 stereo pairs of nothing; 2 are what
        its default output has. Nothing for any other device (its channels are
        its own). */
    static std::optional<int> soundServerChannels (const juce::String& typeName, const juce::String& deviceName, int offeredChannels);

    /** The channels of such a device by the names the server gives them ("Front
        Left", "Front Right", "Mono"): of its default output, or for an input of
        its default source; "Left" and "Right" where the server cannot say. Empty
        for any other device. */
    static juce::StringArray soundServerChannelNames (const juce::String& typeName, const juce::String& deviceName,
                                                      bool input, const juce::StringArray& offered);

    /** Whether the current device is still opening on the device thread. */
    bool isOpening() const;
    /** Calls back once the current device has opened or failed to, with the
        error (empty when it opened); at once when no open is under way. */
    void afterOpening (std::function<void (const juce::String& error)>);
    /** Why the last open on the device thread failed; empty after one that worked. */
    juce::String getLastOpenError() const                   { return lastOpenError; }

    bool isInitialised() const noexcept                     { return initialised; }

    //==============================================================================
    /** Type names in order (made the first time they are asked for). */
    juce::StringArray getDeviceTypeNames();
    /** Where a type's devices open: on the device thread, or in the call that opens them. */
    enum class Opening { inPlace, onDeviceThread };
    /** Adds a type after every type there is. */
    void addDeviceType (std::unique_ptr<juce::AudioIODeviceType>, Opening = Opening::inPlace);
    /** Switches to a type by name and opens its default device; the result is the
        chosen device from then on. Returns an error text (empty on success). */
    juce::String setDeviceType (const juce::String& typeName);
    /** Applies a setup; a successful one becomes the chosen device (once it
        has opened, for a device that opens on the device thread). */
    juce::String setAudioDeviceSetup (const juce::AudioDeviceManager::AudioDeviceSetup&);
    /** Closes the device on purpose: it is not reopened until chosen again. */
    void closeAudioDevice();
    /** Opens the remembered device again; returns an error text. */
    juce::String reopenChosenAudioDevice();
    /** Reopens the chosen device when it has stopped without being asked to; the
        timer calls it every half second. True when it reopened it. */
    bool reopenIfDroppedOut();
    int getNumReopens() const noexcept                      { return numReopens; }

    juce::String getCurrentDeviceTypeName() const;
    juce::String getCurrentDeviceName() const;
    double getSampleRate() const;
    int getBlockSize() const;
    /** The running device's input plus output latency; any thread. */
    int getRunningInputLatency() const noexcept             { return runningInputLatency.load(); }
    int getRunningOutputLatency() const noexcept            { return runningOutputLatency.load(); }

    //==============================================================================
    /** The engine callback's share of the time it has per block (0..1, smoothed). */
    double getCpuUsage() const noexcept                     { return cpuUsage.load(); }
    /** Above this share of a block's time the engine's callback outputs silence. */
    std::atomic<double> cpuOverloadThreshold { 0.98 };
    /** Blocks played as silence because they overran the threshold. */
    juce::int64 getNumOverloadedBlocks() const noexcept     { return overloadedBlocks.load(); }

    /** Message thread: takes up the MIDI messages the audio thread dropped for want
        of room in its buffers since last asked (MidiMessageArray), logs them, and
        returns how many were dropped since the manager was made. The timer calls it. */
    juce::int64 collectDroppedMidiMessages();

    /** Mean and longest callback duration in seconds since the last reset. */
    struct CallbackStats { double meanSeconds = 0, maxSeconds = 0; int numCallbacks = 0; };
    CallbackStats getAndResetCallbackStats() noexcept;

    /** Called by the engine's audio callback as it begins (true) and ends (false) a
        block, on the audio thread: tests mark that thread with it. Set it on the
        message thread while no device runs; unset, it costs one load per block. */
    using AudioBlockObserver = void (*) (bool blockBegins) noexcept;
    static void setAudioBlockObserver (AudioBlockObserver) noexcept;

    /** Callbacks the engine callback runs, in order, with the device's inputs. */
    void addEngineCallback (juce::AudioIODeviceCallback*);
    void removeEngineCallback (juce::AudioIODeviceCallback*);

    //==============================================================================
    int getNumWaveInputDevices() const                      { return waveInputs.size(); }
    /** May be null (an empty slot). */
    WaveInputDevice* getWaveInputDevice (int index) const   { return waveInputs[index].get(); }
    std::shared_ptr<WaveInputDevice> getSharedWaveInputDevice (int index) const { return waveInputs[index]; }

    int getNumWaveOutputDevices() const                     { return (int) waveOutputs.size(); }
    const WaveOutputDevice* getWaveOutputDevice (int index) const;
    /** The first output pair (what "default" plays through). */
    const WaveOutputDevice* getDefaultWaveOutputDevice() const  { return getWaveOutputDevice (0); }
    const WaveOutputDevice* findWaveOutputDevice (const juce::String& nameOrAlias) const;
    void setWaveOutputAlias (int index, const juce::String&);

    /** The MIDI inputs: "All MIDI Ins" first, then the system's ports and the virtual inputs. */
    int getNumMidiInDevices() const                         { return midiInputs.size(); }
    std::shared_ptr<MidiInputDevice> getMidiInDevice (int index) const  { return midiInputs[index]; }
    std::shared_ptr<MidiInputDevice> findMidiInDevice (const juce::String& name) const;
    /** "All MIDI Ins" (any thread; null once the manager is going). */
    MidiInputDevice* getAllMidiInsDevice() const noexcept   { return allMidiInsDevice.load(); }
    /** Makes an input the program feeds; returns an error text (empty on success). */
    juce::String createVirtualMidiDevice (const juce::String& name);
    void deleteVirtualMidiDevice (const juce::String& name);
    /** Looks at the system's MIDI ports again (inputs and outputs). */
    void rescanMidiDeviceList();

    int getNumMidiOutDevices() const                        { return (int) midiOutputs.size(); }
    MidiOutputDevice* getMidiOutDevice (int index) const    { return juce::isPositiveAndBelow (index, midiOutputs.size()) ? midiOutputs[(size_t) index].get() : nullptr; }

    /** Adds an output the program makes itself (kept over rescans). */
    void addMidiOutputDevice (std::unique_ptr<MidiOutputDevice>);

    /** Audio thread: the playing Edit's block, for the outputs' clock and timecode. */
    void generateMidiSync (const MidiSyncBlock&) noexcept;

    /** Every input in one list: the wave inputs, then the MIDI inputs. */
    juce::Array<std::shared_ptr<InputDevice>> getAllInputDevices() const;

    /** Machine control from an input that accepts it: handed to machineControlHandler. */
    void handleMachineControl (juce::MidiMessage::MidiMachineControlCommand);

    /** What machine control drives. The devices know no Edit: the engine sets this to
        drive the transport of the Edit the UI behaviour says has the focus. Message thread. */
    std::function<void (juce::MidiMessage::MidiMachineControlCommand)> machineControlHandler;

    /** Timecode an input reads (or its dropping out): handed to timecodeHandler. */
    void handleTimecode (const MidiTimecodePosition&);
    /** What chasing timecode drives; set by the engine like machineControlHandler. Message thread. */
    std::function<void (const MidiTimecodePosition&)> timecodeHandler;

    /** Stores an input's alias in the engine's settings. */
    void storeAlias (InputDevice&);

private:
    MessageThreadCalls messageThreadCalls;
    PropertyStorage& propertyStorage;
    bool initialised = false, closedOnPurpose = false;
    int numReopens = 0;
    juce::String chosenType;
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> chosenSetup;

    juce::CriticalSection callbackLock;
    juce::Array<juce::AudioIODeviceCallback*> engineCallbacks;
    juce::AudioIODevice* runningDevice = nullptr;
    juce::AudioBuffer<float> scratch;
    double deviceSampleRate = 44100.0;

    std::atomic<int> runningInputLatency { 0 }, runningOutputLatency { 0 };
    std::atomic<double> cpuUsage { 0.0 };
    std::atomic<juce::int64> overloadedBlocks { 0 };
    juce::int64 midiMessagesDropped = 0;        // message thread
    std::atomic<double> statsTotal { 0.0 }, statsMax { 0.0 };
    std::atomic<int> statsCount { 0 };

    juce::Array<std::shared_ptr<WaveInputDevice>> waveInputs;
    // Every wave input seen, so that one coming back (a device reopened) keeps its settings.
    std::map<juce::String, std::shared_ptr<WaveInputDevice>> knownWaveInputs;
    std::vector<WaveOutputDevice> waveOutputs;
    juce::Array<std::shared_ptr<MidiInputDevice>> midiInputs;
    std::shared_ptr<MidiInputDevice> allMidiIns;
    std::atomic<MidiInputDevice*> allMidiInsDevice { nullptr };
    std::vector<std::unique_ptr<MidiOutputDevice>> midiOutputs;
    std::vector<MidiOutputDevice*> programOutputs;
    juce::CriticalSection midiOutputLock;       // message thread and sync thread; never the audio thread

    // The outputs the audio thread queues clock and timecode for, published without
    // a lock: the sync thread holds midiOutputLock while it sends, and a block that
    // found it held would lose its messages (a transport's stop among them). The
    // message thread publishes a new list under midiOutputLock and frees the old
    // one (and any output gone from it) only once the audio thread is out of it.
    std::atomic<const std::vector<MidiOutputDevice*>*> syncOutputs { nullptr };
    std::atomic<bool> audioThreadInSyncOutputs { false };       // audio thread sets, message thread waits for it
    std::unique_ptr<const std::vector<MidiOutputDevice*>> publishedSyncOutputs;    // message thread
    void publishSyncOutputs();

    /** Sends queued clock and timecode messages at their times. */
    struct SyncSender : public juce::HighResolutionTimer
    {
        explicit SyncSender (DeviceManager& d) : owner (d) {}
        void hiResTimerCallback() override;
        DeviceManager& owner;
    };
    SyncSender syncSender { *this };
    juce::String lastDeviceKey;
    juce::String lastOpenError;
    std::vector<std::function<void (const juce::String&)>> openWaiters;

    void rememberChosenDevice();
    void openEnded();
    void rebuildWaveDeviceLists();
    juce::String aliasKey (const InputDevice&) const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void processBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int numSamples, const juce::AudioIODeviceCallbackContext&);
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String&) override;

    JUCE_DECLARE_NON_COPYABLE (DeviceManager)
};

} // namespace engine
