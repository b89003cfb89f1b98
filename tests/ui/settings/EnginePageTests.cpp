// The Tolva Engine page driven through its components against an engine
// manager of the test's own and the local stand-in service: a missing engine
// folder, a service started outside the program, the program's own service
// started and stopped from the page, the log and Plugins buttons, the plug-in
// grid as painted, the auto-start switch and a page too narrow for its
// buttons. Pictures in <build>/snapshots/settings/.

#include "tests/companion/engine/EngineFixture.h"
#include "tests/ui/settings/SettingsTesting.h"

#include "engine/catalog/TolvaPlugins.h"
#include "ui/kit/Theme.h"
#include "ui/settings/EnginePage.h"

#include <gtest/gtest.h>

using namespace enginetest;
using namespace processtest;
using settingstest::clickButton;

namespace
{
// A page in a window of its own, at the settings window's page width.
struct ShownPage
{
    std::unique_ptr<EnginePage> page;
    // Files the page asks to have opened are collected here instead of reaching the desktop, so a
    // test can check which one a button chose.
    juce::Array<juce::File> opened;

    explicit ShownPage (TolvaEngine& engine, int width = 846)
    {
        page = std::make_unique<EnginePage> (engine, [this] (const juce::File& f) { opened.add (f); });
        // The height is the page's own preferred one, so all of its rows are laid out and can be
        // read from a picture.
        page->setSize (width, page->getPreferredHeight());
        // A window of its own makes the component count as showing, and the short pump after it
        // lets the window's first messages be handled before the test looks at the page.
        page->addToDesktop (0);
        page->setVisible (true);
        pump (50);
    }
    // The window is taken down while the page is still whole; the unique_ptr deletes the page
    // after this.
    ~ShownPage() { page->removeFromDesktop(); }
};

// Points the program-wide folder of bundled plug-ins at a temporary one while this object lives.
// The tests create it before the page, so the page sees it from the start.
struct PluginsFolder
{
    juce::TemporaryFile folder;
    explicit PluginsFolder (bool exists, const juce::StringArray& present = {})
    {
        // A TemporaryFile only picks a path and creates nothing, so without this step the folder
        // is truly missing.
        if (exists)
            folder.getFile().createDirectory();
        // An empty directory with the right name is enough for a plug-in to count as present;
        // nothing is loaded from it.
        for (auto& name : present)
            folder.getFile().getChildFile (name + ".vst3").createDirectory();
        TolvaPlugins::setBundledFolder (folder.getFile());
    }
    // The folder is shared by the whole process, so it is cleared here and the next test doesn't
    // inherit a temporary path.
    ~PluginsFolder() { TolvaPlugins::setBundledFolder ({}); }
};

// Paints the whole page for each call and reads one pixel; the fractions of the coordinates are
// cut off.
juce::Colour pixelAt (juce::Component& c, float x, float y)
{
    return settingstest::picture (c).getPixelAt ((int) x, (int) y);
}
} // namespace

TEST (EnginePage, WithoutTheEngineFolderNothingCanBeStarted)
{
    Folders folders;
    auto places = folders.places();
    // Done before the engine is built, since it receives these places in its constructor.
    places.engineFolders.clear();
    TolvaEngine engine (places);
    PluginsFolder plugins (false);
    ShownPage shown (engine);
    auto& page = *shown.page;

    EXPECT_EQ (engine.getPageWatchers(), 1);
    EXPECT_FALSE (page.getStartButton().isEnabled());
    EXPECT_FALSE (page.getInstallButton().isEnabled());
    EXPECT_FALSE (page.getSetupButton().isEnabled());
    EXPECT_TRUE (page.detailText().contains ("not part of this build")) << page.detailText();
    EXPECT_TRUE (page.scriptsText().startsWith ("Scripts: not found")) << page.scriptsText();
    EXPECT_TRUE (page.pluginsNote().startsWith ("Not built yet"));

    // All fourteen listed, every dot half-transparent muted.
    for (int i = 0; i < TolvaPlugins::names().size(); ++i)
    {
        EXPECT_FALSE (EnginePage::isPresent (i));
        const auto cell = EnginePage::cellFor (i, page.getWidth());
        // The dot is read 5 pixels right of and 12 below the cell's corner, the same spot the test
        // with present plug-ins uses.
        const auto dot = pixelAt (page, (float) cell.getX() + 5.0f, (float) cell.getY() + 12.0f);
        // The two limits enclose a half-transparent dot: at full strength it would be as bright as
        // textMuted and fail here, and with no dot at all the pixel would be the background and
        // fail the next check.
        EXPECT_LT (dot.getBrightness(), Theme::textMuted.getBrightness()) << TolvaPlugins::names()[i];
        EXPECT_GT (dot.getBrightness(), Theme::bg.getBrightness() + 0.05f) << TolvaPlugins::names()[i];
    }
    settingstest::writeSnapshot (page, "engine-no-folder");

    // The log before the service ever ran: its (new) home folder opens.
    ASSERT_FALSE (folders.home.getChildFile ("engine.log").exists());
    // With the home folder gone, the click must create it again before handing it over.
    folders.home.deleteRecursively();
    clickButton (page.getLogButton());
    ASSERT_EQ (shown.opened.size(), 1);
    EXPECT_EQ (shown.opened[0], folders.home);
    EXPECT_TRUE (folders.home.isDirectory());

    clickButton (page.getPluginsButton());
    ASSERT_EQ (shown.opened.size(), 2);
    // The PluginsFolder above was built without creating its directory, so the button itself has
    // to make it.
    EXPECT_EQ (shown.opened[1], TolvaPlugins::bundledFolder());
    EXPECT_TRUE (TolvaPlugins::bundledFolder().isDirectory()) << "made when missing";
}

TEST (EnginePage, AServiceStartedOutsideShowsGreenAndCannotBeStartedAgain)
{
    Folders folders;
    const auto places = folders.places();
    const int outside = spawnStandIn (places.port, folders.engineFolder.getChildFile ("tolva_engine.py").getFullPathName());
    // The port has to accept connections before the engine exists, so that the engine meets a
    // service already running which it did not start.
    ASSERT_TRUE (waitFor ([&] { return portAccepts (places.port); }));

    TolvaEngine engine (places);
    PluginsFolder plugins (true, { "Quenra", "Meldrin" });
    ShownPage shown (engine);
    auto& page = *shown.page;

    // Only the open page makes the manager poll: nothing wants the service.
    ASSERT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::running; })) << engine.statusText();
    // The engine already knows the service is running, but the page picks that up on its own
    // timer, so its buttons and texts are read after a pause.
    pump (600); // the page's own refresh
    EXPECT_FALSE (page.getStartButton().isEnabled());
    EXPECT_EQ (page.getStartButton().getButtonText(), "Start");
    EXPECT_EQ (page.detailText(), "Started outside Tolva DAW (its own window): Tolva leaves it running.");
    EXPECT_EQ (page.getInstallButton().getButtonText(), "Repair in a window...");
    EXPECT_TRUE (page.getSetupButton().isEnabled());
    EXPECT_EQ (page.scriptsText(), "Scripts: " + folders.engineFolder.getFullPathName());

    // A point inside the status light, compared for exact equality, so it has to lie in the solid
    // part of the light and not on its softened edge.
    const auto light = pixelAt (page, 48.0f, 92.0f);
    EXPECT_EQ (light, Theme::green) << light.toDisplayString (true);

    // Quenra and Meldrin are present: accent dots; Corvane is not.
    EXPECT_TRUE (EnginePage::isPresent (0));
    EXPECT_TRUE (EnginePage::isPresent (1));
    EXPECT_FALSE (EnginePage::isPresent (2));
    const auto cellOf = [&] (int i) { auto c = EnginePage::cellFor (i, page.getWidth()); return pixelAt (page, (float) c.getX() + 5.0f, (float) c.getY() + 12.0f); };
    EXPECT_EQ (cellOf (1), Theme::accent);
    EXPECT_NE (cellOf (2), Theme::accent);
    settingstest::writeSnapshot (page, "engine-started-outside");

    // An existing log is opened itself.
    folders.home.getChildFile ("engine.log").replaceWithText ("a line");
    // The same button opened the home folder while there was no log; with engine.log present it
    // hands over the file.
    clickButton (page.getLogButton());
    ASSERT_EQ (shown.opened.size(), 1);
    EXPECT_EQ (shown.opened[0], folders.home.getChildFile ("engine.log"));
    // The engine leaves a service it did not start running, so the test has to end the process
    // itself.
    endChild (outside);
}

TEST (EnginePage, StartAndStopTheProgramsOwnService)
{
    Folders folders;
    TolvaEngine engine (folders.places());
    PluginsFolder plugins (true, TolvaPlugins::names());
    ShownPage shown (engine);
    auto& page = *shown.page;

    ASSERT_TRUE (page.getStartButton().isEnabled());
    EXPECT_EQ (page.detailText(), "Installed. It starts when Meldrin, Corvane or Sarolin is used.");
    clickButton (page.getStartButton());
    // No messages are run between the click and this check, so the button must change its text
    // within the click, before the service is up.
    EXPECT_EQ (page.getStartButton().getButtonText(), "Stop") << "at once";
    // Kept now because it is needed after the stop, when the last check asks about the process
    // itself and not just what the engine reports.
    const int pid = engine.getProcessId();
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::running; }));
    pump (600);
    EXPECT_TRUE (page.getStartButton().isEnabled()) << "Stop stays enabled while running";
    EXPECT_EQ (page.detailText(), "Started by Tolva DAW in the background: it stops when you close Tolva DAW.");
    settingstest::writeSnapshot (page, "engine-running");

    clickButton (page.getStartButton());
    EXPECT_EQ (page.getStartButton().getButtonText(), "Start");
    EXPECT_FALSE (engine.isProcessRunning());
    EXPECT_EQ (processState (pid), 0);
}

TEST (EnginePage, TheSwitchStoresAutoStartAndTheWatcherGoesWithThePage)
{
    kittest::ScopedSettings store;
    Folders folders;
    TolvaEngine engine (folders.places());
    {
        ShownPage shown (engine);
        EXPECT_EQ (engine.getPageWatchers(), 1);
        auto& sw = shown.page->getAutoStart();
        EXPECT_TRUE (sw.getToggleState());
        clickButton (sw);
        EXPECT_FALSE (TolvaEngine::isAutoStartOn());
        // Each check passes the opposite of the expected value as its fallback, so a key that was
        // never written fails both here and after the second click.
        EXPECT_FALSE (settings::getBool ("engine.autoStart", true));
        clickButton (sw);
        EXPECT_TRUE (settings::getBool ("engine.autoStart", false));
    }
    // The inner scope has destroyed the page by now while the engine lives on, so the count must
    // be back to 0.
    EXPECT_EQ (engine.getPageWatchers(), 0);
}

TEST (EnginePage, APageNarrowerThanItsMarginsCollapsesItsButtons)
{
    Folders folders;
    TolvaEngine engine (folders.places());
    // The later bounds put the right margin at 500 - 458 = 42 and the left one at 24. At a width
    // of 60 the buttons would end at 18, left of where the content starts, so their widths must
    // stop at 0 and not turn negative.
    ShownPage shown (engine, 60);
    auto& page = *shown.page;
    EXPECT_EQ (page.getStartButton().getWidth(), 0);
    EXPECT_EQ (page.getInstallButton().getWidth(), 0);
    EXPECT_EQ (page.getLogButton().getWidth(), 0);
    settingstest::picture (page); // paints without failing
    page.setSize (500, 560);
    // The two upper buttons form a block of 300 that ends at 458: 96 for Start, a gap of 8 and 196
    // for Install. The same page is resized, so the collapse must leave nothing behind.
    EXPECT_EQ (page.getStartButton().getBounds(), juce::Rectangle<int> (458 - 300, 80, 96, 30));
    EXPECT_EQ (page.getInstallButton().getBounds(), juce::Rectangle<int> (458 - 300 + 104, 80, 196, 30));
    EXPECT_EQ (page.getPluginsButton().getBounds(), juce::Rectangle<int> (24, 446, 190, 28));
}
