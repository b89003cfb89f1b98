// An outside VST3 (the gain fixture) in a track's chain, as the workstation hosts any.

#include "GraphTestSupport.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/Modifier.h"
#include "tests/support/StoredModifiers.h"
#include "engine/util/MessageThreadCalls.h"
#include "engine/devices/NullAudioDevice.h"
#include <array>

using namespace engine;
using namespace graphtest;

namespace
{
struct HostedPlugin : public GraphFixture
{
    HostedPlugin()
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (auto* vst3 = engine.getPluginManager().getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);

        if (! found.isEmpty())
            description = *found[0];
    }

    ExternalPlugin* addFixture (Track& t)
    {
        auto p = t.pluginList.insertPlugin (ExternalPlugin::create (description), -1);
        return dynamic_cast<ExternalPlugin*> (p.get());
    }

    static double rmsDb (const juce::AudioBuffer<float>& b, double from, double to)
    {
        juce::AudioBuffer<float> part (1, (int) ((to - from) * rate));
        part.copyFrom (0, 0, b, 0, (int) (from * rate), part.getNumSamples());
        return measure::toDecibels (measure::rms (part, 0));
    }

    juce::PluginDescription description;
};

// Normalised value of the fixture's gain (-24..+12 dB).
float gainValue (float dB)  { return (dB + 24.0f) / 36.0f; }
}

TEST_F (HostedPlugin, FixtureInAChainAppliesItsGain)
{
    ASSERT_TRUE (description.name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;
    auto* t = addTrack();
    addClip (*t, writeWav ("sine", testsignals::sine (1000.0, rate, 44100, 0.5f, 2)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();
    p->getAutomatableParameterByName ("Gain")->setParameter (gainValue (-6.0f), juce::sendNotification);

    auto out = render (0.0, 1.0);
    EXPECT_NEAR (rmsDb (out, 0.2, 0.8), measure::toDecibels (0.5 / std::sqrt (2.0)) - 6.0, 0.1);
}

TEST_F (HostedPlugin, AutomationReachesTheHostedInstanceDuringARender)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* t = addTrack();
    addClip (*t, writeWav ("sine", testsignals::sine (1000.0, rate, 44100, 0.5f, 2)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);

    auto gain = p->getAutomatableParameterByName ("Gain");
    gain->getCurve().addPoint (0.0, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (0.5, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (0.501, gainValue (-12.0f), 0.0f);

    auto out = render (0.0, 1.0);
    auto level = measure::toDecibels (0.5 / std::sqrt (2.0));
    EXPECT_NEAR (rmsDb (out, 0.1, 0.45), level, 0.1);
    EXPECT_NEAR (rmsDb (out, 0.6, 0.95), level - 12.0, 0.1);
}

// A step modifier on the hosted gain: the instance's own parameter gets the
// modulated value in the very piece that plays it, so a step from 0 to -12 dB lands
// on the step's sample (the fixture glides from there), and the saved value stays
// the one set.
TEST_F (HostedPlugin, ModifierStepReachesTheHostedInstanceOnItsSample)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.5f)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();

    auto gain = p->getAutomatableParameterByName ("Gain");
    gain->setParameter (gainValue (0.0f), juce::sendNotification);
    auto* step = testsupport::appendModifier (*t, StepModifier::xmlTypeName);
    auto* steps = dynamic_cast<StepModifier*> (step);
    ASSERT_NE (steps, nullptr);
    steps->numStepsParam->setParameter (2.0f, juce::sendNotification);
    steps->beatsParam->setParameter (0.5f, juce::sendNotification);      // 11025 samples a step at 120 BPM
    testsupport::writeStepValues (*steps, { 0.0f, -1.0f });
    testsupport::appendModifierAssignment (*gain, *step, 12.0f / 36.0f);       // -1 x 12/36 of the range: -12 dB

    auto out = render (0.0, 0.5);
    const int stepSample = 11025;

    for (int i = 10000; i < stepSample; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f, 1.0e-6f) << "changed before the step, at " << i;

    EXPECT_LT (out.getSample (0, stepSample + 1), 0.5f - 1.0e-5f) << "the glide starts on the step";
    EXPECT_NEAR (out.getSample (0, 2 * stepSample - 1), 0.5f * juce::Decibels::decibelsToGain (-12.0f), 1.0e-3f);
    EXPECT_NEAR (gain->getUnmodulatedValue(), gainValue (0.0f), 1.0e-6f);
}

// A hosted plug-in takes a parameter change at the start of a process call, so the
// block is split where the automation steps: the fixture's gain starts gliding (it
// smooths over 20 ms) on the step's own sample, not at the block's start or end.
TEST_F (HostedPlugin, AutomationStepReachesTheHostedInstanceOnItsSample)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.5f)), 0.0, 1.0);
    auto* p = addFixture (*t);
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();

    const int stepSample = 5000;    // inside the block 4608..5119
    auto gain = p->getAutomatableParameterByName ("Gain");
    gain->getCurve().addPoint (0.0, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (stepSample / rate, gainValue (0.0f), 0.0f);
    gain->getCurve().addPoint (stepSample / rate, gainValue (-12.0f), 0.0f);

    Renderer::Parameters params (*edit);
    params.time = { 0.0, 0.5 };
    params.blockSizeForAudio = 512;
    params.numWorkerThreads = 0;
    auto out = Renderer::renderToBuffer (params);

    for (int i = 4000; i < stepSample; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f, 1.0e-6f) << "changed before the step, at " << i;

    EXPECT_LT (out.getSample (0, stepSample + 1), 0.5f - 1.0e-5f) << "the glide starts on the step";
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.5f * juce::Decibels::decibelsToGain (-12.0f), 1.0e-3f);
}

//==============================================================================
// A hosted plug-in as the workstation sees any VST3 (an AudioPluginInstance made
// by a plug-in format), but made in the test's own process: it delays by a latency
// it reports, scales by a gain, may have a bypass parameter, and notes what its host
// told it (its play head at each block, resets, real time or not).
namespace
{
struct DoubleSettings
{
    int latency = 0;
    float gain = 1.0f;
    bool withBypassParameter = false;
    bool savesItsBypass = false;    // its state is its bypass parameter's value
    /** A stereo side-chain input too, which it writes over as it runs (a plug-in
        may use its inputs as room to work in). */
    bool scribblesOnItsSideChain = false;
};

class RecordingInstance final : public juce::AudioPluginInstance
{
public:
    RecordingInstance (const juce::PluginDescription& d, const DoubleSettings& s)
        : AudioPluginInstance (s.scribblesOnItsSideChain
                                   ? BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withInput ("Side", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo())
                                   : BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo())),
          description (d), settings (s)
    {
        if (s.withBypassParameter)
        {
            auto param = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
            bypass = param.get();
            addHostedParameter (std::move (param));
        }

        setLatencySamples (s.latency);
    }

    struct Seen
    {
        juce::int64 timeInSamples = 0;
        double seconds = 0.0, bpm = 0.0, ppq = 0.0, lastBarStart = 0.0, loopStart = 0.0, loopEnd = 0.0;
        int numerator = 0, denominator = 0;
        bool playing = false, looping = false, nonRealtime = false, bypassed = false, hadPosition = false;
    };

    // Audio thread: no allocation (the array is made here, with room for every test).
    std::array<Seen, 4096> seen;
    std::atomic<int> numSeen { 0 };
    std::atomic<int> resets { 0 }, resetsOffTheMessageThread { 0 };
    /** Set by a test: the next block reports a new latency and parameter list from the audio thread. */
    std::atomic<bool> reportChangeFromAudioThread { false };

    const juce::String getName() const override                     { return description.name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override   { d = description; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

    void prepareToPlay (double, int) override
    {
        for (auto& r : rings)
            r.assign ((size_t) std::max (1, settings.latency), 0.0f);

        ringPos = 0;
    }

    void releaseResources() override {}

    void reset() override
    {
        ++resets;

        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++resetsOffTheMessageThread;

        for (auto& r : rings)
            std::fill (r.begin(), r.end(), 0.0f);
    }

    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override        { run (b, false); }
    void processBlockBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { run (b, true); }

    double getTailLengthSeconds() const override                    { return 0.0; }
    bool acceptsMidi() const override                               { return false; }
    bool producesMidi() const override                              { return false; }
    juce::AudioProcessorEditor* createEditor() override             { return nullptr; }
    bool hasEditor() const override                                 { return false; }
    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return {}; }
    void changeProgramName (int, const juce::String&) override      {}
    void getStateInformation (juce::MemoryBlock& m) override
    {
        if (settings.savesItsBypass && bypass != nullptr)
            m.append (bypass->get() ? "on" : "off", 3);
    }

    void setStateInformation (const void* data, int size) override
    {
        if (settings.savesItsBypass && bypass != nullptr && size > 0)
            *bypass = static_cast<const char*> (data)[1] == 'n';
    }

private:
    void run (juce::AudioBuffer<float>& b, bool bypassed)
    {
        note (bypassed);

        if (reportChangeFromAudioThread.exchange (false))
        {
            setLatencySamples (getLatencySamples() + 1);
            updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
        }

        // Delays by the latency it was made with; bypassed, it does no more.
        auto gain = bypassed ? 1.0f : settings.gain;
        auto pos = ringPos;

        for (int ch = 0; ch < std::min (2, b.getNumChannels()); ++ch)
        {
            auto* d = b.getWritePointer (ch);
            auto& ring = rings[(size_t) ch];
            pos = ringPos;

            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                auto in = d[i];

                if (settings.latency > 0)
                {
                    d[i] = ring[(size_t) pos] * gain;
                    ring[(size_t) pos] = in;
                    pos = (pos + 1) % settings.latency;
                }
                else
                {
                    d[i] = in * gain;
                }
            }
        }

        ringPos = pos;

        if (settings.scribblesOnItsSideChain)
            for (int ch = 2; ch < b.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.5f, b.getNumSamples());
    }

    void note (bool bypassed)
    {
        auto index = numSeen.load();

        if (index >= (int) seen.size())
            return;

        Seen s;
        s.nonRealtime = isNonRealtime();
        s.bypassed = bypassed;

        if (auto* head = getPlayHead())
        {
            if (auto pos = head->getPosition())
            {
                s.hadPosition = true;
                s.timeInSamples = pos->getTimeInSamples().orFallback (-1);
                s.seconds = pos->getTimeInSeconds().orFallback (-1.0);
                s.bpm = pos->getBpm().orFallback (0.0);
                s.ppq = pos->getPpqPosition().orFallback (-1.0);
                s.lastBarStart = pos->getPpqPositionOfLastBarStart().orFallback (-1.0);
                s.playing = pos->getIsPlaying();
                s.looping = pos->getIsLooping();

                if (auto sig = pos->getTimeSignature())
                {
                    s.numerator = sig->numerator;
                    s.denominator = sig->denominator;
                }

                if (auto loop = pos->getLoopPoints())
                {
                    s.loopStart = loop->ppqStart;
                    s.loopEnd = loop->ppqEnd;
                }
            }
        }

        seen[(size_t) index] = s;
        numSeen = index + 1;
    }

    juce::PluginDescription description;
    DoubleSettings settings;
    juce::AudioParameterBool* bypass = nullptr;
    std::array<std::vector<float>, 2> rings;
    int ringPos = 0;
};

/** Makes RecordingInstances for descriptions of its own format. */
struct DoubleFormat final : public juce::AudioPluginFormat
{
    static constexpr const char* formatName = "TolvaTestDouble";

    juce::String getName() const override                                           { return formatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String& f) override            { return f.endsWith (".vst3"); }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override    { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override            { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override             { return true; }
    bool canScanForPlugins() const override                                         { return false; }
    bool isTrivialToScan() const override                                           { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override                     { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        auto instance = std::make_unique<RecordingInstance> (d, next);
        last = instance.get();
        callback (std::move (instance), {});
    }

    DoubleSettings next;
    RecordingInstance* last = nullptr;
};

struct HostedDouble : public GraphFixture
{
    HostedDouble()
    {
        format = new DoubleFormat();
        engine.getPluginManager().pluginFormatManager.addFormat (format);
    }

    /** A hosted plug-in on the track, made by the format with these settings. */
    ExternalPlugin* addDouble (Track& t, const DoubleSettings& s, const juce::String& name = "Tolva Test Double")
    {
        auto file = folder.getChildFile (name + ".vst3");
        file.create();

        juce::PluginDescription d;
        d.name = d.descriptiveName = name;
        d.manufacturerName = "Tolva";
        d.pluginFormatName = DoubleFormat::formatName;
        d.fileOrIdentifier = file.getFullPathName();
        d.uniqueId = d.deprecatedUid = (int) (0x1000 + ++numDoubles);
        d.numInputChannels = d.numOutputChannels = 2;
        engine.getPluginManager().knownPluginList.addType (d);

        format->next = s;
        format->last = nullptr;
        auto p = dynamic_cast<ExternalPlugin*> (t.pluginList.insertPlugin (ExternalPlugin::create (d), -1).get());
        EXPECT_NE (p, nullptr);
        EXPECT_NE (format->last, nullptr) << (p != nullptr ? p->getLoadError() : juce::String());
        return p;
    }

    RecordingInstance& instanceOf (ExternalPlugin& p)
    {
        return *dynamic_cast<RecordingInstance*> (p.getAudioPluginInstance());
    }

    /** Lets the Edit tell its listeners what changed, as its message loop would. */
    static void deliverEditChanges()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    static juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& b, int by, int length)
    {
        juce::AudioBuffer<float> out (b.getNumChannels(), length);
        out.clear();

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = by; i < length; ++i)
                if (i - by < b.getNumSamples())
                    out.setSample (ch, i, b.getSample (ch, i - by));

        return out;
    }

    DoubleFormat* format = nullptr;     // owned by the plug-in manager
    int numDoubles = 0;
};

}

// The dry signal is the input delayed by the plug-in's latency, so with wet and dry
// at half the output is the delayed input at three quarters (the double's wet path
// is half the input): it nulls against that. Without latency the graph keeps no
// dry copy and the hosted plug-in takes its own from its input.
TEST_F (HostedDouble, WetAndDryMixLinesUpWithTheLatency)
{
    auto noise = testsignals::whiteNoise (44100, 0.5f, 2);
    const auto file = writeWav ("noise", noise);

    for (const int latency : { 300, 0 })
    {
        auto* t = addTrack();
        addClip (*t, file, 0.0, 1.0);
        auto* p = addDouble (*t, { latency, 0.5f, false });
        ASSERT_NE (p, nullptr);
        p->setWetGain (0.5f);
        p->setDryGain (0.5f);

        auto out = render (0.0, 1.0);
        juce::AudioBuffer<float> want (2, 44100);
        want.makeCopyOf (noise);
        want.applyGain (0.75f);
        ASSERT_EQ (out.getNumSamples(), want.getNumSamples());
        EXPECT_LT (measure::nullTestDb (out, want), -120.0) << "latency " << latency;
        edit->deleteTrack (t);
    }
}

// Switching a plug-in with latency off and on again while playing leaves every
// sample where it was: off, its node passes the input delayed by the latency (or a
// VST3 with a bypass parameter is run bypassed and delays it itself).
TEST_F (HostedDouble, SwitchingOffAndOnWhilePlayingMovesNothingInTime)
{
    const int latency = 300;

    for (bool withBypassParameter : { false, true })
    {
        SCOPED_TRACE (withBypassParameter ? "with a bypass parameter" : "without one");
        edit = Edit::createEmptyEdit (engine);

        for (auto* old : edit->getAllTracks())
            edit->deleteTrack (old);

        auto* t = addTrack();
        auto noise = testsignals::whiteNoise (3 * 44100, 0.5f, 2);
        addClip (*t, writeWav ("noise", noise), 0.0, 3.0);
        auto* p = addDouble (*t, { latency, 1.0f, withBypassParameter });
        ASSERT_NE (p, nullptr);
        auto& instance = instanceOf (*p);

        deliverEditChanges();       // the tracks and plug-ins made above
        graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, 512, 2);
        ASSERT_EQ (context.getLatencySamples(), latency);
        ManualOutput player (context);
        context.play (0.0);
        player.run (60);

        p->setEnabled (false);
        deliverEditChanges();
        player.run (70);
        auto bypassedBlocks = 0;

        for (int i = 0; i < instance.numSeen.load(); ++i)
            bypassedBlocks += instance.seen[(size_t) i].bypassed ? 1 : 0;

        p->setEnabled (true);
        deliverEditChanges();
        player.run (60);

        auto& out = player.recorded;
        auto want = delayed (noise, latency, out.getNumSamples());
        EXPECT_LT (measure::nullTestDb (out, want), -120.0) << "the output moved in time";

        if (withBypassParameter)
            EXPECT_GE (bypassedBlocks, 60) << "the plug-in is run bypassed";
        else
            EXPECT_EQ (bypassedBlocks, 0);
    }
}

// A plug-in switched off and saved before it played (an imported project saved
// unplayed) saves its own bypass on, as every later save after an opening does:
// opening the project again changes nothing.
TEST_F (HostedDouble, AStateSavedSwitchedOffIsTheSameAtEveryOpening)
{
    auto* t = addTrack();
    auto* p = addDouble (*t, { 0, 1.0f, true, true });
    ASSERT_NE (p, nullptr);
    p->setEnabled (false);
    p->flushPluginStateToValueTree();
    const auto firstSave = p->state[IDs::state].toString();
    ASSERT_TRUE (firstSave.isNotEmpty());

    for (int opening = 1; opening <= 2; ++opening)
    {
        p->restorePluginStateFromValueTree (p->state);
        p->flushPluginStateToValueTree();
        EXPECT_EQ (p->state[IDs::state].toString(), firstSave) << "save after opening " << opening;
    }
    EXPECT_GE (instanceOf (*p).getBypassParameter()->getValue(), 0.5f);

    p->setEnabled (true);
    p->flushPluginStateToValueTree();
    EXPECT_LT (instanceOf (*p).getBypassParameter()->getValue(), 0.5f) << "switched on, it saves its bypass off";
}

// Switching crossfades between what the plug-in makes and the delayed input: the
// double halves a constant level, and the level glides to the other one without a step.
TEST_F (HostedDouble, SwitchingOffAndOnRampsWithoutAStep)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (3 * 44100, 0.5f)), 0.0, 3.0);
    auto* p = addDouble (*t, { 64, 0.5f, false });
    ASSERT_NE (p, nullptr);
    deliverEditChanges();

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput player (context);
    context.play (0.0);
    player.run (20);
    p->setEnabled (false);
    deliverEditChanges();
    player.run (20);
    auto offLevel = player.recorded.getSample (0, player.recorded.getNumSamples() - 1);
    p->setEnabled (true);
    deliverEditChanges();
    player.run (20);

    auto& out = player.recorded;
    float largestStep = 0.0f;

    for (int i = 2000; i < out.getNumSamples(); ++i)
        largestStep = std::max (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));

    EXPECT_FLOAT_EQ (out.getSample (0, 19 * 512), 0.25f);
    EXPECT_FLOAT_EQ (offLevel, 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.25f);
    EXPECT_LT (largestStep, 0.25f / 100.0f) << "a step of the whole difference is a click";
}

// What a hosted plug-in's play head says at known blocks of a render: its position
// in samples and seconds, the tempo, the signature, the bar it is in, playing; one
// behind another plug-in's latency is that much earlier. A render runs it offline.
TEST_F (HostedDouble, PlayHeadTellsThePositionTheTempoAndTheBar)
{
    edit->tempoSequence.setTempoBpm (0, 90.0);
    edit->tempoSequence.setTimeSig (0, 3, 4);
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (2 * 44100, 0.5f)), 0.0, 2.0);
    auto* first = addDouble (*t, { 300, 1.0f, false }, "First");
    auto* second = addDouble (*t, { 0, 1.0f, false }, "Second");
    ASSERT_TRUE (first != nullptr && second != nullptr);
    auto& a = instanceOf (*first);
    auto& b = instanceOf (*second);

    Renderer::Parameters params (*edit);
    params.time = { 0.0, 2.0 };
    params.blockSizeForAudio = 512;
    params.numWorkerThreads = 0;
    Renderer::renderToBuffer (params);

    ASSERT_GE (a.numSeen.load(), 100);
    ASSERT_GE (b.numSeen.load(), 100);

    struct Case { RecordingInstance* instance; int shift; };

    for (auto c : { Case { &a, 0 }, Case { &b, 300 } })
    {
        for (int block : { 0, 1, 57, 99 })
        {
            SCOPED_TRACE ("shift " + std::to_string (c.shift) + ", block " + std::to_string (block));
            auto& s = c.instance->seen[(size_t) block];
            auto sample = (juce::int64) block * 512 - c.shift;
            auto seconds = (double) sample / rate;
            auto ppq = seconds * 90.0 / 60.0;

            ASSERT_TRUE (s.hadPosition);
            EXPECT_EQ (s.timeInSamples, sample);
            EXPECT_NEAR (s.seconds, seconds, 1.0e-9);
            EXPECT_DOUBLE_EQ (s.bpm, 90.0);
            EXPECT_EQ (s.numerator, 3);
            EXPECT_EQ (s.denominator, 4);
            if (sample >= 0)
            {
                EXPECT_NEAR (s.ppq, ppq, 1.0e-9);
                EXPECT_NEAR (s.lastBarStart, std::floor (ppq / 3.0) * 3.0, 1.0e-9);
            }

            EXPECT_TRUE (s.playing);
            EXPECT_FALSE (s.looping);
            EXPECT_TRUE (s.nonRealtime);
        }
    }

    EXPECT_FALSE (a.isNonRealtime()) << "back to real time after the render";
    EXPECT_FALSE (b.isNonRealtime());
}

// Live playback: the play head follows the transport's loop, and stopping or jumping
// resets the plug-in, on the message thread (a VST3 may only switch itself off and on
// there); starting does not, and the audio thread neither allocates nor waits for it.
TEST_F (HostedDouble, LivePlaybackLoopsStopsAndJumpsResetThePlugin)
{
    auto* t = addTrack();
    auto* p = addDouble (*t, { 0, 1.0f, false });
    ASSERT_NE (p, nullptr);
    auto& instance = instanceOf (*p);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput player (context);
    context.setLoop (true, { 0.0, 0.5 });    // 120 bpm: beats 0..1
    context.play (0.0);
    player.run (10);
    MessageThreadCalls::runEveryPending();
    auto resetsBefore = instance.resets.load();
    EXPECT_EQ (resetsBefore, 0) << "starting needs no reset";

    auto& s = instance.seen[5];
    EXPECT_TRUE (s.playing);
    EXPECT_TRUE (s.looping);
    EXPECT_DOUBLE_EQ (s.loopStart, 0.0);
    EXPECT_DOUBLE_EQ (s.loopEnd, 1.0);
    EXPECT_EQ (s.timeInSamples, 5 * 512);

    // Past the loop's end (22050 samples) the timeline jumps back to its start.
    player.run (40);
    MessageThreadCalls::runEveryPending();
    auto afterLoops = instance.resets.load();
    EXPECT_EQ (afterLoops, 1) << "the loop's jump resets";

    context.setLoop (false, {});
    context.setPosition (1.0);
    player.run (4);
    MessageThreadCalls::runEveryPending();
    EXPECT_EQ (instance.resets.load(), afterLoops + 1) << "a jump resets once";

    context.stop();
    player.run (4);
    MessageThreadCalls::runEveryPending();
    EXPECT_EQ (instance.resets.load(), afterLoops + 2) << "stopping resets";
    EXPECT_FALSE (instance.seen[(size_t) instance.numSeen.load() - 1].playing);
    EXPECT_EQ (instance.resetsOffTheMessageThread.load(), 0);
}

// A plug-in that reports a change from its audio thread (a new latency, new
// parameter details) leaves the work in the lock-free message-thread calls: the
// audio thread allocates nothing for it, and the change arrives when they run.
TEST_F (HostedDouble, ChangeReportedOnTheAudioThreadReachesTheMessageThreadWithoutAllocating)
{
    // The instance's own listener list (JUCE's) takes a lock of its own on the way.
    audiothreadguard::allowViolationsInThisTest ("JUCE locks an instance's listener list when it reports");

    auto* t = addTrack();
    auto* p = addDouble (*t, { 10, 1.0f, false });
    ASSERT_NE (p, nullptr);
    auto& instance = instanceOf (*p);
    deliverEditChanges();

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);

    // The audio side on a thread of its own, a block at a time when the test says.
    ContextCallback audioSide (context);

    graph::NullAudioDevice device;
    device.setStepped (true);
    device.setRealTime (false);
    ASSERT_TRUE (device.open ({}, 3, rate, 512).isEmpty());
    device.start (&audioSide);
    context.play (0.0);
    ASSERT_TRUE (device.runBlocks (2));
    MessageThreadCalls::runEveryPending();
    deliverEditChanges();
    p->markFlushed();
    auto buildsBefore = context.getNumBuilds();

    auto before = audiothreadguard::getCounts();
    instance.reportChangeFromAudioThread = true;
    ASSERT_TRUE (device.runBlocks (1));
    auto after = audiothreadguard::getCounts();
    EXPECT_EQ (after.allocations - before.allocations, 0);
    EXPECT_EQ (after.frees - before.frees, 0);
    EXPECT_EQ (instance.getLatencySamples(), 11);
    EXPECT_TRUE (p->hasChangedSinceLastFlush());

    EXPECT_GE (MessageThreadCalls::runEveryPending(), 1) << "the report waits in the message-thread calls";
    deliverEditChanges();
    EXPECT_GT (context.getNumBuilds(), buildsBefore) << "the new latency is built for";
    device.stop();
}

// A hosted plug-in runs in the track's own channels where it reads and writes
// them; what it does to channels it only reads (a side-chain input it works in)
// stays in its own buffer: in a four-channel chain its two outputs are the first
// two channels, and the last two pass through as they came.
TEST_F (HostedDouble, WhatAPluginWritesOverItsInputOnlyChannelsNeverReachesTheTrack)
{
    auto* t = addTrack();
    auto four = testsignals::whiteNoise (22050, 0.5f, 4, 3);
    addClip (*t, writeWav ("four", four), 0.0, 0.5);
    auto* p = addDouble (*t, { 0, 0.5f, false, false, true });
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (instanceOf (*p).getTotalNumInputChannels(), 4);

    auto out = render (0.0, 0.5, 4);
    ASSERT_EQ (out.getNumChannels(), 4);

    for (int ch = 0; ch < 4; ++ch)
    {
        int wrong = 0;

        for (int i = 0; i < 22050; ++i)
            wrong += out.getSample (ch, i) != four.getSample (ch, i) * (ch < 2 ? 0.5f : 1.0f) ? 1 : 0;

        EXPECT_EQ (wrong, 0) << "channel " << ch;
    }
}

