#pragma once

// The inserts tests' Session: an engine of its own on which the channel strip
// and the channel-count processor are the real ones, so what the settings do is
// heard, with a noise source to play on an insert and render.

#include "tests/session/SessionTestEngine.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/render/Renderer.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

struct Headless : ProgramMasterLimit
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};

/** The Session tests' set-up with an engine of its own, on which the strip and
    the channel-count processor are the real ones, so what they do is heard. */
class InsertsTest : public SessionTest
{
public:
    static engine::Engine& getRealStripEngine()
    {
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("session-inserts-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaSessionInsertsTests", folder.file),
                                 std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            manager.createBuiltInType<TolvaStripPlugin>();
            manager.createBuiltInType<TolvaChannelsPlugin>();
            for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

protected:
    static constexpr double rate = 48000.0;
    juce::AudioBuffer<float> source = testsignals::whiteNoise ((int) rate / 2, 0.25f, 2, 23);

    std::unique_ptr<Session> makeSession() { return std::make_unique<Session> (getRealStripEngine()); }

    /** The source as a clip on the insert's own track. */
    void playSourceOn (Session& s, int insert)
    {
        auto file = scratch.getFile().getChildFile ("source.wav");
        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
            w->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        }
        auto* track = s.getMixer().getInsertTrack (insert);
        ASSERT_NE (track, nullptr);
        engine::ClipPosition pos { engine::TimeRange::withLength (0.0, source.getNumSamples() / rate), 0.0 };
        track->insertWaveClip ("source", file, pos, false);
    }

    juce::AudioBuffer<float> render (Session& s, juce::AudioChannelSet layout = juce::AudioChannelSet::stereo())
    {
        engine::Renderer::Parameters p (s.getEdit());
        p.channelLayout = layout;
        p.time = { 0.0, source.getNumSamples() / rate };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** How far one rendered channel is from gain times the source's channel. */
    double nullAgainstSource (const juce::AudioBuffer<float>& out, int channel, float gain)
    {
        juce::AudioBuffer<float> got (1, source.getNumSamples()), expected (1, source.getNumSamples());
        got.copyFrom (0, 0, out, channel, 0, source.getNumSamples());
        expected.copyFrom (0, 0, source, channel, 0, source.getNumSamples());
        expected.applyGain (gain);
        return measure::nullTestDb (got, expected);
    }

    static float peakAfter (const juce::AudioBuffer<float>& out, int start)
    {
        float p = 0.0f;
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = start; i < out.getNumSamples(); ++i)
                p = std::max (p, std::abs (out.getSample (c, i)));
        return p;
    }

    static int undoSteps (Session& s) { return (int) s.getUndo().getUndoEntries().size(); }
};
