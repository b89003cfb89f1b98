#include "settings/SettingsFile.h"

#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"

#include <vector>

namespace settings
{

namespace SafeXml = platform::SafeXml;

namespace
{
    // The names of JUCE's properties layout.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";
}

//==============================================================================
SettingsFile::SettingsFile (const juce::File& f, int millisecondsBeforeSaving)
    : juce::PropertySet (false), file (f), saveDelayMs (millisecondsBeforeSaving)
{
    reload();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

bool SettingsFile::reload()
{
    const juce::ScopedLock sl (getLock());
    getAllProperties().clear();
    loadedOk = true;
    readProblem.clear();

    if (! file.exists())
        return true;

    std::map<juce::String, juce::String> values;
    readProblem = readValues (values);
    if (readProblem.isNotEmpty())
    {
        setAside();
        return false;
    }

    // One sorted insertion: setting the values one by one searches the keys
    // set before each, which made reading a large file quadratic.
    getAllProperties().addMap (values);
    return true;
}

juce::String SettingsFile::readValues (std::map<juce::String, juce::String>& values) const
{
    auto read = SafeXml::parseFile (file, SafeXml::Limits().withMaxBytes (maxFileBytes));
    if (! read)
        return read.error;
    if (! read.element->hasTagName (fileTag))
        return "not a settings file";

    int count = 0;
    for (auto* e : read.element->getChildWithTagNameIterator (valueTag))
    {
        if (++count > maxValues)
            return "more than " + juce::String (maxValues) + " values";

        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        // As juce::PropertiesFile reads them: a value held as an element is
        // kept as that element's text, in JUCE's single-line form.
        if (auto* held = e->getFirstChildElement())
        {
            if (! writesAsOneLine (*held))
                return "the value \"" + name + "\" is not one a settings file holds";
            values[name] = held->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }
        else
        {
            values[name] = e->getStringAttribute (valueAttribute);
        }
    }
    return {};
}

bool SettingsFile::writesAsOneLine (const juce::XmlElement& top)
{
    // JUCE's single-line writer gives an element that follows a text node an
    // indentation of its own and then writes its (null) line ends: it crashes.
    // No writer of settings puts an element after text; a file that does is
    // damaged, and its elements are never handed to that writer. Walked with a
    // stack of our own, since the tree comes from outside.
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

void SettingsFile::setAside()
{
    loadedOk = false;

    // Moved aside now, never written over: the settings in it can still be
    // recovered by hand. When it cannot be moved, the next save tries again
    // and writes nothing until it can.
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (true);
    const bool moved = file.moveFileTo (aside);
    readProblem = file.getFullPathName() + " could not be read (" + readProblem + "); "
                  + (moved ? "it was set aside as " + aside.getFullPathName() : juce::String ("it is kept as it is"))
                  + " and the default settings are used.";
    juce::Logger::writeToLog ("settings: " + readProblem);
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

void SettingsFile::setNeedsToBeSaved (bool needed)
{
    const juce::ScopedLock sl (getLock());
    needsWriting = needed;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();
    return write();
}

bool SettingsFile::writeWithoutTimer()
{
    const juce::ScopedLock sl (getLock());
    return write();
}

bool SettingsFile::write()
{
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // The document juce::PropertiesFile writes: a value that reads as XML is
    // kept as an element, any other as an attribute.
    juce::XmlElement root (fileTag);
    const auto& all = getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = root.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, all.getAllKeys()[i]);

        if (auto value = SafeXml::parse (all.getAllValues()[i], SafeXml::Limits().withMaxBytes (maxFileBytes)))
            e->addChildElement (value.element.release());
        else
            e->setAttribute (valueAttribute, all.getAllValues()[i]);
    }

    // A file that could not be read is moved aside, never written over: the
    // settings in it can still be recovered by hand. When it cannot be moved,
    // nothing is written.
    if (! loadedOk && file.existsAsFile()
        && ! file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (true)))
        return false;

    // Renamed over the old file, never after deleting it: a failed write keeps
    // the settings the user had.
    if (! platform::SafeFileWriter::writeXml (file, root))
        return false;

    needsWriting = false;
    loadedOk = true;
    return true;
}

std::unique_ptr<juce::XmlElement> SettingsFile::getXmlValue (juce::StringRef keyName) const
{
    return SafeXml::parse (getValue (keyName), SafeXml::Limits().withMaxBytes (maxFileBytes)).element;
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (saveDelayMs > 0)
        startTimer (saveDelayMs);
    else if (saveDelayMs == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

} // namespace settings
