// The built-in effects where the workstation puts them (the strip and the
// channel-mode processor on a track, the item filter on a clip), rendered by the
// engine's own graph offline (and the strip played live), and measured against
// what they make of the clip.

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/render/Renderer.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/EngineStorage.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
struct Headless : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};

struct EffectsInAnEdit : public ::testing::Test
{
    static constexpr double rate = 48000.0;

    juce::File folder = juce::File::createTempFile ("builtin-effects");
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::Edit> edit;
    juce::AudioBuffer<float> source = testsignals::whiteNoise ((int) rate, 0.25f, 2, 17);

    void SetUp() override
    {
        folder.createDirectory();
        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaBuiltInEffectsTests", folder.getChildFile ("settings")),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        auto& manager = engine->getPluginManager();
        manager.createBuiltInType<TolvaStripPlugin>();
        manager.createBuiltInType<TolvaChannelsPlugin>();
        manager.createBuiltInType<TolvaItemFilterPlugin>();

        edit = engine::Edit::createEmptyEdit (*engine);
        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);
    }

    void TearDown() override
    {
        edit.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    /** A strip on a new track playing the source, panning the track's left channel
        alone (surround pan, one channel in); null if the type made no strip. */
    TolvaStripPlugin* panningStripOnATrack()
    {
        auto& track = trackWithClip();
        auto plugin = track.pluginList.insertPlugin (engine::Plugin::create (TolvaStripPlugin::xmlTypeName), -1);
        auto* strip = dynamic_cast<TolvaStripPlugin*> (plugin.get());
        if (strip != nullptr)
        {
            strip->stripMode.set (TolvaStripPlugin::surroundPan);
            strip->stripIn.set (1);
        }
        return strip;
    }

    /** A track playing the source (a 32-bit WAV) from 0 for its whole length. */
    engine::AudioTrack& trackWithClip (engine::WaveAudioClip** clipOut = nullptr)
    {
        auto file = folder.getChildFile ("source.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
            w->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        }

        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
        engine::ClipPosition pos { engine::TimeRange::withLength (0.0, source.getNumSamples() / rate), 0.0 };
        auto clip = track->insertWaveClip ("source", file, pos, false);
        if (clipOut != nullptr)
            *clipOut = clip.get();
        return *track;
    }

    juce::AudioBuffer<float> render()
    {
        engine::Renderer::Parameters p (*edit);
        p.time = { 0.0, source.getNumSamples() / rate };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** The rendered channel against gain times a channel of the source (or two). */
    void expectChannel (const juce::AudioBuffer<float>& out, int channel, std::vector<std::pair<int, float>> recipe, const char* what)
    {
        ASSERT_GE (out.getNumSamples(), source.getNumSamples()) << what;
        juce::AudioBuffer<float> expected (1, source.getNumSamples());
        expected.clear();
        for (auto [from, gain] : recipe)
            expected.addFrom (0, 0, source, from, 0, source.getNumSamples(), gain);

        juce::AudioBuffer<float> got (1, source.getNumSamples());
        got.copyFrom (0, 0, out, channel, 0, source.getNumSamples());
        EXPECT_LT (measure::nullTestDb (got, expected), -90.0) << what << ", channel " << channel;
    }
};
} // namespace

TEST_F (EffectsInAnEdit, ANewStripOnATrackLeavesItsSoundAlone)
{
    auto& track = trackWithClip();
    track.pluginList.insertPlugin (engine::Plugin::create (TolvaStripPlugin::xmlTypeName), -1);

    auto out = render();
    expectChannel (out, 0, { { 0, 1.0f } }, "left");
    expectChannel (out, 1, { { 1, 1.0f } }, "right");
}

TEST_F (EffectsInAnEdit, TheStripsVcaAndOffSwitchActOnTheTrack)
{
    auto& track = trackWithClip();
    auto plugin = track.pluginList.insertPlugin (engine::Plugin::create (TolvaStripPlugin::xmlTypeName), -1);
    auto* strip = dynamic_cast<TolvaStripPlugin*> (plugin.get());
    ASSERT_NE (strip, nullptr);

    strip->vcaParam->setParameter (engine::decibelsToVolumeFaderPosition (-6.0f), juce::sendNotification);
    auto out = render();
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    expectChannel (out, 0, { { 0, g } }, "VCA at -6 dB");
    expectChannel (out, 1, { { 1, g } }, "VCA at -6 dB");

    strip->stripOff.set (true);
    EXPECT_EQ (measure::peak (render()), 0.0f);
}

TEST_F (EffectsInAnEdit, TheStripsStereoPanFollowsThePanLaw)
{
    auto& track = trackWithClip();
    auto plugin = track.pluginList.insertPlugin (engine::Plugin::create (TolvaStripPlugin::xmlTypeName), -1);
    auto* strip = dynamic_cast<TolvaStripPlugin*> (plugin.get());
    strip->stripMode.set (TolvaStripPlugin::surroundPan);
    strip->stripIn.set (1);
    strip->panXParam->setParameter (-0.5f, juce::sendNotification);

    float g[2] {};
    TolvaStripPlugin::panGains (-0.5f, 1.0f, 1.0f, 1.0f, 2, g);
    auto out = render();
    expectChannel (out, 0, { { 0, g[0] } }, "mono source panned left of centre");
    expectChannel (out, 1, { { 0, g[1] } }, "mono source panned left of centre");
}

TEST_F (EffectsInAnEdit, AChannelModeProcessorFoldsTheTrackToMono)
{
    auto& track = trackWithClip();
    auto plugin = track.pluginList.insertPlugin (engine::Plugin::create (TolvaChannelsPlugin::xmlTypeName), 0);
    dynamic_cast<TolvaChannelsPlugin*> (plugin.get())->chCount.set (1);

    auto out = render();
    expectChannel (out, 0, { { 0, 0.5f }, { 1, 0.5f } }, "dual mono");
    expectChannel (out, 1, { { 0, 0.5f }, { 1, 0.5f } }, "dual mono");
}

TEST_F (EffectsInAnEdit, TheItemFilterWorksOnItsClip)
{
    engine::WaveAudioClip* clip = nullptr;
    trackWithClip (&clip);
    ASSERT_NE (clip, nullptr);

    auto plugin = clip->pluginList.insertPlugin (engine::Plugin::create (TolvaItemFilterPlugin::xmlTypeName), 0);
    auto* filter = dynamic_cast<TolvaItemFilterPlugin*> (plugin.get());
    ASSERT_NE (filter, nullptr);
    filter->channelMode.set (1);
    filter->invertPhase.set (true);

    auto out = render();
    expectChannel (out, 0, { { 1, -1.0f } }, "reversed and inverted");
    expectChannel (out, 1, { { 0, -1.0f } }, "reversed and inverted");
}

// Live playback: the strip pans the track's left channel hard left, plays, stops,
// is panned hard right while stopped and plays again from the top. The left
// speaker is silent from the first block (not swept through from the old pan),
// whether blocks of silence came while stopped before the move or none came.
TEST_F (EffectsInAnEdit, AStripPannedWhileStoppedPlaysAtItsNewPanFromTheFirstBlock)
{
    auto* strip = panningStripOnATrack();
    ASSERT_NE (strip, nullptr);

    constexpr int block = 64;
    juce::AudioBuffer<float> out (2, block);
    auto processBlocks = [&] (engine::graph::EditPlaybackContext& context, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            audiothreadguard::AudioThreadScope audio;
            context.process (out.getArrayOfWritePointers(), 2, block);
        }
    };

    for (const bool blocksWhileStopped : { false, true })
    {
        strip->panXParam->setParameter (-1.0f, juce::sendNotification);
        engine::graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, block, 2);
        ASSERT_EQ (context.getLatencySamples(), 0);

        context.play (0.0);
        processBlocks (context, 8);
        ASSERT_GT (measure::peak (out, 0), 0.1f) << "the left speaker while panned left";

        context.stop();
        if (blocksWhileStopped)
            processBlocks (context, 4);

        strip->panXParam->setParameter (1.0f, juce::sendNotification);
        context.play (0.0);
        processBlocks (context, 1);

        EXPECT_LT (juce::Decibels::gainToDecibels (measure::peak (out, 0), -300.0f), -90.0f)
            << "the left speaker in the first block, " << (blocksWhileStopped ? "with" : "without") << " blocks while stopped";

        juce::AudioBuffer<float> right (1, block), expected (1, block);
        right.copyFrom (0, 0, out, 1, 0, block);
        expected.copyFrom (0, 0, source, 0, 0, block);
        EXPECT_LT (measure::nullTestDb (right, expected), -90.0) << "the right speaker plays the left channel from its first sample";
        context.stop();
    }
}

// Live playback of a loop: the strip pans the track's left channel hard left, and
// is panned hard right just before the block the loop wraps on. The wrap is no
// stop (the sound goes on through the device), so that block glides from the old
// pan to the new one as a move anywhere else in the loop would: each speaker
// nulls against the source at the gain ramping across the block.
TEST_F (EffectsInAnEdit, AStripPannedOnTheLoopsWrapRampsAcrossTheWrapBlock)
{
    auto* strip = panningStripOnATrack();
    ASSERT_NE (strip, nullptr);
    strip->panXParam->setParameter (-1.0f, juce::sendNotification);

    constexpr int block = 64, blocksInTheLoop = 75;
    juce::AudioBuffer<float> out (2, block);
    engine::graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, block, 2);
    ASSERT_EQ (context.getLatencySamples(), 0);
    context.setLoop (true, { 0.0, blocksInTheLoop * block / rate });

    auto processBlock = [&]
    {
        audiothreadguard::AudioThreadScope audio;
        context.process (out.getArrayOfWritePointers(), 2, block);
    };

    context.play (0.0);
    for (int i = 0; i < blocksInTheLoop; ++i)
        processBlock();
    ASSERT_GT (measure::peak (out, 0), 0.1f) << "the left speaker while panned left";

    strip->panXParam->setParameter (1.0f, juce::sendNotification);
    processBlock();
    ASSERT_EQ (context.getTimelineSample(), block) << "the block played the loop's start";

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> got (1, block), expected (1, block);
        got.copyFrom (0, 0, out, ch, 0, block);
        for (int i = 0; i < block; ++i)
        {
            const float rising = (float) i / block;
            expected.setSample (0, i, source.getSample (0, i) * (ch == 0 ? 1.0f - rising : rising));
        }
        EXPECT_LT (measure::nullTestDb (got, expected), -90.0) << (ch == 0 ? "left" : "right") << " speaker across the wrap block";
    }

    context.stop();
}
