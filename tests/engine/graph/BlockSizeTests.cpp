// What a project sounds like does not depend on the blocks it is run in: a render
// in long blocks, a render in short ones and live playback at any device block
// give the same samples, automation of the fader and of a hosted plug-in included.

#include "GraphTestSupport.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/graph/PluginNode.h"
#include "engine/playback/EditPlaybackContext.h"

using namespace engine;
using namespace graphtest;

namespace
{
struct BlockSizeCase
{
    const char* name;
    bool live;              // played through a playback context, else rendered
    int blockSize;
    double start;           // seconds; live playback always starts at 0
};

std::ostream& operator<< (std::ostream& os, const BlockSizeCase& c)
{
    return os << c.name;
}

/** A mix whose every automated part moves across the blocks: a stereo track through
    the gain fixture (its gain ramping, then stepping off the pieces' grid) and its
    fader (ramps both ways, a step, a flat stretch, a point between two samples), sent
    to a return; a mono track whose fader ramps on its own. */
struct BlockSizes : public GraphFixture, public ::testing::WithParamInterface<BlockSizeCase>
{
    BlockSizes()
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (auto* vst3 = engine.getPluginManager().getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);

        if (! found.isEmpty())
            description = *found[0];
    }

    void buildMix()
    {
        ASSERT_TRUE (description.name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;
        auto returns = addTrack ("return");
        addPlugin (*returns, AuxReturnPlugin::create (1));

        auto* stereo = addTrack ("stereo");
        addClip (*stereo, writeWav ("noise", testsignals::whiteNoise (44100, 0.5f, 2, 7)), 0.0, 1.0);
        auto hosted = stereo->pluginList.insertPlugin (ExternalPlugin::create (description), 0);
        auto* fixture = dynamic_cast<ExternalPlugin*> (hosted.get());
        ASSERT_NE (fixture, nullptr);
        ASSERT_NE (fixture->getAudioPluginInstance(), nullptr) << fixture->getLoadError();

        // The fixture's gain (-24..+12 dB over 0..1) starts and ends where it is set:
        // the fixture glides from the value it was prepared with, so every run
        // starts from the same one.
        auto gainParameter = fixture->getAutomatableParameterByName ("Gain");
        gainParameter->setParameter (0.6f, juce::sendNotification);

        auto& gain = gainParameter->getCurve();
        gain.addPoint (0.0, 0.6f, 0.0f);
        gain.addPoint (0.21, 0.9f, 0.0f);
        gain.addPoint (0.3331, 0.9f, 0.0f);
        gain.addPoint (0.3331, 0.4f, 0.0f);
        gain.addPoint (0.55, 0.6f, 0.0f);

        auto* fader = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*stereo, VolumeAndPanPlugin::create()));
        ASSERT_NE (fader, nullptr);
        auto& volume = fader->volParam->getCurve();
        const auto zeroDb = decibelsToVolumeFaderPosition (0.0f);
        volume.addPoint (0.0, 0.5f, 0.0f);
        volume.addPoint (0.1003, zeroDb, 0.0f);
        volume.addPoint (0.17, 0.3f, 0.0f);
        volume.addPoint (0.2345, 0.3f, 0.0f);
        volume.addPoint (0.2345, 0.8f, 0.0f);
        volume.addPoint (0.4, 0.8f, 0.0f);
        volume.addPoint (0.61, 0.45f, 0.0f);
        addPlugin (*stereo, AuxSendPlugin::create (1));

        auto* mono = addTrack ("mono");
        addClip (*mono, writeWav ("mono", testsignals::whiteNoise (44100, 0.5f, 1, 8)), 0.0, 1.0);
        auto* monoFader = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*mono, VolumeAndPanPlugin::create()));
        ASSERT_NE (monoFader, nullptr);
        auto& monoVolume = monoFader->volParam->getCurve();
        monoVolume.addPoint (0.05, 0.2f, 0.0f);
        monoVolume.addPoint (0.5, zeroDb, 0.0f);
    }

    juce::AudioBuffer<float> run (const BlockSizeCase& c, double length)
    {
        const auto numSamples = (int) std::llround (length * rate);

        if (c.live)
        {
            graph::EditPlaybackContext context (*edit);
            context.setAudioFormat (rate, c.blockSize, 2);
            return playLiveFromStart (context, numSamples, c.blockSize);
        }

        Renderer::Parameters p (*edit);
        p.time = { c.start, c.start + length };
        p.blockSizeForAudio = c.blockSize;
        p.numWorkerThreads = 0;
        return Renderer::renderToBuffer (p);
    }

    juce::PluginDescription description;
};

/** The first sample where the two differ, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int& channel)
{
    for (channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                return i;

    return -1;
}
}

// Every case against the renderer's blocks of 512 (from the same start): the same
// samples to the bit.
TEST_P (BlockSizes, TheMixIsTheSameInAnyBlockSize)
{
    auto c = GetParam();

    // What this checks is the sound; JUCE 7.0.5's VST3 host itself locks on the
    // audio thread (its parameter changes, the message thread's id).
    if (c.live)
        audiothreadguard::allowViolationsInThisTest ("JUCE's VST3 host locks while processing and setting parameters");

    buildMix();

    if (HasFatalFailure())
        return;

    const double length = 0.7;
    auto reference = run ({ "reference", false, 512, c.start }, length);
    auto got = run (c, length);

    ASSERT_EQ (got.getNumSamples(), reference.getNumSamples());
    ASSERT_EQ (got.getNumChannels(), reference.getNumChannels());
    EXPECT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 0.05f);

    int channel = 0;
    auto at = firstDifference (got, reference, channel);
    EXPECT_EQ (at, -1) << "channel " << channel << " differs from sample " << at << ": "
                       << (at >= 0 ? got.getSample (channel, at) : 0.0f) << " against "
                       << (at >= 0 ? reference.getSample (channel, at) : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, BlockSizes, ::testing::Values (
    BlockSizeCase { "render16", false, 16, 0.0 },
    BlockSizeCase { "render100", false, 100, 0.0 },
    BlockSizeCase { "render2048", false, 2048, 0.0 },
    BlockSizeCase { "render4096", false, 4096, 0.0 },
    BlockSizeCase { "render8192", false, 8192, 0.0 },
    // A start off the pieces' grid and off every block boundary of the reference.
    BlockSizeCase { "render33FromOffGrid", false, 33, 0.0123 },
    BlockSizeCase { "render2048FromOffGrid", false, 2048, 0.0123 },
    BlockSizeCase { "render4096FromOffGrid", false, 4096, 0.0123 },
    BlockSizeCase { "live1", true, 1, 0.0 },
    BlockSizeCase { "live7", true, 7, 0.0 },
    BlockSizeCase { "live31", true, 31, 0.0 },
    BlockSizeCase { "live64", true, 64, 0.0 },
    BlockSizeCase { "live480", true, 480, 0.0 },
    BlockSizeCase { "live512", true, 512, 0.0 },
    BlockSizeCase { "live4096", true, 4096, 0.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The renderer's own block (what a render takes unless told) is longer than a
// device's usual one, and a render in it is what blocks of 512 give.
TEST_F (BlockSizes, ARenderInTheRenderersOwnBlocksIsARenderInBlocksOf512)
{
    buildMix();

    if (HasFatalFailure())
        return;

    Renderer::Parameters defaults (*edit);
    EXPECT_GT (defaults.blockSizeForAudio, 512);

    defaults.time = { 0.0, 0.7 };
    defaults.numWorkerThreads = 0;
    auto got = Renderer::renderToBuffer (defaults);
    auto reference = run ({ "reference", false, 512, 0.0 }, 0.7);

    int channel = 0;
    EXPECT_EQ (firstDifference (got, reference, channel), -1) << "channel " << channel;
}
