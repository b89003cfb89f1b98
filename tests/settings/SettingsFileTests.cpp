// The settings file: read as outside input, written byte for byte as JUCE's
// properties file writes it.
#include "settings/SettingsFile.h"
#include "settings/SettingsFileReading.h"

#include <gtest/gtest.h>

#include <string>

using namespace settings;

namespace
{
    /** What is logged while it lives. */
    struct LogCapture final : juce::Logger
    {
        // Installs itself as JUCE's current logger for its lifetime. The destructor sets no logger
        // at all instead of the previous one, so two captures must not overlap.
        LogCapture()  { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { text << m << "\n"; }
        juce::String text;
    };

    // A temporary folder that is deleted with its contents. Declare it before the stores that
    // write into it, so that they are destroyed first.
    struct Folder
    {
        // createTempFile only picks an unused name; the constructor then makes a directory of it.
        juce::File file = juce::File::createTempFile ("settings-file");
        Folder()  { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    };

    // Fills either kind of store through their common base, so both get the same values in the
    // same order. The texts cover what a writer must escape, and one that starts like XML but does
    // not parse and so must be kept as text.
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
        // A negative delay means that no timer saves the file, so the test decides when it is
        // written.
        o.millisecondsBeforeSaving = -1;
        return o;
    }
}

TEST (SettingsFile, WritesWhatJucesPropertiesFileWritesAndReadsItBack)
{
    Folder folder;
    const auto ours = folder.file.getChildFile ("ours.xml"), theirs = folder.file.getChildFile ("theirs.xml");
    // The inner scope closes both stores before the files are read, so the bytes compared are the
    // final ones.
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
    // The names tell whose reader it is, not whose file: readOurs opens JUCE's file and readTheirs
    // opens ours.
    juce::PropertiesFile readTheirs (ours, jucesOptions());
    EXPECT_TRUE (readOurs.isValidFile());
    EXPECT_EQ (readOurs.getAllProperties(), readTheirs.getAllProperties());
    EXPECT_EQ (readOurs.getValue ("awkward"), readTheirs.getValue ("awkward"));
    auto back = readOurs.getXmlValue ("xml");
    ASSERT_NE (back, nullptr);
    // With false the order of attributes counts as well.
    EXPECT_TRUE (back->isEquivalentTo (&xml, false));
}

TEST (SettingsFile, AHostileFileGivesAnEmptyStoreThatTheNextSaveWritesAnew)
{
    using namespace std::string_literals;
    std::string deep;
    // Opens 30000 nested elements and closes none, a depth that could exhaust the stack of a
    // reader that calls itself for each level.
    for (int i = 0; i < 30000; ++i) deep += "<VALUE>";
    // In order: a processing instruction followed by text, a byte that is not valid UTF-8, the
    // deep nesting, an entity that refers to an endless device, and a well-formed document whose
    // root has the wrong name. Each must be refused without hanging or crashing.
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

        // The refusal must not block later saves: the new value replaces the file's content, and a
        // fresh store reads it.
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
    // Both lack the closing root tag, so neither is well formed.
    const juce::String damaged[] { "<PROPERTIES><VALUE name=\"layout.browserWidth\" val=\"300\"/>",
                                   "<PROPERTIES><VALUE name=\"open.mixer\" val=\"1\"/>" };
    // The same path is damaged twice, so the second copy has to get a name that leaves the first
    // one alone.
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
        // The wildcard also matches names with something between the file name and the ending, so
        // it finds both copies whatever the second is called.
        for (const auto& f : folder.file.findChildFiles (juce::File::findFiles, false, "Settings.xml*.damaged"))
            texts.add (f.loadFileAsString());
        // The order in which files are found is not fixed. Sorted, the texts first differ at
        // layout against open, which gives the order of the damaged array.
        texts.sort (false);
        return texts;
    };
    EXPECT_EQ (kept().joinIntoString ("\n"), juce::StringArray (damaged[0], damaged[1]).joinIntoString ("\n"));

    // A store that read its file writes over it as before.
    SettingsFile store (file, -1);
    store.setValue ("open.browser", true);
    ASSERT_TRUE (store.saveIfNeeded());
    // Still two: a file that was read properly is overwritten without a copy being kept.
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
        // The value does not come back as XML, yet it stays in the store as plain text and
        // survives saving and reading unchanged.
        EXPECT_EQ (store.getXmlValue ("recent"), nullptr);
        ASSERT_TRUE (store.save());
    }
    SettingsFile again (file, -1);
    EXPECT_EQ (again.getValue ("recent"), hostile);
}

TEST (SettingsFile, AValueThatJucesOneLineWriterCannotWriteSetsTheFileAside)
{
    // An element after a text node, its attributes past the wrap length: JUCE's
    // single-line writer wrote its null line end here and crashed start-up.
    const std::string crashing =
        "<PROPERTIES><VALUE name=\"a\"><A>t<B aaaaaaaaaaaaaaaaaaaa=\"1\" bbbbbbbbbbbbbbbbbbbb=\"2\" "
        "cccccccccccccccccccc=\"3\" dd=\"4\"/></A></VALUE></PROPERTIES>";
    // Pins the length of the text, so that an edit which shortens or lengthens it is noticed here.
    ASSERT_EQ (crashing.size(), 143u);
    // Here the element after the text lies one level deeper and has no attributes, so the refusal
    // depends on the shape and not on the wrap length. The harmless value b is not loaded either:
    // the file is refused as a whole.
    const std::string mixedDeeper =
        "<PROPERTIES><VALUE name=\"b\" val=\"1\"/><VALUE name=\"a\"><A><C>x<D/></C></A></VALUE></PROPERTIES>";

    for (const auto& bytes : { crashing, mixedDeeper })
    {
        // A new folder for each round, so the copy gets the plain name without meeting an earlier
        // one.
        Folder folder;
        const auto file = folder.file.getChildFile ("Settings.xml");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        // Must exist before the store, because the message is logged while the store is being
        // constructed.
        LogCapture log;
        SettingsFile store (file, -1);
        EXPECT_FALSE (store.isValidFile());
        EXPECT_EQ (store.getAllProperties().size(), 0) << "the defaults are used";
        EXPECT_TRUE (log.text.contains ("could not be read") && log.text.contains ("set aside as")) << log.text;

        // Set aside at once, as it was; nothing is left in its place.
        const auto aside = file.getSiblingFile ("Settings.xml.damaged");
        // The damaged file has already been moved by the constructor, before anything was saved.
        EXPECT_FALSE (file.exists());
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept));
        EXPECT_EQ (kept.toString().toStdString(), bytes);

        store.setValue ("ui.scale", 2);
        ASSERT_TRUE (store.saveIfNeeded());
        SettingsFile again (file, -1);
        EXPECT_TRUE (again.isValidFile());
        EXPECT_EQ (again.getValue ("ui.scale"), "2");
        EXPECT_TRUE (aside.existsAsFile());
    }

    // Text beside elements that come before it is what a writer may make, and reads.
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    // The same mixture with the text last is accepted, so order decides and not the mixing itself.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"a\"><A><B x=\"1\"/>tail</A></VALUE></PROPERTIES>"));
    SettingsFile store (file, -1);
    EXPECT_TRUE (store.isValidFile());
    EXPECT_EQ (store.getValue ("a"), "<A><B x=\"1\"/>tail</A>");
}

TEST (SettingsFile, AFileOfManyValuesReadsUpToTheLimitAndIsRefusedPastIt)
{
    // Reading once searched the keys read before every value: the limit's
    // worth of values took minutes.
    auto fileOf = [] (const juce::File& f, int values)
    {
        juce::MemoryOutputStream out;
        out << "<PROPERTIES>";
        for (int i = 0; i < values; ++i)
            out << "<VALUE name=\"k" << i << "\" val=\"" << i << "\"/>";
        // Repeats k0, so the file holds one more element than the number passed in, but no
        // additional key.
        out << "<VALUE name=\"k0\" val=\"last\"/></PROPERTIES>";
        return f.replaceWithData (out.getData(), out.getDataSize());
    };

    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    // With the repeated k0 this makes exactly maxValues elements, the most that is accepted. The
    // store then holds maxValues - 1 properties, because k0 counts once.
    ASSERT_TRUE (fileOf (file, reading::maxValues - 1));
    {
        SettingsFile store (file, -1);
        ASSERT_TRUE (store.isValidFile());
        EXPECT_EQ (store.getAllProperties().size(), reading::maxValues - 1);
        EXPECT_EQ (store.getValue ("k0"), "last") << "a key given twice keeps its last value, as JUCE's reader does";
        EXPECT_EQ (store.getValue ("k12345"), "12345");
    }
    // Now there are maxValues + 1 elements but only maxValues different keys, so the refusal shows
    // that elements are counted and not keys. Nothing read up to that point is kept.
    ASSERT_TRUE (fileOf (file, reading::maxValues));
    SettingsFile tooMany (file, -1);
    EXPECT_FALSE (tooMany.isValidFile());
    EXPECT_EQ (tooMany.getAllProperties().size(), 0);
}
