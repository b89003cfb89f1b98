// The wrapper of an outside instrument, with the instrument fixture (a VST3 built
// under tests/fixtures: each note a sine at its pitch on the main bus, an octave
// up at half the level on a second bus "Aux"): it plays notes at their level and
// pitch, keeps the hosted state through a saved Edit, lists the buses, and a
// routed bus reaches a track of its own.

#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/render/Renderer.h"
#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/EngineStorage.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>


namespace
{
constexpr double rate = 48000.0;

juce::PluginDescription fixtureDescription (engine::PluginManager& manager)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (auto* vst3 = manager.getVST3Format())
        vst3->findAllTypesForFile (found, TOLVA_INSTRUMENT_FIXTURE_PATH);

    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

/** The amplitude of a sine of `hz` in a stretch of one channel, by one bin of a
    DFT over whole cycles. */
double toneAmplitude (const juce::AudioBuffer<float>& b, int ch, double hz, int from, int length)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        auto w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += b.getSample (ch, from + i) * std::cos (w);
        im += b.getSample (ch, from + i) * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / length;
}

struct Headless : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};

struct OutsideInstrument : public ::testing::Test
{
    OutsideInstrument()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tolva-outside-tests-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))),
          engine (testsupport::engineStorage ("TolvaOutsideTests", folder.getChildFile ("settings")),
                  std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>())
    {
        engine.getPluginManager().createBuiltInType<TolvaInstrumentPlugin>();
        description = fixtureDescription (engine.getPluginManager());
        edit = engine::Edit::createEmptyEdit (engine);

        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);
    }

    ~OutsideInstrument() override
    {
        edit.reset();
        folder.deleteRecursively();
    }

    engine::AudioTrack* addTrack()
    {
        return edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false).get();
    }

    /** A track with a note A4 (440 Hz) at full velocity for a second and the wrapper. */
    TolvaInstrumentPlugin* addInstrumentTrack()
    {
        auto* t = addTrack();
        auto clip = t->insertMIDIClip ("note", engine::TimeRange (0.0, 1.0));
        clip->getSequence().addNote (69, 0.0, 2.0, 127, 0, nullptr);
        return dynamic_cast<TolvaInstrumentPlugin*> (t->pluginList.insertPlugin (TolvaInstrumentPlugin::createState (description), 0).get());
    }

    juce::AudioBuffer<float> render (double seconds)
    {
        engine::Renderer::Parameters p (*edit);
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 256;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    static TolvaInstrumentPlugin* findWrapper (engine::Edit& e)
    {
        for (auto* t : e.getAudioTracks())
            for (auto* p : t->pluginList.getPlugins())
                if (auto* w = dynamic_cast<TolvaInstrumentPlugin*> (p))
                    return w;

        return nullptr;
    }

    juce::File folder;
    engine::Engine engine;
    juce::PluginDescription description;
    std::unique_ptr<engine::Edit> edit;
};
} // namespace

TEST_F (OutsideInstrument, StateIsTheEnginesWithItsOwnType)
{
    ASSERT_TRUE (description.name.isNotEmpty()) << "fixture not found at " << TOLVA_INSTRUMENT_FIXTURE_PATH;
    auto state = TolvaInstrumentPlugin::createState (description);
    auto plain = engine::ExternalPlugin::create (description);
    EXPECT_EQ (state["type"].toString(), "tolvaVST");

    for (int i = 0; i < plain.getNumProperties(); ++i)
    {
        if (auto id = plain.getPropertyName (i); id.toString() != "type")
        {
            EXPECT_EQ (state[id], plain[id]) << id.toString();
        }
    }

    auto* w = addInstrumentTrack();
    ASSERT_NE (w, nullptr);
    ASSERT_NE (w->getAudioPluginInstance(), nullptr) << w->getLoadError();
    EXPECT_EQ (w->getPluginType(), "tolvaVST");
    EXPECT_EQ (w->getName(), "Tolva Instrument Fixture");
}

// A4 at full velocity through the fixture at its default level 0.5: 440 Hz at 0.5 on
// both channels, and nothing an octave up while the second bus is not routed.
TEST_F (OutsideInstrument, PlaysNotesAtTheirPitchAndLevel)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* w = addInstrumentTrack();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getNumOutputChannelsGivenInputs (0), 2);

    auto out = render (1.0);
    const int from = 4800, length = 24000;      // 220 and 440 whole cycles

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (toneAmplitude (out, ch, 440.0, from, length), 0.5, 0.002) << "channel " << ch;
        EXPECT_LT (toneAmplitude (out, ch, 880.0, from, length), 0.001) << "channel " << ch;
    }

    EXPECT_NEAR (measure::peakFrequency (out, rate, 0), 440.0, 3.0);
}

// The hosted state goes into the Edit and comes back: a level of 0.25 set on the
// hosted parameter plays at half the default after the Edit is saved and loaded.
TEST_F (OutsideInstrument, KeepsItsStateAcrossSaveAndReload)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* w = addInstrumentTrack();
    ASSERT_NE (w, nullptr);
    auto level = w->getAutomatableParameterByName ("Level");
    ASSERT_NE (level, nullptr);
    level->setParameter (0.25f, juce::sendNotification);
    level = nullptr;
    w->flushPluginStateToValueTree();

    auto xml = edit->state.toXmlString();
    edit.reset();
    engine::Edit::Options options { engine, juce::ValueTree::fromXml (xml), engine::ProjectItemID::createNewID (0) };
    edit = engine::Edit::createEdit (options);
    ASSERT_NE (edit, nullptr);

    auto* loaded = findWrapper (*edit);
    ASSERT_NE (loaded, nullptr) << "made as the wrapper from its type";
    ASSERT_NE (loaded->getAudioPluginInstance(), nullptr) << loaded->getLoadError();

    auto out = render (1.0);
    EXPECT_NEAR (toneAmplitude (out, 0, 440.0, 4800, 24000), 0.25, 0.002);
}

TEST_F (OutsideInstrument, ListsTheHostedBuses)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* w = addInstrumentTrack();
    ASSERT_NE (w, nullptr);

    auto outputs = w->getOutputs();
    ASSERT_EQ (outputs.size(), 2u);
    EXPECT_EQ (outputs[0], (MultiOutInstrument::Output { "Output", 0, 2 }));
    EXPECT_EQ (outputs[1], (MultiOutInstrument::Output { "Aux", 2, 2 }));
    EXPECT_EQ (w->getMaxOutputChannels(), 4);
    EXPECT_FALSE (w->outputsChanged());
    EXPECT_FALSE (w->mixesUnroutedIntoMain());
    EXPECT_EQ (w->describeOutputs(), "4|0:2:Output|2:2:Aux");
    EXPECT_EQ (static_cast<MultiOutInstrument*> (w)->asPlugin(), static_cast<engine::Plugin*> (w));
}

TEST_F (OutsideInstrument, WithoutAHostedPluginItIsOneMainPair)
{
    juce::PluginDescription missing = description;
    missing.fileOrIdentifier = folder.getChildFile ("Gone.vst3").getFullPathName();
    missing.name = "Gone";
    missing.isInstrument = true;
    auto* t = addTrack();
    auto* w = dynamic_cast<TolvaInstrumentPlugin*> (t->pluginList.insertPlugin (TolvaInstrumentPlugin::createState (missing), 0).get());
    ASSERT_NE (w, nullptr);
    EXPECT_TRUE (w->isMissing());
    EXPECT_EQ (w->getOutputs(), (std::vector<MultiOutInstrument::Output> { { "Main", 0, 2 } }));
    EXPECT_EQ (w->getMaxOutputChannels(), 2);
    EXPECT_EQ (w->describeOutputs(), "2|0:2:Main");
}

// Routing the second bus widens the wrapper to its four channels; a send takes
// channels 3-4 to a track of their own, whose fader (-12 dB) then shows on the
// octave above alone, while the main bus plays on its own track as before.
TEST_F (OutsideInstrument, ARoutedBusReachesATrackOfItsOwn)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* w = addInstrumentTrack();
    ASSERT_NE (w, nullptr);
    auto* instrumentTrack = edit->getAudioTracks().getFirst();
    auto* send = dynamic_cast<engine::AuxSendPlugin*> (instrumentTrack->pluginList.insertPlugin (engine::AuxSendPlugin::create (3), 1).get());
    ASSERT_NE (send, nullptr);
    send->setChannels (2, 2, 0);

    auto* busTrack = addTrack();
    busTrack->pluginList.insertPlugin (engine::AuxReturnPlugin::create (3), 0);
    auto* fader = dynamic_cast<engine::VolumeAndPanPlugin*> (busTrack->pluginList.insertPlugin (engine::VolumeAndPanPlugin::create(), 1).get());
    ASSERT_NE (fader, nullptr);
    fader->setVolumeDb (-12.0f);

    auto before = render (1.0);
    EXPECT_LT (toneAmplitude (before, 0, 880.0, 4800, 24000), 0.001) << "unrouted, the wrapper is two channels wide";

    w->setUsedOutputs ({ 1 });
    w->setOutputChannelCount (4);
    EXPECT_EQ (w->getNumOutputChannelsGivenInputs (0), 4);

    auto out = render (1.0);
    const double busGain = juce::Decibels::decibelsToGain (-12.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (toneAmplitude (out, ch, 440.0, 4800, 24000), 0.5, 0.002) << "main, channel " << ch;
        EXPECT_NEAR (toneAmplitude (out, ch, 880.0, 4800, 24000), 0.25 * busGain, 0.001) << "aux, channel " << ch;
    }

    // The peaks the level diagnostics read: each once, then nothing until more audio.
    EXPECT_NEAR (w->takeChannelPeak (0), 0.5f, 0.01f);
    EXPECT_NEAR (w->takeChannelPeak (2), 0.25f, 0.01f);
    EXPECT_EQ (w->takeChannelPeak (2), 0.0f);
    EXPECT_EQ (w->takeChannelPeak (64), 0.0f);
}

// The routing's calls restart playback only when they change what the graph
// must carry.
TEST (OutsideInstrumentRouting, RestartsPlaybackOnlyOnAChange)
{
    hostingtest::StandInHost host;
    host.manager.createBuiltInType<TolvaInstrumentPlugin>();
    auto description = fixtureDescription (host.manager);
    ASSERT_TRUE (description.name.isNotEmpty());
    auto plugin = host.cache.createNewPlugin (TolvaInstrumentPlugin::createState (description));
    auto* w = dynamic_cast<TolvaInstrumentPlugin*> (plugin.get());
    ASSERT_NE (w, nullptr);
    ASSERT_NE (w->getAudioPluginInstance(), nullptr) << w->getLoadError();

    const int start = host.restarts;
    w->setUsedOutputs ({ 1 });
    EXPECT_EQ (host.restarts, start + 1);
    EXPECT_TRUE (w->isMultiOutActive());
    w->setUsedOutputs ({ 1 });
    EXPECT_EQ (host.restarts, start + 1) << "the same buses again";
    EXPECT_EQ (w->getNumOutputChannelsGivenInputs (0), 4) << "no count given: every output";

    w->setOutputChannelCount (3);
    EXPECT_EQ (host.restarts, start + 2);
    w->setOutputChannelCount (3);
    EXPECT_EQ (host.restarts, start + 2);
    EXPECT_EQ (w->getNumOutputChannelsGivenInputs (0), 3);

    w->setUsedOutputs ({});
    EXPECT_EQ (host.restarts, start + 3);
    EXPECT_EQ (w->getNumOutputChannelsGivenInputs (0), 2);
}

// A VST3's buses against its output channel names (it may regroup them while it
// runs): bus names follow the channel names, and a mismatch flags the layout.
TEST (OutsideInstrumentNames, BusesAreCheckedAgainstTheChannelNames)
{
    using Outputs = std::vector<MultiOutInstrument::Output>;

    struct Case
    {
        const char* name;
        Outputs buses;
        juce::StringArray channelNames;
        bool changed;
        std::vector<juce::String> namesAfter;
    };

    const Outputs twoStereo { { "Main", 0, 2 }, { "Out 2", 2, 2 } };

    const std::vector<Case> cases {
        { "names line up", twoStereo, { "Main", "Main", "Kick", "Kick" }, false, { "Main", "Kick" } },
        { "four channels under one name over two buses", twoStereo, { "Main", "Main", "Main", "Main" }, true, { "Main", "Main" } },
        { "unused channels named unassigned", twoStereo, { "Main", "Main", "Unassigned", "UNASSIGNED" }, false, { "Main", "Unassigned" } },
        { "a bus split under two names", twoStereo, { "Main", "Main", "Kick", "Snare" }, true, { "Main", "Kick" } },
        { "a bus past the named channels", twoStereo, { "Main", "Main" }, true, { "Main", "Out 2" } },
        { "two unassigned buses side by side", twoStereo, { "unassigned", "unassigned", "unassigned", "unassigned" }, false,
          { "unassigned", "unassigned" } },
    };

    for (auto& c : cases)
    {
        auto buses = c.buses;
        EXPECT_EQ (TolvaInstrumentPlugin::checkBusNames (buses, c.channelNames), c.changed) << c.name;

        for (size_t i = 0; i < buses.size(); ++i)
            EXPECT_EQ (buses[i].name, c.namesAfter[i]) << c.name << ", bus " << i;
    }
}

// A parameter of the hosted instrument may be held after the wrapper goes (the
// arpeggiator's lane targets hold parameters until the message thread lets them
// go): letting it go then must not reach into the deleted plug-in.
TEST_F (OutsideInstrument, AHostedParameterHeldPastItsPluginIsLetGoSafely)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* w = addInstrumentTrack();
    ASSERT_NE (w, nullptr);
    auto level = w->getAutomatableParameterByName ("Level");
    ASSERT_NE (level, nullptr);

    // "Refresh outputs" turns the host off and on: the instance and its parameters are made anew.
    w->setProcessingEnabled (false);
    w->setProcessingEnabled (true);
    EXPECT_EQ (level->getPlugin(), nullptr) << "the old parameter no longer belongs to a plug-in";
    EXPECT_NE (w->getAutomatableParameterByName ("Level"), level);

    auto again = w->getAutomatableParameterByName ("Level");
    edit.reset();
    EXPECT_EQ (again->getPlugin(), nullptr);
    level = nullptr;
    again = nullptr;
}

// The buses of a processor as outputs: disabled or empty buses are left out, the
// channels are counted on across those listed, and a bus without a name is named
// after its place among all the output buses.
TEST (OutsideInstrumentBuses, EnabledBusesWithChannelsAreListedInOrder)
{
    struct Layout : public juce::AudioProcessor
    {
        Layout()
            : AudioProcessor (BusesProperties()
                                  .withOutput ("Main", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("Off", juce::AudioChannelSet::stereo(), false)
                                  .withOutput ("", juce::AudioChannelSet::mono(), true)) {}

        const juce::String getName() const override             { return "Layout"; }
        void prepareToPlay (double, int) override               {}
        void releaseResources() override                        {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override            { return 0.0; }
        bool acceptsMidi() const override                       { return true; }
        bool producesMidi() const override                      { return false; }
        juce::AudioProcessorEditor* createEditor() override     { return nullptr; }
        bool hasEditor() const override                         { return false; }
        int getNumPrograms() override                           { return 1; }
        int getCurrentProgram() override                        { return 0; }
        void setCurrentProgram (int) override                   {}
        const juce::String getProgramName (int) override        { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override  {}
        void setStateInformation (const void*, int) override    {}
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };

    Layout layout;
    const std::vector<MultiOutInstrument::Output> expected { { "Main", 0, 2 }, { "Output 2", 2, 2 }, { "Output 4", 4, 1 } };
    EXPECT_EQ (TolvaInstrumentPlugin::readBuses (layout), expected);

    Layout none;
    for (int i = 0; i < none.getBusCount (false); ++i)
        none.getBus (false, i)->enable (false);
    EXPECT_TRUE (TolvaInstrumentPlugin::readBuses (none).empty());
}
