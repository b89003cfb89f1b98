// Parameters: ranges honoured both ways, state kept in step both ways, and
// listeners called once per change, always on the message thread.

#include "HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include <thread>

using namespace engine;

namespace
{
/** A plug-in type with a few parameters bound to its state, like the program's own types. */
struct KnobPlugin : public Plugin
{
    static const char* xmlTypeName;

    explicit KnobPlugin (const PluginCreationInfo& info) : Plugin (info)
    {
        cutoffValue.referTo (state, "cutoff", getUndoManager(), 1000.0f);
        juce::NormalisableRange<float> range (20.0f, 20000.0f, 0.0f);
        range.setSkewForCentre (1000.0f);
        cutoff = addParam ("cutoff", "Cutoff", range);
        cutoff->attachToCurrentValue (cutoffValue);

        stepsValue.referTo (state, "steps", getUndoManager(), 0.0f);
        steps = addParam ("steps", "Steps", { 0.0f, 10.0f, 1.0f });
        steps->attachToCurrentValue (stepsValue);
    }

    ~KnobPlugin() override
    {
        cutoff->detachFromCurrentValue();
        steps->detachFromCurrentValue();
    }

    juce::String getPluginType() override { return xmlTypeName; }

    juce::CachedValue<float> cutoffValue, stepsValue;
    AutomatableParameter::Ptr cutoff, steps;
};

const char* KnobPlugin::xmlTypeName = "testKnobs";

struct CountingListener : public AutomatableParameter::Listener
{
    void parameterChanged (AutomatableParameter&, float v) override
    {
        ++changes;
        lastValue = v;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    void parameterChangeGestureBegin (AutomatableParameter&) override   { ++begins; }
    void parameterChangeGestureEnd (AutomatableParameter&) override     { ++ends; }

    int changes = 0, begins = 0, ends = 0;
    float lastValue = 0;
    bool onMessageThread = true;
};

struct Parameters : public ::testing::Test
{
    Parameters()
    {
        host.manager.createBuiltInType<KnobPlugin>();
        plugin = dynamic_cast<KnobPlugin*> (host.makePlugin (KnobPlugin::xmlTypeName).get());
        plugin->cutoff->addListener (&listener);
    }

    ~Parameters() override
    {
        if (plugin != nullptr)
            plugin->cutoff->removeListener (&listener);
    }

    static void runMessageLoop (int ms)     { hostingtest::StandInHost::runMessageLoop (ms); }

    hostingtest::StandInHost host;
    juce::ReferenceCountedObjectPtr<KnobPlugin> plugin;
    CountingListener listener;
};
} // namespace

TEST_F (Parameters, SkewedRangeConvertsBothWays)
{
    auto& p = *plugin->cutoff;
    p.setNormalisedParameter (0.5f, juce::sendNotification);
    EXPECT_NEAR (p.getCurrentValue(), 1000.0f, 0.5f);
    EXPECT_NEAR (p.getCurrentNormalisedValue(), 0.5f, 1.0e-5f);

    p.setParameter (20000.0f, juce::sendNotification);
    EXPECT_FLOAT_EQ (p.getCurrentNormalisedValue(), 1.0f);

    p.setParameter (5.0f, juce::sendNotification);       // below the range: limited
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 20.0f);

    plugin->steps->setParameter (3.4f, juce::sendNotification);   // snapped to the interval
    EXPECT_FLOAT_EQ (plugin->steps->getCurrentValue(), 3.0f);
    EXPECT_FLOAT_EQ ((float) plugin->state["steps"], 3.0f);
}

TEST_F (Parameters, ListenersHearEachChangeOnce)
{
    auto& p = *plugin->cutoff;
    p.setParameter (500.0f, juce::sendNotification);
    p.setParameter (500.0f, juce::sendNotification);      // no change: nobody is told
    p.setParameter (600.0f, juce::sendNotificationSync);
    p.setParameter (700.0f, juce::dontSendNotification);
    EXPECT_EQ (listener.changes, 2);
    EXPECT_FLOAT_EQ (listener.lastValue, 600.0f);

    p.setParameter (800.0f, juce::sendNotificationAsync);
    EXPECT_EQ (listener.changes, 2);
    runMessageLoop (50);
    EXPECT_EQ (listener.changes, 3);
    EXPECT_FLOAT_EQ (listener.lastValue, 800.0f);

    p.parameterChangeGestureBegin();
    p.parameterChangeGestureBegin();   // nested: one gesture
    p.parameterChangeGestureEnd();
    p.parameterChangeGestureEnd();
    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.ends, 1);
}

TEST_F (Parameters, ChangesFromAnotherThreadReachListenersOnTheMessageThread)
{
    auto& p = *plugin->cutoff;

    std::thread audio ([&p] { p.setParameter (4000.0f, juce::sendNotification); });
    audio.join();

    // Stored at once for the audio side, but no listener has run on that thread.
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 4000.0f);
    EXPECT_EQ (listener.changes, 0);

    runMessageLoop (60);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_FLOAT_EQ (listener.lastValue, 4000.0f);
    EXPECT_FLOAT_EQ ((float) plugin->state["cutoff"], 4000.0f);   // the state follows on the message thread

    // Many reports before the message thread gets round to them: one call, the latest value.
    std::thread burst ([&p] { for (int i = 1; i <= 100; ++i) p.setParameter (100.0f * (float) i, juce::sendNotification); });
    burst.join();
    runMessageLoop (60);
    EXPECT_EQ (listener.changes, 2);
    EXPECT_FLOAT_EQ (listener.lastValue, 10000.0f);
    EXPECT_TRUE (listener.onMessageThread);
}

TEST_F (Parameters, GesturesFromTheAudioThreadNeitherAllocateNorLockAndReachListenersInOrder)
{
    auto& p = *plugin->cutoff;

    std::thread audio ([&p]
    {
        audiothreadguard::AudioThreadScope audioThread;
        p.parameterChangeGestureBegin();
        p.parameterChangeGestureEnd();
        p.parameterChangeGestureBegin();
    });
    audio.join();

    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_EQ (listener.begins, 0) << "a listener ran on the audio thread";

    // The message thread's turn (its timer stands in here).
    host.getMessageThreadCalls().runPending();
    EXPECT_EQ (listener.begins, 2);
    EXPECT_EQ (listener.ends, 1);

    // The second gesture is still open: ending it here is heard.
    p.parameterChangeGestureEnd();
    EXPECT_EQ (listener.ends, 2);
}

TEST_F (Parameters, GesturesLeftForTheMessageThreadGoUnheardWithTheirHost)
{
    auto param = plugin->cutoff;
    const auto heldBefore = param->getReferenceCount();
    std::thread audio ([&param] { param->parameterChangeGestureBegin(); });
    audio.join();
    EXPECT_EQ (param->getReferenceCount(), heldBefore + 1) << "the waiting call holds the parameter";

    param->removeListener (&listener);
    plugin = nullptr;

    // What a host that goes does with its plug-ins' waiting calls (the Edit's
    // destructor); then nothing is left to run.
    host.getMessageThreadCalls().runPending (static_cast<const PluginHost*> (&host));
    EXPECT_EQ (host.getMessageThreadCalls().runPending(), 0);
    EXPECT_EQ (listener.begins, 0);
    EXPECT_EQ (param->getReferenceCount(), 1) << "the dropped call let go of the parameter";
}

TEST_F (Parameters, StateAndParameterStayInStepThroughUndo)
{
    auto& um = host.getUndoManager();
    auto& p = *plugin->cutoff;

    um.beginNewTransaction();
    p.setParameter (2000.0f, juce::sendNotification);
    EXPECT_FLOAT_EQ ((float) plugin->state["cutoff"], 2000.0f);

    um.undo();
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 1000.0f);    // back to the default: the property is gone
    EXPECT_EQ (listener.lastValue, 1000.0f);

    // A restore writes the state; the parameter follows when asked.
    plugin->state.setProperty ("cutoff", 300.0f, nullptr);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 300.0f);
    p.updateFromAttachedValue();
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 300.0f);
}

// A bent segment from a to b passes a + (b - a) x^(4^c) at the fraction x of
// its time, c being the bend of its first point: positive bends rise late,
// negative ones early.
TEST_F (Parameters, ABentSegmentFollowsItsDefinition)
{
    struct Bend
    {
        float curve;
        double fraction;
        float shaped;   // x^(4^c), worked out by hand
    };
    const Bend table[] {
        { 1.0f, 0.5, 0.0625f },         // 0.5^4
        { -1.0f, 0.5, 0.8408964f },     // 0.5^(1/4)
        { 0.5f, 0.25, 0.0625f },        // 0.25^2
        { -0.5f, 0.25, 0.5f },          // 0.25^(1/2)
        { 0.0f, 0.3, 0.3f },            // straight
    };

    auto& curve = plugin->cutoff->getCurve();
    for (const auto& b : table)
    {
        curve.clear();
        curve.addPoint (2.0, 100.0f, b.curve);
        curve.addPoint (4.0, 500.0f, 0.0f);
        const float expected = 100.0f + 400.0f * b.shaped;
        EXPECT_NEAR (curve.getValueAt (2.0 + 2.0 * b.fraction, 0.0f), expected, 1.0e-3f)
            << "bend " << b.curve << " at " << b.fraction;

        const AutomationPoint from { 2.0, 100.0f, b.curve }, to { 4.0, 500.0f, 0.0f };
        EXPECT_NEAR (interpolateAutomation (from, to, 2.0 + 2.0 * b.fraction), expected, 1.0e-3f);
    }
}

TEST_F (Parameters, AutomationCurvesKeepTimeOrderAndLiveInThePluginState)
{
    auto& curve = plugin->cutoff->getCurve();
    EXPECT_FALSE (plugin->cutoff->isAutomationActive());

    curve.addPoint (2.0, 400.0f, 0.0f);
    curve.addPoint (0.0, 100.0f, 0.0f);
    curve.addPoint (1.0, 200.0f, 0.0f);
    curve.addPoint (1.0, 250.0f, 0.0f);   // same time: after the earlier one

    ASSERT_EQ (curve.getNumPoints(), 4);
    std::vector<double> times;
    for (auto& pt : curve.getPoints())
        times.push_back (pt.time);
    EXPECT_EQ (times, (std::vector<double> { 0.0, 1.0, 1.0, 2.0 }));
    EXPECT_FLOAT_EQ (curve.getPoint (2).value, 250.0f);
    EXPECT_TRUE (plugin->cutoff->isAutomationActive());

    EXPECT_FLOAT_EQ (curve.getValueAt (0.5, 0.0f), 150.0f);
    EXPECT_FLOAT_EQ (curve.getValueAt (1.5, 0.0f), 325.0f);
    EXPECT_FLOAT_EQ (curve.getValueAt (-1.0, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ (curve.getValueAt (9.0, 0.0f), 400.0f);

    // Cleared without undo, and the state holds no empty curve.
    host.getUndoManager().beginNewTransaction();
    curve.clear();
    EXPECT_EQ (curve.getNumPoints(), 0);
    EXPECT_FALSE (plugin->state.getChildWithName (IDs::AUTOMATIONCURVE).isValid());
    EXPECT_FALSE (host.getUndoManager().canUndo());
}

TEST_F (Parameters, AParameterOfADeletedPluginCanStillBeHeld)
{
    AutomatableParameter::Ptr held = plugin->cutoff;
    std::thread audio ([held] { held->setParameter (900.0f, juce::sendNotification); });
    audio.join();

    plugin->cutoff->removeListener (&listener);
    plugin->removeFromParent();
    plugin = nullptr;          // the plug-in goes while a change is still queued

    runMessageLoop (40);       // nothing delivered to a dead plug-in
    EXPECT_FLOAT_EQ (held->getCurrentValue(), 900.0f);
    EXPECT_EQ (held->getPlugin(), nullptr);
    held->setParameter (100.0f, juce::sendNotification);   // harmless on an orphan
}

// A plug-in's value text with its unit: the unit once, whether or not the
// plug-in's own text carries it already.
TEST (AutomatableParameterText, TheUnitIsShownOnce)
{
    struct Case { const char* text; const char* label; const char* shown; };
    const Case cases[] = {
        { "2.40 s", "s", "2.40 s" },
        { "2.40", "s", "2.40 s" },
        { "-6.0 dB", " dB", "-6.0 dB" },
        { "440", "Hz", "440 Hz" },
        { "Off", "", "Off" },
        { "12 ms", "s", "12 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine::AutomatableParameter::withUnit (c.text, c.label), juce::String (c.shown)) << c.text << " | " << c.label;
}
