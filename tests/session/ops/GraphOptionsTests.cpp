// The graph options the Session writes, measured on what the Edit renders.

#include "RoutingTestSession.h"

#include "session/ops/SessionGraphOptions.h"

#include "engine/graph/GraphBuilder.h"
#include "engine/graph/RoutingNodes.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <cstdlib>

namespace
{
    /** A session whose only sound is what the test puts on its own tracks. */
    struct Fixture
    {
        std::unique_ptr<Session> session;
        engine::Edit& edit() { return session->getEdit(); }

        // The Edit keeps the track, so the pointer is good only while the session lives. Adding at
        // the end makes the track order the order of the calls.
        engine::AudioTrack* addTrack (bool withFaderAndMeter)
        {
            return edit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit()), nullptr, withFaderAndMeter).get();
        }
    };

    /** The channel count each track's output carries in a graph built now, in track order. */
    std::map<engine::AudioTrack*, int> trackWidths (engine::Edit& edit)
    {
        engine::graph::GraphBuildOptions o;
        auto g = engine::graph::buildPlaybackGraph (edit, o);
        std::vector<int> widths;
        for (auto& n : g->getNodes())
            if (auto* m = dynamic_cast<engine::TrackMutingNode*> (n.get()))
                widths.push_back (m->getNumChannels());

        std::map<engine::AudioTrack*, int> result;
        auto tracks = edit.getAudioTracks();
        // Nodes and tracks are matched by position, which relies on one muting node per track, in
        // track order. A track left without a node is missing from the map, so looking it up gives
        // 0 and the width checks fail.
        for (int i = 0; i < tracks.size() && i < (int) widths.size(); ++i)
            result[tracks[i]] = widths[(size_t) i];
        return result;
    }

    // Sets the variable for the length of a scope, so it is removed even when an ASSERT leaves the
    // test early.
    struct EnvironmentVariable
    {
        explicit EnvironmentVariable (const char* value)  { ::setenv ("TOLVA_NO_LEAN", value, 1); }
        ~EnvironmentVariable()                             { ::unsetenv ("TOLVA_NO_LEAN"); }
    };
}

TEST_F (RoutingTest, ALeanTrackPlaysAMonoClipOnBothSidesAndAPlainOneStaysOneChannel)
{
    Fixture f { newRoutingSession() };
    auto mono = writeLevels ("mono", { 0.3f });
    // Made with a fader and a meter, so that finding neither afterwards shows that
    // makeLeanStereo() took them off.
    auto* lean = f.addTrack (true);
    auto* plain = f.addTrack (false);
    addClip (*lean, mono);
    addClip (*plain, mono);
    lean->setMute (true);

    SessionGraphOptions::makeLeanStereo (*lean);
    EXPECT_EQ (lean->getVolumePlugin(), nullptr);
    EXPECT_EQ (lean->getLevelMeterPlugin(), nullptr);

    auto widths = trackWidths (f.edit());
    EXPECT_EQ (widths[lean], 2);
    EXPECT_EQ (widths[plain], 1);

    // Heard alone, the lean track is the same on both sides.
    lean->setMute (false);
    // The mutes change places for the render: with both tracks open the output would carry their
    // sum and not the lean track's 0.3.
    plain->setMute (true);
    const auto out = render (*f.session);
    EXPECT_NEAR (levelAt (out, 0), 0.3f, 1.0e-6f);
    EXPECT_NEAR (levelAt (out, 1), 0.3f, 1.0e-6f);
}

TEST_F (RoutingTest, StereoOutChangesNothingOnATwoChannelTrack)
{
    Fixture f { newRoutingSession() };
    auto* track = f.addTrack (false);
    // Each side has its own level, so a swap would show, and so would a mono sum, which at half
    // gain would put 0.175 on both.
    addClip (*track, writeLevels ("stereo", { 0.1f, 0.25f }));
    const auto before = render (*f.session);

    SessionGraphOptions::makeLeanStereo (*track);
    const auto after = render (*f.session);
    EXPECT_NEAR (levelAt (after, 0), 0.1f, 1.0e-6f);
    EXPECT_NEAR (levelAt (after, 1), 0.25f, 1.0e-6f);
    // The levels above are single readings; the null test holds the whole render against the one
    // made before the option was set.
    EXPECT_LT (measure::nullTestDb (after, before), -120.0);
}

TEST_F (RoutingTest, NoLeanDefinedEvenEmptyKeepsTheFaderAndMeter)
{
    Fixture f { newRoutingSession() };
    for (const char* value : { "", "1" })
    {
        EnvironmentVariable noLean (value);
        // Each value gets a fresh track, so the second pass does not judge what the first one
        // left.
        auto* track = f.addTrack (true);
        SessionGraphOptions::makeLeanStereo (*track);
        EXPECT_NE (track->getVolumePlugin(), nullptr) << '"' << value << '"';
        EXPECT_NE (track->getLevelMeterPlugin(), nullptr);
        EXPECT_FALSE (track->state.hasProperty (engine::graph::GraphOptionIDs::tolvaStereoOut));
    }
}

TEST_F (RoutingTest, AKeyOnlyTrackIsSilentWhileItsSendStillCarriesIt)
{
    // The track plays 0.2 to the master and sends it at -6 dB to insert 2,
    // which plays to the master too.
    Fixture f { newRoutingSession() };
    auto* track = f.addTrack (false);
    addClip (*track, writeLevels ("key", { 0.2f, 0.2f }));
    // Buses count from zero and inserts from one, so bus 1 feeds insert 2.
    auto sendState = engine::AuxSendPlugin::create (1);
    auto* send = dynamic_cast<engine::AuxSendPlugin*> (track->pluginList.insertPlugin (sendState, -1).get());
    ASSERT_NE (send, nullptr);
    send->setGainDb (-6.0f);
    // -6 dB is a factor of about 0.501, so the send carries about 0.1002 and the master hears
    // about 0.3002 while both paths are open.
    const float sent = 0.2f * dbToGain (-6.0f);

    EXPECT_NEAR (levelAt (render (*f.session), 0), 0.2f + sent, 1.0e-5f);
    {
        // Inside this scope only the send's part is left. The option ends with the block, so the
        // checks after it see the track as its destructor leaves it.
        SessionGraphOptions::ScopedKeyOnly keyOnly (*track);
        EXPECT_NEAR (levelAt (render (*f.session), 0), sent, 1.0e-5f);
        EXPECT_NEAR (levelAt (render (*f.session), 1), sent, 1.0e-5f);
    }
    EXPECT_FALSE (track->state.hasProperty (engine::graph::GraphOptionIDs::tolvaKeyOnly)) << "taken off as it was";
    EXPECT_NEAR (levelAt (render (*f.session), 0), 0.2f + sent, 1.0e-5f);
}

TEST_F (RoutingTest, ReduceNarrowsATrackToTheChannelCountOfItsProcessor)
{
    // Four channels into a channel-count processor that keeps two: with the
    // option the track leaves two wide, without it stays four.
    Fixture f { newRoutingSession() };
    // Four different levels, so the output tells which channels were kept.
    auto quad = writeLevels ("quad", { 0.1f, 0.2f, 0.3f, 0.4f });
    auto* reduced = f.addTrack (false);
    auto* wide = f.addTrack (false);

    // Both tracks get the same clip and the same processor, which leaves the option set below as
    // the only difference between them.
    for (auto* t : { reduced, wide })
    {
        addClip (*t, quad);
        auto state = engine::Plugin::create ("tolvaChannels");
        state.setProperty ("chMode", 0, nullptr);
        state.setProperty ("chCount", 2, nullptr);
        ASSERT_NE (t->pluginList.insertPlugin (state, 0), nullptr);
    }
    // As the routing writes it into a plug-in's settings.
    reduced->pluginList[0]->state.setProperty ("tolvaReduce", true, nullptr);

    auto widths = trackWidths (f.edit());
    EXPECT_EQ (widths[reduced], 2);
    EXPECT_EQ (widths[wide], 4);

    // Only the narrowed track is heard, and its first two channels arrive at their own levels with
    // nothing of the 0.3 and 0.4 mixed in.
    wide->setMute (true);
    const auto out = render (*f.session);
    EXPECT_NEAR (levelAt (out, 0), 0.1f, 1.0e-6f);
    EXPECT_NEAR (levelAt (out, 1), 0.2f, 1.0e-6f);
}
