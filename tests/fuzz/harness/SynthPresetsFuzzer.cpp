// Any bytes as a synth preset file of the user's: the file is read as the
// preset browser reads it (refused with a reason, or a preset tree), and every
// value taken from the tree is finite and within its parameter's range, as it
// is from the bytes read as any value tree.

#include "builtin/instruments/synth/SynthPresetFiles.h"
#include "platform/SafeXml.h"
#include "ProgramFuzzing.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using fuzzing::check;

namespace
{
void checkValues (const juce::ValueTree& tree)
{
    const auto values = builtin::synth::valuesFromTree (tree);
    const auto& rows = builtin::synth::parameterTable();
    for (size_t i = 0; i < values.size(); ++i)
        check (std::isfinite (values[i]) && values[i] >= rows[i].spec.minimum && values[i] <= rows[i].spec.maximum);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File& folder = fuzzing::runFolder ("synthpresets");
    const auto file = folder.getChildFile (juce::String ("fuzz") + builtin::synth::PresetFiles::extension);
    {
        juce::FileOutputStream out (file);
        check (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
        check (size == 0 || out.write (data, size));
    }

    const auto read = builtin::synth::PresetFiles::read (file);
    check (read || read.error.isNotEmpty());
    if (read)
        checkValues (read.tree);
    if (auto parsed = platform::SafeXml::parseTree (data, size))
        checkValues (parsed.tree);
    return 0;
}
