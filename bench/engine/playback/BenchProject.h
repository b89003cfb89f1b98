#pragma once

// What every playback benchmark stands on: an engine with no devices and the limits
// of a large project, its settings and media in a temporary folder of its own, and
// an empty Edit to fill. Message thread.

#include "engine/model/Edit.h"
#include "tests/support/EngineStorage.h"

namespace benchproject
{
struct HeadlessBehaviour : public engine::EngineBehaviour
{
    explicit HeadlessBehaviour (int numCpus) : cpus (numCpus) {}

    bool autoInitialiseDeviceManager() override     { return false; }
    engine::EditLimits getEditLimits() override     { return { 1000, 10000, 16, 64, 16 }; }

    // The benchmark's own count, else TOLVA_BENCH_AUDIO_CPUS, else the engine's choice.
    int getNumberOfCPUsToUseForAudio() override
    {
        if (cpus > 0)
            return cpus;

        auto n = juce::SystemStats::getEnvironmentVariable ("TOLVA_BENCH_AUDIO_CPUS", {}).getIntValue();
        return n > 0 ? n : engine::EngineBehaviour::getNumberOfCPUsToUseForAudio();
    }

    const int cpus;
};

/** The engine and an Edit without tracks; the folder goes with it. */
struct EmptyProject
{
    explicit EmptyProject (const juce::String& folderName, int numCpus = 0)
        : folder (juce::File::createTempFile (folderName)),
          engine (testsupport::engineStorage ("TolvaBench", folder.getChildFile ("settings")),
                  std::make_unique<engine::UIBehaviour>(), std::make_unique<HeadlessBehaviour> (numCpus))
    {
        folder.createDirectory();
        edit = engine::Edit::createEmptyEdit (engine);

        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);
    }

    ~EmptyProject()
    {
        edit.reset();
        folder.deleteRecursively();
    }

    // The message manager comes first: the engine starts timers as it is made.
    struct MessageManagerFirst { MessageManagerFirst() { juce::MessageManager::getInstance(); } } messageManager;
    juce::File folder;
    engine::Engine engine;
    std::unique_ptr<engine::Edit> edit;
};

/** A stereo 24-bit 44.1 kHz file of white noise between -amplitude and +amplitude. */
inline void writeNoise (const juce::File& f, double seconds, juce::Random& random, float amplitude)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * 44100.0));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);

    juce::WavAudioFormat wav;
    auto stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
    stream.release();
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

/** With TOLVA_BENCH_OUTPUT naming a folder, a render is kept there as a 32-bit
    float WAV called `name`, so that two builds' renders can be compared to the bit. */
inline void keepRenderIfAsked (const juce::AudioBuffer<float>& b, double sampleRate, const juce::String& name)
{
    auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVA_BENCH_OUTPUT", {});

    if (folder.isEmpty())
        return;

    auto f = juce::File (folder).getChildFile (name.replaceCharacter ('/', '_') + ".wav");
    f.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), sampleRate, (unsigned) b.getNumChannels(), 32, {}, 0));
    stream.release();

    if (w != nullptr)
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
} // namespace benchproject
