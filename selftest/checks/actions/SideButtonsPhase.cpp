// The mouse's side buttons as bindings of their own (with modifiers, stored
// and shown by their names) and the Hold option of a tool key: the tool only
// while its key or button is down. On key bindings alone, with the settings
// store swapped for a temporary one, as every binding change saves.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ScopedSettingsStore.h"

#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/settings/KeyBindings.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** What the main window's side-button reader binds: the button's code and
        the modifiers held, without the mouse buttons. */
    juce::KeyPress sideButton (int button, juce::ModifierKeys modifiers)
    {
        // Button 0 is Back and 1 is Forward. The mouse buttons are taken out of the modifiers
        // because KeyPress compares them too, and a binding made without them wouldn't match.
        return juce::KeyPress (KeyBindings::backButtonCode + button, modifiers.withoutMouseButtons(), 0);
    }

    juce::KeyPress readBack (const juce::KeyPress& key)
    {
        return KeyBindings::keyFromText (KeyBindings::keyToText (key));
    }

    void addHoldTool (KeyBindings& bindings, int& tool)
    {
        // Both callbacks work on the caller's variable and not on a copy, so it has to be alive
        // whenever the binding runs.
        auto& action = bindings.add ("holdTool", "Tool: Test", "Edit", {}, [&tool] { tool = 3; });
        action.onHold = setToThreeWithUndo (tool);
    }
}

void sideButtonsAndToolKeys (bool& pass, engine::Engine&)
{
    // Declared outside the inner block, so the temporary store is still in place until both sets
    // of bindings are gone.
    const ScopedSettingsStore store;
    {
        const auto m4 = sideButton (0, {});
        const auto m5 = sideButton (1, {});
        const auto m5c = sideButton (1, juce::ModifierKeys::ctrlModifier);
        const juce::KeyPress q ('Q', juce::ModifierKeys(), 0);
        const juce::KeyPress shiftS ('S', juce::ModifierKeys::shiftModifier, 0);

        int count = 0;
        KeyBindings b;
        b.add ("test", "Test action", "Test", {}, countUp (count));
        b.assignKey ("test", m5c);

        auto found = b.keyPressed (m5c);
        check (pass, "side button: Ctrl + Mouse 5 runs its bind", found && count == 1);
        found = b.keyPressed (m5);
        check (pass, "...plain Mouse 5 doesn't", ! found && count == 1);
        found = b.keyPressed (m4);
        check (pass, "...nor Mouse 4", ! found && count == 1);

        const auto k = readBack (m5c);
        check (pass, "...saved and read back", KeyBindings::sameKey (k, m5c) && KeyBindings::isSideButton (k),
               KeyBindings::keyToText (m5c));
        check (pass, "...Mouse 4 too", KeyBindings::sameKey (readBack (m4), m4), KeyBindings::keyToText (m4));
        const auto shown5 = KeyBindings::describeKey (m5c), shown4 = KeyBindings::describeKey (m4);
        check (pass, "...shown as", shown5.contains ("Mouse 5 (Forward)") && shown4 == "Mouse 4 (Back)",
               shown5 + " / " + shown4);

        int tool = 0;
        addHoldTool (b, tool);
        b.assignKey ("holdTool", q);
        b.keyPressed (q);
        // No real key is down during the test, so Q counts as let go here.
        b.releaseKeysNotDown();
        check (pass, "tool key, Toggle: stays after the key is let go", tool == 3, juce::String (tool));

        // A value other than 3 and the starting 0, so that going back to it can't be mistaken for
        // either.
        tool = 1;
        b.setHold ("holdTool", true);
        b.keyPressed (q);
        check (pass, "tool key, Hold: the tool while held", tool == 3);

        // A second press without a release, as key repeat sends it. If it noted the current tool
        // again, the one before would become 3 and letting go would not bring back 1.
        b.keyPressed (q);
        b.releaseKeysNotDown();
        check (pass, "...and back to the one before when let go", tool == 1, juce::String (tool));

        b.assignKey ("holdTool", m4);
        b.keyPressed (m4);
        check (pass, "Hold on a side button", tool == 3);
        // The check for released keys must leave a side button's hold alone; only mouseButtonUp
        // ends it, with the same button number that sideButton took.
        b.releaseKeysNotDown();
        check (pass, "...not let go by the key check", tool == 3);
        b.mouseButtonUp (0);
        check (pass, "...back when the button is let go", tool == 1);

        int untouched = 0;
        KeyBindings b2;
        // The action is added before loading, and Hold is never set on b2 itself, so a true below
        // can only have come from the store.
        addHoldTool (b2, untouched);
        b2.load();
        const auto* reread = b2.findAction ("holdTool");
        check (pass, "Hold is remembered", reread != nullptr && reread->hold);

        b.setHold ("holdTool", false);
        b.removeKey ("holdTool", q);
        b.removeKey ("holdTool", m4);
        b.removeKey ("test", m5c);

        // Shift + S is never bound here; only its way to text and back is tested.
        check (pass, "...ordinary keys still read back", KeyBindings::sameKey (readBack (shiftS), shiftS));
    }
}
} // namespace FeatureTests::actionsPhases
