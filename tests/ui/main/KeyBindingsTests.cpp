/*
 * Checks how KeyBindings finds the action for a key press, runs it, and ends one that is held. The
 * tests call it directly, and the second replaces isKeyDown to decide itself whether the key is
 * still down. A held action starts in keyPressed and ends at the first releaseKeysNotDown after
 * the key is up.
 */
#include "ui/main/KeyBindings.h"

#include <gtest/gtest.h>

namespace
{
TEST (KeyBindings, KeysRunTheirActionsWithLettersCaseBlindAndModifiersExact)
{
    KeyBindings keys;
    juce::StringArray ran;
    keys.add ("play", "Play", "Transport", { juce::KeyPress (juce::KeyPress::spaceKey) }, [&] { ran.add ("play"); });
    keys.add ("save", "Save", "Project", { juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0) }, [&] { ran.add ("save"); });

    EXPECT_TRUE (keys.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('S', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress ('s')));
    EXPECT_EQ (ran, juce::StringArray ({ "play", "save" }));

    EXPECT_EQ (keys.actionForKey (juce::KeyPress (juce::KeyPress::spaceKey)), "play");
    // The second argument leaves an action out of the search, so the only one on space isn't
    // found.
    EXPECT_EQ (keys.actionForKey (juce::KeyPress (juce::KeyPress::spaceKey), "play"), "");
}

TEST (KeyBindings, AHeldActionEndsWhenItsKeyIsUp)
{
    KeyBindings keys;
    bool down = true;
    keys.isKeyDown = [&] (const juce::KeyPress&) { return down; };
    int started = 0, released = 0;
    auto& a = keys.add ("scrub", "Scrub", "Transport", { juce::KeyPress ('k') }, {});
    // Starting gives back the function that ends the hold, so the repeated press must not start it
    // again.
    a.hold = [&] { ++started; return [&] { ++released; }; };

    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('k')));
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('k'))); // auto-repeat
    keys.releaseKeysNotDown();
    EXPECT_EQ (started, 1);
    EXPECT_EQ (released, 0);
    down = false;
    keys.releaseKeysNotDown();
    EXPECT_EQ (released, 1);
    EXPECT_FALSE (keys.isHolding());
}
} // namespace
