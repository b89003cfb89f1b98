// The settings file: read as outside input, written byte for byte as JUCE's
// properties file writes it.
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace settings;

namespace
{
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("settings-file");
        Folder()  { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    };

    void fill (juce::PropertySet& p, const juce::XmlElement& xml)
    {
        p.setValue ("plain", "some text");
        p.setValue ("number", 2.5);
        p.setValue ("awkward", juce::String ("quotes \" and <tags> & a bell \x07, a tab\t, a line\nend"));
        p.setValue ("looksLikeXml", "<not closed");
        p.setValue ("xml", &xml);
    }

    juce::XmlElement sampleXml()
    {
        juce::XmlElement xml ("KNOWNPLUGINS");
        auto* e = xml.createNewChildElement ("PLUGIN");
        e->setAttribute ("name", juce::String::fromUTF8 ("Caf\xc3\xa9"));
        e->setAttribute ("file", "/some/where.vst3");
        return xml;
    }

    juce::PropertiesFile::Options jucesOptions()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Settings";
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1;
        return o;
    }
}

TEST (SettingsFile, WritesWhatJucesPropertiesFileWritesAndReadsItBack)
{
    Folder folder;
    const auto ours = folder.file.getChildFile ("ours.xml"), theirs = folder.file.getChildFile ("theirs.xml");
    const auto xml = sampleXml();
    {
        SettingsFile store (ours, -1);
        fill (store, xml);
        ASSERT_TRUE (store.save());
        juce::PropertiesFile juces (theirs, jucesOptions());
        fill (juces, xml);
        ASSERT_TRUE (juces.save());
    }
    juce::MemoryBlock ourBytes, theirBytes;
    ASSERT_TRUE (ours.loadFileAsData (ourBytes) && theirs.loadFileAsData (theirBytes));
    ASSERT_TRUE (ourBytes == theirBytes) << ours.loadFileAsString() << "\n" << theirs.loadFileAsString();

    // Each reads what the other wrote to the same values.
    SettingsFile readOurs (theirs, -1);
    juce::PropertiesFile readTheirs (ours, jucesOptions());
    EXPECT_TRUE (readOurs.isValidFile());
    EXPECT_EQ (readOurs.getAllProperties(), readTheirs.getAllProperties());
    EXPECT_EQ (readOurs.getValue ("awkward"), readTheirs.getValue ("awkward"));
    auto back = readOurs.getXmlValue ("xml");
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->isEquivalentTo (&xml, false));
}

TEST (SettingsFile, AHostileFileGivesAnEmptyStoreThatTheNextSaveWritesAnew)
{
    using namespace std::string_literals;
    std::string deep;
    for (int i = 0; i < 30000; ++i) deep += "<VALUE>";
    const std::string cases[] {
        "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><?x?>t</PROPERTIES>",
        "<5\xfa"s,
        "<PROPERTIES>" + deep,
        "<!DOCTYPE PROPERTIES [<!ENTITY z SYSTEM \"/dev/zero\">]><PROPERTIES><VALUE name=\"a\" val=\"&z;\"/></PROPERTIES>",
        "<OTHER><VALUE name=\"a\" val=\"1\"/></OTHER>",
    };

    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    for (const auto& bytes : cases)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        SettingsFile store (file, -1);
        EXPECT_FALSE (store.isValidFile());
        EXPECT_EQ (store.getAllProperties().size(), 0);

        store.setValue ("ui.scale", 1.25);
        ASSERT_TRUE (store.saveIfNeeded());
        SettingsFile again (file, -1);
        EXPECT_TRUE (again.isValidFile());
        EXPECT_EQ (again.getValue ("ui.scale"), "1.25");
    }
}

TEST (SettingsFile, AFileThatCannotBeReadIsKeptBesideTheNewOne)
{
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    const juce::String damaged[] { "<PROPERTIES><VALUE name=\"layout.browserWidth\" val=\"300\"/>",
                                   "<PROPERTIES><VALUE name=\"open.mixer\" val=\"1\"/>" };
    for (const auto& text : damaged)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        SettingsFile store (file, -1);
        ASSERT_FALSE (store.isValidFile());
        store.setValue ("open.browser", false);
        ASSERT_TRUE (store.saveIfNeeded());
        EXPECT_TRUE (SettingsFile (file, -1).isValidFile());
    }

    // Each damaged file is kept as it was, the second beside the first.
    auto kept = [&]
    {
        juce::StringArray texts;
        for (const auto& f : folder.file.findChildFiles (juce::File::findFiles, false, "Settings.xml*.damaged"))
            texts.add (f.loadFileAsString());
        texts.sort (false);
        return texts;
    };
    EXPECT_EQ (kept().joinIntoString ("\n"), juce::StringArray (damaged[0], damaged[1]).joinIntoString ("\n"));

    // A store that read its file writes over it as before.
    SettingsFile store (file, -1);
    store.setValue ("open.browser", true);
    ASSERT_TRUE (store.saveIfNeeded());
    EXPECT_EQ (kept().size(), 2);
}

TEST (SettingsFile, AValueHoldingHostileXmlIsSavedAsTextAndNeverParsedByJuce)
{
    // juce::PropertiesFile parses every value with JUCE's reader while saving,
    // and this one would keep that reader looping forever.
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    const juce::String hostile = "<UI><?x?>t</UI>";
    {
        SettingsFile store (file, -1);
        store.setValue ("recent", hostile);
        EXPECT_EQ (store.getXmlValue ("recent"), nullptr);
        ASSERT_TRUE (store.save());
    }
    SettingsFile again (file, -1);
    EXPECT_EQ (again.getValue ("recent"), hostile);
}
