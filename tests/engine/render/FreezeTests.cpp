/*
 * Freezes tracks and checks that the Edit sounds as it did before, while the plug-ins in front of
 * the freeze point stop running. The usual course is to render the live Edit, freeze, render again
 * and compare the two by a null test, with the block counter of CountingGainPlugin showing whether
 * the chain ran. Other tests cover the refusals and their texts, unfreezing, saving and loading, a
 * lost freeze file, and the single file that group-frozen tracks share. The counter has to be
 * cleared after freezing, because making the file runs the plug-ins too.
 */
#include "FreezeTestSupport.h"
#include "engine/model/Freeze.h"
#include "engine/graph/GraphBuilder.h"
#include "tests/support/FolderTracks.h"

using namespace engine;
using namespace freezetest;

namespace
{
    using FreezeType = AudioTrack::FreezeType;

    struct FreezeFixture : public EditFixture
    {
        /** A track playing two seconds of noise through a costly plug-in (in front of
            the freeze point), then its fader at -6 dB. */
        AudioTrack* addNoiseTrack (const juce::String& name, int channels = 2, int pluginLatency = 0)
        {
            auto* t = addTrack (name);
            // The name seeds the noise, so a track sounds the same in each run while tracks with
            // different names differ and cannot stand in for one another.
            auto noise = testsignals::whiteNoise ((int) (2.0 * rate), 0.3f, channels, (juce::int64) name.hashCode());
            // The clip lies from 0.5 s to 2.5 s, so a render of 3 s has silence at both ends,
            // where a shifted or cut file would show.
            addClip (*t, writeWav (name, noise), 0.5, 2.0);
            // Added before the fader, since order in the list decides what is frozen: this goes
            // into the file and the fader stays live.
            addPlugin (*t, CountingGainPlugin::create (0.5f, pluginLatency));
            auto* volume = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*t, VolumeAndPanPlugin::create()));
            volume->setVolumeDb (-6.0f);
            return t;
        }

        CountingGainPlugin* costlyPluginOf (AudioTrack& t)
        {
            return t.pluginList.findFirstPluginOfType<CountingGainPlugin>();
        }

        static juce::String quoted (const juce::String& s)      { return "\"" + s + "\""; }
    };
}

//==============================================================================
TEST_F (FreezeFixture, EachRefusalIsReturnedWithItsText)
{
    // These tracks have sound and plug-ins, so they are refused for their routing and not for
    // being empty.
    auto* dest = addNoiseTrack ("Bus");
    auto* feeder = addNoiseTrack ("Guitar");
    feeder->getOutput().setOutputToTrack (dest);

    // Nothing sets this track's output by hand; being inside the folder is enough for it to be
    // refused in the same words as one routed to a bus.
    auto folder = testsupport::appendFolderTrack (*edit);
    addPlugin (*folder, CountingGainPlugin::create (1.0f));
    auto inFolder = edit->insertNewAudioTrack (TrackInsertPoint (folder.get(), nullptr), nullptr, false);
    inFolder->setName ("Strings");

    auto* sender = addNoiseTrack ("Vocal");
    // Index 0 puts the send in front of the freeze point, where it counts as a connection.
    addPlugin (*sender, AuxSendPlugin::create (2), 0);
    addPlugin (*addTrack ("Reverb A"), AuxReturnPlugin::create (2));
    // Returns on bus 3, so its name must not appear among the tracks the message lists for bus 2.
    addPlugin (*addTrack ("Other bus"), AuxReturnPlugin::create (3));
    addPlugin (*addTrack ("Reverb B"), AuxReturnPlugin::create (2));

    auto* empty = addTrack ("Empty");

    const juce::String outputs = "\"Guitar\" outputs to another track so can't be frozen itself; "
                                 "instead, you should freeze the track it inputs into.";

    struct Case { AudioTrack* track; FreezeType type; juce::String expected; };
    const Case cases[] = {
        { feeder, FreezeType::individualFreeze, outputs },
        { feeder, FreezeType::groupFreeze, outputs },
        { inFolder.get(), FreezeType::groupFreeze,
          "\"Strings\" outputs to another track so can't be frozen itself; instead, you should freeze the track it inputs into." },
        { sender, FreezeType::individualFreeze,
          "\"Vocal\" can't be frozen because plugins before its Freeze Point are connected to other tracks "
          "(\"Reverb A\", \"Reverb B\") through a Rack or aux send, and freezing would break that connection." },
        { empty, FreezeType::individualFreeze, "\"Empty\" has nothing to freeze" },
    };

    // A refusal must leave nothing behind: no frozen state and no file. Unfreezing afterwards has
    // nothing to do and gives an empty text, not an error.
    for (auto& c : cases)
    {
        EXPECT_EQ (c.track->setFrozen (true, c.type), c.expected) << c.track->getName();
        EXPECT_FALSE (c.track->isFrozen (c.type)) << c.track->getName();
        EXPECT_FALSE (c.track->getFreezeFile().existsAsFile()) << c.track->getName();
        EXPECT_EQ (c.track->setFrozen (false, c.type), "") << "unfreezing what is not frozen";
    }
}

TEST_F (FreezeFixture, TheTrackNameGoesInAsItIsEvenWithPlaceholderLetters)
{
    auto* dest = addTrack ("Dest");
    auto* t = addTrack ("XLSTX");
    t->getOutput().setOutputToTrack (dest);
    EXPECT_TRUE (t->setFrozen (true, FreezeType::individualFreeze).startsWith ("\"XLSTX\" outputs to another track"));
}

TEST_F (FreezeFixture, ADisabledAuxSendOrOneBehindTheFreezePointDoesNotBlockFreezing)
{
    auto* t = addNoiseTrack ("Vocal");
    // There is a return on the same bus below, so this send would block freezing if it were
    // enabled.
    addPlugin (*t, AuxSendPlugin::create (2), 0)->setEnabled (false);
    addPlugin (*t, AuxSendPlugin::create (2));      // after the fader: stays live
    addPlugin (*addTrack ("Reverb"), AuxReturnPlugin::create (2));

    EXPECT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    EXPECT_TRUE (t->isFrozen (FreezeType::individualFreeze));
}

TEST_F (FreezeFixture, GroupFreezeSetsItsStateOnce)
{
    auto* t = addNoiseTrack ("Drums");
    EXPECT_EQ (t->setFrozen (true, FreezeType::groupFreeze), "");
    EXPECT_TRUE (t->isFrozen (FreezeType::groupFreeze));
    // Freezing a track that is already frozen succeeds without a message, and a single unfreeze
    // still undoes it.
    EXPECT_EQ (t->setFrozen (true, FreezeType::groupFreeze), "");
    EXPECT_EQ (t->setFrozen (false, FreezeType::groupFreeze), "");
    EXPECT_FALSE (t->isFrozen (FreezeType::groupFreeze));
}

//==============================================================================
struct FreezeSoundCase
{
    const char* name;
    int channels;
    int latency;
};

class FrozenSound : public FreezeFixture, public ::testing::WithParamInterface<FreezeSoundCase> {};

TEST_P (FrozenSound, AFrozenTrackSoundsLikeItDidAndItsPluginsCostNothing)
{
    auto& param = GetParam();
    auto* t = addNoiseTrack ("Keys", param.channels, param.latency);
    // Stays live beside the frozen track. If the 300 samples of latency were handled wrongly, the
    // two would shift against each other and the null test would fail.
    addNoiseTrack ("Bass");
    auto before = render (0.0, 3.0);
    // Two silent renders would also match, so there must be sound to compare.
    ASSERT_GT (measure::rms (before), 0.01);

    ASSERT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    ASSERT_TRUE (t->isFrozen (FreezeType::individualFreeze));

    auto file = t->getFreezeFile();
    ASSERT_TRUE (file.existsAsFile());
    // The freeze file belongs with the engine's temporary files, not next to the user's
    // recordings.
    EXPECT_TRUE (file.isAChildOf (engine.getTemporaryFileManager().getTempDirectory()));

    auto reader = engine.getAudioFileFormatManager().createReaderFor (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->numChannels, param.channels) << "the file is as wide as the track at its freeze point";
    // Closes the file before the render below reads it.
    reader.reset();

    auto* costly = costlyPluginOf (*t);
    // Freezing has just run this plug-in to make the file, so the count starts again here.
    costly->blocksProcessed = 0;
    auto after = render (0.0, 3.0);

    EXPECT_LT (measure::nullTestDb (after, before), -120.0);
    EXPECT_EQ (costly->blocksProcessed.load(), 0) << "the plug-in in front of the freeze point no longer runs";

    // Looks at the graph itself as well: a count of zero shows that the plug-in did not run, this
    // shows that it is not even there.
    graph::GraphBuildOptions o;
    o.forRendering = true;
    auto g = graph::buildPlaybackGraph (*edit, o);
    EXPECT_FALSE (g->plugins.contains (costly));
    EXPECT_TRUE (g->plugins.contains (t->getVolumePlugin())) << "the fader stays live";
}

INSTANTIATE_TEST_SUITE_P (Tracks, FrozenSound, ::testing::Values (FreezeSoundCase { "stereo", 2, 0 },
                                                                  FreezeSoundCase { "mono", 1, 0 },
                                                                  FreezeSoundCase { "latency", 2, 300 }),
                          [] (auto& info) { return std::string (info.param.name); });

TEST_F (FreezeFixture, TheFaderAfterTheFreezePointStillActs)
{
    auto* t = addNoiseTrack ("Keys");
    ASSERT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    auto atMinus6 = render (0.0, 3.0);

    // Changed after freezing and without freezing again, so the difference can only come from a
    // live fader.
    t->getVolumePlugin()->setVolumeDb (-12.0f);
    auto atMinus12 = render (0.0, 3.0);
    // From -6 dB to -12 dB is a change of -6 dB, whatever the level of the noise.
    EXPECT_NEAR (measure::toDecibels (measure::rms (atMinus12) / measure::rms (atMinus6)), -6.0, 0.05);
}

TEST_F (FreezeFixture, TracksFeedingAFrozenTrackAreInItsFileOnce)
{
    // The bus has no clip of its own, so all its sound comes from the feeder.
    auto* bus = addTrack ("Bus");
    addPlugin (*bus, CountingGainPlugin::create (0.8f));
    auto* feeder = addNoiseTrack ("Feeder");
    feeder->getOutput().setOutputToTrack (bus);
    auto before = render (0.0, 3.0);
    ASSERT_GT (measure::rms (before), 0.01);

    ASSERT_EQ (bus->setFrozen (true, FreezeType::individualFreeze), "");
    // If the feeder played on beside the file that already holds it, the sum would be about 6 dB
    // louder and the null test would fail.
    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
}

TEST_F (FreezeFixture, UnfreezingPlaysLiveAgainAndRemovesTheFile)
{
    auto* t = addNoiseTrack ("Keys");
    auto before = render (0.0, 3.0);
    ASSERT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    // Fetched while the track is still frozen, so the check below looks for the very file that was
    // in use.
    auto file = t->getFreezeFile();

    EXPECT_EQ (t->setFrozen (false, FreezeType::individualFreeze), "");
    EXPECT_FALSE (t->isFrozen (FreezeType::individualFreeze));
    EXPECT_FALSE (file.existsAsFile());

    auto* costly = costlyPluginOf (*t);
    costly->blocksProcessed = 0;
    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
    // The sound alone could also come from a file left in use; the count shows that the chain runs
    // again.
    EXPECT_GT (costly->blocksProcessed.load(), 0);
}

TEST_F (FreezeFixture, AFrozenTrackKeepsPlayingItsFileLive)
{
    // A second: less than a primed read-ahead holds, since the test plays faster
    // than real time and would otherwise outrun the streaming thread.
    auto* t = addNoiseTrack ("Keys");
    // Starts 0.1 s before the clip, so its beginning is part of the comparison.
    auto before = play (0.4, 1.0);
    ASSERT_GT (measure::rms (before), 0.01);
    ASSERT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    auto after = play (0.4, 1.0);
    EXPECT_LT (measure::nullTestDb (after, before), -100.0);
}

TEST_F (FreezeFixture, TheFrozenStateAndItsFileSurviveSavingAndLoading)
{
    auto* t = addNoiseTrack ("Keys");
    auto before = render (0.0, 3.0);
    ASSERT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    auto trackID = t->itemID;
    auto file = t->getFreezeFile();

    // Comes before the XML is taken, as that copies the state tree just as it stands.
    edit->flushPluginStates();
    auto saved = edit->state.toXmlString();
    // Destroys the track `t` points to, which is why its ID and file were copied first. The file
    // has to outlive the Edit.
    edit.reset();
    ASSERT_TRUE (file.existsAsFile());

    Edit::Options o { engine, juce::ValueTree::fromXml (saved) };
    edit = Edit::createEdit (o);
    auto* loaded = dynamic_cast<AudioTrack*> (edit->findTrackForID (trackID));
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->isFrozen (FreezeType::individualFreeze));
    EXPECT_EQ (loaded->getFreezeFile(), file);

    // A new plug-in object made by loading, so its count is still zero and needs no clearing.
    auto* costly = costlyPluginOf (*loaded);
    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
    EXPECT_EQ (costly->blocksProcessed.load(), 0);
}

TEST_F (FreezeFixture, AFrozenTrackWhoseFileIsGonePlaysLive)
{
    auto* t = addNoiseTrack ("Keys");
    auto before = render (0.0, 3.0);
    ASSERT_EQ (t->setFrozen (true, FreezeType::individualFreeze), "");
    // Only the file goes; the track keeps its frozen state. The render must notice this and use
    // the live chain instead of leaving the track silent.
    t->getFreezeFile().deleteFile();

    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
}

TEST_F (FreezeFixture, GroupFrozenTracksPlayFromOneFileThatSoundsTheSame)
{
    auto* drums = addNoiseTrack ("Drums");
    // Mono beside a stereo track, so the shared file has to take in tracks of different widths.
    auto* bass = addNoiseTrack ("Bass", 1);
    auto* live = addNoiseTrack ("Live");
    auto before = render (0.0, 3.0);

    ASSERT_EQ (drums->setFrozen (true, FreezeType::groupFreeze), "");
    ASSERT_EQ (bass->setFrozen (true, FreezeType::groupFreeze), "");
    // Asked of the Edit, not of a track, because one file serves the whole group.
    auto file = Freezer::getGroupFreezeFile (*edit);
    ASSERT_TRUE (file.existsAsFile());

    // Cleared after both freezes, since making the group's file runs the plug-ins of its tracks.
    for (auto* t : { drums, bass, live })
        costlyPluginOf (*t)->blocksProcessed = 0;

    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
    EXPECT_EQ (costlyPluginOf (*drums)->blocksProcessed.load(), 0);
    EXPECT_EQ (costlyPluginOf (*bass)->blocksProcessed.load(), 0);
    EXPECT_GT (costlyPluginOf (*live)->blocksProcessed.load(), 0);

    // One track leaves the group: the file is made again without it.
    ASSERT_EQ (drums->setFrozen (false, FreezeType::groupFreeze), "");
    EXPECT_TRUE (file.existsAsFile());
    costlyPluginOf (*drums)->blocksProcessed = 0;
    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
    // Drums runs live again while the bass still comes from the file. Had the old file been kept,
    // the drums would be heard twice.
    EXPECT_GT (costlyPluginOf (*drums)->blocksProcessed.load(), 0);

    ASSERT_EQ (bass->setFrozen (false, FreezeType::groupFreeze), "");
    // With the last track out of the group there is nothing left to play from the file, so it
    // goes.
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), before), -120.0);
}
