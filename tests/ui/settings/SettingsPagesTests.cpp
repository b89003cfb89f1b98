// Each page's controls driven through the components: the settings key they
// write and what acts at once (the interface scale on the desktop, tooltips,
// the crossfade shape of the open project's items, the folders handed to the
// desktop), and a picture of every page in the window.

#include "tests/session/ops/ItemsTestSession.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/BackupPage.h"
#include "ui/settings/EditingPage.h"
#include "ui/settings/KeyBindsPage.h"
#include "ui/settings/ProjectPage.h"
#include "ui/settings/RecordingPage.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"

using namespace settingstest;

namespace
{
// Base for the pages that need no open project. The store precedes the host, so it outlives both
// the host and the pages that the tests create as locals.
struct PageTest : ::testing::Test
{
    kittest::ScopedSettings store;
    Host host;

    // Gives a page the height it asks for but at least 672, so a long page has room for its last
    // rows and a short one still fills the area.
    template <typename P>
    void layOut (P& page)
    {
        page.setSize (862, juce::jmax (672, page.getPreferredHeight()));
    }
};
} // namespace

//==============================================================================
TEST_F (PageTest, RecordingStoresFormatsAndOffsetsAsTheSessionReadsThem)
{
    RecordingPage page;
    layOut (page);
    auto& form = *formOf (page);
    auto* bits = rowControl<Segmented> (form, "Bit depth");
    auto* stamp = rowControl<Segmented> (form, "Time stamp (BWF)");
    auto* precount = rowControl<Segmented> (form, "Pre-count");
    auto* mode = rowControl<Segmented> (form, "Record mode");
    auto* offset = rowControl<NumberBox> (form, "Recording offset");
    // The lines below dereference all five pointers, so a row that was not found must end the test
    // here.
    ASSERT_TRUE (bits && stamp && precount && mode && offset);
    // Nothing is stored yet, so these are the defaults. Comparing the label instead of the index
    // also catches a change in the order of the segments.
    EXPECT_EQ (bits->getItems()[bits->getSelected()], "24-bit");
    EXPECT_EQ (stamp->getItems()[stamp->getSelected()], "Session timecode");
    EXPECT_EQ (precount->getItems()[precount->getSelected()], "1 bar");
    EXPECT_EQ (mode->getItems()[mode->getSelected()], "New take on top");
    // Zero has no sign, a positive offset gets a plus, and one decimal is shown in each case.
    EXPECT_EQ (offset->textFunction (offset->getValue()), "0.0 ms");
    EXPECT_EQ (offset->textFunction (1.5), "+1.5 ms");
    EXPECT_EQ (offset->textFunction (-3.0), "-3.0 ms");

    pickSegment (*bits, 2);
    EXPECT_EQ (stored ("record.bitDepth"), "32");
    // Here the stored number equals the segment's index, unlike the bit depth above, where segment
    // 2 stores 32.
    pickSegment (*precount, 4);
    EXPECT_EQ (stored ("record.precountLength"), "4");
    offset->setValue (2.25, true);
    EXPECT_NEAR (settings::getDouble ("record.offsetMs", 0), 2.3, 1e-9);

    // 20 is equally far from 16 and 24, and the earlier segment is shown.
    store.set ("record.bitDepth", 20);
    page.refresh();
    EXPECT_EQ (bits->getItems()[bits->getSelected()], "16-bit");
}

//==============================================================================
class EditingPageTest : public ItemsTest
{
protected:
    kittest::ScopedSettings store;
    Host host;

    void SetUp() override
    {
        // The base set-up runs first, so that the setting function assigned below is put on top of
        // whatever environment it prepares.
        ItemsTest::SetUp();
        // The project reads its settings from the store, as in the program.
        SessionEnvironment::current().setting = [] (const juce::String& key, const juce::var& def) -> juce::var
        {
            // The key must be looked for first: getValue gives an empty string for a missing key,
            // and the caller would get that instead of its own default.
            if (settings::appSettings == nullptr || ! settings::appSettings->containsKey (key))
                return def;
            // The value is returned as text, and juce::var converts it when the reader asks for a
            // number.
            return settings::appSettings->getValue (key);
        };
    }
};

TEST_F (EditingPageTest, TheCrossfadeShapeActsOnTheOpenProjectAtOnce)
{
    auto s = newItemsSession();
    // The host gets a plain pointer while this test keeps ownership. The session is declared
    // before the page, so it is destroyed after it.
    host.session = s.get();
    const auto file = writeWav ("a", makeTones (1.0));
    // This item ends at 0.6 and the next starts at 0.4, so they overlap by 0.2 and there is a
    // crossfade for the shape to act on.
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 0.6; });
    addItem (*s, file, 0, 0.4, [] (Item& i) { i.length = 0.6; });
    ASSERT_EQ (s->getModel().audioItems.size(), 2u);

    EditingPage page (host.host);
    page.setSize (862, page.getPreferredHeight());
    auto* shape = rowControl<Segmented> (*formOf (page), "Crossfade shape");
    ASSERT_NE (shape, nullptr);
    EXPECT_EQ (shape->getItems()[shape->getSelected()], "Linear");

    // The count is taken before the click. A higher one afterwards shows that the audio was
    // rebuilt without any further call from the test; how many rebuilds it took does not matter.
    const int before = s->getItems().getAudio().getRebuildCount (0);
    pickSegment (*shape, 1); // Equal power
    // The stored number is not the segment's index: segment 1 stores 2 and segment 2 stores 4.
    EXPECT_EQ (stored ("edit.crossfadeShape"), "2");
    EXPECT_EQ (SessionAudioItems::getCrossfadeShape(), 2);
    EXPECT_GT (s->getItems().getAudio().getRebuildCount (0), before);

    // The history line speaks of the open project.
    EXPECT_TRUE (page.historyText().startsWith ("This project's history now: ")) << page.historyText();
    EXPECT_TRUE (page.historyText().endsWith (".")) << page.historyText();
    // The page is not refreshed after this, so the empty text shows that the history line asks for
    // the session at the time of the call.
    host.session = nullptr;
    EXPECT_TRUE (page.historyText().isEmpty());
    pickSegment (*shape, 2); // no project: stored all the same
    EXPECT_EQ (stored ("edit.crossfadeShape"), "4");

    // A stored 3 is as near 2 as 4: the first wins.
    store.set ("edit.crossfadeShape", 3);
    page.refresh();
    EXPECT_EQ (shape->getItems()[shape->getSelected()], "Equal power");
}

TEST_F (EditingPageTest, UndoStepsAndFadesAreStoredAsNumbers)
{
    EditingPage page (host.host);
    page.setSize (862, page.getPreferredHeight());
    auto* undo = rowControl<Segmented> (*formOf (page), "Undo steps to keep");
    auto* fadeIn = rowControl<NumberBox> (*formOf (page), "Fade in");
    ASSERT_NE (undo, nullptr);
    ASSERT_NE (fadeIn, nullptr);
    EXPECT_EQ (undo->getItems()[undo->getSelected()], "300");
    // The fourth segment stores 0, so the order of the segments does not follow the size of their
    // numbers.
    pickSegment (*undo, 3);
    EXPECT_EQ (stored ("undo.maxSteps"), "0");
    // 500 belongs to no segment, and the page falls back to the nearest one, 300.
    store.set ("undo.maxSteps", 500);
    page.refresh();
    EXPECT_EQ (undo->getItems()[undo->getSelected()], "300");

    // The step is a whole millisecond, so 12.6 becomes 13. The unit appears only in the shown
    // text, not in the stored value.
    fadeIn->setValue (12.6, true);
    EXPECT_EQ (stored ("edit.fadeInMs"), "13");
    EXPECT_EQ (fadeIn->textFunction (13), "13 ms");
}

//==============================================================================
TEST_F (PageTest, AppearanceScalesTheInterfaceAndTurnsTooltipsAtOnce)
{
    auto& desktop = juce::Desktop::getInstance();
    // The scale factor belongs to the whole process. It is kept here and put back at the end, or
    // later tests would lay out and draw at another scale.
    const auto scaleBefore = desktop.getGlobalScaleFactor();
    int tooltipCalls = 0;
    // The callback holds a reference to a local counter, so it has to be cleared before this test
    // returns.
    settings::onTooltipSettingChanged = [&] { ++tooltipCalls; };

    AppearancePage page;
    layOut (page);
    EXPECT_EQ (page.scale.getItems()[page.scale.getSelected()], "100%");
    // The page writes the factor, 1.5, and applies it to the desktop within the same click.
    pickSegment (page.scale, 5);
    EXPECT_DOUBLE_EQ (settings::getDouble ("ui.scale", 0), 1.5);
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.5f);
    pickSegment (page.scale, 2);
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.0f);

    // Unlike the other rows this one does not take the nearest value. 1.245 is close enough to
    // 1.25 to show as 125%, but 1.3 matches no segment and falls back to 100%, although 125% would
    // be nearer.
    for (const auto& [value, shown] : { std::pair { 1.3, "100%" }, std::pair { 1.245, "125%" }, std::pair { 0.8, "80%" } })
    {
        store.set ("ui.scale", value);
        page.refresh();
        EXPECT_EQ (page.scale.getItems()[page.scale.getSelected()], juce::String (shown)) << value;
    }

    EXPECT_TRUE (page.tooltips.getToggleState());
    clickButton (page.tooltips);
    // The fallback passed here is the opposite of what is expected, so a key that was not written
    // fails the check. The other switches below are checked the same way.
    EXPECT_FALSE (settings::getBool ("ui.tooltips", true));
    EXPECT_EQ (tooltipCalls, 1);
    // Tooltips are turned off by a delay of 1000000 ms, nearly 17 minutes, and turning them on
    // again brings back 600 ms.
    EXPECT_EQ (settings::tooltipDelayMs(), 1000000);
    clickButton (page.tooltips);
    EXPECT_EQ (settings::tooltipDelayMs(), 600);

    pickSegment (page.wheel, 1);
    EXPECT_TRUE (settings::getBool ("wheel.zooms", false));
    pickSegment (page.peakHold, 3);
    EXPECT_EQ (stored ("ui.peakHold"), "3");
    pickSegment (page.waveColour, 2);
    EXPECT_EQ (stored ("ui.waveColour"), "2");
    clickButton (page.foldMixer);
    EXPECT_TRUE (settings::getBool ("mixer.fold", false));
    clickButton (page.returnOnStop);
    EXPECT_FALSE (settings::getBool ("transport.returnOnStop", true));

    auto* fall = rowControl<Segmented> (page.extra, "Meter fall");
    ASSERT_NE (fall, nullptr);
    EXPECT_EQ (fall->getItems()[fall->getSelected()], "Fast");
    pickSegment (*fall, 1);
    EXPECT_EQ (stored ("meter.fall"), "1");
    // The rows built by the form start at 450, below the controls that the page places itself, so
    // a change to either part can move this number.
    EXPECT_EQ (page.extra.getY(), 450);

    // Clears the callback while the counter it refers to still exists.
    settings::onTooltipSettingChanged = nullptr;
    desktop.setGlobalScaleFactor (scaleBefore);
}

//==============================================================================
TEST_F (PageTest, BackupStoresTheIntervalAndCountAndShowsItsFolders)
{
    const auto folder = store.folder.getChildFile ("folders");
    // The folder is captured by value because the host is a fixture member and outlives this
    // local.
    host.host.autosaveFolder = [folder] { return folder.getChildFile ("Autosave"); };
    host.host.backupsFolder = [folder] { return folder.getChildFile ("Projects").getChildFile ("Backups"); };

    BackupPage page (host.host);
    layOut (page);
    EXPECT_EQ (page.interval.getItems()[page.interval.getSelected()], "2 min");
    EXPECT_DOUBLE_EQ (page.keep.getValue(), 3.0);

    // Values between two segments go up, not to the nearest: 3 shows 5 min although 2 min is
    // closer. Below the range the first segment is shown, so -1 gives Off, and above it the last,
    // so 30 gives 10 min.
    for (const auto& [minutes, shown] : { std::pair { 3, "5 min" }, std::pair { -1, "Off" }, std::pair { 30, "10 min" },
                                          std::pair { 1, "1 min" } })
    {
        store.set ("backup.autosaveMinutes", minutes);
        page.refresh();
        EXPECT_EQ (page.interval.getItems()[page.interval.getSelected()], juce::String (shown)) << minutes;
    }
    EXPECT_EQ (stored ("backup.autosaveMinutes"), "1"); // showing never stores

    pickSegment (page.interval, 4);
    EXPECT_EQ (stored ("backup.autosaveMinutes"), "10");
    // Zero is a valid count and is stored as such; only the shown text turns it into "Off".
    page.keep.setValue (0, true);
    EXPECT_EQ (stored ("backup.keep"), "0");
    EXPECT_EQ (page.keep.textFunction (page.keep.getValue()), "Off");
    EXPECT_EQ (page.keep.textFunction (7), "7");

    clickButton (page.showAutosaves);
    clickButton (page.showBackups);
    // The folders are indexed below, so the test ends here unless both clicks arrived. The host
    // records them in the order of the clicks.
    ASSERT_EQ (host.opened.size(), 2);
    EXPECT_EQ (host.opened[0], folder.getChildFile ("Autosave"));
    EXPECT_EQ (host.opened[1], folder.getChildFile ("Projects").getChildFile ("Backups"));
    EXPECT_TRUE (host.opened[0].isDirectory()); // made when missing
    EXPECT_TRUE (host.opened[1].isDirectory());
    EXPECT_TRUE (host.opened[1].getFullPathName().startsWith ("/")); // a Linux path
    EXPECT_EQ (page.showBackups.getTooltip(), host.opened[1].getFullPathName());
}

//==============================================================================
TEST_F (PageTest, ProjectDefaultsStoreWhatTheNextEmptyProjectStartsWith)
{
    ProjectPage page;
    layOut (page);
    EXPECT_EQ (page.timeSig.getText(), "4/4");
    EXPECT_EQ (page.fps.getText(), "25");
    EXPECT_DOUBLE_EQ (page.tempo.getValue(), 120.0);
    EXPECT_EQ (page.tempo.textFunction (120.0), "120.0");
    EXPECT_TRUE (page.welcome.getToggleState());
    // The title is the name that JUCE hands to accessibility clients, so the switch carries the
    // words of its row.
    EXPECT_EQ (page.welcome.getTitle(), "Show the Welcome screen at startup");

    page.tempo.setValue (96, true);
    // The tempo is stored as a real with its decimal, while the track count below is a plain
    // integer.
    EXPECT_EQ (stored ("project.tempo"), "96.0");
    page.tracks.setValue (12, true);
    EXPECT_EQ (stored ("project.tracks"), "12");
    // The synchronous notification runs the page's handler before the call returns, so the key can
    // be read on the next line.
    page.fps.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (settings::getDouble ("project.fps", 0), 29.97);
    page.timeSig.setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (stored ("project.timeSig"), "6/8");
    clickButton (page.welcome);
    EXPECT_FALSE (settings::getBool ("welcome.atStartup", true));
    clickButton (page.demo);
    EXPECT_TRUE (settings::getBool ("project.demo", false));
    clickButton (page.loop);
    EXPECT_TRUE (settings::getBool ("project.loop", false));

    // Neither value is in its list. The boxes must still show the stored text instead of swapping
    // it for a listed entry, and JUCE reports that no item is selected with the id 0.
    store.set ("project.fps", 48);
    store.set ("project.timeSig", "9/8");
    page.refresh();
    EXPECT_EQ (page.fps.getText(), "48");
    EXPECT_EQ (page.fps.getSelectedId(), 0);
    EXPECT_EQ (page.timeSig.getText(), "9/8");
    EXPECT_EQ (page.timeSig.getSelectedId(), 0);

    auto* loudness = rowControl<Segmented> (page.extra, "Loudness target");
    ASSERT_NE (loudness, nullptr);
    EXPECT_EQ (loudness->getItems()[loudness->getSelected()], "EBU R128");
    // Five segments make index 4, picked next, the last one.
    EXPECT_EQ (loudness->getItems().size(), 5);
    pickSegment (*loudness, 4);
    EXPECT_EQ (stored ("project.loudness"), "4");
    // Frame rates keep the decimals they need and lose a trailing .0, so 25.0 reads "25".
    EXPECT_EQ (ProjectPage::fpsText (23.976), "23.976");
    EXPECT_EQ (ProjectPage::fpsText (25.0), "25");
}

//==============================================================================
TEST_F (PageTest, EveryPageIsPicturedInTheWindow)
{
    // The key binding, the hold and the macro are set before the window exists, so that the key
    // page has one of each to draw.
    host.keys.assignKey ("save", juce::KeyPress (KeyBindings::backButtonCode, juce::ModifierKeys::ctrlModifier, 0));
    host.keys.setHold ("toolDraw", true);
    host.keys.addMacro ("Split and unique", { "split", "makeUnique" });
    SettingsWindow window (host.host);
    window.setVisible (true);
    auto& content = window.getContent();
    for (int i = 0; i < SettingsContent::pageNames().size(); ++i)
    {
        content.showPage (i);
        // A page that is still partly transparent would come out dimmed and could fail the
        // brightness count below.
        if (auto* page = content.getCurrentPage())
            page->setAlpha (1.0f);
        const auto image = picture (content);
        // Something is drawn in the page area: text brighter than the background.
        int bright = 0;
        // Starts at 190 across and 48 down to leave out what surrounds the page, and samples every
        // second pixel both ways, a quarter of the area.
        for (int y = 48; y < image.getHeight(); y += 2)
            for (int x = 190; x < image.getWidth(); x += 2)
                bright += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        EXPECT_GT (bright, 20) << SettingsContent::pageNames()[i];
        // The index is padded to two digits so that the pictures sort in page order: page 3 begins
        // with "03".
        writeSnapshot (content, juce::String (i).paddedLeft ('0', 2) + " "
                                    + SettingsContent::pageNames()[i].replace ("&", "and"));
    }

    // The key page's editors and its capture overlay, over the page in the window.
    window.showPage ("Key binds");
    // The cast gives null if another kind of page is showing, and the check below then ends the
    // test before the pointer is used.
    auto* keysPage = dynamic_cast<KeyBindsPage*> (content.getCurrentPage());
    ASSERT_NE (keysPage, nullptr);
    keysPage->setAlpha (1.0f);
    // An empty id opens the editor for a new macro rather than the one added above.
    keysPage->openMacroEditor ({});
    writeSnapshot (content, "11 Key binds, new macro");
    // Choosing a target replaces the macro editor with the parameter one, so the two are not open
    // together.
    keysPage->chooseParameterTarget ("fx:0:vol", "Master volume");
    EXPECT_FALSE (keysPage->isMacroEditorShown());
    writeSnapshot (content, "11 Key binds, parameter action");
    // The parameter editor is hidden first to keep it out of the last picture. An action is then
    // selected, which gives the capture something to bind.
    keysPage->showParameterEditor (false);
    keysPage->selectId ("save");
    keysPage->startCapture();
    ASSERT_NE (keysPage->getCapture(), nullptr);
    // The overlay belongs to the viewport and not to the page, so it covers the visible area
    // however tall the page is.
    EXPECT_EQ (keysPage->getCapture()->getParentComponent(), &content.getViewport());
    writeSnapshot (content, "11 Key binds, waiting for a key");
}
