// Every place that replaces a file the user already has (project, channel
// preset, built-in template, settings, desktop entry, plug-in scan result)
// keeps the old version when the final rename fails or the process dies at it,
// and a failed write leaves nothing beside the file.

#include "tests/session/SessionTestEngine.h"
#include "tests/support/RenameFaults.h"

#include "engine/catalog/PluginScanProcess.h"
#include "engine/util/PropertyStorage.h"
#include "platform/DesktopIntegration.h"
#include "session/templates/BuiltInTemplates.h"
#include "session/import/ChannelPreset.h"

#include <cstdlib>

namespace
{
using renamefaults::Fault;

// One writing place, set up with an old version on disk.
struct Site
{
    // A maker whose first write fails returns an empty Site, so target is then juce::File() and
    // the test stops at its existsAsFile assertion before it calls the empty writeNewVersion.
    juce::File target;
    std::function<bool()> writeNewVersion;  // the place's own write; what it reported
    std::shared_ptr<void> keepAlive;        // what writeNewVersion works on
};

// Sets a variable for the object's lifetime and puts the earlier state back at the end. It is held
// through unique_ptr here, since a copy would restore the variable a second time.
class ScopedEnvironmentVariable
{
public:
    // The old state is read in the initialiser list, before setenv in the body replaces it. had is
    // kept apart from previous because getEnvironmentVariable gives the same empty text for an
    // unset variable and for one set to nothing.
    ScopedEnvironmentVariable (const char* n, const juce::String& value)
        : name (n), had (std::getenv (n) != nullptr), previous (juce::SystemStats::getEnvironmentVariable (n, {}))
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (had)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    bool had;
    juce::String previous;
};

class FileReplacement;
using SiteMaker = Site (*) (FileReplacement&, const juce::File& folder);

struct SiteCase
{
    // Becomes the front of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    SiteMaker make;
};

class FileReplacement : public SessionTest,
                        public ::testing::WithParamInterface<std::tuple<SiteCase, Fault>>
{
public:
    using SessionTest::newSession;
    // Held by the fixture so that what a maker sets is still in force when the test body runs
    // writeNewVersion, and is undone when the fixture is destroyed.
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment;

    // Every file and folder below `folder`, by path.
    static juce::StringArray everythingIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));
        // Directory iteration has no promised order; sorting lets two listings be compared as
        // joined text.
        names.sort (false);
        return names;
    }
};

Site projectSave (FileReplacement& test, const juce::File& folder)
{
    std::shared_ptr<Session> session = test.newSession();
    const auto target = folder.getChildFile ("Song.tlv");
    if (session->getDocument().saveToFile (target).isNotEmpty())
        return {};
    // The second save must produce other text than the first, or the test's last EXPECT_NE could
    // not tell a new version from the old.
    session->editModel().lanes[0].name = "Changed";
    session->setModified (true);
    return { target, [session, target] { return session->getDocument().saveToFile (target).isEmpty(); }, session };
}

Site channelPreset (FileReplacement&, const juce::File& folder)
{
    auto preset = std::make_shared<ChannelPreset>();
    preset->name = "Keys";
    preset->kind = "instrument";
    const auto target = folder.getChildFile ("Keys.tolvapreset");
    if (preset->writeTo (target).isNotEmpty())
        return {};
    preset->name = "Keys, brighter";
    return { target, [preset, target] { return preset->writeTo (target).isEmpty(); }, preset };
}

Site builtInTemplate (FileReplacement&, const juce::File&)
{
    // The same call both names the file and brings it up to date: here it yields the path, stale
    // text then replaces the content, and the call in writeNewVersion has to write it afresh. An
    // empty File reports failure. The folder argument goes unused, so the target lies wherever
    // builtInTemplateFile puts it.
    const auto mode = BuiltInTemplates::modes()[0];
    const auto target = builtInTemplateFile (mode);
    // What an earlier version of the program wrote there.
    if (target == juce::File() || ! target.replaceWithText ("<TOLVA_PROJECT version=\"0\"/>"))
        return {};
    return { target, [mode] { return builtInTemplateFile (mode) != juce::File(); }, {} };
}

Site settings (FileReplacement&, const juce::File& folder)
{
    auto storage = std::make_shared<engine::PropertyStorage> ("TolvaFileReplacementTests", folder);
    storage->setProperty ("ui.theme", "light");
    if (! storage->getPropertiesFile().saveIfNeeded())
        return {};
    // Leaves the storage with an unsaved change; without one saveIfNeeded would have nothing to
    // write and no rename would be reached.
    storage->setProperty ("ui.theme", "dark");
    return { folder.getChildFile ("Settings.xml"), [storage] { return storage->getPropertiesFile().saveIfNeeded(); }, storage };
}

Site desktopEntry (FileReplacement& test, const juce::File& folder)
{
    // Set before the first registration, so that the entry and dataHome() below resolve inside the
    // test folder instead of the user's own data folder.
    test.environment.push_back (std::make_unique<ScopedEnvironmentVariable> ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName()));
    test.environment.push_back (std::make_unique<ScopedEnvironmentVariable> ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName()));

    auto type = std::make_shared<platform::DesktopIntegration::ProjectFileType>();
    type->executable = juce::File ("/opt/tolva-0.9/TolvaDAW");
    type->icon = juce::File ("/opt/tolva-0.9/TolvaIcon.png");
    if (! platform::DesktopIntegration::registerProjectFileType (*type, false))
        return {};
    // The program has moved: the entry is to be written again.
    type->executable = juce::File ("/opt/tolva-1.0/TolvaDAW");
    const auto target = platform::DesktopIntegration::dataHome().getChildFile ("applications").getChildFile (type->desktopId + ".desktop");
    return { target, [type] { return platform::DesktopIntegration::registerProjectFileType (*type, false); }, type };
}

Site scanResult (FileReplacement&, const juce::File& folder)
{
    auto found = std::make_shared<juce::OwnedArray<juce::PluginDescription>>();
    auto* d = found->add (new juce::PluginDescription());
    d->name = "Brukel";
    d->pluginFormatName = "VST3";
    d->fileOrIdentifier = "/usr/lib/vst3/Brukel.vst3";
    const auto target = folder.getChildFile ("result.xml");
    if (! TolvaPlugins::scanning::writeResult (target, *found))
        return {};
    d->version = "1.1";
    return { target, [found, target] { return TolvaPlugins::scanning::writeResult (target, *found); }, found };
}

void PrintTo (const SiteCase& c, std::ostream* out) { *out << c.name; }

const SiteCase sites[] {
    { "ProjectSave", projectSave },
    { "ChannelPreset", channelPreset },
    { "BuiltInTemplate", builtInTemplate },
    { "Settings", settings },
    { "DesktopEntry", desktopEntry },
    { "ScanResult", scanResult },
};
} // namespace

namespace renamefaults
{
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// Fault.
void PrintTo (Fault f, std::ostream* out) { *out << (f == Fault::renameFails ? "the rename fails" : "the process dies at the rename"); }
}

TEST_P (FileReplacement, KeepsTheOldVersionWhenTheRenameFailsOrTheProcessEndsAtIt)
{
    const auto& [site, fault] = GetParam();
    const auto folder = scratch.getFile().getChildFile ("site");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    auto under = site.make (*this, folder);
    ASSERT_TRUE (under.target.existsAsFile()) << "the old version could not be written";
    const auto oldText = under.target.loadFileAsString();
    // Taken from the target's parent, not from folder, because some sites write deeper or
    // elsewhere: the desktop entry goes to an applications folder below the data home.
    const auto before = everythingIn (under.target.getParentDirectory());

    // The write runs in a child process, so a death at the rename leaves this test running, and
    // changes the child makes in memory do not reach the objects here. That is why writeNewVersion
    // can be called again below with its change still pending.
    const auto end = renamefaults::runWithFailingRenames (fault, under.writeNewVersion);
    ASSERT_TRUE (end.ran) << "no rename filter in the child";

    EXPECT_TRUE (under.target.existsAsFile()) << "the target is gone";
    EXPECT_EQ (under.target.loadFileAsString(), oldText) << "the target is not the old version";

    const auto nowThere = everythingIn (under.target.getParentDirectory());
    // A failed rename returns to the writer, which must then remove what it had put beside the
    // target. A dead process cannot tidy up, so leftovers are not checked until a later write has
    // succeeded.
    if (fault == Fault::renameFails)
    {
        EXPECT_TRUE (end.finished);
        EXPECT_FALSE (end.workSucceeded) << "a write whose rename failed reports the failure";
        EXPECT_EQ (nowThere.joinIntoString (", "), before.joinIntoString (", ")) << "something was left behind";
    }
    else
    {
        EXPECT_TRUE (end.diedAtRename) << "the write never reached its rename";

        // What the crash left beside the file is no obstacle to the next write.
        EXPECT_TRUE (under.writeNewVersion());
        EXPECT_NE (under.target.loadFileAsString(), oldText);
        EXPECT_EQ (everythingIn (under.target.getParentDirectory()).joinIntoString (", "), before.joinIntoString (", "));
    }
}

INSTANTIATE_TEST_SUITE_P (Sites, FileReplacement,
                          ::testing::Combine (::testing::ValuesIn (sites),
                                              ::testing::Values (Fault::renameFails, Fault::processDies)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name)
                                   + (std::get<1> (info.param) == Fault::renameFails ? "_RenameFails" : "_ProcessDies");
                          });
