// Any bytes as an outside XML document: the reader must refuse it with a
// reason or give an element and a tree that agree with each other and with
// JUCE's own conversions, and whatever it gives must be written by JUCE's
// writer into a document the reader reads back the same.
#include "platform/SafeXml.h"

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

    const auto element = parse (data, size);
    const auto tree = parseTree (data, size);
    check ((element.element != nullptr) == tree.tree.isValid());
    check (element.element != nullptr || (element.error.isNotEmpty() && element.error == tree.error));
    if (element.element == nullptr)
        return 0;

    // The iterative conversions match JUCE's recursive ones (the depth is bounded).
    check (toValueTree (*element.element).isEquivalentTo (juce::ValueTree::fromXml (*element.element)));
    check (toValueTree (*element.element).isEquivalentTo (tree.tree));
    const auto written = tree.tree.createXml()->toString();
    check (toXml (tree.tree)->toString() == written);
    check (depthOf (tree.tree) <= Limits::defaultMaxDepth);

    // What JUCE writes of it reads back as the same tree.
    const auto again = parseTree (written);
    check (again.tree.isValid() && again.tree.isEquivalentTo (tree.tree));
    juce::ignoreUnused (element.element->toString());
    return 0;
}
