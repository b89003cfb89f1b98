#pragma once

// The main window's key and mouse-side-button bindings: every action the
// window can run from a key, the keys bound to each, and the two kinds the
// user makes: parameter actions (a key that moves, sets, resets or toggles one
// parameter of the open project) and macros (a key that runs up to five
// actions in turn). Key presses, key releases and side-button releases become
// action runs, including a hold mode in which an action lasts only while its
// key is down. The user's changes are kept in the setting "keybinds" as one
// line of XML. The main component fills the store with its action table,
// installs the parameter mover and loads the saved bindings; the settings
// window's key page edits it through the calls below. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// While the key page waits for a key, the main window's side-button reader
// hands the button to it here instead of running an action. Empty otherwise.
// Message thread.
extern std::function<void (const juce::KeyPress&)> keyCaptureHook;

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
        bool isParam = false;
        /** Set on holdable actions: starts the held state, returns what ends it. */
        Hold onHold;
        /** Hold mode (only while onHold is set). */
        bool hold = false;
        juce::String target;   // a parameter action's target (the Session's target text)
        int op = 0;            // 0 up, 1 down, 2 set to, 3 reset, 4 toggle
        double amount = 1.0;   // dB for a volume target, else percent
        bool isMacro = false;
        juce::StringArray steps; // a macro's action ids, at most five
    };

    static constexpr int backButtonCode = 0x7e000004, forwardButtonCode = 0x7e000005;
    static constexpr int maxMacroSteps = 5;

    // Moves one parameter of the open project: (target, operation, amount).
    std::function<void (const juce::String&, int, double)> onParameter;
    // Called after every edit that saved.
    std::function<void()> onChange;

    //==========================================================================
    // Registration and lookup.

    // Appends an action; its default keys are also its current keys. An id
    // that is already taken replaces that action. Neither saves nor notifies.
    Action& add (const juce::String& id, const juce::String& label, const juce::String& group,
                 const juce::Array<juce::KeyPress>& defaultKeys, Run run);

    Action* findAction (const juce::String& id);
    const std::vector<Action>& getActions() const noexcept { return actions; }
    int size() const noexcept { return (int) actions.size(); }

    //==========================================================================
    // Input.

    // Runs what is bound to the key (or starts holding it); false when no
    // action has the key.
    bool keyPressed (const juce::KeyPress& key);

    // Ends the held actions whose keyboard key is no longer down.
    void releaseKeysNotDown();

    // Ends the holds started by a side button (0 back, 1 forward).
    void mouseButtonUp (int button);

    // The label of the first action other than `skip` holding the key; empty when none.
    juce::String findKeyOwner (const juce::KeyPress& key, const juce::String& skip = {}) const;
    // The id of that action.
    juce::String actionForKey (const juce::KeyPress& key, const juce::String& skip = {}) const;

    // Whether a held action is waiting for its key to come up.
    bool isHolding() const noexcept { return ! held.empty(); }

    // How a key's down state is read (tests stand in for the keyboard).
    std::function<bool (const juce::KeyPress&)> isKeyDown = [] (const juce::KeyPress& k)
    { return juce::KeyPress::isKeyCurrentlyDown (k.getKeyCode()); };

    //==========================================================================
    // Editing; each saves and notifies.

    void assignKey (const juce::String& id, const juce::KeyPress& key);
    void removeKey (const juce::String& id, const juce::KeyPress& key);
    void setHold (const juce::String& id, bool hold);
    void resetAction (const juce::String& id);
    void resetAll();
    void removeAction (const juce::String& id);
    juce::String addParamAction (const juce::String& target, const juce::String& name, int op, double amount);
    juce::String addMacro (const juce::String& name, const juce::StringArray& steps);
    void updateMacro (const juce::String& id, const juce::String& name, const juce::StringArray& steps);

    //==========================================================================
    // Texts and storage.

    static bool sameKey (const juce::KeyPress& a, const juce::KeyPress& b);
    // A mixer or channel volume (amounts in dB): ends with ":vol", no ":p:".
    static bool isVolumeTarget (const juce::String& target);
    // The number with `decimals` places, trailing zeros and point dropped (1.0 -> "1").
    static juce::String trimmedNumber (double value, int decimals = 1);
    static bool isSideButton (const juce::KeyPress& key) noexcept;
    static juce::String describeKey (const juce::KeyPress& key);
    static juce::String keyToText (const juce::KeyPress& key);
    static juce::KeyPress keyFromText (const juce::String& text);
    static juce::Array<juce::KeyPress> parseKeys (const juce::String& text);
    juce::String describeMacro (const Action& macro) const;

    // The user's bindings over the registered ones (setting "keybinds"). A
    // stored text that does not read as XML loads nothing: every action keeps
    // its default keys, and loadProblem() says so.
    void load();
    // Why the last load kept the defaults; empty when it read the bindings (or found none).
    const juce::String& loadProblem() const noexcept { return problem; }
    // Writes the bindings that differ from the defaults to "keybinds".
    void save();

private:
    struct HeldKey
    {
        juce::String id;
        juce::KeyPress key;
        Run release;
    };

    std::vector<Action> actions;
    std::vector<HeldKey> held;
    juce::String problem;

    const Action* actionFor (const juce::KeyPress& key, const juce::String& skip) const;
    Run runnerFor (const Action& action) const;
    void releaseHeld (size_t index);
    void savedAndNotify();
    static juce::StringArray macroSteps (const juce::StringArray& steps);
    static juce::String newId (const juce::String& prefix);
};
