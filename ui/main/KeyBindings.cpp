/*
 * Finds the action bound to a key press, then runs it or starts holding it. keyPressed() and
 * actionForKey() share one lookup, actionFor(), in which the first action in table order wins when
 * two have the same key. A held action leaves its key and release function in a list;
 * releaseKeysNotDown() has to be called again and again while isHolding() is true, because nothing
 * here reacts by itself to a key coming up.
 */
#include "ui/main/KeyBindings.h"

KeyBindings::Action& KeyBindings::add (const juce::String& id, const juce::String& label, const juce::String& group,
                                       const juce::Array<juce::KeyPress>& defaultKeys, Run run)
{
    for (auto& a : actions)
        if (a.id == id)
        {
            a = Action { id, label, group, defaultKeys, defaultKeys, std::move (run), {} };
            return a;
        }

    // Growing the vector may move every action, so a reference from add() or a pointer from
    // findAction() is good only until the next new id is added.
    actions.push_back (Action { id, label, group, defaultKeys, defaultKeys, std::move (run), {} });
    return actions.back();
}

KeyBindings::Action* KeyBindings::findAction (const juce::String& id)
{
    for (auto& a : actions)
        if (a.id == id)
            return &a;
    return nullptr;
}

bool KeyBindings::sameKey (const juce::KeyPress& a, const juce::KeyPress& b)
{
    constexpr int relevant = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                           | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    if ((a.getModifiers().getRawFlags() & relevant) != (b.getModifiers().getRawFlags() & relevant))
        return false;

    auto code = [] (const juce::KeyPress& k)
    {
        const auto c = k.getKeyCode();
        // 'a' (97) becomes 97 - 97 + 65 = 65, the code of 'A'; other codes pass unchanged.
        return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    };
    return code (a) == code (b);
}

const KeyBindings::Action* KeyBindings::actionFor (const juce::KeyPress& key, const juce::String& excluded) const
{
    for (auto& a : actions)
        if (a.id != excluded || excluded.isEmpty())
            for (auto& k : a.keys)
                if (sameKey (k, key))
                    return &a;
    return nullptr;
}

juce::String KeyBindings::actionForKey (const juce::KeyPress& key, const juce::String& excluded) const
{
    const auto* a = actionFor (key, excluded);
    return a != nullptr ? a->id : juce::String();
}

bool KeyBindings::keyPressed (const juce::KeyPress& key)
{
    const auto* a = actionFor (key, {});
    if (a == nullptr)
        return false;

    if (a->hold != nullptr)
    {
        // A key held down repeats: the hold starts once.
        for (auto& h : held)
            if (sameKey (h.key, key))
                return true;

        auto release = a->hold();
        held.push_back ({ key, std::move (release) });
        return true;
    }

    if (a->run != nullptr)
    {
        auto run = a->run; // the action may replace the table
        run();
    }
    return true;
}

void KeyBindings::releaseKeysNotDown()
{
    for (size_t i = 0; i < held.size();)
    {
        if (isKeyDown (held[i].key))
        {
            ++i;
            continue;
        }
        // The entry leaves the list before its function runs, so the function already sees it
        // gone. The index stays, as the next entry has moved into this place.
        auto release = std::move (held[i].release);
        held.erase (held.begin() + (std::ptrdiff_t) i);
        if (release != nullptr)
            release();
    }
}
