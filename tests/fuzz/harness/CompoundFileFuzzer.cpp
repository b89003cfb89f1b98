// Any bytes as a compound file: an error, or a directory whose every stream
// reads without reading more than the file holds, and whose storages list
// each member once however their sibling trees loop.
#include "InterchangeFuzzing.h"
#include "interchange/CompoundFile.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using interchangefuzz::check;
    const auto file = interchangefuzz::writeInput (data, size, ".cfb");
    Interchange::Cfb cfb;
    juce::String error;
    if (! cfb.open (file, error))
    {
        check (error.isNotEmpty());
        return 0;
    }
    for (int i = 0; i < (int) cfb.entries.size() && i < 4096; ++i)
    {
        const auto members = cfb.children (i);
        check (std::set<int> (members.begin(), members.end()).size() == members.size());
        juce::ignoreUnused (cfb.findChild (i, "properties"));
        const auto whole = cfb.readWhole (i);
        check (whole.getSize() <= cfb.entries[(size_t) i].size);
        check (whole.getSize() <= size + 65536);
    }
    return 0;
}
