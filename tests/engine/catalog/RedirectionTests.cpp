// A project's references to the maker's plug-ins are pointed at the copies in
// the program's plug-in folder, and nothing else in the project changes.

#include "tests/engine/catalog/MakerPluginsTestSupport.h"

using namespace makerplugins;

namespace
{
struct Redirection : public MakerPluginsFixture
{
    // Sets the known list to these types in this order.
    void know (const std::vector<juce::PluginDescription>& types)
    {
        // Starts from nothing, so a test can call this again to replace the whole list.
        known().clear();
        for (auto d = types.rbegin(); d != types.rend(); ++d)
            known().addType (*d);   // each new type goes to the front
    }

    // The path a bundled copy would have; sub places it in a folder below, which allows two
    // bundled copies of one name.
    juce::String bundled (const juce::String& name, const juce::String& sub = {}) const
    {
        return (sub.isEmpty() ? pluginsFolder() : pluginsFolder().getChildFile (sub)).getChildFile (name + ".vst3").getFullPathName();
    }

    // A void maker or file leaves the attribute out, while an empty string writes it empty. The
    // two are different cases: a reference with an empty maker is redirected, one without a
    // filename is not.
    static juce::ValueTree plugin (const juce::String& name, const juce::var& maker, const juce::var& file,
                                   const juce::Identifier& type = "PLUGIN")
    {
        juce::ValueTree p (type);
        p.setProperty ("type", "vst", nullptr);
        p.setProperty ("name", name, nullptr);
        if (! maker.isVoid())
            p.setProperty ("manufacturer", maker, nullptr);
        if (! file.isVoid())
            p.setProperty ("filename", file, nullptr);
        p.setProperty ("uniqueId", "1", nullptr);
        p.setProperty ("uid", "2", nullptr);
        return p;
    }
};

struct Node
{
    const char* label;
    // A ValueTree is a handle to shared data, so after the node is added to the project this
    // member still shows what the redirection does to it.
    juce::ValueTree tree;
    bool rewritten;
    juce::String expectedFile;   // when rewritten
};

TEST_F (Redirection, RewritesExactlyTheQualifyingReferences)
{
    // The value has its top bit set and is negative as an int, which shows whether the id is
    // written as unsigned.
    auto halvex = describe ("Halvex", "Tolva", bundled ("Halvex"), false, (int) 0x8badf00d);
    halvex.deprecatedUid = 0xabc;
    const auto ostrelFirst = describe ("Ostrel", "Tolva", bundled ("Ostrel", "a"));
    // The copies elsewhere come before the bundled Halvex, and Brukel lies in the folder under
    // another maker, so neither list order nor location alone can pick the right type. The order
    // of the two Ostrel copies decides which one is used.
    know ({ describe ("Tonvar", "Tolva", "/elsewhere/Tonvar.vst3"),
            describe ("Halvex", "Tolva", "/elsewhere/Halvex.vst3"),
            describe ("Brukel", "Acme", bundled ("Brukel")),
            halvex,
            ostrelFirst,
            describe ("Ostrel", "Tolva", bundled ("Ostrel", "b")) });

    const std::vector<Node> nodes {
        { "maker in capitals, another path", plugin ("Halvex", "TOLVA", "/other/Halvex.vst3"), true, halvex.fileOrIdentifier },
        { "no maker named", plugin ("Halvex", "", "/other/Halvex.vst3"), true, halvex.fileOrIdentifier },
        { "maker's name inside a longer one", plugin ("Halvex", "tolva audio", "C:\\VST3\\Halvex.vst3"), true, halvex.fileOrIdentifier },
        { "the first bundled copy of a name", plugin ("Ostrel", "Tolva", "/other/Ostrel.vst3"), true, ostrelFirst.fileOrIdentifier },
        { "another maker", plugin ("Halvex", "Acme", "/other/Halvex.vst3"), false, {} },
        { "no filename attribute", plugin ("Halvex", "Tolva", juce::var()), false, {} },
        { "no bundled copy of that name", plugin ("Tonvar", "Tolva", "/other/Tonvar.vst3"), false, {} },
        { "another maker's plug-in in the folder", plugin ("Brukel", "Tolva", "/other/Brukel.vst3"), false, {} },
        { "name compared exactly", plugin ("halvex", "Tolva", "/other/Halvex.vst3"), false, {} },
        { "already the bundled copy", plugin ("Halvex", "Tolva", halvex.fileOrIdentifier), false, {} },
        { "not a PLUGIN element", plugin ("Halvex", "Tolva", "/other/Halvex.vst3", "PLUGINX"), false, {} },
    };

    // The references sit at several depths; one deep in nested tracks.
    juce::ValueTree project ("TOLVAPROJECT"), edit ("EDIT"), track ("TRACK");
    project.appendChild (edit, nullptr);
    edit.appendChild (track, nullptr);
    std::vector<juce::ValueTree> before;
    for (const auto& n : nodes)
    {
        track.appendChild (n.tree, nullptr);
        // A real copy is needed here; a second handle would change along with the node and the
        // comparison would prove nothing.
        before.push_back (n.tree.createCopy());
    }

    auto deep = edit;
    // Each turn hangs a new track inside the last one, 2000 levels in all, so the search has to
    // cope with depth and not just with the usual track level.
    for (int i = 0; i < 2000; ++i)
    {
        juce::ValueTree inner ("TRACK");
        deep.appendChild (inner, nullptr);
        deep = inner;
    }
    auto deepPlugin = plugin ("Halvex", "Tolva", "/other/Halvex.vst3");
    deep.appendChild (deepPlugin, nullptr);

    // The four nodes marked as rewritten and the one at the bottom of the nested tracks.
    EXPECT_EQ (TolvaPlugins::redirectToBundled (*engine, project), 5);

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto& n = nodes[i];
        if (! n.rewritten)
        {
            // Compares the whole element, so a changed id would be noticed as well as a changed
            // path.
            EXPECT_TRUE (n.tree.isEquivalentTo (before[i])) << n.label;
            continue;
        }

        EXPECT_EQ (n.tree["filename"].toString(), n.expectedFile) << n.label;
        // Name and maker stay as the project wrote them, even "TOLVA" in capitals; only the path
        // and the ids are taken from the bundled copy.
        EXPECT_EQ (n.tree["name"].toString(), before[i]["name"].toString()) << n.label;
        EXPECT_EQ (n.tree["manufacturer"].toString(), before[i]["manufacturer"].toString()) << n.label;
    }

    EXPECT_EQ (deepPlugin["filename"].toString(), halvex.fileOrIdentifier);

    // Ids are written as lower-case hexadecimal of the unsigned 32 bits.
    EXPECT_EQ (nodes[0].tree["uniqueId"].toString(), "8badf00d");
    // The deprecated id goes into "uid", without leading zeros: 0xabc becomes "abc".
    EXPECT_EQ (nodes[0].tree["uid"].toString(), "abc");
    EXPECT_EQ (nodes[3].tree["uniqueId"].toString(), juce::String::toHexString ((juce::uint32) ostrelFirst.uniqueId).toLowerCase());

    // A project already redirected is left alone.
    const auto once = project.createCopy();
    // The paths now equal those of the bundled copies, so nothing qualifies and the count is 0.
    // Opening a project again therefore does not alter it.
    EXPECT_EQ (TolvaPlugins::redirectToBundled (*engine, project), 0);
    EXPECT_TRUE (project.isEquivalentTo (once));
}

TEST_F (Redirection, ChangesNothingWithoutBundledCopiesOrWithoutATree)
{
    // Each type misses one condition: the first has the right maker but lies elsewhere, the second
    // lies in the folder but belongs to Acme.
    know ({ describe ("Halvex", "Tolva", "/elsewhere/Halvex.vst3"),
            describe ("Halvex", "Acme", bundled ("Halvex")) });

    juce::ValueTree project ("TOLVAPROJECT");
    // Sits directly under the root, with no EDIT or TRACK around it, and is still found by the
    // last call.
    project.appendChild (plugin ("Halvex", "Tolva", "/other/Halvex.vst3"), nullptr);
    const auto before = project.createCopy();

    EXPECT_EQ (TolvaPlugins::redirectToBundled (*engine, project), 0);
    EXPECT_TRUE (project.isEquivalentTo (before));

    // With a bundled copy known, the 0 for the invalid tree can only come from the tree itself,
    // and the 1 after it shows that the same project was ready to be redirected all along.
    know ({ describe ("Halvex", "Tolva", bundled ("Halvex")) });
    EXPECT_EQ (TolvaPlugins::redirectToBundled (*engine, juce::ValueTree()), 0);
    EXPECT_EQ (TolvaPlugins::redirectToBundled (*engine, project), 1);
}
} // namespace
