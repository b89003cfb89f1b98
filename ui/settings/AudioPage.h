#pragma once

// The "Audio" page: the driver type, device, sample rate and buffer size of
// the workstation's one audio device, its latency, the driver's own panel and
// a test tone; how many threads play audio and the device policies; and every
// input and output port of the open device with a switch, a live meter and
// a name the tracks show. On Linux the driver types are JUCE's ALSA and
// JACK (and the engine's device without hardware); the shared, exclusive and
// loopback modes some systems offer are ALSA's "default" device, its hw:
// devices and the system-sound input, all chosen in the device list.
//
// Every setup the page opens becomes the user's chosen device, which the
// audio device guard brings back after a drop. Message thread.

#include "engine/util/LevelMeasurer.h"
#include "ui/settings/SettingsForm.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace engine
{
class DeviceManager;
class PluginManager;
} // namespace engine

class AudioPage final : public Page,
                        private juce::ChangeListener,
                        private juce::Timer
{
public:
    // The plug-in manager may be null (the safe-scanning switch then shows off and does nothing).
    AudioPage (engine::DeviceManager&, engine::PluginManager*);
    ~AudioPage() override;

    struct PortRow
    {
        juce::String shownName, name;
        int index = 0;          // among the engine's wave inputs or outputs
        bool enabled = true, isInput = true;
        engine::LevelMeasurer* measurer = nullptr;
        std::unique_ptr<engine::LevelMeasurer::Client> client;
        float shownLevel = 0.0f;
        juce::Rectangle<int> switchSquare, nameArea;
    };

    int getPreferredHeight() override;
    void refresh() override;
    juce::StringArray rowTexts() const override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The buffer sizes a device offering these shows: those of 64 ... 2048 it has, else its first six.
    static juce::Array<int> offeredBufferSizes (const juce::Array<int>& available);
    // 48000 reads "48 000 Hz", 44100 "44100 Hz".
    static juce::String rateText (double rate);
    // One less than the physical cores, within 1 and the logical processors.
    static int automaticThreadCount();
    // "audio.threads" when above 0 (at most the logical processors), else automatic.
    static int threadCount();

    // For tests: the controls and what the page shows.
    Segmented& getDriverTypes() noexcept { return driverType; }
    Segmented& getBufferSizes() noexcept { return bufferSize; }
    juce::ComboBox& getDeviceBox() noexcept { return deviceBox; }
    juce::ComboBox& getRateBox() noexcept { return rateBox; }
    juce::TextButton& getTestToneButton() noexcept { return testTone; }
    Switch& getSeveralCores() noexcept { return severalCores; }
    Switch& getReleaseSwitch() noexcept { return releaseSwitch; }
    Switch& getSafeScanSwitch() noexcept { return safeScan; }
    Switch& getBiggerBuffer() noexcept { return biggerBuffer; }
    NumberBox& getThreadsBox() noexcept { return threads; }
    const std::vector<std::unique_ptr<PortRow>>& getInputRows() const noexcept { return inputRows; }
    const std::vector<std::unique_ptr<PortRow>>& getOutputRows() const noexcept { return outputRows; }
    double getInputLatencyMs() const noexcept { return inputLatencyMs; }
    double getOutputLatencyMs() const noexcept { return outputLatencyMs; }
    // "Opening <device>…", shown while the device opens on the device manager's thread.
    juce::String openingText();
    // Tells the user what a failed or partial open came to (warning or
    // information); an asynchronous message box unless replaced.
    std::function<void (const juce::String& text, bool warning)> onMessage;

    // A meter's next level from the one shown and the loudest level read since
    // the last tick: it shows the last 60 dB, rises at once and falls by at most
    // 0.05 (3 dB) a tick.
    static float nextShownLevel (float shown, float dB);

private:
    engine::DeviceManager& devices;
    engine::PluginManager* plugins;
    Segmented driverType, bufferSize;
    juce::StringArray typeNames;
    juce::ComboBox deviceBox, rateBox;
    juce::TextButton controlPanel { "Driver control panel" }, testTone { "Play test tone" };
    Switch severalCores, releaseSwitch, safeScan, biggerBuffer;
    NumberBox threads;
    juce::Array<int> bufferSizes;
    double inputLatencyMs = 0, outputLatencyMs = 0;
    int rightColumn = 520;
    std::vector<std::unique_ptr<PortRow>> inputRows, outputRows;
    juce::Rectangle<int> portArea;
    // The setups a choice is tried with, in order, and how far it has come;
    // awaitingOpen while the one tried opens on the device manager's thread.
    std::vector<juce::AudioDeviceManager::AudioDeviceSetup> attempts;
    int attempt = -1;
    juce::String attemptType, firstError;
    bool awaitingOpen = false;

    void setDeviceType (const juce::String& typeName);
    void chooseDevice (const juce::String& name);
    void applySetup (juce::AudioDeviceManager::AudioDeviceSetup);
    void openSetup (juce::AudioDeviceManager::AudioDeviceSetup);
    void tryNextSetup();
    void setupOpened();
    void tell (const juce::String& text, bool warning);
    void storeThreads (int n);
    void detachMeters();
    void rebuildRows();
    juce::AudioDeviceManager& juceDevices();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioPage)
};
