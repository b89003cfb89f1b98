// A plug-in reports its latency for the rate it was last prepared at. Live
// playback at the device's rate must compensate what the plug-in delays at that
// rate, from the first block after play starts, however the plug-in came to be
// prepared at another rate before (another owner, a render, or the device itself
// before its rate changed), and however its latency moves while the graph plays
// it (another owner preparing the same instance, or the plug-in by itself).

#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{
struct EarlierRate
{
    double earlierRate, deviceRate;
    bool contextRanAtTheEarlierRate;    // false: another owner prepared the plug-in there and let go
};

class LiveLatency : public GraphFixture, public ::testing::WithParamInterface<EarlierRate> {};

// Both tracks play `noise`, one through a plug-in delaying it by `latency`: in
// step, nothing is heard before the latency and the master then holds twice the
// noise, from the first block played.
void expectInStepFromTheStart (const juce::AudioBuffer<float>& played, int latency, const juce::AudioBuffer<float>& noise)
{
    juce::AudioBuffer<float> lead (2, latency);
    for (int ch = 0; ch < 2; ++ch)
        lead.copyFrom (ch, 0, played, ch, 0, latency);
    EXPECT_LT (measure::peak (lead), 1.0e-6f) << "nothing is heard before the latency";

    auto both = noise;
    both.applyGain (2.0f);
    expectEachChannelNullsAfter (played, latency, both, played.getNumSamples() - latency);
}
}

// Two tracks play the same noise; one runs it through a plug-in that delays by 256
// samples at whatever rate it runs at. Lined up, the master sums them into twice
// the noise, 256 samples late; the dry part 23 samples out of step with the wet
// (256 samples at 44.1 kHz taken for 279 at 48 kHz) leaves a comb instead.
TEST_P (LiveLatency, ALatentPluginLinesUpWithItsDryPartFromTheFirstBlock)
{
    const auto param = GetParam();
    constexpr int latency = 256, length = 4096, blockSize = 128;

    const auto noise = testsignals::whiteNoise (length, 0.25f, 2, 23);
    const auto file = writeWav ("noise", noise, param.deviceRate);
    const double seconds = length / param.deviceRate;

    auto* wet = addTrack ("wet");
    addClip (*wet, file, 0.0, seconds);
    auto* delaying = addPlugin (*wet, TestGainPlugin::create (1.0f, 0.0f, latency));
    ASSERT_NE (delaying, nullptr);
    addClip (*addTrack ("dry"), file, 0.0, seconds);

    graph::EditPlaybackContext context (*edit);

    if (param.contextRanAtTheEarlierRate)
    {
        context.setAudioFormat (param.earlierRate, 512, 2);
        ASSERT_EQ (context.getLatencySamples(), latency) << "at the earlier rate";
    }
    else
    {
        delaying->baseClassInitialise ({ 0.0, param.earlierRate, 512 });
        delaying->baseClassDeinitialise();
    }

    context.setAudioFormat (param.deviceRate, blockSize, 2);
    EXPECT_EQ (context.getLatencySamples(), latency);

    // From the very first block after play, on a thread the guard watches.
    ManualOutput out (context, blockSize);
    context.play (0.0);
    out.run ((latency + length) / blockSize);

    expectInStepFromTheStart (out.recorded, latency, noise);
}

INSTANTIATE_TEST_SUITE_P (Rates, LiveLatency, ::testing::Values (
    EarlierRate { 44100.0, 48000.0, false },
    EarlierRate { 96000.0, 48000.0, false },
    EarlierRate { 44100.0, 48000.0, true },
    EarlierRate { 48000.0, 44100.0, true }),
    [] (const ::testing::TestParamInfo<EarlierRate>& info)
    {
        return "From" + std::to_string ((int) info.param.earlierRate) + "To" + std::to_string ((int) info.param.deviceRate)
             + (info.param.contextRanAtTheEarlierRate ? "OnTheDevice" : "ByAnotherOwner");
    });

//==============================================================================
namespace
{
struct OtherOwner
{
    bool stillHoldsIt;      // false: it prepares the plug-in at its own rate and lets go
    bool whilePlaying;      // false: while the transport is stopped
};

class PreparedElsewhere : public GraphFixture, public ::testing::WithParamInterface<OtherOwner> {};
}

// The same noise on two tracks, one through a plug-in that delays by 256 samples,
// played live at 48 kHz. Another owner of the plug-in instance then prepares it at
// 44.1 kHz, where it reports 256 samples of 44.1 kHz (279 at 48 kHz). Live playback
// prepares it again at its own rate, so the graph an Edit change builds next still
// compensates 256 samples and the two parts still sum into twice the noise; built
// from the other owner's rate it would leave a comb.
TEST_P (PreparedElsewhere, LivePlaybackPreparesThePluginAgainAtItsOwnRateAndStaysInStep)
{
    const auto param = GetParam();
    constexpr double deviceRate = 48000.0, otherRate = 44100.0;
    constexpr int latency = 256, length = 16384, blockSize = 128, blocksBefore = 16;

    const auto noise = testsignals::whiteNoise (length, 0.25f, 2, 29);
    const auto file = writeWav ("noise", noise, deviceRate);
    auto* wet = addTrack ("wet");
    addClip (*wet, file, 0.0, length / deviceRate);
    auto* delaying = addPlugin (*wet, TestGainPlugin::create (1.0f, 0.0f, latency));
    ASSERT_NE (delaying, nullptr);
    auto* dry = addTrack ("dry");
    addClip (*dry, file, 0.0, length / deviceRate);
    auto* plain = addPlugin (*dry, TestGainPlugin::create (1.0f));
    ASSERT_NE (plain, nullptr);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (deviceRate, blockSize, 2);
    ASSERT_EQ (context.getLatencySamples(), latency);
    ManualOutput out (context, blockSize);

    if (param.whilePlaying)
    {
        context.play (0.0);
        out.run (blocksBefore);
    }
    else
    {
        out.run (2);    // stopped blocks
    }

    for (auto* p : { delaying, plain })
    {
        p->baseClassInitialise ({ 0.0, otherRate, 512 });
        if (! param.stillHoldsIt)
            p->baseClassDeinitialise();
    }
    ASSERT_NE (std::llround (delaying->getLatencySeconds() * deviceRate), latency) << "the other rate moves the latency";

    // The context's timer, then an Edit change that rebuilds the graph. A plug-in
    // with no latency cannot put the parts out of step, so it is left to the other owner.
    context.handleMessageThreadWork();
    EXPECT_EQ (delaying->getSampleRate(), deviceRate);
    EXPECT_EQ (std::llround (delaying->getLatencySeconds() * deviceRate), latency);
    EXPECT_EQ (plain->getSampleRate(), otherRate);
    out.rebuild();
    EXPECT_EQ (context.getLatencySamples(), latency);

    auto both = noise;
    both.applyGain (2.0f);

    if (param.whilePlaying)
    {
        // Preparing empties the plug-in's delay line: once it has filled again, the
        // parts are in step.
        out.run ((latency + length) / blockSize - blocksBefore);
        const int from = blocksBefore * blockSize + latency, n = out.recorded.getNumSamples() - from;

        for (int ch = 0; ch < 2; ++ch)
        {
            juce::AudioBuffer<float> got (1, n), want (1, n);
            got.copyFrom (0, 0, out.recorded, ch, from, n);
            want.copyFrom (0, 0, both, ch, from - latency, n);
            EXPECT_LT (measure::nullTestDb (got, want), -100.0) << "channel " << ch;
        }
    }
    else
    {
        out.recorded.setSize (2, 0);
        context.play (0.0);
        out.run ((latency + length) / blockSize);
        expectEachChannelNullsAfter (out.recorded, latency, both, out.recorded.getNumSamples() - latency);
    }

    if (param.stillHoldsIt)
        for (auto* p : { delaying, plain })
            p->baseClassDeinitialise();
}

INSTANTIATE_TEST_SUITE_P (Owners, PreparedElsewhere, ::testing::Values (
    OtherOwner { false, false }, OtherOwner { true, false }, OtherOwner { false, true }, OtherOwner { true, true }),
    [] (const ::testing::TestParamInfo<OtherOwner>& info)
    {
        return std::string (info.param.stillHoldsIt ? "StillHeld" : "LetGo") + (info.param.whilePlaying ? "WhilePlaying" : "WhileStopped");
    });

//==============================================================================
namespace
{
/** Delays by a latency it reports and may move at any time with no change to its
    state (as a plug-in does whose latency follows what it has loaded or a mode of
    its own): set from the message thread, or moved by the plug-in itself in its
    next block, on the audio thread. The line keeps enough past input that a new
    latency delays by the new amount at once. */
class MovableLatencyPlugin final : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    static constexpr int maxLatency = 1024;

    explicit MovableLatencyPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~MovableLatencyPlugin() override                        {}

    juce::String getPluginType() override                   { return xmlTypeName; }
    double getLatencySeconds() override                     { return latency.load() / getSampleRate(); }

    void setLatency (int samples) noexcept                  { latency = juce::jlimit (0, maxLatency, samples); }
    void moveLatencyInTheNextBlock (int samples) noexcept   { pending = samples; }

    void initialise (const engine::PluginInitialisationInfo&) override
    {
        line.setSize (2, maxLatency + 1);
        line.clear();
        writePos = 0;
    }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (auto p = pending.exchange (-1); p >= 0)
            setLatency (p);

        auto& b = *rc.destBuffer;
        const int n = rc.getNumSamples(), d = latency.load(), size = line.getNumSamples();
        int w = writePos;

        for (int ch = 0; ch < std::min (2, b.getNumChannels()); ++ch)
        {
            auto* x = b.getWritePointer (ch, rc.bufferStartSample);
            auto* l = line.getWritePointer (ch);
            w = writePos;

            for (int i = 0; i < n; ++i)
            {
                l[w] = x[i];
                x[i] = l[(w - d + size) % size];
                w = (w + 1) % size;
            }
        }

        writePos = w;
    }

private:
    std::atomic<int> latency { 0 }, pending { -1 };
    juce::AudioBuffer<float> line;
    int writePos = 0;
};

const char* MovableLatencyPlugin::xmlTypeName = "movableLatencyTest";

struct LatencyMove
{
    std::vector<int> latencies;     // in turn, before the context's timer next runs
    bool byThePluginItself;         // moved in its own block on the audio thread
};

class LatencyMovedWhileStopped : public GraphFixture, public ::testing::WithParamInterface<LatencyMove>
{
protected:
    LatencyMovedWhileStopped()      { engine.getPluginManager().createBuiltInType<MovableLatencyPlugin>(); }
};
}

// The plug-in's latency moves while the transport is stopped, and nothing in the
// Edit changes. The context's timer takes it up: one rebuild however many moves
// came since (none on a tick with nothing moved), and the next play lines the
// delayed part up with the dry one from its first block.
TEST_P (LatencyMovedWhileStopped, TheNextPlayIsInStepFromItsFirstBlock)
{
    const auto param = GetParam();
    constexpr int length = 8192, blockSize = 128;

    const auto noise = testsignals::whiteNoise (length, 0.25f, 2, 31);
    const auto file = writeWav ("noise", noise);
    auto* wet = addTrack ("wet");
    addClip (*wet, file, 0.0, length / rate);
    auto* moving = dynamic_cast<MovableLatencyPlugin*> (addPlugin (*wet, Plugin::create (MovableLatencyPlugin::xmlTypeName)));
    ASSERT_NE (moving, nullptr);
    moving->setLatency (100);
    addClip (*addTrack ("dry"), file, 0.0, length / rate);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, blockSize, 2);
    ASSERT_EQ (context.getLatencySamples(), 100);
    ManualOutput out (context, blockSize);
    out.run (2);
    context.handleMessageThreadWork();
    const auto buildsBefore = context.getNumBuilds();

    for (auto l : param.latencies)
    {
        if (param.byThePluginItself)
        {
            moving->moveLatencyInTheNextBlock (l);
            out.run (1);
        }
        else
        {
            moving->setLatency (l);
        }
    }

    const int latency = param.latencies.back();
    context.handleMessageThreadWork();
    EXPECT_EQ (context.getNumBuilds(), buildsBefore + 1) << "one rebuild for the moves";
    EXPECT_EQ (context.getLatencySamples(), latency);
    context.handleMessageThreadWork();
    EXPECT_EQ (context.getNumBuilds(), buildsBefore + 1) << "none once nothing has moved";

    out.recorded.setSize (2, 0);
    context.play (0.0);
    out.run ((latency + length) / blockSize);

    expectInStepFromTheStart (out.recorded, latency, noise);
}

INSTANTIATE_TEST_SUITE_P (Moves, LatencyMovedWhileStopped, ::testing::Values (
    LatencyMove { { 300 }, false },
    LatencyMove { { 40 }, false },
    LatencyMove { { 150, 700, 300 }, false },
    LatencyMove { { 300 }, true },
    LatencyMove { { 250, 512 }, true }),
    [] (const ::testing::TestParamInfo<LatencyMove>& info)
    {
        std::string name = info.param.byThePluginItself ? "ByThePlugin" : "Set";
        for (auto l : info.param.latencies)
            name += "To" + std::to_string (l);
        return name;
    });
