// Any bytes as a preset file of the user's in Halvex's preset folder: the list
// reads it (or leaves it out), and loading it writes only values inside each
// parameter's range; the plug-in then plays a block with finite output.

#include "plugins/halvex/HalvexPresets.h"
#include "plugins/halvex/HalvexProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Made once per process and reused by every later input; the process id in the name keeps
    // parallel runs out of each other's folder.
    static const juce::File& folder = [] () -> const juce::File& {
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tolva-halvex-presets-fuzz-" + juce::String ((int) getpid())));
        f->createDirectory();
        // atexit takes a plain function pointer, so the lambda can't capture f and reaches it
        // through this static instead.
        static const juce::File* kept = f;
        std::atexit ([] { kept->deleteRecursively(); });
        return *f;
    }();
    // One processor serves all inputs, so parameter values and audio state left by one input carry
    // over into the next.
    static HalvexProcessor* const processor = [] {
        juce::MessageManager::getInstance();
        auto* p = new HalvexProcessor();
        p->setRateAndBufferSizeDetails (48000.0, 256);
        p->prepareToPlay (48000.0, 256);
        return p;
    }();

    const auto file = folder.getChildFile ("fuzz.hlxpreset");
    if (! file.replaceWithData (data, size))
        return 0;

    const auto list = halvex::listPresets (folder);
    check (list.size() >= halvex::factoryPresets().size());
    for (const auto& entry : list)
    {
        // Entries with an empty file field are skipped, so only the rest are loaded.
        if (entry.file.isEmpty())
            continue;
        halvex::loadPreset (*processor, entry);
        for (auto* p : processor->getParameters())
            check (p->getValue() >= 0.0f && p->getValue() <= 1.0f);
        halvex::isPresetModified (*processor);
        halvex::stepTarget (list, entry.name, 1);
        halvex::presetCategory (entry.name);
    }

    // processBlock works in place, so the buffer needs the larger of the two channel counts; 256
    // samples matches prepareToPlay.
    juce::AudioBuffer<float> buffer (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), 256);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * (float) std::sin (0.05 * i + c));
    juce::MidiBuffer midi;
    // Runs even when no entry was loaded.
    processor->processBlock (buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            check (std::isfinite (buffer.getSample (c, i)));
    return 0;
}
