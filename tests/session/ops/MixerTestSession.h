#pragma once

// A Session on an engine whose channel strip and channel-count processor are
// the real ones, plus a keyed ducking plug-in, with steady levels played on
// inserts so that what the mixer does is read off the rendered master.

#include "tests/session/SessionTestEngine.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/render/Renderer.h"
#include "session/ops/SessionInserts.h"

#include <cmath>

/** A test plug-in that takes a side-chain key on inputs 3 and 4: each main
    sample is scaled by max (0, 1 - 2 |key|) of the same sample, so a steady key
    of 0.25 halves what passes. Without a key it passes the sound as it is. */
class KeyedDuckerPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "testKeyedDucker";

    explicit KeyedDuckerPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~KeyedDuckerPlugin() override {}

    juce::String getPluginType() override           { return xmlTypeName; }
    bool takesAudioInput() override                 { return true; }
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override
    {
        if (ins != nullptr)  *ins = { "L", "R", "Key L", "Key R" };
        if (outs != nullptr) *outs = { "L", "R" };
    }
    int getNumOutputChannelsGivenInputs (int) override { return 2; }
    void initialise (const engine::PluginInitialisationInfo&) override {}

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        if (b.getNumChannels() < 4)
            return;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = b.getWritePointer (ch, rc.bufferStartSample);
            const auto* k = b.getReadPointer (ch + 2, rc.bufferStartSample);
            for (int i = 0; i < rc.getNumSamples(); ++i)
                x[i] *= std::max (0.0f, 1.0f - 2.0f * std::abs (k[i]));
        }
    }
};

class MixerTest : public SessionTest
{
public:
    static engine::Engine& getMixerEngine()
    {
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("session-mixer-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        struct Headless : ProgramMasterLimit
        {
            bool autoInitialiseDeviceManager() override     { return false; }
            int getNumberOfCPUsToUseForAudio() override     { return 1; }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaSessionMixerTests", folder.file),
                                 std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            manager.createBuiltInType<TolvaStripPlugin>();
            manager.createBuiltInType<TolvaChannelsPlugin>();
            manager.createBuiltInType<KeyedDuckerPlugin>();
            for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

protected:
    static constexpr double rate = 48000.0;
    static constexpr int length = 12000;
    /** Where levels are read: after the strips' first-block ramps. */
    static constexpr int readAt = 9000;

    /** A Session with exactly `count` inserts, each with its track and strip. */
    std::unique_ptr<Session> makeSession (int count)
    {
        auto s = std::make_unique<Session> (getMixerEngine());
        while ((int) s->getModel().inserts.size() < count)
            s->getInserts().addInsert();
        EXPECT_GE ((int) s->getModel().inserts.size(), count);
        for (int n = 1; n <= count; ++n)
            EXPECT_NE (s->getMixer().getInsertStripPlugin (n), nullptr) << "insert " << n;
        s->clearUndoHistory();
        return s;
    }

    /** A steady level on both channels as a clip on the insert's own track. */
    void playLevelOn (Session& s, int insert, float level)
    {
        auto file = scratch.getFile().getChildFile ("level" + juce::String (level, 4) + ".wav");
        if (! file.existsAsFile())
        {
            juce::AudioBuffer<float> b (2, length);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), level, length);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
            ASSERT_NE (w, nullptr);
            w->writeFromAudioSampleBuffer (b, 0, length);
        }
        auto* track = s.getMixer().getInsertTrack (insert);
        ASSERT_NE (track, nullptr);
        engine::ClipPosition pos { engine::TimeRange::withLength (0.0, length / rate), 0.0 };
        track->insertWaveClip ("level", file, pos, false);
    }

    juce::AudioBuffer<float> render (Session& s)
    {
        engine::Renderer::Parameters p (s.getEdit());
        p.time = { 0.0, length / rate };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** The master's left level where the strips have settled. */
    float heard (Session& s)
    {
        auto out = render (s);
        EXPECT_GT (out.getNumSamples(), readAt);
        return out.getNumSamples() > readAt ? out.getSample (0, readAt) : 0.0f;
    }

    static float db (float dB)              { return juce::Decibels::decibelsToGain (dB, -200.0f); }
    static int undoSteps (Session& s)       { return (int) s.getUndo().getUndoEntries().size(); }

    static engine::AutomatableParameter* vcaParam (Session& s, int insert)
    {
        auto* strip = s.getMixer().getInsertStripPlugin (insert);
        return strip != nullptr ? strip->getAutomatableParameterByID ("vca").get() : nullptr;
    }
};
