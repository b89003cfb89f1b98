#pragma once

#include <gtest/gtest.h>
#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/hosting/Plugin.h"
#include "engine/playback/AudioOutput.h"
#include "engine/devices/NullAudioDevice.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include <functional>

namespace devicetest
{

juce::File makeTempFolder (const juce::String& name);

/** Opens no device by itself and records takes into a folder of the test's own. */
struct TestBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override                         { return false; }
    juce::File getDefaultFolderForAudioRecordings (engine::Edit&) override { return recordings; }
    engine::EditLimits getEditLimits() override                         { return limits; }
    juce::File recordings;
    /** The engine's own limits unless a test widens them (a Session's master list holds more). */
    engine::EditLimits limits;
};

/** Remembers what the engine would have shown the user. */
struct TestUIBehaviour : public engine::UIBehaviour
{
    void showWarningMessage (const juce::String& m) override            { warnings.add (m); }
    engine::Edit* getCurrentlyFocusedEdit() override                    { return focusedEdit; }
    juce::StringArray warnings;
    engine::Edit* focusedEdit = nullptr;
};

/** Delays what passes through it by the latency it reports ("latency" samples), so
    that the graph has a latency to make up for. */
class DelayPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    explicit DelayPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~DelayPlugin() override {}

    static juce::ValueTree create (int latencySamples);

    juce::String getPluginType() override       { return xmlTypeName; }
    double getLatencySeconds() override         { return latency() / getSampleRate(); }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

private:
    int latency() const                         { return state.getProperty ("latency", 0); }
    int delaySamples = 0;       // latency(), read on the message thread: the lookup takes the string pool's lock
    juce::AudioBuffer<float> line;
    int pos = 0;
};

/** An engine whose transports play through the device manager, and an Edit.

    The null device it opens is stepped: it runs only the blocks a test runs (with
    runBlocks, runBlocksUntil, captureOutput), at a sound card's pace, so that what a
    test reads between blocks does not depend on how the machine schedules it. */
struct DeviceFixture : public ::testing::Test
{
    DeviceFixture();
    ~DeviceFixture() override;

    /** Opens the stepped null device (eight inputs and outputs) through the device
        manager. A block that overruns its time is played as it is, not as silence: a
        busy machine must not change what a test hears. */
    void openNullDevice (int inputLatency = 0, int outputLatency = 0, int numOutputs = 8);
    engine::graph::NullAudioDevice* nullDevice() const;

    /** Runs this many blocks of the null device and waits for them. */
    void runBlocks (int numBlocks);
    /** Runs blocks one at a time until the condition holds; false if it did not
        within maxBlocks. */
    bool runBlocksUntil (const std::function<bool()>&, int maxBlocks = 4000);
    /** Blocks that cover this many seconds (rounded up). */
    int blocksFor (double seconds) const;

    /** Handles every message posted so far (an Edit's change, a device list's). */
    static void handlePendingMessages();
    /** Runs the message loop until the condition holds; the time-out only stops a
        test that would hang. For what other threads do by themselves (timers,
        MIDI), never for what the null device plays. */
    static bool runUntil (const std::function<bool()>&, int timeoutMs = 30000);

    /** Stops the Edit's transport. Stopping a recording waits for the audio side to
        pass two blocks; they run once the recording inputs have let go. */
    void stopTransport (bool discardRecordings = false);

    /** The next numSamples the device plays (it runs the blocks for them). */
    juce::AudioBuffer<float> captureOutput (int numSamples);

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>&, double sampleRate);
    engine::AudioTrack* addTrack (const juce::String& name);
    void addClip (engine::AudioTrack&, const juce::File&, double start, double end);

    juce::File settingsFolder, recordings;
    TestBehaviour* behaviour;
    TestUIBehaviour* ui;
    engine::Engine engine;
    engine::DeviceManager& devices;
    std::unique_ptr<engine::Edit> edit;
};

} // namespace devicetest
