// Where the scanner's result is exchanged: a folder of the scan's own that no
// other local user can enter, so none can plant a forged result for the
// workstation to read.

#include "tests/engine/catalog/MakerPluginsTestSupport.h"

#include "engine/catalog/PluginScanProcess.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace makerplugins;
using TolvaPlugins::scanning::PrivateScanFolder;

namespace
{
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* n, const juce::String& value)
        : name (n), had (std::getenv (n) != nullptr), previous (juce::SystemStats::getEnvironmentVariable (n, {}))
    {
        set (value);
    }
    ~ScopedEnvironmentVariable()
    {
        if (had)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    void set (const juce::String& value)
    {
        if (value.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8(), 1);
    }

private:
    const char* name;
    bool had;
    juce::String previous;
};

struct FolderMode
{
    bool exists = false, isFolder = false, ours = false;
    mode_t permissions = 0;
};

FolderMode modeOf (const juce::File& f)
{
    struct stat info {};
    FolderMode m;
    if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return m;
    m.exists = true;
    m.isFolder = S_ISDIR (info.st_mode);
    m.ours = info.st_uid == ::geteuid();
    m.permissions = info.st_mode & 07777;
    return m;
}

// A temporary folder and a runtime folder of the test's own, so what a scan
// leaves behind (or plants) can be seen, and nothing of the machine's is used.
struct ScanFolder : public ::testing::Test
{
    TempFolder root { "scanfolder" };
    juce::File temp = root.folder.getChildFile ("tmp");
    juce::File runtime = root.folder.getChildFile ("runtime");
    ScopedEnvironmentVariable tmpdir { "TMPDIR", temp.getFullPathName() };
    ScopedEnvironmentVariable runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() };

    void SetUp() override
    {
        ASSERT_TRUE (temp.createDirectory().wasOk());
        ASSERT_TRUE (runtime.createDirectory().wasOk());
        ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ (::chmod (temp.getFullPathName().toRawUTF8(), 01777), 0) << "shared like /tmp";
    }

    static juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

struct RuntimeCase
{
    const char* what;
    juce::String variable;   // "<runtime>" stands for the test's private runtime folder
    mode_t runtimeMode;
    bool usesRuntime;
};
} // namespace

TEST_F (ScanFolder, IsMadeFreshPrivateAndOursForEachScanAndRemovedAfter)
{
    const RuntimeCase cases[] {
        { "a private runtime folder", "<runtime>", 0700, true },
        { "no runtime folder", "", 0700, false },
        { "a runtime folder open to others", "<runtime>", 0777, false },
        { "a relative runtime folder", "runtime", 0700, false },
        { "a missing runtime folder", "<runtime>/gone", 0700, false },
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), c.runtimeMode), 0);
        runtimeDir.set (c.variable.replace ("<runtime>", runtime.getFullPathName()));
        const auto expectedParent = c.usesRuntime ? runtime : temp;

        juce::File first, second;
        {
            PrivateScanFolder a, b;
            first = a.getFolder();
            second = b.getFolder();
            ASSERT_NE (first, juce::File()) << c.what;
            ASSERT_NE (second, juce::File()) << c.what;
            EXPECT_NE (first, second) << c.what << ": each scan has its own";

            for (const auto& made : { first, second })
            {
                const auto m = modeOf (made);
                EXPECT_TRUE (m.isFolder) << c.what;
                EXPECT_TRUE (m.ours) << c.what;
                EXPECT_EQ (m.permissions, (mode_t) 0700) << c.what;
                EXPECT_EQ (made.getParentDirectory(), expectedParent) << c.what;
                EXPECT_TRUE (TolvaPlugins::scanning::isPrivateFolder (made)) << c.what;
            }
            ASSERT_TRUE (first.getChildFile ("result.xml").replaceWithText ("<TOLVAPLUGINSCAN/>"));
        }
        EXPECT_FALSE (first.exists()) << c.what << ": removed with what is in it";
        EXPECT_FALSE (second.exists()) << c.what;
    }

    // Even with a umask that would take the owner's rights away.
    runtimeDir.set ({});
    const auto previousMask = ::umask (0277);
    PrivateScanFolder made;
    ::umask (previousMask);
    EXPECT_EQ (modeOf (made.getFolder()).permissions, (mode_t) 0700);
}

TEST_F (ScanFolder, AResultPlantedUnderTheOldSharedNamesIsNotRead)
{
    // A complete result naming a plug-in that is not there, written the way the
    // scanner writes one.
    const auto forged = root.folder.getChildFile ("forged.xml");
    juce::OwnedArray<juce::PluginDescription> lie;
    lie.add (new juce::PluginDescription (describe ("Forged", "Someone else", "/home/other/evil.vst3")));
    ASSERT_TRUE (TolvaPlugins::scanning::writeResult (forged, lie));

    // Names a scan of this process once used in the shared temporary folder.
    auto plantAll = [&] (int pid)
    {
        juce::String script;
        for (int n = 1; n <= 64; ++n)
            script << "cp '" << forged.getFullPathName() << "' '"
                   << temp.getChildFile ("tolva-plugin-scan-" + juce::String (pid) + "-" + juce::String (n) + ".xml").getFullPathName()
                   << "'\n";
        return script;
    };

    // Planted before the scan, and again by a "scanner" that plays the other
    // user while the scan runs (after anything the workstation cleared away);
    // it writes nothing of its own.
    ASSERT_EQ (std::system (plantAll ((int) ::getpid()).toRawUTF8()), 0);
    const auto attacker = root.folder.getChildFile ("planting-scanner");
    const auto ran = root.folder.getChildFile ("planting-scanner-ran");
    ASSERT_TRUE (attacker.replaceWithText ("#!/bin/sh\n" + plantAll ((int) ::getpid()) + "touch '" + ran.getFullPathName() + "'\n",
                                           false, false, "\n"));
    ASSERT_TRUE (attacker.setExecutePermission (true));

    const auto beforeTemp = namesIn (temp);
    const auto outcome = TolvaPlugins::scanning::scanInChildProcess (attacker, faultyBundle ("Hollow").getFullPathName(), 30000);

    ASSERT_TRUE (ran.existsAsFile()) << "the planting scanner did not run";
    EXPECT_TRUE (outcome.types.empty()) << "read a forged result: " << outcome.types[0].name;
    EXPECT_FALSE (outcome.succeeded());
    EXPECT_TRUE (outcome.scannerAtFault) << "a scanner that wrote no result did not work";

    EXPECT_EQ (namesIn (temp).joinIntoString (", "), beforeTemp.joinIntoString (", ")) << "the scan left something in the temporary folder";
    EXPECT_TRUE (namesIn (runtime).isEmpty()) << "the scan's folder is gone: " << namesIn (runtime).joinIntoString (", ");
}

TEST_F (ScanFolder, TheScannerWritesOnlyIntoAPrivateFolder)
{
    const auto hollow = faultyBundle ("Hollow").getFullPathName();
    auto runScanner = [&] (const juce::File& result)
    {
        juce::ChildProcess scanner;
        if (! scanner.start (juce::StringArray { juce::String (TOLVA_TEST_SCANNER), hollow, result.getFullPathName() }, 0))
            return -1;
        scanner.waitForProcessToFinish (30000);
        return (int) scanner.getExitCode();
    };

    // The shared temporary folder: its "started" mark and temporary could be planted there.
    const auto shared = temp.getChildFile ("result.xml");
    EXPECT_NE (runScanner (shared), 0);
    EXPECT_TRUE (namesIn (temp).isEmpty()) << namesIn (temp).joinIntoString (", ");

    PrivateScanFolder own;
    const auto result = own.getFolder().getChildFile ("result.xml");
    EXPECT_EQ (runScanner (result), 0);
    std::vector<juce::PluginDescription> found;
    EXPECT_TRUE (TolvaPlugins::scanning::readResult (result, found)) << "a hollow bundle gives a complete, empty result";
    EXPECT_TRUE (found.empty());
}
