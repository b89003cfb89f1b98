#include "plugins/common/StateChunk.h"

#include "platform/SafeXml.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <optional>

namespace tolva
{
namespace
{
// The largest chunk text read: our states are a few kilobytes, a host may hand
// over anything.
constexpr std::size_t maxStateBytes = (std::size_t) 16 * 1024 * 1024;

// The one place a saved chunk's bytes become XML. The layout is the one
// AudioProcessor::copyXmlToBinary writes: a magic number, the text's length and
// the UTF-8 text. The text comes from whatever the host kept, so it is read by
// the reader for documents from outside (bounded size and nesting, no DTDs, only
// valid UTF-8), never by JUCE's own parser.
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto stated = (std::size_t) juce::ByteOrder::littleEndianInt (text - 4);
    // A length beyond the data reads to the end of the data; a text ends at its
    // first zero byte, as JUCE's reading does.
    auto length = std::min (stated, (std::size_t) sizeInBytes - 8);
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, length)))
        length = (std::size_t) (zero - text);
    if (length == 0)
        return {};

    return platform::SafeXml::parse (text, length, platform::SafeXml::Limits().withMaxBytes (maxStateBytes)).element;
}

/** The number a saved value stands for, when the whole text is one (in any
    locale: the decimal point is always '.'); nothing otherwise. */
std::optional<double> numberIn (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString().trim();
    const auto utf8 = text.toStdString();
    const char* first = utf8.data();
    const char* last = first + utf8.size();
    if (first != last && *first == '+')
        ++first;
    double number = 0.0;
    const auto [end, error] = std::from_chars (first, last, number);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return number;
}

/** Puts the parameter's current value wherever the new state saves one that is
    not a finite number within the parameter's range: such a value would reach
    the audio thread as it is (a NaN there silences or ruins every sample), or be
    pulled to one end of the range. */
void keepCurrentValuesForUnusableOnes (juce::AudioProcessorValueTreeState& tree, juce::ValueTree& newState)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    for (auto child : newState)
    {
        if (! child.hasType (paramType) || ! child.hasProperty (valueProperty))
            continue;
        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto saved = numberIn (child.getProperty (valueProperty));
        const bool usable = saved.has_value() && std::isfinite (*saved)
                            && *saved >= (double) range.start && *saved <= (double) range.end;
        if (! usable)
            child.setProperty (valueProperty, tree.getRawParameterValue (id)->load(), nullptr);
    }
}
} // namespace

void writeStateChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    const auto state = tree.copyState();
    if (auto xml = state.createXml())
    {
        xml->setAttribute (stateVersionAttribute, stateChunkVersion);
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
    }
}

bool readStateChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    auto xml = parseStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (tree.state.getType().toString()))
        return false;

    auto newState = juce::ValueTree::fromXml (*xml);
    if (! newState.isValid())
        return false;

    // Keep the tree's own type, whatever the letter case in the chunk.
    if (newState.getType() != tree.state.getType())
    {
        juce::ValueTree renamed (tree.state.getType());
        renamed.copyPropertiesAndChildrenFrom (newState, nullptr);
        newState = renamed;
    }
    // Every version so far holds the same tree; the version itself is the
    // chunk's, not the plug-in's state.
    newState.removeProperty (stateVersionAttribute, nullptr);
    keepCurrentValuesForUnusableOnes (tree, newState);
    tree.replaceState (newState);
    return true;
}
} // namespace tolva
