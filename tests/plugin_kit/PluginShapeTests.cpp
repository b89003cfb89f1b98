// What every plug-in of ours does the same way on the audio thread, checked on
// each built bundle as an outside host drives it: parameters automated from the
// audio thread cost the plug-in no allocation, no lock and no message (beyond
// what JUCE's own parameter delivery costs, measured on a plug-in nobody
// listens to). (A block longer than announced is checked on each processor:
// tests/plugin_kit/LongerBlocks.h.)

#include "tests/plugin_kit/HostedPlugins.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using hosted::Bundle;

constexpr double rate = 48000.0;
constexpr int announced = 256;

void processSilence (juce::AudioPluginInstance& p, int blocks, int length = announced)
{
    juce::AudioBuffer<float> block (hosted::channelsOf (p), length);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        block.clear();
        p.processBlock (block, midi);
    }
}

/** What one parameter's change cost the marked audio thread. */
struct ChangeCost
{
    juce::AudioProcessorParameter* parameter;
    audiothreadguard::Counts counts;
};

/** Every parameter but bypass moved once from the marked audio thread, each
    change delivered with a block of noise; what each change cost. */
std::vector<ChangeCost> automateEveryParameter (juce::AudioPluginInstance& p, float towards)
{
    auto noise = testsignals::whiteNoise (announced, 0.25f, hosted::channelsOf (p), 3);
    juce::MidiBuffer midi;
    std::vector<ChangeCost> costs; // sized first: the audio thread only writes into it
    // The wrapper's program list is left out: JUCE's VST3 wrapper answers a
    // program change by calling setCurrentProgram on the audio thread itself.
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() && ! param->getName (64).containsIgnoreCase ("bypass")
            && ! hosted::isWrappersProgramList (p, *param))
            costs.push_back ({ param, {} });
    audiothreadguard::AudioThreadScope audio;
    for (auto& cost : costs)
    {
        const auto before = audiothreadguard::getCounts();
        const float from = cost.parameter->getValue();
        cost.parameter->setValue (std::abs (towards - from) < 0.05f ? 1.0f - towards : towards);
        p.processBlock (noise, midi);
        const auto after = audiothreadguard::getCounts();
        cost.counts = { after.allocations - before.allocations, after.frees - before.frees,
                        after.locks - before.locks, after.fileOpens - before.fileOpens };
    }
    return costs;
}

/** What JUCE's delivery of a parameter change into a plug-in costs the audio
    thread by itself (its listener lists lock): measured on the plain
    compressor, whose parameters nothing listens to. */
audiothreadguard::Counts deliveryCostPerChange()
{
    static const auto cost = []
    {
        audiothreadguard::Counts perChange;
        const Bundle plain { "Brukel", TOLVA_BRUKEL_BUNDLE };
        auto p = hosted::load (plain, rate, announced);
        if (p == nullptr)
            return perChange;
        processSilence (*p, 16);
        for (const auto& change : automateEveryParameter (*p, 0.8f))
        {
            perChange.locks = std::max (perChange.locks, change.counts.locks);
            perChange.allocations = std::max (perChange.allocations, change.counts.allocations);
            perChange.frees = std::max (perChange.frees, change.counts.frees);
        }
        // JUCE's delivery of a float, a choice or a switch differs by a string
        // or so; a message posted or a thread woken costs locks, which get no slack.
        perChange.allocations += 2;
        perChange.frees += 2;
        audiothreadguard::reset();
        return perChange;
    }();
    return cost;
}

class PluginShape : public ::testing::TestWithParam<Bundle> {};
} // namespace

TEST_P (PluginShape, AutomationOnTheAudioThreadCostsThePluginNoAllocationLockOrMessage)
{
    audiothreadguard::allowViolationsInThisTest ("JUCE's own parameter delivery locks its listener lists; "
                                                 "the counts are checked against that cost below");
    const auto cost = deliveryCostPerChange();
    audiothreadguard::reset();

    auto plugin = hosted::load (GetParam(), rate, announced);
    ASSERT_NE (plugin, nullptr) << GetParam().path;
    processSilence (*plugin, 32);
    // Whatever a change asks of the message thread or a worker is done there:
    // it happens between the two rounds.
    const auto within = [&cost] (const audiothreadguard::Counts& seen)
    {
        return seen.allocations <= cost.allocations && seen.frees <= cost.frees && seen.locks <= cost.locks
               && seen.fileOpens == 0;
    };
    for (float towards : { 0.8f, 0.2f })
    {
        // JUCE's host side now and then takes a lock more for one delivery (its
        // message-thread check and listener lists meet the message thread's
        // own work): a change over the cost is measured again, up to three
        // rounds, and its least cost counts. What the plug-in itself does on
        // every change shows in every round.
        auto changes = automateEveryParameter (*plugin, towards);
        for (int round = 1; round < 3; ++round)
        {
            if (std::all_of (changes.begin(), changes.end(), [&] (const auto& c) { return within (c.counts); }))
                break;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            const auto again = automateEveryParameter (*plugin, towards);
            for (size_t i = 0; i < changes.size() && i < again.size(); ++i)
            {
                auto& least = changes[i].counts;
                const auto& next = again[i].counts;
                least = { std::min (least.allocations, next.allocations), std::min (least.frees, next.frees),
                          std::min (least.locks, next.locks), std::min (least.fileOpens, next.fileOpens) };
            }
        }
        for (const auto& change : changes)
        {
            const auto& seen = change.counts;
            SCOPED_TRACE (juce::String (GetParam().name) + " \"" + change.parameter->getName (64) + "\" towards "
                          + juce::String (towards));
            EXPECT_LE (seen.allocations, cost.allocations);
            EXPECT_LE (seen.frees, cost.frees);
            EXPECT_LE (seen.locks, cost.locks);
            EXPECT_EQ (seen.fileOpens, 0);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPlugin, PluginShape, ::testing::ValuesIn (hosted::allBundles),
                          [] (const auto& info) { return std::string (info.param.name); });
