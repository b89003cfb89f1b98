// The effect menus' entries: which copies of the maker's plug-ins are offered,
// in which order, and how the menu is laid out.

#include "tests/engine/catalog/MakerPluginsTestSupport.h"

using namespace makerplugins;

namespace
{
// Only compared as text and paths; nothing here creates this folder or a file in it.
const juce::String folder = "/opt/tolva/bin/Plugins";

// Where a made-up description's file lies.
juce::String fileFor (const juce::String& name, const juce::String& where)
{
    // Each keyword stands for one kind of location, and any other word becomes a top-level folder,
    // so "elsewhere" gives "/elsewhere/Halvex.vst3".
    if (where == "bundled")     return folder + "/" + name + ".vst3";
    if (where == "deeper")      return folder + "/Tolva/" + name + ".vst3";
    // Begins with the folder's own text but resolves to "/opt/tolva/bin/Halvex.vst3", so a plain
    // prefix comparison would wrongly take it for a bundled copy.
    if (where == "dotdot")      return folder + "/../" + name + ".vst3";
    if (where == "windows")     return "C:\\Program Files\\Tolva DAW\\Plugins\\" + name + ".vst3";
    if (where == "identifier")  return "AudioUnit:Effects/" + name;
    return "/" + where + "/" + name + ".vst3";
}

// One known plug-in in short form; where is a keyword for fileFor, not a path.
struct Entry
{
    const char* name;
    const char* maker;
    const char* where;
    bool instrument = false;
};

// Keeps the order of the entries. No id is passed, so describe derives one from name and path,
// which keeps the two "alpha" copies of one case apart.
std::vector<juce::PluginDescription> describeAll (const std::vector<Entry>& entries)
{
    std::vector<juce::PluginDescription> list;
    for (const auto& e : entries)
        list.push_back (describe (e.name, e.maker, fileFor (e.name, e.where), e.instrument));
    return list;
}

// Turns a path back into its keyword by building every candidate path for the same name and
// comparing. A keyword missing from this list, such as the "x" of the menu cases, would come back
// as "?".
std::string whereOf (const juce::PluginDescription& d)
{
    for (auto w : { "bundled", "deeper", "dotdot", "windows", "identifier", "elsewhere", "other" })
        if (fileFor (d.name, w) == d.fileOrIdentifier)
            return w;
    return "?";
}

// Sets the shared bundled folder for one test and clears it at the end of the scope, also when an
// ASSERT leaves the test early.
struct ScopedBundledFolder
{
    ScopedBundledFolder()   { TolvaPlugins::setBundledFolder (juce::File (folder)); }
    ~ScopedBundledFolder()  { TolvaPlugins::setBundledFolder ({}); }
};

//==============================================================================
struct ListCase
{
    const char* label;
    // In the order the known list is to have when listTypes reads it.
    std::vector<Entry> known;
    std::vector<std::string> expected;   // "name@where", in result order
};

// Two rules meet in these cases. The maker's effects come first, in the fixed order and with one
// copy per name, a bundled copy beating one elsewhere and otherwise the first met staying. All the
// rest follow, sorted by maker and name with every copy kept. In the case on exact comparison,
// "Tonvar" by "tolva", "tonvar" by "Tolva" and the unlisted "Vexor" all fall into the second part,
// so only "Brukel" leads; "Tonvar" and "tonvar" are equal when case is ignored and keep their
// given order.
const std::vector<ListCase> listCases {
    { "the maker's plug-ins follow the fixed order of names",
      { { "Ostrel", "Tolva", "bundled" }, { "Tonvar", "Tolva", "bundled" }, { "Quenra", "Tolva", "bundled" },
        { "Sarolin", "Tolva", "bundled" }, { "Halvex", "Tolva", "bundled" } },
      { "Quenra@bundled", "Sarolin@bundled", "Tonvar@bundled", "Halvex@bundled", "Ostrel@bundled" } },
    { "the bundled copy wins when it comes second",
      { { "Halvex", "Tolva", "elsewhere" }, { "Halvex", "Tolva", "bundled" } },
      { "Halvex@bundled" } },
    { "the bundled copy wins when it comes first",
      { { "Halvex", "Tolva", "bundled" }, { "Halvex", "Tolva", "elsewhere" } },
      { "Halvex@bundled" } },
    { "of two copies elsewhere the first stays",
      { { "Halvex", "Tolva", "elsewhere" }, { "Halvex", "Tolva", "other" } },
      { "Halvex@elsewhere" } },
    { "of two bundled copies the first stays",
      { { "Halvex", "Tolva", "bundled" }, { "Halvex", "Tolva", "deeper" } },
      { "Halvex@bundled" } },
    { "a copy deeper inside the folder counts as bundled",
      { { "Halvex", "Tolva", "elsewhere" }, { "Halvex", "Tolva", "deeper" } },
      { "Halvex@deeper" } },
    { "a path that leaves the folder through '..' is not bundled",
      { { "Halvex", "Tolva", "elsewhere" }, { "Halvex", "Tolva", "dotdot" } },
      { "Halvex@elsewhere" } },
    { "a Windows path and an identifier are never bundled",
      { { "Halvex", "Tolva", "windows" }, { "Halvex", "Tolva", "identifier" } },
      { "Halvex@windows" } },
    { "instruments are left out",
      { { "Quenra", "Tolva", "bundled", true }, { "Grand", "Acme", "elsewhere", true }, { "Tonvar", "Tolva", "bundled" } },
      { "Tonvar@bundled" } },
    { "other makers' plug-ins by maker, then name, ignoring case; all copies kept",
      { { "b", "Zeta", "elsewhere" }, { "Zed", "acme", "elsewhere" }, { "alpha", "Acme", "elsewhere" },
        { "X", "", "elsewhere" }, { "alpha", "Acme", "other" } },
      { "X@elsewhere", "alpha@elsewhere", "alpha@other", "Zed@elsewhere", "b@elsewhere" } },
    { "the maker's name and plug-in names are compared exactly",
      { { "Plate", "Acme", "elsewhere" }, { "Tonvar", "tolva", "elsewhere" }, { "Vexor", "Tolva", "bundled" },
        { "tonvar", "Tolva", "bundled" }, { "Brukel", "Tolva", "bundled" } },
      { "Brukel@bundled", "Plate@elsewhere", "Tonvar@elsewhere", "tonvar@bundled", "Vexor@bundled" } },
    { "an empty list gives an empty result", {}, {} },
};

class ListTypes : public ::testing::TestWithParam<ListCase> {};

TEST_P (ListTypes, OffersTheExpectedEntriesInOrder)
{
    const ScopedBundledFolder bundled;
    juce::KnownPluginList known;
    const auto types = describeAll (GetParam().known);
    // Added from the back so that the list ends up in the order of the case: for A, B the calls
    // add B, then A in front of it. The cases where the first copy stays depend on this.
    for (auto d = types.rbegin(); d != types.rend(); ++d)
        known.addType (*d);   // each new type goes to the front
    // The known list merges types it takes for the same one. A smaller count would mean that a
    // case no longer tests the copies it names.
    ASSERT_EQ ((size_t) known.getNumTypes(), types.size());

    std::vector<std::string> got;
    // Joins name and location, so that picking the wrong copy of the right plug-in also shows as a
    // difference.
    for (const auto& d : TolvaPlugins::listTypes (known))
        got.push_back (d.name.toStdString() + "@" + whereOf (d));

    EXPECT_EQ (got, GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Cases, ListTypes, ::testing::ValuesIn (listCases));

//==============================================================================
// The menu written out: "#" a header, "|" a separator, "Maker{...}" a sub-menu,
// "name=id" an item.
std::string layoutOf (const juce::PopupMenu& menu)
{
    std::string text;
    // The iterator stands before the first item until next() is called, and it stays on this
    // level; the recursive call below enters the sub-menus.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // A space goes before each item but the first, so an empty menu gives an empty text.
        if (! text.empty())
            text += " ";

        // Headers, separators and sub-menus are told apart before the last branch, so only an item
        // that can be chosen is written with its id.
        if (item.isSectionHeader)
            text += "#" + item.text.toStdString();
        else if (item.isSeparator)
            text += "|";
        else if (item.subMenu != nullptr)
            text += item.text.toStdString() + "{" + layoutOf (*item.subMenu) + "}";
        else
            text += item.text.toStdString() + "=" + std::to_string (item.itemID)
                    + (item.isEnabled ? "" : "(disabled)") + (item.isTicked ? "(ticked)" : "");
    }
    return text;
}

struct MenuCase
{
    const char* label;
    std::vector<Entry> types;
    // The id of the first plug-in. Only plug-ins use up ids, in list order and across sub-menus:
    // from 100, eight plug-ins get 100 to 107, whatever headers and separators lie between them.
    int firstId;
    std::string expected;
};

// The layout follows the order given and does not sort. Leading entries by the maker go under the
// header, and the separator between the groups appears once, when a mixing tool follows a dialogue
// plug-in; that is why "Meldrin" after "Tonvar" gets none. From the first other maker on, each run
// of equal makers becomes a sub-menu, so Acme, Beta, Acme gives three, and even the maker's own
// plug-in is then put in one.
const std::vector<MenuCase> menuCases {
    { "header, dialogue group, separator, mixing tools, separator, one sub-menu per maker",
      { { "Quenra", "Tolva", "bundled" }, { "Meldrin", "Tolva", "bundled" }, { "Tonvar", "Tolva", "bundled" },
        { "Brukel", "Tolva", "bundled" }, { "A", "Acme", "x" }, { "B", "Acme", "x" }, { "C", "Beta", "x" },
        { "Z", "", "x" } },
      100,
      "#Tolva Quenra=100 Meldrin=101 | Tonvar=102 Brukel=103 | Acme{A=104 B=105} Beta{C=106} Other{Z=107}" },
    { "only mixing tools: no separator before the first",
      { { "Tonvar", "Tolva", "bundled" }, { "Ostrel", "Tolva", "bundled" } },
      1,
      "#Tolva Tonvar=1 Ostrel=2" },
    { "only the dialogue group, then another maker",
      { { "Quenra", "Tolva", "bundled" }, { "Sarolin", "Tolva", "bundled" }, { "A", "Acme", "x" } },
      1,
      "#Tolva Quenra=1 Sarolin=2 | Acme{A=3}" },
    { "the group separator goes only before the first mixing tool",
      { { "Quenra", "Tolva", "bundled" }, { "Tonvar", "Tolva", "bundled" }, { "Meldrin", "Tolva", "bundled" } },
      10,
      "#Tolva Quenra=10 | Tonvar=11 Meldrin=12" },
    { "no maker's plug-in: no header, no separator at the top",
      { { "A", "Acme", "x" }, { "Z", "", "x" } },
      5,
      "Acme{A=5} Other{Z=6}" },
    { "an unnamed maker first is listed under Other",
      { { "Z", "", "x" }, { "A", "Acme", "x" } },
      1,
      "Other{Z=1} Acme{A=2}" },
    { "the maker's plug-in after another maker's stays in a sub-menu",
      { { "A", "Acme", "x" }, { "Tonvar", "Tolva", "bundled" } },
      1,
      "Acme{A=1} Tolva{Tonvar=2}" },
    { "a maker met again later gets a second sub-menu",
      { { "A", "Acme", "x" }, { "C", "Beta", "x" }, { "B", "Acme", "x" } },
      1,
      "Acme{A=1} Beta{C=2} Acme{B=3}" },
    { "an empty list adds nothing", {}, 1, "" },
};

class FillMenu : public ::testing::TestWithParam<MenuCase> {};

// Hands the list straight to fillMenu without listTypes, so the cases can use orders that
// listTypes would not give, such as an unnamed maker after Acme.
TEST_P (FillMenu, LaysOutTheMenu)
{
    const ScopedBundledFolder bundled;
    juce::PopupMenu menu;
    TolvaPlugins::fillMenu (menu, describeAll (GetParam().types), GetParam().firstId);
    EXPECT_EQ (layoutOf (menu), GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Cases, FillMenu, ::testing::ValuesIn (menuCases));

//==============================================================================
TEST (MakerPredicates, OwnPluginsEngineClientsAndTheFolder)
{
    const ScopedBundledFolder bundled;

    // The count with the first and last name pins both ends of the fixed order; a plug-in added to
    // the list has to be reflected here.
    EXPECT_EQ (TolvaPlugins::names().size(), 14);
    EXPECT_EQ (TolvaPlugins::names()[0], "Quenra");
    EXPECT_EQ (TolvaPlugins::names()[13], "Ostrel");

    // The file is only "x", so what decides is the maker and the name, both compared with their
    // case, and not where the plug-in lies.
    EXPECT_TRUE (TolvaPlugins::isOwnPlugin (describe ("Ostrel", "Tolva", "x")));
    EXPECT_FALSE (TolvaPlugins::isOwnPlugin (describe ("Ostrel", "TOLVA", "x")));
    EXPECT_FALSE (TolvaPlugins::isOwnPlugin (describe ("Plate", "Tolva", "x")));

    // An engine client needs both the maker and one of the listed names: the right name from Acme
    // fails, and so does the maker's own "Quenra".
    EXPECT_TRUE (TolvaPlugins::isEngineClient (describe ("Corvane", "Tolva", "x")));
    EXPECT_FALSE (TolvaPlugins::isEngineClient (describe ("Corvane", "Acme", "x")));
    EXPECT_FALSE (TolvaPlugins::isEngineClient (describe ("Quenra", "Tolva", "x")));
    for (auto name : { "Meldrin", "Corvane", "Sarolin" })
        EXPECT_TRUE (TolvaPlugins::isEngineClientName (name)) << name;
    // The check by name alone respects case as well.
    EXPECT_FALSE (TolvaPlugins::isEngineClientName ("meldrin"));

    EXPECT_TRUE (TolvaPlugins::isInPluginsFolder (describe ("Halvex", "Tolva", folder + "/Halvex.vst3")));
    EXPECT_TRUE (TolvaPlugins::isInPluginsFolder (describe ("Halvex", "Tolva", folder + "/a/b/Halvex.vst3")));
    // "Plugins-old" starts with the same characters as "Plugins", so the match has to end at a
    // folder boundary.
    EXPECT_FALSE (TolvaPlugins::isInPluginsFolder (describe ("Halvex", "Tolva", folder + "-old/Halvex.vst3")));
    EXPECT_FALSE (TolvaPlugins::isInPluginsFolder (describe ("Halvex", "Tolva", "/opt/tolva/bin/plugins/Halvex.vst3")))
        << "file names are case-sensitive here";
    // A bare file name and an empty one have no folder to compare and count as outside.
    EXPECT_FALSE (TolvaPlugins::isInPluginsFolder (describe ("Halvex", "Tolva", "Halvex.vst3")));
    EXPECT_FALSE (TolvaPlugins::isInPluginsFolder (describe ("Halvex", "Tolva", "")));
}
} // namespace
