/*
 * Turns saved text into whole numbers and switches in two steps: a private helper fetches the text
 * and says whether it was there, then a strict parser takes the whole text or nothing. The four
 * readers join the two steps and fall back on the caller's default when either gives nothing.
 * Nothing here writes to the store or the tree.
 */
#include "ui/main/SavedState.h"

#include "settings/Settings.h"

namespace SavedState
{
std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
    // At most ten characters, sign included, so the 64-bit read below can't overflow: "9999999999"
    // gets through here and fails the int range check.
    if (t.isEmpty() || t.length() > 10)
        return std::nullopt;

    const auto digits = t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t;
    // A sign alone leaves no digits, and containsOnly() is true for an empty text, so that case is
    // tested apart.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    const auto value = t.getLargeIntValue();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return (int) value;
}

std::optional<bool> parseBool (const juce::String& text)
{
    const auto t = text.trim();
    if (t == "1" || t.equalsIgnoreCase ("true"))
        return true;
    if (t == "0" || t.equalsIgnoreCase ("false"))
        return false;
    return std::nullopt;
}

namespace
{
    juce::String storedText (const juce::String& key, bool& found)
    {
        found = settings::appSettings != nullptr && settings::appSettings->containsKey (key);
        return found ? settings::appSettings->getValue (key) : juce::String();
    }

    juce::String attributeText (const juce::ValueTree& ui, const juce::Identifier& attribute, bool& found)
    {
        found = ui.isValid() && ui.hasProperty (attribute);
        if (! found)
            return {};
        const auto& v = ui.getProperty (attribute);
        // A property may hold a real bool rather than text; it becomes a text that parseBool() and
        // parseInt() both take.
        if (v.isBool())
            return (bool) v ? "1" : "0";
        return v.toString();
    }
}

int readInt (const juce::String& key, int defaultValue)
{
    bool found = false;
    const auto text = storedText (key, found);
    return found ? parseInt (text).value_or (defaultValue) : defaultValue;
}

bool readBool (const juce::String& key, bool defaultValue)
{
    bool found = false;
    const auto text = storedText (key, found);
    return found ? parseBool (text).value_or (defaultValue) : defaultValue;
}

int uiInt (const juce::ValueTree& ui, const juce::Identifier& attribute, int defaultValue)
{
    bool found = false;
    const auto text = attributeText (ui, attribute, found);
    return found ? parseInt (text).value_or (defaultValue) : defaultValue;
}

bool uiBool (const juce::ValueTree& ui, const juce::Identifier& attribute, bool defaultValue)
{
    bool found = false;
    const auto text = attributeText (ui, attribute, found);
    return found ? parseBool (text).value_or (defaultValue) : defaultValue;
}
} // namespace SavedState
