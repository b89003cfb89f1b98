// The channel formats of the mixer measured in renders through the real
// strip: the fold-down and conversion coefficients, a mono insert's surround
// position on each speaker of 5.1, a format change that keeps what the
// insert holds, and the early surround panner placed before an effect that
// runs in surround (the wide gain fixture), with each effect's layout.

#include "tests/session/ops/AutomationTestSession.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/render/Renderer.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "session/ops/SessionChannelFormats.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionRouting.h"

#include <cmath>

namespace
{
// This is 1 / sqrt (2), so two speakers that each get h carry 0.5 + 0.5 = 1 of the power of one
// speaker at full gain.
constexpr float h = 0.70710678f;   // -3 dB

// Each test gets a session of its own on the engine all of them share. Inputs are written as WAV
// files and laid as clips on an insert's track, the edit is rendered offline, and levels are read
// from one late sample. Insert 0 is the master whose format the render has to match, and the
// inserts under test feed it.
class ChannelFormats : public AutomationTest
{
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        fresh();
    }

    /** A new project with at least two inserts. */
    void fresh()
    {
        // Assigning destroys the previous session, so any track, plug-in or model reference taken
        // from it is dangling after this call.
        s = makeSession();
        while (s->getModel().inserts.size() < 2)
            s->getInserts().addInsert();
    }

    /** A constant on each channel (values[c] on channel c) for half a second, on insert n's track. */
    void playConstantsOn (int n, const std::vector<float>& values)
    {
        // 24000 samples at 48 kHz, the same half second that render() covers. The file has one
        // channel per value, whatever the insert's own format is.
        juce::AudioBuffer<float> b ((int) values.size(), (int) rate / 2);
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), values[(size_t) c], b.getNumSamples());
        // The counter gives each call a new file name. A JUCE output stream opened on an existing
        // file appends to it, so a repeated name would leave the old audio at the front.
        playOn (n, b, "constants" + juce::String (++files));
    }

    // Writes the buffer to the scratch folder and lays it at time zero on insert n's track. A
    // failed ASSERT in here leaves only this function; the calling test goes on.
    void playOn (int n, const juce::AudioBuffer<float>& b, const juce::String& name)
    {
        auto file = scratch.getFile().getChildFile (name + ".wav");
        {
            // The block ends the writer's life before the clip is inserted. Its destructor
            // completes the WAV header and closes the stream, and until then the file can't be
            // read reliably.
            juce::WavAudioFormat wav;
            // The writer takes over the released stream and deletes it. At 32 bits JUCE writes
            // floating-point samples, so the levels are not rounded to integer steps and
            // tolerances of 1.0e-5 can hold.
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                             (unsigned int) b.getNumChannels(), 32, {}, 0));
            ASSERT_NE (w, nullptr);
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }
        engine::ClipPosition pos { engine::TimeRange::withLength (0.0, b.getNumSamples() / rate), 0.0 };
        s->getMixer().getInsertTrack (n)->insertWaveClip (name, file, pos, false);
    }

    // Renders the first half second of the edit into memory. The channel count picks the output
    // layout and should be the master's format, because the tests compare speaker by speaker.
    juce::AudioBuffer<float> render (int channels)
    {
        engine::Renderer::Parameters p (s->getEdit());
        p.channelLayout = SessionChannelFormats::getLayoutFor (channels);
        p.time = { 0.0, 0.5 };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** Each channel's value where every ramp has settled. */
    static std::vector<float> settled (const juce::AudioBuffer<float>& out)
    {
        std::vector<float> v;
        // 0.4 s is sample 19200 of the 24000 rendered, which leaves room for gain ramps before it
        // and stays ahead of the clip's end. A render shorter than that would be read out of
        // range.
        for (int c = 0; c < out.getNumChannels(); ++c)
            v.push_back (out.getSample (c, (int) (0.4 * rate)));
        return v;
    }

    // The channel values as one line of text for failure messages, so a wrong coefficient can be
    // seen next to its neighbours.
    static juce::String describe (const std::vector<float>& v)
    {
        juce::StringArray parts;
        for (auto x : v)
            parts.add (juce::String (x, 4));
        return parts.joinIntoString (" ");
    }

    std::unique_ptr<Session> s;
    // Not reset by fresh(), since the scratch folder outlives the session that fresh() replaces.
    int files = 0;
};

juce::PluginDescription wideFixture()
{
    // The plug-in file is scanned once, on first use, and the result is kept even when nothing was
    // found. An empty description then stands for a missing fixture, which is why the tests check
    // its name first.
    static const juce::PluginDescription description = []
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (auto* vst3 = AutomationTest::getAutomationEngine().getPluginManager().getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_WIDE_FIXTURE_PATH);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }();
    return description;
}
} // namespace

// Input channels carry 0.05, 0.10, 0.15 ... so that every coefficient shows in
// the sum it lands in; the expected values are the fold-down's definition:
// centre and surrounds at -3 dB into their side, the LFE left out, and 7.1's
// rear pair folded into 5.1's surrounds at -3 dB each.
TEST_F (ChannelFormats, FoldDownAndConversionCoefficientsAreHeard)
{
    // own is the format of insert 1, which plays the constants, and master is the format of insert
    // 0, which is rendered.
    struct Case { const char* what; int own, master; std::vector<float> expected; };
    // With 5.1 into stereo the left side is 0.05 + 0.7071 * 0.15 + 0.7071 * 0.25 = 0.3328 and the
    // right is 0.10 + 0.1061 + 0.2121 = 0.4182. An LFE leak would add some part of i4 = 0.20 to
    // these sums.
    const float i1 = 0.05f, i2 = 0.10f, i3 = 0.15f, i4 = 0.20f, i5 = 0.25f, i6 = 0.30f, i7 = 0.35f, i8 = 0.40f;
    const std::vector<Case> cases {
        { "5.1 into stereo", 6, 2, { i1 + h * i3 + h * i5, i2 + h * i3 + h * i6 } },
        { "7.1 into stereo", 8, 2, { i1 + h * (i3 + i5 + i7), i2 + h * (i3 + i6 + i8) } },
        { "7.1 into 5.1",    8, 6, { i1, i2, i3, i4, h * (i5 + i7), h * (i6 + i8) } },
        { "5.1 into 7.1",    6, 8, { i1, i2, i3, i4, i5, i6, 0.0f, 0.0f } },
        { "5.1 into 5.1",    6, 6, { i1, i2, i3, i4, i5, i6 } },
    };
    for (const auto& c : cases)
    {
        // A new session for each case, because a clip left over from the case before would add to
        // the sums.
        fresh();
        s->getInserts().setInsertFormat (0, c.master);
        s->getInserts().setInsertFormat (1, c.own);
        // The file has eight channels even when the insert has six. The zeros expected in channels
        // 7 and 8 of "5.1 into 7.1" therefore also show that the surplus file channels don't get
        // through.
        playConstantsOn (1, { i1, i2, i3, i4, i5, i6, i7, i8 });

        const auto got = settled (render (c.master));
        // Has to be fatal, since the loop below indexes both vectors by the same k.
        ASSERT_EQ (got.size(), c.expected.size()) << c.what;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR (got[k], c.expected[k], 1.0e-5f) << c.what << ", channel " << k + 1 << ": " << describe (got);
    }
}

// A mono insert panned into 5.1 (channels L R C LFE Ls Rs): the gains of the
// pan law at points where they are known without it, constant power between
// neighbouring speakers and front against back.
TEST_F (ChannelFormats, AMonoInsertsSurroundPositionReachesEachSpeakerAsThePanLawSays)
{
    s->getInserts().setInsertFormat (0, 6);
    s->getInserts().setInsertFormat (1, 1);
    // The position only matters while the insert is surround panned, which a mono insert into a
    // 5.1 master must be for the cases to mean anything.
    ASSERT_TRUE (s->getInserts().isInsertSurroundPanned (1));
    playConstantsOn (1, { 0.5f });

    // x runs from -1 at the left to 1 at the right, y from -1 at the rear to 1 at the front. The
    // gains are relative to the 0.5 that is played.
    struct Case { float x, y; std::vector<float> gains; };
    // The squared gains of each row add up to 1. In the middle of the room that is 0.5 for the
    // centre plus 0.25 for each surround, heard as 0.3536, 0.25 and 0.25.
    const std::vector<Case> cases {
        {  0.0f,  1.0f, { 0, 0, 1, 0, 0, 0 } },            // front centre
        { -1.0f,  1.0f, { 1, 0, 0, 0, 0, 0 } },            // front left
        {  1.0f,  1.0f, { 0, 1, 0, 0, 0, 0 } },            // front right
        {  0.5f,  1.0f, { 0, h, h, 0, 0, 0 } },            // between centre and right
        { -1.0f, -1.0f, { 0, 0, 0, 0, 1, 0 } },            // rear left
        {  1.0f, -1.0f, { 0, 0, 0, 0, 0, 1 } },            // rear right
        {  0.0f,  0.0f, { 0, 0, h, 0, 0.5f, 0.5f } },      // the middle of the room
    };
    // One session and one clip serve all the positions; only the pan changes between renders.
    for (const auto& c : cases)
    {
        s->getInserts().setInsertSurroundPan (1, c.x, c.y);
        const auto got = settled (render (6));
        ASSERT_EQ (got.size(), 6u);
        for (size_t k = 0; k < 6; ++k)
            EXPECT_NEAR (got[k], 0.5f * c.gains[k], 1.0e-5f) << "(" << c.x << ", " << c.y << ") speaker " << k + 1 << ": " << describe (got);
    }
}

// Goes from stereo to 5.1 and back, and compares the track's contents and its sound with what was
// noted before.
TEST_F (ChannelFormats, AFormatChangeKeepsTheInsertsClipsSendsAndSound)
{
    auto* track = s->getMixer().getInsertTrack (1);
    playOn (1, testsignals::whiteNoise ((int) rate / 2, 0.25f, 2, 9), "noise");
    auto* send = dynamic_cast<engine::AuxSendPlugin*> (track->pluginList.insertPlugin (engine::AuxSendPlugin::create (1), -1).get());
    ASSERT_NE (send, nullptr);
    send->setGainDb (-6.0f);
    // The send went straight into the plug-in list, so the formats are rebuilt before the
    // reference is taken. The reference then describes a chain the rebuild has already been
    // through.
    s->getInserts().rebuildMixerFormats();

    const auto clips = track->getClips().size();
    const auto sendId = send->itemID;
    const auto before = render (2);

    s->getInserts().setInsertFormat (1, 6);
    // While the insert is at 5.1 the channel-count processor sits at the head of the list, so the
    // way back has a real change to undo.
    EXPECT_EQ (track->pluginList[0]->getPluginType(), "tolvaChannels");
    s->getInserts().setInsertFormat (1, 2);

    EXPECT_EQ (track->getClips().size(), clips);
    // Compares by pointer. It has to be fatal, because the lines after it read through send, which
    // would dangle if the plug-in had been replaced.
    ASSERT_TRUE (track->pluginList.contains (send)) << "the send is the same plug-in";
    EXPECT_EQ (send->itemID, sendId);
    EXPECT_FLOAT_EQ (send->getGainDb(), -6.0f);
    EXPECT_LT (measure::nullTestDb (render (2), before), -100.0) << "back at stereo it sounds as before";
}

TEST_F (ChannelFormats, AFormatChangeKeepsTheItemsAndLaneSendsThatFeedTheInsert)
{
    auto& model = s->editModel();
    // A session may start without lanes, and the lines below need lane 0.
    if (model.lanes.empty())
        model.lanes.push_back ({});
    auto& lane = model.lanes[0];
    // The lane plays into insert 1, whose format is changed below, and its send goes to insert 2,
    // whose format is left alone.
    lane.mixer = 1;
    SessionRecords::Send send;
    send.kind = 1;
    send.dest = 2;
    send.gain = -6.0f;
    lane.sends = { send };
    // The lane's fields were written directly into the model, so the routing is rebuilt from them
    // before anything is rendered.
    s->getRouting().rebuildRouting();

    const auto file = scratch.getFile().getChildFile ("item.wav");
    {
        // The writer lives only in this block, so the file is complete before the item is made
        // from it.
        const auto noise = testsignals::whiteNoise ((int) rate / 2, 0.25f, 2, 17);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }
    ASSERT_GE (s->getItems().getAudio().addAudioItem (file, 0, 0.0), 0);
    const auto items = model.audioItems.size();
    const auto before = render (2);
    // Two silent renders would pass the null test below, so the reference must first be shown to
    // hold sound.
    ASSERT_GT (measure::rms (before, 0), 0.01) << "the item is heard";

    // Goes through both surround widths before returning to stereo, so a change from one surround
    // format to another is covered too.
    s->getInserts().setInsertFormat (1, 6);
    s->getInserts().setInsertFormat (1, 8);
    s->getInserts().setInsertFormat (1, 2);

    EXPECT_EQ (model.audioItems.size(), items);
    // Fatal because sends[0] is read next. The values are fetched from the model again, as the
    // format changes may have rewritten it.
    ASSERT_EQ (model.lanes[0].sends.size(), 1u);
    EXPECT_EQ (model.lanes[0].sends[0].dest, 2);
    EXPECT_FLOAT_EQ (model.lanes[0].sends[0].gain, -6.0f);
    EXPECT_EQ (model.lanes[0].mixer, 1);
    EXPECT_LT (measure::nullTestDb (render (2), before), -100.0) << "the item and its send sound as before";
}

// Follows the early strip through its life: absent with a stereo master, created when the master
// turns 7.1, moved along with its effect, and gone again when either the surround master or the
// surround effect goes.
TEST_F (ChannelFormats, AnEarlyPannerGoesBeforeTheFirstEffectThatRunsInSurround)
{
    ASSERT_TRUE (wideFixture().name.isNotEmpty()) << "wide fixture not found at " << TOLVA_WIDE_FIXTURE_PATH;
    auto& chains = s->getEffectChains();
    // addEffect returns an error text, empty on success. The order matters: the stereo-only effect
    // takes slot 0 and the wide one slot 1.
    ASSERT_EQ (chains.addEffect (1, gainFixture()), "");
    ASSERT_EQ (chains.addEffect (1, wideFixture()), "");
    const auto effects = s->getMixer().getEffects (1);
    auto* stereoOnly = dynamic_cast<engine::ExternalPlugin*> (effects[0]);
    auto* wide = dynamic_cast<engine::ExternalPlugin*> (effects[1]);
    ASSERT_TRUE (stereoOnly != nullptr && wide != nullptr);
    EXPECT_EQ (s->getInserts().getEarlyStripPlugin (1), nullptr) << "into a stereo master nothing pans early";

    // Only the master changes. The insert keeps its two channels, so somewhere in its chain two
    // channels have to become eight.
    s->getInserts().setInsertFormat (0, 8);
    auto& list = s->getMixer().getInsertTrack (1)->pluginList;
    auto* early = s->getInserts().getEarlyStripPlugin (1);
    ASSERT_NE (early, nullptr);
    EXPECT_EQ (list.indexOf (early), list.indexOf (wide) - 1) << "directly before the effect that takes 7.1";
    // The early strip takes the insert's two channels and gives the master's eight, so the chain
    // runs stereo up to it and 7.1 from it on.
    EXPECT_EQ ((int) early->state.getProperty ("stripMode"), 1);
    EXPECT_EQ ((int) early->state.getProperty ("stripIn"), 2);
    EXPECT_EQ ((int) early->state.getProperty ("stripOut"), 8);
    // The main strip is told that the panning is already done; without this mark the signal would
    // be panned twice.
    EXPECT_TRUE ((bool) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("panEarly"));
    EXPECT_EQ (wide->getBusesLayout().getMainOutputChannelSet(), juce::AudioChannelSet::create7point1());
    EXPECT_EQ (stereoOnly->getBusesLayout().getMainOutputChannelSet(), juce::AudioChannelSet::stereo()) << "before it, stereo";

    // Heard: the early strip pans to the rear pair, the wide effect's gain
    // applies there, and the main strip does not pan a second time.
    wide->getAutomatableParameterByName ("Gain")->setParameter ((-6.0f + 24.0f) / 36.0f, juce::sendNotification);
    s->getInserts().setInsertSurroundPan (1, 0.0f, -1.0f);
    playConstantsOn (1, { 0.5f, 0.5f });
    const auto got = settled (render (8));
    ASSERT_EQ (got.size(), 8u);
    // The gain was set as a normalised value: (-6 + 24) / 36 = 0.5 on a range that starts at -24
    // dB and spans 36 dB. As a factor -6 dB is 0.5012, so each rear speaker should carry about
    // 0.2506.
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    const std::vector<float> expected { 0, 0, 0, 0, 0, 0, 0.5f * g, 0.5f * g };    // width 1: each side fully to its rear speaker
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (got[k], expected[k], 1.0e-3f) << "speaker " << k + 1 << ": " << describe (got);

    // Moves the effect in slot 1 of insert 1 to slot 0 of the same insert. Slots count the effects
    // alone, so the early strip in the plug-in list does not shift them.
    ASSERT_TRUE (chains.moveEffect (1, 1, 1, 0));
    EXPECT_EQ (list.indexOf (early), list.indexOf (wide) - 1) << "the early strip follows its effect";

    // From here on the strip is asked for again each time; the early pointer must not be read once
    // the strip has been taken out.
    s->getInserts().setInsertFormat (0, 2);
    EXPECT_EQ (s->getInserts().getEarlyStripPlugin (1), nullptr) << "not surround panned, no early panner";
    EXPECT_FALSE ((bool) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("panEarly"));
    EXPECT_EQ (wide->getBusesLayout().getMainOutputChannelSet(), juce::AudioChannelSet::stereo()) << "the effect goes back to stereo";

    // Brings the early strip back first, so that its absence below can only come from removing the
    // effect.
    s->getInserts().setInsertFormat (0, 8);
    ASSERT_NE (s->getInserts().getEarlyStripPlugin (1), nullptr);
    // Slot 0 is the wide effect since the move above. The stereo-only effect stays, and it gives
    // no reason to pan early.
    chains.removeEffect (1, 0);
    EXPECT_EQ (s->getInserts().getEarlyStripPlugin (1), nullptr) << "no surround effect, no early panner";
    EXPECT_FALSE ((bool) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("panEarly"));
}

TEST_F (ChannelFormats, AnEffectRunsAtItsTargetsFormatAndGoesBackToStereoWithIt)
{
    ASSERT_TRUE (wideFixture().name.isNotEmpty()) << "wide fixture not found at " << TOLVA_WIDE_FIXTURE_PATH;
    ASSERT_EQ (s->getEffectChains().addEffect (0, wideFixture()), "");
    ASSERT_EQ (s->getEffectChains().addEffect (2, wideFixture()), "");
    auto* onMaster = dynamic_cast<engine::ExternalPlugin*> (s->getMixer().getEffects (0)[0]);
    auto* onInsert = dynamic_cast<engine::ExternalPlugin*> (s->getMixer().getEffects (2)[0]);
    ASSERT_TRUE (onMaster != nullptr && onInsert != nullptr);

    // The sets are the main bus layouts expected of the effect on the master and of the one on
    // insert 2.
    struct Case { int master, insert; juce::AudioChannelSet masterSet, insertSet; };
    // The cases run in order on one session, so the last also checks the way back from surround.
    // In the second the insert is wider than its master, and its effect runs at the insert's 7.1,
    // not the master's 5.1. In the last a mono insert still gives its effect a stereo layout.
    const std::vector<Case> cases {
        { 6, 2, juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1() },   // panned early, ahead of it
        { 6, 8, juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create7point1() },
        { 2, 1, juce::AudioChannelSet::stereo(),        juce::AudioChannelSet::stereo() },
    };
    for (const auto& c : cases)
    {
        s->getInserts().setInsertFormat (0, c.master);
        s->getInserts().setInsertFormat (2, c.insert);
        EXPECT_EQ (onMaster->getBusesLayout().getMainOutputChannelSet(), c.masterSet) << c.master;
        EXPECT_EQ (onInsert->getBusesLayout().getMainOutputChannelSet(), c.insertSet) << c.insert;
        EXPECT_EQ (onInsert->getBusesLayout().getMainInputChannelSet(), c.insertSet) << c.insert;
    }
}

// Rebuilding must be idempotent: once the formats are in place, another pass may not touch the
// edit's state.
TEST_F (ChannelFormats, ASecondRebuildWithSurroundEffectsChangesNothing)
{
    ASSERT_TRUE (wideFixture().name.isNotEmpty());
    ASSERT_EQ (s->getEffectChains().addEffect (1, wideFixture()), "");
    s->getInserts().setInsertFormat (0, 6);
    ASSERT_NE (s->getInserts().getEarlyStripPlugin (1), nullptr);

    // Counts property changes and children added, removed or reordered. A ValueTree reports a
    // property only when its value really changes, so writing an equal value again does not count.
    struct Changes : juce::ValueTree::Listener
    {
        int count = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override             { ++count; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override      { ++count; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override              { ++count; }
    } changes;
    // A listener on the root hears changes in the whole tree below it, which takes in the tracks
    // and their plug-ins.
    s->getEdit().state.addListener (&changes);
    s->getInserts().rebuildMixerFormats();
    // Taken off before the check, and in any case before the local listener goes out of scope, as
    // the tree keeps only a pointer to it.
    s->getEdit().state.removeListener (&changes);
    EXPECT_EQ (changes.count, 0);
}

// Saves a project with an early strip, opens it in a new session and expects the same levels
// without any format being set again.
TEST_F (ChannelFormats, AnOpenedProjectPansEarlyWhereItWasSaved)
{
    ASSERT_TRUE (wideFixture().name.isNotEmpty());
    ASSERT_EQ (s->getEffectChains().addEffect (1, wideFixture()), "");
    s->getInserts().setInsertFormat (0, 6);
    ASSERT_NE (s->getInserts().getEarlyStripPlugin (1), nullptr);
    s->getInserts().setInsertSurroundPan (1, -1.0f, -1.0f);
    playConstantsOn (1, { 0.5f, 0.5f });
    const auto saved = settled (render (6));
    // Index 4 is the left surround of 5.1. The check makes sure that the levels compared later
    // come from a signal that really was panned to the rear.
    ASSERT_GT (saved[4], 0.1f) << "panned to the rear left: " << describe (saved);

    const auto file = scratch.getFile().getChildFile ("early.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (file), "");
    // The new session is built completely before the assignment destroys the old one, so for a
    // moment both exist on the shared engine. A load failure is reported through getLoadError().
    s = std::make_unique<Session> (getAutomationEngine(), file);
    ASSERT_TRUE (s->getLoadError().isEmpty()) << s->getLoadError();
    ASSERT_NE (s->getInserts().getEarlyStripPlugin (1), nullptr);

    const auto opened = settled (render (6));
    ASSERT_EQ (opened.size(), saved.size());
    for (size_t k = 0; k < opened.size(); ++k)
        EXPECT_NEAR (opened[k], saved[k], 1.0e-4f) << "speaker " << k + 1 << ": " << describe (opened) << " against " << describe (saved);
}
