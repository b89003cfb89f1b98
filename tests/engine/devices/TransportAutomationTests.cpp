// The transport's side of recording and automation: parameters moved by the user
// while playing write their curves in each automation mode, and a count-in from
// the start of the Edit plays its bar below zero. Everything plays through the
// stepped null device, so the times of the moves are the blocks' own.

#include "tests/engine/devices/DeviceTestSupport.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/playback/EditPlaybackContext.h"
#include "tests/support/AudioThreadGuard.h"

using namespace engine;
using namespace devicetest;

namespace
{
    struct Point
    {
        double time;
        float value;
    };

    std::vector<Point> pointsOf (AutomatableParameter& p)
    {
        std::vector<Point> result;

        for (auto& pt : p.getCurve().getPoints())
            result.push_back ({ pt.time, pt.value });

        return result;
    }

    std::string describe (const std::vector<Point>& points)
    {
        std::string s;

        for (auto& p : points)
            s += "(" + std::to_string (p.time) + ", " + std::to_string (p.value) + ") ";

        return s;
    }

    struct AutomationFixture : public DeviceFixture
    {
        AutomationFixture()
        {
            openNullDevice();
            edit = Edit::createEmptyEdit (engine);
            pan = edit->getAudioTracks()[0]->getVolumePlugin()->panParam.get();
            rate = devices.getSampleRate();
            blockSeconds = devices.getBlockSize() / rate;
        }

        AutomatableParameter* pan = nullptr;
        double rate = 44100.0, blockSeconds = 0.0;
    };
}

//==============================================================================
// One scripted gesture for every mode: play from 0, after 10 blocks touch the pan
// and move it, after 20 move it again, after 30 let go, stop after 40. The curve
// was a flat line at `curveValue` from 0 to 10 s.
TEST_F (AutomationFixture, AScriptedGestureWritesThePointsOfEachMode)
{
    const float curveValue = -0.5f, ownValue = 0.25f, first = 0.5f, second = -0.75f;
    const double glide = AutomationRecorder::returnGlideSeconds;
    const double t1 = 10 * blockSeconds, t2 = 20 * blockSeconds, t3 = 30 * blockSeconds, t4 = 40 * blockSeconds;
    const std::vector<Point> untouched { { 0.0, curveValue }, { 10.0, curveValue } };

    struct Case
    {
        AutomationMode mode;
        const char* name;
        float heardBeforeTheGesture;            // the curve's, or the parameter's own value
        std::vector<Point> expected;
    };

    const Case cases[] = {
        { AutomationMode::read, "read", curveValue, untouched },
        { AutomationMode::off, "off", ownValue, untouched },
        // Touch: from the curve's value where the hand came in, the moves, held to the
        // release, then back to the curve over the glide.
        { AutomationMode::touch, "touch", curveValue,
          { { 0.0, curveValue }, { t1, curveValue }, { t1, first }, { t2, second }, { t3, second },
            { t3 + glide, curveValue }, { 10.0, curveValue } } },
        // Latch: the same, but the last value holds on to the stop.
        { AutomationMode::latch, "latch", curveValue,
          { { 0.0, curveValue }, { t1, curveValue }, { t1, first }, { t2, second }, { t4, second },
            { t4 + glide, curveValue }, { 10.0, curveValue } } },
        // Write: everything from the start of playing to the stop is the parameter's.
        { AutomationMode::write, "write", ownValue,
          { { 0.0, ownValue }, { t1, first }, { t2, second }, { t4, second }, { 10.0, curveValue } } },
    };

    auto& transport = edit->getTransport();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pan->getCurve().clear();
        pan->getCurve().addPoint (0.0, curveValue, 0.0f);
        pan->getCurve().addPoint (10.0, curveValue, 0.0f);
        pan->setParameter (ownValue, juce::sendNotification);
        pan->setAutomationMode (c.mode);
        edit->getUndoManager().clearUndoHistory();
        // The curve just set reaches playback with the graph its change asks
        // for, as the message loop would bring it (a graph never plays a copy
        // of a curve changed since it was built).
        handlePendingMessages();

        transport.setPosition (0.0);
        transport.play (false);
        runBlocks (10);
        EXPECT_FLOAT_EQ (pan->getCurrentValue(), c.heardBeforeTheGesture);
        ASSERT_DOUBLE_EQ (transport.getPosition(), t1);

        pan->parameterChangeGestureBegin();
        pan->setParameter (first, juce::sendNotification);
        runBlocks (10);

        // Held by the hand, it is not pulled back to the curve by playback.
        if (c.mode != AutomationMode::read)
            EXPECT_FLOAT_EQ (pan->getCurrentValue(), first);
        else
            EXPECT_FLOAT_EQ (pan->getCurrentValue(), curveValue);

        pan->setParameter (second, juce::sendNotification);
        runBlocks (10);
        pan->parameterChangeGestureEnd();
        handlePendingMessages();
        runBlocks (10);
        ASSERT_DOUBLE_EQ (transport.getPosition(), t4);
        stopTransport();

        auto written = pointsOf (*pan);
        ASSERT_EQ (written.size(), c.expected.size()) << describe (written);

        for (size_t i = 0; i < written.size(); ++i)
        {
            EXPECT_NEAR (written[i].time, c.expected[i].time, 1.0e-9) << i << ": " << describe (written);
            EXPECT_FLOAT_EQ (written[i].value, c.expected[i].value) << i << ": " << describe (written);
        }

        EXPECT_FALSE (pan->isHeldOffCurve()) << "every pass has let go";
        EXPECT_EQ (transport.getAutomationRecorder().getNumRunningPasses(), 0);

        // A pass is one step of undo: undoing it gives back the curve as it was.
        if (c.expected.size() != untouched.size())
        {
            ASSERT_TRUE (edit->getUndoManager().undo());
            auto before = pointsOf (*pan);
            ASSERT_EQ (before.size(), untouched.size()) << describe (before);
            EXPECT_DOUBLE_EQ (before[1].time, 10.0);
        }
    }
}

// A touch that ends before the stop is written at once (playback plays the new curve
// from the next build); each touch is its own undo step.
TEST_F (AutomationFixture, EachTouchIsAPassOfItsOwnWrittenOnRelease)
{
    auto& transport = edit->getTransport();
    pan->getCurve().addPoint (0.0, 0.0f, 0.0f);
    pan->setAutomationMode (AutomationMode::touch);
    edit->getUndoManager().clearUndoHistory();

    transport.play (false);

    for (int pass = 0; pass < 2; ++pass)
    {
        runBlocks (20);     // past the last pass's glide
        pan->parameterChangeGestureBegin();
        pan->setParameter (pass == 0 ? 0.5f : -0.5f, juce::sendNotification);
        runBlocks (5);
        pan->parameterChangeGestureEnd();
        handlePendingMessages();
        transport.getAutomationRecorder().takeQueued();
        EXPECT_EQ (transport.getAutomationRecorder().getNumRunningPasses(), 0) << pass;
        EXPECT_EQ (pan->getCurve().getNumPoints(), 1 + 4 * (pass + 1)) << "written while still playing: " << describe (pointsOf (*pan));
    }

    stopTransport();
    EXPECT_EQ (pan->getCurve().getNumPoints(), 9);
    ASSERT_TRUE (edit->getUndoManager().undo());
    EXPECT_EQ (pan->getCurve().getNumPoints(), 5) << "the second touch only";
    ASSERT_TRUE (edit->getUndoManager().undo());
    EXPECT_EQ (pan->getCurve().getNumPoints(), 1);
}

// Moves made while stopped, or without a touch in touch mode, write nothing; moves
// from another thread are queued with the time the message thread last read.
TEST_F (AutomationFixture, OnlyMovesOfAHeldParameterWhilePlayingAreWritten)
{
    auto& transport = edit->getTransport();
    pan->setAutomationMode (AutomationMode::touch);

    pan->parameterChangeGestureBegin();
    pan->setParameter (0.5f, juce::sendNotification);
    pan->parameterChangeGestureEnd();
    EXPECT_EQ (pan->getCurve().getNumPoints(), 0) << "stopped";

    transport.play (false);
    runBlocks (5);
    pan->setParameter (-0.5f, juce::sendNotification);
    handlePendingMessages();
    EXPECT_FALSE (pan->isHeldOffCurve());

    pan->parameterChangeGestureBegin();

    // As a hosted instance reports a move from its audio thread: nothing allocated,
    // locked or freed there.
    audiothreadguard::Counts during;
    std::thread control ([this, &during]
    {
        auto before = audiothreadguard::getCounts();
        {
            audiothreadguard::AudioThreadScope audioThread;
            pan->setParameter (0.75f, juce::sendNotification);
        }
        auto after = audiothreadguard::getCounts();
        during.allocations = after.allocations - before.allocations;
        during.locks = after.locks - before.locks;
        during.frees = after.frees - before.frees;
    });
    control.join();
    EXPECT_EQ (during.total(), 0) << during.allocations << " allocations, " << during.locks << " locks";
    handlePendingMessages();
    runBlocks (5);
    pan->parameterChangeGestureEnd();
    stopTransport();

    auto written = pointsOf (*pan);
    ASSERT_EQ (written.size(), 4u) << describe (written);
    EXPECT_FLOAT_EQ (written[1].value, 0.75f) << "the other thread's move";
    EXPECT_NEAR (written[1].time, 5 * blockSeconds, 1.0e-9);
    EXPECT_NEAR (written[2].time, 10 * blockSeconds, 1.0e-9);
}

//==============================================================================
// Recording from the start of the Edit with a bar of count-in: the transport runs
// from a bar before zero, the click sounds on that bar's beats at their negative
// positions, and the take starts at zero.
TEST_F (AutomationFixture, ACountInFromZeroPlaysTheBarBeforeZeroAndRecordsFromZero)
{
    edit->clickTrackEnabled = false;            // the count-in clicks by itself
    edit->clickTrackEmphasiseBars = true;

    // Clicks of one sample, so that each onset is exact: the accent twice the beat.
    auto impulse = [] (float level)
    {
        juce::AudioBuffer<float> b (1, 64);
        b.clear();
        b.setSample (0, 0, level);
        return b;
    };
    engine.getPropertyStorage().setProperty (SettingIDs::clickTrackSampleBig, writeWav ("big", impulse (1.0f), rate).getFullPathName());
    engine.getPropertyStorage().setProperty (SettingIDs::clickTrackSampleSmall, writeWav ("small", impulse (0.5f), rate).getFullPathName());
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 1);   // one bar: 2 s at 120 BPM

    auto* source = edit->getAudioTracks()[0];
    auto noise = testsignals::whiteNoise ((int) (rate * 4), 0.25f, 1, 5);
    addClip (*source, writeWav ("noise", noise, rate), 0.0, 4.0);

    nullDevice()->setTestInputFromOutput (true);
    auto* vocal = addTrack ("Vocal");
    vocal->getOutput().setOutputToNone();
    auto* device = devices.getWaveInputDevice (0);
    device->setMonitorMode (MonitorMode::off);
    auto* instance = edit->getEditInputDevices().getInstanceFor (*device);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->setTarget (vocal->itemID, true).wasOk());
    instance->setRecordingEnabled (vocal->itemID, true);

    auto& transport = edit->getTransport();
    transport.setPosition (0.0);
    transport.record (false);

    EXPECT_NEAR (transport.getCountInRange().getStart(), -2.0, 1.0e-9);
    EXPECT_NEAR (transport.getCountInRange().getEnd(), 0.0, 1.0e-9);
    EXPECT_NEAR (transport.getPosition(), -2.0, 1.0e-9) << "a bar before zero";

    // The first three seconds heard: the count-in's bar, then the clip from zero.
    auto heard = captureOutput ((int) (rate * 3.0));
    EXPECT_GT (transport.getPosition(), 0.9);
    stopTransport();

    const int countInSamples = (int) (2.0 * rate);
    juce::AudioBuffer<float> countIn (1, countInSamples);
    countIn.copyFrom (0, 0, heard, 0, 0, countInSamples);

    // The click's onsets: one per beat of the bar, each on its sample below zero.
    std::vector<int> onsets;
    int lastSound = -countInSamples;

    for (int i = 0; i < countInSamples; ++i)
    {
        if (std::abs (countIn.getSample (0, i)) > 1.0e-4f)
        {
            if (i - lastSound > 1000)
                onsets.push_back (i);

            lastSound = i;
        }
    }

    ASSERT_EQ (onsets.size(), 4u);

    for (int beat = 0; beat < 4; ++beat)
    {
        auto timelineSample = (juce::int64) onsets[(size_t) beat] - countInSamples;
        EXPECT_EQ (timelineSample, (juce::int64) std::llround ((-2.0 + 0.5 * beat) * rate)) << beat;
    }

    for (int beat = 1; beat < 4; ++beat)
        EXPECT_NEAR (countIn.getSample (0, onsets[0]), 2.0f * countIn.getSample (0, onsets[(size_t) beat]), 1.0e-6f)
            << "the bar's first beat is accented";

    // From zero the clip alone plays (no click after the count-in).
    juce::AudioBuffer<float> expectedFromZero (1, (int) rate);
    expectedFromZero.copyFrom (0, 0, noise, 0, 0, (int) rate);
    juce::AudioBuffer<float> fromZero (1, (int) rate);
    fromZero.copyFrom (0, 0, heard, 0, countInSamples, (int) rate);
    EXPECT_EQ (measure::latencyByCrossCorrelation (expectedFromZero.getReadPointer (0), fromZero.getReadPointer (0), (int) rate, 2000), 0);

    // The take starts at zero and holds what was heard from zero.
    ASSERT_EQ (vocal->getNumClips(), 1);
    auto* clip = dynamic_cast<WaveAudioClip*> (vocal->getClip (0));
    ASSERT_NE (clip, nullptr);
    EXPECT_NEAR (clip->getPosition().getStart(), 0.0, 0.5 / rate);
    EXPECT_GE (clip->getPosition().getLength(), 0.9);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (clip->getSourceFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const int n = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (rate * 0.9));
    juce::AudioBuffer<float> take (1, n);
    reader->read (&take, 0, n, 0, true, false);
    EXPECT_EQ (measure::latencyByCrossCorrelation (expectedFromZero.getReadPointer (0), take.getReadPointer (0), n, 2000), 0)
        << "the take's first sample is the Edit's sample 0";
}
