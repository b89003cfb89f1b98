// The Sequencer's MIDI control channels: one plays the instruments whose MIDI
// IN is its port, is shown right under the one it plays, in its colour, and
// moves with it in the rack; "Add MIDI control" plays the selected instrument
// (giving it a free MIDI IN and each control a free MIDI channel). Besides:
// soloing or muting a Track isolates or silences its Sequence blocks, and the
// surround panner window opens over the Mixer window wherever that stands.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/UiDriving.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionMidiControl.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/mixer/SurroundPanner.h"
#include "ui/timeline/SequencerPanel.h"

#include <cmath>
#include <set>

namespace FeatureTests::actionsPhases
{
namespace
{
    // Checks how a control finds its instrument through matching port and MIDI IN numbers, and
    // what follows from that link in the display, the colours and the rack order. Two numberings
    // are in play: a channel's index in the model, which these checks use to name it, and its
    // place on screen or in the rack, which can change while the index stays. New channels are
    // added at the end of the model, so this helper finds the one just made. Every check starts
    // from a Session of its own.
    int lastChannel (const Session& s)      { return (int) s.getModel().channels.size() - 1; }
    // An index outside the channels gives a default Colour instead of a read past the end.
    juce::Colour colourOf (const Session& s, int c)
    {
        const auto& channels = s.getModel().channels;
        return juce::isPositiveAndBelow (c, (int) channels.size()) ? channels[(size_t) c].colour : juce::Colour();
    }

    void whereAControlIsShown (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        SequencerPanel panel (s);
        panel.setSize (1200, 600);
        auto& controls = s.getMidiControl();

        const int n = (int) s.getModel().channels.size();
        // Channel 0 now listens on port 1 and channel 1 on port 2. The port given to a control,
        // the first argument below, decides which of them it plays.
        s.getChannels().setChannelMidiIn (0, 1);
        s.getChannels().setChannelMidiIn (1, 2);
        controls.addMidiControlChannel (2, 1);
        const int c = lastChannel (s);
        // In the model the control comes last, at index n, while the panel must show it directly
        // below channel 1.
        check (pass, "MIDI control: under the instrument it plays",
               c == n && panelOrderIndex (panel, c) == panelOrderIndex (panel, 1) + 1, panelOrderText (panel));
        // The second half matters: if channels 0 and 1 had the same colour, a match would not tell
        // which one the control took it from.
        check (pass, "...in that instrument's colour", colourOf (s, c) == colourOf (s, 1) && colourOf (s, 1) != colourOf (s, 0));

        controls.addMidiControlChannel (9, 1);
        const int idle = lastChannel (s);
        check (pass, "...one that plays nothing gets a colour of its own",
               idle != c && colourOf (s, idle) != colourOf (s, 1) && colourOf (s, idle) != colourOf (s, 0));
        // The idle control has the highest index, so deleting it leaves c pointing at the first
        // control.
        s.getChannels().deleteChannel (idle);

        controls.setMidiControlPort (c, 1);
        check (pass, "...connected to another: it moves under that one",
               panelOrderIndex (panel, c) == panelOrderIndex (panel, 0) + 1, panelOrderText (panel));
        // Port 9 leads to no instrument, so the control has nothing to stand under. It was last in
        // the model and must now be shown last, at place channels - 1.
        controls.setMidiControlPort (c, 9);
        const int channels = (int) s.getModel().channels.size();
        check (pass, "...not connected: it stays where it is (last)", panelOrderIndex (panel, c) == channels - 1, panelOrderText (panel));
        check (pass, "...every channel shown once", (int) panel.getChannelDisplayOrder().size() == channels);
    }

    void keyBindingAddsAControl (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        SequencerPanel panel (s);
        panel.setSize (1200, 600);
        s.getChannels().setChannelMidiIn (2, 5);
        s.getChannels().selectChannel (2);
        // A copy of the count, taken before the control is added; the check compares the grown
        // list with it.
        const auto n = s.getModel().channels.size();
        panel.addMidiControl (true);
        const auto& channels = s.getModel().channels;
        // The count is tested before back() is used, and the last part follows the new control's
        // port to channel 2, the one selected above.
        check (pass, "key bind Add MIDI control: a new control, playing the selected instrument",
               channels.size() == n + 1 && channels.back().control && s.getModel().findControlledChannel (lastChannel (s)) == 2);
    }

    void trackMuteAndSoloWithBlocks (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        s.getTransport().setPlayMode (PlayMode::arrangement);
        // Three blocks of equal length, one on each of lanes 0 to 2, starting at beats 0, 4 and 8.
        // They differ in lane and start only, so each should add the same number of clips, which
        // the ratios below depend on.
        s.applyEdit ({}, [] (SessionModel& m)
        {
            m.placements.clear();
            for (int i = 0; i < 3; ++i)
            {
                SessionRecords::Placement block;
                block.lane = i;
                block.start = 4.0 * i;
                block.length = 4.0;
                m.placements.push_back (block);
            }
        });
        s.getChannels().refreshAllChannels();

        const int all = midiClipCount (s);
        s.getLanes().setLaneSolo (0, true);
        const int solo = midiClipCount (s);
        // Solo goes off before the mute goes on, so that the next count shows the mute alone.
        s.getLanes().setLaneSolo (0, false);
        s.getLanes().setLaneMute (1, true);
        const int muted = midiClipCount (s);
        s.getLanes().setLaneMute (1, false);
        SelfTest::printLine ("lane mute/solo with blocks: all " + juce::String (all) + ", solo " + juce::String (solo) + ", one muted "
                             + juce::String (muted));
        // Ratios, as the clips per block aren't fixed here. With 4 per block all is 12, solo 4 and
        // one muted 8: 3 * 4 = 12 and 3 * 8 = 2 * 12. Multiplying avoids rounding, and all > 0
        // stops three empty counts from passing.
        check (pass, "Track solo: only its blocks play", all > 0 && 3 * solo == all);
        check (pass, "Track mute: its blocks are silent", 3 * muted == 2 * all);
        check (pass, "...back: all play", midiClipCount (s) == all);
    }

    void addFiveControls (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        SequencerPanel panel (s);
        panel.setSize (1200, 600);
        const auto& model = s.getModel();
        // Takes port 4, so that the port given to the selected instrument has one it must avoid.
        s.getChannels().setChannelMidiIn (1, 4);
        int sel = -1;
        // There is no break, so the last match wins: an instrument other than channel 1 that has
        // no MIDI IN yet. With no match sel stays -1.
        for (int i = 0; i < (int) model.channels.size(); ++i)
            if (i != 1 && ! model.channels[(size_t) i].control && model.channels[(size_t) i].midiIn == 0)
                sel = i;
        s.getChannels().selectChannel (sel);
        const int n = (int) model.channels.size();
        for (int i = 0; i < 5; ++i)
            panel.addMidiControl (false);

        bool all = true;
        // A set drops duplicates, so two controls sharing a MIDI channel would leave fewer than
        // five numbers and fail the comparison.
        std::set<int> midiChannels;
        // The new controls start at index n, the count before they were added.
        for (int c = n; c < (int) model.channels.size(); ++c)
        {
            all = all && model.channels[(size_t) c].control && model.findControlledChannel (c) == sel;
            midiChannels.insert (model.channels[(size_t) c].controlChannel);
        }
        // A sel outside the old channels gives -1, which fails the check for a MIDI IN above 0.
        const int midiIn = juce::isPositiveAndBelow (sel, n) ? model.channels[(size_t) sel].midiIn : -1;
        check (pass, "Add MIDI control x5: five new controls", (int) model.channels.size() == n + 5);
        check (pass, "...all play the selected instrument", all);
        check (pass, "...it got a free MIDI IN (not 4)", midiIn > 0 && midiIn != 4, juce::String (midiIn));
        check (pass, "...on MIDI channels 1-5", midiChannels == std::set<int> { 1, 2, 3, 4, 5 });
        check (pass, "...the instrument stays selected", s.getSelection().selectedChannel == sel);

        // Index n + 2 is the third of the five controls. Adding from there must look through it to
        // the instrument it plays, and leave the control selected.
        s.getChannels().selectChannel (n + 2);
        panel.addMidiControl (false);
        check (pass, "...with one of its controls selected: still that instrument",
               model.findControlledChannel (lastChannel (s)) == sel && s.getSelection().selectedChannel == n + 2);
    }

    void surroundPannerWindow (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        while (s.getModel().inserts.size() < 2)
            s.getInserts().addInsert();
        s.getInserts().setInsertFormat (0, 6);

        auto window = std::make_unique<juce::DocumentWindow> ("Mixer", juce::Colours::black, 0);
        auto* mixer = new MixerComponent (s);
        // The window owns the mixer from here on, so the plain pointer is good only until the
        // content is cleared.
        window->setContentOwned (mixer, false);
        window->addToDesktop();
        window->setBounds (420, 260, 900, 600);
        window->setVisible (true);

        // Distance between the two centres on the screen. The panner is looked up again at every
        // call, and a missing one gives 9999, far over the limit of 4.
        const auto distance = [&]
        {
            auto* panner = mixer->findSurroundPanner (1);
            if (panner == nullptr)
                return 9999;
            return (int) panner->getScreenBounds().getCentre().getDistanceFrom (window->getScreenBounds().getCentre());
        };
        mixer->openSurroundPanner (1);
        auto* panner = mixer->findSurroundPanner (1);
        const int first = distance();
        check (pass, "surround panner: opens over the Mixer window", panner != nullptr && panner->isVisible() && first < 4, juce::String (first));

        // The window's centre goes from (870, 560) to (510, 340), about 422 px, so a panner left
        // at the old place can't pass.
        window->setBounds (60, 40, 900, 600);
        mixer->openSurroundPanner (1);
        const int again = distance();
        check (pass, "...opened again after the Mixer moved: over it again", again < 4, juce::String (again));

        // The mixer is deleted first, then its window, both while the Session they show is still
        // there.
        window->clearContentComponent();
        window.reset();
    }

    void newControlValues (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        s.getMidiControl().addMidiControlChannel (1, 1);
        auto* plugin = dynamic_cast<TolvaMidiControlPlugin*> (s.findMidiControlPlugin (lastChannel (s)));
        juce::String text;
        // Without the plugin the text stays empty and the check fails on it.
        if (plugin != nullptr)
            for (int i = 0; i < 5; ++i)
                text << juce::roundToInt (plugin->getControlParameter (i).getCurrentValue()) << " ";
        check (pass, "new MIDI control: 100 100 0 0 0", text.trim() == "100 100 0 0 0", text);
    }

    void movingChannelsInTheRack (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        const int n = (int) s.getModel().channels.size();
        s.getChannels().setChannelMidiIn (1, 2);
        s.getMidiControl().addMidiControlChannel (2, 1);

        // The order lists model indexes from top to bottom, so channel 1 is still called 1 after
        // it has moved, and its control is 4 throughout.
        const auto order = [&s] { return channelOrderText (s); };
        // Runs one action and checks both its result and the order it leaves. The steps build on
        // each other: each expected order is the starting point of the next.
        const auto step = [&] (const juce::String& label, std::function<bool()> act, bool wanted, const juce::String& expected, bool detailed)
        {
            const auto before = order();
            const bool result = act == nullptr || act();
            check (pass, label, result == wanted && order() == expected, detailed ? before : juce::String());
        };
        // Gives back the move as a function, so that step can note the order before it happens.
        // Channel and direction are copied because they are used after this call has returned.
        const auto move = [&s] (int channel, int direction) { return [&s, channel, direction] { return s.getChannels().moveChannel (channel, direction); }; };

        check (pass, "rack: the control under its instrument", n == 4 && order() == "0,1,4,2,3", order());
        step ("Alt + Down: the instrument moves, its control with it", move (1, 1), true, "0,2,1,4,3", true);
        step ("...again", move (1, 1), true, "0,2,3,1,4", true);
        step ("...at the bottom: no move", move (1, 1), false, "0,2,3,1,4", true);
        {
            const bool moved = s.getChannels().moveChannel (0, -1);
            check (pass, "Alt + Up on the first: no move", ! moved);
        }
        // From 0,2,3,1,4 a single place down would put 3 between instrument 1 and its control 4.
        // It has to pass the pair, giving 0,2,1,4,3.
        step ("Alt + Down on another channel: it jumps past the instrument and its control", move (3, 1), true, "0,2,1,4,3", true);
        step ("...undo", [&s] { s.undo(); return true; }, true, "0,2,3,1,4", true);
        // The second control becomes channel 5 and goes below the first, still directly under
        // channel 1.
        step ("two controls: both under it", [&s] { s.getMidiControl().addMidiControlChannel (2, 2); return true; }, true, "0,2,3,1,4,5", true);
        step ("a control moves among its instrument's controls", move (5, -1), true, "0,2,3,1,5,4", true);
        // Channel 1 passes 3 with both controls behind it, and they keep the order 5, 4 from the
        // step before.
        step ("...and the instrument still takes both", move (1, -1), true, "0,2,1,5,4,3", true);
    }
}

void midiControls (bool& pass, engine::Engine& engine)
{
    whereAControlIsShown (pass, engine);
    keyBindingAddsAControl (pass, engine);
    trackMuteAndSoloWithBlocks (pass, engine);
    addFiveControls (pass, engine);
    surroundPannerWindow (pass, engine);
    newControlValues (pass, engine);
    movingChannelsInTheRack (pass, engine);
}
} // namespace FeatureTests::actionsPhases
