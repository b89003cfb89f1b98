/*
 * Turns key presses into action runs and keeps the user's bindings. Registered actions, parameter
 * actions and macros share one table, searched in order, so the first action with a key wins.
 * keyPressed() runs the action at once or starts a hold, whose ending function waits in a second
 * list until the key or side button comes up. Edits change the table and then save and notify
 * through one helper. load() lays the saved XML over the table, so the actions must be registered,
 * with their hold functions set, before it is called.
 */
#include "ui/settings/KeyBindings.h"

#include "platform/SafeXml.h"
#include "settings/Settings.h"

std::function<void (const juce::KeyPress&)> keyCaptureHook;

namespace
{
const juce::String listSeparator ("|");
const juce::String settingKey ("keybinds");

// Order counts: the same two keys the other way round are a difference, so save() then writes the
// action out.
bool sameKeys (const juce::Array<juce::KeyPress>& a, const juce::Array<juce::KeyPress>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (! KeyBindings::sameKey (a[i], b[i]))
            return false;
    return true;
}

void removeEqualKeys (juce::Array<juce::KeyPress>& keys, const juce::KeyPress& key)
{
    // Runs backwards because remove() moves later keys down; going forwards would skip the key
    // after each removed one.
    for (int i = keys.size(); --i >= 0;)
        if (KeyBindings::sameKey (keys[i], key))
            keys.remove (i);
}

// The modifier prefix JUCE writes before a key name ("ctrl + shift + ", or nothing).
juce::String modifierPrefix (const juce::ModifierKeys& modifiers)
{
    // The description of 'A' ends in that single letter, so dropping one character leaves the
    // prefix: "ctrl + shift + A" becomes "ctrl + shift + ".
    return juce::KeyPress ('A', modifiers, 0).getTextDescription().dropLastCharacters (1);
}

// JUCE describes no key of a negative code, as its media keys' are here, though
// it reads their names back: a media key bound was saved as nothing and lost
// at the next start. They are written by those names.
juce::String textOf (const juce::KeyPress& key)
{
    static const std::pair<int, const char*> mediaKeys[] = {
        { juce::KeyPress::playKey, "play" }, { juce::KeyPress::stopKey, "stop" },
        { juce::KeyPress::fastForwardKey, "fast forward" }, { juce::KeyPress::rewindKey, "rewind" } };
    for (const auto& [code, name] : mediaKeys)
        if (key.getKeyCode() == code)
            return modifierPrefix (key.getModifiers()) + name;
    return key.getTextDescription();
}
} // namespace

//==============================================================================
KeyBindings::Action& KeyBindings::add (const juce::String& id, const juce::String& label, const juce::String& group,
                                       const juce::Array<juce::KeyPress>& defaultKeys, Run run)
{
    Action action;
    action.id = id;
    action.label = label;
    action.group = group;
    action.defaultKeys = defaultKeys;
    action.keys = defaultKeys;
    action.run = std::move (run);

    for (auto& a : actions)
        if (a.id == id)
        {
            // The replacement keeps the old place in the table but loses the user's keys, hold
            // mode and hold function. The returned reference points into the vector, so the next
            // added action may invalidate it. The hold function is no parameter here and has to be
            // set on the action afterwards.
            a = std::move (action);
            return a;
        }

    actions.push_back (std::move (action));
    return actions.back();
}

KeyBindings::Action* KeyBindings::findAction (const juce::String& id)
{
    for (auto& a : actions)
        if (a.id == id)
            return &a;
    return nullptr;
}

//==============================================================================
bool KeyBindings::sameKey (const juce::KeyPress& a, const juce::KeyPress& b)
{
    // Other modifier flags, such as pressed mouse buttons, and the key's text character play no
    // part in the comparison.
    constexpr int relevant = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                           | juce::ModifierKeys::altModifier;
    if ((a.getModifiers().getRawFlags() & relevant) != (b.getModifiers().getRawFlags() & relevant))
        return false;

    // Letters compare without case: 'a' is 97 and becomes 97 - 97 + 65 = 65, the code of 'A'.
    const auto code = [] (const juce::KeyPress& k)
    {
        const auto c = k.getKeyCode();
        return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    };
    return code (a) == code (b);
}

bool KeyBindings::isVolumeTarget (const juce::String& target)
{
    // Both tests are needed: "a:p:vol" ends like a volume but counts as a percent target because
    // of the ":p:".
    return target.endsWith (":vol") && ! target.contains (":p:");
}

juce::String KeyBindings::trimmedNumber (double value, int decimals)
{
    auto text = juce::String (value, decimals);
    // With one decimal, 3.0 goes from "3.0" to "3." and then to "3", while 2.5 stays. Requiring a
    // point protects the zeros of whole numbers: "10.0" stops at "10." and ends as "10", not "1".
    while (text.containsChar ('.') && text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text;
}

bool KeyBindings::isSideButton (const juce::KeyPress& key) noexcept
{
    // Side buttons travel as key presses with codes of their own, so bindings, lookup and storage
    // treat them like keys. Only their text and their release need special cases.
    return key.getKeyCode() == backButtonCode || key.getKeyCode() == forwardButtonCode;
}

const KeyBindings::Action* KeyBindings::actionFor (const juce::KeyPress& key, const juce::String& skip) const
{
    // An empty skip leaves no action out. The returned pointer goes into the table and is good
    // only until the table changes.
    for (auto& a : actions)
        if (skip.isEmpty() || a.id != skip)
            for (auto& k : a.keys)
                if (sameKey (k, key))
                    return &a;
    return nullptr;
}

juce::String KeyBindings::findKeyOwner (const juce::KeyPress& key, const juce::String& skip) const
{
    const auto* a = actionFor (key, skip);
    return a != nullptr ? a->label : juce::String();
}

juce::String KeyBindings::actionForKey (const juce::KeyPress& key, const juce::String& skip) const
{
    const auto* a = actionFor (key, skip);
    return a != nullptr ? a->id : juce::String();
}

//==============================================================================
KeyBindings::Run KeyBindings::runnerFor (const Action& action) const
{
    if (action.isMacro)
        return {}; // a macro never runs another macro
    // The closure holds copies of the target, operation and amount, so it still works if an
    // earlier macro step changes the table. onParameter is looked up when it runs.
    if (action.isParam)
        return [this, target = action.target, op = action.op, amount = action.amount]
        {
            if (onParameter != nullptr)
                onParameter (target, op, amount);
        };
    // A holdable action used as a macro step gets its plain run, not its hold. This may be empty,
    // and keyPressed() then leaves the step out.
    return action.run;
}

bool KeyBindings::keyPressed (const juce::KeyPress& key)
{
    const auto* a = actionFor (key, {});
    if (a == nullptr)
        return false;

    if (a->onHold != nullptr && a->hold)
    {
        // A key held down repeats: the hold starts once.
        for (auto& h : held)
            if (h.id == a->id && sameKey (h.key, key))
                return true;

        // The id is copied and the hold entered after onHold() returns, because the call may
        // change the table and leave the action pointer dangling.
        const auto id = a->id;
        auto release = a->onHold();
        held.push_back ({ id, key, std::move (release) });
        return true;
    }

    if (a->isMacro)
    {
        // Every step's runner is taken before any runs: a step may change the table.
        std::vector<Run> runners;
        // Steps run in their listed order. An id that is not in the table adds nothing and the
        // other steps still run.
        for (const auto& step : a->steps)
            for (const auto& other : actions)
                if (other.id == step)
                    if (auto r = runnerFor (other); r != nullptr)
                        runners.push_back (std::move (r));
        for (auto& r : runners)
            r();
        return true;
    }

    if (a->isParam)
    {
        if (onParameter != nullptr)
            onParameter (a->target, a->op, a->amount);
        return true;
    }

    if (a->run != nullptr)
    {
        auto run = a->run; // the action may replace the table
        run();
    }
    // The key counts as used even if the action has nothing to run, since an action owns it.
    return true;
}

void KeyBindings::releaseHeld (size_t index)
{
    // The function is moved out and its entry erased before it is called, so a release that comes
    // back into this class finds the hold already ended and can't end it twice.
    auto release = std::move (held[index].release);
    held.erase (held.begin() + (std::ptrdiff_t) index);
    if (release != nullptr)
        release();
}

void KeyBindings::releaseKeysNotDown()
{
    // Counts down so that erasing an entry leaves the indices still to come valid. The size is
    // tested again because a release function may itself end other holds. Side buttons are left to
    // mouseButtonUp(), as the keyboard state says nothing about them.
    for (auto i = held.size(); i-- > 0;)
        if (i < held.size() && ! isSideButton (held[i].key) && ! isKeyDown (held[i].key))
            releaseHeld (i);
}

void KeyBindings::mouseButtonUp (int button)
{
    // Button 0 matches the back code and 1 the forward code, which is one higher. Modifiers are
    // ignored, so letting go of ctrl before the button doesn't leave the hold stuck.
    for (auto i = held.size(); i-- > 0;)
        if (i < held.size() && held[i].key.getKeyCode() == backButtonCode + button)
            releaseHeld (i);
}

//==============================================================================
void KeyBindings::savedAndNotify()
{
    // Saves first, so that a listener finds the settings up to date. The listener is called even
    // when the saved text turned out the same.
    save();
    if (onChange != nullptr)
        onChange();
}

void KeyBindings::assignKey (const juce::String& id, const juce::KeyPress& key)
{
    // Takes the key from every action, the target included, so it ends up in one place and once,
    // at the end of the target's list. With an unknown id the key is simply unbound.
    for (auto& a : actions)
        removeEqualKeys (a.keys, key);
    if (auto* a = findAction (id))
        a->keys.add (key);
    savedAndNotify();
}

void KeyBindings::removeKey (const juce::String& id, const juce::KeyPress& key)
{
    if (auto* a = findAction (id))
        removeEqualKeys (a->keys, key);
    savedAndNotify();
}

void KeyBindings::setHold (const juce::String& id, bool hold)
{
    auto* a = findAction (id);
    // Refusing here keeps the rule that hold is set only where there is a hold function. Nothing
    // is saved or notified in that case.
    if (a == nullptr || a->onHold == nullptr)
        return;
    a->hold = hold;
    savedAndNotify();
}

void KeyBindings::resetAction (const juce::String& id)
{
    if (auto* a = findAction (id))
    {
        // The defaults are first taken from whichever actions hold them now: if the user gave this
        // action's default key to another, that other one loses it. Parameter actions and macros
        // have no default keys, so a reset leaves them unbound.
        for (const auto& k : a->defaultKeys)
            for (auto& other : actions)
                if (&other != a)
                    removeEqualKeys (other.keys, k);
        a->keys = a->defaultKeys;
        a->hold = false;
    }
    savedAndNotify();
}

void KeyBindings::resetAll()
{
    // User-made entries have no defaults to return to, so they are removed. A hold in progress is
    // not touched: its release function is kept apart from the table and still runs when the key
    // comes up.
    actions.erase (std::remove_if (actions.begin(), actions.end(),
                                   [] (const Action& a) { return a.isParam || a.isMacro; }),
                   actions.end());
    for (auto& a : actions)
    {
        a.keys = a.defaultKeys;
        a.hold = false;
    }
    savedAndNotify();
}

void KeyBindings::removeAction (const juce::String& id)
{
    // Registered actions are never erased, even if their id is given. Macros that name the removed
    // id keep it as a step, which describeMacro() shows as missing.
    actions.erase (std::remove_if (actions.begin(), actions.end(),
                                   [&] (const Action& a) { return a.id == id && (a.isParam || a.isMacro); }),
                   actions.end());
    savedAndNotify();
}

juce::String KeyBindings::newId (const juce::String& prefix)
{
    // Gives the prefix and eight hex digits. The prefix matters: macroSteps() recognises macros by
    // "macro:".
    return prefix + juce::Uuid().toString().toLowerCase().substring (0, 8);
}

juce::StringArray KeyBindings::macroSteps (const juce::StringArray& steps)
{
    juce::StringArray kept;
    // The limit counts kept steps, not given ones: an empty id, a macro and six actions leave the
    // first five actions. Repeated steps are kept.
    for (const auto& s : steps)
        if (s.isNotEmpty() && ! s.startsWith ("macro:") && kept.size() < maxMacroSteps)
            kept.add (s);
    return kept;
}

juce::String KeyBindings::addParamAction (const juce::String& target, const juce::String& name, int op, double amount)
{
    Action a;
    a.id = newId ("param:");
    a.isParam = true;
    a.group = "Parameters";
    a.target = target;
    // An operation out of range moves to the nearest end: -1 becomes 0 (up) and 9 becomes 4
    // (toggle).
    a.op = juce::jlimit (0, 4, op);
    a.amount = amount;

    // The unit is written into the label, as in "Bass: up 1.5 dB". The label is saved as it is, so
    // changing the wording here doesn't alter actions made earlier.
    const auto unit = isVolumeTarget (target) ? juce::String (" dB") : juce::String (" %");
    switch (a.op)
    {
        case 0: a.label = name + ": up " + trimmedNumber (amount) + unit; break;
        case 1: a.label = name + ": down " + trimmedNumber (amount) + unit; break;
        case 2: a.label = name + ": set to " + trimmedNumber (amount) + unit; break;
        case 3: a.label = name + ": reset"; break;
        default: a.label = name + ": toggle"; break;
    }

    // The id is copied because the action is moved from on the next line. The new action has no
    // key until the caller binds one with the returned id.
    const auto id = a.id;
    actions.push_back (std::move (a));
    savedAndNotify();
    return id;
}

juce::String KeyBindings::addMacro (const juce::String& name, const juce::StringArray& steps)
{
    Action a;
    a.id = newId ("macro:");
    a.isMacro = true;
    a.group = "Macros";
    a.label = name.trim().isEmpty() ? juce::String ("Macro") : name.trim();
    a.steps = macroSteps (steps);

    const auto id = a.id;
    actions.push_back (std::move (a));
    savedAndNotify();
    return id;
}

void KeyBindings::updateMacro (const juce::String& id, const juce::String& name, const juce::StringArray& steps)
{
    auto* a = findAction (id);
    if (a == nullptr || ! a->isMacro)
        return;
    // The id and the keys stay, so an edited macro keeps its binding. A blank name becomes
    // "Macro", as in addMacro().
    a->label = name.trim().isEmpty() ? juce::String ("Macro") : name.trim();
    a->steps = macroSteps (steps);
    savedAndNotify();
}

//==============================================================================
juce::String KeyBindings::describeKey (const juce::KeyPress& key)
{
    // This text is for display. keyToText() writes the form that is stored, and keyFromText()
    // recognises side buttons only by that one, so the two can't be swapped.
    if (key.getKeyCode() == backButtonCode)
        return modifierPrefix (key.getModifiers()) + "Mouse 4 (Back)";
    if (key.getKeyCode() == forwardButtonCode)
        return modifierPrefix (key.getModifiers()) + "Mouse 5 (Forward)";
    return textOf (key);
}

juce::String KeyBindings::keyToText (const juce::KeyPress& key)
{
    if (key.getKeyCode() == backButtonCode)
        return modifierPrefix (key.getModifiers()) + "mouse4";
    if (key.getKeyCode() == forwardButtonCode)
        return modifierPrefix (key.getModifiers()) + "mouse5";
    return textOf (key);
}

juce::KeyPress KeyBindings::keyFromText (const juce::String& text)
{
    const auto t = text.trim();
    for (const auto& [suffix, code] : { std::pair<const char*, int> { "mouse4", backButtonCode },
                                        std::pair<const char*, int> { "mouse5", forwardButtonCode } })
        if (t.endsWithIgnoreCase (suffix))
        {
            // Undoes modifierPrefix(): the six characters of the name give way to "A", so JUCE can
            // read the modifiers. "ctrl + mouse4" is parsed as "ctrl + A", and only its ctrl is
            // used.
            const auto modifiers = juce::KeyPress::createFromDescription (t.dropLastCharacters (6) + "A").getModifiers();
            return juce::KeyPress (code, modifiers, 0);
        }
    return juce::KeyPress::createFromDescription (t);
}

juce::Array<juce::KeyPress> KeyBindings::parseKeys (const juce::String& text)
{
    juce::Array<juce::KeyPress> keys;
    // An empty list is a real value: it is how an action whose default keys were all removed stays
    // unbound after a restart.
    if (text.isEmpty())
        return keys;
    for (const auto& piece : juce::StringArray::fromTokens (text, listSeparator, {}))
        if (const auto k = keyFromText (piece); k.getKeyCode() != 0)
            keys.add (k);
    return keys;
}

juce::String KeyBindings::describeMacro (const Action& macro) const
{
    juce::StringArray labels;
    for (const auto& step : macro.steps)
    {
        const Action* found = nullptr;
        for (const auto& a : actions)
            if (a.id == step)
            {
                found = &a;
                break;
            }
        // An id without an action still gets a place in the text, so the user sees that a step is
        // gone, while keyPressed() passes over it.
        labels.add (found != nullptr ? found->label : juce::String ("(missing)"));
    }
    // juce::String takes a plain char pointer as ASCII, so text with bytes above 127 has to be
    // marked as UTF-8.
    return labels.joinIntoString (juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  ")));
}

//==============================================================================
void KeyBindings::save()
{
    auto* store = settings::appSettings;
    if (store == nullptr)
        return;

    juce::XmlElement root ("KEYBINDS");
    for (const auto& a : actions)
    {
        // An action left at its defaults is not written, so it follows whatever defaults add()
        // gives it at the next start. User-made entries are always written, as nothing else
        // recreates them.
        if (! a.isParam && ! a.isMacro && sameKeys (a.keys, a.defaultKeys) && ! a.hold)
            continue;

        auto* e = root.createNewChildElement (a.isParam ? "PARAM" : a.isMacro ? "MACRO" : "ACTION");
        e->setAttribute ("id", a.id);
        juce::StringArray keyTexts;
        for (const auto& k : a.keys)
            keyTexts.add (keyToText (k));
        // Written even when empty; otherwise load() could not tell an unbound action from one that
        // was never changed.
        e->setAttribute ("keys", keyTexts.joinIntoString (listSeparator));
        if (a.hold)
            e->setAttribute ("hold", 1);
        if (a.isParam || a.isMacro)
            e->setAttribute ("name", a.label);
        if (a.isParam)
        {
            e->setAttribute ("target", a.target);
            e->setAttribute ("op", a.op);
            e->setAttribute ("amount", a.amount);
        }
        if (a.isMacro)
            e->setAttribute ("steps", a.steps.joinIntoString (listSeparator));
    }

    const auto text = root.toString (juce::XmlElement::TextFormat().singleLine());
    // Edits that lead to the same text, such as removing a key that wasn't bound, don't touch the
    // settings file.
    if (store->getValue (settingKey) == text)
        return;
    store->setValue (settingKey, text);
    store->saveInBackground();
}

void KeyBindings::load()
{
    const auto text = settings::appSettings != nullptr ? settings::appSettings->getValue (settingKey) : juce::String();
    // The settings file is outside input: read within the safe reader's bounds.
    problem = {};
    if (settings::appSettings != nullptr && ! settings::appSettings->isValidFile())
        problem = "The settings file could not be read and was set aside, so every action has its default keys. "
                  "Changing a key saves them anew.";
    const auto parsed = platform::SafeXml::parse (text);
    if (! parsed)
    {
        // Empty text just means that nothing was saved yet and is no problem of its own. A message
        // set above about the settings file stays in that case.
        if (text.trim().isNotEmpty())
            problem = "Your key bindings could not be read (the saved text is damaged), so every action has its "
                      "default keys. Changing a key saves them anew.";
        return;
    }
    const auto& root = parsed.element;

    // Expects a freshly registered table: actions the text doesn't name keep the keys they have,
    // and user-made entries are appended without looking for their id, so a second load would
    // double them.
    for (const auto* e : root->getChildIterator())
    {
        if (e->hasTagName ("ACTION"))
        {
            auto* a = findAction (e->getStringAttribute ("id"));
            // A saved id that no action has is passed over, and its binding is gone after the next
            // save, which writes only what is in the table.
            if (a == nullptr)
                continue;
            a->keys = parseKeys (e->getStringAttribute ("keys"));
            // Hold mode is restored only where the hold function is already set, so that has to
            // happen before loading.
            a->hold = a->onHold != nullptr && e->getBoolAttribute ("hold");
        }
        else if (e->hasTagName ("PARAM"))
        {
            Action a;
            a.id = e->getStringAttribute ("id");
            a.isParam = true;
            a.group = "Parameters";
            a.label = e->getStringAttribute ("name");
            a.target = e->getStringAttribute ("target");
            // A missing operation reads as 0 and a missing amount as 1, that is, up by 1.
            a.op = e->getIntAttribute ("op", 0);
            a.amount = e->getDoubleAttribute ("amount", 1.0);
            a.keys = parseKeys (e->getStringAttribute ("keys"));
            actions.push_back (std::move (a));
        }
        else if (e->hasTagName ("MACRO"))
        {
            Action a;
            a.id = e->getStringAttribute ("id");
            a.isMacro = true;
            a.group = "Macros";
            a.label = e->getStringAttribute ("name", "Macro");
            // The saved steps go through the same filter as new ones, so a settings file changed
            // by hand can't bring in a nested macro or more than five steps.
            a.steps = macroSteps (juce::StringArray::fromTokens (e->getStringAttribute ("steps"), listSeparator, {}));
            a.keys = parseKeys (e->getStringAttribute ("keys"));
            actions.push_back (std::move (a));
        }
    }
}
