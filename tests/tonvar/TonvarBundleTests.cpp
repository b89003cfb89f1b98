// Tonvar loaded from its built bundle through JUCE's VST3 hosting, as an
// outside host loads it.

#include "TonvarTestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace tonvartest;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TONVAR_BUNDLE);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->prepareToPlay (rate, block);
    }
    return instance;
}

juce::AudioProcessorParameter* findByName (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
            return param;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

void setNormalised (juce::AudioProcessor& p, const juce::String& name, float value)
{
    if (auto* param = findByName (p, name))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (value);
        param->endChangeGesture();
    }
}

// Band 3 as a bell of the given gain at 2 kHz, Q 2, with the other bands off,
// in the bundle and in a local processor that computes the expected filter.
void configure (juce::AudioProcessor& hosted, TonvarProcessor& local, float gainDb)
{
    soloBand (local, 3, tonvar::bell, 2000.0f, gainDb, 2.0f);
    setParam (local, "phase", 1.0f);
    auto& tree = local.getTree();
    for (auto* param : local.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        setNormalised (hosted, ranged->getName (128), ranged->convertTo0to1 (tree.getRawParameterValue (ranged->getParameterID())->load()));
    }
}

void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace

TEST (TonvarBundle, ReportsTheLinearPhaseLatencyToItsHost)
{
    auto plugin = loadBundle (48000.0, 512);
    ASSERT_NE (plugin, nullptr) << TONVAR_BUNDLE;
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    // A host's parameter change may reach the plug-in's processor with the next
    // block; its restart request then reaches the host on the message thread.
    setNormalised (*plugin, "Processing", 1.0f);
    // (Its convolver is made on the plug-in's own thread first: the time-out
    // only stops a test that would hang.)
    for (int i = 0; i < 50 && plugin->getLatencySamples() != 2047; ++i)
    {
        run (*plugin, silence (2, 512), 512);
        pumpMessages (100);
    }
    EXPECT_EQ (plugin->getLatencySamples(), 2047);
    setNormalised (*plugin, "Processing", 0.0f);
    run (*plugin, silence (2, 512), 512);
    pumpMessages (300);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

// (A VST3 host must not send more samples than it announced: JUCE's VST3
// wrapper itself copies each block into buffers of the announced size. Blocks
// longer than prepared are therefore tested on the processor directly.)
// Blocks of 512 run the bundle's convolution in one level of partitions,
// blocks of 64 in two.
TEST (TonvarBundle, LinearPhaseFilterIsTheDesignedFirAndFollowsChanges)
{
    for (const int block : { 512, 64 })
    {
        auto plugin = loadBundle (48000.0, block);
        ASSERT_NE (plugin, nullptr);
        TonvarProcessor local;
        configure (*plugin, local, 10.0f);
        ASSERT_TRUE (waitForFir (*plugin, expectedFir (local, 48000.0), 2, block)) << "blocks of " << block;

        // Dragging the gain in linear-phase mode: the plug-in's own design
        // thread follows, and the convolution takes the new filter over.
        setNormalised (*plugin, "Band 3 Gain", (-8.0f + 24.0f) / 48.0f);
        setParam (local, "b3_gain", -8.0f);
        ASSERT_TRUE (waitForFir (*plugin, expectedFir (local, 48000.0), 2, block)) << "blocks of " << block;
        EXPECT_NEAR (firGainDb (expectedFir (local, 48000.0), 2000.0, 48000.0), -8.0, 0.05);
    }
}
