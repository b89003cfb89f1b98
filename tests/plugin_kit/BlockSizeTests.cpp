// Every plug-in of ours, loaded from its built bundle as an outside host loads
// it, at settings that modulate (an LFO, a glide, a detune, a compressor's or
// limiter's moving gain, ducking), renders the same output whatever block size
// the host plays it in: 1, 64 and 4096 samples against 512, to float rounding.

#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
struct Setting
{
    const char* parameterName;
    float normalised;
};

struct Plugin
{
    const char* name;
    const char* path;
    std::vector<Setting> settings; // by the names a host shows
    int settle = 0;                // samples at the start left out of the comparison
    const char* pending = nullptr; // a known block-size fault still to be mended
};

void PrintTo (const Plugin& p, std::ostream* os) { *os << p.name; }

const Plugin plugins[] = {
    { "Ambiro", TOLVA_AMBIRO_BUNDLE, {} },
    { "Brukel", TOLVA_BRUKEL_BUNDLE, {} },
    { "Corvane", TOLVA_CORVANE_BUNDLE, {} },
    // The panner fades in from silence over the first block it plays, as it
    // is meant to: the first block's length shows only there.
    { "Gyrane", TOLVA_GYRANE_BUNDLE, {}, 4096 },
    { "Halvex", TOLVA_HALVEX_BUNDLE, { { "Modulation", 1.0f } } },
    { "Kelvor", TOLVA_KELVOR_BUNDLE, { { "Stereo Spread", 1.0f } } },
    { "Meldrin", TOLVA_MELDRIN_BUNDLE, {} },
    { "Notaro", TOLVA_NOTARO_BUNDLE, { { "Humanize", 1.0f }, { "Add Vibrato Depth", 1.0f } } },
    { "Ostrel", TOLVA_OSTREL_BUNDLE, {} },
    { "Patrel", TOLVA_PATREL_BUNDLE, { { "Wobble on", 1.0f }, { "Wobble", 1.0f }, { "Wow/Flutter", 0.5f } } },
    { "Quenra", TOLVA_QUENRA_BUNDLE, {} },
    { "Rivlet", TOLVA_RIVLET_BUNDLE, { { "Ducking", 1.0f }, { "Feedback", 0.7f } } },
    { "Sarolin", TOLVA_SAROLIN_BUNDLE, {} },
    { "Tonvar", TOLVA_TONVAR_BUNDLE, {} },
};

constexpr double rate = 48000.0;

std::unique_ptr<juce::AudioPluginInstance> load (const Plugin& plugin, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, plugin.path);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
    if (instance == nullptr)
        return nullptr;
    instance->enableAllBuses();
    for (const auto& s : plugin.settings)
    {
        bool found = false;
        for (auto* param : instance->getParameters())
            if (param->getName (128) == s.parameterName)
            {
                param->setValueNotifyingHost (s.normalised);
                found = true;
            }
        EXPECT_TRUE (found) << plugin.name << " has no parameter \"" << s.parameterName << "\"";
    }
    instance->setRateAndBufferSizeDetails (rate, blockSize);
    instance->prepareToPlay (rate, blockSize);
    return instance;
}

/** Two seconds of a sung-like tone and noise in bursts: enough level to move
    compressors and limiters, pauses for gates, duckers and releases. */
juce::AudioBuffer<float> material (int channels)
{
    const int n = (int) (2.0 * rate);
    juce::AudioBuffer<float> b (channels, n);
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double envelope = std::fmod (t, 0.5) < 0.3 ? 1.0 : 0.05;
        const double tone = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 * t + 3.0 * std::sin (2.0 * t)));
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, (float) (envelope * (tone + noise (random))));
    }
    return b;
}

class BlockSizes : public ::testing::TestWithParam<Plugin> {};
} // namespace

TEST_P (BlockSizes, TheOutputDoesNotDependOnTheHostsBlockSize)
{
    const auto& plugin = GetParam();
    if (plugin.pending != nullptr)
        GTEST_SKIP() << plugin.pending;
    auto reference = load (plugin, 512);
    ASSERT_NE (reference, nullptr) << plugin.path;
    const int channels = std::max (reference->getTotalNumInputChannels(), reference->getTotalNumOutputChannels());
    const auto in = material (channels);
    const auto expected = blocks::process (*reference, in, 512);
    ASSERT_FALSE (measure::hasNonFinite (expected));
    const float peak = expected.getMagnitude (0, expected.getNumSamples());
    ASSERT_GT (peak, 1.0e-3f) << plugin.name << " gives silence: nothing to compare";

    for (int blockSize : { 1, 64, 4096 })
    {
        auto instance = load (plugin, blockSize);
        ASSERT_NE (instance, nullptr);
        const auto out = blocks::process (*instance, in, blockSize);
        float worst = 0.0f;
        int at = 0, channel = 0;
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = plugin.settle; i < out.getNumSamples(); ++i)
                if (const float d = std::abs (out.getSample (c, i) - expected.getSample (c, i)); d > worst)
                {
                    worst = d;
                    at = i;
                    channel = c;
                }
        const double db = 20.0 * std::log10 (std::max (worst, 1.0e-30f) / peak);
        EXPECT_LT (db, -100.0) << plugin.name << " in blocks of " << blockSize << " differs from blocks of 512 by " << db
                               << " dB re peak, most at sample " << at << " of channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPlugin, BlockSizes, ::testing::ValuesIn (plugins),
                          [] (const ::testing::TestParamInfo<Plugin>& info) { return std::string (info.param.name); });
