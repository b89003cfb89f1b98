// The engine's property storage: its Settings.xml in the folder it is given,
// XML values kept as elements and read back.
#include "engine/util/PropertyStorage.h"

#include <gtest/gtest.h>

using namespace engine;

namespace
{
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("property-storage");
        Folder()  { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    };

    juce::XmlElement sampleXml()
    {
        juce::XmlElement xml ("KNOWNPLUGINS");
        auto* e = xml.createNewChildElement ("PLUGIN");
        e->setAttribute ("name", juce::String::fromUTF8 ("Caf\xc3\xa9"));
        e->setAttribute ("file", "/some/where.vst3");
        return xml;
    }
}

TEST (PropertyStorage, KeepsItsSettingsInTheStore)
{
    Folder folder;
    {
        PropertyStorage storage ("Tests", folder.file);
        storage.setXmlProperty ("list", sampleXml());
        storage.setProperty ("key", 3);
    }
    PropertyStorage storage ("Tests", folder.file);
    EXPECT_EQ ((int) storage.getProperty ("key"), 3);
    auto xml = storage.getXmlProperty ("list");
    ASSERT_NE (xml, nullptr);
    const auto expected = sampleXml();
    EXPECT_TRUE (xml->isEquivalentTo (&expected, false));
    EXPECT_EQ (storage.getPropertiesFile().getFile(), folder.file.getChildFile ("Settings.xml"));
}
