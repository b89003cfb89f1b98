// The Plugins folder refresh with real bundles: our own plug-ins copied into a
// private Plugins folder, and bundles that crash, hang or hold nothing.

#include "tests/engine/catalog/MakerPluginsTestSupport.h"
#include "tests/support/EngineStorage.h"

using namespace makerplugins;

namespace
{
// Whole seconds in UTC (the last argument turns local time off), so comparing them for equality
// does not depend on the machine's time zone. Months count from 0 here, so both stamps lie in
// January, one day apart.
const juce::Time firstStamp (2026, 0, 10, 12, 0, 0, 0, false);
const juce::Time laterStamp (2026, 0, 11, 12, 0, 0, 0, false);

struct FolderRefresh : public MakerPluginsFixture
{
    // Matches on the exact full path, so a copy of the same plug-in elsewhere does not count. The
    // descriptions are copies and stay valid through later refreshes; an unregistered bundle gives
    // an empty vector.
    std::vector<juce::PluginDescription> typesOf (const juce::File& bundle)
    {
        std::vector<juce::PluginDescription> found;
        for (const auto& t : known().getTypes())
            if (t.fileOrIdentifier == bundle.getFullPathName())
                found.push_back (t);
        return found;
    }

    juce::File installed (const juce::String& name) const
    {
        return pluginsFolder().getChildFile (name + ".vst3");
    }

    // Clears the list first, so what a test finds in problems comes from its latest refresh alone.
    // The number returned counts the bundles read, including those that turned out to hold no
    // plug-ins, but not the ones that failed or were skipped.
    int refresh()
    {
        problems.clear();
        return TolvaPlugins::refreshPluginsFolder (*engine, &problems);
    }

    /** The next start: a new engine over the same settings. */
    void restart()
    {
        // Destroyed before its successor is made: a plain assignment would build the new engine
        // while the old one still lived, with two engines over one settings folder.
        engine.reset();
        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaPluginTests", root.folder.getChildFile ("settings")),
                                                   std::make_unique<engine::UIBehaviour>(),
                                                   std::make_unique<MakerBehaviour>());
    }

    struct MakerBehaviour : public engine::EngineBehaviour
    {
        // Keeps the engine from opening the machine's audio devices, which reading bundles does
        // not need.
        bool autoInitialiseDeviceManager() override { return false; }
    };

    std::vector<TolvaPlugins::ScanProblem> problems;
};

TEST_F (FolderRefresh, RegistersOurBundlesAndReadsAgainOnlyWhatChanged)
{
    juce::StringArray bundles;
    // Only the bundles that could be installed join the list, so Brukel may be absent and the
    // counts below still fit; Tonvar is required, because the later steps change a file inside it.
    for (auto name : { "Tonvar", "Brukel" })
        if (install (builtBundle (name)))
            bundles.add (name);
    ASSERT_TRUE (bundles.contains ("Tonvar")) << "the Tonvar bundle is built into " << TOLVA_TEST_PLUGINS_DIR;

    // Must come before the first refresh, since the entries made there are expected to carry this
    // time.
    for (const auto& name : bundles)
        stampBundle (installed (name), firstStamp);

    EXPECT_EQ (refresh(), bundles.size());
    EXPECT_TRUE (problems.empty());

    for (const auto& name : bundles)
    {
        const auto types = typesOf (installed (name));
        ASSERT_FALSE (types.empty()) << name;
        for (const auto& t : types)
        {
            EXPECT_EQ (t.name, name);
            EXPECT_TRUE (TolvaPlugins::isOwnPlugin (t)) << name;
            EXPECT_TRUE (TolvaPlugins::isInPluginsFolder (t)) << name;
            EXPECT_EQ (t.lastFileModTime, firstStamp) << name;
        }
    }

    // Nothing changed: nothing is read.
    EXPECT_EQ (refresh(), 0);

    // One file deep inside one bundle changed: that bundle alone is read again.
    auto library = installed ("Tonvar").getChildFile ("Contents/x86_64-linux/Tonvar.so");
    ASSERT_TRUE (library.existsAsFile());
    // Only the library's own time moves, so a refresh that looked no further than the bundle's
    // folder would miss it. The entry is then expected to take the time of this one file.
    ASSERT_TRUE (library.setLastModificationTime (laterStamp));

    EXPECT_EQ (refresh(), 1);
    for (const auto& t : typesOf (installed ("Tonvar")))
        EXPECT_EQ (t.lastFileModTime, laterStamp);
    for (const auto& name : bundles)
    {
        if (name == "Tonvar")
            continue;
        for (const auto& t : typesOf (installed (name)))
        {
            EXPECT_EQ (t.lastFileModTime, firstStamp) << name;
        }
    }

    // The next start finds the list as it was left.
    const auto before = known().getNumTypes();
    restart();
    EXPECT_EQ (known().getNumTypes(), before);
    EXPECT_EQ (refresh(), 0);
}

TEST_F (FolderRefresh, DropsOwnEntriesWhoseFileIsGoneAndKeepsOthers)
{
    ASSERT_TRUE (install (builtBundle ("Tonvar")));
    ASSERT_EQ (refresh(), 1);
    ASSERT_FALSE (typesOf (installed ("Tonvar")).empty());

    // Of these four only the first may go: it has our maker name, one of our plug-in names and a
    // path to a file that is not there. Each of the others misses one of these; the last shows
    // that the maker name alone does not make an entry ours.
    known().addType (describe ("Halvex", "Tolva", "/gone/Halvex.vst3"));
    known().addType (describe ("Plate", "Acme", "/gone/Plate.vst3"));
    known().addType (describe ("Halvex", "Tolva", "Halvex-identifier"));
    known().addType (describe ("Plate", "Tolva", "/gone/TolvaPlate.vst3"));

    // Adds a bundle that really was registered by a refresh to the vanished ones; its entry must
    // go too, and with the folder empty nothing is read.
    installed ("Tonvar").deleteRecursively();
    EXPECT_EQ (refresh(), 0);

    juce::StringArray left;
    for (const auto& t : known().getTypes())
        left.add (t.name + "@" + t.fileOrIdentifier);
    // Sorted, with case counting, so that the comparison does not rest on the order in which the
    // list keeps its entries.
    left.sort (false);

    EXPECT_EQ (left.joinIntoString (", "), "Halvex@Halvex-identifier, Plate@/gone/Plate.vst3, Plate@/gone/TolvaPlate.vst3")
        << "own entries with a vanished file go; identifiers and other makers' entries stay";
}

TEST_F (FolderRefresh, ABundleThatCrashesIsReportedAndSkippedUntilItChanges)
{
    ASSERT_TRUE (install (builtBundle ("Tonvar")));
    ASSERT_TRUE (install (faultyBundle ("Crasher")));
    const auto crasher = installed ("Crasher").getFullPathName();
    // A known time, so that the later stamp is certain to differ from the one the failure was
    // recorded under.
    stampBundle (installed ("Crasher"), firstStamp);

    EXPECT_EQ (refresh(), 1) << "the good bundle is read; this process survived the bad one";
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_EQ (problems[0].file, crasher);
    // False means the bundle was tried in this refresh and failed; true, as after the restart
    // below, means it was left alone because of an earlier failure.
    EXPECT_FALSE (problems[0].skipped);
    EXPECT_TRUE (problems[0].reason.contains ("crashed")) << problems[0].reason;
    ASSERT_EQ (TolvaPlugins::lastRefreshProblems().size(), 1u);
    EXPECT_EQ (TolvaPlugins::lastRefreshProblems()[0].file, crasher);
    EXPECT_TRUE (known().getBlacklistedFiles().contains (crasher));
    EXPECT_TRUE (typesOf (installed ("Crasher")).empty());
    EXPECT_FALSE (typesOf (installed ("Tonvar")).empty());

    // The next start does not try it again, and says so.
    restart();
    EXPECT_EQ (refresh(), 0);
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_EQ (problems[0].file, crasher);
    EXPECT_TRUE (problems[0].skipped);
    EXPECT_TRUE (problems[0].reason.contains ("crashed")) << problems[0].reason;

    // A new version of it is tried again.
    stampBundle (installed ("Crasher"), laterStamp);
    // It crashes again, so the count is 0 as it was when skipped; only the skipped flag tells the
    // two cases apart.
    EXPECT_EQ (refresh(), 0);
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_FALSE (problems[0].skipped);
}

TEST_F (FolderRefresh, ABundleThatEndsTheScannerIsHeldAgainstTheBundle)
{
    // Ending the process with the code a wrong command line gives must not
    // pass for the scanner's own failure (which would read the bundle here).
    ASSERT_TRUE (install (faultyBundle ("Quitter")));

    EXPECT_EQ (refresh(), 0);
    ASSERT_EQ (problems.size(), 1u);
    // The status the faulty module hands to std::_Exit, which ends the process at once without
    // running destructors or exit handlers.
    EXPECT_TRUE (problems[0].reason.contains ("code 2")) << problems[0].reason;
    EXPECT_TRUE (known().getBlacklistedFiles().contains (installed ("Quitter").getFullPathName()));
}

TEST_F (FolderRefresh, ABundleThatHangsIsStoppedAndReported)
{
    TolvaPlugins::setScanTimeoutMs (300);
    ASSERT_TRUE (install (faultyBundle ("Sleeper")));

    EXPECT_EQ (refresh(), 0);
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_TRUE (problems[0].reason.contains ("did not finish")) << problems[0].reason;
    EXPECT_TRUE (known().getBlacklistedFiles().contains (installed ("Sleeper").getFullPathName()));
}

TEST_F (FolderRefresh, AScannerSlowToStartStillHoldsTheHangAgainstTheBundle)
{
    // A busy machine: the scanner takes longer to get going than a plug-in is
    // allowed. The allowance counts from the scanner's start, so the hanging
    // bundle is still stopped in the scanner, never read in this process (which
    // would hang here), and a good bundle behind the same slow start is read.
    const auto slowScanner = root.folder.getChildFile ("slow-scanner");
    // The sleep of 1000 ms outlasts the 300 ms allowance set below. With exec the scanner takes
    // over the shell's process, so stopping that process stops the scanner itself, and "$@" passes
    // the arguments on unsplit. Line feeds are asked for because a carriage return after /bin/sh
    // would become part of the interpreter's name.
    ASSERT_TRUE (slowScanner.replaceWithText ("#!/bin/sh\nsleep 1\nexec '" + juce::String (TOLVA_TEST_SCANNER) + "' \"$@\"\n", false, false, "\n"));
    ASSERT_TRUE (slowScanner.setExecutePermission (true));
    TolvaPlugins::setScannerProgram (slowScanner);
    TolvaPlugins::setScanTimeoutMs (300);
    ASSERT_TRUE (install (faultyBundle ("Sleeper")));

    EXPECT_EQ (refresh(), 0);
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_TRUE (problems[0].reason.contains ("did not finish")) << problems[0].reason;
    EXPECT_TRUE (known().getBlacklistedFiles().contains (installed ("Sleeper").getFullPathName()));

    TolvaPlugins::setScanTimeoutMs (30000);
    // Left in place, the blacklisted bundle would be reported again as skipped, and the list of
    // problems would not be empty.
    ASSERT_TRUE (installed ("Sleeper").deleteRecursively());
    ASSERT_TRUE (install (builtBundle ("Tonvar")));
    EXPECT_EQ (refresh(), 1);
    EXPECT_TRUE (problems.empty());
    EXPECT_FALSE (typesOf (installed ("Tonvar")).empty());
}

TEST_F (FolderRefresh, EntriesWithoutPluginsAreCountedAndReadAgainNextTime)
{
    // A bundle whose module has no factory, and a plain file named like a plug-in.
    ASSERT_TRUE (install (faultyBundle ("Hollow")));
    ASSERT_TRUE (pluginsFolder().getChildFile ("Loose.vst3").replaceWithText ("not a module"));
    ASSERT_TRUE (pluginsFolder().getChildFile ("Readme.txt").replaceWithText ("not a plug-in either"));

    // Hollow and Loose.vst3 make the two; Readme.txt is passed over for its extension. Neither
    // leaves an entry whose time could be compared, so the second refresh reads both again though
    // nothing changed.
    EXPECT_EQ (refresh(), 2);
    EXPECT_TRUE (problems.empty());
    EXPECT_EQ (known().getNumTypes(), 0);
    EXPECT_EQ (refresh(), 2);
}

TEST_F (FolderRefresh, NoFolderChangesNothingButTheVanishedEntries)
{
    known().addType (describe ("Plate", "Acme", "/elsewhere/Plate.vst3"));
    pluginsFolder().deleteRecursively();

    // A missing folder is no error, and the entry stays although its file does not exist, because
    // it belongs to another maker.
    EXPECT_EQ (refresh(), 0);
    EXPECT_EQ (known().getNumTypes(), 1);
}

TEST_F (FolderRefresh, WithoutTheScannerBundlesAreReadHereUnderAMarker)
{
    // Nothing is ever written at this path, so there is no scanner to start and the bundles are
    // read in the test's own process.
    TolvaPlugins::setScannerProgram (root.folder.getChildFile ("no-scanner"));
    ASSERT_TRUE (install (builtBundle ("Tonvar")));
    ASSERT_TRUE (install (faultyBundle ("Crasher")));
    stampBundle (installed ("Crasher"), firstStamp);

    // As if the last start had been taken down while reading Crasher here.
    const auto marker = engine->getPropertyStorage().getAppPrefsFolder().getChildFile ("PluginScan.scanning");
    // The bundle's path on the first line, its time in milliseconds on the second, matching the
    // stamp set above. The marker has to be there before the refresh: loading Crasher here would
    // abort the whole test program.
    ASSERT_TRUE (marker.replaceWithText (installed ("Crasher").getFullPathName() + "\n"
                                         + juce::String (firstStamp.toMilliseconds()) + "\n"));

    EXPECT_EQ (refresh(), 1);
    EXPECT_FALSE (typesOf (installed ("Tonvar")).empty());
    EXPECT_FALSE (marker.exists());
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_EQ (problems[0].file, installed ("Crasher").getFullPathName());
    EXPECT_TRUE (problems[0].skipped);
}

TEST_F (FolderRefresh, AScannerThatDoesNotWorkIsNotHeldAgainstTheBundles)
{
    // A "scanner" that never reads anything: it stops at once, or cannot even run.
    const auto broken = root.folder.getChildFile ("broken-scanner");
    // The same exit code as the Quitter bundle gives, but here no bundle has been touched when it
    // comes, so the refresh must turn to reading in this process and blacklist nothing.
    ASSERT_TRUE (broken.replaceWithText ("#!/bin/sh\nexit 2\n"));
    ASSERT_TRUE (broken.setExecutePermission (true));
    TolvaPlugins::setScannerProgram (broken);
    ASSERT_TRUE (install (builtBundle ("Tonvar")));

    EXPECT_EQ (refresh(), 1);
    EXPECT_TRUE (problems.empty());
    EXPECT_FALSE (typesOf (installed ("Tonvar")).empty());
    EXPECT_TRUE (known().getBlacklistedFiles().isEmpty());
}

TEST_F (FolderRefresh, AnOutsidePluginIsReadTheSameSafeWay)
{
    TempFolder outside ("outside-plugins");
    ASSERT_TRUE (builtBundle ("Tonvar").copyDirectoryTo (outside.folder.getChildFile ("Tonvar.vst3")));
    const auto copy = outside.folder.getChildFile ("Tonvar.vst3");

    auto found = TolvaPlugins::scanOutsidePlugin (*engine, copy);
    EXPECT_TRUE (found.succeeded()) << found.failure;
    ASSERT_FALSE (found.types.empty());
    EXPECT_EQ (found.types[0].name, "Tonvar");
    EXPECT_EQ (found.types[0].fileOrIdentifier, copy.getFullPathName());
    EXPECT_FALSE (typesOf (copy).empty()) << "found types are known from then on";

    // Scanned where it was built, not installed, so the blacklist entry is under that path.
    auto crashed = TolvaPlugins::scanOutsidePlugin (*engine, faultyBundle ("Crasher"));
    EXPECT_FALSE (crashed.succeeded());
    EXPECT_TRUE (crashed.types.empty());
    EXPECT_TRUE (known().getBlacklistedFiles().contains (faultyBundle ("Crasher").getFullPathName()));

    auto again = TolvaPlugins::scanOutsidePlugin (*engine, faultyBundle ("Crasher"));
    // A repeated request gives the same reason as the first, so the caller sees no difference
    // between a fresh failure and a remembered one.
    EXPECT_EQ (again.failure, crashed.failure);

    EXPECT_FALSE (TolvaPlugins::scanOutsidePlugin (*engine, outside.folder.getChildFile ("Missing.vst3")).succeeded());
}
} // namespace
