/*
 * Splits a document element into what the reader knows and the rest: capture copies the attributes
 * and children whose names are not listed, and restoreInto puts them back on the element the
 * writer has filled.
 */
#include "session/model/UnknownContent.h"

namespace
{
    bool isListed (const juce::Identifier& name, const UnknownContent::Names& names)
    {
        for (auto* n : names)
            if (name.toString() == n)
                return true;
        return false;
    }
}

UnknownContent UnknownContent::capture (const juce::ValueTree& element,
                                        const Names& knownAttributes,
                                        const Names& knownChildTypes)
{
    UnknownContent kept;
    if (! element.isValid())
        return kept;

    for (int i = 0; i < element.getNumProperties(); ++i)
    {
        auto name = element.getPropertyName (i);
        if (! isListed (name, knownAttributes))
            kept.properties.set (name, element.getProperty (name));
    }

    // Deep copies, because a ValueTree is only a reference to shared data and a child can have
    // just one parent.
    for (const auto& child : element)
        if (! isListed (child.getType(), knownChildTypes))
            kept.children.push_back (child.createCopy());

    return kept;
}

void UnknownContent::restoreInto (juce::ValueTree& element) const
{
    // Attributes already written win over the kept ones.
    for (const auto& p : properties)
        if (! element.hasProperty (p.name))
            element.setProperty (p.name, p.value, nullptr);

    for (const auto& child : children)
        element.appendChild (child.createCopy(), nullptr);
}
