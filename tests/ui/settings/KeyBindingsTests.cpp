// The key binding store: keys run their actions, holds last while a key is
// down, parameter actions and macros, and the user's bindings kept in the
// setting "keybinds" and read back into a store filled anew.

#include "settings/Settings.h"
#include "ui/settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using K = juce::KeyPress;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;

/** A settings store of the test's own behind settings::appSettings. */
struct Store
{
    // The file name is a new one each time, so the store begins without a "keybinds" value and
    // tests cannot see each other's bindings.
    Store()
    {
        file = juce::File::createTempFile ("tolva-keybinds.settings");
        store = std::make_unique<settings::SettingsFile> (file, -1);
        settings::appSettings = store.get();
    }
    ~Store()
    {
        // The global pointer is cleared before the store is destroyed, and the file is deleted
        // only after the store that uses it is gone.
        settings::appSettings = nullptr;
        store.reset();
        file.deleteFile();
    }
    // Gives the stored text as it is, so tests can check how the bindings are written and not just
    // how they read back.
    juce::String keybinds() const { return store->getValue ("keybinds"); }

    juce::File file;
    std::unique_ptr<settings::SettingsFile> store;
};

/** The owner's table: three plain actions, "tool" holdable. */
struct Table
{
    // The callbacks point at this Table while the KeyBindings belongs to the caller. The Table
    // must therefore stay in place for as long as keys are pressed.
    explicit Table (KeyBindings& k) : keys (k)
    {
        keys.add ("play", "Play / Stop", "Transport", { K (K::spaceKey) }, [this] { ran.add ("play"); });
        keys.add ("save", "Save", "Project", { K ('s', ctrl, 0) }, [this] { ran.add ("save"); });
        keys.add ("tool", "Draw tool", "Tools", { K ('b') }, [this] { ran.add ("tool"); });
        // Returning the end function from the start function lets the store keep it until the key
        // goes up.
        keys.findAction ("tool")->onHold = [this]
        {
            ran.add ("hold");
            return [this] { ran.add ("release"); };
        };
        keys.onParameter = [this] (const juce::String& target, int op, double amount)
        { ran.add ("param " + target + " " + juce::String (op) + " " + juce::String (amount)); };
    }
    KeyBindings& keys;
    // Grows over all presses until a test clears it, so a comparison covers the order of runs and
    // also shows that nothing extra ran.
    juce::StringArray ran;
};
} // namespace

TEST (KeyBindings, KeysRunTheirActionsWithLettersCaseBlindAndModifiersExact)
{
    KeyBindings keys;
    Table table (keys);

    EXPECT_TRUE (keys.keyPressed (K (K::spaceKey)));
    EXPECT_TRUE (keys.keyPressed (K ('S', ctrl, 0)));
    EXPECT_FALSE (keys.keyPressed (K ('s', ctrl | shift, 0)));
    EXPECT_FALSE (keys.keyPressed (K ('s')));
    EXPECT_TRUE (keys.keyPressed (K ('B')));
    // Five presses leave three entries: the two that were refused, ctrl + shift + s and plain s,
    // must not run anything.
    EXPECT_EQ (table.ran, juce::StringArray ({ "play", "save", "tool" })); // hold is off: the tool runs plainly

    // actionForKey answers with the id, while findKeyOwner answers with the label meant for the
    // user. Naming "play" as the action to ignore leaves the key without another owner.
    EXPECT_EQ (keys.actionForKey (K (K::spaceKey)), "play");
    EXPECT_EQ (keys.findKeyOwner (K (K::spaceKey)), "Play / Stop");
    EXPECT_EQ (keys.findKeyOwner (K (K::spaceKey), "play"), "");
}

TEST (KeyBindings, AHeldActionStartsOnceAndEndsWhenItsKeyIsUp)
{
    Store store;
    KeyBindings keys;
    Table table (keys);
    bool down = true;
    // Captured by reference, so changing down later is seen by the next release check.
    keys.isKeyDown = [&] (const K&) { return down; };
    keys.setHold ("tool", true);
    keys.setHold ("play", true); // not holdable: nothing happens
    EXPECT_FALSE (keys.findAction ("play")->hold);

    EXPECT_TRUE (keys.keyPressed (K ('b')));
    EXPECT_TRUE (keys.keyPressed (K ('b'))); // auto-repeat
    // The key still counts as down here, so the check must leave the hold running. Just one "hold"
    // is recorded although the key was pressed twice.
    keys.releaseKeysNotDown();
    EXPECT_EQ (table.ran, juce::StringArray ({ "hold" }));
    down = false;
    // The hold ends on this call and not when the key state changes, so releaseKeysNotDown() has
    // to be called after a key goes up.
    keys.releaseKeysNotDown();
    EXPECT_EQ (table.ran, juce::StringArray ({ "hold", "release" }));
    EXPECT_FALSE (keys.isHolding());
}

TEST (KeyBindings, AHoldFromASideButtonEndsOnlyWithThatButton)
{
    KeyBindings keys;
    Table table (keys);
    // Every key is reported as up, which would end a hold started from the keyboard at the next
    // check. A hold that survives it must come from a side button.
    keys.isKeyDown = [] (const K&) { return false; };
    const K ctrlForward (KeyBindings::forwardButtonCode, ctrl, 0);
    keys.assignKey ("tool", ctrlForward);
    keys.setHold ("tool", true);

    EXPECT_TRUE (keys.keyPressed (ctrlForward));
    keys.releaseKeysNotDown(); // the keyboard check leaves side buttons alone
    keys.mouseButtonUp (0);    // the back button is not the one
    EXPECT_TRUE (keys.isHolding());
    // 1 is the forward button and 0 the back button. Only the button is passed, so the ctrl that
    // was part of the binding plays no role in the release.
    keys.mouseButtonUp (1);
    EXPECT_FALSE (keys.isHolding());
    EXPECT_EQ (table.ran, juce::StringArray ({ "hold", "release" }));
}

TEST (KeyBindings, KeyTextsReadBackAsTheSameKeys)
{
    // The samples cover the kinds of key whose texts could fail to read back: side buttons,
    // letters with modifiers, function keys, space and the media keys.
    const K keysToStore[] = { K (KeyBindings::forwardButtonCode, ctrl, 0), K (KeyBindings::backButtonCode, 0, 0),
                              K ('s', ctrl | shift, 0), K (K::F9Key), K (K::spaceKey),
                              K (K::playKey), K (K::stopKey, shift, 0), K (K::fastForwardKey), K (K::rewindKey, ctrl, 0) };
    for (const auto& k : keysToStore)
    {
        // Bindings are stored as text, so a key whose text reads back as something else would be
        // lost or changed at the next load.
        const auto text = KeyBindings::keyToText (k);
        EXPECT_TRUE (KeyBindings::sameKey (KeyBindings::keyFromText (text), k)) << text;
    }
    EXPECT_EQ (KeyBindings::keyToText (K (KeyBindings::forwardButtonCode, ctrl, 0)), "ctrl + mouse5");
    EXPECT_EQ (KeyBindings::keyFromText ("mouse4").getKeyCode(), KeyBindings::backButtonCode);
    EXPECT_EQ (KeyBindings::keyFromText ("mouse4").getModifiers().getRawFlags(), 0);
    // This is the wording for the user. The stored form of the same button is "mouse4", so the two
    // texts are not interchangeable.
    EXPECT_EQ (KeyBindings::describeKey (K (KeyBindings::backButtonCode, ctrl, 0)), "ctrl + Mouse 4 (Back)");

    // Pieces that describe no key are dropped.
    EXPECT_EQ (KeyBindings::parseKeys ("").size(), 0);
    // Keys are separated by |, so this text splits into "ctrl + S", an empty piece and "F9". The
    // empty piece is dropped and two keys remain.
    EXPECT_EQ (KeyBindings::parseKeys ("ctrl + S||F9").size(), 2);
}

TEST (KeyBindings, AMediaKeyReadFromTheSettingIsKeptThroughTheNextSave)
{
    // The key fuzzer's setting: "play" among a parameter action's keys reads
    // as the media Play key, which was then saved as an empty text and lost.
    Store store;
    juce::String found;
    // loadFileAsString gives an empty text when the file cannot be read, so the check stops the
    // test before it goes on with no setting at all.
    ASSERT_TRUE ((found = juce::File (TOLVA_FUZZ_CORPUS_DIR).getChildFile ("keys/media-key-name.xml").loadFileAsString()).isNotEmpty());
    store.store->setValue ("keybinds", found);
    {
        KeyBindings keys;
        Table table (keys);
        keys.load();
        // "p1" is not in the Table, so load() must have created it from the setting. The pointer
        // is checked here because the end of the test uses it.
        ASSERT_NE (keys.findAction ("p1"), nullptr);
        EXPECT_EQ (keys.actionForKey (K (K::playKey)), "p1");
        // Writes the bindings back over the setting. The second KeyBindings then reads what save()
        // produced, not the original text.
        keys.save();
    }
    KeyBindings keys;
    Table table (keys);
    keys.load();
    EXPECT_EQ (keys.actionForKey (K (K::playKey)), "p1") << store.keybinds();
    // All three keys have to survive the save, not just the media key.
    EXPECT_EQ (keys.findAction ("p1")->keys.size(), 3);
}

TEST (KeyBindings, AssignedKeysMoveAndAreKeptWhileDefaultsAreNotWritten)
{
    Store store;
    {
        KeyBindings keys;
        Table table (keys);
        keys.save();
        // Only actions that differ from their defaults are written, so later changes to the
        // defaults still reach users who never touched those actions.
        EXPECT_FALSE (store.keybinds().contains ("ACTION")); // every action on its defaults

        keys.assignKey ("save", K (K::spaceKey)); // taken from "play"
        EXPECT_EQ (keys.findAction ("play")->keys.size(), 0);
        EXPECT_EQ (keys.actionForKey (K (K::spaceKey)), "save");
        // An action that lost its last key is written with an empty list. If it were left out,
        // loading would take it to be on its defaults and space would go back to "play".
        EXPECT_TRUE (store.keybinds().contains ("id=\"play\" keys=\"\"")) << store.keybinds();
        EXPECT_TRUE (store.keybinds().contains ("id=\"save\"")) << store.keybinds();
        EXPECT_TRUE (store.keybinds().startsWith ("<?xml")) << store.keybinds();
        // The setting is kept as a single line of XML with its header.
        EXPECT_FALSE (store.keybinds().containsChar ('\n'));
    }

    // A new store filled with the same table reads them back over its defaults.
    KeyBindings keys;
    Table table (keys);
    keys.load();
    EXPECT_EQ (keys.findAction ("play")->keys.size(), 0);
    EXPECT_EQ (keys.actionForKey (K (K::spaceKey)), "save");
    // The default key was kept next to the new one, so "save" comes back with both space and ctrl
    // + s.
    EXPECT_EQ (keys.actionForKey (K ('s', ctrl, 0)), "save");

    keys.resetAction ("play"); // its default key comes back and leaves "save"
    EXPECT_EQ (keys.actionForKey (K (K::spaceKey)), "play");
    // Resetting one action can change another: space returns to "play", so "save" is left with
    // ctrl + s alone.
    EXPECT_EQ (keys.findAction ("save")->keys.size(), 1);
}

TEST (KeyBindings, ParameterActionsAndMacrosRunAndAreKept)
{
    Store store;
    // The ids are generated, so they are kept outside the block to find the same actions after
    // loading.
    juce::String paramId, macroId;
    {
        KeyBindings keys;
        Table table (keys);
        paramId = keys.addParamAction ("lane:0:vol", "Track 1 volume", 0, 1.0);
        EXPECT_TRUE (paramId.startsWith ("param:"));
        // The prefix "param:" takes 6 characters and leaves 8 for the part that tells the actions
        // apart.
        EXPECT_EQ (paramId.length(), 14);
        EXPECT_EQ (keys.findAction (paramId)->label, "Track 1 volume: up 1 dB");
        EXPECT_EQ (keys.findAction (keys.addParamAction ("ch:0:p:cutoff", "Cutoff", 2, 2.5))->label, "Cutoff: set to 2.5 %");

        const auto other = keys.addMacro ("inner", { "play" });
        // Its only step is a macro and is dropped, yet the macro itself is still added, with no
        // steps.
        EXPECT_EQ (keys.findAction (keys.addMacro ("only a macro", { other }))->steps.size(), 0);
        // Eight steps go in. The empty one and the inner macro are dropped, which leaves six, and
        // the last "tool" is refused as the sixth. A step may appear twice, as "play" does, and
        // the spaces around the name are trimmed.
        macroId = keys.addMacro ("  Go  ", { juce::String ("tool"), "play", paramId, "save", "play", "", other, "tool" });
        EXPECT_EQ (keys.findAction (macroId)->label, "Go");
        EXPECT_EQ (keys.findAction (macroId)->steps.joinIntoString ("|"), "tool|play|" + paramId + "|save|play");
        keys.assignKey (macroId, K ('m'));
        keys.assignKey (paramId, K ('u'));

        // updateMacro leaves an action that is not a macro as it was, so an ordinary action cannot
        // be renamed this way.
        keys.updateMacro ("play", "Not a macro", { "save" });
        EXPECT_EQ (keys.findAction ("play")->label, "Play / Stop");
        EXPECT_EQ (keys.describeMacro (*keys.findAction (macroId)),
                   juce::String (juce::CharPointer_UTF8 ("Draw tool  \xe2\x86\x92  Play / Stop  \xe2\x86\x92  "
                                                         "Track 1 volume: up 1 dB  \xe2\x86\x92  Save  \xe2\x86\x92  Play / Stop")));
    }

    KeyBindings keys;
    Table table (keys);
    keys.load();
    ASSERT_NE (keys.findAction (macroId), nullptr);
    EXPECT_TRUE (keys.keyPressed (K ('m')));
    // The parameter step works after loading because its target, operation and amount were stored
    // with it and go through the new table's onParameter.
    EXPECT_EQ (table.ran, juce::StringArray ({ "tool", "play", "param lane:0:vol 0 1", "save", "play" }));
    table.ran.clear();
    EXPECT_TRUE (keys.keyPressed (K ('u')));
    EXPECT_EQ (table.ran, juce::StringArray ({ "param lane:0:vol 0 1" }));

    keys.removeAction ("play"); // plain actions stay
    EXPECT_NE (keys.findAction ("play"), nullptr);
    // Resetting everything also deletes the actions the user made, so only the three from the
    // Table remain.
    keys.resetAll();
    EXPECT_EQ (keys.findAction (macroId), nullptr);
    EXPECT_EQ (keys.findAction (paramId), nullptr);
    EXPECT_EQ (keys.size(), 3);
}

TEST (KeyBindings, StoredTextThatIsNotXmlLeavesTheDefaults)
{
    Store store;
    // Text that is not XML, XML that breaks off and an empty value all have to end the same way,
    // with the table as it was filled.
    for (const auto* stored : { "not xml at all", "<KEYBINDS><ACTION id=\"play\" keys=\"", "" })
    {
        store.store->setValue ("keybinds", juce::String (stored));
        KeyBindings keys;
        Table table (keys);
        keys.load();
        EXPECT_EQ (keys.actionForKey (K (K::spaceKey)), "play") << stored;
        // The count shows that a failed load neither removed an action nor left a half-read one
        // behind.
        EXPECT_EQ (keys.size(), 3);
    }

    // Unknown ids and unreadable keys are passed over.
    store.store->setValue ("keybinds", "<KEYBINDS><ACTION id=\"nothing\" keys=\"F2\"/>"
                                       "<ACTION id=\"save\" keys=\"||F2\" hold=\"1\"/><ACTION id=\"tool\" keys=\"b\" hold=\"1\"/></KEYBINDS>");
    KeyBindings keys;
    Table table (keys);
    keys.load();
    // The empty pieces in "||F2" are skipped and F2 is still read. The entry for the unknown id
    // "nothing" names F2 as well but does not claim it.
    EXPECT_EQ (keys.actionForKey (K (K::F2Key)), "save");
    EXPECT_FALSE (keys.findAction ("save")->hold); // not holdable
    EXPECT_TRUE (keys.findAction ("tool")->hold);
}
