// The top bar's menus as the user meets them: their items (text, enabled,
// ticked) read from the built menu, and each choice handled as a click on it
// would be, checked on the Session, the settings and the program's hooks.

#include "tests/ui/main/MainTesting.h"

#include "engine/model/Edit.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "settings/Settings.h"
#include "ui/main/TopBarMenus.h"

namespace
{
// Looks through submenus too (the iterator's true) and gives the first item with the id, or null
// when there is none, which some tests expect. The pointer leads into the menu's own items, so it
// holds only while that menu lives: for a menu built inside an EXPECT, just to the end of that
// expression.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return &it.getItem();
    return nullptr;
}

// The whole text must match, case and spaces included, so a test that finds an entry this way also
// checks how it is written. The pointer's life is that of findItem's.
const juce::PopupMenu::Item* findText (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

TEST (TopBarMenus, TemplatesAreTheProjectFilesOfTheFolderByNameAtMostTwoHundred)
{
    // TemporaryFile only picks an unused name and creates nothing, so the first check sees a
    // folder that does not exist.
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    EXPECT_TRUE (TopBarMenus::listTemplates (folder).isEmpty());   // no folder yet

    // createDirectory makes the missing parents as well, so this line also creates the folder
    // itself.
    folder.getChildFile ("nested").createDirectory();
    folder.getChildFile ("nested").getChildFile ("inner.tlv").create();
    folder.getChildFile ("notes.txt").create();
    // 205 files, T000 to T204, are five over the limit. The padding to three digits makes the
    // order by name that of the numbers; without it "T10" would sort before "T2". The cut comes
    // after the sorting, so T200 to T204 are the ones left out.
    for (int i = 0; i < 205; ++i)
        folder.getChildFile ("T" + juce::String (i).paddedLeft ('0', 3) + ".tlv").create();

    const auto found = TopBarMenus::listTemplates (folder);
    ASSERT_EQ (found.size(), 200);
    EXPECT_EQ (found.getFirst().getFileName(), "T000.tlv");
    EXPECT_EQ (found.getLast().getFileName(), "T199.tlv");
    // Neither notes.txt nor nested/inner.tlv may appear: the extension has to fit, and the folder
    // is not searched in depth.
    for (const auto& f : found)
        EXPECT_TRUE (f.hasFileExtension ("tlv") && f.getParentDirectory() == folder) << f.getFullPathName();
    // The TemporaryFile's own clean-up removes a file or an empty folder, not one with files in
    // it.
    folder.deleteRecursively();
}

TEST (TopBarMenus, TextsOfVolumesAndTempos)
{
    // The text turns to "off" just above the bottom of the range: -59.9 is still "off", -59.8 is a
    // number. Only levels above zero carry a plus sign.
    const struct { double dB; const char* text; } volumes[] = {
        { -60.0, "off" }, { -59.9, "off" }, { -59.8, "-59.8 dB" }, { 0.0, "0.0 dB" }, { 1.0, "+1.0 dB" }, { 6.0, "+6.0 dB" },
    };
    for (const auto& v : volumes)
        EXPECT_EQ (TopBarMenus::metronomeVolumeText (v.dB), v.text) << v.dB;

    // Decimals are shown only as far as the tempo has them: 120.0 loses its ".0", while 97.25
    // keeps both digits.
    EXPECT_EQ (TopBarMenus::bpmText (120.0), "120");
    EXPECT_EQ (TopBarMenus::bpmText (90.5), "90.5");
    EXPECT_EQ (TopBarMenus::bpmText (97.25), "97.25");

    // Both ends, 20 and 400, are accepted, and spaces around the number are ignored. A tempo out
    // of range gives nullopt, as text that is no number does; it is not moved to the nearest end.
    const struct { const char* text; std::optional<double> bpm; } typed[] = {
        { "128", 128.0 }, { " 90.5 ", 90.5 }, { "20", 20.0 }, { "400", 400.0 },
        { "19.99", std::nullopt }, { "401", std::nullopt }, { "fast", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& t : typed)
        EXPECT_EQ (TopBarMenus::parseTempo (t.text), t.bpm) << t.text;
}

TEST (TopBarMenus, TempoChangesAreNamedByTheirBarAndAddedOnTheNearestBarLine)
{
    // The bar is the beat divided by the beats in a bar, plus one: 16 / 4 + 1 = 5, and 10 / 4 + 1
    // = 3.5 for a change in mid-bar. 7 / 3 + 1 is cut to two decimals, "3.33".
    EXPECT_EQ (TopBarMenus::barText (16.0, 4.0), "5");
    EXPECT_EQ (TopBarMenus::barText (10.0, 4.0), "3.5");
    EXPECT_EQ (TopBarMenus::barText (7.0, 3.0), "3.33");
    // The result is a beat, not a bar number. 5.9 / 4 = 1.475 goes down to one bar, beat 4;
    // exactly half a bar, 6 / 4 = 1.5, goes up to two bars, beat 8.
    EXPECT_DOUBLE_EQ (TopBarMenus::nearestBarLine (5.9, 4.0), 4.0);
    EXPECT_DOUBLE_EQ (TopBarMenus::nearestBarLine (6.0, 4.0), 8.0);
    EXPECT_DOUBLE_EQ (TopBarMenus::nearestBarLine (0.0, 4.0), 0.0);
    EXPECT_DOUBLE_EQ (TopBarMenus::nearestBarLine (13.4, 6.0), 12.0);
}

// A suite name of its own is needed: googletest fails a suite that mixes TEST with TEST_F, and the
// plain tests above use TopBarMenus.
class TopBarMenusTest : public MainComponentTest {};

TEST_F (TopBarMenusTest, TheTempoMenuListsChangesAndRemovesThemAll)
{
    auto main = makeMain (*session);
    auto& bar = *main->getTopBar();
    auto& tempo = session->getTempo();

    auto none = TopBarMenus::tempoMenu (*main, bar);
    // Id 2, which removes the changes, is left out while there are none; id 1 is there regardless.
    EXPECT_EQ (findItem (none.menu, 2), nullptr);
    EXPECT_NE (findItem (none.menu, 1), nullptr);

    // Positions are in beats. With four to a bar, 16 is the start of bar 5 and 32 that of bar 9,
    // as the menu's texts say.
    ASSERT_GE (tempo.addTempoChange (16.0, 100.0), 0);
    ASSERT_GE (tempo.addTempoChange (32.0, 90.5), 0);
    auto two = TopBarMenus::tempoMenu (*main, bar);
    EXPECT_NE (findText (two.menu, "Bar 5:  100.0 bpm"), nullptr);
    EXPECT_NE (findText (two.menu, "Bar 9:  90.5 bpm"), nullptr);
    EXPECT_NE (findItem (two.menu, 1012), nullptr);     // "Delete" of the second

    // The ids of a change go up in tens by its index: 1002 deletes the first, 1012 the second.
    two.handle (1012);
    EXPECT_EQ (tempo.getNumTempoChanges(), 1);
    ASSERT_GE (tempo.addTempoChange (32.0, 90.5), 0);
    TopBarMenus::tempoMenu (*main, bar).handle (2);
    EXPECT_EQ (tempo.getNumTempoChanges(), 0);
    // This menu was built when there were two changes. Its ids can outlive what they stood for, so
    // handle has to check the index against the tempo track as it is now.
    two.handle (1002);                                  // a change no longer there
    EXPECT_EQ (tempo.getNumTempoChanges(), 0);
}

TEST_F (TopBarMenusTest, TheSequenceMenuChoosesMakesAndTheActionsStep)
{
    auto main = makeMain (*session);
    auto& bar = *main->getTopBar();
    auto& model = session->editModel();
    const int count = (int) model.sequences.size();
    ASSERT_GE (count, 1);

    auto menu = TopBarMenus::sequenceMenu (*main, bar);
    // Sequences have the ids 100 plus their index from zero, while the text counts from one,
    // followed by two spaces.
    EXPECT_TRUE (findItem (menu.menu, 100 + model.currentSequence)->isTicked);
    EXPECT_EQ (findItem (menu.menu, 100)->text, "1  " + model.sequences[0].name);
    // Id 1 appends a sequence and makes it the current one; its index is the old count.
    menu.handle (1);
    EXPECT_EQ ((int) model.sequences.size(), count + 1);
    EXPECT_EQ (model.currentSequence, count);

    menu.handle (100);
    EXPECT_EQ (model.currentSequence, 0);

    // The same actions that the keys run, looked up by their id.
    auto run = [&] (const char* id) { main->getKeyBindings().findAction (id)->run(); };
    run ("prevSequence");
    EXPECT_EQ (model.currentSequence, count);           // wraps to the last
    run ("nextSequence");
    EXPECT_EQ (model.currentSequence, 0);
    run ("newSequence");
    EXPECT_EQ ((int) model.sequences.size(), count + 2);
    EXPECT_EQ (model.currentSequence, count + 1);
}

TEST_F (TopBarMenusTest, TheMainMenuOffersWhatThereIsAndRunsTheChoice)
{
    auto main = makeMain (*session);
    juce::File opened;
    int saves = 0, saveAses = 0;
    main->projectCommands.newFromTemplate = [&] (const juce::File& f) { opened = f; };
    // The conditional picks one of the two counters and the increment acts on that one, so a save
    // and a save-as can't be mistaken for each other. With the hooks replaced, no project is
    // written or opened.
    main->projectCommands.save = [&] (bool as) { ++(as ? saveAses : saves); };

    // No templates: the disabled hint; no history: Undo and Redo disabled.
    auto empty = TopBarMenus::mainMenu (*main, {});
    auto* hint = findText (empty.menu, "No templates yet: Save as > Template");
    ASSERT_NE (hint, nullptr);
    EXPECT_FALSE (hint->isEnabled);
    EXPECT_FALSE (findItem (empty.menu, 8)->isEnabled);
    EXPECT_FALSE (findItem (empty.menu, 9)->isEnabled);
    // A window that does not exist yet is offered disabled, not as a dead entry.
    EXPECT_FALSE (findItem (empty.menu, 10)->isEnabled);
    EXPECT_TRUE (findItem (empty.menu, 3)->isEnabled);

    empty.handle (3);
    empty.handle (4);
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (saveAses, 1);

    // After an edit Undo is offered, and choosing it undoes.
    session->getInserts().setMasterVolumeDb (-6.0f);
    // Whether an item is enabled is settled when the menu is built, so a new menu is needed after
    // the edit and again after the undo.
    auto edited = TopBarMenus::mainMenu (*main, {});
    EXPECT_TRUE (findItem (edited.menu, 8)->isEnabled);
    edited.handle (8);
    EXPECT_NEAR (session->getMixer().getMasterVolumeDb(), 0.0f, 1e-4);
    EXPECT_TRUE (TopBarMenus::mainMenu (*main, {}).menu.containsAnyActiveItems());
    EXPECT_TRUE (findItem (TopBarMenus::mainMenu (*main, {}).menu, 9)->isEnabled);

    // A template is chosen by its place in the list the menu was built from;
    // one deleted meanwhile opens nothing.
    juce::TemporaryFile a (".tlv"), b (".tlv");
    a.getFile().create();
    b.getFile().create();
    auto withTemplates = TopBarMenus::mainMenu (*main, { a.getFile(), b.getFile() });
    // Templates have the ids 100 plus their place in the list: 101 is the second, b, shown without
    // its extension.
    EXPECT_EQ (findItem (withTemplates.menu, 101)->text, b.getFile().getFileNameWithoutExtension());
    withTemplates.handle (101);
    EXPECT_EQ (opened, b.getFile());
    // Cleared first, so that a hook called by one of the next two choices would show.
    opened = juce::File();
    a.getFile().deleteFile();
    withTemplates.handle (100);
    EXPECT_EQ (opened, juce::File());
    withTemplates.handle (102);   // past the list
    EXPECT_EQ (opened, juce::File());
}

TEST_F (TopBarMenusTest, TimeFormatChoicesAreStoredAndSwapNeedsASecondLine)
{
    auto main = makeMain (*session);
    auto& bar = *main->getTopBar();
    bar.setTimeFormats (0, 5);

    auto menu = TopBarMenus::timeFormatMenu (bar);
    EXPECT_TRUE (findItem (menu.menu, 100)->isTicked);
    EXPECT_TRUE (findItem (menu.menu, 205)->isTicked);
    EXPECT_TRUE (findItem (menu.menu, 1)->isEnabled);

    menu.handle (1);                                        // swap
    EXPECT_EQ (bar.getMainFormat(), 5);
    EXPECT_EQ (bar.getSecondFormat(), 0);

    TopBarMenus::timeFormatMenu (bar).handle (209);         // second line off
    // The default of -1 is no format, so these fail if the choice was not stored at all.
    EXPECT_EQ (settings::getInt ("timeFormatSecond", -1), 9);
    EXPECT_EQ (settings::getInt ("timeFormatMain", -1), 5);
    auto off = TopBarMenus::timeFormatMenu (bar);
    // With the second line off (9) there is nothing to swap into the main line, whose formats end
    // at 8.
    EXPECT_FALSE (findItem (off.menu, 1)->isEnabled);
    EXPECT_TRUE (findItem (off.menu, 209)->isTicked);

    off.handle (107);
    EXPECT_EQ (bar.getMainFormat(), 7);
    // Zero is what a JUCE popup menu returns when it is closed without a choice.
    off.handle (0);                                         // dismissed
    EXPECT_EQ (bar.getMainFormat(), 7);
}

TEST_F (TopBarMenusTest, TimeSignatureAndMetronomeChoicesReachTheSession)
{
    auto main = makeMain (*session);
    bool askedOther = false;
    auto sig = TopBarMenus::timeSignatureMenu (*main, [&] { askedOther = true; });
    EXPECT_TRUE (findText (sig.menu, session->getTempo().getTimeSignatureText())->isTicked);
    sig.handle (6);                                         // "6/8"
    EXPECT_EQ (session->getTempo().getTimeSignatureText(), "6/8");
    // Id 100 changes nothing itself; it calls the function given to the menu, which is to ask for
    // the signature.
    sig.handle (100);
    EXPECT_TRUE (askedOther);

    auto& edit = session->getEdit();
    // The click's settings are read beforehand and compared by their change, so the test does not
    // depend on their defaults.
    const bool accent = edit.clickTrackEmphasiseBars.get(), recordingOnly = edit.clickTrackRecordingOnly.get(),
               on = edit.clickTrackEnabled.get();
    auto metro = TopBarMenus::metronomeMenu (*main);
    EXPECT_EQ (findItem (metro.menu, 30)->isTicked, accent);
    metro.handle (30);
    metro.handle (31);
    metro.handle (1);
    EXPECT_NE (edit.clickTrackEmphasiseBars.get(), accent);
    EXPECT_NE (edit.clickTrackRecordingOnly.get(), recordingOnly);
    EXPECT_NE (edit.clickTrackEnabled.get(), on);

    // The volume row moves the click's level; -60 dB silences it.
    TopBarMenus::MetronomeVolume volume (*session);
    // Sent synchronously: the slider's listeners have run by the time the next line reads the
    // level.
    volume.getSlider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (session->getMetronomeDb(), -6.0f, 0.05f);
    volume.getSlider().setValue (-60.0, juce::sendNotificationSync);
    // -60 dB as a plain gain would be 0.001, well outside the tolerance of 1e-6. The bottom of the
    // slider has to give a true zero.
    EXPECT_NEAR (edit.getClickTrackVolume(), 0.0f, 1e-6);
    int w = 0, h = 0;
    volume.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (280, 44));
}

TEST_F (TopBarMenusTest, OtherTimeSignaturesAreTypedAndNonsenseIsIgnored)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    auto& bar = *main->getTopBar();

    auto answer = [&] (const juce::String& typed)
    {
        // The box is modal but the call returns at once, so the test can find it as the topmost
        // modal component and fill it in.
        bar.askTimeSignature();
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr);
        box->getTextEditor ("sig")->setText (typed);
        // 1 is the result that accepts the text. JUCE delivers a modal result through the message
        // loop, so the signature changes only in runPending.
        box->exitModalState (1);
        runPending();
    };

    answer ("11/8");
    EXPECT_EQ (session->getTempo().getTimeSignatureText(), "11/8");
    answer ("seven");
    EXPECT_EQ (session->getTempo().getTimeSignatureText(), "11/8");
}
} // namespace
