#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The attributes and child elements of one document element that this
    version of the program does not know.

    A project written by a newer version must survive being opened and saved
    here: the reader keeps whatever it does not understand beside the record it
    read, and the writer puts it back after the known content. */
struct UnknownContent
{
    juce::NamedValueSet properties;
    std::vector<juce::ValueTree> children;

    using Names = std::vector<const char*>;

    static UnknownContent capture (const juce::ValueTree& element, const Names& knownAttributes,
                                   const Names& knownChildTypes);

    /** Appends the kept attributes (those the element does not have yet) and
        deep copies of the kept children. */
    void restoreInto (juce::ValueTree& element) const;

    bool isEmpty() const noexcept { return properties.isEmpty() && children.empty(); }
};
