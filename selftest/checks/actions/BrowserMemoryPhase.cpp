// The Browser remembers the folder it shows and the folders open in its
// tree, nested ones too, between openings: it opens again what the settings
// list and nothing else, and writes what is open back when it closes. The
// phase runs on a settings store of its own, so the user's is never touched.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ScopedSettingsStore.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "settings/Settings.h"
#include "ui/panels/BrowserPanel.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** The folders open in the panel's tree, depth first, as full paths. */
    juce::StringArray openFoldersOf (const BrowserPanel& panel)
    {
        juce::StringArray open;
        std::function<void (juce::TreeViewItem*)> walk = [&] (juce::TreeViewItem* item)
        {
            for (int i = 0; item != nullptr && i < item->getNumSubItems(); ++i)
                if (auto* sub = item->getSubItem (i); sub != nullptr && sub->isOpen())
                {
                    open.add (sub->getUniqueName());
                    walk (sub);
                }
        };
        if (auto* tree = panel.getTree())
            walk (tree->getRootItem());
        return open;
    }

    /** The folders a new panel has open once it has had the time given and
        shows what is wanted; on a loaded machine its listing thread may be
        late, so it is given up to 20 s more before what it shows is taken.
        The time given lets a folder that should stay closed open if it would. */
    juce::StringArray openFoldersAfter (engine::Engine& engine, int milliseconds,
                                        const std::function<bool (const juce::StringArray&)>& wanted, juce::File& shown)
    {
        BrowserPanel panel (engine);
        panel.setSize (300, 600);
        pump (milliseconds);
        for (int waited = 0; ! wanted (openFoldersOf (panel)) && waited < 20000; waited += 100)
            pump (100);
        shown = panel.getShownFolder();
        return openFoldersOf (panel);
    }

    juce::String barred (const juce::StringArray& list)      { return list.joinIntoString (" | "); }
}

void browserMemory (bool& pass, engine::Engine& engine)
{
    const ScopedSettingsStore store;

    const auto folder = temporaryFolder().getChildFile ("tolva-browser-test");
    folder.deleteRecursively();
    const auto a = folder.getChildFile ("A"), a1 = a.getChildFile ("A1"), b = folder.getChildFile ("B");
    a1.createDirectory();
    b.createDirectory();
    a1.getChildFile ("x.wav").create();
    b.getChildFile ("y.wav").create();

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    settings::set ("tolvaBrowserRoots", desktop.getFullPathName() + "\n" + folder.getFullPathName());
    settings::set ("browser.root", folder.getFullPathName());
    settings::set ("browser.openFolders", a.getFullPathName() + "\n" + a1.getFullPathName());

    auto holdAll = [] (juce::StringArray paths)
    {
        return [paths] (const juce::StringArray& open)
        {
            return std::all_of (paths.begin(), paths.end(), [&open] (const juce::String& p) { return open.contains (p); });
        };
    };
    juce::File shownFirst, shown;
    const auto first = openFoldersAfter (engine, 2500, holdAll ({ a.getFullPathName(), a1.getFullPathName() }), shownFirst);
    const auto second = juce::StringArray::fromLines (settings::getString ("browser.openFolders", {}));
    settings::set ("browser.openFolders", b.getFullPathName());
    const auto third = openFoldersAfter (engine, 2000, holdAll ({ b.getFullPathName() }), shown);

    check (pass, "browser: the remembered folder is the one shown, its open folders open again (nested too)",
           shownFirst == folder && first.contains (a.getFullPathName()) && first.contains (a1.getFullPathName())
               && ! first.contains (b.getFullPathName()),
           barred (first));
    check (pass, "...saved again when it closes",
           second.contains (a.getFullPathName()) && second.contains (a1.getFullPathName()), barred (second));
    check (pass, "...a different memory: B open, A closed",
           third.contains (b.getFullPathName()) && ! third.contains (a.getFullPathName()), barred (third));

    folder.deleteRecursively();
}
} // namespace FeatureTests::actionsPhases
