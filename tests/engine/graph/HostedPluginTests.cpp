// An outside VST3 (the gain fixture) in a track's chain, as the workstation hosts any.

#include "GraphTestSupport.h"
#include "engine/hosting/ExternalPlugin.h"

using namespace engine;
using namespace graphtest;

namespace
{
struct HostedPlugin : public GraphFixture
{
    HostedPlugin()
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (auto* vst3 = engine.getPluginManager().getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);

        if (! found.isEmpty())
            description = *found[0];
    }

    ExternalPlugin* addFixture (Track& t)
    {
        auto p = t.pluginList.insertPlugin (ExternalPlugin::create (description), -1);
        return dynamic_cast<ExternalPlugin*> (p.get());
    }

    static double rmsDb (const juce::AudioBuffer<float>& b, double from, double to)
    {
        juce::AudioBuffer<float> part (1, (int) ((to - from) * rate));
        part.copyFrom (0, 0, b, 0, (int) (from * rate), part.getNumSamples());
        return measure::toDecibels (measure::rms (part, 0));
    }

    juce::PluginDescription description;
};

// Normalised value of the fixture's gain (-24..+12 dB).
float gainValue (float dB)  { return (dB + 24.0f) / 36.0f; }
}

TEST_F (HostedPlugin, FixtureInAChainAppliesItsGain)
{
    ASSERT_TRUE (description.name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;
    auto* t = addTrack();
    addClip (*t, writeWav ("sine", testsignals::sine (1000.0, rate, 44100, 0.5f, 2)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();
    p->getAutomatableParameterByName ("Gain")->setParameter (gainValue (-6.0f), juce::sendNotification);

    auto out = render (0.0, 1.0);
    EXPECT_NEAR (rmsDb (out, 0.2, 0.8), measure::toDecibels (0.5 / std::sqrt (2.0)) - 6.0, 0.1);
}

TEST_F (HostedPlugin, AutomationReachesTheHostedInstanceDuringARender)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* t = addTrack();
    addClip (*t, writeWav ("sine", testsignals::sine (1000.0, rate, 44100, 0.5f, 2)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);

    auto gain = p->getAutomatableParameterByName ("Gain");
    gain->getCurve().addPoint (0.0, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (0.5, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (0.501, gainValue (-12.0f), 0.0f);

    auto out = render (0.0, 1.0);
    auto level = measure::toDecibels (0.5 / std::sqrt (2.0));
    EXPECT_NEAR (rmsDb (out, 0.1, 0.45), level, 0.1);
    EXPECT_NEAR (rmsDb (out, 0.6, 0.95), level - 12.0, 0.1);
}

// A hosted plug-in takes a parameter change at the start of a process call, so the
// block is split where the automation steps: the fixture's gain starts gliding (it
// smooths over 20 ms) on the step's own sample, not at the block's start or end.
TEST_F (HostedPlugin, AutomationStepReachesTheHostedInstanceOnItsSample)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.5f)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();

    const int stepSample = 5000;    // inside the block 4608..5119
    auto gain = p->getAutomatableParameterByName ("Gain");
    gain->getCurve().addPoint (0.0, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (stepSample / rate, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (stepSample / rate, gainValue (-12.0f), 0.0f);

    Renderer::Parameters params (*edit);
    params.time = { 0.0, 0.5 };
    params.blockSizeForAudio = 512;
    params.numWorkerThreads = 0;
    auto out = Renderer::renderToBuffer (params);

    for (int i = 4000; i < stepSample; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f, 1.0e-6f) << "changed before the step, at " << i;

    EXPECT_LT (out.getSample (0, stepSample + 1), 0.5f - 1.0e-5f) << "the glide starts on the step";
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.5f * juce::Decibels::decibelsToGain (-12.0f), 1.0e-3f);
}
