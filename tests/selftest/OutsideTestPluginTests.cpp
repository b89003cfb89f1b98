// The outside test plug-ins, found the way the check modes find them (the
// engine's VST3 format reading the file TOLVA_TEST_EFFECT or
// TOLVA_TEST_LATENCY names) and measured against what the checks rely on:
// -12 dB as loaded, a "Gain" spanning 24 dB over its normalised range (-6 dB
// at 0.75), its value surviving a save and a load, and the second one's
// latency reported and real.

#include "tests/session/SessionTestEngine.h"

#include "selftest/PluginProbes.h"
#include "session/Session.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginCache.h"
#include "engine/hosting/PluginIdentifiers.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
// The rate and largest block that load prepares an instance for. The loops that play a signal cut
// it to this block size, since a plug-in must not be given more samples than it was prepared for.
constexpr double rate = 48000.0;
constexpr int block = 512;

// Gives back a stereo instance ready to process, or null when the file holds no VST3 type or the
// instance can't be made. Callers check for null before using it.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& path)
{
    auto& formats = SessionTest::getEngine().getPluginManager().pluginFormatManager;
    juce::OwnedArray<juce::PluginDescription> found;
    for (int i = 0; i < formats.getNumFormats() && found.isEmpty(); ++i)
        if (formats.getFormat (i)->getName() == "VST3")
            formats.getFormat (i)->findAllTypesForFile (found, path);
    // getFirst gives null on an empty array, and it is dereferenced below.
    if (found.isEmpty())
        return {};
    juce::String error;
    auto instance = formats.createPluginInstance (*found.getFirst(), rate, block, error);
    if (instance != nullptr)
    {
        // Buses and channel counts are settled before prepareToPlay, because a plug-in sets up its
        // processing for the layout it has at that moment.
        instance->enableAllBuses();
        instance->setPlayConfigDetails (2, 2, rate, block);
        instance->prepareToPlay (rate, block);
    }
    return instance;
}

// A signal through the plug-in in blocks; the output.
juce::AudioBuffer<float> run (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& in)
{
    // processBlock works in place, so the input is copied and stays whole for the comparison
    // afterwards.
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    for (int at = 0; at < out.getNumSamples(); at += block)
    {
        // The view points into the output without copying. The last one may be short: 48000
        // samples make 93 blocks of 512 and one of 384.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, at, std::min (block, out.getNumSamples() - at));
        p.processBlock (view, midi);
    }
    return out;
}

// 1 kHz at half of full scale, the same on both channels; at 48 kHz one period is exactly 48
// samples.
juce::AudioBuffer<float> sine (double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    return b;
}

// The gain in dB that the plug-in applies to a steady sine, measured over the
// second half (after any smoothing and latency).
double measuredGainDb (juce::AudioPluginInstance& p)
{
    const auto in = sine (1.0);
    const auto out = run (p, in);
    // For one second the window starts at 24000 and runs 23488 samples, stopping 512 before the
    // end. The measure is a ratio of levels, so the sine's own level drops out; a silent output
    // reads -200 instead of minus infinity.
    const int from = in.getNumSamples() / 2, n = in.getNumSamples() / 2 - 512;
    return juce::Decibels::gainToDecibels (out.getRMSLevel (0, from, n) / in.getRMSLevel (0, from, n), -200.0f);
}

// The impulse goes in at sample 1000 and the loudest output sample marks where it came out, so a
// peak at 1256 means a delay of 256. On equal peaks the earliest wins, and an all-silent output
// gives -1000, which can't pass for a real latency.
int impulseDelay (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> in (2, 8192);
    in.clear();
    in.setSample (0, 1000, 1.0f);
    in.setSample (1, 1000, 1.0f);
    const auto out = run (p, in);
    int loudest = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, loudest)))
            loudest = i;
    return loudest - 1000;
}

// Finds the parameter by name, whatever its case, and not by position, so the test can check
// separately that it comes first. Null when there is none.
juce::AudioProcessorParameter* gainOf (juce::AudioPluginInstance& p)
{
    for (auto* param : p.getParameters())
        if (param->getName (64).equalsIgnoreCase ("Gain"))
            return param;
    return nullptr;
}

struct Case
{
    const char* file;
    // The delay in samples that the plug-in must both report and show.
    int latency;
};

class OutsideTestPlugins : public ::testing::TestWithParam<Case> {};

TEST_P (OutsideTestPlugins, BehaveAsTheChecksRelyOn)
{
    auto p = load (GetParam().file);
    ASSERT_NE (p, nullptr) << "no VST3 type in " << GetParam().file;

    auto* gain = gainOf (*p);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (p->getParameters()[0], gain) << "the first parameter is the gain";
    EXPECT_TRUE (gain->isAutomatable());
    EXPECT_NEAR (gain->getValue(), 0.5f, 1e-6f) << "it starts at 0.5";
    EXPECT_EQ (p->getLatencySamples(), GetParam().latency);
    EXPECT_EQ (impulseDelay (*p), GetParam().latency) << "the reported latency is the real one";

    EXPECT_NEAR (measuredGainDb (*p), -12.0, 0.05) << "as loaded: 12 dB down (x 0.2512)";
    struct Point { float normalised; double db; };
    // The expected level follows 24 x (value - 1) dB, so 0.75 gives -6. Each measure uses only the
    // second half of its sine, which leaves the first half for the gain to settle after a change.
    for (const auto& point : { Point { 0.75f, -6.0 }, Point { 1.0f, 0.0 }, Point { 0.0f, -24.0 }, Point { 0.5f, -12.0 } })
    {
        gain->setValueNotifyingHost (point.normalised);
        EXPECT_NEAR (measuredGainDb (*p), point.db, 0.05) << "at " << point.normalised;
    }

    // 0.75 differs from the 0.5 a new instance starts with, so a state that was ignored on loading
    // would show.
    gain->setValueNotifyingHost (0.75f);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    auto again = load (GetParam().file);
    ASSERT_NE (again, nullptr);
    again->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (gainOf (*again)->getValue(), 0.75f, 1e-4f) << "the value survives a save and a load";
    // Measured as well as read, because a restored parameter value alone does not show that the
    // sound follows it.
    EXPECT_NEAR (measuredGainDb (*again), -6.0, 0.05);
}

TEST (PluginProbes, AProjectNamesTheLastOutsidePluginItWouldOpen)
{
    auto& formats = SessionTest::getEngine().getPluginManager().pluginFormatManager;
    juce::PluginDescription effect, latency;
    // Each description is filled from its own file; comparing the pointer with &effect picks which
    // one.
    for (auto* d : { &effect, &latency })
    {
        juce::OwnedArray<juce::PluginDescription> found;
        for (int i = 0; i < formats.getNumFormats(); ++i)
            if (formats.getFormat (i)->getName() == "VST3")
                formats.getFormat (i)->findAllTypesForFile (found, d == &effect ? TOLVA_TEST_EFFECT_FILE : TOLVA_TEST_LATENCY_FILE);
        ASSERT_FALSE (found.isEmpty());
        *d = *found.getFirst();
    }

    auto edit = engine::Edit::createEmptyEditState();
    auto track = edit.getChildWithName ("TRACK");
    ASSERT_TRUE (track.isValid());
    EXPECT_EQ (SelfTest::describePluginFile (SessionTest::getEngine(), edit), juce::String()) << "no outside plug-in";

    // The order matters: the latency plug-in is appended last, so its file is the one expected
    // below.
    track.appendChild (engine::ExternalPlugin::create (effect), nullptr);
    track.appendChild (engine::ExternalPlugin::create (latency), nullptr);
    // The edit is put inside a project tree, so the plug-ins have to be found at a deeper level
    // than in the call above.
    juce::ValueTree project ("TOLVA_PROJECT");
    project.appendChild (edit, nullptr);
    const auto before = project.toXmlString();
    EXPECT_EQ (SelfTest::describePluginFile (SessionTest::getEngine(), project), latency.fileOrIdentifier);
    EXPECT_EQ (project.toXmlString(), before) << "the project is only read";
}

// A state can be taken while the plug-in's own bypass still stands from a
// block it played switched off (the host lifts it only in the block after a
// bypassed one: undoing a switch-off and then removing the plug-in does just
// that). Made again from that state with its switch on, it must play, not pass
// its input through for good.
TEST (OutsidePluginState, AStateSavedWithItsOwnBypassOnPlaysWhenItsSwitchIsOn)
{
    auto instance = load (TOLVA_TEST_EFFECT_FILE);
    ASSERT_NE (instance, nullptr);
    auto* ownBypass = instance->getBypassParameter();
    ASSERT_NE (ownBypass, nullptr);
    ownBypass->setValueNotifyingHost (1.0f);
    // 0.05 s is 2400 samples, or five blocks, so the bypass has been in force during processing
    // when the state is taken, and nothing lifts it before that.
    run (*instance, sine (0.05));
    juce::MemoryBlock chunk;
    instance->getStateInformation (chunk);

    auto& engine = SessionTest::getEngine();
    juce::OwnedArray<juce::PluginDescription> found;
    for (int i = 0; i < engine.getPluginManager().pluginFormatManager.getNumFormats(); ++i)
        if (auto* format = engine.getPluginManager().pluginFormatManager.getFormat (i); format->getName() == "VST3")
            format->findAllTypesForFile (found, TOLVA_TEST_EFFECT_FILE);
    ASSERT_FALSE (found.isEmpty());

    Session session (engine);
    auto tree = engine::ExternalPlugin::create (*found.getFirst());
    // The state goes into the tree before the plug-in is created from it. The text is JUCE's own
    // form of Base64, to be read back with MemoryBlock's matching decoder.
    tree.setProperty (engine::IDs::state, chunk.toBase64Encoding(), nullptr);
    auto plugin = session.getEdit().getPluginCache().createNewPlugin (tree);
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
    ASSERT_NE (outside, nullptr);
    // The switch is on while the saved state says bypassed; the test is about this disagreement.
    ASSERT_TRUE (outside->isEnabled());
    plugin->baseClassInitialise ({ 0.0, rate, block });

    auto signal = sine (0.5);
    // A deep copy taken before the loop, which overwrites the signal in place.
    const auto in = signal;
    engine::MidiMessageArray midi;
    for (int at = 0; at < signal.getNumSamples(); at += block)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, at, std::min (block, signal.getNumSamples() - at));
        engine::PluginRenderContext rc;
        // The context only points at the view, which lives for one pass of the loop, so both are
        // made anew for each block.
        rc.destBuffer = &view;
        rc.destBufferChannels = juce::AudioChannelSet::stereo();
        rc.bufferNumSamples = view.getNumSamples();
        rc.bufferForMidiMessages = &midi;
        rc.isPlaying = true;
        plugin->applyToBuffer (rc);
    }
    // The first 12000 samples, more than 23 blocks, are left out, which gives the bypass time to
    // lift. If it stayed on, the input would pass unchanged and the result would be near 0 dB
    // instead of -12.
    const int from = signal.getNumSamples() / 2, n = signal.getNumSamples() / 2 - block;
    const auto db = juce::Decibels::gainToDecibels (signal.getRMSLevel (0, from, n) / in.getRMSLevel (0, from, n), -200.0f);
    EXPECT_NEAR (db, -12.0, 0.1) << "it plays its gain, not its bypass";
    // Pairs with baseClassInitialise above and comes before the plug-in and the session are
    // released.
    plugin->baseClassDeinitialise();
}

// The first plug-in must leave the impulse at sample 1000. The second must move it to 1256, past
// the block edge at 1024, so its delay has to carry over from one block to the next.
INSTANTIATE_TEST_SUITE_P (Both, OutsideTestPlugins,
                          ::testing::Values (Case { TOLVA_TEST_EFFECT_FILE, 0 }, Case { TOLVA_TEST_LATENCY_FILE, 256 }));
} // namespace
