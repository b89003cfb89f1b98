// The Plugins page: a folder added on it is searched by the scan it starts,
// which reads each new bundle through the crash-safe scanner program; a bundle
// that crashes the scanner ends on the blocked list the page shows, where
// Unblock takes it off. The folder list, safe mode and the count line too.

#include "engine/catalog/TolvaPlugins.h"
#include "engine/hosting/PluginManager.h"
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/PluginsPage.h"

using namespace settingstest;

namespace
{
struct PluginsPageTest : devicetest::DeviceFixture
{
    kittest::ScopedSettings store;
    juce::TemporaryFile scratch;
    juce::File picked;
    int scans = 0;
    std::unique_ptr<PluginsPage> page;

    PluginsPageTest()
    {
        TolvaPlugins::setScannerProgram (juce::File (TOLVA_TEST_SCANNER));
        scratch.getFile().createDirectory();
    }

    ~PluginsPageTest() override
    {
        page.reset();
        TolvaPlugins::setScannerProgram ({});
        scratch.getFile().deleteRecursively();
    }

    // The program's scan of new files: every VST3 bundle in the folders the
    // user added that the known list neither holds nor has blocked, each read
    // by the scanner in a process of its own.
    int scanNewFiles()
    {
        ++scans;
        auto& known = engine.getPluginManager().knownPluginList;
        int n = 0;
        for (const auto& folder : PluginsPage::addedFolders())
            for (const auto& bundle : juce::File (folder).findChildFiles (juce::File::findDirectories, true, "*.vst3"))
                if (! known.getBlacklistedFiles().contains (bundle.getFullPathName()))
                {
                    ++n;
                    TolvaPlugins::scanOutsidePlugin (engine, bundle);
                }
        return n;
    }

    void makePage()
    {
        PluginScanHooks hooks;
        hooks.scanNewFiles = [this] { return scanNewFiles(); };
        hooks.askFolder = [this] (const juce::String&, std::function<void (const juce::File&)> chosen) { chosen (picked); };
        page = std::make_unique<PluginsPage> (engine.getPluginManager(), std::move (hooks));
        page->setSize (862, page->getPreferredHeight());
    }
};
} // namespace

TEST_F (PluginsPageTest, AFolderAddedIsScannedAndACrashingPluginIsBlockedUntilUnblocked)
{
    auto& known = engine.getPluginManager().knownPluginList;
    known.clearBlacklistedFiles();
    makePage();
    EXPECT_TRUE (page->getFolders().isEmpty());
    EXPECT_FALSE (page->getBlocked().getUnblockAll().isEnabled());
    known.clear();
    EXPECT_EQ (page->countLine(), juce::String::fromUTF8 ("0 plugins found \xc2\xb7 0 instruments \xc2\xb7 0 effects"));
    juce::PluginDescription synth, delay;
    synth.name = "Synth";
    synth.fileOrIdentifier = "/tmp/Synth.vst3";
    synth.pluginFormatName = "VST3";
    synth.isInstrument = true;
    synth.uniqueId = synth.deprecatedUid = 1;
    delay = synth;
    delay.name = "Delay";
    delay.fileOrIdentifier = "/tmp/Delay.vst3";
    delay.isInstrument = false;
    delay.uniqueId = delay.deprecatedUid = 2;
    known.addType (synth);
    known.addType (delay);
    EXPECT_EQ (page->countLine(), juce::String::fromUTF8 ("2 plugins found \xc2\xb7 1 instruments \xc2\xb7 1 effects"));

    // A folder holding a bundle that crashes whoever reads it.
    const auto folder = scratch.getFile().getChildFile ("More plugins");
    folder.createDirectory();
    const auto crasher = folder.getChildFile ("Crasher.vst3");
    ASSERT_TRUE (juce::File (TOLVA_TEST_FAULTY_DIR).getChildFile ("Crasher.vst3").copyDirectoryTo (crasher));
    picked = folder;
    clickButton (page->getAddButton());

    EXPECT_EQ (PluginsPage::addedFolders(), juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (page->getFolders(), juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (scans, 1);
    // The scanner crashed, the program did not: the bundle is blocked and shown so.
    EXPECT_TRUE (known.getBlacklistedFiles().contains (crasher.getFullPathName()));
    EXPECT_EQ (page->getBlocked().getList().getModel()->getNumRows(), known.getBlacklistedFiles().size());
    EXPECT_TRUE (page->getBlocked().getUnblockAll().isEnabled());
    page->setSize (862, page->getPreferredHeight());
    writeSnapshot (*page, "plugins");

    // "Look now" finds nothing new: the blocked bundle is not read again.
    auto* look = rowControl<juce::TextButton> (page->getExtra(), "Look for new plugins now");
    ASSERT_NE (look, nullptr);
    clickButton (*look);
    EXPECT_EQ (PluginsPage::lookNowText (0), "No new plugin files.");

    // Unblock takes it off the list.
    const int row = known.getBlacklistedFiles().indexOf (crasher.getFullPathName());
    page->getBlocked().getList().selectRow (row);
    EXPECT_TRUE (page->getBlocked().getUnblock().isEnabled());
    clickButton (page->getBlocked().getUnblock());
    EXPECT_FALSE (known.getBlacklistedFiles().contains (crasher.getFullPathName()));

    // Removing the folder forgets it (after the click, on the next message).
    clickButton (page->removeButton (0));
    EXPECT_EQ (settings::getString ("plugins.searchPath", "x"), "");
    EXPECT_TRUE (page->getFolders().isEmpty());
}

TEST_F (PluginsPageTest, SafeModeAndTheLookNowTexts)
{
    makePage();
    auto& plugins = engine.getPluginManager();
    const bool before = plugins.usesSeparateProcessForScanning();
    page->getSafeMode().setToggleState (before, juce::dontSendNotification);
    clickButton (page->getSafeMode());
    EXPECT_EQ (plugins.usesSeparateProcessForScanning(), page->getSafeMode().getToggleState());

    EXPECT_EQ (PluginsPage::lookNowText (1), "1 new plugin file: scanning it.");
    EXPECT_EQ (PluginsPage::lookNowText (3), "3 new plugin files: scanning them.");
    auto* startup = rowControl<Switch> (page->getExtra(), "Look for new plugins when Tolva starts");
    ASSERT_NE (startup, nullptr);
    clickButton (*startup);
    EXPECT_TRUE (settings::getBool ("plugins.scanAtStartup", false));
}
