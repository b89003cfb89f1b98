/*
 * Measures how far a render runs past its range when a plug-in rings on, and what ends up in a
 * frozen track's file. A test plug-in with an adjustable ring follows a one-second clip; the Edit
 * is rendered to a buffer or frozen to a file, and the tests compare the position of the last
 * non-zero sample and the total length with the expected seconds. The fixture registers the
 * plug-in type on construction, before a track has to create one from its state. The last tests
 * place a freeze point in a plug-in chain, compare the sound before and after freezing, and reload
 * it from a copied state.
 */
#include "FreezeTestSupport.h"
#include "engine/hosting/FreezePointPlugin.h"
#include "engine/model/Freeze.h"

using namespace engine;
using namespace freezetest;

namespace
{
/** A plug-in that rings after its input stops: it passes its input and adds
    `ringLevel` on the "ring" seconds after the last sample that was not silent
    (negative = rings for ever), and again on the "echoLength" seconds from
    "echoAt" seconds after it, like a delay's echo after a gap. It
    reports a tail of "report" seconds. */
class TestTailPlugin : public Plugin
{
public:
    static const char* xmlTypeName;
    static constexpr float ringLevel = 0.1f;

    explicit TestTailPlugin (const PluginCreationInfo& info) : Plugin (info) {}
    ~TestTailPlugin() override {}

    // The lengths travel as state properties in seconds, because the sample rate is not known
    // until initialise() turns them into samples. An echoLength of zero means no echo.
    static juce::ValueTree create (double ring, double report, double echoAt = 0.0, double echoLength = 0.0)
    {
        auto v = Plugin::create (xmlTypeName);
        v.setProperty ("ring", ring, nullptr);
        v.setProperty ("report", report, nullptr);
        v.setProperty ("echoAt", echoAt, nullptr);
        v.setProperty ("echoLength", echoLength, nullptr);
        return v;
    }

    juce::String getPluginType() override   { return xmlTypeName; }
    double getTailLength() const override   { return reported; }

    void initialise (const PluginInitialisationInfo& info) override
    {
        // A missing property counts as zero seconds. At 44100 Hz, 0.5 seconds become 22050
        // samples.
        auto seconds = [&] (const char* id) { return (juce::int64) std::llround ((double) state.getProperty (id, 0.0) * info.sampleRate); };
        // The largest int64 makes the ring endless: since starts at half that value and stays
        // below it, so such a plug-in sounds even before its first input.
        ring = (double) state.getProperty ("ring", 0.0) < 0.0 ? std::numeric_limits<juce::int64>::max() : seconds ("ring");
        echoAt = seconds ("echoAt");
        echoLength = seconds ("echoLength");
        // Starting far beyond a finite ring or echo keeps the plug-in quiet until input arrives.
        // Half the range, not all of it, leaves room for the since + 1 in applyToBuffer().
        since = std::numeric_limits<juce::int64>::max() / 2;
    }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;

        for (int i = 0; i < rc.getNumSamples(); ++i)
        {
            auto s = rc.bufferStartSample + i;
            // The input is examined before the ring is added to the same sample. In the other
            // order the plug-in would take its own ring for input and never fall silent.
            bool loud = false;

            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                loud = loud || b.getSample (ch, s) != 0.0f;

            // A loud sample sets since to 0, which is within the ring, so the level is added on
            // top of the input too: 0.5 comes out as 0.6. With ring at 22050, the 22050 samples
            // after the last loud one sound. The echo excludes its lower bound and includes its
            // upper one, so it lasts exactly echoLength samples.
            since = loud ? 0 : since + 1;
            bool rings = since <= ring || (echoLength > 0 && since > echoAt && since <= echoAt + echoLength);

            if (rings)
                for (int ch = 0; ch < b.getNumChannels(); ++ch)
                    b.addSample (ch, s, ringLevel);
        }
    }

    // In seconds. addRingingTrack() sets it on the plug-in in the track, so a test can let the
    // reported tail differ from the real ring.
    double reported = 0.0;

private:
    // Counted in samples. since carries over from one block to the next, so a ring can span many
    // buffers.
    juce::int64 ring = 0, echoAt = 0, echoLength = 0, since = 0;
};

const char* TestTailPlugin::xmlTypeName = "testtail";

struct TailFixture : public EditFixture
{
    TailFixture()   { engine.getPluginManager().createBuiltInType<TestTailPlugin>(); }

    /** One second of 0.5 into the plug-in. */
    TestTailPlugin* addRingingTrack (const juce::ValueTree& tailState, double reported)
    {
        auto* t = addTrack ("Verb");
        juce::AudioBuffer<float> dc (2, 44100);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, dc.getNumSamples());

        addClip (*t, writeWav ("dc", dc), 0.0, 1.0);
        auto* p = dynamic_cast<TestTailPlugin*> (addPlugin (*t, tailState));
        p->reported = reported;
        return p;
    }

    juce::AudioBuffer<float> renderWithTail (double end, double maxTail, int workers = 0)
    {
        Renderer::Parameters p (*edit);
        // The range ends where the clip's sound does; the tail comes on top of it, and
        // maxTailSeconds counts from this end.
        p.time = { 0.0, end };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = workers;
        p.renderTail = true;
        p.maxTailSeconds = maxTail;
        return Renderer::renderToBuffer (p);
    }

    /** The last sample with anything on it, + 1. */
    static int soundingLength (const juce::AudioBuffer<float>& b)
    {
        // Searches backwards and compares with exact zero, so even the faintest residue counts as
        // sound. An empty or silent buffer gives 0.
        for (int i = b.getNumSamples(); --i >= 0;)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                if (b.getSample (ch, i) != 0.0f)
                    return i + 1;

        return 0;
    }
};
}

//==============================================================================
struct TailCase
{
    const char* name;
    double ring, reported, echoAt, echoLength;
    double maxTail;
    double expectedSounding;    // seconds of sound, from 0
    double expectedLength;      // seconds rendered
};

class RenderTail : public TailFixture, public ::testing::WithParamInterface<TailCase> {};

TEST_P (RenderTail, RunsUntilTheTailHasDiedAndStopsSoonAfter)
{
    auto& c = GetParam();
    addRingingTrack (TestTailPlugin::create (c.ring, c.reported, c.echoAt, c.echoLength), c.reported);

    // The lengths must not depend on the number of worker threads.
    for (int workers : { 0, 2 })
    {
        auto out = renderWithTail (1.0, c.maxTail, workers);
        EXPECT_EQ (soundingLength (out), (int) std::llround (c.expectedSounding * rate)) << c.name << ", workers " << workers;
        EXPECT_EQ (out.getNumSamples(), (int) std::llround (c.expectedLength * rate)) << c.name << ", workers " << workers;
        // The last sounding sample must be the bare ring level, which shows that the sound there
        // comes from the plug-in and not from the clip.
        EXPECT_NEAR (out.getSample (0, (int) (c.expectedSounding * rate) - 1), TestTailPlugin::ringLevel, 1.0e-7f) << c.name;
    }
}

// Lengths count from 0 and include the one-second clip. In the echo case the ring ends at 1.1 s
// and the echo sounds from 2.0 to 2.3 s; the reported 2 s keep the render open until 3.0 s. The
// endless case stops at 1 + 3 = 4 s. Tests are named by index because GoogleTest does not accept
// the spaces and commas of the case names.
INSTANTIATE_TEST_SUITE_P (Cases, RenderTail, ::testing::Values (
    // Silence for 100 ms after the sound ends the render, reported or not.
    TailCase { "half a second, reported", 0.5, 0.5, 0.0, 0.0, 60.0, 1.5, 1.6 },
    TailCase { "nine seconds, not reported", 9.0, 0.0, 0.0, 0.0, 60.0, 10.0, 10.1 },
    TailCase { "nine seconds, reported endless", 9.0, std::numeric_limits<double>::infinity(), 0.0, 0.0, 60.0, 10.0, 10.1 },
    // A reported tail holds the render open across a gap before an echo.
    TailCase { "echo after a gap, reported", 0.1, 2.0, 1.0, 0.3, 60.0, 2.3, 3.0 },
    // A tail that never dies is cut at the upper bound.
    TailCase { "for ever", -1.0, 0.0, 0.0, 0.0, 3.0, 4.0, 4.0 }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST_F (TailFixture, WithoutTheTailOptionTheRangeIsRenderedExactly)
{
    addRingingTrack (TestTailPlugin::create (9.0, 9.0), 9.0);
    EXPECT_EQ (render (0.0, 1.0).getNumSamples(), 44100);
}

TEST_F (TailFixture, AFreezeHoldsAWholeNineSecondTail)
{
    // The plug-in reports no tail, so the file can reach its full length only by following the
    // sound itself: 1 s of clip, 9 s of ring and 0.1 s of silence.
    addRingingTrack (TestTailPlugin::create (9.0, 0.0), 0.0);
    auto* t = edit->getAudioTracks()[0];
    ASSERT_EQ (t->setFrozen (true, AudioTrack::FreezeType::individualFreeze), "");

    auto reader = engine.getAudioFileFormatManager().createReaderFor (t->getFreezeFile());
    ASSERT_NE (reader, nullptr);
    // The expected sample counts follow the rate of the file, whatever rate the freeze wrote it
    // at.
    auto fileRate = reader->sampleRate;
    juce::AudioBuffer<float> file ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&file, 0, file.getNumSamples(), 0, true, true);

    EXPECT_EQ (soundingLength (file), (int) std::llround (10.0 * fileRate)) << "the tail rings on past five seconds";
    EXPECT_EQ (file.getNumSamples(), (int) std::llround (10.1 * fileRate)) << "and the file stops soon after it died";
}

//==============================================================================
TEST_F (TailFixture, FreezingStopsAtTheFreezePointAndWhatFollowsStaysLive)
{
    auto* t = addTrack ("Keys");
    auto noise = testsignals::whiteNoise ((int) (2.0 * rate), 0.3f, 2, 3);
    addClip (*t, writeWav ("noise", noise), 0.5, 2.0);
    auto* before = dynamic_cast<CountingGainPlugin*> (addPlugin (*t, CountingGainPlugin::create (0.5f)));
    addPlugin (*t, FreezePointPlugin::create());
    auto* after = dynamic_cast<CountingGainPlugin*> (addPlugin (*t, CountingGainPlugin::create (0.25f)));
    addPlugin (*t, VolumeAndPanPlugin::create());
    ASSERT_NE (t->pluginList.findFirstPluginOfType<FreezePointPlugin>(), nullptr) << "the type is known to the engine";
    // Plug-ins count from 0: the first gain is 0 and the freeze point 1.
    EXPECT_EQ (t->getFreezePointIndex(), 1);

    auto live = render (0.0, 3.0);
    // Two silent renders would also pass the null test below, so the reference has to contain
    // sound.
    ASSERT_GT (measure::rms (live), 0.01);
    ASSERT_EQ (t->setFrozen (true, AudioTrack::FreezeType::individualFreeze), "");

    // The file holds the sound at the freeze point: the noise through the first gain only.
    auto reader = engine.getAudioFileFormatManager().createReaderFor (t->getFreezeFile());
    ASSERT_NE (reader, nullptr);
    // The file is compared sample by sample with noise made at this rate, so a different one would
    // misalign them.
    ASSERT_EQ (reader->sampleRate, rate);
    juce::AudioBuffer<float> file (2, (int) (3.0 * reader->sampleRate));
    reader->read (&file, 0, file.getNumSamples(), 0, true, true);
    // The clip begins at 0.5 s, so sample 1000 of the noise lies 1000 samples after that point in
    // the file.
    auto start = (int) std::llround (0.5 * reader->sampleRate);
    EXPECT_NEAR (file.getSample (0, start + 1000), noise.getSample (0, 1000) * 0.5f, 1.0e-6f);

    // The live render and the freeze may have run both plug-ins; clearing the counters leaves just
    // the playback of the frozen track to be counted.
    before->blocksProcessed = 0;
    after->blocksProcessed = 0;
    EXPECT_LT (measure::nullTestDb (render (0.0, 3.0), live), -120.0);
    EXPECT_EQ (before->blocksProcessed.load(), 0);
    EXPECT_GT (after->blocksProcessed.load(), 0) << "the plug-in after the freeze point still runs";

    // Halving the gain from 0.25 to 0.125 on the frozen track must halve the level, and 20 * log10
    // (0.5) is -6.02 dB.
    after->state.setProperty ("gain", 0.125f, nullptr);
    auto quieter = render (0.0, 3.0);
    EXPECT_NEAR (measure::toDecibels (measure::rms (quieter) / measure::rms (live)), -6.02, 0.05);
}

TEST_F (TailFixture, AnEditWithAFreezePointLoadsItBack)
{
    auto* t = addTrack ("Keys");
    addPlugin (*t, FreezePointPlugin::create());
    addPlugin (*t, VolumeAndPanPlugin::create());
    // A deep copy, so the loaded Edit shares no state with the first one.
    auto saved = edit->state.createCopy();

    Edit::Options o { engine, saved, edit->getProjectItemID(), Edit::EditRole::forEditing };
    auto loaded = Edit::createEdit (o);
    ASSERT_NE (loaded, nullptr);
    auto* lt = loaded->getAudioTracks()[0];
    ASSERT_NE (lt->pluginList.findFirstPluginOfType<FreezePointPlugin>(), nullptr);
    EXPECT_EQ (lt->getFreezePointIndex(), 0);
}
