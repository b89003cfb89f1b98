#pragma once

// The main window's action table as keys reach it: each action has an id, a
// label, a group, its keys and the function it runs; an action may instead be
// held (its hold function runs when the key goes down and returns what to run
// when the key comes up). The main component, its float windows and the
// windows that forward keys to it all run their keys through one table.
//
// The user's own bindings (the settings window's key page) are not read yet:
// load() keeps the default keys. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KeyBindings
{
public:
    using Run = std::function<void()>;
    using Hold = std::function<Run()>;

    struct Action
    {
        juce::String id, label, group;
        juce::Array<juce::KeyPress> defaultKeys, keys;
        Run run;
        Hold hold;
    };

    // Appends an action; its default keys are also its current keys. An id
    // that is already taken replaces that action.
    Action& add (const juce::String& id, const juce::String& label, const juce::String& group,
                 const juce::Array<juce::KeyPress>& defaultKeys, Run run);

    Action* findAction (const juce::String& id);
    int size() const noexcept { return (int) actions.size(); }

    // The user's bindings over the defaults; none are stored yet.
    void load() {}

    // Runs the action bound to the key, or starts holding it; false when no
    // action has the key.
    bool keyPressed (const juce::KeyPress& key);

    // The id of the action the key runs (letters compared without case, the
    // Shift, Ctrl and Alt keys exactly), leaving out `excluded`; empty when none.
    juce::String actionForKey (const juce::KeyPress& key, const juce::String& excluded = {}) const;

    // Ends the held actions whose key is no longer down.
    void releaseKeysNotDown();

    // Whether a held action is waiting for its key to come up.
    bool isHolding() const noexcept { return ! held.empty(); }

    // How the key's down state is read (tests stand in for the keyboard).
    std::function<bool (const juce::KeyPress&)> isKeyDown = [] (const juce::KeyPress& k) { return k.isCurrentlyDown(); };

private:
    std::vector<Action> actions;

    struct Held
    {
        juce::KeyPress key;
        Run release;
    };
    std::vector<Held> held;

    static bool sameKey (const juce::KeyPress& a, const juce::KeyPress& b);
    const Action* actionFor (const juce::KeyPress& key, const juce::String& excluded) const;
};
