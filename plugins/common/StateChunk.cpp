#include "plugins/common/StateChunk.h"

#include "platform/SafeXml.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <cmath>
#include <optional>

namespace tolva
{
namespace
{
// The largest chunk text read: most states are a few kilobytes, Ambiro's carries
// a user room's FLAC; a host may hand over anything.
constexpr std::size_t maxStateBytes = (std::size_t) 64 * 1024 * 1024;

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

/** Puts the parameter's default wherever the new state saves a value that is
    not a finite number within the parameter's range: such a value would reach
    the audio thread as it is (a NaN there silences or ruins every sample, and
    indexes out of bounds once cast), or be pulled to one end of the range. */
void useDefaultsForUnusableValues (juce::AudioProcessorValueTreeState& tree, juce::ValueTree& newState)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    // JUCE's tree takes a parameter's value from the last child of any type
    // that names its id: a child of another type naming a parameter would set
    // it unchecked, and make the state saved next differ from the one loaded.
    for (int i = newState.getNumChildren(); --i >= 0;)
    {
        const auto child = newState.getChild (i);
        if (! child.hasType (paramType) && child.hasProperty (idProperty)
            && tree.getParameter (child.getProperty (idProperty).toString()) != nullptr)
            newState.removeChild (i, nullptr);
    }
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
        // Compared as the parameter holds values, in float: a range end written
        // as a double (0.1) lies just beyond the float end (0.1f).
        const bool usable = saved.has_value() && std::isfinite (*saved) && std::abs (*saved) <= 3.0e38
                            && (float) *saved >= range.start && (float) *saved <= range.end;
        if (! usable)
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        else if (child.getProperty (valueProperty).isString())
            // JUCE's tree would read the text again with its own number parser,
            // whose exponent overflows on a text such as "0e4294967297": it is
            // handed the number this check read instead.
            child.setProperty (valueProperty, *saved, nullptr);
    }
}
} // namespace

double savedNumber (const juce::var& value, double lowest, double highest, double otherwise)
{
    const auto number = numberIn (value);
    return number.has_value() && std::isfinite (*number) && *number >= lowest && *number <= highest ? *number : otherwise;
}

int savedInteger (const juce::var& value, int lowest, int highest, int otherwise)
{
    const double number = savedNumber (value, (double) lowest, (double) highest, std::nan (""));
    return std::isfinite (number) && number == std::floor (number) ? (int) number : otherwise;
}

void writeStateChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination, int version,
                      const AddToState& addToState)
{
    auto state = tree.copyState();
    if (addToState)
        addToState (state);
    if (auto xml = state.createXml())
    {
        xml->setAttribute (stateVersionAttribute, version);
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
    }
}

bool readStateChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes, const TakeFromState& takeFromState)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    auto xml = parseStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (tree.state.getType().toString()))
        return false;

    auto newState = platform::SafeXml::toValueTree (*xml);
    if (! newState.isValid())
        return false;

    // Keep the tree's own type, whatever the letter case in the chunk.
    if (newState.getType() != tree.state.getType())
    {
        juce::ValueTree renamed (tree.state.getType());
        renamed.copyPropertiesAndChildrenFrom (newState, nullptr);
        newState = renamed;
    }
    // The version is the chunk's, not the plug-in's state.
    const int version = savedInteger (newState.getProperty (stateVersionAttribute), 0, std::numeric_limits<int>::max(), 0);
    newState.removeProperty (stateVersionAttribute, nullptr);
    // The plug-in's own part first (an older version's values, as saved, may
    // say what the new ones are), then every parameter's value is checked.
    if (takeFromState)
        takeFromState (newState, version);
    useDefaultsForUnusableValues (tree, newState);
    tree.replaceState (newState);
    return true;
}
} // namespace tolva
