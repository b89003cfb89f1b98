#pragma once

// A Session on an engine of its own that knows the real channel-count
// processor and the outside-instrument host (the other built-in types stand
// in), so that what the routing builds is rendered and measured.

#include "tests/session/SessionTestEngine.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"

#include "engine/render/Renderer.h"
#include "tests/support/Measure.h"

class RoutingTest : public SessionTest
{
public:
    static constexpr double rate = 48000.0;

    static engine::Engine& getRoutingEngine()
    {
        struct Headless : public engine::EngineBehaviour
        {
            bool autoInitialiseDeviceManager() override     { return false; }
            int getNumberOfCPUsToUseForAudio() override     { return 1; }
        };
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("routing-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaRoutingTests", folder.file),
                                 std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            manager.createBuiltInType<TolvaChannelsPlugin>();
            manager.createBuiltInType<TolvaInstrumentPlugin>();
            for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

    std::unique_ptr<Session> newRoutingSession() { return std::make_unique<Session> (getRoutingEngine()); }

    /** Writes a buffer as a 32-bit float WAV in the test's scratch folder. */
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& b)
    {
        auto f = scratch.getFile().getChildFile (name + ".wav");
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(), 32, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return {};
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    /** A constant level on each channel, for a second. */
    juce::File writeLevels (const juce::String& name, std::vector<float> levels)
    {
        juce::AudioBuffer<float> b ((int) levels.size(), (int) rate);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), levels[(size_t) ch], b.getNumSamples());
        return writeWav (name, b);
    }

    static void addClip (engine::AudioTrack& track, const juce::File& file)
    {
        engine::insertWaveClip (track, file.getFileNameWithoutExtension(), file,
                                engine::ClipPosition { engine::TimeRange (0.0, 1.0), 0.0 }, false);
    }

    static juce::AudioBuffer<float> render (Session& s, double seconds = 0.25)
    {
        engine::Renderer::Parameters p (s.getEdit());
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 256;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** The level of one output channel in the middle of the render (0 past its last channel). */
    static float levelAt (const juce::AudioBuffer<float>& b, int channel)
    {
        return channel < b.getNumChannels() ? b.getSample (channel, b.getNumSamples() / 2) : 0.0f;
    }

    static float dbToGain (float db) { return juce::Decibels::decibelsToGain (db, -1000.0f); }
};
