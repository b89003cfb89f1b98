// Tonvar's processing cost as an outside host sees it: the built bundle loaded
// through JUCE's VST3 hosting, 60 s of 48 kHz stereo pink noise processed in
// blocks of 64 and 512 samples, in both modes, with the default bands (three
// bells at 0 dB) and with the bells boosted and cut by 4 dB. Prints the processing thread's CPU time.
// Usage: tonvar_speed [bundle] [seconds] [mode 0|1] [block]

#include "bench/plugins/BenchSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

namespace
{
using bench::pinkNoise;
using bench::threadSeconds;

juce::AudioProcessorParameter* byName (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
            return param;
    std::fprintf (stderr, "no parameter %s\n", name.toRawUTF8());
    std::exit (1);
}

void set (juce::AudioProcessor& p, const juce::String& name, const juce::String& text)
{
    auto* param = byName (p, name);
    param->setValueNotifyingHost (param->getValueForText (text));
}

void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String bundle = argc > 1 && *argv[1] != 0 ? argv[1] : TONVAR_BUNDLE;
    const int seconds = argc > 2 ? std::atoi (argv[2]) : 60;
    // Optionally one mode (0 zero latency, 1 linear phase) and one block size.
    const int onlyMode = argc > 3 ? std::atoi (argv[3]) : -1;
    const int onlyBlock = argc > 4 ? std::atoi (argv[4]) : 0;
    const auto input = pinkNoise (48000 * seconds);

    for (int linear = 0; linear < 2; ++linear)
        for (int boosted = 0; boosted < 2; ++boosted)
            for (int block : { 64, 512 })
            {
                if ((onlyMode >= 0 && onlyMode != linear) || (onlyBlock > 0 && onlyBlock != block))
                    continue;
                juce::VST3PluginFormat format;
                juce::OwnedArray<juce::PluginDescription> types;
                format.findAllTypesForFile (types, bundle);
                juce::String error;
                auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, block, error);
                plugin->enableAllBuses();
                plugin->prepareToPlay (48000.0, block);
                set (*plugin, "Processing", linear ? "Linear phase" : "Zero latency");
                if (boosted)
                {
                    // Three bells of +-4 dB, as the side-by-side bench sets them.
                    const char* freqs[] = { "200", "1000", "5000" };
                    const char* gains[] = { "4", "-4", "4" };
                    for (int b = 2; b <= 4; ++b)
                    {
                        const auto pre = "Band " + juce::String (b) + " ";
                        set (*plugin, pre + "Frequency", freqs[b - 2]);
                        set (*plugin, pre + "Gain", gains[b - 2]);
                    }
                    set (*plugin, "Auto Gain", "Off");
                    set (*plugin, "Analyser", "Off");
                }
                juce::AudioBuffer<float> buf (2, block);
                juce::MidiBuffer midi;
                for (int i = 0; i < 20; ++i)
                {
                    buf.clear();
                    plugin->processBlock (buf, midi);
                    if (std::getenv ("NOPUMP") == nullptr) pump (30);
                }
                double best = 1.0e9;
                for (int rep = 0; rep < 3; ++rep)
                {
                    const auto t0 = threadSeconds();
                    for (int pos = 0; pos + block <= input.getNumSamples(); pos += block)
                    {
                        for (int ch = 0; ch < 2; ++ch)
                            buf.copyFrom (ch, 0, input, ch, pos, block);
                        plugin->processBlock (buf, midi);
                    }
                    best = std::min (best, threadSeconds() - t0);
                }
                std::printf ("%-13s %-8s block %3d: %7.1f ms CPU per %d s\n", linear ? "linear phase" : "zero latency",
                             boosted ? "3 bells" : "default", block, 1000.0 * best, seconds);
                std::fflush (stdout);
            }
    return 0;
}
