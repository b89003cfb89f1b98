// Automation that lands on its sample, and switches (mute, solo) that do not click.

#include "GraphTestSupport.h"
#include "engine/graph/PluginNode.h"

using namespace engine;
using namespace graphtest;

namespace
{
struct StepCase
{
    int stepSample;         // where the level automation steps from 1 to 0.25
    int blockSize;          // the render's block size
};

struct AutomationStep : public GraphFixture, public ::testing::WithParamInterface<StepCase> {};
}

// A step between two points at one time: with the block split at automation points
// the new value starts exactly at its sample (granularity: one sample), wherever it
// falls in a block.
TEST_P (AutomationStep, GainStepOfABuiltInPluginLandsOnItsSample)
{
    auto c = GetParam();
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.8f)), 0.0, 1.0);
    auto* p = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (p, nullptr);

    auto stepTime = c.stepSample / rate;
    p->level->getCurve().addPoint (0.0, 1.0f, 0.0f);
    p->level->getCurve().addPoint (stepTime, 1.0f, 0.0f);
    p->level->getCurve().addPoint (stepTime, 0.25f, 0.0f);

    Renderer::Parameters params (*edit);
    params.time = { 0.0, 0.5 };
    params.blockSizeForAudio = c.blockSize;
    params.numWorkerThreads = 0;
    auto out = Renderer::renderToBuffer (params);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (out.getSample (ch, c.stepSample - 1), 0.8f);
        EXPECT_FLOAT_EQ (out.getSample (ch, c.stepSample), 0.2f);
        EXPECT_FLOAT_EQ (out.getSample (ch, 0), 0.8f);
        EXPECT_FLOAT_EQ (out.getSample (ch, out.getNumSamples() - 1), 0.2f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, AutomationStep, ::testing::Values (
    StepCase { 5000, 512 },     // inside a block
    StepCase { 1024, 512 },     // on a block boundary
    StepCase { 1023, 512 },     // the last sample of a block
    StepCase { 777, 64 }));

// While a curve moves, the plug-in runs on pieces of at most 32 samples, each at the
// curve's value at its start: a ramp from 1 to 0 over 0.1 s follows the line to
// within one piece's worth of change.
TEST_F (GraphFixture, MovingAutomationIsFollowedWithinThirtyTwoSamples)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 1.0f)), 0.0, 1.0);
    auto* p = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (p, nullptr);
    p->level->getCurve().addPoint (0.1, 1.0f, 0.0f);
    p->level->getCurve().addPoint (0.2, 0.0f, 0.0f);

    auto out = render (0.0, 0.3);
    auto rampSamples = 0.1 * rate;
    auto perPiece = (float) (PluginNode::maxMovingRunLength / rampSamples);
    float worst = 0.0f;

    for (int i = 4410; i < 8820; ++i)
    {
        auto ideal = 1.0f - (float) ((i - 4410) / rampSamples);
        worst = std::max (worst, std::abs (out.getSample (0, i) - ideal));
    }

    EXPECT_LE (worst, perPiece + 1.0e-5f);
    EXPECT_GT (worst, 0.0f);    // stepped in pieces, not per block: the error is below one piece
    EXPECT_FLOAT_EQ (out.getSample (0, 4000), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 9000), 0.0f);
}

// The volume plug-in smooths a fader moved by hand over 20 ms; automation, which
// gives it a value for every piece, it follows piece by piece instead. A render
// that starts where the curve is silent starts silent, and a ramp from silence
// to 0 dB is heard at the fader law's gain within one piece's worth of change,
// not trailing the curve by the smoothing time.
TEST_F (GraphFixture, AnAutomatedVolumeFollowsItsCurveFromTheFirstSample)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 1.0f)), 0.0, 1.0);
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*t, VolumeAndPanPlugin::create()));
    ASSERT_NE (volume, nullptr);
    const auto zeroDb = decibelsToVolumeFaderPosition (0.0f);
    volume->volParam->getCurve().addPoint (0.0, 0.0f, 0.0f);
    volume->volParam->getCurve().addPoint (0.2, zeroDb, 0.0f);

    auto out = render (0.0, 0.3);
    auto gainAt = [&] (double seconds)
    {
        return juce::Decibels::decibelsToGain (volumeFaderPositionToDB (zeroDb * (float) std::min (1.0, seconds / 0.2)), -100.0f);
    };

    float startPeak = 0.0f;
    for (int i = 0; i < 64; ++i)
        startPeak = std::max (startPeak, std::abs (out.getSample (0, i)));
    EXPECT_LT (startPeak, 1.0e-3f) << "starts where the curve is";

    // Each sample is at most two pieces behind the curve.
    for (double seconds : { 0.05, 0.1, 0.15, 0.19 })
    {
        const auto i = (int) (seconds * rate);
        const auto lower = gainAt ((i - 2 * PluginNode::maxMovingRunLength) / rate), upper = gainAt (i / rate);
        EXPECT_GE (out.getSample (0, i), lower - 1.0e-5f) << seconds << " s";
        EXPECT_LE (out.getSample (0, i), upper + 1.0e-5f) << seconds << " s";
    }
    EXPECT_NEAR (out.getSample (0, (int) (0.25 * rate)), 1.0f, 1.0e-5f);
}

// A curve changed while a graph plays (an automation clip deleted, then the
// level set by hand) is not played from the graph's old copy until the graph
// that change asks for arrives: the level set stays.
TEST_F (GraphFixture, ACurveClearedWhilePlayingIsNotPlayedFromTheGraphsCopy)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (88200, 1.0f)), 0.0, 2.0);
    auto* p = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (p, nullptr);
    p->level->getCurve().addPoint (0.0, 0.25f, 0.0f);
    p->level->getCurve().addPoint (2.0, 0.25f, 0.0f);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.0);
    out.run (4);
    ASSERT_NEAR (out.lastBlockPeak(), 0.25f, 1.0e-5f) << "follows the curve";

    p->level->getCurve().clear();
    p->level->setParameter (0.75f, juce::dontSendNotification);
    out.run (2);
    EXPECT_NEAR (out.lastBlockPeak(), 0.75f, 1.0e-5f) << "the level set after the clear, before any rebuild";
    EXPECT_FLOAT_EQ (p->level->getCurrentValue(), 0.75f);

    out.rebuild();
    out.run (2);
    EXPECT_NEAR (out.lastBlockPeak(), 0.75f, 1.0e-5f) << "and after it";
}

//==============================================================================
namespace
{
/** Plays a context block by block and keeps what it output (channel 0). */
struct BlockRecorder
{
    explicit BlockRecorder (graph::EditPlaybackContext& c) : context (c), block (2, 512) {}

    void run (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            processOnAudioThread (context, block.getArrayOfWritePointers(), 2, block.getNumSamples());
            recorded.insert (recorded.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
        }
    }

    float largestJump (size_t from) const
    {
        float worst = 0.0f;

        for (auto i = std::max<size_t> (1, from); i < recorded.size(); ++i)
            worst = std::max (worst, std::abs (recorded[i] - recorded[i - 1]));

        return worst;
    }

    float peak (size_t from, size_t to) const
    {
        float p = 0.0f;

        for (auto i = from; i < std::min (to, recorded.size()); ++i)
            p = std::max (p, std::abs (recorded[i]));

        return p;
    }

    graph::EditPlaybackContext& context;
    juce::AudioBuffer<float> block;
    std::vector<float> recorded;
};

struct SwitchCase
{
    const char* name;
    std::function<void (AudioTrack& sine, AudioTrack& other, bool on)> flip;
};

struct SwitchWithoutClick : public GraphFixture, public ::testing::WithParamInterface<SwitchCase> {};
}

// A 440 Hz sine at 0.5 moves at most 0.5 * 2 pi * 440 / 44100 (0.031) from one sample
// to the next; switching the track off and on again must not add a step of its own
// (cut at once, the step would be up to 0.5).
TEST_P (SwitchWithoutClick, SwitchingATrackOffAndOnRampsItsLevel)
{
    auto* sine = addTrack ("sine");
    auto* other = addTrack ("other");
    addClip (*sine, writeWav ("sine", testsignals::sine (440.0, rate, 3 * 44100, 0.5f, 2)), 0.0, 3.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    BlockRecorder out (context);
    context.play (0.0);
    out.run (20);

    GetParam().flip (*sine, *other, true);
    context.rebuild();
    out.run (20);
    auto silentFrom = out.recorded.size() - 10 * 512;
    auto silentPeak = out.peak (silentFrom, out.recorded.size());

    GetParam().flip (*sine, *other, false);
    context.rebuild();
    out.run (20);

    auto naturalStep = 0.5f * juce::MathConstants<float>::twoPi * 440.0f / (float) rate;
    EXPECT_LT (out.largestJump (512), naturalStep * 1.1f) << GetParam().name;
    EXPECT_LT (silentPeak, 1.0e-6f) << GetParam().name;
    EXPECT_GT (out.peak (out.recorded.size() - 5 * 512, out.recorded.size()), 0.49f) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (Cases, SwitchWithoutClick, ::testing::Values (
    SwitchCase { "mute", [] (AudioTrack& sine, AudioTrack&, bool on) { sine.setMute (on); } },
    SwitchCase { "solo of another track", [] (AudioTrack&, AudioTrack& other, bool on) { other.state.setProperty (IDs::solo, on, nullptr); } }));

// The volume plug-in's gains against its smoothers stepped one sample at a time
// (their own applyGain): the same samples to the bit while automation moves it
// piece by piece, while a fader moved by hand glides, and with the pan off centre.
TEST_F (GraphFixture, TheVolumesGlidesMatchTheSmoothersSampleBySample)
{
    auto* t = addTrack();
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*t, VolumeAndPanPlugin::create()));
    ASSERT_NE (volume, nullptr);
    volume->baseClassInitialise ({ 0.0, rate, 512 });

    juce::LinearSmoothedValue<float> left, right;
    left.reset (rate, 0.02);
    right.reset (rate, 0.02);
    auto gains = [&]
    {
        auto g = juce::Decibels::decibelsToGain (volume->getVolumeDb(), -100.0f);
        auto p = volume->getPan();
        return std::pair { g * std::min (1.0f, 1.0f - p), g * std::min (1.0f, 1.0f + p) };
    };
    left.setCurrentAndTargetValue (gains().first);
    right.setCurrentAndTargetValue (gains().second);

    juce::Random random (5);
    juce::AudioBuffer<float> audio (2, 4096);
    bool wasMoving = false;
    struct Piece { int length; bool moving; float db; float pan; };
    const Piece pieces[] = { { 512, false, 0.0f, 0.0f }, { 32, true, -3.0f, 0.0f }, { 32, true, -4.5f, 0.0f },
                             { 7, true, -4.6f, 0.0f }, { 300, false, -4.6f, 0.0f }, { 512, false, -12.0f, 0.3f },
                             { 100, false, -12.0f, 0.3f }, { 32, true, 2.0f, -0.6f }, { 1, true, 2.5f, -0.6f },
                             { 1000, false, 2.5f, -0.6f }, { 96, true, -40.0f, 0.0f } };
    for (const auto& piece : pieces)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < piece.length; ++i)
                audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (audio);

        volume->setVolumeDb (piece.db);
        volume->setPan (piece.pan);
        if (piece.moving)
        {
            left.reset (piece.length);
            right.reset (piece.length);
        }
        else if (wasMoving)
        {
            left.reset (rate, 0.02);
            right.reset (rate, 0.02);
        }
        wasMoving = piece.moving;
        left.setTargetValue (gains().first);
        right.setTargetValue (gains().second);
        left.applyGain (expected.getWritePointer (0), piece.length);
        right.applyGain (expected.getWritePointer (1), piece.length);

        PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = piece.length;
        rc.parametersMoving = piece.moving;
        rc.isRendering = true;
        volume->applyToBuffer (rc);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (audio.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) piece.length))
                << "piece of " << piece.length << " at " << piece.db << " dB, channel " << ch;
    }
}

// The graph hands an automated fader a block's pieces together (applyToPieces),
// or one piece a call with more to follow: either way each piece glides as the
// smoother does, sample by sample. The blocks hold many pieces (stepped several
// at a time), pieces of other lengths among them, a piece a block cut and the next
// block carries on, a piece at the last one's level, silence, and the sides apart.
TEST_F (GraphFixture, TheVolumesPiecesHandedOverTogetherMatchTheSmoother)
{
    auto* t = addTrack();
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*t, VolumeAndPanPlugin::create()));
    ASSERT_NE (volume, nullptr);
    volume->baseClassInitialise ({ 0.0, rate, 4096 });
    ASSERT_TRUE (volume->takesPiecesOf (*volume->volParam, 2));
    ASSERT_FALSE (volume->takesPiecesOf (*volume->panParam, 2));
    ASSERT_FALSE (volume->takesPiecesOf (*volume->volParam, 1));

    struct Piece { int length, pieceLength; bool continues; float db; };
    struct Block { float pan; bool together; std::vector<Piece> pieces; };
    std::vector<Block> blocks;

    // 0: ten pieces of 32, a short one, twenty more and one the block cuts.
    blocks.push_back ({ 0.0f, true, {} });
    for (int i = 0; i < 10; ++i)
        blocks.back().pieces.push_back ({ 32, 32, false, -6.0f + 0.7f * (float) i });
    blocks.back().pieces.push_back ({ 7, 7, false, -1.0f });
    for (int i = 0; i < 20; ++i)
        blocks.back().pieces.push_back ({ 32, 32, false, -1.0f - 0.45f * (float) (i % 7) });
    blocks.back().pieces.push_back ({ 13, 32, false, 3.0f });

    // 1: its rest, then a level held, silence and back, pieces of every length.
    blocks.push_back ({ 0.0f, true, { { 19, 19, true, 3.0f }, { 32, 32, false, 2.0f }, { 32, 32, false, 2.0f },
                                      { 32, 32, false, 2.0f }, { 32, 32, false, -100.0f }, { 32, 32, false, -100.0f },
                                      { 32, 32, false, -20.0f }, { 5, 5, false, -19.0f }, { 1, 1, false, -18.0f },
                                      { 32, 32, false, -3.0f }, { 17, 17, false, -2.0f }, { 32, 32, false, 0.0f } } });

    // 2 and 3: the sides apart, one piece a call and then together.
    blocks.push_back ({ 0.4f, false, {} });
    for (int i = 0; i < 12; ++i)
        blocks.back().pieces.push_back ({ 32, 32, false, -4.0f - 0.3f * (float) i });
    blocks.push_back ({ -0.7f, true, { { 32, 32, false, -9.0f }, { 5, 5, false, -8.0f }, { 32, 32, false, -7.0f },
                                       { 1, 1, false, -7.5f }, { 32, 32, false, -2.0f }, { 32, 32, false, -2.5f },
                                       { 17, 17, false, -1.0f }, { 32, 32, false, -6.0f }, { 32, 32, false, -5.0f } } });

    juce::LinearSmoothedValue<float> left, right;
    auto gainsAt = [&] (float position, float pan)
    {
        auto g = juce::Decibels::decibelsToGain (volumeFaderPositionToDB (position), -100.0f);
        return std::pair { g * std::min (1.0f, 1.0f - pan), g * std::min (1.0f, 1.0f + pan) };
    };

    {
        auto first = gainsAt (decibelsToVolumeFaderPosition (blocks[0].pieces[0].db), blocks[0].pan);
        left.setCurrentAndTargetValue (first.first);
        right.setCurrentAndTargetValue (first.second);
    }

    juce::Random random (11);

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto& block = blocks[b];
        int length = 0;
        for (auto& p : block.pieces)
            length += p.length;

        juce::AudioBuffer<float> audio (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (audio);
        volume->setPan (block.pan);

        std::vector<AutomationPiece> pieces;
        int start = 0;

        for (auto& p : block.pieces)
        {
            const auto position = decibelsToVolumeFaderPosition (p.db);
            pieces.push_back ({ start, p.length, p.pieceLength, p.continues, position });

            if (! p.continues)
            {
                left.reset (p.pieceLength);
                right.reset (p.pieceLength);
            }

            auto g = gainsAt (position, block.pan);
            left.setTargetValue (g.first);
            right.setTargetValue (g.second);
            left.applyGain (expected.getWritePointer (0, start), p.length);
            right.applyGain (expected.getWritePointer (1, start), p.length);
            start += p.length;
        }

        PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = length;
        rc.parametersMoving = true;
        rc.isRendering = true;

        if (block.together)
        {
            volume->applyToPieces (rc, pieces.data(), (int) pieces.size());
        }
        else
        {
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                volume->setSliderPos (pieces[i].value);
                rc.bufferStartSample = pieces[i].start;
                rc.bufferNumSamples = pieces[i].length;
                rc.pieceLength = pieces[i].pieceLength;
                rc.continuesPiece = pieces[i].continues;
                rc.morePiecesFollow = i + 1 < pieces.size();
                volume->applyToBuffer (rc);
            }
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            int firstWrong = -1;
            for (int i = 0; i < length && firstWrong < 0; ++i)
                if (std::memcmp (audio.getReadPointer (ch, i), expected.getReadPointer (ch, i), sizeof (float)) != 0)
                    firstWrong = i;

            EXPECT_EQ (firstWrong, -1) << "block " << b << ", channel " << ch << ": "
                                      << (firstWrong >= 0 ? audio.getSample (ch, firstWrong) : 0.0f) << " where the smoother gives "
                                      << (firstWrong >= 0 ? expected.getSample (ch, firstWrong) : 0.0f);
        }
    }
}
