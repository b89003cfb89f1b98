// Macros of the key bindings, without a view: a parameter action and a macro
// are made, a key bound to the macro runs its steps in order (the parameter
// step through the parameter mover), a macro never holds another one, it is
// shown and edited, survives a save and a load into new bindings, and once
// removed its key runs nothing. The bindings save on every edit, so the phase
// runs on a settings store of its own.

#include "selftest/checks/actions/ActionsPhases.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ScopedSettingsStore.h"

#include "ui/settings/KeyBindings.h"

namespace FeatureTests::actionsPhases
{
void macros (bool& pass, engine::Engine&)
{
    const ScopedSettingsStore store;
    juce::StringArray log;
    const juce::KeyPress altM (0x4d, juce::ModifierKeys::altModifier, 0);

    const auto stepsOf = [] (KeyBindings& bindings, const juce::String& id)
    {
        auto* action = bindings.findAction (id);
        return action != nullptr ? action->steps : juce::StringArray();
    };

    juce::String id;
    {
        KeyBindings first;
        withNamedTracks (log, first);
        const auto param = first.addParamAction ("lane:0:vol", "Track 1 volume", 0, 1.0);
        id = first.addMacro ("My macro", { "three", "", "one", param, "two", "one" });
        first.assignKey (id, altM);
        check (pass, "macro: steps kept (max 5, empty skipped)", stepsOf (first, id).size() == 5,
               stepsOf (first, id).joinIntoString (","));

        const bool found = first.keyPressed (altM);
        check (pass, "macro: a key runs them in order", found && log.joinIntoString (",") == "three,one,param lane:0:vol,two,one",
               log.joinIntoString (","));

        const auto other = first.addMacro ("Other", { id, "two" });
        check (pass, "...no macros inside macros", stepsOf (first, other).joinIntoString (",") == "two",
               stepsOf (first, other).joinIntoString (","));

        const auto* macro = first.findAction (id);
        const auto shown = macro != nullptr ? first.describeMacro (*macro) : juce::String();
        check (pass, "...shown as", shown.contains ("Three") && shown.contains ("Track 1 volume"), shown);

        first.updateMacro (id, "Renamed", { "two" });
        macro = first.findAction (id);
        check (pass, "...edited", macro != nullptr && macro->label == "Renamed" && macro->steps.size() == 1);
    }

    log.clear();
    KeyBindings second;
    withNamedTracks (log, second);
    second.load();
    const auto* readBack = second.findAction (id);
    const bool readBackWhole = readBack != nullptr && readBack->isMacro && readBack->label == "Renamed" && readBack->keys.size() == 1;
    const bool ranAgain = readBackWhole && second.keyPressed (altM) && log.joinIntoString (",") == "two";
    check (pass, "macro saved and read back (name, steps, key)", ranAgain, log.joinIntoString (","));

    second.removeAction (id);
    check (pass, "...deleted", second.findAction (id) == nullptr && ! second.keyPressed (altM));
}
} // namespace FeatureTests::actionsPhases
