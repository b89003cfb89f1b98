#pragma once

#include <gtest/gtest.h>
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Edit.h"
#include "engine/render/FreezeRender.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/render/Renderer.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

namespace freezetest
{

/** A plug-in with a cost the tests can see: out = in * gain, delayed by "latency"
    samples (reported), counting the blocks it processes. */
class CountingGainPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    explicit CountingGainPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~CountingGainPlugin() override {}

    static juce::ValueTree create (float gain, int latency = 0);

    juce::String getPluginType() override           { return xmlTypeName; }
    double getLatencySeconds() override             { return latency() / getSampleRate(); }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    std::atomic<int> blocksProcessed { 0 };

private:
    int latency() const                             { return state.getProperty ("latency", 0); }
    float gain = 1.0f;
    juce::AudioBuffer<float> delay;
    int pos = 0;
};

/** Collects what the engine writes to the log (its warnings, too) while it is alive. */
struct CapturedLog : public juce::Logger
{
    CapturedLog()           { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override    { lines.add (m); }
    juce::StringArray lines;
};

struct HeadlessBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
    engine::EditLimits getEditLimits() override     { return { 1000, 10000, 16, 64, 16 }; }
};

juce::File makeTempFolder (const juce::String& name);

/** An engine with private settings, an empty Edit and freezing installed. */
struct EditFixture : public ::testing::Test
{
    EditFixture();
    ~EditFixture() override;

    static constexpr double rate = 44100.0;

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>&, double sampleRate = rate);
    engine::AudioTrack* addTrack (const juce::String& name);
    engine::WaveAudioClip* addClip (engine::AudioTrack&, const juce::File&, double start, double length);
    engine::Plugin* addPlugin (engine::Track&, const juce::ValueTree& state, int index = -1);

    /** The Edit rendered offline (stereo, no worker threads). */
    juce::AudioBuffer<float> render (double start, double end);

    /** Plays the Edit through a playback context run by hand for `seconds`; `setUp`
        may set a loop before it starts. */
    juce::AudioBuffer<float> play (double fromSeconds, double seconds, int blockSize = 512,
                                   std::function<void (engine::graph::EditPlaybackContext&)> setUp = {});

    juce::File folder;
    engine::Engine engine;
    std::unique_ptr<engine::Edit> edit;
};

} // namespace freezetest
