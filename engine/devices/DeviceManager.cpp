/*
 * Owns the audio and MIDI devices: it opens the chosen audio device, passes its blocks to the
 * engine's callbacks and keeps the lists of inputs and outputs in step with the hardware. An open
 * may end later on the device thread; openEnded then records the choice, rebuilds the lists and
 * answers those waiting. A timer reopens a device that dropped out, using the remembered type and
 * setup, unless it was closed on purpose. The audio thread takes callbackLock only by trying, and
 * reads the MIDI sync outputs through a published pointer, so list changes must go through the
 * swaps and publishSyncOutputs.
 */
#include "engine/devices/DeviceManager.h"
#include "engine/devices/WaveOutputPorts.h"
#include "engine/util/PropertyStorage.h"
#include "engine/util/MidiMessageArray.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/devices/LoopbackStream.h"
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace engine
{
namespace
{
// libjack writes every failed connection to stderr ("Cannot connect to server
// socket ..."), and the JACK type asks for a server each time it scans: on a
// machine without a running server that fills the terminal. Its messages go
// nowhere; what matters (which device opened) the program reports itself.
void quietenJackLibrary()
{
    // The static's initialiser runs once per process, however often device types are created.
    static const bool done = []
    {
        // A copy already in the process is taken first, and loaded only if there is none. The
        // handle is not closed, so the library and the handlers set in it stay in place.
        auto* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            return true;

        using Setter = void (*) (void (*) (const char*));
        // A library that lacks one of the two symbols just skips it. The lambda captures nothing,
        // which is what lets it become a plain C function pointer.
        for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto setter = reinterpret_cast<Setter> (dlsym (library, name)))
                setter ([] (const char*) {});
        return true;
    }();
    juce::ignoreUnused (done);
}

// TOLVA_AUDIO_NO_JACK (any value but empty or "0") leaves the JACK type out.
// Scanning for JACK opens a client, and every client maps the server's
// metadata database in /dev/shm, which a JACK server remakes as it starts: a
// process that maps it at that moment dies of SIGBUS. Programs run beside
// servers that come and go (the tests, which start servers of their own) set
// it unless they use JACK; without it the JACK type is offered as always.
bool jackLeftOut()
{
    // Unset, empty, "0" and " 0 " all leave JACK in; "1" or "no" leaves it out.
    auto* value = std::getenv ("TOLVA_AUDIO_NO_JACK");
    return value != nullptr && *value != 0 && juce::String (value).trim() != "0";
}

// ALSA lists JACK too: the "jack" device of the alsa-plugins configuration,
// which joins the JACK server (and its database) when it is opened. With JACK
// left out the ALSA type is offered without it; everything else is ALSA's own.
bool isAlsaJackDevice (const juce::String& name)
{
    return name.equalsIgnoreCase ("jack") || name.startsWithIgnoreCase ("JACK Audio Connection Kit");
}

// Wraps the ALSA type and hides its JACK entries. The filtered lists are shorter than the inner
// ones, so an index from one side means nothing on the other: every index is translated through
// the device's name. The lists are filled by scanForDevices and are empty before it.
class AlsaWithoutJack final : public juce::AudioIODeviceType
{
public:
    // The base class is initialised before the members, so the type name is read while alsa still
    // owns the object.
    explicit AlsaWithoutJack (std::unique_ptr<juce::AudioIODeviceType> alsa)
        : juce::AudioIODeviceType (alsa->getTypeName()), inner (std::move (alsa)) {}

    void scanForDevices() override
    {
        inner->scanForDevices();
        for (const bool input : { false, true })
        {
            auto& names = input ? inputNames : outputNames;
            names.clear();
            for (const auto& name : inner->getDeviceNames (input))
                if (! isAlsaJackDevice (name))
                    names.add (name);
        }
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? inputNames : outputNames;
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        const auto& names = forInput ? inputNames : outputNames;
        // With inner names "default", "jack", "hw" and inner default 2, the name "hw" is looked up
        // and gives 1. If the default is the hidden JACK device the lookup gives -1 and the first
        // remaining device is used; with no devices at all, -1 stays.
        const auto index = names.indexOf (inner->getDeviceNames (forInput)[inner->getDefaultDeviceIndex (forInput)]);
        return index >= 0 || names.isEmpty() ? index : 0;
    }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // An inner index of -1 reads as an empty string from the StringArray, which then matches
        // no named device and gives -1 again.
        return (asInput ? inputNames : outputNames).indexOf (inner->getDeviceNames (asInput)[inner->getIndexOfDevice (device, asInput)]);
    }

    bool hasSeparateInputsAndOutputs() const override   { return inner->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // Hiding the name is not enough: a setup stored earlier can still ask for the device by
        // name.
        if (isAlsaJackDevice (outputName) || isAlsaJackDevice (inputName))
            return nullptr;
        return inner->createDevice (outputName, inputName);
    }

private:
    std::unique_ptr<juce::AudioIODeviceType> inner;
    juce::StringArray inputNames, outputNames;
};
} // namespace

// Order matters here. The JACK messages are silenced before JUCE makes its types, JACK is filtered
// out before anything is scanned, and the ALSA type is wrapped for the device thread last, around
// the filter if there is one.
void DeviceManager::AudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    const bool withoutJack = jackLeftOut();

    if (! withoutJack)
        quietenJackLibrary();

    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // Made but not yet scanned: the JACK type opens no client before its scan.
    if (withoutJack)
    {
        // Counted downwards so that a removal does not shift the entries still to be looked at.
        for (int i = types.size(); --i >= 0;)
            if (types[i]->getTypeName() == "JACK")
                types.remove (i);

        for (int i = 0; i < types.size(); ++i)
            if (types[i]->getTypeName() == "ALSA")
            {
                std::unique_ptr<juce::AudioIODeviceType> alsa (types.removeAndReturn (i));
                // Put back at the same index, so the order of the types does not change. The
                // wrapper reports the inner type's name, which is how the loop further down still
                // finds it as "ALSA".
                types.insert (i, new AlsaWithoutJack (std::move (alsa)));
            }
    }

    // ALSA's devices open and close on the device thread, channels named as the
    // sound server has them: JUCE's ALSA open waits for the device's first
    // block, seconds through a sound server. JACK's returns once its client is
    // active, and the null device opens at once: both open where they are.
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "ALSA")
        {
            std::unique_ptr<juce::AudioIODeviceType> alsa (types.removeAndReturn (i));
            types.insert (i, new OffThreadDeviceType (std::move (alsa), deviceThread, &DeviceManager::soundServerChannelNames));
        }

    types.add (new graph::NullAudioDeviceType());
}

// The manager registers itself both as listener and as audio callback, and lends the device thread
// a function that holds this; the destructor has to undo all three.
DeviceManager::DeviceManager (PropertyStorage& ps) : propertyStorage (ps)
{
    allMidiIns = std::make_shared<AllMidiInsDevice> (*this);
    allMidiInsDevice = allMidiIns.get();
    midiInputs.add (allMidiIns);

    deviceManager.addChangeListener (this);
    deviceManager.addAudioCallback (this);
    deviceManager.deviceThread->onOpenEnded = [this] { openEnded(); };
}

DeviceManager::~DeviceManager()
{
    // Both timers stop first: timerCallback could open the chosen device again during the
    // teardown, and the sync sender walks midiOutputs.
    stopTimer();
    syncSender.stopTimer();
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    // Cleared before the close, so that an open still ending cannot call into a manager that is
    // going away.
    deviceManager.deviceThread->onOpenEnded = nullptr;
    deviceManager.closeAudioDevice();
    // Closed before the manager goes: the next one may open the same hardware.
    deviceManager.deviceThread->waitUntilIdle();
    detail::forgetWaveOutputMeters (*this);

    {
        const juce::ScopedLock sl (callbackLock);
        engineCallbacks.clear();
        waveInputs.clear();
    }

    knownWaveInputs.clear();

    allMidiInsDevice = nullptr;
    midiInputs.clear();
    allMidiIns.reset();
    std::vector<std::unique_ptr<MidiOutputDevice>> gone;
    const juce::ScopedLock sl (midiOutputLock);
    // The outputs are moved aside and an empty list is published before they are deleted.
    // publishSyncOutputs returns once the audio thread has let go of the old list, so no output is
    // destroyed while in use there.
    std::swap (gone, midiOutputs);
    publishSyncOutputs();
    gone.clear();
}

// Gives 2 for an ALSA device that leads to a sound server and offers 32 channels or more, else
// nothing. "pulse" with 32 channels gives 2; "pulse" with 8, or "hw:0" with 32, gives no value and
// the device's own count stands.
std::optional<int> DeviceManager::soundServerChannels (const juce::String& typeName, const juce::String& deviceName, int offeredChannels)
{
    if (typeName != "ALSA" || offeredChannels < 32)
        return std::nullopt;
    const auto name = deviceName.trim();
    for (auto* server : { "pulse", "pipewire", "default", "sysdefault" })
        if (name.equalsIgnoreCase (server))
            return 2;
    if (name.containsIgnoreCase ("PulseAudio") || name.containsIgnoreCase ("PipeWire"))
        return 2;
    return std::nullopt;
}

juce::StringArray DeviceManager::soundServerChannelNames (const juce::String& typeName, const juce::String& deviceName,
                                                          bool input, const juce::StringArray& offered)
{
    // An empty array is the answer for a device that is not a sound server's.
    if (! soundServerChannels (typeName, deviceName, offered.size()).has_value())
        return {};

    juce::StringArray names;
    // The server's own names are preferred; if the query fails or returns none, plain stereo names
    // stand in.
    if (LoopbackStream::queryDefaultChannelNames (input, names) && ! names.isEmpty())
        return names;
    return { "Left", "Right" };
}

// Starts the timers and builds the lists even when no device opened, so MIDI works without audio.
// The error returned covers what is known now; for an open still running, afterOpening tells the
// result.
juce::String DeviceManager::initialise (int defaultNumInputs, int defaultNumOutputs)
{
    initialised = true;
    // A device opened with "all its channels" gets those it lists, which for a
    // sound server's device are the server's own: it opens once.
    auto error = deviceManager.initialise (defaultNumInputs, defaultNumOutputs, nullptr, true);

    // While the open is still running nothing is remembered; openEnded does that once the device
    // has really opened.
    if (error.isEmpty() && ! isOpening())
        rememberChosenDevice();

    rebuildWaveDeviceLists();
    rescanMidiDeviceList();
    startTimer (500);
    syncSender.startTimer (1);
    sendChangeMessage();
    return error;
}

bool DeviceManager::isOpening() const
{
    // Devices opened in place are not OffThreadDevice objects, so the cast gives null and they
    // never count as opening. The same holds when there is no device.
    auto* device = dynamic_cast<OffThreadDevice*> (deviceManager.getCurrentAudioDevice());
    return device != nullptr && device->isOpening();
}

// Calls back at once, before returning, when no open is running; otherwise the call is queued for
// openEnded. An empty string means the device opened.
void DeviceManager::afterOpening (std::function<void (const juce::String&)> call)
{
    if (call == nullptr)
        return;
    if (isOpening())
        openWaiters.push_back (std::move (call));
    else
        call (deviceManager.getCurrentAudioDevice() != nullptr ? juce::String() : lastOpenError);
}

void DeviceManager::openEnded()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // If another open is already under way the waiting calls stay queued, since the result they
    // want is not known yet.
    if (device == nullptr || isOpening())
        return;

    lastOpenError = device->isOpen() ? juce::String() : device->getLastError();
    if (lastOpenError.isNotEmpty())
    {
        // As JUCE's manager does with a device that would not open: it goes,
        // and the chosen one (if any) is tried again by the timer.
        juce::Logger::writeToLog ("Tolva: the audio device \"" + device->getName() + "\" did not open: " + lastOpenError);
        deviceManager.closeAudioDevice();
    }
    else if (! closedOnPurpose)
    {
        rememberChosenDevice();
    }

    rebuildWaveDeviceLists();
    sendChangeMessage();

    // The list is emptied before the calls are made: one of them may start a new open and queue
    // itself again, which would otherwise change the vector being walked.
    auto waiting = std::move (openWaiters);
    openWaiters.clear();
    for (auto& call : waiting)
        call (lastOpenError);
}

//==============================================================================
juce::StringArray DeviceManager::getDeviceTypeNames()
{
    juce::StringArray names;

    for (auto* t : deviceManager.getAvailableDeviceTypes())
        names.add (t->getTypeName());

    return names;
}

// The caller says where the type's devices open: with onDeviceThread the type is wrapped like
// ALSA's, otherwise it is added as it is and opens on the calling thread.
void DeviceManager::addDeviceType (std::unique_ptr<juce::AudioIODeviceType> type, Opening opening)
{
    if (type == nullptr)
        return;

    deviceManager.getAvailableDeviceTypes();     // the standard types come first
    if (opening == Opening::onDeviceThread)
        type = std::make_unique<OffThreadDeviceType> (std::move (type), deviceManager.deviceThread);
    deviceManager.addAudioDeviceType (std::move (type));
}

// Returns an empty string when a device of the type is open or opening, else the reason. The
// choice is recorded only after that, so a failed switch leaves the remembered device as it was.
juce::String DeviceManager::setDeviceType (const juce::String& typeName)
{
    deviceManager.getAvailableDeviceTypes();

    if (! getDeviceTypeNames().contains (typeName))
        return "There is no audio device type called \"" + typeName + "\"";

    // JUCE's switch waits 1.5 s for a device still open; closed first, the old
    // one closes on the device thread and nothing waits.
    if (deviceManager.getCurrentAudioDeviceType() != typeName)
        deviceManager.closeAudioDevice();
    deviceManager.setCurrentAudioDeviceType (typeName, true);

    // Already the current type but nothing open: open its default device.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        {
            auto setup = deviceManager.getAudioDeviceSetup();
            auto outs = type->getDeviceNames (false), ins = type->getDeviceNames (true);
            // A type may answer -1 for "no default"; that is raised to 0, the first device. With
            // an empty list the StringArray gives an empty name, meaning no device on that side.
            setup.outputDeviceName = outs[std::max (0, type->getDefaultDeviceIndex (false))];
            setup.inputDeviceName = ins[std::max (0, type->getDefaultDeviceIndex (true))];
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
            deviceManager.setAudioDeviceSetup (setup, true);
        }
    }

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return "No device of the type \"" + typeName + "\" could be opened";

    // From here on the timer may reopen the device if it drops out.
    closedOnPurpose = false;
    if (! isOpening())
        rememberChosenDevice();
    rebuildWaveDeviceLists();
    return {};
}

// A setup that names no device can succeed without opening anything. In that case neither the
// remembered choice nor closedOnPurpose changes.
juce::String DeviceManager::setAudioDeviceSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    auto error = deviceManager.setAudioDeviceSetup (setup, true);

    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() != nullptr)
    {
        closedOnPurpose = false;
        if (! isOpening())
            rememberChosenDevice();
    }

    rebuildWaveDeviceLists();
    return error;
}

// The flag is set before the close, so the timer does not bring the device back. The remembered
// choice is kept, and reopenChosenAudioDevice can still restore it.
void DeviceManager::closeAudioDevice()
{
    closedOnPurpose = true;
    deviceManager.closeAudioDevice();
    rebuildWaveDeviceLists();
}

// Type and setup are stored as a pair, because a setup's device names only make sense within their
// type. Call it only when a device is known to have opened, or the timer would keep trying a bad
// choice.
void DeviceManager::rememberChosenDevice()
{
    chosenType = deviceManager.getCurrentAudioDeviceType();
    chosenSetup = deviceManager.getAudioDeviceSetup();
}

// Closes whatever is open, even if it is the right device, and applies the remembered type before
// the setup, since the setup's names are looked up in the current type.
juce::String DeviceManager::reopenChosenAudioDevice()
{
    if (! chosenSetup.has_value())
        return "No audio device has been chosen";

    deviceManager.closeAudioDevice();

    if (deviceManager.getCurrentAudioDeviceType() != chosenType)
        deviceManager.setCurrentAudioDeviceType (chosenType, false);

    auto error = deviceManager.setAudioDeviceSetup (*chosenSetup, true);

    // No error but also no device counts as a failure, so that reopenIfDroppedOut does not count
    // it as a reopening.
    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
        error = "The audio device \"" + chosenSetup->outputDeviceName + "\" could not be opened";

    if (error.isEmpty())
        closedOnPurpose = false;

    rebuildWaveDeviceLists();
    return error;
}

// Run from the timer every 500 ms. It leaves alone a device closed on purpose, one never chosen
// and one still opening; without the last check a slow open would be closed and begun again at
// each tick. After a failed try the next tick tries again.
bool DeviceManager::reopenIfDroppedOut()
{
    if (closedOnPurpose || ! chosenSetup.has_value() || isOpening())
        return false;

    auto* device = deviceManager.getCurrentAudioDevice();

    // A device can still be open but no longer playing, for instance after an error, and that too
    // counts as dropped out.
    if (device != nullptr && device->isOpen() && device->isPlaying())
        return false;

    if (reopenChosenAudioDevice().isNotEmpty())
        return false;

    ++numReopens;
    sendChangeMessage();
    return true;
}

void DeviceManager::timerCallback()
{
    reopenIfDroppedOut();
    collectDroppedMidiMessages();
}

// Reading clears the source's counter, so each dropped message enters the running total once.
// Returns the total since the manager was made, not the latest number.
juce::int64 DeviceManager::collectDroppedMidiMessages()
{
    auto dropped = MidiMessageArray::getAndClearNumDropped();

    if (dropped > 0)
    {
        midiMessagesDropped += dropped;
        juce::Logger::writeToLog ("Tolva: " + juce::String (dropped) + " MIDI messages dropped: a block held more than its buffers have room for");
    }

    return midiMessagesDropped;
}

juce::String DeviceManager::getCurrentDeviceTypeName() const
{
    if (auto* d = deviceManager.getCurrentAudioDevice())
        return d->getTypeName();

    return deviceManager.getCurrentAudioDeviceType();
}

juce::String DeviceManager::getCurrentDeviceName() const
{
    if (auto* d = deviceManager.getCurrentAudioDevice())
        return d->getName();

    return {};
}

double DeviceManager::getSampleRate() const
{
    if (auto* d = deviceManager.getCurrentAudioDevice())
        return d->getCurrentSampleRate();

    // A usable rate for callers that divide by it or prepare for it while no device is open.
    return 44100.0;
}

int DeviceManager::getBlockSize() const
{
    if (auto* d = deviceManager.getCurrentAudioDevice())
        return d->getCurrentBufferSizeSamples();

    return 512;
}

//==============================================================================
void DeviceManager::addEngineCallback (juce::AudioIODeviceCallback* cb)
{
    if (cb == nullptr)
        return;

    {
        // Held only for the look-up, not while the callback prepares itself: processBlock cannot
        // get the lock during that time and would play silence. Adding a callback twice has no
        // effect.
        const juce::ScopedLock sl (callbackLock);

        if (engineCallbacks.contains (cb))
            return;
    }

    // Prepared for the running device before the audio thread can call it.
    if (auto* d = deviceManager.getCurrentAudioDevice(); d != nullptr && d->isPlaying())
        cb->audioDeviceAboutToStart (d);

    const juce::ScopedLock sl (callbackLock);
    engineCallbacks.add (cb);
}

void DeviceManager::removeEngineCallback (juce::AudioIODeviceCallback* cb)
{
    bool wasThere;

    {
        const juce::ScopedLock sl (callbackLock);
        wasThere = engineCallbacks.contains (cb);
        engineCallbacks.removeFirstMatchingValue (cb);
    }

    // Once the lock has been released the audio thread can no longer reach the callback, so it can
    // be stopped here without holding up a block. One that was not in the list is not told.
    if (wasThere && runningDevice != nullptr)
        cb->audioDeviceStopped();
}

// Returns the figures since the last call and starts again from zero. Four callbacks with 0.008 s
// in total give a mean of 0.002 s; with no callbacks the mean is 0 rather than a division by zero.
DeviceManager::CallbackStats DeviceManager::getAndResetCallbackStats() noexcept
{
    CallbackStats s;
    s.numCallbacks = statsCount.exchange (0);
    auto total = statsTotal.exchange (0.0);
    s.maxSeconds = statsMax.exchange (0.0);
    s.meanSeconds = s.numCallbacks > 0 ? total / s.numCallbacks : 0.0;
    return s;
}

// JUCE calls this before the first block, so what processBlock needs is set here: the rate, the
// scratch buffer's memory and the prepared callbacks.
void DeviceManager::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    runningDevice = device;
    auto rate = device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 44100.0;
    auto block = std::max (1, device->getCurrentBufferSizeSamples());
    deviceSampleRate = rate;
    runningInputLatency = std::max (0, device->getInputLatencyInSamples());
    runningOutputLatency = std::max (0, device->getOutputLatencyInSamples());
    // Sized here so the audio thread need not allocate. Active outputs 0 and 1 have the highest
    // bit 1, giving two channels; no active outputs gives -1 + 1 = 0, raised to one. The length is
    // at least 8192 samples, because a block may be longer than the device announced.
    scratch.setSize (std::max (1, device->getActiveOutputChannels().getHighestBit() + 1), std::max (block, 8192));
    cpuUsage = 0.0;
    detail::followActiveOutputs (*this, device);

    const juce::ScopedLock sl (callbackLock);

    for (auto* cb : engineCallbacks)
        cb->audioDeviceAboutToStart (device);
}

void DeviceManager::audioDeviceStopped()
{
    {
        const juce::ScopedLock sl (callbackLock);

        for (auto* cb : engineCallbacks)
            cb->audioDeviceStopped();
    }

    // Cleared after the callbacks were told; from here removeEngineCallback no longer stops a
    // callback a second time.
    runningDevice = nullptr;
}

void DeviceManager::audioDeviceError (const juce::String&)
{
    // The timer notices the stopped device and reopens the chosen one.
}

// One observer for the whole process, shared by all managers; null means none.
static std::atomic<DeviceManager::AudioBlockObserver> audioBlockObserver { nullptr };

void DeviceManager::setAudioBlockObserver (AudioBlockObserver o) noexcept
{
    audioBlockObserver.store (o);
}

void DeviceManager::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                      float* const* outputs, int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext& context)
{
    // Read once per block, so the calls before and after go to the same observer even if it is
    // replaced in between.
    auto* observer = audioBlockObserver.load (std::memory_order_relaxed);

    if (observer != nullptr)
        observer (true);

    processBlock (inputs, numInputs, outputs, numOutputs, numSamples, context);

    if (observer != nullptr)
        observer (false);
}

// Runs on the audio thread. The inputs are handed to the wave input devices first, then the
// callbacks are mixed, the time taken is measured, and the meters read the final output, including
// the silence of an overloaded block.
void DeviceManager::processBlock (const float* const* inputs, int numInputs,
                                  float* const* outputs, int numOutputs, int numSamples,
                                  const juce::AudioIODeviceCallbackContext& context)
{
    auto started = juce::Time::getHighResolutionTicks();

    // The outputs may hold old data, and nothing else fills them when the lock is taken or there
    // are no callbacks. Inactive channels can be null.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    {
        // Only tried, never waited for: a block during a list change is silent, but the audio
        // thread is not held up by another thread.
        const juce::ScopedTryLock sl (callbackLock);

        if (sl.isLocked())
        {
            for (auto& w : waveInputs)
                if (w != nullptr)
                    w->processDeviceInput (inputs, numInputs, numSamples);

            auto chans = std::min (numOutputs, scratch.getNumChannels());

            // A block longer than the scratch buffer runs no callback at all, the first included,
            // and stays silent.
            for (int i = 0; i < engineCallbacks.size() && numSamples <= scratch.getNumSamples(); ++i)
            {
                auto* cb = engineCallbacks.getUnchecked (i);

                if (i == 0)
                {
                    // The first callback writes straight to the device's buffers, which saves a
                    // copy when it is the only one. Later ones write to scratch and are added,
                    // because a callback may overwrite its outputs rather than add to them.
                    cb->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
                    continue;
                }

                cb->audioDeviceIOCallbackWithContext (inputs, numInputs, scratch.getArrayOfWritePointers(), chans, numSamples, context);

                for (int ch = 0; ch < chans; ++ch)
                    if (outputs[ch] != nullptr)
                        juce::FloatVectorOperations::add (outputs[ch], scratch.getReadPointer (ch), numSamples);
            }
        }
    }

    auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
    // The share of the block's playing time that was used: 0.005 s for 512 samples at 48000 Hz is
    // about 0.47, and 1 means no time was left.
    auto share = seconds * deviceSampleRate / std::max (1, numSamples);
    auto smoothed = cpuUsage.load() * 0.8 + share * 0.2;
    // Rises at once and falls slowly. From 0.2, a share of 0.9 smooths to 0.34 and so 0.9 is
    // stored; from 0.5, a share of 0.25 stores 0.45.
    cpuUsage.store (std::max (smoothed, share));

    statsTotal.store (statsTotal.load() + seconds);
    statsMax.store (std::max (statsMax.load(), seconds));
    statsCount.fetch_add (1);

    // A block that took too long is not played: silence beats a stuttering mix.
    if (share > cpuOverloadThreshold.load())
    {
        // The callbacks have already run and moved on, so just this block's sound is lost, not its
        // time.
        overloadedBlocks.fetch_add (1);

        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    }

    // What the device plays, for the output ports' meters.
    detail::measureWaveOutputs (*this, outputs, numOutputs, numSamples);
}

//==============================================================================
void DeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildWaveDeviceLists();
    sendChangeMessage();
}

juce::String DeviceManager::aliasKey (const InputDevice& d) const
{
    // The kind is part of the key, so a MIDI and a wave input of the same name keep separate
    // aliases. Outputs use "deviceAlias_out_" instead.
    return "deviceAlias_" + juce::String (d.isMidi() ? "midi_" : "wave_") + d.getName();
}

void DeviceManager::storeAlias (InputDevice& d)
{
    auto& storage = propertyStorage;
    auto alias = d.getAlias();

    // An alias equal to the device's name is no alias, so its stored entry is removed.
    if (alias == d.getName())
        storage.removeProperty (aliasKey (d));
    else
        storage.setProperty (aliasKey (d), alias);
}

// Called after anything that may have changed the device; the key makes repeated calls cheap. With
// no device the names are empty and the lists become empty too.
void DeviceManager::rebuildWaveDeviceLists()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    juce::StringArray inNames, outNames;
    juce::BigInteger activeIns, activeOuts;

    if (device != nullptr)
    {
        inNames = device->getInputChannelNames();
        outNames = device->getOutputChannelNames();
        activeIns = device->getActiveInputChannels();
        activeOuts = device->getActiveOutputChannels();
    }

    // Type, device, channel names and active channels as one text. Switching a single channel
    // changes the bit string, for example "11" to "1", and so causes a rebuild.
    auto key = (device != nullptr ? device->getTypeName() + "/" + device->getName() : juce::String())
                 + "|" + inNames.joinIntoString (",") + "|" + activeIns.toString (2)
                 + "|" + outNames.joinIntoString (",") + "|" + activeOuts.toString (2);

    if (key == lastDeviceKey)
        return;

    lastDeviceKey = key;

    // Pairs of active channels; a device keeps its object (and settings) while its
    // name stays.
    juce::Array<std::shared_ptr<WaveInputDevice>> ins;

    for (int ch = 0; ch < inNames.size(); ch += 2)
    {
        // Of five channels, 0 and 1 and then 2 and 3 form pairs, and channel 4 stands alone under
        // its own name.
        auto stereo = ch + 1 < inNames.size();
        auto name = stereo ? makeChannelPairName (inNames[ch], inNames[ch + 1]) : inNames[ch];

        if (! activeIns[ch])
        {
            ins.add (nullptr);      // an empty slot keeps the indices of the others
            continue;
        }

        auto right = stereo && activeIns[ch + 1] ? ch + 1 : -1;
        // The channels are part of the key, so a pair whose right channel is switched off (right
        // is -1) is a different object from the full pair. The map keeps its objects when a device
        // goes, and they return with their settings when it comes back.
        auto& existing = knownWaveInputs[name + "|" + juce::String (ch) + "|" + juce::String (right)];

        if (existing == nullptr)
        {
            existing = std::make_shared<WaveInputDevice> (*this, name, ch, right);
            existing->alias = propertyStorage.getProperty (aliasKey (*existing)).toString();
        }

        ins.add (existing);
    }

    std::vector<WaveOutputDevice> outs;

    for (int ch = 0; ch < outNames.size(); ch += 2)
    {
        WaveOutputDevice o;
        auto stereo = ch + 1 < outNames.size();
        o.name = stereo ? makeChannelPairName (outNames[ch], outNames[ch + 1]) : outNames[ch];
        o.leftChannel = ch;
        o.rightChannel = stereo ? ch + 1 : -1;
        // Unlike inputs, inactive outputs stay in the list and are marked as not enabled.
        o.enabled = activeOuts[ch];
        o.alias = propertyStorage.getProperty ("deviceAlias_out_" + o.name).toString();
        outs.push_back (o);
    }

    {
        const juce::ScopedLock sl (callbackLock);
        // The audio thread sees either the old list or the new one. The old list leaves with ins
        // at the end of the function, outside the lock.
        std::swap (waveInputs, ins);
    }

    // Replaces the elements, so pointers given out by getWaveOutputDevice and findWaveOutputDevice
    // must not be kept across a rebuild.
    waveOutputs = std::move (outs);
    sendChangeMessage();
}

const WaveOutputDevice* DeviceManager::getWaveOutputDevice (int index) const
{
    return juce::isPositiveAndBelow (index, (int) waveOutputs.size()) ? &waveOutputs[(size_t) index] : nullptr;
}

const WaveOutputDevice* DeviceManager::findWaveOutputDevice (const juce::String& nameOrAlias) const
{
    // Names are searched in full before aliases, so an alias that equals another output's real
    // name cannot hide that output.
    for (auto& o : waveOutputs)
        if (o.name == nameOrAlias)
            return &o;

    for (auto& o : waveOutputs)
        if (o.alias.isNotEmpty() && o.alias == nameOrAlias)
            return &o;

    return nullptr;
}

void DeviceManager::setWaveOutputAlias (int index, const juce::String& alias)
{
    if (! juce::isPositiveAndBelow (index, (int) waveOutputs.size()))
        return;

    auto& o = waveOutputs[(size_t) index];
    // Spaces around the alias are dropped, and an alias equal to the name is stored as empty,
    // which findWaveOutputDevice skips.
    o.alias = alias.trim() == o.name ? juce::String() : alias.trim();
    propertyStorage.setProperty ("deviceAlias_out_" + o.name, o.alias);
}

//==============================================================================
std::shared_ptr<MidiInputDevice> DeviceManager::findMidiInDevice (const juce::String& name) const
{
    for (auto& m : midiInputs)
        if (m->getName() == name)
            return m;

    return {};
}

// Returns the reason on failure and an empty string on success. Names must be unique among all
// MIDI inputs, because findMidiInDevice returns the first match.
juce::String DeviceManager::createVirtualMidiDevice (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A virtual MIDI input needs a name";

    if (findMidiInDevice (name) != nullptr)
        return "There is already a MIDI input called \"" + name + "\"";

    midiInputs.add (std::make_shared<VirtualMidiInputDevice> (*this, name));
    sendChangeMessage();
    return {};
}

void DeviceManager::deleteVirtualMidiDevice (const juce::String& name)
{
    for (int i = midiInputs.size(); --i >= 0;)
    {
        // The type check keeps a physical input of the same name from being removed.
        if (dynamic_cast<VirtualMidiInputDevice*> (midiInputs[i].get()) != nullptr && midiInputs[i]->getName() == name)
        {
            midiInputs.remove (i);
            sendChangeMessage();
        }
    }
}

// Builds new lists beside the old ones and reuses the objects of devices still present, matched by
// identifier, so that their settings and the pointers to them survive. Devices that have gone are
// left out.
void DeviceManager::rescanMidiDeviceList()
{
    juce::Array<std::shared_ptr<MidiInputDevice>> ins { allMidiIns };

    for (auto& info : juce::MidiInput::getAvailableDevices())
    {
        std::shared_ptr<MidiInputDevice> existing;

        for (auto& m : midiInputs)
            if (m->identifier == info.identifier)
                existing = m;

        ins.add (existing != nullptr ? existing : std::make_shared<PhysicalMidiInputDevice> (*this, info));
    }

    // Virtual inputs are not in the system's list and would be lost without this.
    for (auto& m : midiInputs)
        if (dynamic_cast<VirtualMidiInputDevice*> (m.get()) != nullptr)
            ins.add (m);

    std::vector<std::unique_ptr<MidiOutputDevice>> outs;

    for (auto& info : juce::MidiOutput::getAvailableDevices())
    {
        std::unique_ptr<MidiOutputDevice> existing;

        for (auto& o : midiOutputs)
            if (o != nullptr && o->info.identifier == info.identifier)
                existing = std::move (o);

        outs.push_back (existing != nullptr ? std::move (existing) : std::make_unique<MidiOutputDevice> (*this, info));
    }

    // Entries reused above were moved from and are now null. Of the rest, outputs added by the
    // program are kept, though the system does not list them.
    for (auto& o : midiOutputs)
        if (o != nullptr && std::find (programOutputs.begin(), programOutputs.end(), o.get()) != programOutputs.end())
            outs.push_back (std::move (o));

    midiInputs = std::move (ins);

    {
        const juce::ScopedLock sl (midiOutputLock);
        std::swap (midiOutputs, outs);
        publishSyncOutputs();
    }

    // After the swap this holds the outputs that have gone. They are deleted here, once the new
    // list is published and the lock is free, so closing them does not hold up the sync sender.
    outs.clear();
    sendChangeMessage();
}

void DeviceManager::addMidiOutputDevice (std::unique_ptr<MidiOutputDevice> o)
{
    if (o == nullptr)
        return;

    // The plain pointer is just for recognising the output in rescanMidiDeviceList; midiOutputs
    // owns it.
    programOutputs.push_back (o.get());

    {
        const juce::ScopedLock sl (midiOutputLock);
        midiOutputs.push_back (std::move (o));
        publishSyncOutputs();
    }

    // Sync messages are sent by this timer, which is not yet running if the output is added before
    // initialise.
    if (! syncSender.isTimerRunning())
        syncSender.startTimer (1);

    sendChangeMessage();
}

// Call with midiOutputLock held, after midiOutputs has changed and before removed outputs are
// deleted. On return the audio thread no longer uses the previous list or its outputs.
void DeviceManager::publishSyncOutputs()
{
    auto fresh = std::make_unique<std::vector<MidiOutputDevice*>>();

    for (auto& o : midiOutputs)
        if (o != nullptr)
            fresh->push_back (o.get());

    // Both sides store their own flag or pointer before they read the other's, so
    // once the audio thread is seen outside, it reads the new list from then on.
    syncOutputs.store (fresh.get(), std::memory_order_seq_cst);

    // The audio thread may have read the old pointer just before the store, in which case its flag
    // is up and we wait. If it raises the flag later, it reads the new pointer, and waiting is
    // merely harmless.
    while (audioThreadInSyncOutputs.load (std::memory_order_seq_cst))
        std::this_thread::yield();

    // The previous list is freed by this assignment, so it must come after the wait.
    publishedSyncOutputs = std::move (fresh);
}

// Called on the audio thread, which takes no lock here. The flag must go up before the pointer is
// read; the other way round, publishSyncOutputs could see no flag and free the list in between.
void DeviceManager::generateMidiSync (const MidiSyncBlock& block) noexcept
{
    audioThreadInSyncOutputs.store (true, std::memory_order_seq_cst);

    if (auto* outputs = syncOutputs.load (std::memory_order_seq_cst))
        for (auto* o : *outputs)
            o->generateSync (block);

    // Release order makes all use of the list above visible as finished to the thread that sees
    // the flag down.
    audioThreadInSyncOutputs.store (false, std::memory_order_release);
}

void DeviceManager::SyncSender::hiResTimerCallback()
{
    auto now = juce::Time::getMillisecondCounterHiRes();
    // Keeps the outputs alive and the list unchanged while it is walked; this runs on the timer's
    // own thread every millisecond.
    const juce::ScopedLock sl (owner.midiOutputLock);

    for (auto& o : owner.midiOutputs)
        if (o != nullptr && o->isEnabled())
            o->sendDueSyncMessages (now);
}

void DeviceManager::handleMachineControl (juce::MidiMessage::MidiMachineControlCommand command)
{
    if (machineControlHandler != nullptr)
        machineControlHandler (command);
}

void DeviceManager::handleTimecode (const MidiTimecodePosition& place)
{
    if (timecodeHandler != nullptr)
        timecodeHandler (place);
}

juce::Array<std::shared_ptr<InputDevice>> DeviceManager::getAllInputDevices() const
{
    juce::Array<std::shared_ptr<InputDevice>> all;

    // The empty slots of inactive pairs are left out, so an index in this list is not an index
    // into waveInputs.
    for (auto& w : waveInputs)
        if (w != nullptr)
            all.add (w);

    for (auto& m : midiInputs)
        all.add (m);

    return all;
}

} // namespace engine
