// Any bytes as the settings record of a plug-in in a REAPER project (as the
// base64 lines of its block) and as the chunk inside it: the decoder keeps
// settings only when decoded whole, and the conversions for the program's
// replacements refuse or give a state.
#include "interchange/reaper/ReaperPluginState.h"
#include "interchange/reaper/ReaperPlugins.h"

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
        // Settings are kept only when decoded whole, or with a note that a part
        // was damaged.
        check (state.isEmpty() || state.problem.isEmpty() || state.problem.startsWith ("part of"));
    }

    void convert (const juce::MemoryBlock& chunk)
    {
        if (auto verb = ReaperPlugins::convertVintageVerbState (chunk))
            check (! verb->state.isEmpty());
        if (auto eq = ReaperPlugins::convertReaEqState (chunk))
            check (! eq->state.isEmpty() && eq->bandsLeftOut >= 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    // The first byte chooses the length of the record's base64 lines (REAPER
    // writes 96 bytes a line), so that the decoder sees other splits too; the
    // rest is the record.
    const std::size_t lineBytes = 1 + data[0] % 96;
    const auto* record = data + 1;
    const auto recordSize = size - 1;

    ReaperProject::Node block;
    block.name = "VST";
    block.params = { "VST3: Fuzz (Fuzzer)", "fuzz.vst3", "0" };
    for (std::size_t pos = 0; pos < recordSize; pos += lineBytes)
    {
        ReaperProject::Node::Item item;
        item.tokens.add (juce::Base64::toBase64 (record + pos, std::min (lineBytes, recordSize - pos)));
        block.items.push_back (std::move (item));
    }

    // As the import does: the chunk decoded from the record goes to the
    // conversions; so do the bytes themselves, taken as a chunk.
    for (auto* kind : { "VST", "VST3" })
    {
        const auto state = ReaperProject::readPluginState (block, kind);
        checkState (state);
        convert (state.component);
    }
    convert (juce::MemoryBlock (record, recordSize));
    return 0;
}
