// Hosting an outside VST3 (the gain fixture) the way the workstation hosts any.

#include "EngineTestSupport.h"
#include "engine/hosting/ExternalPlugin.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include <thread>

using namespace engine;

namespace
{
struct OutsidePlugin : public enginetest::EngineFixture
{
    OutsidePlugin()
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (auto* vst3 = engine.getPluginManager().getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);

        if (! found.isEmpty())
            description = *found[0];
    }

    ExternalPlugin::Ptr create()
    {
        auto p = edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description);
        return dynamic_cast<ExternalPlugin*> (p.get());
    }

    static AutomatableParameter::Ptr gainOf (ExternalPlugin& p)   { return p.getAutomatableParameterByName ("Gain"); }

    /** Gain in dB of a 1 kHz sine through the plug-in. */
    static double measuredGainDb (ExternalPlugin& p)
    {
        p.baseClassInitialise ({ 0.0, 48000.0, 512 });
        auto input = testsignals::sine (1000.0, 48000.0, 9600, 0.25f, 2);
        juce::AudioBuffer<float> buffer (input);

        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = buffer.getNumSamples();
        p.applyToBuffer (rc);
        p.baseClassDeinitialise();

        // Skip the start, where the plug-in's own smoothing settles.
        juce::AudioBuffer<float> tail (2, 4800), ref (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
        {
            tail.copyFrom (ch, 0, buffer, ch, 4800, 4800);
            ref.copyFrom (ch, 0, input, ch, 4800, 4800);
        }
        return measure::toDecibels (measure::rms (tail, 0) / measure::rms (ref, 0));
    }

    std::unique_ptr<Edit> edit = emptyEdit();
    juce::PluginDescription description;
};
} // namespace

TEST_F (OutsidePlugin, CreatedFromADescriptionItLoadsAndSounds)
{
    ASSERT_TRUE (description.name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;

    auto p = create();
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();
    EXPECT_TRUE (p->getLoadError().isEmpty());
    EXPECT_EQ (p->getName(), "Tolva Gain Fixture");
    EXPECT_EQ (p->getPluginDescription().pluginFormatName, "VST3");
    EXPECT_EQ (p->state[IDs::type].toString(), "vst");
    EXPECT_EQ (p->state[IDs::filename].toString(), description.fileOrIdentifier);
    EXPECT_EQ (p->state[IDs::uniqueId].toString(), juce::String::toHexString (description.uniqueId));
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (2), 2);

    auto gain = gainOf (*p);
    ASSERT_NE (gain, nullptr);
    gain->setParameter (gain->getValueRange().convertTo0to1 (0.0f), juce::sendNotification);

    // -24..12 dB over 0..1: the normalised value for -6 dB is 18/36.
    gain->setParameter (0.5f, juce::sendNotification);
    EXPECT_NEAR (measuredGainDb (*p), -6.0, 0.05);
    for (auto* hosted : p->getAudioPluginInstance()->getParameters())
    {
        if (hosted->getName (64) == "Gain")
        {
            EXPECT_FLOAT_EQ (hosted->getValue(), 0.5f);   // the instance holds what we set
        }
    }

    // Wet and dry: all dry gives the input back.
    p->setWetGain (0.0f);
    p->setDryGain (1.0f);
    EXPECT_NEAR (measuredGainDb (*p), 0.0, 0.01);
}

TEST_F (OutsidePlugin, RecreatedFromItsSavedStateWithTheSameValues)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto p = create();
    ASSERT_NE (p->getAudioPluginInstance(), nullptr);
    edit->getAudioTracks().getFirst()->pluginList.insertPlugin (p, 0);

    gainOf (*p)->setParameter (0.8f, juce::sendNotification);
    edit->flushPluginStates();
    EXPECT_TRUE (p->state[IDs::state].toString().isNotEmpty());

    // Through the project file and back.
    auto text = edit->state.toXmlString();
    auto reloaded = loadEdit (juce::ValueTree::fromXml (text));
    auto* again = dynamic_cast<ExternalPlugin*> (reloaded->getAudioTracks().getFirst()->pluginList[0]);
    ASSERT_NE (again, nullptr);
    ASSERT_NE (again->getAudioPluginInstance(), nullptr) << again->getLoadError();
    EXPECT_EQ (again->itemID, p->itemID);
    ASSERT_EQ (again->getNumAutomatableParameters(), p->getNumAutomatableParameters());

    for (int i = 0; i < p->getNumAutomatableParameters(); ++i)
        EXPECT_FLOAT_EQ (again->getAutomatableParameter (i)->getCurrentValue(),
                         p->getAutomatableParameter (i)->getCurrentValue()) << p->getAutomatableParameter (i)->paramName;

    EXPECT_NEAR (measuredGainDb (*again), -24.0 + 0.8 * 36.0, 0.05);

    // A copy of the state in the same Edit is a second, independent instance.
    auto copy = edit->getPluginCache().getOrCreatePluginFor (p->state.createCopy());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->itemID, p->itemID);
    EXPECT_FLOAT_EQ (gainOf (*dynamic_cast<ExternalPlugin*> (copy.get()))->getCurrentValue(), 0.8f);
    copy = nullptr;
    reloaded.reset();
}

TEST_F (OutsidePlugin, AMissingPluginKeepsItsStateAndSaysWhy)
{
    auto state = ExternalPlugin::create (description);
    state.setProperty (IDs::filename, "/nowhere/Gone.vst3", nullptr);
    state.setProperty (IDs::state, "c29tZSBvcGFxdWUgYnl0ZXM=", nullptr);
    auto original = state.createCopy();

    ExternalPlugin::Ptr p = dynamic_cast<ExternalPlugin*> (edit->getPluginCache().createNewPlugin (state).get());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (p->getLoadError().startsWith ("ERROR! - This plugin couldn't be loaded!"));

    edit->getAudioTracks().getFirst()->pluginList.insertPlugin (p, 0);
    edit->flushPluginStates();
    EXPECT_EQ (p->state[IDs::state], original[IDs::state]);

    // Silent for nothing: an effect that is missing lets its input through.
    auto input = testsignals::sine (500.0, 48000.0, 512, 0.5f, 2);
    juce::AudioBuffer<float> buffer (input);
    PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferNumSamples = 512;
    p->baseClassInitialise ({ 0.0, 48000.0, 512 });
    p->applyToBuffer (rc);
    EXPECT_LT (measure::nullTestDb (buffer, input), -120.0);
}

TEST_F (OutsidePlugin, BusLayoutsAreNegotiatedAndKept)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto p = create();
    ASSERT_NE (p->getAudioPluginInstance(), nullptr);

    // Asked as the channel formats ask: the main buses changed, the layout
    // applied only when the instance takes it.
    auto withMain = [&p] (const juce::AudioChannelSet& set)
    {
        auto layout = p->getBusesLayout();
        for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
            if (! buses->isEmpty())
                buses->getReference (0) = set;
        return layout;
    };
    auto apply = [&p] (const juce::AudioProcessor::BusesLayout& layout)
    {
        return p->isBusesLayoutSupported (layout) && p->setBusesLayout (layout);
    };

    EXPECT_FALSE (apply (withMain (juce::AudioChannelSet::create5point1())));
    EXPECT_EQ (p->getBusesLayout().getMainOutputChannelSet(), juce::AudioChannelSet::stereo());

    EXPECT_TRUE (apply (withMain (juce::AudioChannelSet::mono())));
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (2), 1);

    edit->getAudioTracks().getFirst()->pluginList.insertPlugin (p, 0);
    auto reloaded = loadEdit (juce::ValueTree::fromXml (edit->state.toXmlString()));
    auto* again = dynamic_cast<ExternalPlugin*> (reloaded->getAudioTracks().getFirst()->pluginList[0]);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getBusesLayout().getMainOutputChannelSet(), juce::AudioChannelSet::mono());
    reloaded.reset();
}

TEST_F (OutsidePlugin, ChangesMadeInsideThePluginReachListenersOnTheMessageThread)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto p = create();
    ASSERT_NE (p->getAudioPluginInstance(), nullptr);

    struct Listener : AutomatableParameter::Listener
    {
        void parameterChanged (AutomatableParameter&, float v) override
        {
            ++calls;
            value = v;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        int calls = 0;
        float value = 0;
        bool onMessageThread = true;
    } listener;

    auto gain = gainOf (*p);
    gain->addListener (&listener);
    auto* hosted = p->getAudioPluginInstance()->getParameters()[0];

    // As a plug-in does when its own editor or automation moves a knob.
    std::thread other ([hosted] { hosted->setValueNotifyingHost (0.25f); });
    other.join();
    runMessageLoop (60);

    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_FLOAT_EQ (listener.value, 0.25f);
    EXPECT_TRUE (p->hasChangedSinceLastFlush());
    gain->removeListener (&listener);
}

TEST_F (OutsidePlugin, MadeOnTheLoaderThreadItLoadsOnTheMessageThread)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto tree = Edit::createEmptyEditState();
    tree.getChildWithName (IDs::TRACK).addChild (ExternalPlugin::create (description), 0, nullptr);

    std::unique_ptr<Edit> loaded;
    std::atomic<bool> waitingForInstance { false }, completed { false };
    juce::CriticalSection lock;

    // The completion runs on the loader thread after the handle says it has
    // finished, so the test waits for the completion itself. The message loop
    // does not run meanwhile: the instance, made on the message thread, cannot
    // appear before the completion has looked.
    auto handle = EditLoader::loadEdit ({ engine, tree }, [&] (std::unique_ptr<Edit> e)
    {
        if (e != nullptr)
            if (auto* ext = dynamic_cast<ExternalPlugin*> (e->getAudioTracks().getFirst()->pluginList[0]))
                waitingForInstance = ext->isInitialisingAsync() && ext->getAudioPluginInstance() == nullptr;

        const juce::ScopedLock sl (lock);
        loaded = std::move (e);
        completed = true;
    });

    auto start = juce::Time::getMillisecondCounter();
    while (! completed && juce::Time::getMillisecondCounter() - start < 60000)
        juce::Thread::sleep (5);

    const juce::ScopedLock sl (lock);
    ASSERT_TRUE (handle->isFinished());
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (waitingForInstance.load());
    auto* ext = dynamic_cast<ExternalPlugin*> (loaded->getAudioTracks().getFirst()->pluginList[0]);
    ASSERT_NE (ext, nullptr);

    // The instance is made on the message thread once it gets round to it.
    start = juce::Time::getMillisecondCounter();
    while (ext->isInitialisingAsync() && juce::Time::getMillisecondCounter() - start < 60000)
        runMessageLoop (10);

    EXPECT_FALSE (ext->isInitialisingAsync());
    EXPECT_NE (ext->getAudioPluginInstance(), nullptr) << ext->getLoadError();
    loaded.reset();
}

// A compressor with a key input it leaves off until asked: hosted, the input is
// on (more inputs than outputs, wireable), and with nothing routed the key is
// silent, so a compressor set to follow its key leaves the music alone rather
// than following the music itself.
TEST_F (OutsidePlugin, AKeyInputIsSwitchedOnAndHearsSilenceWithNothingRouted)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (auto* vst3 = engine.getPluginManager().getVST3Format())
        vst3->findAllTypesForFile (found, TOLVA_BRUKEL_BUNDLE);
    ASSERT_FALSE (found.isEmpty()) << TOLVA_BRUKEL_BUNDLE;

    auto made = edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, *found[0]);
    auto* p = dynamic_cast<ExternalPlugin*> (made.get());
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getAudioPluginInstance(), nullptr) << p->getLoadError();

    juce::StringArray ins, outs;
    p->getChannelNames (&ins, &outs);
    EXPECT_EQ (ins.size(), 4);
    EXPECT_EQ (outs.size(), 2);
    EXPECT_TRUE (p->canSidechain());

    // Hard and instant from its key: -40 dB threshold, 20:1, no make-up.
    const std::pair<const char*, float> settings[] {
        { "Threshold", 0.33333334f }, { "Ratio", 1.0f }, { "Attack", 0.0f },
        { "Knee", 0.0f }, { "Auto makeup", 0.0f }, { "Key", 1.0f },
    };
    for (const auto& [name, value] : settings)
    {
        auto param = p->getAutomatableParameterByName (name);
        ASSERT_NE (param, nullptr) << name;
        param->setNormalisedParameter (value, juce::sendNotification);
    }

    p->baseClassInitialise ({ 0.0, 48000.0, 480 });
    const auto input = testsignals::sine (1000.0, 48000.0, 480, 0.25f, 2);
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer (input);
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = buffer.getNumSamples();
        p->applyToBuffer (rc);
        if (block >= 20)
            peak = std::max (peak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
    }
    p->baseClassDeinitialise();
    EXPECT_NEAR (peak, 0.25f, 0.01f) << "a silent key: no ducking";
}
