// The key binding store as tables of cases: which action a key runs with the
// defaults and after rebinding, which action a conflicting key ends with,
// toggle against hold, how many steps a macro keeps, parameter actions moving
// a real project's parameters, and the bindings living through a restart of
// the program and through a damaged settings file.

#include "session/Session.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionParameterTargets.h"
#include "settings/Settings.h"
#include "tests/session/SessionTestEngine.h"
#include "ui/settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using K = juce::KeyPress;
// These are plain int flags so that a case can combine them with |, as in ctrl | shift, and hand
// the result to the modifiers argument of a KeyPress.
constexpr int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier,
              alt = juce::ModifierKeys::altModifier;

// A settings file of the test's own, which can be closed and opened again as
// a restart of the program would.
struct StoreOnDisk
{
    StoreOnDisk()
    {
        // createTempFile only picks an unused name and creates nothing, so the folder has to be
        // made before a settings file can be written into it.
        folder = juce::File::createTempFile ("tolva-keybinds");
        folder.createDirectory();
        open();
    }
    ~StoreOnDisk()
    {
        // The global pointer is cleared before the store dies, so it never points at a destroyed
        // store. The folder goes last, once no store is working on the file in it.
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }
    void open()
    {
        settings::appSettings = nullptr;
        // The old store must be gone before the new one is built. Assigning straight over it would
        // construct the new store first, and for a moment two stores would share one file.
        store.reset();
        store = std::make_unique<settings::SettingsFile> (file(), -1);
        settings::appSettings = store.get();
    }
    // The path is worked out from the folder on each call, so every open() and every damage case
    // reaches the same file.
    juce::File file() const { return folder.getChildFile ("Settings.xml"); }

    juce::File folder;
    std::unique_ptr<settings::SettingsFile> store;
};

// The owner's table: four actions, "draw" holdable; what ran is recorded.
struct Owner
{
    KeyBindings keys;
    juce::StringArray ran;

    // The callbacks capture this, so an Owner has to stay where it was built. It may not be copied
    // or moved while its keys are in use.
    Owner()
    {
        keys.add ("play", "Play / Stop", "Transport", { K (K::spaceKey) }, [this] { ran.add ("play"); });
        keys.add ("save", "Save", "File", { K ('s', ctrl, 0) }, [this] { ran.add ("save"); });
        keys.add ("undo", "Undo", "Edit", { K ('z', ctrl, 0) }, [this] { ran.add ("undo"); });
        keys.add ("draw", "Draw tool", "Edit", { K ('b') }, [this] { ran.add ("draw"); });
        // onHold runs when the hold begins and returns the function that ends it. Having it set is
        // what makes "draw" holdable; "play" has none, and setHold leaves that one unchanged.
        keys.findAction ("draw")->onHold = [this]
        {
            ran.add ("draw held");
            return [this] { ran.add ("draw back"); };
        };
        // The three arguments are written out as one text, so a press of an action with operation
        // 0 and amount 2.0 on lane:0:vol is recorded as "param lane:0:vol 0 2".
        keys.onParameter = [this] (const juce::String& t, int op, double amount)
        { ran.add ("param " + t + " " + juce::String (op) + " " + juce::String (amount)); };
        // This stands in for the keyboard when releaseKeysNotDown() asks whether a held key is
        // still down. The answer is the same for any key, so a test steers it through keyDown
        // alone.
        keys.isKeyDown = [this] (const K&) { return keyDown; };
    }
    bool keyDown = true;

    // What one press runs.
    juce::String press (const K& key)
    {
        // The record is emptied first, so the result holds only what this press ran. "(not taken)"
        // means keyPressed returned false, which differs from an empty text: there the key was
        // taken but ran nothing.
        ran.clear();
        if (! keys.keyPressed (key))
            return "(not taken)";
        return ran.joinIntoString (",");
    }
};
} // namespace

//==============================================================================
struct KeyCase
{
    // The name becomes part of the test's name, so it must be unique within its table and made of
    // letters, digits or underscores.
    const char* name;
    K key;
    // The expected result of Owner::press: the recorded names joined by commas, or "(not taken)".
    const char* runs;
};

class DefaultKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P (DefaultKeys, RunTheirAction)
{
    // Each case builds its own table and never calls load(), so only the default keys given in the
    // Owner constructor are in play.
    Owner owner;
    EXPECT_EQ (owner.press (GetParam().key), GetParam().runs);
}

// Letters match in either case, but modifiers must match exactly. Ctrl + 'S' therefore runs
// "save", while ctrl + shift + 's' runs nothing although ctrl is among its modifiers. The back
// button is a valid key that no default uses.
INSTANTIATE_TEST_SUITE_P (KeyBindingsTable, DefaultKeys, ::testing::Values (
    KeyCase { "space", K (K::spaceKey), "play" },
    KeyCase { "ctrlS", K ('s', ctrl, 0), "save" },
    KeyCase { "ctrlCapitalS", K ('S', ctrl, 0), "save" },
    KeyCase { "plainS", K ('s'), "(not taken)" },
    KeyCase { "ctrlShiftS", K ('s', ctrl | shift, 0), "(not taken)" },
    KeyCase { "ctrlAltZ", K ('z', ctrl | alt, 0), "(not taken)" },
    KeyCase { "capitalB", K ('B'), "draw" },
    KeyCase { "backButton", K (KeyBindings::backButtonCode, 0, 0), "(not taken)" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct RebindCase
{
    const char* name;
    const char* action;
    K key;
    // After the assignment: what the new key runs and what the old owner's defaults run.
    const char* newKeyRuns;
    // A default key pressed after the assignment. It may be the same key as the new one: in
    // "takenKey" both are space, so both presses must run "undo".
    K oldKey;
    const char* oldKeyRuns;
    const char* askedOwner; // what the page would be told holds the key already ("" when free)
};

class Rebinding : public ::testing::TestWithParam<RebindCase> {};

TEST_P (Rebinding, MovesTheKeyToItsNewActionAlone)
{
    const auto& c = GetParam();
    // Assigning a key saves the bindings, so the test needs a settings file of its own. It is
    // declared before the Owner and so outlives it.
    StoreOnDisk disk;
    Owner owner;
    // The owner has to be asked before assigning, because afterwards the key belongs to the action
    // itself. The action given as second argument is left out of the search, which is why "ownKey"
    // expects an empty text. The answer is the label, such as "Play / Stop", not the id.
    EXPECT_EQ (owner.keys.findKeyOwner (c.key, c.action), c.askedOwner);
    // assignKey does not refuse a key in use. It takes the key from its holder and adds it to the
    // keys the action already has.
    owner.keys.assignKey (c.action, c.key);
    EXPECT_EQ (owner.press (c.key), c.newKeyRuns);
    EXPECT_EQ (owner.press (c.oldKey), c.oldKeyRuns);

    // A key belongs to one action only.
    int holders = 0;
    // A press shows only what ran, so the whole table is counted as well. A copy left with the old
    // owner, or a second copy in the same action as "ownKey" could produce, would make the count
    // 2.
    for (const auto& a : owner.keys.getActions())
        for (const auto& k : a.keys)
            holders += KeyBindings::sameKey (k, c.key) ? 1 : 0;
    EXPECT_EQ (holders, 1);
}

INSTANTIATE_TEST_SUITE_P (KeyBindingsTable, Rebinding, ::testing::Values (
    // A free key joins the action's keys; its default keeps working.
    RebindCase { "freeKey", "undo", K (K::F5Key), "undo", K ('z', ctrl, 0), "undo", "" },
    // A key another action holds moves: the other action loses it.
    RebindCase { "takenKey", "undo", K (K::spaceKey), "undo", K (K::spaceKey), "undo", "Play / Stop" },
    // The same letter in the other case is the same key.
    RebindCase { "letterCase", "play", K ('B'), "play", K ('b'), "play", "Draw tool" },
    // Ctrl + S is not S.
    RebindCase { "modifiersDiffer", "play", K ('s'), "play", K ('s', ctrl, 0), "save", "" },
    // A side button is a key like any other.
    RebindCase { "sideButton", "save", K (KeyBindings::forwardButtonCode, ctrl, 0), "save", K ('s', ctrl, 0), "save", "" },
    // Giving an action its own key again keeps one copy.
    RebindCase { "ownKey", "play", K (K::spaceKey), "play", K (K::spaceKey), "play", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (KeyBindingsTable, ToggleRunsOnceAPressWhileHoldLastsAsLongAsTheKey)
{
    struct Step
    {
        // The text is more than a label: "press" and "repeat" send the key, "up" lets it go, and
        // "still down" only runs the release check.
        const char* what;
        const char* ran;
    };
    for (const bool hold : { false, true })
    {
        Owner owner;
        owner.keys.setHold ("draw", hold);
        EXPECT_EQ (owner.keys.findAction ("draw")->hold, hold);
        // With hold on, the four steps record "draw held", nothing, nothing and "draw back". With
        // hold off, the press and the repeat each run "draw", and letting go runs nothing.
        const Step steps[] = {
            { "press", hold ? "draw held" : "draw" },
            { "repeat", hold ? "" : "draw" },
            { "still down", "" },
            { "up", hold ? "draw back" : "" },
        };
        for (const auto& s : steps)
        {
            // Clearing before each step ties the recorded text to that step, so a late or doubled
            // run fails at the step that caused it.
            owner.ran.clear();
            const juce::String what (s.what);
            if (what == "press" || what == "repeat")
            {
                // A repeat during a hold runs nothing but is still reported as taken, so the key
                // press is not passed on as unused.
                EXPECT_TRUE (owner.keys.keyPressed (K ('b')));
            }
            // The key state must be set before the release check, since releaseKeysNotDown() finds
            // the end of a hold by asking isKeyDown. No event announces the release here.
            owner.keyDown = what != "up";
            owner.keys.releaseKeysNotDown();
            EXPECT_EQ (owner.ran.joinIntoString (","), s.ran) << (hold ? "hold: " : "toggle: ") << s.what;
        }
    }

    // Only holdable actions take hold mode.
    Owner owner;
    owner.keys.setHold ("play", true);
    EXPECT_FALSE (owner.keys.findAction ("play")->hold);
}

//==============================================================================
struct MacroCase
{
    const char* name;
    // Action ids in order. "<macro>" is replaced by the id of a real macro when the test runs,
    // because that id is not known until addMacro returns it.
    std::vector<const char*> steps;
    // The ids the macro stores, joined by commas. This can differ from what a press runs: "gone"
    // is stored but records nothing.
    const char* kept;
    const char* runs;
};

class Macros : public ::testing::TestWithParam<MacroCase> {};

TEST_P (Macros, KeepAtMostFiveStepsAndRunThemInTurn)
{
    Owner owner;
    // The inner macro has to exist before the tested one, so that its id can be offered as a step
    // and be recognised as a macro.
    const auto inner = owner.keys.addMacro ("Inner", { "play" });
    juce::StringArray steps;
    for (const auto* s : GetParam().steps)
        steps.add (juce::String (s) == "<macro>" ? inner : juce::String (s));
    // addMacro drops empty steps and steps that are macros, and keeps no more than five. It
    // doesn't drop ids that it cannot find.
    const auto id = owner.keys.addMacro ("M", steps);
    EXPECT_EQ (owner.keys.findAction (id)->steps.joinIntoString (","), GetParam().kept);

    owner.keys.assignKey (id, K ('m'));
    // A pressed macro runs its steps in order; a step whose action is gone runs nothing.
    EXPECT_EQ (owner.press (K ('m')), GetParam().runs);
}

// In "sixthRefused" the final "play" is lost and the first five stay in order. In
// "emptyStepsClose" the list "", undo, "", save becomes undo, save, with no gaps left between the
// steps.
INSTANTIATE_TEST_SUITE_P (KeyBindingsTable, Macros, ::testing::Values (
    MacroCase { "one", { "save" }, "save", "save" },
    MacroCase { "five", { "save", "undo", "play", "undo", "save" }, "save,undo,play,undo,save", "save,undo,play,undo,save" },
    MacroCase { "sixthRefused", { "save", "undo", "play", "undo", "save", "play" }, "save,undo,play,undo,save",
                "save,undo,play,undo,save" },
    MacroCase { "emptyStepsClose", { "", "undo", "", "save" }, "undo,save", "undo,save" },
    MacroCase { "noMacroInAMacro", { "<macro>", "play" }, "play", "play" },
    MacroCase { "unknownStepRunsNothing", { "gone", "save" }, "gone,save", "save" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (KeyBindingsTable, AMacroWithAStepThatHasGoneShowsItAsMissing)
{
    Owner owner;
    const auto param = owner.keys.addParamAction ("lane:0:vol", "Track 1 volume", 0, 1.0);
    const auto id = owner.keys.addMacro ("M", { "save", param });
    // Removing the parameter action does not edit the macros that use it. The id stays as a step,
    // so the macro has two steps of which one can no longer run.
    owner.keys.removeAction (param);
    // Each step is shown by its label, and a step without an action as "(missing)". The separator
    // isn't ASCII, so the expected text has to be built through CharPointer_UTF8 for its bytes to
    // be read as one character.
    EXPECT_EQ (owner.keys.describeMacro (*owner.keys.findAction (id)),
               juce::String (juce::CharPointer_UTF8 ("Save  \xe2\x86\x92  (missing)")));
    owner.keys.assignKey (id, K ('m'));
    // The step that is gone is skipped without stopping the macro or making the press count as not
    // taken.
    EXPECT_EQ (owner.press (K ('m')), "save");
    // A sixth step is refused by updating too.
    owner.keys.updateMacro (id, "M", { "save", "undo", "play", "undo", "save", "play" });
    EXPECT_EQ (owner.keys.findAction (id)->steps.size(), KeyBindings::maxMacroSteps);
}

//==============================================================================
struct ParamCase
{
    const char* name;
    const char* target;
    // 0 raises, 1 lowers, 2 sets, 3 resets and 4 toggles. Larger numbers are brought down to 4, so
    // 9 acts as a toggle.
    int op;
    // Counted in dB for the lane and fx volume targets and in percent for plugin parameters. The
    // labels for reset and toggle do not show it.
    double amount;
    const char* label;
};

class ParameterLabels : public ::testing::TestWithParam<ParamCase> {};

TEST_P (ParameterLabels, NameTheOperationAndUnit)
{
    Owner owner;
    const auto& c = GetParam();
    const auto id = owner.keys.addParamAction (c.target, "Knob", c.op, c.amount);
    const auto* a = owner.keys.findAction (id);
    EXPECT_EQ (a->label, c.label);
    EXPECT_EQ (a->group, "Parameters");
    // A new parameter action has no key, so it cannot be pressed until one is assigned.
    EXPECT_TRUE (a->keys.isEmpty());
    owner.keys.assignKey (id, K (K::F7Key));
    // The callback gets the limited operation, not the one passed in: for "operationClamped"
    // jlimit (0, 4, 9) gives 4. Target and amount arrive unchanged.
    EXPECT_EQ (owner.press (K (K::F7Key)),
               "param " + juce::String (c.target) + " " + juce::String (juce::jlimit (0, 4, c.op)) + " " + juce::String (c.amount));
}

// The unit depends on the kind of target and not just on its ending: "lane:0:vol" is in dB, while
// "ch:0:p:vol" also ends in vol but is a plugin parameter and is in percent.
INSTANTIATE_TEST_SUITE_P (KeyBindingsTable, ParameterLabels, ::testing::Values (
    ParamCase { "volumeUp", "lane:0:vol", 0, 1.0, "Knob: up 1 dB" },
    ParamCase { "volumeDown", "fx:1:vol", 1, 2.5, "Knob: down 2.5 dB" },
    ParamCase { "pluginSet", "ch:0:p:cutoff", 2, 40.0, "Knob: set to 40 %" },
    ParamCase { "pluginVolumeIsPercent", "ch:0:p:vol", 0, 5.0, "Knob: up 5 %" },
    ParamCase { "reset", "ch:0:pan", 3, 1.0, "Knob: reset" },
    ParamCase { "toggle", "ch:0:pan", 4, 1.0, "Knob: toggle" },
    ParamCase { "operationClamped", "ch:0:pan", 9, 1.0, "Knob: toggle" }),
    [] (const auto& info) { return std::string (info.param.name); });

class KeyBindingsOnAProject : public SessionTest {};

TEST_F (KeyBindingsOnAProject, ParameterActionsMoveTheOpenProjectsParameters)
{
    auto session = newSession();
    // The lane is added before the targets are listed, so that its parameters can be among them.
    session->getLanes().addLane();
    const auto targets = session->getTargets().getParameterTargets();
    juce::String volume, pan;
    // The first volume and the first pan target are taken from the project's own list, so the test
    // does not depend on how target ids are numbered.
    for (const auto& t : targets)
    {
        if (volume.isEmpty() && SessionParameterTargets::isVolumeTarget (t.target))
            volume = t.target;
        if (pan.isEmpty() && t.target.endsWith (":pan"))
            pan = t.target;
    }
    // Without a target the rest of the test means nothing, so these checks stop it at once. The
    // same goes for the null checks below, which guard the pointers used afterwards.
    ASSERT_TRUE (volume.isNotEmpty());
    ASSERT_TRUE (pan.isNotEmpty());

    KeyBindings keys;
    // The lambda refers to the local session, which is declared before keys and therefore outlives
    // it.
    keys.onParameter = [&] (const juce::String& t, int op, double amount) { session->getTargets().applyParameterAction (t, op, amount); };
    // One parameter can have several actions, each with its own key: F2 raises the volume by 3 dB
    // and F3 lowers it by the same amount.
    keys.assignKey (keys.addParamAction (volume, "Volume", 0, 3.0), K (K::F2Key));
    keys.assignKey (keys.addParamAction (volume, "Volume", 1, 3.0), K (K::F3Key));
    keys.assignKey (keys.addParamAction (pan, "Pan", 2, 25.0), K (K::F4Key));
    keys.assignKey (keys.addParamAction (pan, "Pan", 3, 1.0), K (K::F6Key));

    auto* fader = session->getTargets().resolveParameterTarget (volume);
    auto* panner = session->getTargets().resolveParameterTarget (pan);
    ASSERT_NE (fader, nullptr);
    ASSERT_NE (panner, nullptr);
    // The starting level is read instead of assumed, so the checks compare against whatever a new
    // lane begins with.
    const auto before = fader->getCurrentValue();

    EXPECT_TRUE (keys.keyPressed (K (K::F2Key)));
    EXPECT_GT (fader->getCurrentValue(), before);
    EXPECT_TRUE (keys.keyPressed (K (K::F3Key)));
    // 3 dB up and 3 dB down must cancel out, within rounding. This needs 3 dB of room above the
    // starting level; a step cut off at the top would end lower than it began.
    EXPECT_NEAR (fader->getCurrentValue(), before, 1e-4);

    EXPECT_TRUE (keys.keyPressed (K (K::F4Key)));
    // Setting to 25 percent means a quarter of the way through the parameter's range, so the value
    // is turned into its 0 to 1 position before comparing.
    EXPECT_NEAR (panner->getValueRange().convertTo0to1 (panner->getCurrentValue()), 0.25, 1e-4);
    EXPECT_TRUE (keys.keyPressed (K (K::F6Key)));
    // Reset runs while the pan stands at 0.25, so reaching the centre at 0.5 shows that it really
    // moved.
    EXPECT_NEAR (panner->getValueRange().convertTo0to1 (panner->getCurrentValue()), 0.5, 1e-4);
}

//==============================================================================
TEST (KeyBindingsTable, BindingsLiveThroughARestart)
{
    StoreOnDisk disk;
    // The ids are made when the actions are added, so they are carried out of the block. The
    // reloaded actions must be found under the same ids.
    juce::String macro, param;
    {
        // The first table lives only in this block, so nothing held in memory can help the second
        // one. What it knows later must come from the file.
        Owner owner;
        owner.keys.assignKey ("undo", K (K::spaceKey));
        owner.keys.assignKey ("save", K (KeyBindings::backButtonCode, shift, 0));
        owner.keys.setHold ("draw", true);
        param = owner.keys.addParamAction ("lane:0:vol", "Track 1 volume", 0, 2.0);
        owner.keys.assignKey (param, K (K::F8Key));
        macro = owner.keys.addMacro ("Both", { "save", "undo" });
        owner.keys.assignKey (macro, K ('m', alt, 0));
    }

    disk.open(); // the program starts again and reads its settings file
    Owner owner;
    // load() comes after the Owner has added its actions, because stored bindings are laid over
    // existing actions and an id unknown to the table is passed over.
    owner.keys.load();
    EXPECT_TRUE (owner.keys.loadProblem().isEmpty());
    EXPECT_EQ (owner.press (K (K::spaceKey)), "undo");
    EXPECT_EQ (owner.press (K (KeyBindings::backButtonCode, shift, 0)), "save");
    // The hold setting came back too, so the press starts a hold instead of running "draw" once.
    EXPECT_EQ (owner.press (K ('b')), "draw held");
    EXPECT_EQ (owner.press (K (K::F8Key)), "param lane:0:vol 0 2");
    // The macro's steps ran through the reloaded table, whose "save" and "undo" are new callbacks.
    // Only ids are stored, never what they run.
    EXPECT_EQ (owner.press (K ('m', alt, 0)), "save,undo");
    EXPECT_EQ (owner.keys.findAction (macro)->label, "Both");
    EXPECT_EQ (owner.keys.findAction (param)->label, "Track 1 volume: up 2 dB");
    EXPECT_EQ (owner.press (K ('z', ctrl, 0)), "undo"); // untouched defaults stay
}

TEST (KeyBindingsTable, ADamagedFileOrValueKeepsTheDefaultsAndSaysSo)
{
    struct Damage
    {
        const char* name;
        std::function<void (StoreOnDisk&)> apply;
        // True when the file as a whole is unreadable, false when the file is sound and only the
        // stored bindings are broken.
        bool fileSetAside;
    };
    const Damage damages[] = {
        { "file cut short", [] (StoreOnDisk& d)
          {
              // Half of the text is kept, so the file begins as proper XML and then breaks off.
              const auto text = d.file().loadFileAsString();
              d.file().replaceWithText (text.substring (0, text.length() / 2));
          }, true },
        { "file of garbage bytes", [] (StoreOnDisk& d)
          {
              juce::MemoryBlock bytes;
              // The length 3 is given because the piece contains a zero byte, at which a plain C
              // string would end. 512 rounds make 1536 bytes.
              for (int i = 0; i < 512; ++i)
                  bytes.append ("\xff\x00<", 3);
              d.file().replaceWithData (bytes.getData(), bytes.getSize());
          }, true },
        { "value that is not XML", [] (StoreOnDisk& d)
          {
              // The broken text goes in through the store, so the file around it stays valid and
              // just this one value fails to parse.
              d.store->setValue ("keybinds", "<KEYBINDS><ACTION id=\"play\" keys=\"");
              d.store->saveIfNeeded();
          }, false },
        { "value with a document type", [] (StoreOnDisk& d)
          {
              // This text is well formed, but load() does not take it: the defaults stay and a
              // problem is reported.
              d.store->setValue ("keybinds", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><KEYBINDS><ACTION id=\"play\" keys=\"&a;\"/></KEYBINDS>");
              d.store->saveIfNeeded();
          }, false },
    };

    for (const auto& damage : damages)
    {
        StoreOnDisk disk;
        {
            Owner owner;
            // Space is moved away from its default first, so the later check can tell the two
            // apart: "undo" would mean the stored binding was used, "play" that the default was
            // kept.
            owner.keys.assignKey ("undo", K (K::spaceKey));
        }
        // The binding has reached the disk (the store writes on its own thread) before the damage.
        ASSERT_TRUE (disk.store->waitForBackgroundWrites());
        damage.apply (disk);
        // Opening again makes the store read the damaged file, since the one still open had read
        // it before the damage.
        disk.open();

        Owner owner;
        owner.keys.load();
        EXPECT_EQ (owner.press (K (K::spaceKey)), "play") << damage.name;
        EXPECT_EQ (owner.press (K ('z', ctrl, 0)), "undo") << damage.name;
        // Falling back to the defaults must not happen silently; loadProblem() is what tells the
        // user about it.
        EXPECT_TRUE (owner.keys.loadProblem().isNotEmpty()) << damage.name;
        // A damaged file is set aside, so nothing it held is written over.
        EXPECT_EQ (disk.store->isValidFile(), ! damage.fileSetAside) << damage.name;

        // The next change saves the bindings anew, and they read back.
        owner.keys.assignKey ("save", K (K::F9Key));
        // A second restart shows that the damage does not last: the new bindings load without a
        // problem and F9 is found.
        disk.open();
        Owner again;
        again.keys.load();
        EXPECT_TRUE (again.keys.loadProblem().isEmpty()) << damage.name;
        EXPECT_EQ (again.press (K (K::F9Key)), "save") << damage.name;
    }
}
