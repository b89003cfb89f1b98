/*
 * Runs the interface's animations one after another on the live main window and checks for each
 * that the change itself is immediate, that something then moves, and that the movement ends.
 * Movement is read from counters and positions the components expose, between turns of the message
 * loop. The numbered steps share one session and one window, so each relies on the state the
 * earlier ones left. A failed check does not stop the run; the failure count decides the closing
 * line and the result.
 */
#include "selftest/modes/AnimationTest.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/ops/SessionChannelClips.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/editors/PianoRoll.h"
#include "ui/kit/Anim.h"
#include "ui/kit/ParamSlider.h"
#include "ui/main/MainComponent.h"
#include "ui/main/StandIns.h"
#include "ui/main/TopBar.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace SelfTest
{
namespace
{
// Whether a moment of an animation comes within the time, looked for in short
// slices: one look after a fixed wait misses it when a loaded machine holds
// the message thread across that moment.
bool seenWithin (int ms, const std::function<bool()>& moment)
{
    // The moment is tested before the first wait, so one that already holds returns at once. The
    // time is a limit, not a fixed delay, and generous values cost nothing when the moment comes
    // early.
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (moment())
            return true;
        FeatureTests::pump (5);
    }
    // A slice can overrun the deadline on a busy machine, so the state it left gets one last look.
    return moment();
}

// A moment of an animation, to be looked at: the component as drawn now.
void saveSnapshot (juce::Component* component, const juce::String& name)
{
    // A component that is missing or has no size is skipped quietly. The pictures are for looking
    // at and do not affect the result.
    if (component == nullptr || component->getWidth() <= 0 || component->getHeight() <= 0)
        return;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("anim_" + name + ".png");
    // Removed first, since the stream would otherwise add the new picture after the old one.
    file.deleteFile();
    const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
}

// A summary of the blocks on Tracks, taken before and after an edit so that the two can be
// compared.
struct Blocks
{
    double lengths = 0.0;
    // Latest is the index of the block that ends last, or -1 when there are none.
    int count = 0, latest = -1;
};

Blocks blocksOf (const Session& session)
{
    Blocks b;
    // Lower than the end of a real block, so the first block is taken even if it ends at or before
    // 0.
    double latestEnd = -1.0e300;
    const auto& placements = session.getModel().placements;
    for (int i = 0; i < (int) placements.size(); ++i)
    {
        const auto& p = placements[(size_t) i];
        b.lengths += p.length;
        ++b.count;
        // Strictly later, so the first of several equal ends wins: blocks from 0 to 4, 8 to 12 and
        // 4 to 12 give lengths 16, count 3 and latest 1.
        if (p.start + p.length > latestEnd)
        {
            latestEnd = p.start + p.length;
            b.latest = i;
        }
    }
    return b;
}

juce::MouseEvent doubleClickAt (juce::Component& target, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    // The click count of 2 marks the double click. The event goes straight to mouseDoubleClick,
    // with no first click sent before it.
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
             &target, &target, now, p, now, 2, false };
}
} // namespace

bool animationTest (MainComponent& main, bool withPlayback)
{
    // One run per process; a later call returns false without printing. The flag is set before the
    // first pump, so a call arriving while the message loop runs inside the test cannot start a
    // second run.
    static bool ran = false;
    if (ran)
        return false;
    ran = true;

    auto* session = main.getSession();
    auto* tracks = dynamic_cast<TracksPanel*> (main.getTracksPanel());
    auto* top = main.getTopBar();
    if (session == nullptr || tracks == nullptr || top == nullptr)
    {
        printLine ("FAIL: no main window");
        return false;
    }
    // Both lambdas serve the whole run: check passes the shared count to report, and moving counts
    // the Tracks animations still going, for slides and flashes alike.
    int failures = 0;
    auto check = [&failures] (bool ok, const juce::String& text) { report (failures, ok, text); };
    auto moving = [tracks] { return (int) tracks->getFlashes().size(); };

    // 1. Motion on, nothing in front.
    settings::set ("ui.reduceMotion", false);
    // Hiding the Mixer matters for step 10 as well, where the toggle is expected to open it.
    for (auto* window : { main.getVideoWindow(), main.getMixerWindow() })
        if (window != nullptr && window->isVisible())
            window->setVisible (false);
    FeatureTests::pump (300);

    // 2. + 3. A duplicate: there at once, then sliding in.
    const auto before = blocksOf (*session);
    check (before.count > 0, "the demo has blocks on Tracks");
    tracks->clearSelection();
    // With no blocks nothing is selected, and the check above has already recorded the failure.
    if (before.latest >= 0)
        tracks->setSelectedItem (0, before.latest);
    tracks->duplicateSelected();
    const auto after = blocksOf (*session);
    // Total length decides, and the counts appear only in the message. With 16 before, a copied
    // block of 4 gives 20, above the 16.5 needed; a block of 0.5 or shorter would not pass.
    check (after.lengths > before.lengths + 0.5,
           "Duplicate: the copy is there at once (" + juce::String (before.count) + " -> " + juce::String (after.count) + " blocks)");
    // Read before the message loop runs again, while the slide cannot yet have run out.
    check (moving() > 0, "...and slides in (" + juce::String (moving()) + " moving)");

    // 4. ...and stops.
    FeatureTests::pump (90);
    saveSnapshot (tracks, "tracks_slide");
    FeatureTests::pump (500);
    check (moving() == 0, "...finished after its time");

    // 5. What a redo brings back flashes, and stops.
    session->undo();
    FeatureTests::pump (60);
    // Read between the undo and the redo, so the message can show whether the redo raised it.
    // Neither number is checked; they help to explain a failure. The redo leaves the copy in place
    // for the steps that follow.
    const int v0 = session->getUndo().getChangedBlocksCount();
    session->redo();
    tracks->repaint();
    FeatureTests::pump (80);
    const int v1 = session->getUndo().getChangedBlocksCount();
    const int changed = (int) session->getUndo().getChangedBlocks().size();
    check (moving() > 0, "Redo: what came back flashes (" + juce::String (changed) + " changed, version " + juce::String (v0) + " -> "
                             + juce::String (v1) + ", showing " + juce::String (tracks->isShowing() ? 1 : 0) + ")");
    saveSnapshot (tracks, "tracks_undo");
    FeatureTests::pump (800);
    check (moving() == 0, "...and stops");

    // 6. The piano roll: copies slide in, deleted notes leave ghosts.
    main.openPianoRoll (0);
    FeatureTests::pump (300);
    auto* window = main.getPianoRollWindow();
    auto* roll = window != nullptr ? dynamic_cast<PianoRoll*> (window->getContentComponent()) : nullptr;
    if (roll == nullptr)
    {
        check (false, "the Piano roll opened");
    }
    else
    {
        // Counts in the session's model rather than in the roll, so the checks see the real edit
        // and not what is drawn. The list is fetched afresh on each call, because edits may
        // replace it, and a missing list counts as 0.
        const auto notes = [session]
        {
            auto* list = session->getChannels().getClips().getSequenceNotes (session->getModel().currentSequence, 0);
            return list != nullptr ? (int) list->size() : 0;
        };
        const auto ghosts = [roll] { return roll->getAnimationCount(); };
        const int k0 = notes();

        // Everything is selected so that the copy doubles the whole sequence: 8 notes must become
        // 16. The key goes straight to the roll, so keyboard focus does not matter.
        roll->selectAllNotes (true);
        roll->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::ctrlModifier, 0));
        check (notes() == 2 * k0, "Piano roll: Ctrl+D copies at once");
        check (ghosts() > 0, "...and the copies slide in");
        FeatureTests::pump (60);
        saveSnapshot (roll, "roll_slide");
        FeatureTests::pump (400);
        check (ghosts() == 0, "...finished");

        // Selected again so that the deletion takes originals and copies together; the check after
        // it expects 0 notes.
        roll->selectAllNotes (true);
        roll->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        check (notes() == 0, "Delete: the notes are gone at once");
        check (ghosts() > 0, "...leaving ghosts (" + juce::String (ghosts()) + ")");
        FeatureTests::pump (100);
        saveSnapshot (roll, "roll_ghosts");
        FeatureTests::pump (500);
        check (ghosts() == 0, "...that fade away");

        // Two undos for the two edits, the deletion first and then the copying, to bring back the
        // notes the step began with.
        session->undo();
        session->undo();
        window->setVisible (false);
    }

    // 7. A save starts the wordmark's shimmer.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-animtest");
    // Emptied first, so files from an earlier run cannot play a part.
    folder.deleteRecursively();
    folder.createDirectory();
    // Taken before saving, so a shimmer left from an earlier save does not count.
    const auto t = Anim::nowMs();
    // Two saves follow each other: the document written straight to the temporary file, then the
    // window's own save command if one is set. The check accepts a shimmer started by either.
    session->getDocument().saveToFile (folder.getChildFile ("anim.tlv"));
    if (main.projectCommands.save != nullptr)
        main.projectCommands.save (false);
    check (top->getSavedFlashStart() >= t, "Save: the wordmark shimmers");
    FeatureTests::pump (330);
    saveSnapshot (top, "save_shimmer");

    // 8. A knob's reset glides home, as one gesture.
    {
        Knob knob ("Test", 0.0, 1.0, 0.5);
        knob.setBounds (0, 0, 40, 40);
        // Starts at the far end without a notification, so the whole way home is still to go and
        // the reset is the only thing under test.
        knob.setValue (1.0, juce::dontSendNotification);
        int starts = 0, ends = 0;
        knob.onDragStart = [&starts] { ++starts; };
        knob.onDragEnd = [&ends] { ++ends; };
        knob.mouseDoubleClick (doubleClickAt (knob, { 20.0f, 20.0f }));
        double v = knob.getValue();
        // The bounds leave out both ends, 1.0 and 0.5, so only a value in between counts; a knob
        // that jumped home would fail. The last value seen is kept for the message.
        const bool underWay = seenWithin (300, [&] { v = knob.getValue(); return v > 0.501 && v < 0.999; });
        check (underWay, "Double-click reset: on its way (" + juce::String (v, 3) + ")");
        FeatureTests::pump (300);
        // One start and one end mean that a listener sees the glide as a single gesture, however
        // many values it passed through.
        check (std::abs (knob.getValue() - 0.5) < 1e-9 && starts == 1 && ends == 1, "...there, as one gesture");
    }

    // 9. The Browser slides out and back. Its first frames are driven by
    // hand on a clock of the test's own: on a loaded machine the real loop can
    // stall past the whole slide between two looks, which says nothing of the
    // slide itself.
    auto* browser = main.getBrowser();
    // The full width, read before the slide can change it. It bounds the sliding position now and
    // proves the full return later. Without a Browser it is 0 and the checks fail.
    const int w = browser != nullptr ? browser->getWidth() : 0;
    int x = 0;
    {
        auto& ticker = Anim::Ticker::instance();
        // Starts at the present time, so animations meet no jump when the clocks change over.
        Anim::ManualClock clock (Anim::nowMs());
        ticker.setDrivenByHand (true);
        main.toggleBrowser();
        // One tick at the starting time, then one 16 ms later, so the position is read a single
        // frame into the slide. Tracks must have left x = w without having reached 0.
        ticker.tick();
        clock.advance (16.0);
        ticker.tick();
        x = tracks->getX();
        const bool sliding = browser != nullptr && browser->isVisible() && x > 0 && x < w;
        check (sliding, "Browser hidden: sliding (Tracks at x " + juce::String (x) + ")");
        // At most 200 frames, or 3200 ms on the test's clock, so an animation that never ends
        // fails the next check instead of hanging the run.
        for (int frame = 0; frame < 200 && ticker.getNumSteps() > 0; ++frame)
        {
            clock.advance (16.0);
            ticker.tick();
        }
        // Handed back before the next pump, as the later steps wait for animations driven by the
        // real loop.
        ticker.setDrivenByHand (false);
    }
    FeatureTests::pump (100);
    x = tracks->getX();
    check (browser != nullptr && ! browser->isVisible() && x == 0, "...gone");
    // The slide's end is what the user sees: looked for until it comes (a
    // loaded machine may hold the loop for longer than the slide lasts).
    main.toggleBrowser();
    // Position and width are both required, so a Browser that is visible but still on its way in
    // does not pass.
    check (seenWithin (5000, [&] { return browser != nullptr && browser->isVisible() && browser->getWidth() == w && browser->getX() == 0; }),
           "...back");

    // 10. The Mixer fades in.
    main.toggleMixer();
    // The window is asked for again at each look, since it may not exist until the toggle has made
    // it.
    check (seenWithin (5000, [&] { return main.getMixerWindow() != nullptr && main.getMixerWindow()->isVisible(); }),
           "the Mixer opens (fading in)");
    // Visibility comes at the start of the fade, so the opacity is waited for separately.
    if (auto* mixer = main.getMixerWindow())
        check (seenWithin (5000, [mixer] { return mixer->getAlpha() > 0.99f; }), "...fully there");
    main.toggleMixer();

    // 11. The loop's sweep, where something plays.
    if (withPlayback)
    {
        // A short range from the beginning, so the playhead soon reaches its end and jumps back,
        // which is the moment being tested.
        session->getTransport().setLoopRange (0.0, 2.0);
        session->getTransport().setLoopEnabled (true);
        // Read before playback starts, so that a sweep from earlier is not mistaken for this one.
        const auto start = Anim::nowMs();
        auto& transport = session->getEdit().getTransport();
        transport.setPosition (0.0);
        transport.play (false);
        check (seenWithin (10000, [&] { return tracks->getLoopSweepStart() > start; }),
               "Loop: the sweep runs when the playhead goes back");
        // Playback and looping are both switched off again, so the last step runs at rest.
        transport.stop (false, false);
        session->getTransport().setLoopEnabled (false);
    }

    // 12. Reduced motion: everything at once.
    settings::set ("ui.reduceMotion", true);
    tracks->clearSelection();
    tracks->setSelectedItem (0, 0);
    tracks->duplicateSelected();
    // No pump comes before this or the Browser checks below: with reduced motion the final state
    // must be there when the call returns. Earlier flashes have ended by now, so a count above 0
    // belongs to this duplicate.
    check (moving() == 0, "Reduce animations: no slide");
    main.toggleBrowser();
    check (browser != nullptr && ! browser->isVisible(), "...the Browser goes at once");
    main.toggleBrowser();
    check (browser != nullptr && browser->isVisible(), "...and comes back at once");
    // Takes back this step's duplicate, and motion is then switched on again as in step 1.
    session->undo();
    settings::set ("ui.reduceMotion", false);

    printLine (failures == 0 ? "ANIM PASS" : "ANIM FAIL");
    return failures == 0;
}
} // namespace SelfTest
