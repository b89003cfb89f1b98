// The drums on a channel of a Session, rendered: a part routed to a mixer track
// of its own is heard there (at that track's level) and no longer in the main
// output, the rest of the kit stays where it was, and the output watch never
// rebuilds the routing on the drums' account.

#include "tests/builtin/instruments/drums/DrumsTesting.h"
#include "tests/session/SessionTestEngine.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Clip.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"
#include "engine/render/Renderer.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionRouting.h"

using namespace drumstest;

namespace
{
// The hits take turns among their recordings: each render may play another.
const std::vector<double> kickTakes { 1000, 1200, 1400 }, snareTakes { 400, 420 };

struct DrumsOnAChannel : SessionTest
{
    librarytest::TempFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    std::unique_ptr<Session> s;
    int channel = -1;
    Plugin* drums = nullptr;

    void SetUp() override
    {
        SessionTest::SetUp();
        writeLibrary (t.folder);
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_DRUMS_DIR", t.folder.getFullPathName());
        s = std::make_unique<Session> (engineWithRealTypes<TolvaChannelsPlugin, TolvaDrumsPlugin> ("TolvaDrumsRoutingTests"));

        ASSERT_EQ (s->getChannels().addDrumsChannel (0), "");
        channel = (int) s->getModel().channels.size() - 1;
        drums = dynamic_cast<Plugin*> (s->getDrumsPlugin (channel));
        ASSERT_NE (drums, nullptr);
        ASSERT_TRUE (drums->waitUntilLoaded (30000));
        drums->setParameter (Plugin::roomIndex, 0.0f);
        drums->setParameter (Plugin::volumeIndex, 0.0f);

        // The kick and the snare at once, on the channel's track.
        auto* track = s->getModel().channels[(size_t) channel].track;
        auto clip = track->insertMIDIClip ("hits", engine::TimeRange (0.0, 1.0));
        clip->getSequence().addNote (36, 0.0, 0.1, 100, 0, nullptr);
        clip->getSequence().addNote (38, 0.0, 0.1, 100, 0, nullptr);
    }

    void TearDown() override
    {
        drums = nullptr;
        s.reset();
        SessionTest::TearDown();
    }

    juce::AudioBuffer<float> render()
    {
        engine::Renderer::Parameters p (s->getEdit());
        p.time = { 0.0, 0.15 };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 256;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }
};
} // namespace

TEST_F (DrumsOnAChannel, ARoutedPartIsHeardOnItsMixerTrackAndNotTwice)
{
    EXPECT_EQ (s->getRouting().getMultiOutInstrument (channel), static_cast<MultiOutInstrument*> (drums));

    // Per side: the snare stands off the middle, so its sides differ.
    const auto before = slice (render(), 0.02, 0.12);
    const double kickAlone[] { takesAmplitude (before, 0, kickTakes), takesAmplitude (before, 1, kickTakes) };
    const double snareAlone[] { takesAmplitude (before, 0, snareTakes), takesAmplitude (before, 1, snareTakes) };
    EXPECT_GT (kickAlone[0], 0.05);
    EXPECT_GT (snareAlone[0], 0.05);
    EXPECT_FALSE (drums->isAnyOutputRouted());

    auto* insertFader = s->getModel().inserts[2].track->getVolumePlugin();
    ASSERT_NE (insertFader, nullptr);
    insertFader->setVolumeDb (-12.0f);
    s->getInstrumentOutputs().setChannelOutputInsert (channel, 2, 3);     // "Kick" to mixer track 3
    EXPECT_TRUE (drums->isAnyOutputRouted());
    EXPECT_EQ (drums->getUsedOutputMask(), 1 << 1);

    const auto after = slice (render(), 0.02, 0.12);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (takesAmplitude (after, ch, snareTakes), snareAlone[ch], snareAlone[ch] * 0.02) << "the snare stays, channel " << ch;
        EXPECT_NEAR (takesAmplitude (after, ch, kickTakes), kickAlone[ch] * juce::Decibels::decibelsToGain (-12.0), kickAlone[ch] * 0.02)
            << "the kick once, at its track's level, channel " << ch;
    }

    // The drums' outputs never change, so the watch never rebuilds for them.
    const auto rebuilds = s->getRouting().getCounts().rebuilds;
    EXPECT_EQ (s->getInstrumentOutputs().checkInstrumentOutputs(), 0);
    EXPECT_EQ (s->getInstrumentOutputs().checkInstrumentOutputs(), 0);
    EXPECT_EQ (s->getRouting().getCounts().rebuilds, rebuilds);

    // Back into the main output: two channels again, the kick at full level.
    s->getInstrumentOutputs().setChannelOutputInsert (channel, 2, std::nullopt);
    EXPECT_FALSE (drums->isAnyOutputRouted());
    EXPECT_NEAR (takesAmplitude (slice (render(), 0.02, 0.12), 0, kickTakes), kickAlone[0], kickAlone[0] * 0.02);
}
