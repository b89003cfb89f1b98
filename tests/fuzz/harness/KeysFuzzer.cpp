// Any text as the key bindings saved in the settings ("keybinds"): loading
// reads it or keeps the defaults with a message; every key it binds then
// runs its action (macros run their steps, parameter actions reach the
// parameter mover), and what it saves from there loads back to the same
// bindings.

#include "settings/Settings.h"
#include "ui/settings/KeyBindings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Says which check failed before stopping the run.
#define check(condition) \
    do { if (! (condition)) { std::fprintf (stderr, "check failed, line %d: %s\n", __LINE__, #condition); std::abort(); } } while (false)

// A few actions of the main window's kinds: plain, holdable, with side-button keys.
void registerActions (KeyBindings& keys)
{
    keys.add ("play", "Play", "Transport", { juce::KeyPress (juce::KeyPress::spaceKey) }, [] {});
    keys.add ("undo", "Undo", "Edit", { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0) }, [] {});
    keys.add ("back", "Back", "View", { juce::KeyPress (KeyBindings::backButtonCode) }, [] {});
    auto& scrub = keys.add ("scrub", "Scrub", "Transport", { juce::KeyPress ('s') }, [] {});
    scrub.onHold = [] { return [] {}; };
}

struct Binding
{
    juce::String id;
    juce::Array<juce::KeyPress> keys;
    bool hold, isParam, isMacro;
};

std::vector<Binding> bindingsOf (const KeyBindings& keys)
{
    std::vector<Binding> all;
    for (const auto& a : keys.getActions())
        all.push_back ({ a.id, a.keys, a.hold, a.isParam, a.isMacro });
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static settings::SettingsFile* const store = [] {
        auto* folder = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                           .getChildFile ("tolva-keys-fuzz-" + juce::String ((int) getpid())));
        folder->createDirectory();
        static const juce::File* kept = folder;
        std::atexit ([] { kept->deleteRecursively(); });
        auto* s = new settings::SettingsFile (folder->getChildFile ("Settings.xml"), -1);
        settings::appSettings = s;
        return s;
    }();

    // The store holds text read from the settings file, which is valid UTF-8.
    const int length = (int) juce::jmin<std::size_t> (size, 1 << 20);
    if (! juce::CharPointer_UTF8::isValidString ((const char*) data, length))
        return 0;
    store->setValue ("keybinds", juce::String::fromUTF8 ((const char*) data, length));

    KeyBindings keys;
    registerActions (keys);
    int moved = 0;
    keys.onParameter = [&moved] (const juce::String&, int, double) { ++moved; };
    keys.isKeyDown = [] (const juce::KeyPress&) { return false; };
    keys.load();

    for (const auto& a : bindingsOf (keys))
    {
        if (auto* action = keys.findAction (a.id); action != nullptr && action->isMacro)
            keys.describeMacro (*action);
        for (const auto& k : a.keys)
        {
            check (KeyBindings::keyFromText (KeyBindings::keyToText (k)).getKeyCode() != 0);
            keys.keyPressed (k);
            keys.releaseKeysNotDown();
            keys.describeKey (k);
        }
    }
    keys.mouseButtonUp (0);

    // Saved and read again by a new store of the same actions: the same bindings.
    keys.save();
    KeyBindings again;
    registerActions (again);
    again.load();
    const auto before = bindingsOf (keys), after = bindingsOf (again);
    check (before.size() == after.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        check (before[i].id == after[i].id && before[i].hold == after[i].hold
               && before[i].isParam == after[i].isParam && before[i].isMacro == after[i].isMacro);
        check (before[i].keys.size() == after[i].keys.size());
        for (int k = 0; k < before[i].keys.size(); ++k)
            check (KeyBindings::sameKey (before[i].keys[k], after[i].keys[k]));
    }
    return 0;
}
