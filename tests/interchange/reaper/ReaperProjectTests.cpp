/*
 * Tests the reader of REAPER project text from the smallest piece up: splitting a line into
 * tokens, reading numbers, building the tree of nodes, querying it, and loading it from disk. A
 * node keeps lines and sub-blocks in one ordered item list, and queries look values up by key.
 * Text without a leading project block is refused with a message, while damage inside a project
 * still gives a tree and is counted in a ReadReport. The parse and refusal helpers serve those two
 * outcomes.
 */
#include "interchange/reaper/ReaperProject.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    using namespace ReaperProject;

    // A null root is reported here with the parser's message but does not stop the test; it still
    // reaches the caller.
    NodePtr parse (const juce::String& text, ReadReport* report = nullptr)
    {
        juce::String error;
        auto root = parseText (text, error, report);
        EXPECT_TRUE (root != nullptr) << error;
        return root;
    }

    // The counterpart of parse: expects no tree and hands back the message for comparison.
    juce::String refusal (const juce::String& text)
    {
        juce::String error;
        EXPECT_EQ (parseText (text, error), nullptr);
        return error;
    }

    // A project touching every block the import reads, nested two folders deep.
    const char* const fullProject = R"rpp(<REAPER_PROJECT 0.1 "6.80/linux-x86_64" 1700000000
  TEMPO 98.5 3 4
  MARKER 1 12.5 "Verse one" 0 0 1
  MARKER 2 30 "" 1 0 1
  <MASTERFXLIST
    <VST "VST: ReaEQ (Cockos)" reaeq.dll 0 "" 1919247729<56535472656571726561657100000000> ""
      cWVyZe5e7f4EAAAAAQAAAAAAAAACAAAAAAAAAAQAAAAAAAAACAAAAAAAAAACAAAAAQAAAAAAAAACAAAAAAAAAAQAAAAAAAAACAAAAAAAAAA==
    >
  >
  <TRACK {11111111-2222-3333-4444-555555555555}
    NAME "Drums bus"
    ISBUS 1 1
    VOLPAN 0.5 -0.2 1
    <VOLENV2
      PT 0 1 0
      PT 1.5 0.5 5 1
    >
  >
  <TRACK
    NAME 'Kick "in"'
    ISBUS 0 0
    AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''
    <ITEM
      POSITION 2.25
      <SOURCE WAVE
        FILE "C:\Users\me\My Samples\kick 01.wav"
      >
    >
  >
>
)rpp";
}

TEST (ReaperProjectTokenise, TableOfLines)
{
    struct Case { const char* line; juce::StringArray expected; };
    // A quote opened at the start of a token ends at the next mark of the same kind, and whatever
    // follows starts a new token. So X "a"""b" reads as a, then an empty token, then the plain
    // token b". The umlaut literal is split to keep the e out of the hex escape.
    const Case cases[] {
        { "NAME Guitar",                       { "NAME", "Guitar" } },
        { "   spaced\t\tout   ",               { "spaced", "out" } },
        { "NAME \"two words\"",                { "NAME", "two words" } },
        { "EMPTY \"\" after",                  { "EMPTY", "", "after" } },
        { "X \"a\"\"b\"",                      { "X", "a", "b" } },            // doubled quotes do not escape
        { "X \"a\"\"\"b\"",                    { "X", "a", "", "b\"" } },
        { "X \"say \"\"hi\"\" there\"",           { "X", "say ", "hi", " there" } },
        { "X 'say \"hi\"'",                    { "X", "say \"hi\"" } },
        { "X `it's`",                          { "X", "it's" } },
        { "X \"open to the end",               { "X", "open to the end" } },
        { "X \"q\"next",                       { "X", "q", "next" } },         // no blank needed after a quote
        { "X mid\"dle",                        { "X", "mid\"dle" } },          // quotes inside a plain token are plain
        { "FILE \"C:\\My Dir\\a b.wav\"",      { "FILE", "C:\\My Dir\\a b.wav" } },
        { "NAME \"Gr\xc3\xbc\xc3\x9f" "e\"",   { "NAME", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e") } },
        { "",                                  {} },
    };

    // Joining with a bar keeps empty tokens visible: EMPTY "" after becomes EMPTY||after.
    for (auto& c : cases)
        EXPECT_EQ (tokenise (juce::String::fromUTF8 (c.line)).joinIntoString ("|"), c.expected.joinIntoString ("|")) << c.line;
}

TEST (ReaperProjectNumbers, LeadingNumberOrZeroAndAlwaysFinite)
{
    struct Case { const char* text; double value; };
    // Reading stops at the first character that cannot continue the number: 0x10 gives 0, and an
    // exponent without digits is dropped, so 2e+ is 2. A value too large for a double becomes 0,
    // not infinity.
    const Case cases[] {
        { "0.5", 0.5 }, { "-0.2", -0.2 }, { "+3", 3.0 }, { "12abc", 12.0 }, { ".25", 0.25 },
        { "5.", 5.0 }, { "1e3", 1000.0 }, { "2e", 2.0 }, { "2e+", 2.0 }, { "-1.5E-1x", -0.15 },
        { "", 0.0 }, { "abc", 0.0 }, { "-", 0.0 }, { ".", 0.0 }, { "inf", 0.0 }, { "nan", 0.0 },
        { "0x10", 0.0 }, { "1e999999", 0.0 }, { "-1e400", 0.0 },
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (toDouble (c.text), c.value) << c.text;

    // 400 digits do not fit a double; 300 do.
    EXPECT_EQ (toDouble (juce::String::repeatedString ("9", 400)), 0.0);
    // The upper neighbour of the limit case: 300 nines are just under 1e300, well inside the range
    // of about 1.8e308.
    EXPECT_GT (toDouble (juce::String::repeatedString ("9", 300)), 1.0e299);
}

TEST (ReaperProjectNumbers, IntegersSaturate)
{
    struct Case { const char* text; int value; };
    // Fractions are cut off, so 3.9 gives 3. 2147483648 is one past the largest int and stops
    // there instead of wrapping to a negative number, while -2147483648 still fits exactly.
    const Case cases[] {
        { "42", 42 }, { "-7", -7 }, { "3.9", 3 }, { "12x", 12 }, { "x", 0 }, { "", 0 },
        { "2147483647", std::numeric_limits<int>::max() },
        { "2147483648", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "-99999999999999999999999999", std::numeric_limits<int>::min() },
        { "99999999999999999999999999999999999999", std::numeric_limits<int>::max() },
    };
    for (auto& c : cases)
        EXPECT_EQ (toInt (c.text), c.value) << c.text;
}

TEST (ReaperProjectReader, BuildsTheTreeInFileOrder)
{
    ReadReport report;
    auto root = parse (fullProject, &report);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (report.isClean()) << report.describe().joinIntoString (" ");

    EXPECT_EQ (root->name, "REAPER_PROJECT");
    EXPECT_EQ (root->params, (juce::StringArray { "0.1", "6.80/linux-x86_64", "1700000000" }));
    // Value indexes in the typed getters start after the key, so 0 is the tempo itself. The tokens
    // of a line do include the key.
    EXPECT_DOUBLE_EQ (root->getDouble ("TEMPO", 0, 120.0), 98.5);

    // Lines and blocks interleaved as written.
    juce::StringArray order;
    // Blocks get a < in front, which tells them from lines of the same name in the comparison.
    for (auto& item : root->items)
        order.add (item.isLine() ? item.tokens[0] : "<" + item.child->name);
    EXPECT_EQ (order, (juce::StringArray { "TEMPO", "MARKER", "MARKER", "<MASTERFXLIST", "<TRACK", "<TRACK" }));

    auto tracks = root->getChildren ("TRACK");
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (tracks[0]->params, (juce::StringArray { "{11111111-2222-3333-4444-555555555555}" }));
    // A track without an id has an empty parameter list, not one empty string.
    EXPECT_TRUE (tracks[1]->params.isEmpty());
    EXPECT_EQ (tracks[1]->getString ("NAME", 0, {}), "Kick \"in\"");

    auto env = tracks[0]->getChild ("VOLENV2");
    ASSERT_NE (env, nullptr);
    ASSERT_EQ (env->items.size(), 2u);
    EXPECT_EQ (env->items[1].tokens, (juce::StringArray { "PT", "1.5", "0.5", "5", "1" }));
    // The first point line is PT 0 1 0 with the key at index 0, so index 1 is its time 0; the
    // second line would give 1.5.
    EXPECT_EQ (env->getLine ("PT")[1], "0");   // only the first line of a key is seen

    auto vst = root->getChild ("MASTERFXLIST")->getChild ("VST");
    ASSERT_NE (vst, nullptr);
    EXPECT_EQ (vst->params[0], "VST: ReaEQ (Cockos)");
    EXPECT_EQ (vst->params[1], "reaeq.dll");
    // Quoted empty parameters keep their place. If they were dropped, the id would slide from
    // index 4 to 3.
    EXPECT_EQ (vst->params[3], "");
    EXPECT_EQ (vst->params[4], "1919247729<56535472656571726561657100000000>");
    EXPECT_EQ (vst->params[5], "");
    ASSERT_EQ (vst->items.size(), 1u);
    // A base64 line has no blanks, so it arrives as a single token.
    EXPECT_TRUE (vst->items[0].tokens[0].startsWith ("cWVyZe5e"));

    auto source = tracks[1]->getChild ("ITEM")->getChild ("SOURCE");
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->params, (juce::StringArray { "WAVE" }));
    EXPECT_EQ (source->getString ("FILE", 0, {}), "C:\\Users\\me\\My Samples\\kick 01.wav");

    // A sub-block outlives the root it came from.
    root.reset();
    // The vector shares ownership of the tracks. Without clearing it, the second track would keep
    // the source alive and the check below would prove nothing.
    tracks.clear();
    EXPECT_EQ (source->getString ("FILE", 0, {}), "C:\\Users\\me\\My Samples\\kick 01.wav");
}

TEST (ReaperProjectReader, QueriesTakeFallbacksOnlyForMissingValues)
{
    // VOLPAN appears both as a line and as a block, and KEYONLY has no values, so presence and
    // value can be told apart.
    auto root = parse ("<REAPER_PROJECT\nVOLPAN 0.5 -0.2 1\nWORD abc\nKEYONLY\n<VOLPAN\n>\n>");
    EXPECT_DOUBLE_EQ (root->getDouble ("VOLPAN", 0, 1.0), 0.5);
    EXPECT_DOUBLE_EQ (root->getDouble ("VOLPAN", 2, 7.0), 1.0);
    EXPECT_DOUBLE_EQ (root->getDouble ("VOLPAN", 3, 7.0), 7.0);
    // A negative index is treated like one past the end.
    EXPECT_DOUBLE_EQ (root->getDouble ("VOLPAN", -1, 7.0), 7.0);
    EXPECT_DOUBLE_EQ (root->getDouble ("WORD", 0, 7.0), 0.0);      // not a number: 0, not the fallback
    EXPECT_DOUBLE_EQ (root->getDouble ("NOPE", 0, 7.0), 7.0);
    // The value is -0.2, cut toward zero. The fallback 9 is not used because a value exists.
    EXPECT_EQ (root->getInt ("VOLPAN", 1, 9), 0);
    EXPECT_EQ (root->getString ("KEYONLY", 0, "fb"), "fb");
    EXPECT_TRUE (root->hasLine ("KEYONLY"));
    EXPECT_FALSE (root->hasLine ("NOPE"));
    EXPECT_EQ (root->getChildren ("VOLPAN").size(), 1u);           // lines and blocks never mix
    EXPECT_EQ (root->getChild ("volpan"), nullptr);                 // names are case-sensitive
    EXPECT_EQ (root->getLine ("volpan"), juce::StringArray());
}

TEST (ReaperProjectReader, LineBreaksOfEveryKind)
{
    for (auto* br : { "\n", "\r", "\r\n" })
    {
        const juce::String nl (br);
        auto root = parse ("<REAPER_PROJECT" + nl + "A 1" + nl + nl + "B 2" + nl + ">" + nl);
        ASSERT_NE (root, nullptr);
        // The blank line in the text must not become an item. The break is spelled out as CR and
        // LF so a failure message stays readable.
        ASSERT_EQ (root->items.size(), 2u) << juce::String (br).replace ("\r", "CR").replace ("\n", "LF");
        EXPECT_EQ (root->getInt ("B", 0, 0), 2);
    }
}

TEST (ReaperProjectReader, RefusesWhatIsNotAProject)
{
    // The first block has to carry the exact name: lower case, a trailing blank, a missing name or
    // another block in front are each refused, even when a proper project follows.
    for (auto* text : { "", "just text\nno blocks", "<reaper_project\n>", "<OTHER\n>\n<REAPER_PROJECT\n>",
                        "<\n>", "< \"REAPER_PROJECT \"\n>", ">\n>\n" })
        EXPECT_EQ (refusal (text), notAProjectMessage) << text;

    juce::String error = "kept";
    EXPECT_NE (parseText ("<REAPER_PROJECT\n>", error), nullptr);
    // Success leaves the caller's message alone, so the return value tells success from failure,
    // not the text.
    EXPECT_EQ (error, "kept");
}

TEST (ReaperProjectReader, DamagedStructureLoadsWhatItCanAndSaysWhat)
{
    // The expected counts stand in the order in which the report is checked below.
    struct Case
    {
        const char* text;
        int unclosed, stray, outside;
        bool after;
        int tracks;
    };
    // Second case traced: one closing comes before the project, then of the four after the track
    // two close the track and the project and two are left over, which makes 3. In the last case
    // the final closing is not counted, since reading already ended at the second TRACK.
    const Case cases[] {
        // cut off in the middle of a track's item
        { "<REAPER_PROJECT\n<TRACK\nNAME a\n<ITEM\nPOSITION 1", 3, 0, 0, false, 1 },
        // closings with nothing open, before and after the project
        { ">\n<REAPER_PROJECT\n<TRACK\n>\n>\n>\n>", 0, 3, 0, false, 1 },
        // lines before the first block
        { "junk 1\njunk 2\n<REAPER_PROJECT\n<TRACK\n>\n>", 0, 0, 2, false, 1 },
        // a second top-level block ends the reading: its track never appears
        { "<REAPER_PROJECT\n<TRACK\n>\n>\ntrailing\n<REAPER_PROJECT\n<TRACK\n>\n>", 0, 0, 1, true, 1 },
        // an extra closing inside ends the project early; what follows is text after it
        { "<REAPER_PROJECT\n<TRACK\n>\n>\n>\n<TRACK\n>", 0, 1, 0, true, 1 },
    };

    for (auto& c : cases)
    {
        ReadReport report;
        auto root = parse (c.text, &report);
        ASSERT_NE (root, nullptr) << c.text;
        EXPECT_EQ (report.unclosedBlocks, c.unclosed) << c.text;
        EXPECT_EQ (report.strayClosings, c.stray) << c.text;
        EXPECT_EQ (report.linesOutsideBlocks, c.outside) << c.text;
        EXPECT_EQ (report.textAfterProject, c.after) << c.text;
        EXPECT_EQ ((int) root->getChildren ("TRACK").size(), c.tracks) << c.text;
        // A clean report has nothing to describe, and an unclean one has at least one sentence.
        EXPECT_EQ (report.isClean(), report.describe().isEmpty());
    }

    ReadReport cut;
    auto root = parse ("<REAPER_PROJECT\n<TRACK\nNAME a\n<ITEM\nPOSITION 1.5", &cut);
    // The text ends without a line break, yet the value on the last line is kept.
    EXPECT_DOUBLE_EQ (root->getChild ("TRACK")->getChild ("ITEM")->getDouble ("POSITION", 0, 0.0), 1.5);
    EXPECT_TRUE (cut.describe()[0].contains ("never closed"));
}

TEST (ReaperProjectReader, DeepNestingAndLongLinesDoNotCrash)
{
    // Deep nesting: the reader keeps its own stack, and freeing the tree must
    // not recurse once per level either. 300000 levels is far past any real file.
    juce::MemoryOutputStream text;
    text << "<REAPER_PROJECT\n";
    for (int i = 0; i < 300000; ++i)
        text << "<TRACK\n";
    const auto deep = text.toString();
    ReadReport report;
    auto root = parse (deep, &report);
    ASSERT_NE (root, nullptr);
    // 300000 tracks plus the project block itself.
    EXPECT_EQ (report.unclosedBlocks, 300001);

    int depth = 0;
    // Walks down in a loop, because a recursive helper would itself run out of stack at this
    // depth.
    for (auto n = root; n != nullptr; n = n->getChild ("TRACK"))
        ++depth;
    EXPECT_EQ (depth, 300001);
    // The loop variable is gone by now, so this drops the last reference and frees the whole chain
    // here.
    root.reset();

    const auto longToken = juce::String::repeatedString ("A", 1 << 20);
    // Each token is 1048576 characters long. The second has no closing quote, and the > on the
    // next line must still close the project.
    auto wide = parse ("<REAPER_PROJECT\nK " + longToken + " \"" + longToken + "\n>");
    EXPECT_EQ (wide->getString ("K", 0, {}).length(), 1 << 20);
    EXPECT_EQ (wide->getString ("K", 1, {}).length(), 1 << 20);   // an unclosed quote ends with its line
    EXPECT_EQ (wide->items.size(), 1u);
}

TEST (ReaperProjectFile, LoadsFromDiskInUtf8AndUtf16)
{
    juce::TemporaryFile tmp (".rpp");
    const auto file = tmp.getFile();
    juce::String error;

    // The temporary file only has a name so far; nothing has been written to it.
    EXPECT_EQ (loadFile (file, error), nullptr);
    EXPECT_EQ (error, missingFileMessage);

    // Cleared so that the message from the first attempt cannot satisfy the next check.
    error = {};
    EXPECT_EQ (loadFile (file.getParentDirectory(), error), nullptr);   // a folder counts as missing
    EXPECT_EQ (error, missingFileMessage);

    const auto text = juce::String::fromUTF8 ("<REAPER_PROJECT\nNAME \"B\xc3\xa4r\"\n>\n");

    // Written without a byte-order mark, so the reader has to take the text as UTF-8 unaided.
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    auto fromUtf8 = loadFile (file, error);
    ASSERT_NE (fromUtf8, nullptr);
    EXPECT_EQ (fromUtf8->getString ("NAME", 0, {}), juce::String::fromUTF8 ("B\xc3\xa4r"));

    // Overwrites the same file, so both encodings must yield the same name.
    ASSERT_TRUE (file.replaceWithText (text, true, true, "\n"));       // UTF-16 with byte-order mark
    auto fromUtf16 = loadFile (file, error);
    ASSERT_NE (fromUtf16, nullptr);
    EXPECT_EQ (fromUtf16->getString ("NAME", 0, {}), juce::String::fromUTF8 ("B\xc3\xa4r"));
}
