/*
 * Drives the tool keys against a piano roll and Tracks that both start on Draw, then compares
 * their tools after each key. The checks build on one another: the Slice tool set by the first is
 * what the later ones expect to find again. Which editor counts as active is switched through
 * treatPianoRollAsActive, and the key bindings made here are taken out at the end.
 */
#include "selftest/modes/ToolKeysTest.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "ui/editors/PianoRoll.h"
#include "ui/main/StandIns.h"
#include "ui/main/MainComponent.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"

namespace SelfTest
{
namespace
{
// Numbers as getTool and setTool use them; draw and slice are compared in both editors,
// pianoRollMute in the piano roll alone.
constexpr int draw = 1, slice = 3, pianoRollMute = 5;

} // namespace

bool toolKeysTest (MainComponent& main)
{
    static bool ran = false;
    if (ran)
        return false;
    // Set before the window checks, so a first call that fails there uses up the one run too.
    ran = true;

    auto* session = main.getSession();
    auto* tracks = dynamic_cast<TracksPanel*> (main.getTracksPanel());
    if (session == nullptr || tracks == nullptr)
    {
        printLine ("FAIL: no main window");
        return false;
    }

    session->getChannels().addSynthChannel ({});
    main.openPianoRoll ((int) session->getModel().channels.size() - 1);
    FeatureTests::pump (300);
    auto* window = main.getPianoRollWindow();
    auto* roll = window != nullptr ? dynamic_cast<PianoRoll*> (window->getContentComponent()) : nullptr;
    if (roll == nullptr)
    {
        printLine ("FAIL: the piano roll did not open");
        return false;
    }
    // Becomes null if the roll is deleted while keys are handled. rollTool then gives -1, which
    // matches none of the tools above, so a check fails without touching a dead component.
    juce::Component::SafePointer<PianoRoll> safeRoll (roll);
    const auto rollTool = [&safeRoll] { return safeRoll != nullptr ? safeRoll->getTool() : -1; };

    roll->setTool (draw);
    tracks->setTool (draw);

    auto& keys = main.getKeyBindings();
    const juce::KeyPress seven ('7'), eight ('8'), nine ('9');
    keys.assignKey ("toolSlice", seven);
    keys.assignKey ("toolMute", eight);
    // Under a test's X server the piano roll's window is neither the active
    // window nor under the mouse: it is declared the one being worked in.
    main.treatPianoRollAsActive = true;

    bool passed = true;
    // The forwarder is tried when the roll itself doesn't take the key; either route counts as
    // taken.
    const bool taken = roll->keyPressed (seven) || main.getKeyForwarder().keyPressed (seven, roll);
    checkLine (passed, "Piano roll active: the Slice key sets the Piano roll's tool", taken && rollTool() == slice);
    checkLine (passed, "...and leaves Tracks' tool alone", tracks->getTool() == draw);

    keys.setHold ("toolMute", true);
    main.getKeyForwarder().keyPressed (eight, roll);
    checkLine (passed, "Hold in the Piano roll: Mute while held", rollTool() == pianoRollMute);
    // No real key is down in this test, so 8 counts as released and the held tool ends. The roll
    // returns to Slice, the tool it had before the hold, and not to its initial Draw.
    keys.releaseKeysNotDown();
    checkLine (passed, "...back to Slice when let go", rollTool() == slice);

    keys.assignKey ("toolSlide", nine);
    keys.keyPressed (nine);
    checkLine (passed, "Slide (no such tool in the Piano roll): nothing changes", rollTool() == slice && tracks->getTool() == draw);

    main.treatPianoRollAsActive = false;
    window->setVisible (false);
    // The same key as in the first check, now with the roll inactive and hidden, so Tracks should
    // move from Draw to Slice.
    keys.keyPressed (seven);
    checkLine (passed, "Piano roll not active: the Slice key sets Tracks' tool", tracks->getTool() == slice);
    checkLine (passed, "...and leaves the Piano roll's alone", rollTool() == slice);

    // The earlier returns come before any key is assigned, so they have nothing to undo.
    keys.setHold ("toolMute", false);
    keys.removeKey ("toolSlice", seven);
    keys.removeKey ("toolMute", eight);
    keys.removeKey ("toolSlide", nine);

    printLine (passed ? "PASS" : "FAIL");
    return passed;
}
} // namespace SelfTest
