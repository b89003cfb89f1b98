#pragma once

#include <gtest/gtest.h>
#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"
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
    juce::File recordings;
};

/** Remembers what the engine would have shown the user. */
struct TestUIBehaviour : public engine::UIBehaviour
{
    void showWarningMessage (const juce::String& m) override            { warnings.add (m); }
    engine::Edit* getCurrentlyFocusedEdit() override                    { return focusedEdit; }
    juce::StringArray warnings;
    engine::Edit* focusedEdit = nullptr;
};

/** An engine whose transports play through the device manager, and an Edit. */
struct DeviceFixture : public ::testing::Test
{
    DeviceFixture();
    ~DeviceFixture() override;

    /** Opens the null device (eight inputs and outputs) through the device manager. */
    void openNullDevice (int inputLatency = 0, int outputLatency = 0, int numOutputs = 8);
    engine::graph::NullAudioDevice* nullDevice() const;

    /** Runs the message loop until the condition holds or the time is up. */
    static bool runUntil (const std::function<bool()>&, int timeoutMs);
    static void runFor (int ms);

    /** The next numSamples the device plays. */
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
