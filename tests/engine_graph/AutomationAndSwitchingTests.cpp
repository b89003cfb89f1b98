// Automation that lands on its sample, and switches (mute, solo) that do not click.

#include "GraphTestSupport.h"
#include "engine/graph/PluginNode.h"

using namespace engine;
using namespace graphtest;

namespace
{
juce::AudioBuffer<float> constant (int numSamples, float value, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

    return b;
}

struct StepCase
{
    int stepSample;         // where the level automation steps from 1 to 0.25
    int blockSize;          // the render's block size
};

struct AutomationStep : public GraphFixture, public ::testing::WithParamInterface<StepCase> {};
}

// A step between two points at one time: with the block split at automation points
// the new value starts exactly at its sample (granularity: one sample), wherever it
// falls in a block.
TEST_P (AutomationStep, GainStepOfABuiltInPluginLandsOnItsSample)
{
    auto c = GetParam();
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.8f)), 0.0, 1.0);
    auto* p = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (p, nullptr);

    auto stepTime = c.stepSample / rate;
    p->level->getCurve().addPoint (0.0, 1.0f, 0.0f);
    p->level->getCurve().addPoint (stepTime, 1.0f, 0.0f);
    p->level->getCurve().addPoint (stepTime, 0.25f, 0.0f);

    Renderer::Parameters params (*edit);
    params.time = { 0.0, 0.5 };
    params.blockSizeForAudio = c.blockSize;
    params.numWorkerThreads = 0;
    auto out = Renderer::renderToBuffer (params);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (out.getSample (ch, c.stepSample - 1), 0.8f);
        EXPECT_FLOAT_EQ (out.getSample (ch, c.stepSample), 0.2f);
        EXPECT_FLOAT_EQ (out.getSample (ch, 0), 0.8f);
        EXPECT_FLOAT_EQ (out.getSample (ch, out.getNumSamples() - 1), 0.2f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, AutomationStep, ::testing::Values (
    StepCase { 5000, 512 },     // inside a block
    StepCase { 1024, 512 },     // on a block boundary
    StepCase { 1023, 512 },     // the last sample of a block
    StepCase { 777, 64 }));

// While a curve moves, the plug-in runs on pieces of at most 32 samples, each at the
// curve's value at its start: a ramp from 1 to 0 over 0.1 s follows the line to
// within one piece's worth of change.
TEST_F (GraphFixture, MovingAutomationIsFollowedWithinThirtyTwoSamples)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 1.0f)), 0.0, 1.0);
    auto* p = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (p, nullptr);
    p->level->getCurve().addPoint (0.1, 1.0f, 0.0f);
    p->level->getCurve().addPoint (0.2, 0.0f, 0.0f);

    auto out = render (0.0, 0.3);
    auto rampSamples = 0.1 * rate;
    auto perPiece = (float) (PluginNode::maxMovingRunLength / rampSamples);
    float worst = 0.0f;

    for (int i = 4410; i < 8820; ++i)
    {
        auto ideal = 1.0f - (float) ((i - 4410) / rampSamples);
        worst = std::max (worst, std::abs (out.getSample (0, i) - ideal));
    }

    EXPECT_LE (worst, perPiece + 1.0e-5f);
    EXPECT_GT (worst, 0.0f);    // stepped in pieces, not per block: the error is below one piece
    EXPECT_FLOAT_EQ (out.getSample (0, 4000), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 9000), 0.0f);
}
