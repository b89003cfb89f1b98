// The reader for outside XML documents: hostile documents are refused with a
// reason (a hang shows as this target's short CTest timeout), and whatever
// JUCE's writer wrote reads back as JUCE's own reader would read it.
#include "platform/SafeXml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace platform;

namespace
{
    // nested (2) gives <a><a></a></a>: depth and element count both equal levels, so the same text
    // serves the nesting limit and the element limit.
    std::string nested (int levels)
    {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<a>";
        for (int i = 0; i < levels; ++i) s += "</a>";
        return s;
    }

    // e0 is three characters long, and each of e1 to e9 names the one before it ten times, so
    // expanding &e9; would give 3 x 10^9 characters from a document of a few hundred bytes. The
    // refusal has to come at the document type, before anything is expanded.
    std::string entityBomb()
    {
        std::string s = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"lol\">";
        for (int i = 1; i < 10; ++i)
        {
            s += "<!ENTITY e" + std::to_string (i) + " \"";
            for (int k = 0; k < 10; ++k)
                s += "&e" + std::to_string (i - 1) + ";";
            s += "\">";
        }
        return s + "]><r>&e9;</r>";
    }

    // The names differ (a0, a1, ...) because XML forbids the same attribute twice: a refusal must
    // come from the count and not from a duplicate.
    std::string manyAttributes (int count)
    {
        std::string s = "<r";
        for (int i = 0; i < count; ++i)
            s += " a" + std::to_string (i) + "=\"1\"";
        return s + "/>";
    }

    // The root's name counts as well: count children make count + 1 different names. That is why
    // defaultMaxNames children are refused and one fewer is accepted.
    std::string manyNames (int count)
    {
        std::string s = "<r>";
        for (int i = 0; i < count; ++i)
            s += "<n" + std::to_string (i) + "/>";
        return s + "</r>";
    }

    struct Hostile
    {
        const char* name;
        // A std::string and not a char pointer, because its length is kept apart from the content
        // and a NUL byte can stand in the middle.
        std::string bytes;
        const char* reason;   // a word the refusal names
    };

    std::vector<Hostile> hostileDocuments()
    {
        using namespace std::string_literals;
        // The s suffix keeps the bytes after a NUL, where a plain literal would be cut short. In
        // the binary rows the number before the dot is the size in bytes, and each character after
        // it carries 6 bits: "4.AAAAA" has 30 bits, three whole bytes, but claims four. The 1001
        // attributes are a fixed number, so that row relies on the limit staying below it.
        return {
            { "instruction in content (JUCE loops forever)", "<TOLVA_PROJECT><EDIT/><UI><?x?>t</UI></TOLVA_PROJECT>", "processing" },
            { "instruction in a preset", "<TOLVA_PRESET><?x?>t</TOLVA_PRESET>", "processing" },
            { "truncated multi-byte character", "<5\xfa"s, "UTF-8" },
            { "bytes not UTF-8 in a chunk", "<ValhallaVintageVerb\xfa"s, "UTF-8" },
            { "30000 nested elements", nested (30000), "nested" },
            { "entity bomb", entityBomb(), "document type" },
            { "outside entity naming /dev/zero", "<!DOCTYPE r [<!ENTITY z SYSTEM \"file:///dev/zero\">]><r>&z;</r>", "document type" },
            { "outside document type", "<!DOCTYPE r SYSTEM \"/dev/zero\"><r/>", "document type" },
            { "undeclared entity", "<r>&z;</r>", "entity" },
            { "overlong form of '<'", "<r>\xc0\xbc</r>"s, "UTF-8" },
            { "surrogate", "<r>\xed\xa0\x80</r>"s, "UTF-8" },
            { "NUL byte", "<r>\0</r>"s, "line 1" },
            { "unclosed element", "<r><a></r>", "mismatched" },
            { "too many attributes", manyAttributes (1001), "attributes" },
            { "too many names", manyNames (SafeXml::Limits::defaultMaxNames), "names" },
            { "empty", "", "line 1" },
            { "binary attribute of a negative size", "<r base64:b=\"-1782434589.AAAA\"/>", "binary" },
            { "binary attribute of 4 GB in four characters", "<r base64:b=\"4000000000.AAAA\"/>", "binary" },
            { "binary attribute one byte larger than its data", "<r base64:b=\"4.AAAAA\"/>", "binary" },
        };
    }
}

TEST (SafeXml, RefusesEveryHostileDocumentWithAReason)
{
    for (const auto& h : hostileDocuments())
    {
        SCOPED_TRACE (h.name);
        // Both ways in are tried, to an element and to a tree, and must refuse for the same
        // reason. Pointer and size are passed so that a NUL byte does not end the text.
        const auto element = SafeXml::parse (h.bytes.data(), h.bytes.size());
        EXPECT_EQ (element.element, nullptr);
        // A refusal for some other reason fails here, so a row cannot pass by tripping over a
        // different rule than the one it is meant for.
        EXPECT_TRUE (element.error.contains (h.reason)) << element.error;

        const auto tree = SafeXml::parseTree (h.bytes.data(), h.bytes.size());
        EXPECT_FALSE (tree.tree.isValid());
        EXPECT_TRUE (tree.error.contains (h.reason)) << tree.error;
    }
}

TEST (SafeXml, SizeAndNestingLimitsAreExactAndSetPerCall)
{
    // 3 + 1000 + 4 = 1007 bytes: a limit of 1007 accepts the document and 1006 refuses it.
    const std::string doc = "<r>" + std::string (1000, 'x') + "</r>";
    const auto atLimit = SafeXml::Limits().withMaxBytes (doc.size());
    EXPECT_TRUE (SafeXml::parse (doc.data(), doc.size(), atLimit));
    const auto over = SafeXml::parse (doc.data(), doc.size(), SafeXml::Limits().withMaxBytes (doc.size() - 1));
    EXPECT_FALSE (over);
    EXPECT_TRUE (over.error.contains ("larger than")) << over.error;

    const auto deepest = nested (SafeXml::Limits::defaultMaxDepth);
    const auto tooDeep = nested (SafeXml::Limits::defaultMaxDepth + 1);
    EXPECT_TRUE (SafeXml::parseTree (deepest.data(), deepest.size()));
    EXPECT_FALSE (SafeXml::parseTree (tooDeep.data(), tooDeep.size()));
    // The two calls to nested make two separate strings with the same content; both live until the
    // whole expression ends, so the pointer stays valid during the parse.
    EXPECT_FALSE (SafeXml::parse (nested (11).data(), nested (11).size(), SafeXml::Limits().withMaxDepth (10)));

    const auto attributes = manyAttributes (SafeXml::Limits::defaultMaxAttributes);
    // With the root's own name this makes exactly defaultMaxNames names, the most that is
    // accepted.
    const auto names = manyNames (SafeXml::Limits::defaultMaxNames - 1);
    EXPECT_TRUE (SafeXml::parse (attributes.data(), attributes.size()));

    auto fewElements = SafeXml::Limits();
    fewElements.maxElements = 10;
    EXPECT_TRUE (SafeXml::parseTree (nested (10).data(), nested (10).size(), fewElements));
    // Eleven elements are also eleven levels, so the message is checked below to show that the
    // count was the cause and not the nesting.
    const auto tooMany = SafeXml::parseTree (nested (11).data(), nested (11).size(), fewElements);
    EXPECT_FALSE (tooMany);
    EXPECT_TRUE (tooMany.error.contains ("more than 10 elements")) << tooMany.error;
    EXPECT_TRUE (SafeXml::parse (names.data(), names.size()));
}

TEST (SafeXml, FilesAreReadOnlyWhenPlainAndWithinTheLimit)
{
    juce::TemporaryFile temp (".xml");
    const std::string doc = "<r a=\"1\"/>";
    ASSERT_TRUE (temp.getFile().replaceWithData (doc.data(), doc.size()));
    EXPECT_TRUE (SafeXml::parseFile (temp.getFile()));
    EXPECT_TRUE (SafeXml::parseTreeFromFile (temp.getFile()));

    // The file holds the 10 bytes of doc unchanged, so a limit of 9 is one too few.
    const auto small = SafeXml::parseFile (temp.getFile(), SafeXml::Limits().withMaxBytes (doc.size() - 1));
    EXPECT_FALSE (small);
    EXPECT_TRUE (small.error.contains ("larger than")) << small.error;

    // A device never ends: it is not read at all.
    const auto zero = SafeXml::parseFile (juce::File ("/dev/zero"));
    EXPECT_FALSE (zero);
    EXPECT_EQ (zero.error, "not a plain file");
    EXPECT_FALSE (SafeXml::parseFile (temp.getFile().getSiblingFile ("no such file.xml")));
    EXPECT_FALSE (SafeXml::parseFile (temp.getFile().getParentDirectory()));
}

TEST (SafeXml, Utf8IsCheckedStrictly)
{
    using namespace std::string_literals;
    // The overlong rows spell U+007F in two bytes and U+003F in three, where one would do. The
    // surrogate is U+DC00. In the last row 0xC3 opens a two-byte character, but "(" is not a
    // continuation byte.
    const std::pair<std::string, bool> cases[] {
        { "plain", true }, { "", true }, { "\xc3\xa9", true }, { "\xe2\x82\xac", true }, { "\xf0\x9d\x84\x9e", true },
        { "\xf4\x8f\xbf\xbf", true },                         // U+10FFFF
        { "\xf4\x90\x80\x80", false },                        // above U+10FFFF
        { "\xc3", false }, { "\xe2\x82", false },             // cut short
        { "\xc1\xbf", false }, { "\xe0\x80\xbf", false },     // overlong
        { "\xed\xb0\x80", false },                            // surrogate
        { "\x80", false }, { "\xfa", false }, { "\xff", false },
        { "a\xc3(", false },
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ (SafeXml::isValidUtf8 (bytes.data(), bytes.size()), valid) << juce::String::toHexString (bytes.data(), (int) bytes.size());
}

namespace
{
    // A tree with the values that are hard to carry through XML; the round trip and the conversion
    // tests both use it.
    juce::ValueTree sampleTree()
    {
        juce::ValueTree root ("ROOT");
        root.setProperty ("name", juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9d\x84\x9e <&> \"quoted\""), nullptr);
        // Tabs and line ends must be written as character references: standing raw in an
        // attribute, XML's rules would have a reader turn them into spaces.
        root.setProperty ("controls", juce::String ("bell\x07 tab\t line\nreturn\r esc\x1b unit\x1f"), nullptr);
        // Characters XML forbids, which JUCE's strings can hold all the same.
        root.setProperty ("nonCharacters", juce::String::charToString (0xfffe) + juce::String::charToString (0xffff)
                                               + juce::String::charToString (0xd800) + "x" + juce::String::charToString (0xdfff), nullptr);
        // 0.125 is a power of two, so its decimal text is exact and reading it back cannot round.
        root.setProperty ("number", 0.125, nullptr);
        // The length is given because the first byte is zero. JUCE writes such a block as a
        // base64: attribute, the same form the hostile binary rows abuse.
        root.setProperty ("blob", juce::var (juce::MemoryBlock ("\x00\x01\x02zz", 5)), nullptr);
        for (int i = 0; i < 3; ++i)
        {
            juce::ValueTree child ("CHILD");
            child.setProperty ("index", i, nullptr);
            child.appendChild (juce::ValueTree ("LEAF").setProperty ("x", "y", nullptr), nullptr);
            root.appendChild (child, nullptr);
        }
        return root;
    }
}

TEST (SafeXml, WhatJucesWriterWroteReadsBackAsJucesReaderReadsIt)
{
    const auto tree = sampleTree();
    const auto text = tree.createXml()->toString();

    const auto read = SafeXml::parseTree (text);
    ASSERT_TRUE (read) << read.error;
    EXPECT_TRUE (read.tree.isEquivalentTo (tree)) << read.tree.toXmlString();
    EXPECT_EQ (read.tree.createXml()->toString(), text) << "written again byte for byte";

    // Text we made ourselves, so JUCE's reader may read it for comparison.
    const juce::String withText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a comment -->\n"
                                  "<DOC a=\"1&#10;2\">\n  <P>Some &amp; text<!-- inner --> more</P>\n"
                                  "  <Q><![CDATA[ <raw> ]]></Q>\n  <E/>\n  text at the end &#1;\n</DOC>\n";
    // The second document has things a tree's XML lacks: text on both sides of a comment, a CDATA
    // section and text after the last child.
    for (const auto& doc : { text, withText })
    {
        const auto ours = SafeXml::parse (doc);
        ASSERT_TRUE (ours) << ours.error;
        const auto theirs = juce::parseXML (doc);
        ASSERT_NE (theirs, nullptr);
        // false means that the order of attributes counts too.
        EXPECT_TRUE (ours.element->isEquivalentTo (theirs.get(), false));
        EXPECT_EQ (ours.element->toString(), theirs->toString());
    }
}

TEST (SafeXml, ConversionsBetweenElementsAndTreesMatchJucesWithoutRecursion)
{
    const auto tree = sampleTree();
    const auto xml = tree.createXml();

    // JUCE's own conversion is the yardstick in both directions.
    EXPECT_TRUE (SafeXml::toValueTree (*xml).isEquivalentTo (juce::ValueTree::fromXml (*xml)));
    EXPECT_EQ (SafeXml::toXml (tree)->toString(), xml->toString());

    // Deeper than any document may be: the conversions still walk it. (Built
    // and freed in steps JUCE's own recursion can take on the normal stack.)
    juce::ValueTree deep ("D");
    // A ValueTree is a handle to a shared node, so appending through tip grows the tree that deep
    // holds.
    auto tip = deep;
    for (int i = 0; i < 3 * SafeXml::Limits::defaultMaxDepth; ++i)
    {
        juce::ValueTree next ("D");
        tip.appendChild (next, nullptr);
        tip = next;
    }
    // Marks the lowest node: a conversion that stopped early would lose this property and fail the
    // comparisons below.
    tip.setProperty ("bottom", true, nullptr);

    // The loop adds 3 x defaultMaxDepth nodes below the root, hence the + 1. The second argument
    // lifts the counting limit far above that; without it, counting ends one past the default,
    // which is enough to tell that a tree is too deep.
    EXPECT_EQ (SafeXml::depthOf (deep, 1 << 30), 3 * SafeXml::Limits::defaultMaxDepth + 1);
    EXPECT_EQ (SafeXml::depthOf (deep), SafeXml::Limits::defaultMaxDepth + 1) << "stops counting at the limit";
    const auto deepXml = SafeXml::toXml (deep);
    EXPECT_EQ (deepXml->toString(), deep.createXml()->toString());
    EXPECT_TRUE (SafeXml::toValueTree (*deepXml).isEquivalentTo (deep));
}

TEST (SafeXml, TheDeepestDocumentAllowedIsHandledByJucesRecursiveCodeOnASmallStack)
{
    // The nesting limit is chosen so that JUCE's recursive writer, copy and
    // destructors cope on a stack a sixteenth of the size our threads get.
    struct Worker : juce::Thread
    {
        Worker() : juce::Thread ("deep document", 512 * 1024) {}
        void run() override
        {
            const auto doc = nested (SafeXml::Limits::defaultMaxDepth);
            auto element = SafeXml::parse (doc.data(), doc.size());
            auto tree = SafeXml::parseTree (doc.data(), doc.size());
            // Leaves done false, so a refused document shows up as a failure in the test's thread.
            if (! element || ! tree)
                return;
            // The copy, the writing and fromXml recurse once per level, and so do the destructors
            // when run() ends, all on this small stack. Running out of it would end the whole test
            // process and not just fail a check.
            const auto copy = tree.tree.createCopy();
            const auto written = copy.createXml()->toString();
            const auto again = juce::ValueTree::fromXml (*element.element);
            done = written.length() > 0 && again.isEquivalentTo (tree.tree);
        }
        // Set by the worker and read by the test's thread, hence atomic.
        std::atomic<bool> done { false };
    } worker;

    ASSERT_TRUE (worker.startThread());
    // -1 waits without a time limit, so the worker object cannot be destroyed while its thread is
    // still running.
    ASSERT_TRUE (worker.waitForThreadToExit (-1));
    EXPECT_TRUE (worker.done);
}
