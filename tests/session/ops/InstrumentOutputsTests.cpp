// Instrument outputs routed to inserts of their own, with the instrument
// fixture (a VST3 under tests/fixtures: each note a sine at its pitch on the
// main bus and an octave up at half the level on a second stereo bus "Aux"),
// so where each bus lands reads off the spectrum of the rendered output.

#include "RoutingTestSession.h"

#include "session/SessionDiagnostics.h"

#include "engine/graph/GraphBuilder.h"
#include "engine/graph/RoutingNodes.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionRouting.h"

namespace
{
    juce::PluginDescription fixtureDescription (engine::PluginManager& manager)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (auto* vst3 = manager.getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_INSTRUMENT_FIXTURE_PATH);
        // The array owns what it found, so the first description is copied out before the array
        // goes. With no VST3 format or no fixture the result has an empty name, which SetUp()
        // turns into a failure.
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    /** The amplitude of a sine of `hz` in one channel, by one bin of a DFT over whole cycles. */
    double toneAmplitude (const juce::AudioBuffer<float>& b, int ch, double hz)
    {
        // Over whole cycles the 440 and 880 Hz tones do not leak into each other's bins; another
        // frequency needs a length that fits it as well. Starting at 4800 leaves out the beginning
        // of the note.
        const int from = 4800, length = 4800;       // 44 and 88 whole cycles
        double re = 0.0, im = 0.0;
        for (int i = 0; i < length; ++i)
        {
            auto w = juce::MathConstants<double>::twoPi * hz * i / RoutingTest::rate;
            re += b.getSample (ch, from + i) * std::cos (w);
            im += b.getSample (ch, from + i) * std::sin (w);
        }
        // Using both sums makes the result independent of the tone's phase. A sine of amplitude
        // 0.5 gives a magnitude of 0.5 * 4800 / 2 = 1200, and 2 * 1200 / 4800 is 0.5 again.
        return 2.0 * std::sqrt (re * re + im * im) / length;
    }

    // Routing changes remove and make these tracks, so ask again after each change and do not keep
    // the pointers.
    juce::Array<engine::AudioTrack*> routeTracksOf (Session& s)
    {
        juce::Array<engine::AudioTrack*> found;
        for (auto* t : s.getEdit().getAudioTracks())
            if (SessionRouting::isMadeTrack (*t, SessionRouting::routeTrackMark))
                found.add (t);
        return found;
    }
}

class InstrumentOutputsTest : public RoutingTest
{
protected:
    std::unique_ptr<Session> s;
    // Owned by the track's plug-in list and not by the fixture.
    TolvaInstrumentPlugin* host = nullptr;
    int channel = -1;

    void SetUp() override
    {
        RoutingTest::SetUp();
        s = newRoutingSession();
        auto description = fixtureDescription (getRoutingEngine().getPluginManager());
        // A failed ASSERT in SetUp() keeps the test body from running, so the tests can use `host`
        // and `channel` without checking them.
        ASSERT_TRUE (description.name.isNotEmpty()) << "the instrument fixture is built";

        auto& edit = s->getEdit();
        auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
        auto clip = track->insertMIDIClip ("note", engine::TimeRange (0.0, 1.0));
        // Note 69 is the A at 440 Hz, so the main bus sounds at 440 Hz and the aux bus at 880 Hz,
        // the two tones the tests measure.
        clip->getSequence().addNote (69, 0.0, 2.0, 127, 0, nullptr);
        host = dynamic_cast<TolvaInstrumentPlugin*> (track->pluginList.insertPlugin (TolvaInstrumentPlugin::createState (description), 0).get());
        ASSERT_NE (host, nullptr);
        ASSERT_NE (host->getAudioPluginInstance(), nullptr) << host->getLoadError();

        // The channel's record is written straight into the model, around a track that already
        // holds the instrument, so the routing must be rebuilt by hand afterwards.
        SessionRecords::Channel c;
        c.name = "Fixture";
        c.instrument = true;
        c.track = track.get();
        c.colour = juce::Colours::orange;
        s->editModel().channels.push_back (c);
        channel = (int) s->getModel().channels.size() - 1;
        s->getRouting().rebuildRouting();
    }

    void TearDown() override
    {
        // Dropped before the Session, which takes the plug-in with it.
        host = nullptr;
        s.reset();
        RoutingTest::TearDown();
    }

    // Looked up at each call, since a reference into the vector would not survive a channel being
    // added.
    SessionRecords::Channel& record() { return s->editModel().channels[(size_t) channel]; }
};

//==============================================================================
TEST_F (InstrumentOutputsTest, TheHostIsTheChannelsMultiOutputInstrument)
{
    auto& outputs = s->getInstrumentOutputs();
    auto& routing = s->getRouting();
    EXPECT_EQ (routing.getInstrumentHost (channel), host);
    // The cast turns the host into its MultiOutInstrument base, so both sides are pointers of the
    // same type to the same object.
    EXPECT_EQ (routing.getMultiOutInstrument (channel), static_cast<MultiOutInstrument*> (host));

    // One below the range, one past its end, and the extremes of int, where arithmetic on the
    // index before the range check could overflow.
    for (int bad : { -1, channel + 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
    {
        EXPECT_EQ (routing.getInstrumentHost (bad), nullptr) << bad;
        EXPECT_EQ (routing.getMultiOutInstrument (bad), nullptr) << bad;
        EXPECT_EQ (outputs.refreshInstrumentOutputs (bad, true), 0) << bad;
        EXPECT_EQ (outputs.createInsertsForOutputs (bad, { { 0, "Main" } }), 0) << bad;
    }
}

TEST_F (InstrumentOutputsTest, ARoutedBusIsHeardThroughItsOwnInsertAndNotTwice)
{
    // Inserts are numbered from one, so inserts[2] is insert 3. Its fader is lowered so that the
    // aux tone shows by its level which way it went.
    auto* insertFader = s->getModel().inserts[2].track->getVolumePlugin();
    ASSERT_NE (insertFader, nullptr);
    insertFader->setVolumeDb (-12.0f);

    const auto before = render (*s);
    EXPECT_NEAR (toneAmplitude (before, 0, 440.0), 0.5, 0.003);
    EXPECT_LT (toneAmplitude (before, 0, 880.0), 0.001) << "unrouted, the aux bus is not heard";

    // The main pair takes channels 0 and 1, so 2 is where the aux bus starts, and 3 is the number
    // of the insert it goes to.
    s->getInstrumentOutputs().setChannelOutputInsert (channel, 2, 3);
    EXPECT_TRUE (s->isModified());
    ASSERT_EQ (routeTracksOf (*s).size(), 1);
    auto* routeTrack = routeTracksOf (*s)[0];
    EXPECT_EQ (routeTrack->getName(), "Tolva route Fixture Aux");
    EXPECT_EQ (routeTrack->getOutput().getDestinationTrack(), s->getModel().inserts[2].track);

    const auto out = render (*s);
    // -12 dB is a factor of about 0.251, so the aux tone should arrive at about 0.063. At 0.25 it
    // would have passed the insert by, and a main tone near 1.0 would mean it was heard twice.
    const double insertGain = juce::Decibels::decibelsToGain (-12.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (toneAmplitude (out, ch, 440.0), 0.5, 0.003) << "the main output once, channel " << ch;
        EXPECT_NEAR (toneAmplitude (out, ch, 880.0), 0.25 * insertGain, 0.002) << "the aux bus at its insert's level, channel " << ch;
    }

    // The instrument's track carries its main pair only, and so does the route track.
    engine::graph::GraphBuildOptions o;
    auto g = engine::graph::buildPlaybackGraph (s->getEdit(), o);
    std::map<juce::String, int> widths;
    // The number of entries so far is part of the key, so two nodes of the same name do not
    // overwrite each other.
    for (auto& n : g->getNodes())
        if (auto* m = dynamic_cast<engine::TrackMutingNode*> (n.get()))
            widths[m->name + " " + juce::String (widths.size())] = m->getNumChannels();
    for (const auto& [name, width] : widths)
        EXPECT_LE (width, 2) << name;

    // Back into the main output: the route track goes, and the aux bus is silent again.
    s->getInstrumentOutputs().setChannelOutputInsert (channel, 2, std::nullopt);
    EXPECT_TRUE (routeTracksOf (*s).isEmpty());
    EXPECT_LT (toneAmplitude (render (*s), 0, 880.0), 0.001);
}

TEST_F (InstrumentOutputsTest, AnEntryNamingNoBusMakesNoRouteAndBadIndicesChangeNothing)
{
    // The rebuild count and the cleared modified flag together show that a refused call did
    // nothing at all, not merely that no route came of it.
    const auto rebuilds = s->getRouting().getCounts().rebuilds;
    s->setModified (false);

    auto& outputs = s->getInstrumentOutputs();
    outputs.setChannelOutputInsert (-1, 2, 3);
    outputs.setChannelOutputInsert (channel + 1, 2, 3);
    // The main output follows the channel's own insert and has no entry here, so channel 0 is
    // refused just as a negative one is.
    outputs.setChannelOutputInsert (channel, 0, 3);
    outputs.setChannelOutputInsert (channel, -4, 3);
    EXPECT_EQ (s->getRouting().getCounts().rebuilds, rebuilds);
    EXPECT_FALSE (s->isModified());
    EXPECT_TRUE (record().outputChannels.empty());

    outputs.setChannelOutputInsert (channel, 7, 3);    // no bus starts on channel 7
    // The entry is kept in the record even though it leads to no route and leaves the instrument's
    // multi-output mode off.
    EXPECT_EQ (record().outputChannels.size(), 1u);
    EXPECT_TRUE (routeTracksOf (*s).isEmpty());
    EXPECT_FALSE (host->isMultiOutActive());
}

TEST_F (InstrumentOutputsTest, TheWatchRemembersFirstAndRebuildsOnceForAChangedLayout)
{
    auto& outputs = s->getInstrumentOutputs();
    s->getInstrumentOutputs().setChannelOutputInsert (channel, 2, 3);
    // Read after the call above, which rebuilds the routing itself, so that only rebuilds made by
    // the watch are counted.
    const auto rebuilds = s->getRouting().getCounts().rebuilds;

    EXPECT_EQ (outputs.checkInstrumentOutputs(), 0) << "the first sight is only remembered";
    EXPECT_EQ (outputs.checkInstrumentOutputs(), 0);
    EXPECT_EQ (s->getRouting().getCounts().rebuilds, rebuilds);

    // The instrument drops its aux bus: the next call rebuilds, once.
    auto* instance = host->getAudioPluginInstance();
    auto layout = instance->getBusesLayout();
    // Output bus 0 is the main one and 1 the aux. The layout is changed on the instance itself,
    // behind the Session's back, so only the watch can find out.
    layout.outputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (instance->setBusesLayout (layout));

    EXPECT_EQ (outputs.checkInstrumentOutputs(), 1);
    EXPECT_EQ (s->getRouting().getCounts().rebuilds, rebuilds + 1);
    EXPECT_TRUE (routeTracksOf (*s).isEmpty()) << "the bus the route carried is gone";
    // The new layout is now the remembered one, so an unchanged instrument costs no second
    // rebuild.
    EXPECT_EQ (outputs.checkInstrumentOutputs(), 0);
    EXPECT_EQ (s->getRouting().getCounts().rebuilds, rebuilds + 1);
}

TEST_F (InstrumentOutputsTest, ARefreshWithoutReloadReadsTheBusesAndKeepsTheEntries)
{
    // Each entry maps the first channel of a bus to an insert number: 2 is the aux bus, while no
    // bus starts on 9.
    record().outputChannels = { { 2, 3 }, { 9, 4 } };
    // The 2 counts the buses, main and aux, and not the entries: after a reload the answer is 2 as
    // well, with one entry left.
    EXPECT_EQ (s->getInstrumentOutputs().refreshInstrumentOutputs (channel, false), 2);
    EXPECT_EQ (record().outputChannels.size(), 2u) << "without a reload nothing is pruned";
    EXPECT_EQ (routeTracksOf (*s).size(), 1);
}

TEST_F (InstrumentOutputsTest, AReloadDropsEntriesOfBusesThatWent)
{
    record().outputChannels = { { 2, 3 }, { 9, 4 } };
    EXPECT_EQ (s->getInstrumentOutputs().refreshInstrumentOutputs (channel, true), 2);
    // The host is asked for its instance again, since one fetched before the reload may no longer
    // exist.
    ASSERT_NE (host->getAudioPluginInstance(), nullptr) << "loaded again";
    EXPECT_EQ (record().outputChannels, (std::map<int, int> { { 2, 3 } }));
    EXPECT_EQ (routeTracksOf (*s).size(), 1);
    // Insert 3 keeps its default fader here, so the aux tone arrives at its full 0.25.
    EXPECT_NEAR (toneAmplitude (render (*s), 0, 880.0), 0.25, 0.002) << "the reloaded instrument plays through its route";
}

//==============================================================================
struct InsertsCase
{
    const char* name;
    std::vector<const char*> outputs;
    // The channel's insert before the call; with 0 the outputs start at insert 1.
    int channelInsert;
    // How many inserts the model has before the call, so a case can make it run out.
    int insertCount;
    std::vector<const char*> insertNames;   // of the inserts from the first one routed
    int firstInsert;
};

class InsertsForOutputs : public InstrumentOutputsTest, public ::testing::WithParamInterface<InsertsCase> {};

TEST_P (InsertsForOutputs, GoToConsecutiveInsertsNamedAfterThem)
{
    const auto c = GetParam();
    auto& model = s->editModel();
    // Cuts the model down to the case's count, so that a case can need more inserts than there
    // are.
    while ((int) model.inserts.size() > c.insertCount)
        model.inserts.pop_back();
    record().mixer = c.channelInsert;

    std::vector<SessionInstrumentOutputs::NamedOutput> outputs;
    // Each output is a stereo pair, so the names sit on channels 0, 2, 4 and so on.
    for (size_t j = 0; j < c.outputs.size(); ++j)
        outputs.push_back ({ (int) j * 2, c.outputs[j] });

    const int routed = s->getInstrumentOutputs().createInsertsForOutputs (channel, outputs);
    EXPECT_EQ (routed, (int) c.outputs.size()) << c.name;
    // The first output becomes the channel's own insert and gets no entry in outputChannels, which
    // is why the loop below starts at 1.
    EXPECT_EQ (record().mixer, c.firstInsert);
    EXPECT_EQ (record().track->getOutput().getDestinationTrack(), model.inserts[(size_t) c.firstInsert - 1].track);
    for (size_t j = 1; j < c.outputs.size(); ++j)
        EXPECT_EQ (record().outputChannels[(int) j * 2], c.firstInsert + (int) j) << c.name;
    for (size_t j = 0; j < c.insertNames.size(); ++j)
    {
        // The name has to reach both the insert's record and its track.
        EXPECT_EQ (model.inserts[(size_t) c.firstInsert - 1 + j].name, c.insertNames[j]) << c.name;
        EXPECT_EQ (model.inserts[(size_t) c.firstInsert - 1 + j].track->getName(), c.insertNames[j]) << c.name;
    }
    EXPECT_TRUE (s->canUndo());
}

// A prefix shared by all the names is dropped: "Kit Kick" becomes "Kick". For "Kit" and "Kit 2"
// nothing is left of the first, so its insert stays "Insert 1". Four outputs from insert 3 need
// inserts 3 to 6, and with five present the sixth is made. The last argument turns the case names
// into test names, which may not hold spaces or commas.
INSTANTIATE_TEST_SUITE_P (Names, InsertsForOutputs, ::testing::Values (
    InsertsCase { "common word",  { "Kit Kick", "Kit Snare", "Kit Hats" }, 0, 16, { "Kick", "Snare", "Hats" }, 1 },
    InsertsCase { "nothing common", { "Main", "Out 2" }, 0, 16, { "Main", "Out 2" }, 1 },
    InsertsCase { "prefix without space", { "Kit", "Kit 2" }, 0, 16, { "Insert 1", "2" }, 1 },
    InsertsCase { "from the channel's insert, one made", { "A", "B", "C", "D" }, 3, 5, { "A", "B", "C", "D" }, 3 }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacters (" ,'", "___").toStdString(); });

TEST_F (InstrumentOutputsTest, InsertsForOutputsStopAtTheMostInserts)
{
    auto& model = s->editModel();
    // Starting two below the limit leaves room for three inserts, maxInserts - 2, - 1 and
    // maxInserts itself, so three of the six outputs are routed. The loop stops one short of the
    // first, so all three have to be made.
    record().mixer = SessionRecords::maxInserts - 2;
    while ((int) model.inserts.size() < SessionRecords::maxInserts - 3)
        s->getInserts().appendInsert ("Insert " + juce::String (model.inserts.size() + 1), juce::Colours::grey);

    std::vector<SessionInstrumentOutputs::NamedOutput> outputs;
    for (int j = 0; j < 6; ++j)
        outputs.push_back ({ j * 2, "Out " + juce::String (j + 1) });

    EXPECT_EQ (s->getInstrumentOutputs().createInsertsForOutputs (channel, outputs), 3);
    EXPECT_EQ ((int) model.inserts.size(), SessionRecords::maxInserts);
}

TEST_F (InstrumentOutputsTest, AUserNamedInsertKeepsItsName)
{
    auto& model = s->editModel();
    // The second output lands on insert 2 and would name it "Snare"; a name that is no longer the
    // default is left alone, while insert 1 takes "Kick".
    model.inserts[1].name = "Drum bus";
    s->getInstrumentOutputs().createInsertsForOutputs (channel, { { 0, "Kit Kick" }, { 2, "Kit Snare" } });
    EXPECT_EQ (model.inserts[0].name, "Kick");
    EXPECT_EQ (model.inserts[1].name, "Drum bus");
}

TEST_F (InstrumentOutputsTest, TheLevelsReportReadsThePeaksOfTheOutputsAndTheirRoutes)
{
    s->getInstrumentOutputs().setChannelOutputInsert (channel, 2, 3);
    // The report reads the peaks that this render leaves behind.
    render (*s);

    juce::StringArray logged;
    SessionDiagnostics::logSink() = [&logged] (const juce::String& text) { logged.add (text); };
    s->describeLevels (channel);
    // The sink refers to a local list, so it is taken off before the ASSERT below can leave the
    // test.
    SessionDiagnostics::logSink() = nullptr;

    ASSERT_EQ (logged.size(), 1);
    // The searches end at the whole number, so 0.5, which is -6.02 dB, matches whatever decimals
    // the report prints after it.
    const auto& text = logged[0];
    // The main pair at 0.5 (-6 dB) leaves on the channel's own track, the aux
    // pair at 0.25 (-12 dB) on its route into insert 3; the instrument's own
    // four channels carry both.
    EXPECT_TRUE (text.contains ("main (Output) -> Master / device: L -6")) << text;
    EXPECT_TRUE (text.contains ("Aux -> Mixer 3 'Insert 3': L -12")) << text;
    EXPECT_TRUE (text.contains ("3 (Aux L) -12")) << text;
}
