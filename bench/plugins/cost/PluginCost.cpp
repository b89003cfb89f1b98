// One bundle of ours through JUCE's VST3 hosting on 48 kHz stereo pink noise at
// about -18 dBFS RMS, with the settings given (each a parameter's name as a host
// sees it and its value as text), in blocks of one size. Prints the processing
// thread's CPU time; writes the output as raw floats (the channels one after the
// other) when asked, and compares two such files.
//
//     plugin_cost <bundle> <seconds> <block> [--out file.raw] ["Name=value" ...]
//     plugin_cost --compare a.raw b.raw
//
// Under callgrind, `--toggle-collect='*Processor::processAudio*'` counts the
// plug-in's own processing alone.

#include "bench/plugins/BenchSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using bench::pinkNoise;
using bench::threadSeconds;

bool set (juce::AudioProcessor& p, const juce::String& name, const juce::String& text)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
        {
            param->setValueNotifyingHost (param->getValueForText (text));
            return true;
        }
    std::fprintf (stderr, "no parameter %s\n", name.toRawUTF8());
    return false;
}

std::vector<float> readRaw (const char* path)
{
    std::vector<float> v;
    if (auto* f = std::fopen (path, "rb"))
    {
        float x;
        while (std::fread (&x, sizeof x, 1, f) == 1)
            v.push_back (x);
        std::fclose (f);
    }
    return v;
}

int compare (const char* a, const char* b)
{
    const auto x = readRaw (a), y = readRaw (b);
    if (x.empty() || x.size() != y.size())
    {
        std::printf ("the files differ in length (%zu, %zu samples)\n", x.size(), y.size());
        return 1;
    }
    size_t differing = 0;
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (std::memcmp (&x[i], &y[i], sizeof (float)) != 0)
            ++differing;
        worst = std::max (worst, (double) std::abs (x[i] - y[i]));
        peak = std::max (peak, (double) std::abs (x[i]));
    }
    if (differing == 0)
        std::printf ("the same to the bit (%zu samples, peak %.1f dBFS)\n", x.size(), 20.0 * std::log10 (std::max (peak, 1.0e-10)));
    else
        std::printf ("%zu of %zu samples differ, by up to %.1f dB against the peak\n", differing, x.size(),
                     20.0 * std::log10 (std::max (worst, 1.0e-30) / std::max (peak, 1.0e-10)));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--compare") == 0)
        return compare (argv[2], argv[3]);
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: plugin_cost <bundle> <seconds> <block> [--out file.raw] [\"Name=value\" ...]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String bundle = argv[1];
    const double seconds = std::atof (argv[2]);
    const int block = std::max (1, std::atoi (argv[3]));
    const char* outPath = nullptr;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    if (types.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", bundle.toRawUTF8());
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, block, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, block);
    for (int a = 4; a < argc; ++a)
    {
        if (std::strcmp (argv[a], "--out") == 0 && a + 1 < argc)
        {
            outPath = argv[++a];
            continue;
        }
        const juce::String setting (argv[a]);
        if (! set (*plugin, setting.upToFirstOccurrenceOf ("=", false, false), setting.fromFirstOccurrenceOf ("=", false, false)))
            return 1;
    }
    // Whatever a setting hands to the message thread, and a first block.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    const auto input = pinkNoise ((int) (48000.0 * seconds));
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> buf (std::max (2, plugin->getTotalNumOutputChannels()), block);
    juce::AudioBuffer<float> output (2, length);
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;
    const auto t0 = threadSeconds();
    for (int pos = 0; pos < length; pos += block)
    {
        const int n = std::min (block, length - pos);
        buf.setSize (buf.getNumChannels(), n, false, false, true);
        buf.clear();
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, input, ch, pos, n);
        plugin->processBlock (buf, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, pos, buf, ch, 0, n);
    }
    const auto cpu = threadSeconds() - t0;
    std::printf ("%s, block %d: %.1f ms CPU for %.1f s, %.2f ns a stereo sample\n", bundle.toRawUTF8(), block, 1000.0 * cpu,
                 seconds, 1.0e9 * cpu / std::max (1, length));
    if (outPath != nullptr)
        if (auto* f = std::fopen (outPath, "wb"))
        {
            for (int ch = 0; ch < 2; ++ch)
                std::fwrite (output.getReadPointer (ch), sizeof (float), (size_t) length, f);
            std::fclose (f);
        }
    return 0;
}
