/*
 * Checks aux sends and returns by rendering small edits built from known signals and comparing the
 * result with levels worked out by hand. The fixtures stack: the first builds sender tracks, the
 * later one adds a source and a send in the master chain. Sender tracks have their own output set
 * to none, so what the render holds of them came through a bus. Most tests render offline; two
 * drive a playback context block by block, to hear a live level change and to compare live sound
 * with the render. A send and its return find each other by sharing a bus number.
 */
#include "GraphTestSupport.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "RackTesting.h"

using namespace engine;
using namespace graphtest;

namespace
{
/** An instrument with many outputs: output k holds (k + 1) / 1024 on every sample,
    so which output arrives where reads straight off the levels. */
class TestMultiOutPlugin : public Plugin
{
public:
    static const char* xmlTypeName;

    explicit TestMultiOutPlugin (const PluginCreationInfo& info) : Plugin (info) {}
    ~TestMultiOutPlugin() override {}

    // The width travels as a property of the state tree, because the plug-in is made from that
    // tree and reads the property back when asked for its channel count. A state without it counts
    // as two outputs.
    static juce::ValueTree create (int outputs)
    {
        auto v = Plugin::create (xmlTypeName);
        v.setProperty ("outputs", outputs, nullptr);
        return v;
    }

    // Dividing by a power of two keeps these levels exact in a float, which is what lets the tests
    // use a tolerance of 1e-7. Neighbouring outputs differ by 1/1024, about 0.001, so a channel
    // that is off by one cannot pass.
    static float levelOf (int output)       { return (float) (output + 1) / 1024.0f; }

    juce::String getPluginType() override   { return xmlTypeName; }
    bool isSynth() override                 { return true; }
    int getNumOutputChannelsGivenInputs (int) override  { return state.getProperty ("outputs", 2); }

    // Overwrites whatever the buffer held, on as many channels as the buffer has, and touches just
    // the part from bufferStartSample on for the context's sample count. The level depends on the
    // channel index alone, so it is the same in every block.
    void applyToBuffer (const PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch, rc.bufferStartSample), levelOf (ch), rc.getNumSamples());
    }
};

const char* TestMultiOutPlugin::xmlTypeName = "testmultiout";

struct SendFixture : public GraphFixture
{
    // The type is registered in the constructor so that it is known before a test body adds the
    // plug-in by its type name.
    SendFixture()   { engine.getPluginManager().createBuiltInType<TestMultiOutPlugin>(); }

    /** A track of a 130-output instrument that goes nowhere but through its send. */
    AuxSendPlugin* addMultiOutSender (juce::int64 bus)
    {
        auto* t = addTrack ("instrument");
        t->getOutput().setOutputToNone();
        addPlugin (*t, TestMultiOutPlugin::create (130));
        // The cast gives null if the plug-in that was added is not a send, so callers assert on
        // the result before they use it.
        return dynamic_cast<AuxSendPlugin*> (addPlugin (*t, AuxSendPlugin::create (bus)));
    }

    /** A track of a constant 0.5 for half a second that goes nowhere but through its
        send, and a track that returns the bus. */
    AuxSendPlugin* addConstantSendAndReturn (juce::int64 bus)
    {
        auto* sender = addTrack ("sender");
        auto* receiver = addTrack ("receiver");
        addClip (*sender, writeWav ("dc", graphtest::constant (22050, 0.5f, 1)), 0.0, 0.5);
        sender->getOutput().setOutputToNone();
        auto* send = dynamic_cast<AuxSendPlugin*> (addPlugin (*sender, AuxSendPlugin::create (bus)));
        addPlugin (*receiver, AuxReturnPlugin::create (bus));
        return send;
    }
};
}

//==============================================================================
// The send level's automation is followed sample by sample: the send's output is
// nulled against the source times the curve's gain at each sample's own time.
struct SendAutomationCase
{
    const char* name;
    // Must hold at least one point, in time order, since the test reads the front and back. Two
    // points at the same time make a step, and the one listed later is the value from that time
    // on.
    std::vector<AutomationPoint> points;     // dB
};

class SendAutomation : public SendFixture, public ::testing::WithParamInterface<SendAutomationCase> {};

TEST_P (SendAutomation, ReturnHearsTheSourceAtTheCurvesGainOnEverySample)
{
    auto source = testsignals::whiteNoise (22050, 0.5f, 1, 11);
    auto* sender = addTrack ("sender");
    auto* receiver = addTrack ("receiver");
    addClip (*sender, writeWav ("noise", source), 0.0, 0.5);
    sender->getOutput().setOutputToNone();
    auto* send = dynamic_cast<AuxSendPlugin*> (addPlugin (*sender, AuxSendPlugin::create (4)));
    ASSERT_NE (send, nullptr);
    addPlugin (*receiver, AuxReturnPlugin::create (4));

    for (auto& p : GetParam().points)
        send->gainParam->getCurve().addPoint (p.time, p.value, p.curve);

    auto out = render (0.0, 0.5);

    // The reference, from the curve's definition: straight lines in dB between points.
    auto& pts = GetParam().points;
    juce::AudioBuffer<float> expected (1, source.getNumSamples());

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        auto t = i / rate;
        // Before the first point the curve holds that point's value. In "fall and hold" the first
        // point is at 0.05 s, so samples from 0 to 0.05 s are expected at +6 dB.
        double dB = pts.front().value;

        // Testing the end first also settles a step. At 0.1 s the third case takes its last point,
        // -6 dB, and the pair of points sharing that time spans no samples, so the division by
        // their distance is never reached.
        if (t >= pts.back().time)
            dB = pts.back().value;
        else
            for (size_t k = 0; k + 1 < pts.size(); ++k)
                if (t >= pts[k].time && t < pts[k + 1].time)
                    dB = pts[k].value + (pts[k + 1].value - pts[k].value) * (t - pts[k].time) / (pts[k + 1].time - pts[k].time);

        // A level of -100 dB counts as silence. The plain formula would give a gain of 0.00001
        // there instead of zero.
        expected.setSample (0, i, (float) (source.getSample (0, i) * (dB <= -100.0 ? 0.0 : std::pow (10.0, dB / 20.0))));
    }

    EXPECT_LT (measure::nullTestDb (channel (out, 0), expected), -100.0) << GetParam().name;
}

// In "rise" the level at 0.2 s is -40 + 40 * 0.2 / 0.4 = -20 dB, a gain of 0.1. Tests are named by
// index because GoogleTest does not accept the spaces and punctuation of the readable names; those
// appear in the failure message instead.
INSTANTIATE_TEST_SUITE_P (Cases, SendAutomation, ::testing::Values (
    SendAutomationCase { "rise", { { 0.0, -40.0f }, { 0.4, 0.0f } } },
    SendAutomationCase { "fall and hold", { { 0.05, 6.0f }, { 0.3, -30.0f } } },
    SendAutomationCase { "step off to on at 0.1 s", { { 0.0, -100.0f }, { 0.1, -100.0f }, { 0.1, -6.0f } } }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST_F (SendFixture, AutomatedSendStepLandsOnItsSample)
{
    auto* send = addConstantSendAndReturn (4);
    const int stepAt = 4410 + 137;      // not on a block boundary
    // The first two points hold silence up to the step and the third, at the same time as the
    // second, lifts the level to 0 dB. Without the second point the curve would be a long ramp
    // from -100 dB.
    send->gainParam->getCurve().addPoint (0.0, -100.0f, 0.0f);
    send->gainParam->getCurve().addPoint (stepAt / rate, -100.0f, 0.0f);
    send->gainParam->getCurve().addPoint (stepAt / rate, 0.0f, 0.0f);

    auto out = render (0.0, 0.5);
    // Compared exactly, because -100 dB has to mean a gain of zero: a gain of 0.00001 would leave
    // 0.000005 here. The next sample must already be at the full 0.5, so the step may be neither
    // early, late nor smoothed.
    EXPECT_EQ (out.getSample (0, stepAt - 1), 0.0f);
    EXPECT_NEAR (out.getSample (0, stepAt), 0.5f, 1.0e-6f);
    juce::AudioBuffer<float> before (1, stepAt);
    before.copyFrom (0, 0, out, 0, 0, stepAt);
    EXPECT_EQ (measure::peak (before), 0.0f);
}

// Without automation the level is read live, once a block, from the send's own
// parameter: a change while playing is heard from the next block on, ramped across
// that block, with no rebuild of the graph.
TEST_F (SendFixture, ALevelChangedWhilePlayingIsHeardFromTheNextBlockRamped)
{
    auto* send = addConstantSendAndReturn (4);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 64, 2);
    context.play (0.0);
    ManualOutput out (context, 64);
    // Twenty blocks of 64 are 1280 samples, enough for the level to be steady and far short of the
    // 22050 samples of the source, so the later blocks still have signal.
    out.run (20);
    // The last sample before the change is the reference for the rest of the test. It must not be
    // silence, or the comparisons below would hold zero against zero.
    const auto before = out.block.getSample (0, 63);
    ASSERT_GT (before, 0.1f);

    // Set between two blocks, so the very next run has to pick it up. The new gain is about 0.501
    // of the old one if the send stood at 0 dB.
    send->setGainDb (-6.0f);
    const auto half = juce::Decibels::decibelsToGain (-6.0f);
    out.run (1);
    EXPECT_NEAR (out.block.getSample (0, 0), before, 1.0e-6f) << "the ramp starts where the level was";
    // The 1% margin leaves room for a ramp that reaches its target just after the block. The gain
    // falls by about 0.499 over 64 samples, or 0.0078 a sample, so a last sample one step short is
    // still within 0.01.
    EXPECT_NEAR (out.block.getSample (0, 63), before * half, before * 0.01f) << "and ends near the new one";
    EXPECT_GT (out.block.getSample (0, 31), out.block.getSample (0, 32)) << "falling across the block";

    // The following block must be flat at the new level at both ends, which shows that the ramp
    // ended with its block and did not start over.
    out.run (1);
    EXPECT_NEAR (out.block.getSample (0, 0), before * half, 1.0e-6f);
    EXPECT_NEAR (out.block.getSample (0, 63), before * half, 1.0e-6f);
    context.stop();
}

//==============================================================================
// A send takes a range of its chain's channels to a range of the bus.
struct ChannelRangeCase
{
    const char* name;
    // Channels count from zero, and a count of 0 stands for everything. The source is a channel of
    // the sending chain, the destination a channel of the bus.
    int source, count, dest;
    int renderChannels;
    // Needs as many entries as renderChannels, since the test asserts that the two agree before it
    // indexes this list.
    std::vector<float> expectedLevels;      // per rendered channel
};

class SendChannelRanges : public SendFixture, public ::testing::WithParamInterface<ChannelRangeCase> {};

TEST_P (SendChannelRanges, TheChosenOutputsArriveOnTheChosenBusChannels)
{
    auto& c = GetParam();
    auto* send = addMultiOutSender (5);
    ASSERT_NE (send, nullptr);
    send->setChannels (c.source, c.count, c.dest);
    auto* bus = addTrack ("bus");
    addPlugin (*bus, AuxReturnPlugin::create (5));

    auto out = render (0.0, 0.1, c.renderChannels);
    ASSERT_EQ (out.getNumChannels(), (int) c.expectedLevels.size());

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        // The peak covers the whole channel, so a channel expected at 0 must be silent throughout.
        // The middle sample adds that the level is held there with the right sign, and not merely
        // touched once.
        EXPECT_NEAR (measure::peak (out, ch), c.expectedLevels[(size_t) ch], 1.0e-7f) << c.name << ", channel " << ch;
        EXPECT_NEAR (out.getSample (ch, out.getNumSamples() / 2), c.expectedLevels[(size_t) ch], 1.0e-7f) << c.name;
    }
}

// Shorthand for the expected levels. A local variable called out hides it, as in the tests that
// name their rendered buffer so; a test that needs both must call its buffer something else.
static float out (int k)    { return TestMultiOutPlugin::levelOf (k); }

// The first case sends all 130 outputs, but a render two channels wide shows just the first two.
// In the third, source 128 and destination 2 put 129/1024 and 130/1024 on the last two channels
// and leave the first two silent.
INSTANTIATE_TEST_SUITE_P (Cases, SendChannelRanges, ::testing::Values (
    ChannelRangeCase { "everything (as old Edits)", 0, 0, 0, 2, { out (0), out (1) } },
    ChannelRangeCase { "outputs 33-34 to 1-2", 32, 2, 0, 2, { out (32), out (33) } },
    ChannelRangeCase { "outputs 129-130 to 3-4", 128, 2, 2, 4, { 0.0f, 0.0f, out (128), out (129) } },
    ChannelRangeCase { "output 7 alone to 2", 6, 1, 1, 2, { 0.0f, out (6) } }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST_F (SendFixture, ChannelRangesAreStoredOnlyWhenTheyDifferFromSendingEverything)
{
    auto* send = addMultiOutSender (5);
    ASSERT_NE (send, nullptr);
    auto before = send->state.createCopy();
    // The comparison covers the properties of the state, so even a property written with its
    // default value would fail it. The second reset below checks that values once stored are
    // removed again, not overwritten with zeros.
    send->setChannels (0, 0, 0);
    EXPECT_TRUE (send->state.isEquivalentTo (before));

    send->setChannels (32, 2, 0);
    EXPECT_EQ (send->getSourceChannel(), 32);
    EXPECT_EQ (send->getNumSendChannels(), 2);
    EXPECT_EQ (send->getDestChannel(), 0);

    send->setChannels (0, 0, 0);
    EXPECT_TRUE (send->state.isEquivalentTo (before));
}

// Polarity and a mono sum apply to the taken channels only, after the range.
struct PolarityMonoCase
{
    const char* name;
    bool invert, mono;
    std::vector<float> expectedLevels;      // per rendered channel
};

class SendPolarityAndMono : public SendFixture, public ::testing::WithParamInterface<PolarityMonoCase> {};

TEST_P (SendPolarityAndMono, TheTakenChannelsArriveTurnedOrSummed)
{
    auto& c = GetParam();
    auto* send = addMultiOutSender (7);
    ASSERT_NE (send, nullptr);
    // Takes outputs 2 and 3, at 3/1024 and 4/1024. Their mono sum is the mean, 3.5/1024, on both
    // channels; a sum taken before the range was cut out would include the other outputs and give
    // a different level.
    send->setChannels (2, 2, 0);
    send->setPolarityAndMono (c.invert, c.mono);
    EXPECT_EQ (send->invertsPolarity(), c.invert);
    EXPECT_EQ (send->sumsToMono(), c.mono);
    auto* bus = addTrack ("bus");
    addPlugin (*bus, AuxReturnPlugin::create (7));

    auto out = render (0.0, 0.1, 2);
    // A single sample is read because it keeps its sign, which is what tells the inverted cases
    // from the others.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (out.getSample (ch, out.getNumSamples() / 2), c.expectedLevels[(size_t) ch], 1.0e-7f) << c.name << ", channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (Cases, SendPolarityAndMono, ::testing::Values (
    PolarityMonoCase { "as it is", false, false, { out (2), out (3) } },
    PolarityMonoCase { "upside down", true, false, { -out (2), -out (3) } },
    PolarityMonoCase { "summed to mono", false, true, { (out (2) + out (3)) / 2, (out (2) + out (3)) / 2 } },
    PolarityMonoCase { "both", true, true, { -(out (2) + out (3)) / 2, -(out (2) + out (3)) / 2 } }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST_F (SendFixture, PolarityAndMonoAreStoredOnlyWhenOn)
{
    auto* send = addMultiOutSender (5);
    ASSERT_NE (send, nullptr);
    const auto before = send->state.createCopy();
    send->setPolarityAndMono (false, false);
    EXPECT_TRUE (send->state.isEquivalentTo (before));
    send->setPolarityAndMono (true, true);
    // Shows that switching the options on does change the state, so the last comparison proves a
    // removal and cannot pass because nothing was ever stored.
    EXPECT_FALSE (send->state.isEquivalentTo (before));
    send->setPolarityAndMono (false, false);
    EXPECT_TRUE (send->state.isEquivalentTo (before));
}

TEST_F (SendFixture, ARangeSentToLaterBusChannelsStaysWholeThroughADelayedJoin)
{
    // The bus's own chain is later than the sender, so the send's bus output is
    // delayed to meet it: the delay must carry the whole bus range, not the chain's width.
    auto* bus = addTrack ("bus");
    addPlugin (*bus, AuxReturnPlugin::create (6));
    auto* t = addTrack ("mono");
    t->getOutput().setOutputToNone();
    addClip (*t, writeWav ("dc", graphtest::constant (4410, 0.25f, 1)), 0.0, 0.1);
    // The sender is 100 samples late and the bus's own chain 200, so the send has to wait another
    // 100 samples at the join.
    addPlugin (*t, TestGainPlugin::create (1.0f, 0.0f, 100));
    auto* send = dynamic_cast<AuxSendPlugin*> (addPlugin (*t, AuxSendPlugin::create (6)));
    // One channel goes to bus channel 3, the fourth. A delay as narrow as the mono source would
    // not reach that channel and would lose the signal.
    send->setChannels (0, 1, 3);
    // Position 0 puts this ahead of the return. Behind it, the plug-in would delay the returned
    // bus as well, and the two paths would have no difference to make up.
    addPlugin (*bus, TestGainPlugin::create (1.0f, 0.0f, 200), 0);   // the bus's own chain is later still

    auto outBuf = render (0.0, 0.1, 4);
    EXPECT_NEAR (outBuf.getSample (3, 2000), 0.25f, 1.0e-7f);
    EXPECT_EQ (measure::peak (outBuf, 0), 0.0f);
}

//==============================================================================
TEST_F (SendFixture, EachOutputPairOfAMultiOutputTrackHasItsOwnMeter)
{
    auto* t = addTrack ("instrument");
    addPlugin (*t, TestMultiOutPlugin::create (130));
    auto* meter = dynamic_cast<LevelMeterPlugin*> (addPlugin (*t, LevelMeterPlugin::create()));
    ASSERT_NE (meter, nullptr);

    // Held by pointer, so that a client handed to a measurer keeps its address while the vector
    // grows.
    std::vector<std::unique_ptr<LevelMeasurer::Client>> clients;

    for (int p = 0; p < LevelMeterPlugin::maxPairs; ++p)
    {
        clients.push_back (std::make_unique<LevelMeasurer::Client>());
        ASSERT_NE (meter->getPairMeasurer (p), nullptr);
        meter->getPairMeasurer (p)->addClient (*clients.back());
    }

    // One past the last pair gives null, so a caller can ask for a pair out of range and test the
    // answer.
    EXPECT_EQ (meter->getPairMeasurer (LevelMeterPlugin::maxPairs), nullptr);
    render (0.0, 0.05);
    // 130 outputs make 65 pairs, numbered 0 to 64. The count is read after the render, once the
    // meter has seen the real width of the chain.
    EXPECT_EQ (meter->getNumPairs(), 65);

    // Pair p covers outputs 2p and 2p + 1. Pair 40, side 1, is output 81, at 82/1024 or about
    // -21.9 dB.
    for (int p : { 0, 16, 40, 64 })
        for (int side : { 0, 1 })
            EXPECT_NEAR (clients[(size_t) p]->getAndClearAudioLevel (side),
                         juce::Decibels::gainToDecibels (out (2 * p + side)), 1.0e-3) << "pair " << p << " side " << side;

    // The measurers belong to the plug-in and outlive the local clients, so the clients have to be
    // taken off before the vector is destroyed.
    for (int p = 0; p < LevelMeterPlugin::maxPairs; ++p)
        meter->getPairMeasurer (p)->removeClient (*clients[(size_t) p]);
}

//==============================================================================
// The master chain: a send there taps the master at its place (after the master
// plug-ins before it) for returns on tracks that do not reach the master, such as
// a monitor mix sent to headphones; a return there adds a bus into the master.
namespace
{
struct MasterChainFixture : public SendFixture
{
    /** A track of 0.4 into the master, whose chain halves it before its send. */
    AuxSendPlugin* addSourceAndMasterSend (juce::int64 bus, float sendDb)
    {
        auto* source = addTrack ("source");
        addClip (*source, writeWav ("dc", graphtest::constant (22050, 0.4f, 1)), 0.0, 0.5);
        auto& master = edit->getMasterPluginList();
        master.insertPlugin (TestGainPlugin::create (0.5f), -1);
        auto* send = dynamic_cast<AuxSendPlugin*> (master.insertPlugin (AuxSendPlugin::create (bus), -1).get());
        send->setGainDb (sendDb);
        return send;
    }
};
}

TEST_F (MasterChainFixture, ASendInTheMasterChainFeedsAReturnOnATrackThatGoesElsewhere)
{
    addSourceAndMasterSend (9, -6.0f);
    auto* monitor = addTrack ("monitor");
    monitor->getOutput().setOutputToNone();
    addPlugin (*monitor, AuxReturnPlugin::create (9));
    // The monitor track has no output, so its sound does not appear in the render. The meter,
    // placed behind the return, is the way to hear it, and its client must be attached before
    // rendering.
    auto* meter = dynamic_cast<LevelMeterPlugin*> (addPlugin (*monitor, LevelMeterPlugin::create()));
    LevelMeasurer::Client client;
    meter->measurer.addClient (client);

    auto out = render (0.0, 0.5);
    EXPECT_NEAR (out.getSample (0, 1000), 0.2f, 1.0e-6f) << "the master itself is unchanged by its send";
    // 0.2 is about -14 dB, so the meter should read close to -20 dB.
    EXPECT_NEAR (client.getAndClearAudioLevel (0), juce::Decibels::gainToDecibels (0.2f) - 6.0f, 1.0e-3f)
        << "the monitor hears the master after its gain, at the send's level";
    meter->measurer.removeClient (client);

    // The graph is built once more by itself to read its warnings: a return on a track that does
    // not reach the master is no cycle and must not be reported as one.
    graph::GraphBuildOptions o;
    o.forRendering = true;
    EXPECT_TRUE (graph::buildPlaybackGraph (*edit, o)->warnings.isEmpty());
}

TEST_F (MasterChainFixture, AReturnOfTheMastersSendOnATrackThatFeedsTheMasterIsACycleLeftOut)
{
    addSourceAndMasterSend (9, 0.0f);
    // This track keeps its default output into the master, so the master's send would feed the
    // master again through it.
    auto* loop = addTrack ("loop");
    addPlugin (*loop, AuxReturnPlugin::create (9));

    graph::GraphBuildOptions o;
    o.forRendering = true;
    auto g = graph::buildPlaybackGraph (*edit, o);
    // Asserted, not just expected, because the next line reads the first warning.
    ASSERT_EQ (g->warnings.size(), 1);
    EXPECT_TRUE (g->warnings[0].contains ("\"loop\"")) << g->warnings[0];

    auto out = render (0.0, 0.5);
    // With the return left out the master stays at 0.4 * 0.5 = 0.2. One pass round the loop would
    // already make it (0.4 + 0.2) * 0.5 = 0.3. The peak extends the check to the whole render.
    EXPECT_NEAR (out.getSample (0, 1000), 0.2f, 1.0e-6f);
    EXPECT_NEAR (measure::peak (out, 0), 0.2f, 1.0e-6f);
}

TEST_F (MasterChainFixture, AReturnInTheMasterChainAddsTheBusAtItsPlace)
{
    auto noise = testsignals::whiteNoise (22050, 0.3f, 1, 21);
    auto* sender = addTrack ("sender");
    addClip (*sender, writeWav ("noise", noise), 0.0, 0.5);
    sender->getOutput().setOutputToNone();
    dynamic_cast<AuxSendPlugin*> (addPlugin (*sender, AuxSendPlugin::create (2)))->setGainDb (-6.0f);
    auto& master = edit->getMasterPluginList();
    master.insertPlugin (AuxReturnPlugin::create (2), -1);
    master.insertPlugin (TestGainPlugin::create (0.5f), -1);     // after the return: the bus goes through it

    auto out = render (0.0, 0.5);
    juce::AudioBuffer<float> expected (noise);
    // The expected gain is 0.501 * 0.5, about 0.25. Were the bus added behind the master's gain,
    // it would come out twice as loud and not cancel.
    expected.applyGain (juce::Decibels::decibelsToGain (-6.0f) * 0.5f);
    EXPECT_LT (measure::nullTestDb (channel (out, 0), expected), -100.0);
}

//==============================================================================
// Played live, block by block on a thread marked as the audio thread, a mix of
// everything above neither allocates nor locks, and sounds as the render does.
TEST_F (MasterChainFixture, LivePlaybackOfRangesAutomatedSendsRacksAndMasterSendsEqualsTheRender)
{
    auto* send = addMultiOutSender (5);
    send->setChannels (32, 2, 0);
    send->gainParam->getCurve().addPoint (0.0, -30.0f, 0.0f);
    send->gainParam->getCurve().addPoint (0.3, 0.0f, 0.0f);
    auto* bus = addTrack ("bus");
    addPlugin (*bus, AuxReturnPlugin::create (5));
    auto* rack = dynamic_cast<RackPlugin*> (addPlugin (*bus, RackPlugin::create (2, 2)));
    // The rack's delayed path and the direct, crossed wires below meet at the same outputs, so
    // live playback has to join two paths of unlike delay. An empty ID stands for the rack itself,
    // as input on the source side and as output on the other.
    auto* delayed = addToRack (*rack, TestGainPlugin::create (0.5f, 0.0f, 37));

    for (int ch = 0; ch < 2; ++ch)
    {
        addRackWire (*rack, {}, ch, delayed->itemID, ch);
        addRackWire (*rack, delayed->itemID, ch, {}, ch);
        addRackWire (*rack, {}, ch, {}, 1 - ch);
    }

    addPlugin (*bus, LevelMeterPlugin::create());
    addSourceAndMasterSend (9, -6.0f);
    auto* monitor = addTrack ("monitor");
    monitor->getOutput().setOutputToNone();
    addPlugin (*monitor, AuxReturnPlugin::create (9));
    addPlugin (*monitor, LevelMeterPlugin::create());

    auto reference = render (0.0, 0.5);
    // Two silent buffers would also cancel perfectly, so the reference must have some level first.
    ASSERT_GT (measure::rms (reference), 0.01);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 64, 2);
    auto played = playLiveFromStart (context, reference.getNumSamples());

    // -200 dB is a ratio of 1e-10, far below the rounding of a float at these levels, so the two
    // must agree practically bit for bit.
    EXPECT_LT (measure::nullTestDb (played, reference), -200.0);
}
