// The loudness plug-in: it measures only what plays (never a stopped transport
// or a render), leaves the audio as it was, follows the master fader when asked
// and keeps its measurement across a change of channel count. Blocks run on a
// watched audio thread.

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "engine/model/Edit.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/support/EngineStorage.h"
#include "tests/support/Signals.h"

#include <cmath>

using builtintest::render;

namespace
{
// The test signals and the plug-in's preparation both use this rate, so lengths in seconds turn
// into whole samples: 5 s is 240000 of them.
constexpr double rate = 48000.0;

/** A 1 kHz sine at -20 dBFS on every channel: -20 LUFS in stereo. */
juce::AudioBuffer<float> tone (double seconds, int channels = 2)
{
    // An amplitude of 0.1 peaks at -20 dBFS. A sine's mean power lies 3 dB below its peak, and
    // summing two equal channels adds those 3 dB back, hence -20 in stereo.
    return testsignals::sine (1000.0, rate, (int) (seconds * rate), 0.1f, channels);
}

/** Plays the buffer through the plug-in the way the graph does while the
    transport runs (or not), then lets the message side take the blocks. */
void play (TolvaLoudnessPlugin& p, juce::AudioBuffer<float> audio, bool playing = true, bool rendering = false,
           bool initialise = false)
{
    engine::PluginInitialisationInfo info;
    info.sampleRate = rate;
    info.blockSizeSamples = 512;
    // Tests whose fixture has already prepared the plug-in leave this off, so successive calls
    // carry on with one measurement. It runs before the audio-thread scope opens, so preparing is
    // not watched.
    if (initialise)
        p.baseClassInitialise (info);

    // The scope lasts to the end of the function. The buffer came in by value, so the copy was
    // made before the watch began and the caller's audio is untouched.
    audiothreadguard::AudioThreadScope audioThread;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferStartSample = start;
        // The last block may be short: 240000 samples make 468 blocks of 512 and one of 384.
        // Without the minimum it would reach past the buffer's end.
        rc.bufferNumSamples = std::min (512, audio.getNumSamples() - start);
        rc.isPlaying = playing;
        rc.isRendering = rendering;
        p.applyToBuffer (rc);
    }
}

struct LoudnessPlugin : public ::testing::Test
{
    // Declared before the plug-in, so it is destroyed after it.
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<TolvaLoudnessPlugin> plugin;

    void SetUp() override
    {
        host.registerTypes<TolvaLoudnessPlugin>();
        plugin = host.make<TolvaLoudnessPlugin>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer unchecked.
        ASSERT_NE (plugin, nullptr);
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = 512;
        plugin->baseClassInitialise (info);
    }
};
} // namespace

TEST_F (LoudnessPlugin, IsAMeterThatLeavesTheAudioAsItWas)
{
    EXPECT_EQ (plugin->getName(), "Loudness");
    EXPECT_EQ (plugin->getShortName (4), "LUFS");
    EXPECT_EQ (plugin->getSelectableDescription(), "Tolva Loudness");
    EXPECT_EQ (plugin->getPluginType(), "tolvaLoudness");
    EXPECT_TRUE (plugin->takesAudioInput());
    EXPECT_FALSE (plugin->takesMidiInput());
    EXPECT_FALSE (plugin->isSynth());
    EXPECT_FALSE (plugin->producesAudioWhenNoAudioInput());
    EXPECT_EQ (plugin->getNumOutputChannelsGivenInputs (6), 6);
    EXPECT_EQ (plugin->getNumAutomatableParameters(), 0);

    const auto in = testsignals::whiteNoise ((int) rate, 0.5f, 2, 3);
    auto out = in;
    // The third option is the rendering flag. It has to be false here, because a render is not
    // measured and the second of audio checked below would be missing.
    builtintest::render (*plugin, out, { 512, rate, false, false });
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i));

    // The meter's fields are read after update() throughout these tests. Here 48000 samples at 48
    // kHz must count as exactly one second, the short last block included.
    plugin->meter.update();
    EXPECT_NEAR (plugin->meter.seconds, 1.0, 1e-9);
}

TEST_F (LoudnessPlugin, NothingIsMeasuredWhileStoppedOrRendering)
{
    play (*plugin, tone (5.0));
    plugin->meter.update();
    const double integrated = plugin->meter.integrated;
    ASSERT_NEAR (integrated, -20.0, 0.05);

    // The rendering case also sets playing, so the rendering flag alone has to stop the
    // measurement.
    struct Case { const char* name; bool playing, rendering; };
    for (auto c : { Case { "stopped", false, false }, Case { "rendering", true, true } })
    {
        // Much louder than the tone before it: 0.9 peaks near -0.9 dBFS. If any of it were
        // measured, the seconds would pass 5, the integrated value would rise and the true peak
        // would break its limit.
        play (*plugin, testsignals::sine (1000.0, rate, (int) (3 * rate), 0.9f, 2), c.playing, c.rendering);
        plugin->meter.update();
        EXPECT_NEAR (plugin->meter.seconds, 5.0, 1e-9) << c.name;
        // Compared exactly, since a block that is not measured must not change the value even by
        // rounding.
        EXPECT_EQ (plugin->meter.integrated, integrated) << c.name;
        EXPECT_LT (plugin->meter.truePeakMax, -19.0) << c.name;
    }
}

TEST_F (LoudnessPlugin, AChangeOfChannelCountRepreparesTheMeterAndKeepsTheMeasurement)
{
    play (*plugin, tone (10.0, 2));
    plugin->meter.update();
    ASSERT_EQ (plugin->meter.getPreparedChannels(), 2);

    // In 5.1 the two front channels carrying the tone read what stereo read; the
    // LFE carries it too but is not measured.
    juce::AudioBuffer<float> surround (6, (int) (10 * rate));
    // A new AudioBuffer holds undefined samples. Clearing it keeps the centre and both surrounds
    // silent, so they add nothing to the loudness.
    surround.clear();
    const auto t = tone (10.0, 1);
    surround.copyFrom (0, 0, t, 0, 0, t.getNumSamples());
    surround.copyFrom (1, 0, t, 0, 0, t.getNumSamples());
    surround.copyFrom (3, 0, t, 0, 0, t.getNumSamples()); // the LFE, not measured
    // The plug-in is not prepared again here, so the change from 2 to 6 channels reaches it
    // through the buffer alone.
    play (*plugin, surround);
    plugin->meter.update();

    EXPECT_EQ (plugin->meter.getPreparedChannels(), 6);
    EXPECT_NEAR (plugin->meter.seconds, 20.0, 1e-9);
    // Were the LFE counted, the second half would carry three equal channels instead of two, and
    // the whole would read about -19.0, well outside the tolerance.
    EXPECT_NEAR (plugin->meter.integrated, -20.0, 0.05);
}

//==============================================================================
namespace
{
struct Headless : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};

// Uses a real edit, because the master fader belongs to the edit. SetUp does not prepare the
// plug-in; integratedAt() does so on each call.
struct LoudnessOnTheMaster : public ::testing::Test
{
    // This only picks an unused name; SetUp creates the folder.
    juce::File folder = juce::File::createTempFile ("loudness-plugin");
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::Edit> edit;
    juce::ReferenceCountedObjectPtr<TolvaLoudnessPlugin> plugin;

    void SetUp() override
    {
        folder.createDirectory();
        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaLoudnessTests", folder.getChildFile ("settings")),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        // The type has to be registered before the plug-in cache is asked to create one by its
        // type name.
        engine->getPluginManager().createBuiltInType<TolvaLoudnessPlugin>();
        edit = engine::Edit::createEmptyEdit (*engine);
        auto made = edit->getPluginCache().createNewPlugin (engine::Plugin::create (TolvaLoudnessPlugin::xmlTypeName));
        // The cast gives null if the cache made something else, which the next line catches. The
        // member then holds its own reference once the local one is gone.
        plugin = dynamic_cast<TolvaLoudnessPlugin*> (made.get());
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (edit->getMasterVolumePlugin(), nullptr);
    }

    void TearDown() override
    {
        // Released from the inside out: the plug-in before its edit, the edit before its engine,
        // and the folder with the engine's settings last.
        plugin = nullptr;
        edit.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    // Plays five seconds of the -20 LUFS tone with the master fader at the given level and returns
    // the integrated loudness.
    double integratedAt (float masterDb, bool applyFader)
    {
        edit->getMasterVolumePlugin()->setVolumeDb (masterDb);
        plugin->applyMasterFader = applyFader;
        // One test calls this several times on the same plug-in, so the previous reading has to be
        // cleared or it would be averaged in.
        plugin->meter.reset();
        play (*plugin, tone (5.0), true, false, true);
        plugin->meter.update();
        return plugin->meter.integrated;
    }
};
} // namespace

TEST_F (LoudnessOnTheMaster, ReadsWhatLeavesTheMasterFaderWhenAsked)
{
    EXPECT_NEAR (integratedAt (0.0f, true), -20.0, 0.05);
    // With the fader applied, its level adds to the tone's: -20 - 6 = -26, and +3.5 dB below gives
    // -16.5.
    EXPECT_NEAR (integratedAt (-6.0f, true), -26.0, 0.05);
    EXPECT_NEAR (integratedAt (3.5f, true), -16.5, 0.05);
    EXPECT_EQ (integratedAt (-100.0f, true), LoudnessMeter::empty) << "the fader at its bottom lets nothing through";
    EXPECT_NEAR (integratedAt (-6.0f, false), -20.0, 0.05) << "an insert's meter ignores the master fader";
}
