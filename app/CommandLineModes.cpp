/*
 * Turns command-line options and environment variables into test runs, reports and pictures. run
 * picks one exclusive mode and does its work at once, posts it to the message loop or moves it to
 * a detached thread. armLateHooks schedules the checks that need the main window, and several of
 * those can be armed together. Verdicts end in finish, or in quitShortly where nested message
 * loops have run, since the quit must then wait until they have unwound. Late calls look up the
 * window, the session and the engine when they fire.
 */
#include "app/CommandLineModes.h"

#include "platform/Mpg123AudioFormat.h"

#include "app/AboutSelfTest.h"
#include "app/InterfaceModes.h"
#include "app/WindowModes.h"
#include "app/ReportModes.h"
#include "app/TolvaDAWApplication.h"
#include "app/Workstation.h"
#include "app/shell/Later.h"
#include "app/shell/MainContent.h"
#include "ui/main/PerformanceMonitor.h"
#include "companion/engine/TolvaEngine.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/catalog/PluginScanProcess.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "selftest/modes/AnimationTest.h"
#include "selftest/modes/CompanionChecks.h"
#include "selftest/modes/CompanionTabsTest.h"
#include "selftest/modes/EngineChecks.h"
#include "selftest/modes/ControllerTest.h"
#include "selftest/modes/DeviceGuardTest.h"
#include "selftest/modes/DragPreviewTest.h"
#include "selftest/modes/GuitarsLiveTest.h"
#include "selftest/modes/InstrumentHooks.h"
#include "selftest/modes/MidiControlTest.h"
#include "selftest/modes/MinimiseTest.h"
#include "selftest/modes/MissingFilesTest.h"
#include "selftest/modes/MultiOutTests.h"
#include "selftest/modes/PluginBypassCheck.h"
#include "selftest/modes/RoundTripTest.h"
#include "selftest/modes/RoutingTest.h"
#include "selftest/modes/StartupGaps.h"
#include "selftest/modes/SurroundFxTest.h"
#include "selftest/modes/TemplateTracks.h"
#include "selftest/modes/TimelineDump.h"
#include "selftest/modes/ToolKeysTest.h"
#include "selftest/modes/VideoTest.h"
#include "selftest/modes/WelcomeTest.h"
#include "selftest/FeatureTestRunner.h"
#include "selftest/checks/FeatureTestTable.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"
#include "session/ActivityLabel.h"
#include "session/Session.h"
#include "interchange/reaper/ReaperImport.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "ui/kit/ThemeCursors.h"
#include "ui/kit/ThemePainting.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ImportCommands.h"
#include "ui/main/MainDialogs.h"
#include "ui/main/ProjectLife.h"
#include "ui/main/WelcomeStart.h"
#include "ui/plugins/drums/DrumsEditor.h"
#include "ui/plugins/orchestra/OrchestraFigures.h"
#include "ui/settings/SettingsWindow.h"
#include "platform/DetachedThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace CommandLineModes
{
// The harness's console: every line flushed the moment it is written.
std::function<void (const juce::String&)> print = [] (const juce::String& line) { SelfTest::printLine (line); };

namespace
{
void finish (bool passed)
{
    SelfTest::finish (passed);
}

// A mode whose work is done by a part this build does not have.
bool refuse (const juce::String& option)
{
    print (notAvailableLine (option));
    finish (false);
    // True although the mode failed: it tells the caller of run that the command line was dealt
    // with, while the failure itself travels through finish.
    return true;
}

// "--playhead-png <file>": four playheads on a grid.
bool playheadPicture (const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, 520, 300, true);
    {
        // The drawing context has a block of its own, so it is gone before the image is written
        // out below.
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0e0e11));
        for (int x = 0; x < 520; x += 26)
        {
            // The 520 pixels hold 20 columns of 26. Each fourth line, where x divides by 104, gets
            // the brighter colour: 0, 104, 208, 312 and 416.
            g.setColour (juce::Colour (x % 104 == 0 ? 0xff2a2a30 : 0xff19191d));
            g.drawVerticalLine (x, 0.0f, 300.0f);
        }
        g.setColour (juce::Colour (0xff222228));
        for (int y = 0; y < 300; y += 60)
            g.drawHorizontalLine (y, 0.0f, 520.0f);
        const juce::Colour accent (0xffe8b84a), red (0xffe0594b);
        // The playheads stand in the middle of four quarters of 130 pixels each: 65, 195, 325 and
        // 455. The calls differ in the flag, in the number after it and, for the last one, in the
        // colour.
        Theme::drawPlayhead (g, 65.0f, 0.0f, 300.0f, accent, false, 0.0, 2.0f);
        Theme::drawPlayhead (g, 195.0f, 0.0f, 300.0f, accent, true, 4.0, 2.0f);
        Theme::drawPlayhead (g, 325.0f, 0.0f, 300.0f, accent, true, 4.6, 2.0f);
        Theme::drawPlayhead (g, 455.0f, 0.0f, 300.0f, red, true, 4.0, 2.0f);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The old file is removed because the stream would otherwise open at its end and put the new
    // PNG behind the old data. A file that cannot be opened gives false without an attempt to
    // write.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// "--cursor-png <file>": the four tool cursors at scale 4 and 1, beside the
// file: "<name>-all@4x.png", "<name>-all@1x.png" and one pair per tool.
bool cursorPictures (const juce::File& file)
{
    // The order here is also the order of the columns in the two combined sheets.
    const std::pair<const char*, Theme::ToolCursor> tools[] { { "knife", Theme::ToolCursor::slice },
                                                              { "stretch", Theme::ToolCursor::stretch },
                                                              { "pen", Theme::ToolCursor::draw },
                                                              { "brush", Theme::ToolCursor::paint } };
    const auto base = file.getParentDirectory().getChildFile (file.getFileNameWithoutExtension()).getFullPathName();
    // Widths of one column in the sheets, which come out 512 and 128 pixels wide. The large art is
    // drawn without scaling, so it has to fit into 128 pixels or it would run into the next
    // column.
    const int big = 128, small = 32;
    juce::Image all4 (juce::Image::ARGB, big * 4, big, true), all1 (juce::Image::ARGB, small * 4, small, true);
    bool ok = true;
    for (int i = 0; i < 4; ++i)
    {
        const auto art = Theme::toolCursorArt (tools[i].second);
        // One missing cursor ends the whole run with false; the files written for the tools before
        // it stay on the disk.
        if (! art.image.isValid())
            return false;
        const auto one = art.image.rescaled (small, small, juce::Graphics::highResamplingQuality);
        // With ok standing first, a failed write stops further writing: the pairs of the remaining
        // tools are skipped, and so are both sheets at the end.
        ok = ok && writePng (art.image, juce::File (base + "-" + tools[i].first + "@4x.png"))
                && writePng (one, juce::File (base + "-" + tools[i].first + "@1x.png"));
        juce::Graphics (all4).drawImageAt (art.image, i * big, 0);
        juce::Graphics (all1).drawImageAt (one, i * small, 0);
    }
    return ok && writePng (all4, juce::File (base + "-all@4x.png")) && writePng (all1, juce::File (base + "-all@1x.png"));
}

// "--tolva-test": the maker's plug-ins beside the program are in the plug-in
// list once each, read only once, first in the effect menus, and a project
// that names another copy of one of them opens the bundled one.
bool makersPluginsCheck (engine::Engine& engine)
{
    // Failures are counted rather than returned at once, so a run goes on past the first one and
    // the verdict at the end covers the checks that follow it.
    int failures = 0;
    auto report = [&failures] (const juce::String& text, bool passed)
    {
        print ((passed ? "  ok    " : "  FAIL  ") + text);
        failures += passed ? 0 : 1;
    };

    // A reference to the engine's live list, not a copy: the clearing, adding and removing further
    // down change what the engine itself works with.
    auto& known = engine.getPluginManager().knownPluginList;
    const auto folder = TolvaPlugins::bundledFolder();
    // A .vst3 can be a folder or a single file, so both kinds are counted. A missing folder gives
    // 0, and the first check then fails because it asks for more than 0.
    const int n = folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.vst3") : 0;
    // The check on k expects the folder to have been read before this point, so a result other
    // than 0 here counts as a failure.
    const int k = TolvaPlugins::refreshPluginsFolder (engine);
    int b = 0;
    // Entries are counted, not distinct names, so duplicates show up as well as gaps: with 5 files
    // in the folder, 6 matching entries fail the comparison with n just as 4 would.
    for (const auto& d : known.getTypes())
        b += TolvaPlugins::isOwnPlugin (d) && TolvaPlugins::isInPluginsFolder (d) ? 1 : 0;

    report (juce::String (n) + " plugins in " + folder.getFullPathName(), n > 0);
    report (juce::String (b) + " of them in the plugin list", b == n);
    report ("read once: a second start reads none again (" + juce::String (k) + ")", k == 0);

    auto menu = TolvaPlugins::listTypes (known);
    juce::StringArray leading, shown;
    // Collects the unbroken run of own plug-ins at the top of the menu. For own, own, foreign, own
    // it stops with two names, so the one further down is missing from leading and the comparison
    // with expected fails.
    for (const auto& d : menu)
    {
        if (! TolvaPlugins::isOwnPlugin (d))
            break;
        leading.add (d.name);
        shown.add (d.name + (TolvaPlugins::isInPluginsFolder (d) ? "" : "(not bundled)"));
    }
    print ("  menu: " + shown.joinIntoString (", "));
    juce::StringArray expected;
    // The expected list takes the order of names() and leaves out those with no file in the
    // folder. Comparing two StringArrays looks at the order as well as the content, so a right set
    // in the wrong order fails.
    for (const auto& name : TolvaPlugins::names())
        if (folder.getChildFile (name + ".vst3").exists())
            expected.add (name);
    report ("Tolva first in the effect menus, dialogue then mixing, one copy each", leading == expected);

    if (! menu.empty())
    {
        // A made-up second copy: the same description under a path outside the bundled folder. It
        // has to differ in its path, since the path is what the checks below tell the copies apart
        // by.
        auto copy = menu.front();
        copy.fileOrIdentifier = "/elsewhere/" + copy.name + ".vst3";
        // The descriptions are copied out before the list is emptied, so that they can be put back
        // after the made-up entry has gone in.
        auto before = known.getTypes();
        known.clear();
        known.addType (copy);
        for (const auto& d : before)
            known.addType (d);
        const auto again = TolvaPlugins::listTypes (known);
        // Two conditions hold the menu to its earlier state: its first entry still lies in the
        // bundled folder, and its length is unchanged, so the extra entry has added no line.
        report ("an installed copy elsewhere: still one " + copy.name + ", the bundled one",
                ! again.empty() && TolvaPlugins::isInPluginsFolder (again.front()) && again.size() == menu.size());
        known.removeType (copy);
        TolvaPlugins::refreshPluginsFolder (engine);
        bool gone = true;
        for (const auto& d : known.getTypes())
            gone = gone && d.fileOrIdentifier != copy.fileOrIdentifier;
        report ("an Tolva entry whose file is gone is dropped", gone);
    }

    if (const auto halvex = folder.getChildFile ("Halvex.vst3"); halvex.exists())
    {
        // A folder of this run's own, not a fixed name in the shared temporary folder.
        TolvaPlugins::scanning::PrivateScanFolder other;
        // The copy keeps the file name of the bundled one, so the two differ by their folder
        // alone.
        const auto copyFile = other.getFolder().getChildFile ("Halvex.vst3");
        // An empty File as the folder means there is nowhere to copy to. The copying and the scan
        // are then skipped, the outcome stays empty, and the report below counts a failure. Since
        // a .vst3 may be a folder or a file, the matching copy call is chosen first.
        const auto copied = other.getFolder() != juce::File()
                          && (halvex.isDirectory() ? halvex.copyDirectoryTo (copyFile) : halvex.copyFileTo (copyFile));
        const auto found = copied ? TolvaPlugins::scanOutsidePlugin (engine, copyFile) : TolvaPlugins::ScanOutcome {};
        report ("another copy of Halvex read (" + copyFile.getFullPathName() + ")", ! found.types.empty());
        if (! found.types.empty())
        {
            // A minimal project put together by hand: EDIT holds TRACK, which holds the plug-in's
            // state. That nesting is what the two getChild (0) calls in describe rely on.
            juce::ValueTree edit ("EDIT"), track ("TRACK");
            track.appendChild (engine::ExternalPlugin::create (found.types.front()), nullptr);
            edit.appendChild (track, nullptr);
            // Reads the path from the tree at each call. redirectToBundled works on this same
            // tree, so one call before it and one after it give the two paths to compare.
            const auto describe = [&edit] { return edit.getChild (0).getChild (0).getProperty ("filename").toString(); };
            // Has to be read before the redirect, or both checks below would look at the path that
            // has already been changed.
            const auto beforeFile = describe();
            const int redirected = TolvaPlugins::redirectToBundled (engine, edit);
            const auto afterFile = describe();
            report ("a project with the other copy opens it, as before (" + beforeFile + ")",
                    beforeFile.startsWith (other.getFolder().getFullPathName()));
            // Both the count and the path are checked: exactly one plug-in was redirected, and its
            // file now lies somewhere below the bundled folder.
            report ("redirected: it opens the bundled Halvex (" + afterFile + ")",
                    redirected == 1 && juce::File (afterFile).isAChildOf (folder));
            // Takes the scanned copy out of the engine's list, so that no entry is left there for
            // a file in this run's own scan folder.
            known.removeType (found.types.front());
        }
    }

    // The AI engine checks, when the environment names the engine's python:
    // without its scripts they say so and leave the verdict to the rest.
    if (const auto python = SelfTest::hookValue ("TOLVA_ENGINE_PYTHON"); python.isNotEmpty())
    {
        SelfTest::EngineCheckSubject subject;
        subject.engine = &TolvaEngine::getInstance();
        subject.shutdownService = [] { TolvaEngine::shutdownService(); };
        subject.python = python;
        // optionTokens splits what follows an option, so the variable's value gets a made-up
        // "--words" in front and is cut up by the same code as the command line.
        subject.arguments = SelfTest::optionTokens ("--words " + SelfTest::hookValue ("TOLVA_ENGINE_ARGS"), "--words");
        // The engine checks hand over the result first and the text second, the other way round
        // from report, so the lambda swaps them. Their failures go into the same count.
        SelfTest::engineChecks (subject, [&report] (bool ok, const juce::String& text) { report (text, ok); });
    }

    print (failures == 0 ? "TOLVA PASS" : "TOLVA FAIL");
    return failures == 0;
}

//==============================================================================
// The outside plug-in that TOLVA_PLUGIN_IN names: its first description, as
// the VST3 format reads the file.
std::unique_ptr<juce::AudioPluginInstance> loadOutsidePlugin (engine::Engine& engine, const juce::File& file, double rate,
                                                             int block, juce::String& error)
{
    auto& formats = engine.getPluginManager().pluginFormatManager;
    juce::OwnedArray<juce::PluginDescription> found;
    // The search ends with the first format that finds something. Formats are picked by name, so a
    // file that another format could read is still turned down here.
    for (int i = 0; i < formats.getNumFormats() && found.isEmpty(); ++i)
        if (formats.getFormat (i)->getName() == "VST3")
            formats.getFormat (i)->findAllTypesForFile (found, file.getFullPathName());
    // This message covers a file that was read without result; when a description was found, the
    // error text is left to createPluginInstance.
    if (found.isEmpty())
    {
        error = "no plugin in it";
        return {};
    }
    // A file may hold several plug-ins, of which the first is made. The array owns the
    // descriptions and frees them on return, when the instance has already been created from this
    // one.
    return formats.createPluginInstance (*found.getFirst(), rate, block, error);
}

// "--plugin-png": an outside plug-in's editor at the top left of the screen,
// its place printed as "READY x y w h name" for an outside tool to take its
// picture; then it goes and the program ends.
struct PluginShot
{
    // In this order, so that they go in reverse: the window, the editor, the instance.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    // Spells out the order of the teardown. The window lets go of the editor, which it does not
    // own, before it is deleted itself; the editor goes while its processor still exists; the
    // instance is told to release its resources last. The null checks matter because pluginPicture
    // can give up before an instance, an editor or a window has been made.
    ~PluginShot()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
        if (instance != nullptr)
            instance->releaseResources();
    }
};

// The answer says whether the picture is under way, not whether it is done. After true, the
// delayed calls end the program; after false, no call is pending and the caller has to call
// finish.
bool pluginPicture (TolvaDAWApplication& app)
{
    const juce::File file (juce::SystemStats::getEnvironmentVariable ("TOLVA_PLUGIN_IN", {}));
    // Milliseconds, kept between 0 and ten minutes. An unset variable gives 2500, text that is not
    // a number reads as 0, and -5 is raised to 0.
    const int wait = juce::jlimit (0, 600000, juce::SystemStats::getEnvironmentVariable ("TOLVA_PLUGIN_WAIT", "2500").getIntValue());
    const int hold = juce::jlimit (0, 600000, juce::SystemStats::getEnvironmentVariable ("TOLVA_PLUGIN_HOLD", "3000").getIntValue());

    auto shot = std::make_shared<PluginShot>();
    juce::String error;
    // Loading is tried for a file that exists. Otherwise error stays empty, and the message below
    // falls back to its "no such file" text.
    shot->instance = file.exists() ? loadOutsidePlugin (*app.getEngine(), file, 48000.0, 512, error) : nullptr;
    if (shot->instance == nullptr)
    {
        print ("FAIL: can't load " + file.getFullPathName() + " " + (error.isNotEmpty() ? error : juce::String ("(no such file)")));
        return false;
    }
    // The buses are switched on before prepareToPlay, so that the instance is prepared with the
    // layout it will keep.
    shot->instance->enableAllBuses();
    shot->instance->prepareToPlay (48000.0, 512);
    // The caller owns an editor made by createEditorIfNeeded, so it goes straight into the
    // unique_ptr. It must not outlive the instance, which the destructor of PluginShot sees to.
    shot->editor.reset (shot->instance->createEditorIfNeeded());
    auto* editor = shot->editor.get();
    if (editor == nullptr)
    {
        print ("FAIL: no editor");
        return false;
    }

    shot->window = std::make_unique<juce::DocumentWindow> (shot->instance->getName(), juce::Colours::black, 0);
    shot->window->setUsingNativeTitleBar (false);
    // With no native title bar and a height of 0 for JUCE's own, no bar takes up room above the
    // editor in the window, which is then placed at the screen's origin.
    shot->window->setTitleBarHeight (0);
    // Not owned, because shot->editor already owns it and two owners would delete it twice. The
    // true makes the window follow the editor's size.
    shot->window->setContentNonOwned (editor, true);
    shot->window->setTopLeftPosition (0, 0);
    shot->window->setVisible (true);
    // The app's reference is what keeps the shot alive, since the local one ends with this
    // function.
    app.pluginShot = shot;

    // The delayed call holds a weak reference: if the app has dropped the shot during the wait,
    // lock gives null and the call returns without printing or quitting.
    std::weak_ptr<PluginShot> weak = shot;
    Later::call (wait, [weak, hold, &app]
    {
        auto s = weak.lock();
        if (s == nullptr)
            return;
        // Measured after the wait, so a size the editor has taken on in the meantime is the one
        // printed, for example "READY 0 0 800 600" and then the name.
        const auto b = s->window->getContentComponent()->getScreenBounds();
        print ("READY " + juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " "
               + juce::String (b.getHeight()) + " " + s->instance->getName());
        Later::call (hold, [&app]
        {
            // The shot is destroyed before the quit is asked, so the plug-in's window and editor
            // go while the message loop is still running.
            app.pluginShot.reset();
            finish (true);
        });
    });
    return true;
}

// Gives null when there is no window, when its content is not a Workstation, or when the
// Workstation hands back no main component. Callers have to check, and should ask again in each
// late call rather than keep the pointer.
MainComponent* mainComponentOf (TolvaDAWApplication& app)
{
    auto* window = app.getMainWindow();
    auto* station = window != nullptr ? dynamic_cast<Workstation*> (window->getContentComponent()) : nullptr;
    return station != nullptr ? station->getMainComponent() : nullptr;
}

Workstation* workstationOf (TolvaDAWApplication& app)
{
    auto* window = app.getMainWindow();
    return window != nullptr ? dynamic_cast<Workstation*> (window->getContentComponent()) : nullptr;
}

// A pointer so that "no Workstation" can be told apart. The session still belongs to the
// Workstation, and the pointer is not to be deleted or kept beyond it.
Session* sessionOf (TolvaDAWApplication& app)
{
    auto* station = workstationOf (app);
    return station != nullptr ? &station->getSession() : nullptr;
}

// Can be null for two reasons, a missing Workstation or one that has no import commands at the
// moment; the hooks below turn both into a count of 0.
ImportCommands::Commands* importsOf (TolvaDAWApplication& app)
{
    auto* station = workstationOf (app);
    return station != nullptr ? station->getImports() : nullptr;
}

// When the harness's table schedules a late item.
int lateDelayOf (const juce::String& name)
{
    // The first entry of that name wins. Its delay is raised to at least 1 ms, and a name the
    // table does not hold gets 1500 ms.
    for (const auto& item : SelfTest::lateItems())
        if (name == item.name)
            return juce::jmax (1, item.delayMs);
    return 1500;
}

// Asks for the quit a quarter of a second on. Asked at once after a test that
// ran nested loops for seconds from inside a message callback, JUCE's Linux
// loop now and then took the quit (its flag set) and then slept on waiting for
// an event that never came: the pass of its fd callbacks that ran the nested
// loops reuses their storage, and a post to wake it is refused once the quit
// is asked. Later, the nested loops have unwound. The verdict is printed by
// then, so a process still there 20 s on ends with the verdict's code.
void quitShortly (bool passed)
{
    // Goes through the message loop, so finish runs on the message thread; the thread below is the
    // fallback that does not depend on that loop.
    Later::call (250, [passed] { finish (passed); });
    std::thread ([passed]
    {
        std::this_thread::sleep_for (std::chrono::seconds (20));
        // _Exit does not promise to flush the standard streams, so they are flushed by hand;
        // otherwise a verdict still waiting in a buffer, as with output into a pipe, could be
        // lost. Nor does _Exit run destructors or exit handlers, so it needs no help from a
        // message thread that is stuck.
        std::fflush (stdout);
        std::fputs ("the quit was not taken up 20 s after the verdict: leaving\n", stderr);
        std::fflush (stderr);
        std::_Exit (passed ? 0 : 1);
    }).detach();
}

// A test of the main window: run with its main component from a posted
// message rather than inside the timer callback that scheduled it (the test
// runs nested message loops for seconds; from inside the timers' own
// callback, the quit timer asked for afterwards was not always served), the
// quit asked on the next tick.
void runOnMainWindow (TolvaDAWApplication& app, std::function<bool (MainComponent&)> test)
{
    // The test is moved into the posted call because the caller has returned by the time it runs.
    // app is held by reference and has to live until then.
    juce::MessageManager::callAsync ([&app, test = std::move (test)]
    {
        auto* main = mainComponentOf (app);
        if (main == nullptr)
            print ("FAIL: no main window");
        // A missing window counts as a failed test, and the short-circuit keeps test from being
        // called on null. The quit is asked in both cases, so the run cannot hang for want of a
        // window.
        const bool passed = main != nullptr && test (*main);
        quitShortly (passed);
    });
}

} // namespace

// The recognition is the harness's (selftest/SelfTestOptions): these names
// stay for the modes written against them.
bool hasOption (const juce::String& commandLine, const juce::String& option)
{
    return SelfTest::hasOption (commandLine, option);
}

juce::String argumentOf (const juce::String& commandLine, const juce::String& option, bool cutAtNextOption)
{
    return SelfTest::optionArgument (commandLine, option, cutAtNextOption);
}

const juce::StringArray& featureTestOptions()
{
    return SelfTest::featureTestOptions();
}

const juce::StringArray& modeOptions()
{
    // Built on the first call from the harness's table, in that table's order, and kept for the
    // rest of the run.
    static const juce::StringArray options = []
    {
        juce::StringArray o;
        for (const auto& mode : SelfTest::exclusiveModes())
            o.add (mode.option);
        return o;
    }();
    return options;
}

juce::String findMode (const juce::String& commandLine)
{
    const auto* mode = SelfTest::findExclusiveMode (commandLine);
    // Empty stands for "no mode", which run tests for to leave the command line to its caller.
    return mode != nullptr ? juce::String (mode->option) : juce::String();
}

juce::String notAvailableLine (const juce::String& option)
{
    return SelfTest::notAvailableLine (option);
}

// Imports the project into a session made for this call alone, then lists what arrived there:
// totals, tempo, one line per lane, one per automation clip, and at the end the importer's notes,
// missing media and plug-ins. The error line is added whether or not there is an error text, and
// the rest follows it in either case.
juce::StringArray rppReport (engine::Engine& engine, const juce::File& rpp)
{
    juce::StringArray lines;
    Session session (engine);
    const auto r = session.importReaperProject (rpp);
    auto& model = session.getModel();
    auto& tempo = session.getTempo();

    lines.add ("error: " + r.error);
    lines.add ("tracks " + juce::String (r.tracks) + ", items " + juce::String (r.audioItems) + ", missing "
               + juce::String (r.missingItems) + ", envelopes " + juce::String (r.envelopes) + ", sends " + juce::String (r.sends));
    lines.add ("bpm " + juce::String (tempo.getBpm()) + " " + tempo.getTimeSignatureText() + ", tempo changes "
               + juce::String (tempo.getNumTempoChanges()));

    for (int i = 0; i < (int) model.lanes.size(); ++i)
    {
        const auto& lane = model.lanes[(size_t) i];
        int items = 0;
        // item.lane is an index into model.lanes, so the items of a lane are found by comparing it
        // with the loop's counter.
        for (const auto& item : model.audioItems)
            items += item.lane == i ? 1 : 0;
        const auto& mixer = session.getMixer();
        juce::String line;
        // Gives a line such as "  0 Drums  mix 3 -> 0  -6.0 dB pan 0.25  items 12", with " M" and
        // " S" added for a muted or soloed lane.
        line << "  " << i << " " << lane.name << "  mix " << lane.mixer << " -> " << mixer.getInsertDestination (lane.mixer) << "  "
             << juce::String (mixer.getInsertVolumeDb (lane.mixer), 1) << " dB pan " << juce::String (mixer.getInsertPan (lane.mixer), 2)
             << "  items " << items;
        if (lane.mute)
            line << " M";
        if (lane.solo)
            line << " S";
        lines.add (line);
    }

    for (const auto& clip : model.automationClips)
    {
        juce::String line;
        line << "  env " << clip.target << " " << clip.name << " beat " << juce::String (clip.start, 2) << ":";
        // Null when the target does not lead to a parameter in this session. The points of such a
        // clip are still listed, but as the stored fractions from 0 to 1.
        auto* parameter = session.getTargets().resolveParameterTarget (clip.target);
        for (const auto& point : clip.points)
        {
            // A point's position counts from the start of its clip, so the two are added before
            // the conversion. With a steady 120 BPM, a clip at beat 8 and a point at 2 make beat
            // 10, printed as 5.000s.
            const auto seconds = tempo.beatsToTime (clip.start + point.position);
            // Brought into 0 to 1 first, as that is the range convertFrom0to1 expects. For a
            // parameter with an even range from 0 to 2, a stored 0.25 then prints as 0.50.
            auto value = juce::jlimit (0.0, 1.0, point.value);
            juce::String shown;
            if (parameter != nullptr)
                value = parameter->getValueRange().convertFrom0to1 ((float) value);
            // Volume targets hold a gain, which is shown in decibels: 0.5 prints as -6.02dB, and 0
            // as -100.00dB, the floor of JUCE's conversion. Other values are printed as they are.
            if (clip.target.endsWith (":vol"))
                shown = juce::String (juce::Decibels::gainToDecibels (value), 2) + "dB";
            else
                shown = juce::String (value, 2);
            line << " [" << juce::String (seconds, 3) << "s " << shown << "]";
        }
        lines.add (line);
    }

    for (const auto& note : r.notes)
        lines.add ("  ! " + note);
    // Cut after 400 characters, so a long list may end in the middle of a name; the full number of
    // missing items is in the second line of the report.
    lines.add ("  missing: " + r.missingMedia.joinIntoString (", ").substring (0, 400));
    juce::StringArray notLoaded;
    for (const auto& [name, tracks] : r.notLoadedGroups)
        notLoaded.add (name);
    lines.add ("  plugins: " + notLoaded.joinIntoString (" | ").substring (0, 600));
    return lines;
}

// True means that a mode was found and dealt with, which includes one that was refused or has
// failed; the work may still be going on after the return. False means that the command line names
// no mode. Modes that need the engine ask for it in their condition, so without one they fall
// through to refuse at the end.
bool run (TolvaDAWApplication& app, const juce::String& commandLine)
{
    const auto mode = findMode (commandLine);
    if (mode.isEmpty())
        return false;

    if (mode == "--rpp-report")
    {
        const juce::File file (argumentOf (commandLine, mode));
        // The engine is tested together with the file, because rppReport takes it by reference and
        // is called right below.
        if (! file.existsAsFile() || app.getEngine() == nullptr)
        {
            print ("error: no REAPER project at \"" + file.getFullPathName() + "\"");
            finish (false);
            return true;
        }
        for (const auto& line : rppReport (*app.getEngine(), file))
            print (line);
        finish (true);
        return true;
    }

    if (mode == "--playhead-png")
    {
        const juce::File file (argumentOf (commandLine, mode));
        // With no argument the File has an empty path, which is not absolute, so nothing is drawn
        // and the mode fails.
        const auto ok = juce::File::isAbsolutePath (file.getFullPathName()) && playheadPicture (file);
        print (ok ? "wrote " + file.getFullPathName() : "FAIL: couldn't write " + file.getFullPathName());
        finish (ok);
        return true;
    }

    if (mode == "--drums-png")
    {
        const auto argument = argumentOf (commandLine, mode);
        // An empty argument is turned into an empty File, because getChildFile with an empty name
        // would give the working folder itself. A relative name is taken from the working folder,
        // while an absolute one stays as it is.
        const auto file = argument.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        const auto ok = file != juce::File() && DrumsEditor::saveRoomPng (file);
        print (ok ? "wrote " + file.getFullPathName() : "FAIL: couldn't write the drum pieces to \"" + argument + "\"");
        finish (ok);
        return true;
    }

    if (mode == "--orchestra-png")
    {
        const auto argument = argumentOf (commandLine, mode);
        const auto file = argument.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        const auto ok = file != juce::File() && OrchestraFigures::saveSheetPng (file);
        print (ok ? "wrote " + file.getFullPathName() : "FAIL: couldn't write the orchestra figures to \"" + argument + "\"");
        finish (ok);
        return true;
    }

    if (mode == "--tolva-test" && app.getEngine() != nullptr)
    {
        finish (makersPluginsCheck (*app.getEngine()));
        return true;
    }

    if (mode == "--plugin-bypass-check" && app.getEngine() != nullptr)
    {
        finish (SelfTest::pluginBypassMode (*app.getEngine(),
                                            juce::File (juce::SystemStats::getEnvironmentVariable ("TOLVA_PLUGIN_IN", {})),
                                            juce::File (juce::SystemStats::getEnvironmentVariable ("TOLVA_PLUGIN_SIGNAL", {}))));
        return true;
    }

    if (mode == "--plugin-png" && app.getEngine() != nullptr)
    {
        // finish is called here for the failure alone. After a good start the program has to stay
        // up until the delayed call has printed the place and the hold time is over.
        if (! pluginPicture (app))
            finish (false);
        return true;
    }

    if (mode == "--cursor-png")
    {
        const juce::File file (argumentOf (commandLine, mode));
        const auto ok = juce::File::isAbsolutePath (file.getFullPathName()) && cursorPictures (file);
        print (ok ? "wrote the cursors beside " + file.getFullPathName() : "FAIL: couldn't write the cursors beside " + file.getFullPathName());
        finish (ok);
        return true;
    }

    if (mode == "--pianoroll-ui" && app.getEngine() != nullptr)
        return Interface::runPianoRoll (app, commandLine);
    if (mode == "--widgets-png")
        return Interface::runControlsPicture (app, commandLine);
    if (mode == "--item-ui" && app.getEngine() != nullptr)
        return Interface::runItemWindow (app, commandLine);
    if (mode == "--mixer-ui" && app.getEngine() != nullptr)
        return Interface::runMixer (app, commandLine);
    if (mode == "--device-guard-test" && app.getEngine() != nullptr)
    {
        // With the loop going: the device and the engine's timers run while it waits.
        juce::MessageManager::callAsync ([&app]
        {
            // Fetched again because this runs in a later message: the test in the condition above
            // held when the call was posted, and says nothing about now.
            auto* engine = app.getEngine();
            const bool passed = engine != nullptr && SelfTest::deviceGuardTest (*engine);
            // Asked from inside the call that ran the nested loops, the quit
            // was never taken up: it is asked on the next tick instead.
            quitShortly (passed);
        });
        return true;
    }
    if (mode == "--controller-test" && app.getEngine() != nullptr)
    {
        juce::MessageManager::callAsync ([&app]
        {
            auto* engine = app.getEngine();
            // Goes to finish directly, without the quarter of a second and the 20-second fallback
            // that quitShortly adds.
            finish (engine != nullptr && SelfTest::controllerTest (*engine));
        });
        return true;
    }
    if (mode == "--midicontrol-test" && app.getEngine() != nullptr)
    {
        // It renders and waits with nested loops: the quit is asked shortly after.
        juce::MessageManager::callAsync ([&app]
        {
            auto* engine = app.getEngine();
            quitShortly (engine != nullptr && SelfTest::midiControlTest (*engine));
        });
        return true;
    }
    if (mode == "--template-tracks" && app.getEngine() != nullptr)
    {
        // Split before the call is posted and captured by value, since commandLine is a reference
        // that need not outlive run.
        const auto tokens = SelfTest::optionTokens (commandLine, mode);
        juce::MessageManager::callAsync ([&app, tokens]
        {
            auto* engine = app.getEngine();
            finish (engine != nullptr && SelfTest::templateTracks (*engine, tokens));
        });
        return true;
    }
    if ((mode == "--multiout-test" || mode == "--kontakt-layout-test") && app.getEngine() != nullptr)
    {
        const auto path = argumentOf (commandLine, mode);
        juce::MessageManager::callAsync ([&app, mode, path]
        {
            auto* engine = app.getEngine();
            const bool passed = engine != nullptr
                             && (mode == "--multiout-test" ? SelfTest::multiOutTest (*engine, path)
                                                           : SelfTest::kontaktLayoutTest (*engine, path));
            quitShortly (passed);
        });
        return true;
    }
    if (mode == "--timeline-dump")
    {
        // Resolved to a full path before the thread starts and copied into it, so the thread
        // refers to nothing of run's.
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argumentOf (commandLine, mode)));
        // It waits for the disk and for FFmpeg's conversions: on a thread of
        // its own, and only its verdict comes back to the message thread.
        platform::launchDetached ([file]
        {
            const bool passed = SelfTest::timelineDump (file);
            juce::MessageManager::callAsync ([passed] { finish (passed); });
        });
        return true;
    }
    if (mode == "--video-test")
    {
        // The film is read on a thread of its own (the test sleeps and waits
        // on ffmpeg); only its verdict comes back to the message thread.
        const auto film = argumentOf (commandLine, mode);
        platform::launchDetached ([film]
        {
            const bool passed = SelfTest::videoTest (film);
            juce::MessageManager::callAsync ([passed] { finish (passed); });
        });
        return true;
    }
    // The round-trip, routing and surround-effect modes return their verdict;
    // they wait with the loop going, so the quit is asked shortly after.
    if ((mode == "--roundtrip-test" || mode == "--routing-test" || mode == "--surround-fx-test") && app.getEngine() != nullptr)
    {
        // Kept as typed, because the modes read it differently: the routing test takes it as a
        // path from the working folder, the surround test gets the text itself, and the round trip
        // does without it.
        const auto argument = argumentOf (commandLine, mode);
        juce::MessageManager::callAsync ([&app, mode, argument]
        {
            auto* engine = app.getEngine();
            // Starts as false, so an engine that has gone between the posting and this call gives
            // a failed run.
            bool passed = false;
            if (engine != nullptr && mode == "--roundtrip-test")
                passed = SelfTest::roundTripTest (*engine);
            else if (engine != nullptr && mode == "--routing-test")
                passed = SelfTest::routingTest (*engine, juce::File::getCurrentWorkingDirectory().getChildFile (argument));
            else if (engine != nullptr)
                passed = SelfTest::surroundFxTest (*engine, argument);
            quitShortly (passed);
        });
        return true;
    }
    if (mode == "--stretch-test" && app.getEngine() != nullptr)
        return ReportModes::stretchTest (app);
    if (mode == "--perf-report")
        return ReportModes::perfReport (app, commandLine);
    if (mode == "--multiout-cpu")
        return ReportModes::multiOutCpuTest (app, commandLine);
    if (mode == "--cpu-test")
        return ReportModes::cpuTest (app, commandLine);
    if (mode == "--play-test")
        return ReportModes::playTest (app, commandLine);

    // The feature tests run together, after start-up has returned, with the
    // message loop going.
    if (featureTestOptions().contains (mode) && app.getEngine() != nullptr)
    {
        // The whole command line goes along rather than mode: findMode gives a single option,
        // while several feature tests can be asked for in one run.
        juce::MessageManager::callAsync ([&app, commandLine]
        {
            auto* engine = app.getEngine();
            const bool passed = engine != nullptr
                             && SelfTest::runFeatureTestTable (*engine, commandLine, FeatureTests::table());
            // The checks run nested message loops: the quit is asked on the
            // next tick, where it is taken up.
            quitShortly (passed);
        });
        return true;
    }

    if (mode == "--synth-png")
        return Interface::runSynthPictures (app, commandLine);
    if (mode == "--render-ui" && app.getEngine() != nullptr)
        return Interface::runRenderWindow (app, commandLine);
    if (mode == "--import-ui" && app.getEngine() != nullptr)
        return Interface::runImportWindow (app, commandLine);
    if (mode == "--video-ui" && app.getEngine() != nullptr)
        return Interface::runVideoWindow (app, commandLine);

    // A mode whose part is missing (no engine started) says so and fails.
    return refuse (mode);
}

// Schedules the late checks and returns. Each option or variable is tested on its own, so several
// can be armed in one run, and the delays from the harness's table then decide which comes first.
// The tabs test and the JACK hook are the exceptions that are called right here. The lambdas hold
// app by reference, so it has to outlive the longest delay.
void armLateHooks (TolvaDAWApplication& app, const juce::String& commandLine)
{
    if (hasOption (commandLine, "--welcome-test"))
        Later::call (lateDelayOf ("--welcome-test"), [&app]
        {
            runOnMainWindow (app, [&app] (MainComponent& main)
            {
                auto* station = workstationOf (app);
                // These have to be non-null before the next statement, which binds references to
                // them for the test.
                if (station == nullptr || station->getWelcome() == nullptr || app.getEngine() == nullptr)
                    return false;
                return SelfTest::welcomeTest ({ main, *station->getWelcome(), station->getProjectLife(), *app.getEngine(),
                                                [station] { station->showWelcomeAtStartup(); } });
            });
        });
    // Before the minimise test, as in the harness's table: run together, the
    // About window is one of the windows the minimise test hides.
    if (hasOption (commandLine, "--about-test"))
        Later::call (lateDelayOf ("--about-test"), [&app, commandLine] { AboutSelfTest::run (app, commandLine); });

    // The companion's checks, with the main window's project and server.
    if (hasOption (commandLine, "--companion-test"))
        Later::call (lateDelayOf ("--companion-test"), [&app, commandLine]
        {
            // Its nested loops run from a posted call, not inside the timer's
            // callback, and the quit is asked on the next tick.
            juce::MessageManager::callAsync ([&app, commandLine]
            {
                auto* station = workstationOf (app);
                // The engine is required, and a missing one fails the test. A missing Workstation
                // is passed on as a null session, which the test has to deal with.
                const bool passed = app.getEngine() != nullptr
                                 && SelfTest::companionTest (*app.getEngine(), station != nullptr ? &station->getSession() : nullptr,
                                                             commandLine);
                quitShortly (passed);
            });
        });
    if (hasOption (commandLine, "--companion-serve"))
        Later::call (lateDelayOf ("--companion-serve"), [&app, commandLine]
        {
            // No verdict is taken and no quit is asked here, so after this call the program goes
            // on running as far as this function is concerned.
            auto* station = workstationOf (app);
            if (app.getEngine() != nullptr)
                SelfTest::companionServe (*app.getEngine(), station != nullptr ? &station->getSession() : nullptr, commandLine);
        });
    if (hasOption (commandLine, "--companion-tabs-test"))
        SelfTest::installCompanionTabsTest();

    if (hasOption (commandLine, "--toolkeys-test"))
        Later::call (lateDelayOf ("--toolkeys-test"), [&app] { runOnMainWindow (app, SelfTest::toolKeysTest); });
    if (hasOption (commandLine, "--anim-test"))
    {
        // Read while arming, so the late call has to carry one flag instead of the command line.
        const bool withPlayback = hasOption (commandLine, "--jack");
        Later::call (lateDelayOf ("--anim-test"), [&app, withPlayback]
        {
            runOnMainWindow (app, [withPlayback] (MainComponent& main) { return SelfTest::animationTest (main, withPlayback); });
        });
    }
    if (hasOption (commandLine, "--drag-preview-test"))
        Later::call (lateDelayOf ("--drag-preview-test"), [&app] { runOnMainWindow (app, SelfTest::dragPreviewTest); });
    if (hasOption (commandLine, "--missing-test"))
        Later::call (lateDelayOf ("--missing-test"), [&app]
        {
            auto* station = workstationOf (app);
            if (station == nullptr)
                print ("FAIL: no main window");
            // The main component and the missing-files window are handed over as functions, so
            // that the test gets what exists at the moment it asks, null included. The project
            // life is bound directly, which is why station is tested first.
            const bool passed = station != nullptr
                             && SelfTest::missingFilesTest ({ station->getProjectLife(),
                                                              [&app] { return mainComponentOf (app); },
                                                              [&app]
                                                              {
                                                                  auto* s = workstationOf (app);
                                                                  return s != nullptr ? s->getMissingFilesWindow() : nullptr;
                                                              } });
            quitShortly (passed);
        });

    // The Mixer comes up first, so that minimising has another window to hide
    // and bring back; the check follows once it is on screen.
    if (hasOption (commandLine, "--minimise-test"))
        Later::call (lateDelayOf ("--minimise-test"), [&app]
        {
            if (auto* main = mainComponentOf (app))
                main->toggleMixer();
            Later::call (800, [&app]
            {
                // Without a main window the subject keeps its initial members, and the verdict on
                // that is left to minimiseTest.
                SelfTest::MinimiseSubject subject;
                if (auto* window = app.getMainWindow())
                {
                    subject.mainWindow = window;
                    // Calls the window's own handler with the wanted state instead of asking the
                    // desktop to minimise it.
                    subject.minimisationChanged = [window] (bool now) { window->minimisationStateChanged (now); };
                    subject.hiddenWindows = [window]
                    {
                        // The list is made anew at each call from the window's records. It holds
                        // plain pointers, meant for use at once and not for keeping.
                        std::vector<juce::Component*> windows;
                        for (const auto& record : window->getHiddenWindows())
                            windows.push_back (record.component.get());
                        return windows;
                    };
                }
                finish (SelfTest::minimiseTest (subject));
            });
        });

    if (hasOption (commandLine, "--guitars-live-test"))
        Later::call (lateDelayOf ("--guitars-live-test"), [&app]
        {
            // The session is handed over as a function, so a project opened later in the test is
            // found too. No quit is asked here.
            if (auto* engine = app.getEngine())
                SelfTest::guitarsLiveTest (*engine, [&app] { return sessionOf (app); });
        });

    // The instrument-window and environment hooks, each at its time.
    using Hook = void (*) (SelfTest::HookHost&, const juce::String&);
    // Pairs a variable with the function it starts. Two of those functions take no text, so
    // captureless lambdas, which convert to plain function pointers, fit them to the Hook
    // signature. Their variables still need some text, such as 1, to arm them.
    const std::pair<const char*, Hook> hooks[] {
        { "TOLVA_ADD_FX", SelfTest::addEffectFromEnv },    { "TOLVA_BIG_SESSION", SelfTest::bigSession },
        { "TOLVA_SHOW_KEYS", SelfTest::showKeys },         { "TOLVA_SHOW_ORCHESTRA", SelfTest::showOrchestra },
        { "TOLVA_SHOW_DRUMS", SelfTest::showDrums },       { "TOLVA_SHOW_GUITARS", SelfTest::showGuitars },
        { "TOLVA_SHOW_SYNTH", [] (SelfTest::HookHost& h, const juce::String&) { SelfTest::showSynth (h); } },
        { "TOLVA_SHOW_PLUGIN", SelfTest::showPlugin },
        { "TOLVA_SCAN_CHECK", [] (SelfTest::HookHost& h, const juce::String&) { SelfTest::scanCheck (h); } } };
    // A hook is armed when its variable holds text. The lambda takes hook = hook, a copy under the
    // same name, because C++17 does not let a lambda capture a structured binding directly.
    for (const auto& [name, hook] : hooks)
        if (const auto value = SelfTest::hookValue (name); value.isNotEmpty())
            Later::call (lateDelayOf (name), [&app, hook = hook, value]
            {
                if (auto* engine = app.getEngine())
                {
                    // The functions in the host capture app rather than locals of this call, so
                    // copies of them still work after it has returned. Missing import commands are
                    // reported as 0 plug-ins scanned and 0 left.
                    SelfTest::HookHost host { *engine, [&app] { return mainComponentOf (app); }, [&app] { return sessionOf (app); },
                                              [&app] { auto* i = importsOf (app); return i != nullptr ? i->scanNewPlugins() : 0; },
                                              [&app] { auto* i = importsOf (app); return i != nullptr ? i->pluginsLeftToScan() : 0; },
                                              [] (bool passed) { finish (passed); } };
                    hook (host, value);
                }
            });

    // The freeze test: the message thread stops for 1200 ms inside a named
    // activity, so the hang watchdog has something to report.
    if (SelfTest::isHookSet ("TOLVA_FREEZE_TEST"))
        Later::call (lateDelayOf ("TOLVA_FREEZE_TEST"), []
        {
            // Has to be a named object declared before the sleep: it then lives to the end of the
            // block, while a temporary would be gone before the thread stops.
            const ActivityLabel label ("the freeze test");
            juce::Thread::sleep (1200);
        });

    Interface::armJackHook (app);

    // Starts the transport of the open project at the given second
    // ("stopped" leaves it), then prints the engine's CPU once a second.
    if (const auto autoplay = SelfTest::hookValue ("TOLVA_AUTOPLAY"); autoplay.isNotEmpty())
        Later::call (lateDelayOf ("TOLVA_AUTOPLAY"), [&app, autoplay]
        {
            if (auto* station = workstationOf (app))
            {
                if (autoplay != "stopped")
                {
                    auto& transport = station->getSession().getEdit().getTransport();
                    // The position is set before playback is switched on, so that it starts there:
                    // "12.5" starts at 12.5 seconds, and text that is not a number reads as 0.
                    // togglePlayback switches rather than starts, so the transport has to be at
                    // rest at this point.
                    transport.setPosition (autoplay.getDoubleValue());
                    station->getSession().getTransport().togglePlayback();
                }
            }
            // Owned by the app, so the timer goes on after this call has returned. It is made for
            // "stopped" as well, and without a Workstation too.
            app.playTimer = std::make_unique<TolvaDAWApplication::LambdaTimer> (std::function<void()> ([&app]
            {
                // The engine is asked for at each tick, and a tick without one prints nothing. A
                // usage of 0.237 comes out as "engine cpu 23.7 %".
                if (auto* engine = app.getEngine())
                    print ("engine cpu " + juce::String (engine->getDeviceManager().getCpuUsage() * 100.0, 1) + " %");
            }));
            app.playTimer->startTimer (1000);
        });

    if (const auto rpp = SelfTest::hookValue ("TOLVA_IMPORT_RPP"); rpp.isNotEmpty())
        Later::call (lateDelayOf ("TOLVA_IMPORT_RPP"), [&app, rpp]
        {
            // Goes into the project that is open in the main window, unlike "--rpp-report", which
            // makes a session of its own.
            if (auto* station = workstationOf (app))
                station->getSession().importReaperProject (juce::File (rpp));
        });

    // The watchdog's longest gaps through a user's start (bench/app).
    if (const auto gaps = SelfTest::hookValue ("TOLVA_STARTUP_GAPS"); gaps.isNotEmpty())
        Later::call (lateDelayOf ("TOLVA_STARTUP_GAPS"), [&app, gaps]
        {
            // The variable has two uses. "make:/tmp/p" makes a project at /tmp/p, the five
            // characters of the prefix being cut off, and ends there. Another value names an
            // existing project to open and measure.
            if (gaps.startsWith ("make:"))
            {
                const auto error = app.getEngine() != nullptr ? SelfTest::makeStartupGapsProject (*app.getEngine(), juce::File (gaps.substring (5)))
                                                              : juce::String ("no engine");
                print (error.isEmpty() ? juce::String ("GAPS MADE") : "GAPS FAILED: " + error);
                // makeStartupGapsProject answers with an error text, so an empty one is the
                // success and becomes the verdict.
                return quitShortly (error.isEmpty());
            }
            const juce::File project (gaps);
            if (! project.existsAsFile())
            {
                print ("GAPS FAILED: no project " + gaps);
                return finish (false);
            }
            auto* station = workstationOf (app);
            // Checked before the subject is put together, since it takes the project life and the
            // welcome window by reference.
            if (station == nullptr || station->getWelcome() == nullptr || app.getEngine() == nullptr)
            {
                print ("GAPS FAILED: no main window");
                return finish (false);
            }
            // The verdict arrives through the last argument, so the end of this call is not the
            // end of the test. The lambdas keep station as a plain pointer, and the Workstation
            // has to stay until the verdict is in.
            SelfTest::startupGaps ({ station->getProjectLife(), *station->getWelcome(),
                                     [station] { return station->getMonitor().takeLongestGapMs(); },
                                     [station] (const juce::File& f) { station->openProjectFileAsking (f); } },
                                   project, [] (bool passed) { quitShortly (passed); });
        });

    if (const auto page = SelfTest::hookValue ("TOLVA_SETTINGS_PAGE"); page.isNotEmpty())
        Later::call (lateDelayOf ("TOLVA_SETTINGS_PAGE"), [&app, page]
        {
            auto* main = mainComponentOf (app);
            if (main == nullptr)
                return;
            main->showSettings (page);
            // Says what the window shows, so a run can tell a page it opened
            // from a name it did not know.
            const auto& names = SettingsContent::pageNames();
            // The comparison ignores case, so "audio" would match a page called "Audio". For a
            // known name, the line printed below takes the page from the window's current index
            // and not from the request, so it reports what is really shown.
            if (! names.contains (page, true))
                print ("TOLVA_SETTINGS_PAGE: no page is called \"" + page + "\" (the pages: " + names.joinIntoString (", ") + ")");
            else if (auto* window = main->getSettingsWindow())
                print ("TOLVA_SETTINGS_PAGE: Settings shows " + names[window->getContent().getCurrentIndex()]);
        });
}
} // namespace CommandLineModes
