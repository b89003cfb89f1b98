// Track modifiers moving plug-in parameters, measured on what the graph plays:
// each signal against its definition, written out here sample by sample.

#include "GraphTestSupport.h"
#include "engine/graph/PluginNode.h"
#include "engine/hosting/Modifier.h"
#include "tests/support/StoredModifiers.h"
#include <set>

using namespace engine;
using namespace graphtest;

namespace
{
/** A plug-in whose output is its parameter "value" (range -1..3, so a modulation
    must work in the normalised range to come out right) on every sample, with no
    smoothing: what the graph set the parameter to shows sample by sample. */
class TestValuePlugin : public Plugin
{
public:
    static const char* xmlTypeName;

    explicit TestValuePlugin (const PluginCreationInfo& info) : Plugin (info)
    {
        stored.referTo (state, "value", getUndoManager(), 0.0f);
        value = addParam ("value", "Value", { -1.0f, 3.0f });
        value->attachToCurrentValue (stored);
    }

    ~TestValuePlugin() override
    {
        value->detachFromCurrentValue();
    }
    juce::String getPluginType() override    { return xmlTypeName; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (rc.destBuffer->getWritePointer (ch, rc.bufferStartSample),
                                               value->getCurrentValue(), rc.getNumSamples());
    }

    AutomatableParameter::Ptr value;
    juce::CachedValue<float> stored;
};

const char* TestValuePlugin::xmlTypeName = "testvalue";

constexpr float valueMin = -1.0f, valueSpan = 4.0f;

/** The value plug-in's output for a base value and amount x signal, by definition. */
float modulated (float base, float amountTimesSignal)
{
    auto n = juce::jlimit (0.0f, 1.0f, (base - valueMin) / valueSpan + amountTimesSignal);
    return valueMin + n * valueSpan;
}

struct Modifiers : public GraphFixture
{
    Modifiers()
    {
        engine.getPluginManager().createBuiltInType<TestValuePlugin>();
    }

    template <typename Type>
    Type* addModifier (AudioTrack& t)
    {
        auto* m = dynamic_cast<Type*> (testsupport::appendModifier (t, Type::xmlTypeName));
        EXPECT_NE (m, nullptr);
        return m;
    }

    TestValuePlugin* addValuePlugin (AudioTrack& t, float base)
    {
        auto* p = dynamic_cast<TestValuePlugin*> (addPlugin (t, Plugin::create (TestValuePlugin::xmlTypeName)));
        EXPECT_NE (p, nullptr);
        p->value->setParameter (base, juce::dontSendNotification);
        return p;
    }

    /** Plays the Edit live from the start on a marked audio thread (the guard fails
        the test should a block allocate, lock or touch a file). */
    juce::AudioBuffer<float> playLive (int numSamples, int blockSize = 512)
    {
        graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, blockSize, 2);
        return playLiveFromStart (context, numSamples, blockSize);
    }
};

/** Every sample of `got` (channel 0) is the reference at that sample or at one of
    the samples just before it, within a piece of the graph's longest hold: the
    parameter takes the modulated value at the start of each piece. Returns the
    number of samples that are not. */
int samplesOffReference (const juce::AudioBuffer<float>& got, const std::vector<float>& reference, float tolerance = 1.0e-4f)
{
    int off = 0;

    for (int i = 0; i < (int) reference.size(); ++i)
    {
        bool found = false;

        for (int k = 0; k < PluginNode::maxMovingRunLength && i - k >= 0 && ! found; ++k)
            found = std::abs (got.getSample (0, i) - reference[(size_t) (i - k)]) <= tolerance;

        off += found ? 0 : 1;
    }

    return off;
}

float waveDefinition (int wave, double x)
{
    switch (wave)
    {
        case LFOModifier::triangle: return (float) (x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4);
        case LFOModifier::sawUp:    return (float) (2 * x - 1);
        case LFOModifier::sawDown:  return (float) (1 - 2 * x);
        case LFOModifier::square:   return x < 0.5 ? 1.0f : -1.0f;
        default:                    return (float) std::sin (juce::MathConstants<double>::twoPi * x);
    }
}

struct LfoCase
{
    int wave;
    bool bipolar;
    float depth, offset, amount;
};

struct LfoOnGain : public Modifiers, public ::testing::WithParamInterface<LfoCase> {};
} // namespace

// A 2 Hz LFO on the level of a plug-in playing a 1 kHz sine: the output is the sine
// times the level the definition gives, sample for sample within one piece's hold,
// and the level moves in pieces, not once a block.
TEST_P (LfoOnGain, TwoHertzLfoGivesTheGainEnvelopeOfItsDefinition)
{
    auto c = GetParam();
    auto* t = addTrack();
    auto length = 44100;
    auto sine = testsignals::sine (1000.0, rate, length, 0.5f, 2);
    addClip (*t, writeWav ("sine", sine), 0.0, 1.0);
    auto* level = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (level, nullptr);
    level->level->setParameter (0.5f, juce::dontSendNotification);

    auto* lfo = addModifier<LFOModifier> (*t);
    ASSERT_NE (lfo, nullptr);
    lfo->waveParam->setParameter ((float) c.wave, juce::dontSendNotification);
    lfo->rateParam->setParameter (2.0f, juce::dontSendNotification);
    lfo->phaseParam->setParameter (0.123f, juce::dontSendNotification);     // its jumps fall between samples
    lfo->depthParam->setParameter (c.depth, juce::dontSendNotification);
    lfo->offsetParam->setParameter (c.offset, juce::dontSendNotification);
    lfo->bipolarParam->setParameter (c.bipolar ? 1.0f : 0.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*level->level, *lfo, c.amount);

    auto out = playLive (length);

    std::vector<float> gainRef ((size_t) length);
    juce::AudioBuffer<float> envelope (1, length);

    for (int i = 0; i < length; ++i)
    {
        auto cycles = 2.0 * i / rate + 0.123;
        auto w = waveDefinition (c.wave, cycles - std::floor (cycles));
        auto s = c.bipolar ? juce::jlimit (-1.0f, 1.0f, w * c.depth + c.offset)
                           : juce::jlimit (0.0f, 1.0f, (w + 1) * 0.5f * c.depth + c.offset);
        gainRef[(size_t) i] = juce::jlimit (0.0f, 1.0f, 0.5f + c.amount * s);
    }

    // Where the sine is large, the level is out / in: checked against the definition.
    int checked = 0, off = 0, movedWithinBlocks = 0;
    float lastGain = -1.0f;

    for (int i = 0; i < length; ++i)
    {
        auto in = sine.getSample (0, i);

        if (std::abs (in) < 0.2f)
            continue;

        auto gain = out.getSample (0, i) / in;
        bool found = false;

        for (int k = 0; k < PluginNode::maxMovingRunLength && i - k >= 0 && ! found; ++k)
            found = std::abs (gain - gainRef[(size_t) (i - k)]) < 2.0e-4f;

        ++checked;
        off += found ? 0 : 1;

        if (lastGain >= 0.0f && std::abs (gain - lastGain) > 1.0e-4f && i % 512 > 0 && i > 0
              && std::abs (sine.getSample (0, i - 1)) >= 0.2f)
            ++movedWithinBlocks;

        lastGain = gain;
    }

    EXPECT_GT (checked, length / 2);
    EXPECT_EQ (off, 0);
    // A wave that moves moves within blocks, not once a block.
    if (c.wave != LFOModifier::square)
    {
        EXPECT_GT (movedWithinBlocks, 100);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, LfoOnGain, ::testing::Values (
    LfoCase { LFOModifier::sine, true, 1.0f, 0.0f, 0.5f },
    LfoCase { LFOModifier::triangle, true, 0.5f, 0.2f, -0.8f },
    LfoCase { LFOModifier::sawUp, true, 1.0f, 0.0f, 0.4f },
    LfoCase { LFOModifier::sawDown, false, 1.0f, 0.0f, 0.5f },
    LfoCase { LFOModifier::square, true, 1.0f, 0.0f, 0.9f },      // clamped at both ends of the range
    LfoCase { LFOModifier::sine, false, 0.5f, -0.1f, 1.0f }));

// Synced to one beat per cycle across a tempo change (120 BPM for four beats, then
// 60): a rising saw starts again on every beat's sample.
TEST_F (Modifiers, SyncedLfoLandsItsCyclesOnBeatsAcrossATempoChange)
{
    edit->tempoSequence.setTempoBpm (0, 120.0);
    edit->tempoSequence.insertTempo (4.0, 60.0, 0.0f);
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, -1.0f);
    auto* lfo = addModifier<LFOModifier> (*t);
    ASSERT_NE (lfo, nullptr);
    lfo->waveParam->setParameter ((float) LFOModifier::sawUp, juce::dontSendNotification);
    lfo->syncParam->setParameter (1.0f, juce::dontSendNotification);
    lfo->beatsParam->setParameter (1.0f, juce::dontSendNotification);
    lfo->bipolarParam->setParameter (0.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *lfo, 1.0f);      // -1 + 4 x (0..1): the whole range

    auto out = playLive (5 * 44100);
    std::vector<int> beatSamples { 0, 22050, 44100, 66150, 88200, 132300, 176400 };

    for (size_t k = 1; k < beatSamples.size(); ++k)
    {
        auto b = beatSamples[k];
        EXPECT_NEAR (out.getSample (0, b), -1.0f, 1.0e-3f) << "beat " << k;
        EXPECT_GT (out.getSample (0, b - 1), 2.98f) << "beat " << k;
        // Half way through the beat, half way up.
        auto mid = (b + beatSamples[k - 1]) / 2;
        EXPECT_NEAR (out.getSample (0, mid), 1.0f, 0.01f) << "beat " << k;
    }
}

// Four steps of a sixteenth each at 120 BPM (5512.5 samples): each value starts on
// the first sample at or after its step's time, whatever the block size, and behind
// a latent plug-in the steps still meet the audio of their own time.
struct StepCase
{
    int blockSize;
    int latencyBefore;      // of a plug-in ahead of the modulated one
};

struct StepPositions : public Modifiers, public ::testing::WithParamInterface<StepCase> {};

TEST_P (StepPositions, StepValuesStartOnTheirSamples)
{
    auto c = GetParam();
    auto* t = addTrack();

    if (c.latencyBefore > 0)
    {
        ASSERT_NE (addPlugin (*t, TestGainPlugin::create (1.0f, 0.0f, c.latencyBefore)), nullptr);
    }

    auto* p = addValuePlugin (*t, 1.0f);
    auto* step = addModifier<StepModifier> (*t);
    ASSERT_NE (step, nullptr);
    step->numStepsParam->setParameter (4.0f, juce::dontSendNotification);
    step->beatsParam->setParameter (0.25f, juce::dontSendNotification);
    testsupport::writeStepValues (*step, { 0.0f, 1.0f, -1.0f, 0.5f });
    testsupport::appendModifierAssignment (*p->value, *step, 0.5f);

    auto length = 9 * 5513;
    auto out = playLive (length, c.blockSize);
    const float values[] = { 0.0f, 1.0f, -1.0f, 0.5f };

    for (int k = 1; k <= 8; ++k)
    {
        auto first = (int) std::ceil (5512.5 * k);
        EXPECT_FLOAT_EQ (out.getSample (0, first - 1), modulated (1.0f, 0.5f * values[(k - 1) % 4])) << "step " << k;
        EXPECT_FLOAT_EQ (out.getSample (0, first), modulated (1.0f, 0.5f * values[k % 4])) << "step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, StepPositions, ::testing::Values (
    StepCase { 64, 0 }, StepCase { 512, 0 }, StepCase { 1000, 0 },
    StepCase { 512, 1000 }, StepCase { 64, 77 }));

// A burst of 0.8 from 0.1 s to 0.3 s: the follower's envelope (attack 10 ms, release
// 50 ms, +3 dB) is the one-pole envelope of its definition, rising to 63 % of the
// step in the attack time and falling in the release time.
TEST_F (Modifiers, EnvelopeFollowerFollowsABurstWithItsAttackAndRelease)
{
    auto* t = addTrack();
    auto length = 22050;
    juce::AudioBuffer<float> burst (1, length);
    burst.clear();

    for (int i = 4410; i < 13230; ++i)
        burst.setSample (0, i, (i % 2 == 0 ? 0.8f : -0.8f));

    addClip (*t, writeWav ("burst", burst), 0.0, 0.5);
    auto* p = addValuePlugin (*t, -1.0f);
    auto* follower = addModifier<EnvelopeFollowerModifier> (*t);
    ASSERT_NE (follower, nullptr);
    follower->attackParam->setParameter (10.0f, juce::dontSendNotification);
    follower->releaseParam->setParameter (50.0f, juce::dontSendNotification);
    follower->gainParam->setParameter (3.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *follower, 1.0f);

    auto out = playLive (length);

    std::vector<float> reference ((size_t) length);
    auto a = std::exp (-1.0 / (0.010 * rate)), r = std::exp (-1.0 / (0.050 * rate));
    auto g = std::pow (10.0, 3.0 / 20.0);
    double env = 0.0;

    for (int i = 0; i < length; ++i)
    {
        double x = std::abs (burst.getSample (0, i));
        env = x + (x > env ? a : r) * (env - x);
        reference[(size_t) i] = modulated (-1.0f, (float) std::min (1.0, env * g));
    }

    EXPECT_EQ (samplesOffReference (out, reference, 2.0e-4f), 0);
    // 63 % of the way up one attack time in; 37 % of the level one release time after.
    auto up = (out.getSample (0, 4410 + 441 + 16) + 1.0f) / 4.0f;
    EXPECT_NEAR (up, 0.632f * 0.8f * (float) g, 0.04f);
    auto down = (out.getSample (0, 13230 + 2205 + 16) + 1.0f) / 4.0f;
    EXPECT_NEAR (down, 0.368f * 0.8f * (float) g, 0.03f);
    auto late = 0.8 * g * std::exp (-(20000 - 13230) / (0.050 * rate));
    EXPECT_NEAR (out.getSample (0, 20000), modulated (-1.0f, (float) late), 0.01f);
}

struct TrackerCase
{
    int mode;
    float expected[3];      // after each note
};

struct MidiTracker : public Modifiers, public ::testing::WithParamInterface<TrackerCase> {};

// Notes 60 (velocity 100), 72 (velocity 64) and 48 (velocity 127) from 0.1, 0.2 and
// 0.3 s on a range of 48..72: the value changes on each note-on's sample.
TEST_P (MidiTracker, NotesBecomeValuesOnTheirSamples)
{
    auto c = GetParam();
    auto* t = addTrack();
    auto clip = t->insertMIDIClip ("notes", TimeRange (0.0, 1.0));
    ASSERT_NE (clip, nullptr);
    auto beatsPerSecond = 2.0;      // 120 BPM
    clip->getSequence().addNote (60, 0.1 * beatsPerSecond, 0.05, 100, 0, nullptr);
    clip->getSequence().addNote (72, 0.2 * beatsPerSecond, 0.05, 64, 0, nullptr);
    clip->getSequence().addNote (48, 0.3 * beatsPerSecond, 0.05, 127, 0, nullptr);

    auto* p = addValuePlugin (*t, -1.0f);
    auto* tracker = addModifier<MidiTrackerModifier> (*t);
    ASSERT_NE (tracker, nullptr);
    tracker->modeParam->setParameter ((float) c.mode, juce::dontSendNotification);
    tracker->lowNoteParam->setParameter (48.0f, juce::dontSendNotification);
    tracker->highNoteParam->setParameter (72.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *tracker, 1.0f);

    auto out = playLive (17640);
    EXPECT_FLOAT_EQ (out.getSample (0, 4409), modulated (-1.0f, 0.0f));

    for (int k = 0; k < 3; ++k)
    {
        auto at = 4410 * (k + 1);
        EXPECT_NEAR (out.getSample (0, at), modulated (-1.0f, c.expected[k]), 1.0e-5f) << "note " << k;
        EXPECT_NEAR (out.getSample (0, at + 4000), modulated (-1.0f, c.expected[k]), 1.0e-5f) << "note " << k;

        if (k > 0)
        {
            EXPECT_NEAR (out.getSample (0, at - 1), modulated (-1.0f, c.expected[k - 1]), 1.0e-5f) << "note " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, MidiTracker, ::testing::Values (
    TrackerCase { MidiTrackerModifier::noteNumber, { 0.5f, 1.0f, 0.0f } },
    TrackerCase { MidiTrackerModifier::velocity, { 100.0f / 127.0f, 64.0f / 127.0f, 1.0f } }));

// Automation is the base: a ramp from -0.6 to 2.6 over the second, with a square
// wave's amount 0.25 around it, limited to the parameter's range at both ends.
TEST_F (Modifiers, ModifierAddsAroundTheAutomationAndIsLimitedToTheRange)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 0.0f);
    p->value->getCurve().addPoint (0.0, -0.6f, 0.0f);
    p->value->getCurve().addPoint (1.0, 2.6f, 0.0f);
    auto* lfo = addModifier<LFOModifier> (*t);
    ASSERT_NE (lfo, nullptr);
    lfo->waveParam->setParameter ((float) LFOModifier::square, juce::dontSendNotification);
    lfo->rateParam->setParameter (5.0f, juce::dontSendNotification);
    lfo->phaseParam->setParameter (0.01f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *lfo, 0.25f);

    auto length = 44100;
    auto out = playLive (length);
    std::vector<float> reference ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        auto base = -0.6f + 3.2f * (float) (i / rate);
        auto cycles = 5.0 * i / rate + 0.01;
        auto s = cycles - std::floor (cycles) < 0.5 ? 1.0f : -1.0f;
        reference[(size_t) i] = modulated (base, 0.25f * s);
    }

    EXPECT_EQ (samplesOffReference (out, reference, 1.0e-3f), 0);
    // Near the bottom the lower half of the square is limited to the range's start,
    // near the top the upper half to its end.
    EXPECT_FLOAT_EQ (out.getSample (0, (int) (0.12 * rate)), -1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, (int) (0.85 * rate)), 3.0f);
}

// Switched off, a modifier gives nothing: the parameter plays at its base value.
TEST_F (Modifiers, SwitchedOffModifierLeavesTheBaseValue)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 1.0f);
    auto* lfo = addModifier<LFOModifier> (*t);
    ASSERT_NE (lfo, nullptr);
    testsupport::appendModifierAssignment (*p->value, *lfo, 0.5f);
    lfo->setEnabled (false);

    auto out = playLive (4410);
    EXPECT_FLOAT_EQ (out.getMagnitude (0, 0, 4410), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3000), 1.0f);
}

// Taking the assignment away while playing puts the parameter back to the value
// the user set, which stayed what is saved throughout.
TEST_F (Modifiers, RemovingTheAssignmentPutsTheValueBack)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 1.0f);
    auto* step = addModifier<StepModifier> (*t);
    ASSERT_NE (step, nullptr);
    step->numStepsParam->setParameter (2.0f, juce::dontSendNotification);
    testsupport::writeStepValues (*step, { 1.0f, 1.0f });
    testsupport::appendModifierAssignment (*p->value, *step, 0.25f);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.0);
    out.run (4);
    EXPECT_FLOAT_EQ (out.block.getSample (0, 511), 2.0f);
    EXPECT_FLOAT_EQ (p->value->getCurrentValue(), 2.0f);
    EXPECT_FLOAT_EQ (p->value->getUnmodulatedValue(), 1.0f);
    EXPECT_FLOAT_EQ ((float) p->state["value"], 1.0f);

    auto assignment = p->state.getChildWithName (IDs::MODIFIERASSIGNMENT);
    ASSERT_TRUE (assignment.isValid());
    p->state.removeChild (assignment, nullptr);
    out.rebuild();
    out.run (2);
    EXPECT_FLOAT_EQ (out.block.getSample (0, 511), 1.0f);
    EXPECT_FLOAT_EQ (p->value->getCurrentValue(), 1.0f);
}

// The modifiers and their assignments are saved with the Edit: a reloaded copy
// plays the same, and saving it again gives the same tree.
TEST_F (Modifiers, SavedAndReloadedModifiersPlayTheSame)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 0.5f);
    auto* lfo = addModifier<LFOModifier> (*t);
    auto* step = addModifier<StepModifier> (*t);
    ASSERT_TRUE (lfo != nullptr && step != nullptr);
    lfo->rateParam->setParameter (3.0f, juce::dontSendNotification);
    lfo->waveParam->setParameter ((float) LFOModifier::triangle, juce::dontSendNotification);
    testsupport::writeStepValues (*step, { 0.25f, -0.5f, 1.0f });
    step->numStepsParam->setParameter (3.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *lfo, 0.3f);
    testsupport::appendModifierAssignment (*p->value, *step, -0.2f);

    auto before = render (0.0, 1.0);
    auto saved = edit->state.toXmlString();
    auto savedTrack = t->state.toXmlString();
    EXPECT_TRUE (saved.contains ("<MODIFIERS>")) << saved;
    EXPECT_TRUE (saved.contains ("MODIFIERASSIGNMENT")) << saved;

    edit = Edit::createEdit ({ engine, juce::ValueTree::fromXml (saved), ProjectItemID::createNewID (0) });
    auto tracks = edit->getAudioTracks();
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_EQ (tracks[0]->modifierList.size(), 2);
    auto after = render (0.0, 1.0);
    EXPECT_EQ (tracks[0]->state.toXmlString(), savedTrack);

    EXPECT_GT (before.getRMSLevel (0, 0, before.getNumSamples()), 0.1f);
    EXPECT_LT (measure::nullTestDb (channel (after, 0), channel (before, 0)), -120.0);
}

// A render that shares its tracks among helper threads running ahead gives what a
// render on one thread gives: the modifiers' signals reach the plug-ins as an input
// of theirs, block for block.
TEST_F (Modifiers, RenderOnHelperThreadsMatchesARenderAlone)
{
    for (int i = 0; i < 4; ++i)
    {
        auto* t = addTrack();
        auto* p = addValuePlugin (*t, 0.2f * (float) i);
        auto* lfo = addModifier<LFOModifier> (*t);
        ASSERT_NE (lfo, nullptr);
        lfo->rateParam->setParameter (1.0f + (float) i, juce::dontSendNotification);
        lfo->waveParam->setParameter ((float) (i % LFOModifier::numWaves), juce::dontSendNotification);
        testsupport::appendModifierAssignment (*p->value, *lfo, 0.1f);
    }

    auto alone = render (0.0, 2.0);
    Renderer::Parameters params (*edit);
    params.time = { 0.0, 2.0 };
    params.numWorkerThreads = 3;
    auto shared = Renderer::renderToBuffer (params);

    ASSERT_EQ (shared.getNumSamples(), alone.getNumSamples());
    EXPECT_GT (alone.getRMSLevel (0, 0, alone.getNumSamples()), 0.1f);
    EXPECT_LT (measure::nullTestDb (channel (shared, 0), channel (alone, 0)), -140.0);
}

// Turning a modifier's knob while playing is heard without a rebuild: its processor
// reads the parameter as it plays.
TEST_F (Modifiers, MovingAModifiersParameterWhilePlayingKeepsTheGraph)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 1.0f);
    auto* lfo = addModifier<LFOModifier> (*t);
    ASSERT_NE (lfo, nullptr);
    lfo->waveParam->setParameter ((float) LFOModifier::square, juce::dontSendNotification);
    lfo->depthParam->setParameter (0.0f, juce::dontSendNotification);
    lfo->offsetParam->setParameter (0.5f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *lfo, 0.25f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.0);
    out.run (2);
    EXPECT_FLOAT_EQ (out.block.getSample (0, 100), modulated (1.0f, 0.125f));
    auto builds = context.getNumBuilds();

    lfo->offsetParam->setParameter (-1.0f, juce::sendNotification);
    lfo->setEnabled (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    out.run (1);
    EXPECT_FLOAT_EQ (out.block.getSample (0, 100), modulated (1.0f, -0.25f));
    EXPECT_EQ (context.getNumBuilds(), builds);

    lfo->setEnabled (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    out.run (1);
    EXPECT_FLOAT_EQ (out.block.getSample (0, 100), 1.0f);
    EXPECT_EQ (context.getNumBuilds(), builds);
}

// A rebuild while playing (a plug-in added on another track) is not heard in a
// modifier's signal: the new graph's modifiers carry on the old one's envelope.
TEST_F (Modifiers, ARebuildWhilePlayingCarriesTheModifiersOn)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.5f)), 0.0, 1.0);
    auto* p = addValuePlugin (*t, -1.0f);
    auto* follower = addModifier<EnvelopeFollowerModifier> (*t);
    ASSERT_NE (follower, nullptr);
    follower->attackParam->setParameter (300.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *follower, 1.0f);
    auto* other = addTrack();

    auto play = [&] (bool rebuildHalfWay)
    {
        graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, 512, 2);
        ManualOutput out (context);
        context.play (0.0);
        out.run (10);

        if (rebuildHalfWay)
        {
            auto builds = context.getNumBuilds();
            addPlugin (*other, TestGainPlugin::create (0.5f));
            out.rebuild();
            EXPECT_GT (context.getNumBuilds(), builds);
        }

        out.run (10);
        return out.recorded;
    };

    auto steady = play (false);
    auto rebuilt = play (true);
    // Still rising half way: a restarted envelope would fall back to nothing.
    EXPECT_LT (steady.getSample (0, 10 * 512), 1.0f);
    EXPECT_GT (steady.getSample (0, 10 * 512), -0.9f);
    EXPECT_LT (measure::nullTestDb (channel (rebuilt, 0), channel (steady, 0)), -120.0);
}

// A random modifier at 10 Hz holds one value a period, changing on the period's
// first sample; the sequence is the same in a live playback and a render, stays
// within depth, and with full smoothing glides with no jumps.
TEST_F (Modifiers, RandomValuesHoldForAPeriodAndRepeatFromRunToRun)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 1.0f);
    auto* random = addModifier<RandomModifier> (*t);
    ASSERT_NE (random, nullptr);
    random->rateParam->setParameter (10.0f, juce::dontSendNotification);
    random->depthParam->setParameter (0.5f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *random, 0.5f);      // 1 + 4 x 0.5 x (-0.5..0.5): 0..2

    auto length = 44100;
    auto live = playLive (length);
    auto rendered = render (0.0, 1.0);
    EXPECT_LT (measure::nullTestDb (channel (live, 0), channel (rendered, 0)), -140.0);

    std::set<float> values;

    for (int period = 0; period < 10; ++period)
    {
        auto first = period * 4410;
        auto v = live.getSample (0, first);
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 2.0f);
        values.insert (v);

        for (int i = first; i < first + 4410; ++i)
            ASSERT_EQ (live.getSample (0, i), v) << "period " << period << " sample " << i;
    }

    EXPECT_GE (values.size(), 9u) << "a new value each period";

    random->smoothParam->setParameter (1.0f, juce::dontSendNotification);
    auto smooth = playLive (length);
    float largestStep = 0.0f;

    for (int i = 1; i < length; ++i)
        largestStep = std::max (largestStep, std::abs (smooth.getSample (0, i) - smooth.getSample (0, i - 1)));

    // At most two values' difference (2) over a period, in pieces of 32 samples.
    EXPECT_LT (largestStep, 2.0f * PluginNode::maxMovingRunLength / 4410.0f + 1.0e-4f);
}

// A modifier's own parameter follows its automation: an LFO whose offset is
// automated from -1 to 1 over the second, with no depth, is that ramp.
TEST_F (Modifiers, ModifierParametersFollowTheirAutomation)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 1.0f);
    auto* lfo = addModifier<LFOModifier> (*t);
    ASSERT_NE (lfo, nullptr);
    lfo->depthParam->setParameter (0.0f, juce::dontSendNotification);
    lfo->offsetParam->getCurve().addPoint (0.0, -1.0f, 0.0f);
    lfo->offsetParam->getCurve().addPoint (1.0, 1.0f, 0.0f);
    testsupport::appendModifierAssignment (*p->value, *lfo, 0.5f);

    auto out = playLive (44100);

    for (auto seconds : { 0.1, 0.5, 0.9 })
    {
        auto i = (int) (seconds * rate);
        EXPECT_NEAR (out.getSample (0, i), modulated (1.0f, 0.5f * (float) (2.0 * seconds - 1.0)), 0.01f) << seconds;
    }
}

// Looping behind a latent plug-in (a track fed by one that delays by 1000 samples):
// the blocks that reach the modifiers just after the loop wraps run past the
// loop's end and on from its start, and each side gets the steps of its own time,
// so every pass of the loop plays the same.
TEST_F (Modifiers, StepsBehindLatencyRepeatOnEveryPassOfALoop)
{
    auto* source = addTrack ("late");
    addClip (*source, writeWav ("dc", constant (44100, 0.25f)), 0.0, 1.0);
    ASSERT_NE (addPlugin (*source, TestGainPlugin::create (1.0f, 0.0f, 1000)), nullptr);
    auto* t = addTrack ("stepped");
    source->getOutput().setOutputToTrack (t);
    auto* p = addValuePlugin (*t, 1.0f);
    auto* step = addModifier<StepModifier> (*t);
    ASSERT_NE (step, nullptr);
    step->numStepsParam->setParameter (3.0f, juce::dontSendNotification);
    step->beatsParam->setParameter (0.25f, juce::dontSendNotification);     // 0.125 s; the loop is 4 of them
    testsupport::writeStepValues (*step, { 0.0f, 1.0f, -1.0f });
    testsupport::appendModifierAssignment (*p->value, *step, 0.5f);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    context.setLoop (true, { 0.0, 0.5 });
    ManualOutput out (context);
    context.play (0.0);
    out.run (200);
    ASSERT_EQ (context.getLatencySamples(), 1000);

    // Three passes after the first, each 22050 samples, against the one before.
    const int loopLength = 22050, first = 1000 + loopLength;
    int differing = 0;

    for (int i = first; i < first + 3 * loopLength; ++i)
        differing += out.recorded.getSample (0, i) != out.recorded.getSample (0, i - loopLength) ? 1 : 0;

    EXPECT_EQ (differing, 0);
    // And a pass is the steps of its time: step 0 at its start, step 1 from 5513.
    EXPECT_FLOAT_EQ (out.recorded.getSample (0, first + 10), modulated (1.0f, 0.0f));
    EXPECT_FLOAT_EQ (out.recorded.getSample (0, first + 5513), modulated (1.0f, 0.5f));
    EXPECT_FLOAT_EQ (out.recorded.getSample (0, first + 16538), modulated (1.0f, 0.0f));
}

// A render in long blocks reads the modifiers' settings and their curves as often
// as blocks of 512 did, and gives their samples: a sine LFO whose rate and offset
// are automated and a square one (a signal that jumps) moving one parameter.
TEST_F (Modifiers, ARenderInLongBlocksIsWhatBlocksOf512Gave)
{
    auto* t = addTrack();
    auto* p = addValuePlugin (*t, 1.0f);
    auto* sine = addModifier<LFOModifier> (*t);
    auto* square = addModifier<LFOModifier> (*t);
    ASSERT_NE (sine, nullptr);
    ASSERT_NE (square, nullptr);
    sine->rateParam->getCurve().addPoint (0.0, 1.0f, 0.0f);
    sine->rateParam->getCurve().addPoint (0.8, 9.0f, 0.0f);
    sine->offsetParam->getCurve().addPoint (0.1, -0.5f, 0.0f);
    sine->offsetParam->getCurve().addPoint (0.6, 0.5f, 0.0f);
    square->waveParam->setParameter ((float) LFOModifier::square, juce::dontSendNotification);
    square->rateParam->setParameter (7.0f, juce::dontSendNotification);
    testsupport::appendModifierAssignment (*p->value, *sine, 0.3f);
    testsupport::appendModifierAssignment (*p->value, *square, 0.1f);

    auto renderIn = [&] (int blockSize, double start)
    {
        Renderer::Parameters params (*edit);
        params.time = { start, start + 1.0 };
        params.blockSizeForAudio = blockSize;
        params.numWorkerThreads = 0;
        return Renderer::renderToBuffer (params);
    };

    // From the start, and from a place off every multiple of 512.
    for (double start : { 0.0, 0.0123 })
    {
        auto reference = renderIn (512, start);
        ASSERT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.1f);

        for (int blockSize : { 1024, 2048, 4096, 8192 })
        {
            auto got = renderIn (blockSize, start);
            ASSERT_EQ (got.getNumSamples(), reference.getNumSamples()) << blockSize;
            int firstDifference = -1;

            for (int i = 0; i < got.getNumSamples() && firstDifference < 0; ++i)
                if (got.getSample (0, i) != reference.getSample (0, i))
                    firstDifference = i;

            EXPECT_EQ (firstDifference, -1) << "blocks of " << blockSize << " from " << start << " s";
        }
    }
}
