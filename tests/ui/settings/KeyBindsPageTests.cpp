// The key bindings page driven through its controls: the search over labels,
// groups and keys, capturing a key (Escape, a click, a side button, a key
// another action holds), removing and resetting keys, the Toggle / Hold
// switch, parameter actions and macros. The store underneath is the truth.

#include "session/Session.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionParameterTargets.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/support/ScopedVariable.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/KeyBindsPage.h"

using namespace settingstest;

namespace
{
using K = juce::KeyPress;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;

// The members are declared in the order they depend on each other: the settings store exists
// before the host is built, and the page, which is given host.host, comes after both. Destruction
// runs the other way, so the page goes before the host and store it works on. Keep that order when
// adding members.
struct KeyBindsPageTest : ::testing::Test
{
    kittest::ScopedSettings store;
    Host host;
    std::unique_ptr<KeyBindsPage> page;

    // What the page asked and showed, answered as the test says.
    juce::StringArray questions, menuItems;
    // Each is handed to the page's callback as the user's reply. An answer of 0 declines the
    // question and 1 accepts it; a menuChoice of 0 is a dismissed menu, otherwise it is the id of
    // the item picked. Set them before the click or key that leads to the question.
    int answer = 0, menuChoice = 0;

    KeyBindsPageTest()
    {
        page = std::make_unique<KeyBindsPage> (host.host);
        page->setSize (862, 672);
        // The replacement answers at once, inside the call, so no dialog opens and no test waits
        // for one. The messages add up over a whole test, so a count taken later includes the
        // earlier questions.
        page->ask = [this] (const juce::String& message, const juce::String&, std::function<void (int)> done)
        {
            questions.add (message);
            done (answer);
        };
        page->showMenu = [this] (juce::PopupMenu& menu, juce::Component&, std::function<void (int)> done)
        {
            // Unlike the questions, the items are those of the latest menu alone. An empty list
            // therefore proves that no menu with items has been shown so far only while no earlier
            // step has opened one.
            menuItems.clear();
            // The second argument makes the iterator go into sub-menus too, so nested items are
            // collected along with the top-level ones.
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                menuItems.add (it.getItem().text);
            done (menuChoice);
        };
    }

    void select (const juce::String& id)
    {
        // The search is emptied first so that a filter left by an earlier step cannot keep the
        // wanted row out of the list. The ASSERT leaves just this helper: the calling test goes on
        // after a failure here.
        typeInto (page->searchField, {});
        page->selectId (id);
        ASSERT_EQ (page->selectedId(), id);
    }
    // Gives the keys in the order they are held, as the user reads them, and an empty string for
    // an action without keys. The action must exist, because the result of findAction is used
    // without a null check; a deleted action has to be checked through findAction itself.
    juce::String keysOf (const juce::String& id)
    {
        juce::StringArray texts;
        for (const auto& k : host.keys.findAction (id)->keys)
            texts.add (KeyBindings::describeKey (k));
        return texts.joinIntoString (", ");
    }
};
} // namespace

TEST_F (KeyBindsPageTest, TheSearchLooksAtLabelsGroupsAndKeys)
{
    EXPECT_EQ (page->getShownIds().size(), host.keys.size());
    select ("split");
    typeInto (page->searchField, "ctrl");
    EXPECT_EQ (page->getShownIds(), juce::StringArray ({ "save" })); // only a key text holds "ctrl"
    // Upper case finds the same rows as lower case would. Neither "Split" nor "Make unique"
    // contains "edit", and the key of the first is just E, so these rows are found through their
    // group.
    typeInto (page->searchField, "EDIT");
    EXPECT_EQ (page->getShownIds(), juce::StringArray ({ "split", "makeUnique", "toolDraw" }));
    // This match comes from the label "Play / Stop", as the action's key reads "spacebar".
    typeInto (page->searchField, "play");
    EXPECT_EQ (page->getShownIds(), juce::StringArray ({ "play" }));
    typeInto (page->searchField, {});
    EXPECT_EQ (page->getShownIds().size(), host.keys.size());
}

TEST_F (KeyBindsPageTest, EscapeOrAClickCancelsACaptureAndASideButtonIsBound)
{
    select ("split");
    page->startCapture();
    ASSERT_NE (page->getCapture(), nullptr);
    // The hook is a global that is set while a capture is open and null again once it ends. It is
    // checked on both sides, since a hook left behind would still be called after its capture had
    // gone.
    EXPECT_TRUE (keyCaptureHook != nullptr);
    EXPECT_EQ (page->getCapture()->getBounds(), page->getLocalBounds()); // no window: over the page itself

    // The key is reported as consumed, but the end of the capture is checked after the pending
    // messages have run. The other capture steps keep the same order: key, messages, then the
    // checks.
    EXPECT_TRUE (page->getCapture()->keyPressed (K (K::escapeKey)));
    runPendingMessages();
    EXPECT_EQ (page->getCapture(), nullptr);
    EXPECT_TRUE (keyCaptureHook == nullptr);
    EXPECT_EQ (keysOf ("split"), "E");

    page->startCapture();
    click (*page->getCapture(), { 10.0f, 10.0f });
    runPendingMessages();
    EXPECT_EQ (page->getCapture(), nullptr);
    EXPECT_EQ (keysOf ("split"), "E");

    // A side button reaches the capture through the hook (as the main window hands it over).
    page->startCapture();
    // A press alone leaves the capture open, whereas the full click above ended it. That leaves
    // room for the side button's key to arrive through the hook after the press.
    page->getCapture()->mouseDown (kittest::mouse (*page->getCapture(), { 10.0f, 10.0f }, juce::ModifierKeys()));
    ASSERT_NE (page->getCapture(), nullptr); // not a cancelling click
    keyCaptureHook (K (KeyBindings::backButtonCode, shift, 0));
    runPendingMessages();
    EXPECT_EQ (page->getCapture(), nullptr);
    // A captured key is added behind the ones the action has, so E stays in front.
    EXPECT_EQ (keysOf ("split"), "E, shift + Mouse 4 (Back)");
    // The store writes the button in a form of its own, "shift + mouse4", different from the text
    // shown to the user, so both are checked.
    EXPECT_TRUE (stored ("keybinds").contains ("shift + mouse4"));

    // Escape with a modifier is a key like another.
    page->startCapture();
    page->getCapture()->keyPressed (K (K::escapeKey, shift, 0));
    runPendingMessages();
    // By now the action holds three keys, E, the side button and this one, so the check looks at
    // the end of the text.
    EXPECT_TRUE (keysOf ("split").endsWith ("shift + escape")) << keysOf ("split");
}

TEST_F (KeyBindsPageTest, AKeyHeldByAnotherActionMovesOnlyWhenTheUserSaysSo)
{
    select ("split");
    // Declined: the question is asked, and afterwards both actions hold what they held before.
    answer = 0;
    page->startCapture();
    page->getCapture()->keyPressed (K (K::spaceKey));
    runPendingMessages();
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "spacebar is used by \"Play / Stop\".\nUse it here instead?");
    EXPECT_EQ (keysOf ("play"), "spacebar");
    EXPECT_EQ (keysOf ("split"), "E");

    // Accepted: the key moves rather than being shared. "play" is left with no key, and "split"
    // gets the spacebar after its E.
    answer = 1;
    page->startCapture();
    page->getCapture()->keyPressed (K (K::spaceKey));
    runPendingMessages();
    EXPECT_EQ (keysOf ("play"), "");
    EXPECT_EQ (keysOf ("split"), "E, spacebar");

    // A free key is bound without a question.
    page->startCapture();
    page->getCapture()->keyPressed (K ('q', ctrl, 0));
    runPendingMessages();
    // The two questions are those of the two spacebar attempts; the count not growing shows that
    // ctrl + Q raised none.
    EXPECT_EQ (questions.size(), 2);
    EXPECT_EQ (keysOf ("split"), "E, spacebar, ctrl + Q");
}

TEST_F (KeyBindsPageTest, RemovingKeysAsksWhichOnlyWhenThereAreSeveral)
{
    select ("split");
    // With E as its one key the action loses it straight away, without a menu, and the button then
    // turns off because nothing is left to remove.
    clickButton (page->removeKey);
    EXPECT_TRUE (menuItems.isEmpty());
    EXPECT_EQ (keysOf ("split"), "");
    EXPECT_FALSE (page->removeKey.isEnabled());

    // These keys go into the bindings directly, not through the page, so the page has to be
    // refreshed before its button and menu reflect them.
    host.keys.assignKey ("split", K ('e'));
    host.keys.assignKey ("split", K (K::F3Key));
    host.keys.assignKey ("split", K ('e', ctrl | shift, 0));
    page->refreshList();
    // Menu ids count from 1 in the order of the keys: with E, F3 and ctrl + shift + E held, 2
    // picks F3 and leaves the other two.
    menuChoice = 2;
    clickButton (page->removeKey);
    EXPECT_EQ (menuItems, juce::StringArray ({ "Remove E", "Remove F3", "Remove ctrl + shift + E" }));
    EXPECT_EQ (keysOf ("split"), "E, ctrl + shift + E");
    menuChoice = 0; // dismissed
    clickButton (page->removeKey);
    EXPECT_EQ (keysOf ("split"), "E, ctrl + shift + E");

    // Reset gives the defaults back; Reset and Delete are never both on.
    clickButton (page->reset);
    EXPECT_EQ (keysOf ("split"), "E");
    // Reset stays on for a built-in action even when its keys are back at the defaults.
    EXPECT_TRUE (page->reset.isEnabled());
    EXPECT_FALSE (page->deleteAction.isEnabled());
}

TEST_F (KeyBindsPageTest, TheToggleHoldSwitchSetsHoldOnHoldableActionsOnly)
{
    select ("toolDraw");
    const int row = page->getShownIds().indexOf ("toolDraw");
    // The switch is placed from the right edge of the row, so the clicks are given as distances
    // from W. In these terms 300 falls on Hold, 380 on Toggle and 200 to the right of both.
    const int W = page->list.getVisibleRowWidth(), H = page->list.getRowHeight();
    // A click as the row hands it on: in the row's own coordinates.
    juce::Component rowArea;
    rowArea.setSize (W, H);
    const auto at = [&] (int x) { return kittest::mouse (rowArea, { (float) x, (float) H / 2.0f }, kittest::leftButton); };

    page->listBoxItemClicked (row, at (W - 300)); // right half: Hold
    EXPECT_TRUE (host.keys.findAction ("toolDraw")->hold);
    page->listBoxItemClicked (row, at (W - 380)); // left half: Toggle
    EXPECT_FALSE (host.keys.findAction ("toolDraw")->hold);
    page->listBoxItemClicked (row, at (W - 200)); // beside the switch: nothing
    EXPECT_FALSE (host.keys.findAction ("toolDraw")->hold);

    // The same spot that set Hold on the drawing tool leaves "play" as it was, because that action
    // cannot be held.
    const int playRow = page->getShownIds().indexOf ("play");
    page->listBoxItemClicked (playRow, at (W - 300));
    EXPECT_FALSE (host.keys.findAction ("play")->hold);
}

TEST_F (KeyBindsPageTest, AParameterActionOffersItsUnitsRangeAndAsksForItsKey)
{
    // The host has no session here, so there are no targets to offer and the button opens neither
    // a menu nor the editor.
    clickButton (page->addParameter); // no project open: nothing
    EXPECT_TRUE (menuItems.isEmpty());
    EXPECT_FALSE (page->isParameterEditorShown());

    // The target decides the unit and with it the range and first amount: a volume goes up to 24
    // and starts at 1, while the cutoff goes up to 100 and starts at 5. Choosing a second target
    // while the editor is open replaces those values.
    page->chooseParameterTarget ("fx:0:vol", "Master volume");
    EXPECT_TRUE (page->isParameterEditorShown());
    EXPECT_DOUBLE_EQ (page->paramAmount.getMaximum(), 24.0);
    EXPECT_DOUBLE_EQ (page->paramAmount.getValue(), 1.0);
    page->chooseParameterTarget ("ch:0:p:cutoff", "Cutoff");
    EXPECT_DOUBLE_EQ (page->paramAmount.getMaximum(), 100.0);
    EXPECT_DOUBLE_EQ (page->paramAmount.getValue(), 5.0);
    EXPECT_TRUE (page->paramOp.isVisible());
    // The list gives up room to the editor below it: on this page of 672 its bottom has to lie
    // above 524.
    EXPECT_LT (page->list.getBottom(), page->getHeight() - 148);

    // The box is changed without a notification, so the choice has to be read when the action is
    // made; the "set to" in the label below shows that it was.
    page->paramOp.setSelectedId (3, juce::dontSendNotification); // set to
    clickButton (page->paramMake);
    EXPECT_FALSE (page->isParameterEditorShown());
    const auto id = page->selectedId();
    ASSERT_TRUE (id.startsWith ("param:"));
    EXPECT_EQ (host.keys.findAction (id)->label, "Cutoff: set to 5 %");
    ASSERT_NE (page->getCapture(), nullptr); // its key at once
    page->getCapture()->keyPressed (K (K::F11Key));
    runPendingMessages();
    EXPECT_EQ (keysOf (id), "F11");
    // The reverse of a built-in action: one the user made has no defaults to go back to, so it can
    // be deleted but not reset.
    EXPECT_TRUE (page->deleteAction.isEnabled());
    EXPECT_FALSE (page->reset.isEnabled());
    clickButton (page->deleteAction);
    EXPECT_EQ (host.keys.findAction (id), nullptr);
}

TEST_F (KeyBindsPageTest, MacrosAreNamedInTurnKeepTheirChosenStepsAndAreEdited)
{
    // Two macros made beforehand explain both later numbers: the suggested name is "Macro 3", and
    // the step list leaves out two actions.
    host.keys.addMacro ("One", { "play" });
    host.keys.addMacro ("Two", { "save" });
    page->refreshList();
    typeInto (page->searchField, {});
    // With nothing selected the button starts a new macro. With a macro selected the same button
    // edits that one, as the later part of the test relies on.
    page->list.deselectAllRows();

    clickButton (page->macroButton);
    ASSERT_TRUE (page->isMacroEditorShown());
    EXPECT_EQ (page->macroName.getText(), "Macro 3");
    EXPECT_EQ (page->macroMake.getButtonText(), "Make it, then press a key");
    // The steps offered: every action that is not a macro, "(none)" first.
    EXPECT_EQ (page->stepChoices[0]->getSelectedId(), 1);
    EXPECT_EQ (page->stepChoices[0]->getNumItems(), 1 + host.keys.size() - 2);

    // Picks a step by its visible text, as a user would. A label that is not in the list changes
    // nothing, and the mistake then shows up in the check of the macro's steps.
    auto choose = [&] (int step, const juce::String& label)
    {
        auto* c = page->stepChoices[step];
        for (int i = 0; i < c->getNumItems(); ++i)
            if (c->getItemText (i) == label)
                c->setSelectedItemIndex (i, juce::dontSendNotification);
    };
    choose (0, "Split");
    // The slot between the two is left at "(none)". Empty slots are dropped when the macro is
    // made, so the result is split, save with no gap.
    choose (2, "Save");
    clickButton (page->macroMake);
    EXPECT_FALSE (page->isMacroEditorShown());
    const auto id = page->selectedId();
    ASSERT_TRUE (id.startsWith ("macro:"));
    EXPECT_EQ (host.keys.findAction (id)->steps, juce::StringArray ({ "split", "save" }));
    ASSERT_NE (page->getCapture(), nullptr);
    page->getCapture()->keyPressed (K ('m', ctrl, 0));
    runPendingMessages();
    EXPECT_EQ (keysOf (id), "ctrl + M");

    // Editing the selected macro: its name and steps come back; Save asks for no key.
    EXPECT_EQ (page->macroButton.getButtonText(), "Edit macro...");
    clickButton (page->macroButton);
    EXPECT_EQ (page->macroName.getText(), "Macro 3");
    EXPECT_EQ (page->macroMake.getButtonText(), "Save");
    // The steps come back packed: "Save" was chosen in the third slot and is now in the second.
    EXPECT_EQ (page->stepChoices[1]->getText(), "Save");
    page->macroName.setText ("Split and save", juce::dontSendNotification);
    // The slots now read Split, (none), (none), Play / Stop, which gives split, play. The macro
    // keeps its id through the edit, so the same id finds the new label and steps.
    choose (1, "(none)");
    choose (3, "Play / Stop");
    clickButton (page->macroMake);
    EXPECT_EQ (page->getCapture(), nullptr);
    EXPECT_EQ (host.keys.findAction (id)->label, "Split and save");
    EXPECT_EQ (host.keys.findAction (id)->steps, juce::StringArray ({ "split", "play" }));

    // Five choices only: a sixth step cannot be given.
    EXPECT_EQ (page->stepChoices.size(), KeyBindings::maxMacroSteps);
}

TEST_F (KeyBindsPageTest, ADamagedStoreIsToldOnThePage)
{
    // The text is cut off in the middle of a tag, so it cannot be parsed. The page is built after
    // the load, when the problem is already known.
    store.set ("keybinds", "<KEYBINDS><broken");
    host.keys.load();
    ASSERT_TRUE (host.keys.loadProblem().isNotEmpty());
    KeyBindsPage fresh (host.host);
    fresh.setSize (862, 672);
    const auto image = picture (fresh);
    // The message is looked for by colour in a strip near the top of the page, 576 by 20 pixels. A
    // pixel such as (200, 80, 80) counts and a white one does not, because its green is too high;
    // more than 20 are needed, so a few stray pixels do not pass.
    int red = 0;
    for (int y = 36; y < 56; ++y)
        for (int x = 24; x < 600; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            red += (c.getRed() > 150 && c.getGreen() < 120) ? 1 : 0;
        }
    EXPECT_GT (red, 20);
}

//==============================================================================
class KeyBindsPageOnAProject : public SessionTest {};

TEST_F (KeyBindsPageOnAProject, TheParameterMenuListsTheProjectsTargetsByGroup)
{
    // This test runs on the session fixture, so it makes the store and host itself. The page is
    // declared after the session and so is destroyed before the project it reads.
    kittest::ScopedSettings store;
    Host host;
    auto session = newSession();
    session->getLanes().addLane();
    host.session = session.get();
    const auto targets = session->getTargets().getParameterTargets();
    ASSERT_FALSE (targets.empty());

    KeyBindsPage page (host.host);
    page.setSize (862, 672);
    juce::StringArray groups, items;
    int chosen = -1;
    // Finds the first volume and keeps its menu id, which is its index plus one, since 0 means a
    // dismissed menu. A volume at index 4 gives 5; -1 remains if there is none.
    for (size_t i = 0; i < targets.size(); ++i)
        if (SessionParameterTargets::isVolumeTarget (targets[i].target))
        {
            chosen = (int) i + 1;
            break;
        }
    ASSERT_GT (chosen, 0);
    page.showMenu = [&] (juce::PopupMenu& menu, juce::Component& attached, std::function<void (int)> done)
    {
        EXPECT_EQ (&attached, &page.addParameter);
        // The menu is walked twice. The first pass stays at the top level and takes the names of
        // the sub-menus; the second goes into them and takes the entries, skipping those with id
        // 0, which cannot be chosen.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr)
                groups.add (it.getItem().text);
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                items.add (it.getItem().text);
        done (chosen);
    };
    clickButton (page.addParameter);

    // One entry per target, each run of one group in a sub-menu of its name.
    EXPECT_EQ ((size_t) items.size(), targets.size());
    juce::StringArray expectedGroups;
    // A name is added wherever the group differs from the one before, so groups running A, A, B, A
    // give three sub-menus, A, B, A. Targets without a group add none.
    for (size_t i = 0; i < targets.size(); ++i)
        if ((i == 0 || targets[i].group != targets[i - 1].group) && targets[i].group.isNotEmpty())
            expectedGroups.add (targets[i].group);
    EXPECT_EQ (groups, expectedGroups);

    // A volume: dB, 0..24, starting at 1; made, it asks for its key at once.
    ASSERT_TRUE (page.isParameterEditorShown());
    EXPECT_DOUBLE_EQ (page.paramAmount.getMaximum(), 24.0);
    clickButton (page.paramMake);
    const auto id = page.selectedId();
    ASSERT_TRUE (id.startsWith ("param:"));
    EXPECT_EQ (host.keys.findAction (id)->target, targets[(size_t) chosen - 1].target);
    EXPECT_TRUE (host.keys.findAction (id)->label.endsWith (": up 1 dB")) << host.keys.findAction (id)->label;
    EXPECT_NE (page.getCapture(), nullptr);
}

TEST_F (KeyBindsPageTest, TheDemonstrationHookOpensANewMacroWithTwoSteps)
{
    // The variable has to be set before the page is built, and it stays set to the end of the
    // test, so it also applies to the second page below.
    testsupport::ScopedVariable show ("TOLVA_SHOW_MACRO_EDITOR", "1");
    KeyBindsPage shown (host.host);
    shown.setSize (862, 672);
    EXPECT_FALSE (shown.isMacroEditorShown()); // on the next turn of the message loop
    runPendingMessages();
    ASSERT_TRUE (shown.isMacroEditorShown());
    EXPECT_EQ (shown.stepChoices[0]->getText(), "Split");
    EXPECT_EQ (shown.stepChoices[1]->getText(), "Make unique");
    EXPECT_EQ (shown.stepChoices[2]->getText(), "(none)");

    // A page gone before that turn is left alone.
    auto gone = std::make_unique<KeyBindsPage> (host.host);
    // The page is destroyed with its opening of the editor still pending. Running the messages
    // afterwards shows that the pending step does not touch the deleted page.
    gone.reset();
    runPendingMessages();
}
