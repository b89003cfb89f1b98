// Any bytes as a plug-in's saved state, given to it as a host gives one (a
// project, a preset or the host's own undo): setStateInformation refuses or
// reads it, the plug-in then plays a few blocks past its latency with finite
// output, and what it saves from there reads back to the same saved state.
//
// Built once per plug-in over that plug-in's library: createPluginFilter is
// the one each processor defines for its bundle.
//
// With TOLVA_FUZZ_WRITE_SEEDS=<folder> the fuzzer writes the plug-in's own
// states there instead (its defaults, and every parameter moved) and stops:
// that is how corpus/state_<plug-in> was made.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// JUCE's own step of its message loop (juce_linux_Messaging.cpp): what a
// plug-in posted to the message thread while reading runs here between inputs.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

void check (bool condition)
{
    if (! condition)
        std::abort();
}

void dispatchPending()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A fresh processor for each input, as a host makes one to load a project
// into (the state is given before the processor is prepared): no input
// depends on what an earlier one left, and none outlives the input (a worker
// thread still building when the run ends would meet the program's statics
// already gone).
std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    juce::MessageManager::getInstance();
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    made->enableAllBuses();
    made->setRateAndBufferSizeDetails (sampleRate, blockSize);
    return made;
}

void prepare (juce::AudioProcessor& p)
{
    p.prepareToPlay (sampleRate, blockSize);
}

void playBlocks (juce::AudioProcessor& p, int count)
{
    const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    static int phase = 0;
    for (int b = 0; b < count; ++b)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25f * (float) std::sin (0.0575 * (phase + i) + c));
        phase += blockSize;
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                check (std::isfinite (buffer.getSample (c, i)));
    }
}

void writeSeeds (const juce::File& folder)
{
    auto made = makeProcessor();
    auto& p = *made;
    prepare (p);
    folder.createDirectory();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    folder.getChildFile ("defaults.state").replaceWithData (state.getData(), state.getSize());

    // Every parameter away from its default, by an amount of its own.
    auto params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (std::fmod (params[i]->getDefaultValue() + 0.37f + 0.13f * (float) i, 1.0f));
    dispatchPending();
    p.getStateInformation (state);
    folder.getChildFile ("moved.state").replaceWithData (state.getData(), state.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const char* seeds = std::getenv ("TOLVA_FUZZ_WRITE_SEEDS"))
    {
        writeSeeds (juce::File (seeds));
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto made = makeProcessor();
    auto& p = *made;
    p.setStateInformation (data, (int) size);
    dispatchPending();
    prepare (p);
    // Past the plug-in's latency: what it does ahead of its output (a pitch
    // detector's first analysis, a look-ahead's first decision) runs too.
    playBlocks (p, 2 + juce::jlimit (0, 64, p.getLatencySamples() / blockSize));

    // Whatever the plug-in holds now, it saves so that it reads back the same.
    juce::MemoryBlock saved, again;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    dispatchPending();
    p.getStateInformation (again);
    if (saved != again && std::getenv ("TOLVA_FUZZ_SHOW_STATES") != nullptr)
        std::fprintf (stderr, "saved:\n%s\nread back and saved again:\n%s\n",
                      juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 8).toRawUTF8(),
                      juce::String::fromUTF8 ((const char*) again.getData() + 8, (int) again.getSize() - 8).toRawUTF8());
    check (saved == again);
    made.reset();
    dispatchPending();
    return 0;
}
