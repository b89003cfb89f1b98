// Any bytes as a channel preset: the reader refuses it, or the preset read
// has finite levels and is written into a preset that reads back the same.
#include "platform/SafeXml.h"
#include "session/import/ChannelPreset.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace platform::SafeXml;

    const auto read = parseTree (data, size, Limits().withMaxBytes (ChannelPreset::maxFileBytes));
    if (! read)
        return 0;

    const auto preset = ChannelPreset::fromTree (read.tree);
    if (! preset)
        return 0;
    check (std::isfinite (preset->volumeDb) && std::isfinite (preset->pan));
    check (preset->kind == "control" || preset->kind == "instrument" || preset->kind == "sample");

    auto slack = Limits();
    slack.maxAttributes += 20;
    slack.maxNames += 20;
    const auto again = parseTree (preset->toTree().createXml()->toString(), slack);
    check (again.tree.isValid());
    const auto back = ChannelPreset::fromTree (again.tree);
    check (back.has_value() && back->name == preset->name && back->kind == preset->kind
           && back->pluginState.isEquivalentTo (preset->pluginState));
    juce::ignoreUnused (preset->getRoundedStateProperty ("program"));
    return 0;
}
