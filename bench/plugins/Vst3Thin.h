#pragma once

// The bench's own VST3 host, as thin as lilv is for an LV2 plug-in: it opens
// the bundle's library, makes the component, its audio processor and its edit
// controller, gives them a state, and then calls `process` once a block with
// a ProcessData prepared beforehand (no parameter changes, no events, one
// fixed ProcessContext). What a full host does every block (JUCE's: building
// the ProcessData, parameter and MIDI queues, its lock, its channel arrays)
// is left out, so the figure is the plug-in's own, as a peer's is through lilv.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench
{
class Vst3Thin
{
public:
    /** A parameter by its VST3 id, and its normalised value. */
    using Parameters = std::vector<std::pair<std::uint32_t, double>>;

    /** Loads the bundle's audio effect and leaves it processing: its main input
        and output buses on (any further input bus off, as in a plain insert),
        `componentState` given to the component and to the controller, and
        `controllerState` to the controller (a host's saved VST3 state; either
        may be empty), set up for 32-bit real-time blocks of up to `maxBlock`
        samples. `parameters` reach the processor as changes at the start of
        the first block, the way a host hands over what was set before playing;
        with `parametersBeforeActivation` the controller is also given them
        before the plug-in is activated (what it prepares already has them).
        Null, with `error` set, when any step fails. The bench's main thread,
        as is the destructor. */
    static std::unique_ptr<Vst3Thin> load (const juce::File& bundle, const juce::MemoryBlock& componentState,
                                           const juce::MemoryBlock& controllerState, const Parameters& parameters,
                                           bool parametersBeforeActivation, double sampleRate, int maxBlock,
                                           std::string& error);
    ~Vst3Thin();

    Vst3Thin (const Vst3Thin&) = delete;
    Vst3Thin& operator= (const Vst3Thin&) = delete;

    /** One block of up to the prepared size: the two inputs (read, never
        written) into the two outputs; any further input channel is silent, any
        further output channel goes to a buffer of the host's own (`channel`).
        The thread that times it; allocates nothing. */
    void process (const float* const* in, int n, float* const* out);

    int numOutputChannels() const;
    /** An output channel of the last block: 0 and 1 are the caller's `out`. */
    const float* channel (int index) const;

    std::string name() const;

private:
    struct Plugin; // the library and the plug-in's interfaces
    Vst3Thin();
    std::unique_ptr<Plugin> plugin;
};
} // namespace bench
