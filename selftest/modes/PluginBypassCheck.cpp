#include "selftest/modes/PluginBypassCheck.h"

#include "selftest/SelfTestConsole.h"

#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "platform/Mpg123AudioFormat.h"
#include "selftest/feature/UiDriving.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SelfTest
{
namespace
{
constexpr double runRate = 48000.0;
constexpr int runBlock = 512;
// Ten minutes at the run's rate: a longer signal is no test signal.
constexpr juce::int64 longestSignal = 48000 * 600;

/** The parameters that, moved alone, move others: a host's program
    parameter (which loads a preset), a scene or a "load" switch. Moving one
    of them loads settings of the plug-in's own, its bypass among them, so the
    check must leave them where they are. The instance is given back in the
    state it came in. */
std::vector<juce::AudioProcessorParameter*> parametersThatLoadOthers (juce::AudioPluginInstance& instance,
                                                                      const juce::AudioProcessorParameter* bypass)
{
    const auto& parameters = instance.getParameters();
    auto valuesNow = [&parameters]
    {
        std::vector<float> values;
        for (auto* parameter : parameters)
            values.push_back (parameter->getValue());
        return values;
    };

    juce::MemoryBlock initial;
    instance.getStateInformation (initial);
    std::vector<juce::AudioProcessorParameter*> loaders;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* moved = parameters[i];
        if (moved == bypass)
            continue;

        // The program parameter a VST3 host makes of a plug-in's programs:
        // JUCE's wrapper loads the program on the plug-in's side, and the
        // host hears of the values it set only later, if at all.
        if (instance.getNumPrograms() > 1 && moved->getName (64) == "Program")
        {
            loaders.push_back (moved);
            continue;
        }

        const auto before = valuesNow();
        moved->setValueNotifyingHost (moved->getValue() < 0.5f ? 0.75f : 0.25f);
        // A hosted plug-in tells the host of its own changes on the message thread.
        FeatureTests::pump (20);
        const auto after = valuesNow();
        bool movedOthers = false;
        for (size_t j = 0; j < before.size(); ++j)
            movedOthers = movedOthers || ((int) j != i && std::abs (after[j] - before[j]) > 1.0e-6f);

        if (movedOthers)
        {
            loaders.push_back (moved);
            instance.setStateInformation (initial.getData(), (int) initial.getSize());
            FeatureTests::pump (10);
        }
    }

    instance.setStateInformation (initial.getData(), (int) initial.getSize());
    FeatureTests::pump (10);
    return loaders;
}
} // namespace

juce::AudioBuffer<float> pluginBypassCheck (const BypassRequest& request, bool bypassed, int& latency)
{
    if (request.format == nullptr || request.signal == nullptr || request.signal->lengthInSamples <= 0
        || request.signal->lengthInSamples > longestSignal)
        return {};

    juce::String error;
    auto instance = request.format->createInstanceFromDescription (request.type, runRate, runBlock, error);
    if (instance == nullptr)
        return {};

    // The plug-in's own bypass: a pass-through by the host would give the
    // signal back whatever the plug-in's bypass does.
    auto* bypass = instance->getBypassParameter();
    if (bypass == nullptr)
    {
        printLine ("no host bypass parameter");
        return {};
    }
    if (request.otherParameters >= 0.0f)
    {
        const auto loaders = parametersThatLoadOthers (*instance, bypass);
        for (auto* parameter : instance->getParameters())
            if (parameter != bypass && std::find (loaders.begin(), loaders.end(), parameter) == loaders.end())
                parameter->setValueNotifyingHost (request.otherParameters);
    }
    bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    instance->prepareToPlay (runRate, runBlock);
    // A plug-in whose latency depends on the rate tells it as it is
    // activated, and the host takes that change up on the message thread:
    // read right away, it would still be the latency of before.
    FeatureTests::pump (200);
    latency = instance->getLatencySamples();

    const int n = (int) request.signal->lengthInSamples;
    const int channels = juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> input (2, n), output (2, n), block (channels, runBlock);
    request.signal->read (&input, 0, n, 0, true, true);

    juce::MidiBuffer midi;
    for (int offset = 0; offset < n; offset += runBlock)
    {
        const int m = juce::jmin (runBlock, n - offset);
        // Channels 2 and above are silence going in and are dropped coming out.
        block.setSize (channels, m, false, false, true);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, offset, m);
        midi.clear();
        instance->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, offset, block, ch, 0, m);
    }
    instance->releaseResources();
    return output;
}

double largestDifferenceAfterLatency (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int latency)
{
    if (out.getNumChannels() < 2 || in.getNumChannels() < 2 || out.getNumSamples() != in.getNumSamples() || latency < 0)
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < out.getNumSamples(); ++i)
            largest = std::max (largest, (double) std::abs (out.getSample (ch, i) - in.getSample (ch, i - latency)));
    return largest;
}

bool pluginBypassMode (engine::Engine& engine, const juce::File& pluginFile, const juce::File& signalFile)
{
    auto couldNot = [&pluginFile]
    {
        printLine ("FAIL: couldn't run " + pluginFile.getFileName());
        return false;
    };

    juce::AudioFormatManager audioFormats;
    platform::registerReadFormats (audioFormats);
    std::unique_ptr<juce::AudioFormatReader> reader (signalFile.existsAsFile() ? audioFormats.createReaderFor (signalFile) : nullptr);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > longestSignal)
        return couldNot();

    BypassRequest request;
    request.signal = reader.get();
    auto& formats = engine.getPluginManager().pluginFormatManager;
    juce::OwnedArray<juce::PluginDescription> found;
    for (int i = 0; i < formats.getNumFormats() && found.isEmpty(); ++i)
        if (auto* format = formats.getFormat (i); format->getName() == "VST3" && pluginFile.exists())
        {
            format->findAllTypesForFile (found, pluginFile.getFullPathName());
            request.format = format;
        }
    if (found.isEmpty())
        return couldNot();
    request.type = *found.getFirst();

    juce::AudioBuffer<float> input (2, (int) reader->lengthInSamples);
    reader->read (&input, 0, input.getNumSamples(), 0, true, true);

    struct Run
    {
        int latency = 0;
        double offBypassed = 0.0, offActive = 0.0;
    };
    auto runBoth = [&] (Run& run)
    {
        int activeLatency = 0;
        const auto bypassed = pluginBypassCheck (request, true, run.latency);
        const auto active = pluginBypassCheck (request, false, activeLatency);
        if (bypassed.getNumChannels() == 0 || active.getNumChannels() == 0)
            return false;
        run.offBypassed = largestDifferenceAfterLatency (bypassed, input, run.latency);
        run.offActive = largestDifferenceAfterLatency (active, input, activeLatency);
        return true;
    };

    constexpr double matches = 0.0001;
    // The active output must differ by far more than the bypassed one may,
    // or a bypass that does nothing would look the same.
    constexpr double tellsApart = 0.001;
    Run run;
    if (! runBoth (run))
        return couldNot();
    juce::String settings;
    if (run.offActive < tellsApart)
    {
        request.otherParameters = 0.75f;
        settings = " (its own settings leave the signal as it is: run with its other parameters at 75 %)";
        if (! runBoth (run))
            return couldNot();
    }

    const bool bypassMatches = run.offBypassed < matches;
    const bool activeDiffers = run.offActive >= tellsApart;
    const bool passed = bypassMatches && activeDiffers;
    printLine (pluginFile.getFileNameWithoutExtension() + ": latency " + juce::String (run.latency) + ", bypassed vs original "
               + juce::String (run.offBypassed) + (passed ? " ok" : " WRONG") + ", not bypassed vs original "
               + juce::String (run.offActive) + settings);
    if (bypassMatches && ! activeDiffers)
        printLine ("WRONG: active, it gives the signal back as well, so its bypass cannot be told from its processing");
    return passed;
}
} // namespace SelfTest
