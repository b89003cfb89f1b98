#include "settings/SettingsFileReading.h"

#include "platform/SafeXml.h"

#include <vector>

namespace settings::reading
{
namespace
{
    // The names of JUCE's properties layout.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    /** False for an element JUCE's single-line writer cannot write. That writer
        gives an element that follows a text node an indentation of its own and
        then writes its (null) line ends: it crashes. No writer of settings puts
        an element after text; a file that does is damaged, and its elements
        are never handed to that writer. Walked with a stack of our own, since
        the tree comes from outside. */
    bool writesAsOneLine (const juce::XmlElement& top)
    {
        std::vector<const juce::XmlElement*> pending { &top };
        while (! pending.empty())
        {
            const auto* e = pending.back();
            pending.pop_back();
            bool afterText = false;
            for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            {
                if (child->isTextElement())
                {
                    afterText = true;
                    continue;
                }
                if (afterText)
                    return false;
                pending.push_back (child);
            }
        }
        return true;
    }
}

Values readValues (const juce::File& file, std::size_t maxBytes)
{
    Values out;
    auto read = platform::SafeXml::parseFile (file, platform::SafeXml::Limits().withMaxBytes (maxBytes));
    if (! read)
    {
        out.problem = read.error;
        return out;
    }
    if (! read.element->hasTagName (fileTag))
    {
        out.problem = "not a settings file";
        return out;
    }

    int count = 0;
    for (auto* e : read.element->getChildWithTagNameIterator (valueTag))
    {
        if (++count > maxValues)
        {
            out = { {}, "more than " + juce::String (maxValues) + " values" };
            return out;
        }

        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        // As juce::PropertiesFile reads them: a value held as an element is
        // kept as that element's text, in JUCE's single-line form.
        if (auto* held = e->getFirstChildElement())
        {
            if (! writesAsOneLine (*held))
            {
                out = { {}, "the value \"" + name + "\" is not one a settings file holds" };
                return out;
            }
            out.values[name] = held->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }
        else
        {
            out.values[name] = e->getStringAttribute (valueAttribute);
        }
    }
    return out;
}

juce::String setAside (const juce::File& file, const juce::String& problem)
{
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (true);
    const bool moved = file.moveFileTo (aside);
    const auto message = file.getFullPathName() + " could not be read (" + problem + "); "
                         + (moved ? "it was set aside as " + aside.getFullPathName() : juce::String ("it is kept as it is"))
                         + " and the default settings are used.";
    juce::Logger::writeToLog ("settings: " + message);
    return message;
}

} // namespace settings::reading
