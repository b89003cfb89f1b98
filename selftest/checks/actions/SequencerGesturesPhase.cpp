// The Sequencer and Tracks views driven as a user drives them: a long
// Sequence still draws when its grid is scrolled, a long Track name wraps on a
// tall Track and the header has a floor, Ctrl + click on M and S clears every
// mute or solo in one step, Fill every 2 steps, the solo of a channel light,
// a sample dropped on a sample row or below the rows, a Track's bottom edge
// (its header only) and the Point tool's clicks and box.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "engine/model/Track.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionNotes.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/timeline/TracksPanel.h"

#include <cmath>

namespace FeatureTests::actionsPhases
{
namespace
{
    // 23 letters and underscores, then the stem's tag: 30 characters, no blank
    // in the title, so that only the width decides where it wraps.
    const juce::String longTrackName { "Raiders_of_the_Lost_Ark - stem" };

    /** Paints the whole view into a fresh image and writes it under that name
        into the run's picture folder. */
    juce::Image photograph (juce::Component& view, const juce::String& name)
    {
        // An image needs at least one pixel each way, so a view without a size still gives a valid
        // 1 x 1 picture.
        juce::Image image (juce::Image::ARGB, std::max (1, view.getWidth()), std::max (1, view.getHeight()), true);
        {
            // The inner block ends the Graphics before the image is written or returned, so that
            // all drawing has reached the pixels.
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
        }
        const auto file = FeatureTests::pictureFile (name);
        juce::FileOutputStream out (file, 16384);
        if (out.openedOk())
        {
            // JUCE opens an existing file at its end. Without going back to 0 and truncating, a
            // second run would add its PNG behind the old one.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        // Returned even if the file couldn't be opened, so comparing two pictures doesn't depend
        // on the disk.
        return image;
    }

    // Exact comparison: a single pixel of another colour is enough. Sizes are compared first,
    // which keeps the loop inside both images.
    bool differs (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return true;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return true;
        return false;
    }

    /** Scrolls the step grid as the scroll bar's user does, at once. */
    void scrollStepsTo (SequencerPanel& panel, double position)
    {
        // The bar keeps its range inside its limits, so a position past the end stops at the last
        // one. Its own notification comes later, through the message loop; the direct call to
        // scrollBarMoved makes the panel follow now, and it passes the position the bar really
        // took, not the one asked for.
        auto& bar = panel.getStepScrollBar();
        bar.setCurrentRangeStart (position, juce::sendNotificationAsync);
        panel.scrollBarMoved (&bar, bar.getCurrentRangeStart());
    }

    juce::String stepsText (const Session& s, int channel)
    {
        // One character per step, "x" for set and "." for not: with only steps 1 and 3 set the
        // text starts ".x.x". Two states can then be compared as text and shown in a check's
        // message.
        juce::String text;
        for (int step = 0; step < s.getModel().getCurrentSequenceSteps(); ++step)
            text << (s.getModel().isStepSet (channel, step) ? "x" : ".");
        return text;
    }

    void appendPlacement (Session& s, int sequence, int lane, double start, double length)
    {
        // Captures by value, so the edit holds its own copies of the arguments. The block goes to
        // the end of the list, and pointTool counts on that when it takes blocks.back() as its
        // own.
        s.applyEdit ({}, [=] (SessionModel& m)
        {
            SessionRecords::Placement block;
            block.seq = sequence;
            block.lane = lane;
            block.start = start;
            block.length = length;
            m.placements.push_back (block);
        });
    }

    void longSequenceDraws (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        s.getMidiControl().addMidiControlChannel (1, 1);
        // Takes the channel just added to be the last one.
        const int c = (int) s.getModel().channels.size() - 1;
        s.applyEdit ({}, [c] (SessionModel& m)
        {
            auto& notes = SessionNotes::notesIn (m, c);
            // One note per bar of four beats, on its second beat: starts run 1, 5, 9 up to 125,
            // and the last note ends at 127, inside the 128 beats of 32 bars. The pitches go 48,
            // 53, 58, 49 and so on, staying within 48 to 61, so neighbouring bars look different.
            for (int i = 0; i < 32; ++i)
            {
                SessionRecords::Note note;
                note.note = 48 + (5 * i) % 14;
                note.start = 4.0 * i + 1.0;
                note.length = 2.0;
                notes.push_back (note);
            }
        });
        s.getChannels().refreshChannel (c);

        SequencerPanel panel (s);
        panel.setSize (1200, 420);
        // Starts from a known position, so that offset0 and the first picture are the reference
        // for the scrolled ones.
        scrollStepsTo (panel, 0.0);
        const int offset0 = panel.getScrollOffset();
        const auto first = photograph (panel, "seq_long_0.png");
        // Meant to lie far past the start; the bar limits it to what the Sequence allows.
        scrollStepsTo (panel, 2000.0);
        const int offset = panel.getScrollOffset();
        const auto scrolled = photograph (panel, "seq_long_scrolled.png");
        // Valid pictures alone would pass a grid that ignores its scroll bar:
        // the grid must have moved, and what it shows with it.
        const bool moved = offset > offset0 && first.isValid() && scrolled.isValid() && differs (first, scrolled);
        check (pass, "Sequencer: a 32-bar Sequence draws (steps scrolled, mini roll whole)", first.isValid() && scrolled.isValid() && moved,
               moved ? juce::String() : "scroll " + juce::String (offset0) + " -> " + juce::String (offset));
    }

    void ctrlClickOnMuteAndSolo (bool& pass, Session& s, TracksPanel& view)
    {
        // Bound once and read again after every click and after the undo, so each check sees the
        // flags as they are at that moment.
        const auto& lanes = s.getModel().lanes;
        const int n = std::min (3, (int) lanes.size());
        // The plain clicks below toggle, so a mute or solo left on from before would be switched
        // off by them.
        s.applyEdit ({}, [n] (SessionModel& m)
        {
            for (int i = 0; i < n; ++i)
                m.lanes[(size_t) i].mute = m.lanes[(size_t) i].solo = false;
        });
        const auto muteButton = [&view] (int lane) { return view.getLaneButtonBounds (lane, 2); };
        const auto soloButton = [&view] (int lane) { return view.getLaneButtonBounds (lane, 1); };
        // The test of n comes first, as n - 1 would be no valid index without Tracks.
        const auto bothSoloed = [&] { return n > 0 && lanes[0].solo && lanes[(size_t) n - 1].solo; };
        const auto noneWith = [&lanes] (bool SessionRecords::Lane::* flag)
        {
            return std::none_of (lanes.begin(), lanes.end(), [flag] (const auto& lane) { return lane.*flag; });
        };

        // Sets M and S on the first and last of up to three Tracks. With three, Track 1 between
        // them stays untouched and is the one Ctrl + clicked later.
        clickRectCentre (view, muteButton (0), 0);
        clickRectCentre (view, muteButton (n - 1), 0);
        clickRectCentre (view, soloButton (0), 0);
        clickRectCentre (view, soloButton (n - 1), 0);
        const bool a = n > 0 && lanes[0].mute && lanes[(size_t) n - 1].mute && bothSoloed();

        // With three Tracks this one isn't muted, so an ordinary toggle would mute it and leave
        // the others muted. Only a clear of every mute gets past the check for c, and b shows that
        // the solos weren't cleared along with them.
        clickRectCentre (view, muteButton (1), ctrl);
        const bool b = bothSoloed();
        const bool c = noneWith (&SessionRecords::Lane::mute);

        clickRectCentre (view, soloButton (1), ctrl);
        const bool d = noneWith (&SessionRecords::Lane::solo);

        // Takes back only the last step, the clearing of the solos. The mutes were cleared a step
        // earlier and must stay off, hence the second half of e.
        s.undo();
        const bool e = bothSoloed() && ! lanes[0].mute;
        // On failure the text lists the letters of the parts that failed, for example "BD" when b
        // and d are false.
        check (pass, "Tracks: Ctrl + click on M unmutes every Track (solos stay), on S unsolos every Track; one undo brings the solos back",
               a && b && c && d && e,
               juce::String (a ? "" : "A") + (b ? "" : "B") + (c ? "" : "C") + (d ? "" : "D") + (e ? "" : "E"));
        // Leaves no mute or solo behind on the Session, which belongs to the caller.
        s.getLanes().unmuteAllLanes();
        s.getLanes().unsoloAllLanes();
    }

    void longTrackNameAndMutes (bool& pass, engine::Engine& engine)
    {
        auto session = makeLongNameProject (engine);
        auto& s = *session;
        TracksPanel view (s);
        view.setSize (1400, 420);
        view.setPixelsPerBeat (60.0);
        view.setScrollBeats (0.0);

        const auto oldName = s.getModel().lanes[0].name;
        const int oldHeader = view.getHeaderWidth();
        s.getLanes().setLaneName (0, longTrackName);

        // Narrow enough that the name has to wrap on Track 0, which makeLongNameProject made 140
        // high.
        view.setHeaderWidth (196);
        const int lines = view.getLaneNameLineCount (0);
        const auto width = (float) view.getLaneNameBounds (0).getWidth();
        // Wraps the name with the width and line count the view reports. The check then wants as
        // many lines back as the view counted, so the two methods have to agree.
        const auto wrapped = view.wrapLaneName (0, juce::Font (13.0f), width, lines);
        view.setHeaderWidth (480);
        const int lines480 = view.getLaneNameLineCount (0);
        const int width480 = view.getLaneNameBounds (0).getWidth();
        // Far below the floor on purpose: the width read back must be 150, not 10.
        view.setHeaderWidth (10);
        const int narrow = view.getHeaderWidth();
        check (pass, "Tracks: a long name on a tall Track takes " + juce::String (lines) + " lines (" + wrapped.joinIntoString (" / ")
                         + "); a 480 px header shows it on one (" + juce::String (width480) + " px); the header can't go under 150",
               lines >= 2 && lines == wrapped.size() && lines480 == 1 && narrow == 150);
        // Name and header width go back before the M and S clicks, which use the same view.
        s.getLanes().setLaneName (0, oldName);
        view.setHeaderWidth (oldHeader);

        ctrlClickOnMuteAndSolo (pass, s, view);
    }

    void fillEveryTwoSteps (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        const int steps = s.getModel().getCurrentSequenceSteps();
        // Odd steps, which a fill of every second step has to clear. They also make the state
        // before the fill differ from the one after it, so the undo has something to bring back.
        s.getSequences().setStep (0, 1, true);
        s.getSequences().setStep (0, 3, true);
        const auto before = stepsText (s, 0);
        s.getSequences().fillSteps (0, 2);
        const auto after = stepsText (s, 0);
        // Starts false for a Sequence without steps, as the loop would then check nothing and
        // pass.
        bool every = steps > 0;
        // Checks both ways: even steps must be on and odd ones off. The comparison binds tighter
        // than the &&, so each step is compared with its own expected value first.
        for (int step = 0; step < steps; ++step)
            every = every && s.getModel().isStepSet (0, step) == (step % 2 == 0);
        s.undo();
        const auto undone = stepsText (s, 0);
        check (pass, "Sequencer: Fill every 2 steps (" + before + " -> " + after + "), one undo back", every && undone == before);
    }

    void lightSolo (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        const auto& channels = s.getModel().channels;
        // The pattern has one digit per channel, 1 for on: "0100" is channel 1 alone among four.
        const auto s0 = channelOnPattern (s);
        s.getChannels().soloChannel (1);
        const auto s1 = channelOnPattern (s);
        // Looks at the engine's tracks as well as the pattern, so a solo that never reached the
        // playing tracks would fail. Size and null tests come first because the tracks are reached
        // through pointers.
        const bool muted = channels.size() > 1 && channels[0].track != nullptr && channels[1].track != nullptr
                           && channels[0].track->isMuted (false) && ! channels[1].track->isMuted (false);
        // The same channel again must bring all of them back, not leave them muted.
        s.getChannels().soloChannel (1);
        const auto s2 = channelOnPattern (s);
        // A solo of another channel, undone at once, has to land on the "1111" from before it.
        s.getChannels().soloChannel (2);
        s.undo();
        const auto s3 = channelOnPattern (s);
        check (pass, "Sequencer: right-click a light solos the channel (" + s0 + " -> " + s1 + "), again = all on (" + s2 + "), undo (" + s3 + ")",
               s1 == "0100" && muted && s2 == "1111" && s3 == "1111");
    }

    void sampleDropped (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        SequencerPanel panel (s);
        panel.setSize (1200, 400);
        pump (100);

        const auto f = writeTone ("tolva_replace_test.wav", 1, 0.3, 0.5f);
        // Marks the row before the drop, to show later that replacing the sample keeps the steps.
        s.getSequences().setStep (1, 5, true);
        // The list is a live view of the model while n is a copy, so n still holds the old count
        // after a drop.
        const auto& channels = s.getModel().channels;
        const auto n = channels.size();

        // Stays at -1 if no height belongs to row 1; found is then false and the check fails.
        juce::Point<int> at { -1, -1 };
        // Looks down the panel at x = 400 in steps of 2 px for the first height that belongs to
        // row 1, then goes 6 px further so that the drop lands inside the row and not on its edge.
        // This way the row heights aren't written into the test.
        for (int y = 0; y < panel.getHeight(); y += 2)
            if (panel.sampleRowAt ({ 400, y }) == 1)
            {
                at = { 400, y + 6 };
                break;
            }
        const bool found = at.x >= 0;
        const juce::String description ("tolva-file:" + f.getFullPathName());
        // Hands the drop straight to the panel, with no source component and no real drag.
        panel.itemDropped ({ description, nullptr, at });
        // Worked out before the second drop, which adds a channel and would make the comparison
        // with n false.
        const bool replaced = channels.size() == n && channels[1].sample == f.getFullPathName() && s.getModel().isStepSet (1, 5)
                              && channels[1].name == f.getFileNameWithoutExtension();
        // 4 px above the panel's bottom edge, taken to be below the last row.
        panel.itemDropped ({ description, nullptr, { 400, panel.getHeight() - 4 } });
        check (pass, "Sequencer: a sample dropped on a sample row replaces it (steps kept); below the rows it's a new row",
               found && replaced && channels.size() == n + 1,
               juce::String (found ? "" : "no row ") + (replaced ? "" : "not replaced ") + juce::String ((int) channels.size()) + " channels");
    }

    void bottomEdge (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        TracksPanel view (s);
        view.setSize (1400, 600);
        const auto area = view.getLanesArea();
        juce::String result;
        // Three tools at two places each give six heights. The first x is 60 px left of the lanes,
        // on the header; the second is in the middle of the lanes.
        for (int tool : { 0, 1, 2 })
            for (int x : { area.getX() - 60, area.getX() + area.getWidth() / 2 })
            {
                view.selectTool (tool);
                // Set again in each round, because a drag on the header changes it and the next
                // round must start from 54.
                s.getLanes().setLaneHeight (1, 54);
                // With Tracks 0 and 1 both 54 px high, Track 1 ends at 108, so 107 is its last row
                // of pixels.
                const auto y = (float) (area.getY() + 107);
                // 30 px down: a drag that takes hold makes the height 54 + 30 = 84, one that
                // doesn't leaves it at 54.
                const juce::Point<float> down { (float) x, y }, to { (float) x, y + 30.0f };
                // Press, drag and release are the phases 0, 1 and 2; the release has no button
                // down.
                mouseAction (view, down, leftButton, 0, down);
                mouseAction (view, to, leftButton, 1, down);
                mouseAction (view, to, 0, 2, down);
                result << s.getModel().lanes[1].height << " ";
            }
        result = result.trim();
        check (pass, "A Track's bottom edge drags its height on its header only, with every tool; across the Track the line is just grid (" + result + ")",
               result == "84 54 84 54 84 54");
    }

    void pointTool (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        TracksPanel view (s);
        view.setSize (1400, 600);
        // Noted so that the view gets its tool back at the end.
        const int noted = view.getTool();
        const auto& blocks = s.getModel().placements;
        // The count expected once the block below is added; neither click may change it.
        const auto count = blocks.size() + 1;
        appendPlacement (s, 0, 0, 4.0, 4.0);
        s.getChannels().refreshAllChannels();
        view.selectTool (0);
        const auto r = view.getMidiBlockBounds (blocks.back());

        // 200 px to the right of the block at the same height, so on the same Track but off the
        // block.
        const juce::Point<float> empty { r.getRight() + 200.0f, r.getCentreY() };
        mouseAction (view, empty, leftButton, 0, empty);
        mouseAction (view, empty, 0, 2, empty);
        const auto afterClick = blocks.size();

        mouseAction (view, r.getCentre(), rightButton, 0, r.getCentre());
        mouseAction (view, r.getCentre(), 0, 2, r.getCentre());
        const auto afterRight = blocks.size();

        // The drag starts 20 px left of the block, so it draws a box and doesn't pick the block
        // up. It ends 20 px past the right edge and stays 2 px inside top and bottom, on that one
        // Track.
        const juce::Point<float> from { r.getX() - 20.0f, r.getY() + 2.0f }, to { r.getRight() + 20.0f, r.getBottom() - 2.0f };
        mouseAction (view, from, leftButton, 0, from);
        mouseAction (view, to, leftButton, 1, from);
        mouseAction (view, to, 0, 2, from);
        const int selected = view.getNumSelectedItems();
        // At least one and not exactly one, as the box may reach other blocks on that Track.
        check (pass, "Point tool: a click on an empty place places nothing, a right-click on a block doesn't delete it, a drag selects ("
                         + juce::String (selected) + " in the box)",
               afterClick == count && afterRight == count && selected >= 1);

        // Removes the last placement, which is the block added above as long as the clicks placed
        // and deleted nothing.
        s.applyEdit ({}, [] (SessionModel& m) { if (! m.placements.empty()) m.placements.pop_back(); });
        s.getChannels().refreshAllChannels();
        view.selectTool (noted);
    }
}

std::unique_ptr<Session> makeLongNameProject (engine::Engine& engine)
{
    // Built on the drum starter project; the caller owns the Session. Everything is changed in a
    // single edit, and the channels are refreshed only once the model is complete.
    auto session = newDrumStarterProject (engine);
    auto& s = *session;
    s.applyEdit ({}, [] (SessionModel& m)
    {
        SessionNotes::notesIn (m, 0).clear();
        SessionNotes::notesIn (m, 1).clear();
        auto& hat = m.getControllerLane (m.currentSequence, 2, 11);
        hat.clear();
        // 65 points a quarter beat apart cover beats 0 to 16. The values swing 60 around 64, so
        // they stay within 4 to 124 and inside the MIDI range of 0 to 127; at i = 5 the curve
        // gives 123.85, rounded to 124.
        for (int i = 0; i < 65; ++i)
            hat.push_back ({ 0.25 * i, (int) std::nearbyint (60.0 * std::sin (0.3 * i) + 64.0) });
        m.getControllerLane (m.currentSequence, 3, 1) = { { 0.0, 20 }, { 8.0, 110 }, { 15.0, 40 } };

        SessionRecords::Placement block;
        block.seq = m.currentSequence;
        // As long as the curve above, whose last point is at 0.25 * 64 = 16 beats.
        block.length = 16.0;
        m.placements.push_back (block);
        // The height that gives a long name room for more than one line.
        m.lanes[0].height = 140;
    });
    s.getChannels().refreshAllChannels();
    s.getChannels().refreshChannel (2);
    return session;
}

void sequencerGestures (bool& pass, engine::Engine& engine)
{
    // The parts share only the engine and the pass flag. Each makes its own Session, so one can be
    // moved or left out without upsetting the others.
    longSequenceDraws (pass, engine);
    longTrackNameAndMutes (pass, engine);
    fillEveryTwoSteps (pass, engine);
    lightSolo (pass, engine);
    sampleDropped (pass, engine);
    bottomEdge (pass, engine);
    pointTool (pass, engine);
}
} // namespace FeatureTests::actionsPhases
