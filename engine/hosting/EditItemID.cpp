/*
 * Converts ids between numbers, text and tree properties. Edit item ids are strict: text that is
 * not entirely one unsigned 64-bit number gives an empty id, and the id 0 is written as empty
 * text. Project item ids are a pair of integers joined by an underscore.
 */
#include "engine/hosting/EditItemID.h"
#include "engine/hosting/PluginIdentifiers.h"

namespace engine
{

EditItemID EditItemID::fromString (const juce::String& text)
{
    auto* c = text.toRawUTF8();

    while (*c == ' ' || *c == '\t')
        ++c;

    std::uint64_t value = 0;
    int digits = 0;

    for (; *c >= '0' && *c <= '9'; ++c, ++digits)
    {
        auto digit = (std::uint64_t) (*c - '0');

        // Tests before multiplying, as unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a digit 5 still fits, while 6 is rejected.
        if (value > (UINT64_MAX - digit) / 10)   // overflow: not an id we could have written
            return {};

        value = value * 10 + digit;
    }

    while (*c == ' ' || *c == '\t')
        ++c;

    // Rejects blank text and anything left after the number, so 12a is no id rather than 12.
    if (digits == 0 || *c != 0)
        return {};

    return fromRawID (value);
}

EditItemID EditItemID::fromVar (const juce::var& v)
{
    if (v.isInt() || v.isInt64())
    {
        // Numeric properties are signed, so zero and negatives are refused before the cast could
        // turn them into huge ids.
        auto n = (juce::int64) v;
        return n > 0 ? fromRawID ((std::uint64_t) n) : EditItemID();
    }

    if (v.isString())
        return fromString (v.toString());

    return {};
}

EditItemID EditItemID::fromID (const juce::ValueTree& v)
{
    return fromVar (v.getProperty (IDs::id));
}

EditItemID EditItemID::fromProperty (const juce::ValueTree& v, const juce::Identifier& prop)
{
    return fromVar (v.getProperty (prop));
}

juce::String EditItemID::toString() const
{
    return rawID == 0 ? juce::String() : juce::String ((juce::uint64) rawID);
}

void EditItemID::writeID (juce::ValueTree& v, juce::UndoManager* um) const
{
    v.setProperty (IDs::id, toString(), um);
}

//==============================================================================
ProjectItemID::ProjectItemID (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, "_", {});

    // Text without exactly two parts leaves both members at their initial values.
    if (parts.size() == 2)
    {
        project = parts[0].getIntValue();
        item = parts[1].getIntValue();
    }
}

ProjectItemID ProjectItemID::createNewID (int projectID)
{
    static juce::Random random;
    static std::atomic<int> counter { 0 };
    // Random high part plus a counter, so two Edits made in one run never share an id.
    auto value = ((random.nextInt (0x3fff) + 1) << 16) | ((++counter) & 0xffff);
    // The high part is 1 to 16383, so the value stays positive in an int: high part 1 with counter
    // 1 gives 65537.
    return { projectID, value };
}

juce::String ProjectItemID::toString() const
{
    return juce::String (project) + "_" + juce::String (item);
}

} // namespace engine
