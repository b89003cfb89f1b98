// Any bytes as the settings record of a plug-in in a REAPER project (as the
// base64 lines of its block) and as the chunk inside it: the decoder keeps
// settings only when decoded whole, and the conversions for the program's
// replacements refuse or give a state.
#include "session/import/ReaperPluginState.h"
#include "session/import/ReaperPlugins.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void checkState (const ReaperProject::PluginState& state)
    {
        check (state.isEmpty() || state.problem.isEmpty() || state.problem.startsWith ("part of"));
        check (state.controller.isEmpty() || ! state.component.isEmpty());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock bytes (data, size);

    // The record as REAPER writes it, in lines of up to 96 bytes; the first
    // byte chooses the line length so that the decoder sees other splits too.
    ReaperProject::Node block;
    block.name = "VST";
    block.params = { "VST3: Fuzz (Fuzzer)", "fuzz.vst3", "0" };
    const std::size_t lineBytes = size > 0 ? 1 + data[0] % 96 : 96;
    for (std::size_t pos = 1; pos < size; pos += lineBytes)
    {
        ReaperProject::Node::Item item;
        item.tokens.add (juce::Base64::toBase64 (data + pos, std::min (lineBytes, size - pos)));
        block.items.push_back (std::move (item));
    }
    for (auto* kind : { "VST", "VST3" })
        checkState (ReaperProject::readPluginState (block, kind));

    // And the bytes themselves as one chunk, for each conversion.
    if (auto verb = ReaperPlugins::convertVintageVerbState (bytes))
        check (! verb->state.isEmpty());
    if (auto eq = ReaperPlugins::convertReaEqState (bytes))
        check (! eq->state.isEmpty() && eq->bandsLeftOut >= 0);
    return 0;
}
