/*
 * Decides which plug-ins count as the maker's own, orders and lays out the effect menu from the
 * known types, and rewrites a project's plug-in references to the copies in the program's folder.
 * A description passes through listTypes, which drops instruments and duplicates and sorts, and
 * then fillMenu, which relies on that order. redirectToBundled works separately: it collects the
 * folder's own copies from the known list and walks the project tree, changing matching nodes. All
 * of them share the name list and the folder, which an override can replace while the program
 * runs.
 */
#include "engine/catalog/TolvaPlugins.h"
#include "engine/catalog/PluginPaths.h"

#include "engine/model/Engine.h"

#include <algorithm>

namespace TolvaPlugins
{
namespace
{
// Returned by reference so that setBundledFolder writes the same object bundledFolder reads. An
// empty File means no override is set.
juce::File& bundledFolderOverride()
{
    static juce::File folder;
    return folder;
}

// Where a name stands in the menus; -1 for a name that is not one of ours.
int indexOfName (const juce::String& name)
{
    return names().indexOf (name);
}

// The range matches the first row of names(), so reordering that list moves the menu's separator.
// The lower bound also turns away the -1 of an unknown name.
bool isDialogueIndex (int index)
{
    return index >= 0 && index <= 3;
}
} // namespace

juce::File bundledFolder()
{
    if (bundledFolderOverride() != juce::File())
        return bundledFolderOverride();

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("Plugins");
}

void setBundledFolder (const juce::File& folder)
{
    bundledFolderOverride() = folder;
}

const juce::StringArray& names()
{
    static const juce::StringArray list {
        "Quenra", "Meldrin", "Corvane", "Sarolin",
        "Tonvar", "Brukel", "Halvex", "Ambiro", "Rivlet", "Kelvor", "Notaro", "Gyrane", "Patrel", "Ostrel"
    };
    return list;
}

// Both comparisons are exact and case-sensitive; a plug-in that shares a product name but has
// another maker is not ours.
bool isOwnPlugin (const juce::PluginDescription& d)
{
    return d.manufacturerName == manufacturer && names().contains (d.name);
}

bool isInPluginsFolder (const juce::PluginDescription& d)
{
    return paths::liesInside (d.fileOrIdentifier, bundledFolder());
}

bool isEngineClientName (const juce::String& name)
{
    return name == "Meldrin" || name == "Corvane" || name == "Sarolin";
}

bool isEngineClient (const juce::PluginDescription& d)
{
    return d.manufacturerName == manufacturer && isEngineClientName (d.name);
}

//==============================================================================
std::vector<juce::PluginDescription> listTypes (const juce::KnownPluginList& known)
{
    std::vector<juce::PluginDescription> own, others;

    for (const auto& d : known.getTypes())
    {
        if (d.isInstrument)
            continue;

        if (! isOwnPlugin (d))
        {
            others.push_back (d);
            continue;
        }

        // One copy per name; the one installed with the program wins over any
        // other, whichever the list met first.
        auto kept = std::find_if (own.begin(), own.end(), [&] (const auto& k) { return k.name == d.name; });
        if (kept == own.end())
            own.push_back (d);
        else if (isInPluginsFolder (d) && ! isInPluginsFolder (*kept))
            *kept = d;
    }

    // Sorted by place in names(), not alphabetically: Quenra (0) comes before Ambiro (7).
    std::stable_sort (own.begin(), own.end(), [] (const auto& a, const auto& b)
    {
        return indexOfName (a.name) < indexOfName (b.name);
    });

    std::stable_sort (others.begin(), others.end(), [] (const auto& a, const auto& b)
    {
        if (const auto m = a.manufacturerName.compareIgnoreCase (b.manufacturerName); m != 0)
            return m < 0;
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    own.insert (own.end(), others.begin(), others.end());
    return own;
}

// Expects the order listTypes gives: the maker's own types as one run at the front, then the
// others grouped by maker. One index runs through both loops, so with firstId 100 the fourth
// element has the id 103 even inside a sub-menu.
void fillMenu (juce::PopupMenu& menu, const std::vector<juce::PluginDescription>& types, int firstId)
{
    size_t i = 0;

    if (! types.empty() && isOwnPlugin (types.front()))
    {
        menu.addSectionHeader (manufacturer);

        bool mixingReached = false;
        for (; i < types.size() && isOwnPlugin (types[i]); ++i)
        {
            // Set at the first mixing tool, so the separator is added once; when no dialogue
            // plug-in comes before it there is nothing to separate.
            if (! mixingReached && ! isDialogueIndex (indexOfName (types[i].name)))
            {
                mixingReached = true;
                if (i > 0)
                    menu.addSeparator();
            }

            menu.addItem (firstId + (int) i, types[i].name, true, false);
        }

        if (i < types.size())
            menu.addSeparator();
    }

    // Other makers' plug-ins go into one sub-menu each, never at the top level.
    juce::PopupMenu current;
    juce::String currentMaker;

    // Closes the sub-menu being filled and starts an empty one. The item count keeps the first
    // call, made before anything was collected, from adding an empty sub-menu.
    auto addCurrent = [&]
    {
        if (current.getNumItems() > 0)
            menu.addSubMenu (currentMaker.isEmpty() ? juce::String ("Other") : currentMaker, current);
        current = juce::PopupMenu();
    };

    for (; i < types.size(); ++i)
    {
        if (types[i].manufacturerName != currentMaker)
        {
            addCurrent();
            currentMaker = types[i].manufacturerName;
        }

        current.addItem (firstId + (int) i, types[i].name, true, false);
    }

    // The loop closes a sub-menu when the maker changes, so the last one is still open here.
    addCurrent();
}

//==============================================================================
namespace
{
const juce::Identifier pluginType { "PLUGIN" };
const juce::Identifier filenameId { "filename" };
const juce::Identifier nameId { "name" };
const juce::Identifier manufacturerId { "manufacturer" };
const juce::Identifier uniqueIdId { "uniqueId" };
const juce::Identifier uidId { "uid" };

bool refersToOwnPlugin (const juce::ValueTree& node)
{
    if (! node.hasType (pluginType) || ! node.hasProperty (filenameId))
        return false;

    if (! names().contains (node[nameId].toString()))
        return false;

    // A node without a maker is accepted on its name alone, and a longer maker text that contains
    // ours also counts.
    const auto maker = node[manufacturerId].toString();
    return maker.isEmpty() || maker.containsIgnoreCase (manufacturer);
}

// Lower-case hexadecimal of the 32 bits, without prefix or leading zeros.
juce::String hexOf (int id)
{
    // The cast keeps negative ids to their 32 bits: -1 becomes "ffffffff" and 26 becomes "1a".
    return juce::String::toHexString ((juce::uint32) id).toLowerCase();
}

// The node is passed by value, but a ValueTree is a handle to shared data, so the changes reach
// the project itself.
void redirectNode (juce::ValueTree node, const std::vector<juce::PluginDescription>& bundled, int& count)
{
    if (! refersToOwnPlugin (node))
        return;

    const auto name = node[nameId].toString();
    auto copy = std::find_if (bundled.begin(), bundled.end(), [&] (const auto& d) { return d.name == name; });

    if (copy == bundled.end() || node[filenameId].toString() == copy->fileOrIdentifier)
        return;

    // File and both ids change together, so the node describes one and the same copy. Without an
    // undo manager the change is not an undo step.
    node.setProperty (filenameId, copy->fileOrIdentifier, nullptr);
    node.setProperty (uniqueIdId, hexOf (copy->uniqueId), nullptr);
    node.setProperty (uidId, hexOf (copy->deprecatedUid), nullptr);
    ++count;
}
} // namespace

int redirectToBundled (engine::Engine& e, juce::ValueTree projectTree)
{
    std::vector<juce::PluginDescription> bundled;

    for (const auto& d : e.getPluginManager().knownPluginList.getTypes())
        if (isOwnPlugin (d) && isInPluginsFolder (d))
            bundled.push_back (d);

    if (bundled.empty() || ! projectTree.isValid())
        return 0;

    // Depth first, each node before its children, without recursion: a
    // project's tree may nest deeper than the stack would like.
    int count = 0;
    std::vector<juce::ValueTree> pending { projectTree };

    while (! pending.empty())
    {
        auto node = pending.back();
        pending.pop_back();
        redirectNode (node, bundled, count);

        // Pushed last to first, because the stack hands back the newest entry: child 0 is then
        // visited first.
        for (int i = node.getNumChildren(); --i >= 0;)
            pending.push_back (node.getChild (i));
    }

    return count;
}
} // namespace TolvaPlugins
