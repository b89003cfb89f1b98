// The main window's actions: what each row of the action table runs. Every
// body reads the current Session when it runs (never one captured at
// registration), so the actions follow a replaced project. Actions that need
// a selection, a panel or a window that is not there do nothing.

#include "ui/main/ActionTable.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MetronomePreview.h"
#include "ui/main/StandIns.h"
#include "ui/main/TopBar.h"
#include "ui/main/TransportSteps.h"
#include "ui/editors/PianoRoll.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/timeline/TracksPanel.h"

#include "platform/DesktopOpener.h"
#include "session/Session.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionSystemSound.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "engine/model/Engine.h"

#include <cmath>

namespace
{
// The piano roll that tool keys go to: its window is showing and is the
// active window, holds the keyboard focus or has the mouse over it (or the
// main component says to treat it as active); null otherwise.
PianoRoll* pianoRollTakingKeys (MainComponent& main)
{
    // The tool actions ask this at each press, so the answer follows the window the user is
    // working in at that moment. A window that exists but is hidden counts as absent.
    auto* window = main.getPianoRollWindow();
    if (window == nullptr || ! window->isVisible())
        return nullptr;
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // isParentOf() finds children at any depth but is false for the window itself, so focus on the
    // window needs its own comparison.
    const bool hasFocus = focused != nullptr && (focused == window || window->isParentOf (focused));
    // The true makes isMouseOver() count child components as well. Without it the mouse over the
    // window's content would not count, only over the window's own bare area.
    if (! window->isActiveWindow() && ! hasFocus && ! window->isMouseOver (true) && ! main.treatPianoRollAsActive)
        return nullptr;
    // Content of another type also gives null here, and the callers then go on to the Tracks
    // panel.
    return dynamic_cast<PianoRoll*> (window->getContentComponent());
}

// The piano roll's tool for a tool action (0 Point .. 6 Mute); Slide has none.
int pianoRollToolFor (int action)
{
    // The piano roll's numbers close the gap left by action 4, so later tools move down by one:
    // action 3 gives 3, 4 gives -1, 5 gives 4 and 6 gives 5. The range test below keeps an index
    // such as 7 from reading past the table; it gives -1 too.
    constexpr int tools[] = { 0, 1, 2, 3, -1, 4, 5 };
    return juce::isPositiveAndBelow (action, 7) ? tools[action] : -1;
}

// Runs `body` with the current Session when there is one.
template <typename Body>
KeyBindings::Run withSession (MainComponent& main, Body body)
{
    // The returned function is stored in the key table and may be called after the component is
    // gone. A SafePointer turns null when its component is deleted, where a plain reference would
    // dangle.
    juce::Component::SafePointer<MainComponent> safe (&main);
    return [safe, body]
    {
        if (safe != nullptr)
            if (auto* session = safe->getSession())
                body (*session);
    };
}

// Runs `body` with the main component itself. Unlike withSession(), it promises no open Session,
// so a body that needs one has to test getSession() on its own.
template <typename Body>
KeyBindings::Run withMain (MainComponent& main, Body body)
{
    juce::Component::SafePointer<MainComponent> safe (&main);
    return [safe, body]
    {
        if (safe != nullptr)
            body (*safe);
    };
}

// Runs `body` on the Tracks panel when there is one.
template <typename Body>
KeyBindings::Run withTracks (MainComponent& main, Body body)
{
    juce::Component::SafePointer<MainComponent> safe (&main);
    return [safe, body]
    {
        // The cast gives null both for a missing panel and for a component of another type, so one
        // test covers the two cases. The panel is looked up at each run and never stored.
        if (safe != nullptr)
            if (auto* tracks = dynamic_cast<TracksPanel*> (safe->getTracksPanel()))
                body (*tracks);
    };
}

// Runs `body` on the Sequencer panel when there is one.
template <typename Body>
KeyBindings::Run withSequencer (MainComponent& main, Body body)
{
    juce::Component::SafePointer<MainComponent> safe (&main);
    return [safe, body]
    {
        if (safe != nullptr)
            if (auto* sequencer = dynamic_cast<SequencerPanel*> (safe->getSequencerPanel()))
                body (*sequencer);
    };
}

// Steps the transport in seconds from where it is now; a negative value goes back. No limit is
// applied here: from 0.4 s a step of -1.0 passes -0.6 on to setPositionSeconds().
void moveTransportBy (Session& s, double seconds)
{
    s.getTransport().setPositionSeconds (s.getTransport().getPositionSeconds() + seconds);
}

// The channel one after (direction +1) or before (-1) the selected one in
// display order 0..n-1, wrapping.
void selectAdjacentChannel (Session& s, int direction)
{
    const int count = (int) s.getModel().channels.size();
    if (count <= 0)
        return;
    const int selected = s.getSelection().selectedChannel;
    // With no valid selection the step starts from channel 0, so with several channels the next
    // one is channel 1 and the previous one is the last.
    const int from = selected >= 0 && selected < count ? selected : 0;
    // In C++ the remainder of a negative number is negative, hence the second addition. With 4
    // channels, going back from 0 gives -1 % 4 = -1, then (-1 + 4) % 4 = 3; going on from 3 gives
    // 4 % 4 = 0, then (0 + 4) % 4 = 0.
    s.getChannels().selectChannel (((from + direction) % count + count) % count);
}
} // namespace

// Works in steps whose order matters. The bodies are first gathered by id, then each row of
// ActionTable is added to keyBindings with its body, and only then can the tools look up their
// rows and put their own functions in. load() comes after the whole table is built. A body whose
// id matches no row is dropped with the local map, so a new action needs both a row and a body
// with exactly the same id.
void MainComponent::registerActions()
{
    using Run = KeyBindings::Run;
    auto& main = *this;
    std::map<juce::String, Run> bodies;

    // --- transport ------------------------------------------------------------
    bodies["play"] = withSession (main, [] (Session& s) { s.getTransport().togglePlayback(); });
    bodies["stopHere"] = withSession (main, [] (Session& s) { s.stopHere(); });
    bodies["stop"] = withSession (main, [] (Session& s) { s.getTransport().stop(); });
    // Goes through MainComponent::record() rather than straight to the Session, because that is
    // where a running recording is stopped and where the user is told why nothing can be recorded.
    bodies["record"] = withMain (main, [] (MainComponent& m) { m.record(); });
    bodies["start"] = withSession (main, [] (Session& s) { s.getTransport().setPlayheadBeats (0.0); });
    bodies["end"] = withSession (main, [] (Session& s) { s.getTransport().setPlayheadBeats (s.getModel().getSongLengthBeats()); });
    bodies["barBack"] = withSession (main, [] (Session& s)
    {
        s.getTransport().setPlayheadBeats (TransportSteps::barBack (s.getPlayheadBeats(), s.getModel().beatsPerBar));
    });
    bodies["barNext"] = withSession (main, [] (Session& s)
    {
        s.getTransport().setPlayheadBeats (TransportSteps::barNext (s.getPlayheadBeats(), s.getModel().beatsPerBar));
    });
    bodies["beatBack"] = withSession (main, [] (Session& s) { s.getTransport().setPlayheadBeats (TransportSteps::beatBack (s.getPlayheadBeats())); });
    bodies["beatNext"] = withSession (main, [] (Session& s) { s.getTransport().setPlayheadBeats (TransportSteps::beatNext (s.getPlayheadBeats())); });
    bodies["loop"] = withSession (main, [] (Session& s) { s.getTransport().setLoopEnabled (! s.getPlayback().loopEnabled); });
    bodies["metronome"] = withSession (main, [] (Session& s)
    {
        s.getMetronome().setClickEnabled (! s.getMetronome().isClickEnabled());
    });
    // The state is read through a static function, so it does not belong to the one Session that
    // is passed in.
    bodies["preCount"] = withSession (main, [] (Session& s) { s.getRecording().setPrecountEnabled (! SessionRecording::isPrecountEnabled()); });
    // Builds a toggle for one of the recording options, chosen by a pointer to a bool member.
    // Taking `main` by reference is enough here, since this helper is used only during
    // registration; the function it returns holds the SafePointer made by withSession().
    auto recordSwitch = [&main] (bool SessionRecording::* flag)
    {
        return withSession (main, [flag] (Session& s)
        {
            auto& options = s.getRecording();
            options.*flag = ! (options.*flag);
            // The flag is a plain data member, so writing it tells nobody. The change message has
            // to be sent by hand for the Session's listeners to hear of the new value.
            s.sendChangeMessage();
        });
    };
    bodies["recAudio"] = recordSwitch (&SessionRecording::recordAudio);
    bodies["recMidi"] = recordSwitch (&SessionRecording::recordMidi);
    bodies["recAutomation"] = recordSwitch (&SessionRecording::recordAutomation);
    // Pattern mode goes to arrangement, and whatever else is set goes to pattern.
    bodies["mode"] = withSession (main, [] (Session& s) { s.getTransport().setPlayMode (s.getTransport().getPlayMode() == PlayMode::pattern ? PlayMode::arrangement : PlayMode::pattern); });
    bodies["panic"] = withSession (main, [] (Session& s) { s.getTransport().panic(); });
    bodies["playFromStart"] = withSession (main, [] (Session& s)
    {
        // The transport is halted first because togglePlayback() flips the state: on a transport
        // that is already playing it would not start playback. The playhead is then put at beat 0
        // before the start.
        s.stopHere();
        s.getTransport().setPlayheadBeats (0.0);
        s.getTransport().togglePlayback();
    });
    bodies["secondBack"] = withSession (main, [] (Session& s) { moveTransportBy (s, -1.0); });
    bodies["secondNext"] = withSession (main, [] (Session& s) { moveTransportBy (s, 1.0); });
    // One frame lasts 1 / fps seconds, so 25 fps gives a step of 0.04 s. The lower limit of 1
    // keeps an fps of 0 from dividing by zero; the step is then one second.
    bodies["frameBack"] = withSession (main, [] (Session& s) { moveTransportBy (s, -1.0 / std::max (1.0, s.getModel().video.fps)); });
    bodies["frameNext"] = withSession (main, [] (Session& s) { moveTransportBy (s, 1.0 / std::max (1.0, s.getModel().video.fps)); });
    bodies["cutBack"] = withSession (main, [] (Session& s)
    {
        s.getTransport().setPositionSeconds (TransportSteps::previousCut (s.getModel().video, s.getTransport().getPositionSeconds()));
    });
    bodies["cutNext"] = withSession (main, [] (Session& s)
    {
        // Unlike previousCut(), nextCut() may return no position, as its result is tested before
        // use. The playhead then stays where it is.
        if (auto to = TransportSteps::nextCut (s.getModel().video, s.getTransport().getPositionSeconds()))
            s.getTransport().setPositionSeconds (*to);
    });
    bodies["loopStart"] = withSession (main, [] (Session& s) { s.getTransport().setPositionSeconds (s.getTransport().getLoopRangeSeconds().getStart()); });
    bodies["loopEnd"] = withSession (main, [] (Session& s) { s.getTransport().setPositionSeconds (s.getTransport().getLoopRangeSeconds().getEnd()); });
    bodies["clearLoop"] = withSession (main, [] (Session& s) { s.getTransport().clearLoopRange(); });
    bodies["tempoUp"] = withSession (main, [] (Session& s) { s.getTempo().setTempo (TransportSteps::tempoStep (s.getTempo().getBpm(), +1)); });
    bodies["tempoDown"] = withSession (main, [] (Session& s) { s.getTempo().setTempo (TransportSteps::tempoStep (s.getTempo().getBpm(), -1)); });
    // The time is read as the action runs, in milliseconds with a fraction, so the gap between two
    // taps is measured from the presses themselves.
    bodies["tapTempo"] = withMain (main, [] (MainComponent& m) { m.tapTempoNow (juce::Time::getMillisecondCounterHiRes()); });
    bodies["tapTempoWindow"] = withMain (main, [] (MainComponent& m) { if (auto* bar = m.getTopBar()) bar->showTapTempo(); });
    bodies["seqMode"] = withSession (main, [] (Session& s) { s.getTransport().setPlayMode (PlayMode::pattern); });
    bodies["tracksMode"] = withSession (main, [] (Session& s) { s.getTransport().setPlayMode (PlayMode::arrangement); });

    // --- file -------------------------------------------------------------------
    auto project = [&main] (std::function<void (const ProjectCommands&)> call)
    {
        // projectCommands is read from the component at each run, so commands that are set or
        // changed after registration are still the ones called.
        return withMain (main, [call] (MainComponent& m) { call (m.projectCommands); });
    };
    // A command that has not been set tests false and the action then does nothing; calling it
    // without the test would call an empty function. The same holds for the other commands below.
    bodies["new"] = project ([] (const ProjectCommands& p) { if (p.showWelcome) p.showWelcome(); });
    bodies["open"] = project ([] (const ProjectCommands& p) { if (p.openProject) p.openProject(); });
    // Save and Save As share one command and differ only in the flag: false here, true for Save
    // As.
    bodies["save"] = project ([] (const ProjectCommands& p) { if (p.save) p.save (false); });
    bodies["saveAs"] = project ([] (const ProjectCommands& p) { if (p.save) p.save (true); });
    bodies["saveTemplate"] = project ([] (const ProjectCommands& p) { if (p.saveAsTemplate) p.saveAsTemplate(); });
    bodies["render"] = project ([] (const ProjectCommands& p) { if (p.showRender) p.showRender(); });
    bodies["quit"] = project ([] (const ProjectCommands& p) { if (p.quit) p.quit(); });
    bodies["importReaper"] = project ([] (const ProjectCommands& p) { if (p.importReaper) p.importReaper(); });
    bodies["importTimeline"] = project ([] (const ProjectCommands& p) { if (p.importTimeline) p.importTimeline(); });
    bodies["importMidi"] = project ([] (const ProjectCommands& p) { if (p.importMidiFile) p.importMidiFile(); });
    bodies["importAudio"] = project ([] (const ProjectCommands& p) { if (p.importAudio) p.importAudio(); });
    bodies["plugins"] = project ([] (const ProjectCommands& p) { if (p.showPluginScanner) p.showPluginScanner(); });
    bodies["templatesFolder"] = withMain (main, [] (MainComponent& m) { m.openTemplatesFolder(); });

    // --- edit -------------------------------------------------------------------
    bodies["undo"] = withSession (main, [] (Session& s) { s.undo(); });
    bodies["redo"] = withSession (main, [] (Session& s) { s.redo(); });
    bodies["moveChannelUp"] = withSession (main, [] (Session& s) { s.getChannels().moveChannel (s.getSelection().selectedChannel, -1); });
    bodies["moveChannelDown"] = withSession (main, [] (Session& s) { s.getChannels().moveChannel (s.getSelection().selectedChannel, +1); });
    bodies["nextChannel"] = withSession (main, [] (Session& s) { selectAdjacentChannel (s, +1); });
    bodies["prevChannel"] = withSession (main, [] (Session& s) { selectAdjacentChannel (s, -1); });
    bodies["channelOnOff"] = withSession (main, [] (Session& s)
    {
        const int channel = s.getSelection().selectedChannel;
        // The selection is only an index and may be -1 or past the end, so it is checked before it
        // is used to read the channel. Casting the size to int keeps the comparison signed.
        if (channel >= 0 && channel < (int) s.getModel().channels.size())
            s.getChannels().setChannelEnabled (channel, ! s.getModel().channels[(size_t) channel].enabled);
    });
    // Asks the user first, because the deletion can't be undone; the channel goes only once the
    // answer has come in.
    bodies["deleteChannel"] = withMain (main, [] (MainComponent& m) { m.askToDeleteSelectedChannel(); });

    // Selects the index just past the last sequence: with sequences 0 to 2 it asks for 3. This
    // relies on selectSequence() taking an index that has no sequence yet.
    bodies["newSequence"] = withSession (main, [] (Session& s) { s.getSequences().selectSequence ((int) s.getModel().sequences.size()); });
    bodies["nextSequence"] = withSession (main, [] (Session& s)
    {
        const int count = (int) s.getModel().sequences.size();
        // The test keeps the remainder from being taken by zero when there are no sequences. After
        // the last one the selection wraps: with 3, (2 + 1) % 3 = 0.
        if (count > 0)
            s.getSequences().selectSequence ((s.getModel().currentSequence + 1) % count);
    });
    bodies["prevSequence"] = withSession (main, [] (Session& s)
    {
        const int count = (int) s.getModel().sequences.size();
        // The count is added before the remainder so that the value can't go negative: with 3
        // sequences at index 0, (0 + 3 - 1) % 3 = 2, the last one.
        if (count > 0)
            s.getSequences().selectSequence ((s.getModel().currentSequence + count - 1) % count);
    });

    // --- the Tracks panel's commands --------------------------------------------
    bodies["deleteSelected"] = withTracks (main, [] (TracksPanel& t) { t.deleteSelected(); });
    bodies["selectAll"] = withTracks (main, [] (TracksPanel& t) { t.selectAll(); });
    bodies["deselect"] = withTracks (main, [] (TracksPanel& t) { t.clearSelection(); });
    bodies["split"] = withTracks (main, [] (TracksPanel& t) { t.splitAtPlayhead(); });
    bodies["duplicate"] = withTracks (main, [] (TracksPanel& t) { t.duplicateSelected(); });
    bodies["muteSelected"] = withTracks (main, [] (TracksPanel& t) { t.muteSelected(); });
    bodies["reverseSelected"] = withTracks (main, [] (TracksPanel& t) { t.reverseSelected(); });
    bodies["makeUnique"] = withTracks (main, [] (TracksPanel& t) { t.makeUniqueSelected(); });
    bodies["consolidate"] = withTracks (main, [] (TracksPanel& t) { t.consolidateSelected(); });
    bodies["ripple"] = withTracks (main, [] (TracksPanel& t) { t.cycleRippleMode(); });
    bodies["snap"] = withTracks (main, [] (TracksPanel& t) { t.toggleMagnet(); });
    bodies["addMarker"] = withTracks (main, [] (TracksPanel& t)
    {
        auto& s = t.getSession();
        s.getMarkers().addMarker (s.getTransport().getPositionSeconds(), {});
    });
    bodies["addRegion"] = withTracks (main, [] (TracksPanel& t) { t.addRegionFromLoop(); });
    bodies["nextMarker"] = withTracks (main, [] (TracksPanel& t) { t.goToAdjacentMarker (+1); });
    bodies["prevMarker"] = withTracks (main, [] (TracksPanel& t) { t.goToAdjacentMarker (-1); });
    bodies["copy"] = withTracks (main, [] (TracksPanel& t) { t.copySelected(); });
    bodies["cut"] = withTracks (main, [] (TracksPanel& t) { t.cutSelected(); });
    bodies["paste"] = withTracks (main, [] (TracksPanel& t) { t.pasteAtPlayhead(); });
    bodies["zoomIn"] = withTracks (main, [] (TracksPanel& t) { t.zoomBy (1.5); });
    // The two zoom factors are reciprocals, 1.5 x 2/3 = 1, so one step out matches one step in.
    // Change them together.
    bodies["zoomOut"] = withTracks (main, [] (TracksPanel& t) { t.zoomBy (2.0 / 3.0); });
    bodies["zoomFit"] = withTracks (main, [] (TracksPanel& t) { t.zoomToProject(); });
    bodies["followPlayhead"] = withTracks (main, [] (TracksPanel& t) { t.centreOnPlayhead(); });
    bodies["removeTrack"] = withTracks (main, [] (TracksPanel& t)
    {
        auto& s = t.getSession();
        const int lanes = (int) s.getModel().lanes.size();
        const int lane = t.getSelectedItemLane();
        // The last remaining track is never deleted from here. The lane comes from the selected
        // item, not from the selected track headers, and a lane of -1 fails the range test.
        if (lanes > 1 && juce::isPositiveAndBelow (lane, lanes))
            s.getLanes().deleteLane (lane);
    });
    bodies["addTrack"] = withMain (main, [] (MainComponent& m)
    {
        auto* s = m.getSession();
        if (s == nullptr)
            return;
        // The panel is optional here, which is why this uses withMain() and not withTracks(): a
        // track can be added while there is no Tracks panel, and only the selection step is then
        // left out.
        auto* tracks = dynamic_cast<TracksPanel*> (m.getTracksPanel());
        // Takes the last entry of the selected lanes as the place to insert at, or -1 when nothing
        // is selected or there is no panel.
        const int below = tracks != nullptr && ! tracks->selectedLanes.empty() ? *tracks->selectedLanes.rbegin() : -1;
        const int lane = s->getLanes().insertLaneAt (below);
        if (tracks != nullptr && lane >= 0)
        {
            // The new lane replaces the whole selection, so pressing the key again inserts
            // relative to the track just made. A negative result means there is no new lane to
            // select.
            tracks->selectedLanes = { lane };
            tracks->repaint();
        }
    });

    // --- the Sequencer panel ----------------------------------------------------
    bodies["addChannel"] = withSequencer (main, [] (SequencerPanel& p) { p.showAddMenu(); });
    bodies["addSample"] = withSequencer (main, [] (SequencerPanel& p) { p.addSample(); });
    bodies["addInstrument"] = withSequencer (main, [] (SequencerPanel& p) { p.showInstrumentMenu(); });
    bodies["addMidiControl"] = withSequencer (main, [] (SequencerPanel& p) { p.addMidiControl (false); });
    bodies["rename"] = withSequencer (main, [] (SequencerPanel& p)
    {
        p.renameChannel (p.getSession().getSelection().selectedChannel);
    });

    // --- mixer ------------------------------------------------------------------
    bodies["addInsert"] = withSession (main, [] (Session& s) { s.getInserts().addInsert(); });

    // --- view -------------------------------------------------------------------
    bodies["mixer"] = withMain (main, [] (MainComponent& m) { m.toggleMixer(); });
    bodies["video"] = withMain (main, [] (MainComponent& m) { m.toggleVideo(); });
    bodies["mediaExplorer"] = withMain (main, [] (MainComponent& m) { m.toggleMediaExplorer(); });
    bodies["browser"] = withMain (main, [] (MainComponent& m) { m.toggleBrowser(); });
    bodies["sequencer"] = withMain (main, [] (MainComponent& m) { m.toggleSequencer(); });
    bodies["settings"] = withMain (main, [] (MainComponent& m) { m.showSettings(); });
    bodies["help"] = withMain (main, [] (MainComponent& m) { m.openUserGuide(); });
    bodies["audioItem"] = withMain (main, [] (MainComponent& m)
    {
        // Needs both a Tracks panel and a selected audio item; a negative item number stands for
        // no selection.
        if (auto* tracks = dynamic_cast<TracksPanel*> (m.getTracksPanel()); tracks != nullptr)
            if (const auto item = tracks->getSelectedAudioItem(); item >= 0)
                m.openAudioItem (item);
    });
    bodies["channel"] = withMain (main, [] (MainComponent& m)
    {
        if (auto* s = m.getSession())
            m.openChannel (s->getSelection().selectedChannel);
    });
    bodies["pianoroll"] = withMain (main, [] (MainComponent& m)
    {
        // An open window is hidden, not deleted, so it can still exist while invisible. That is
        // why visibility is tested as well: a hidden window takes the second branch and is opened
        // on the selected channel, provided the project has channels.
        if (auto* window = m.getPianoRollWindow(); window != nullptr && window->isVisible())
            window->setVisible (false);
        else if (auto* s = m.getSession(); s != nullptr && ! s->getModel().channels.empty())
            m.openPianoRoll (s->getSelection().selectedChannel);
    });
    bodies["listen"] = withSession (main, [] (Session& s)
    {
        // Switches between 0 and 1; a mode other than 1 also goes to 1.
        s.getMonitorRouting().setMonitorMode (s.getModel().monitorMode == 1 ? 0 : 1);
    });
    bodies["routing"] = withMain (main, [] (MainComponent& m)
    {
        if (auto* tracks = dynamic_cast<TracksPanel*> (m.getTracksPanel()); tracks != nullptr)
            if (const auto lane = tracks->getSelectedItemLane(); lane >= 0)
                m.openRouting (lane);
    });
    bodies["floatTracks"] = withMain (main, [] (MainComponent& m)
    {
        if (auto* panel = m.getTracksPanel())
            m.toggleFloat (*panel);
    });

    for (const auto& row : ActionTable::rows())
    {
        auto found = bodies.find (row.id);
        // Rows whose panel or window this build does not have yet run nothing:
        // the windows of the File menu not built yet (timeline import).
        if (found == bodies.end())
            rowsWithoutAction.addIfNotAlreadyThere (row.id);
        // A row without a body still gets a callable function and keeps its keys. keyPressed()
        // therefore finds the action and returns true, so the key counts as used although nothing
        // happens.
        Run run = found != bodies.end() ? found->second : Run ([] {});
        keyBindings.add (row.id, row.label, row.group, ActionTable::defaultKeys (row), std::move (run));
    }

    // The tools: pressed, the piano roll takes the tool while its window is
    // the one being worked in (active, or under the mouse), else the Tracks
    // panel; in hold mode the target's tool comes back when the key comes up.
    const auto& tools = ActionTable::toolIds();
    for (int i = 0; i < tools.size(); ++i)
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        // The pointer leads into the action table, which stays good in this loop because nothing
        // is added to the table meanwhile. A tool id without a row is skipped.
        auto* action = keyBindings.findAction (tools[i]);
        if (action == nullptr)
            continue;
        // A tool id with no entry in `bodies` was noted above as lacking an action. It gets its
        // functions here, so it comes off that list.
        rowsWithoutAction.removeString (tools[i]);

        // `i` is captured by value: it is the tool's place in toolIds(), and the loop variable is
        // gone by the time the key is pressed.
        action->run = [safe, i]
        {
            if (safe == nullptr)
                return;
            if (auto* roll = pianoRollTakingKeys (*safe))
            {
                if (const auto t = pianoRollToolFor (i); t >= 0)
                    roll->setTool (t);
                // Returns even when the piano roll has no such tool. For action 4 the key then
                // does nothing, rather than changing the tool of the Tracks panel while the user
                // works in the piano roll.
                return;
            }
            if (auto* tracks = dynamic_cast<TracksPanel*> (safe->getTracksPanel()))
                tracks->selectTool (juce::jlimit (0, 6, i));
        };
        // The target is chosen once, as the key goes down. The function returned here puts the
        // tool back on that same target, even if the focus or the mouse has moved elsewhere by the
        // time the key comes up.
        action->onHold = [safe, i]() -> KeyBindings::Run
        {
            if (safe == nullptr)
                return {};
            if (auto* roll = pianoRollTakingKeys (*safe))
            {
                const auto t = pianoRollToolFor (i);
                // An empty function means there is nothing to put back; releaseKeysNotDown() tests
                // for that before calling it.
                if (t < 0)
                    return {};
                // Has to be read before setTool(), or the tool put back on release would be the
                // one just chosen.
                const int before = roll->getTool();
                roll->setTool (t);
                // The piano roll may be deleted while the key is still down, so the release
                // function holds it through a SafePointer and then does nothing.
                juce::Component::SafePointer<PianoRoll> held (roll);
                return [held, before] { if (held != nullptr) held->setTool (before); };
            }
            auto* tracks = dynamic_cast<TracksPanel*> (safe->getTracksPanel());
            if (tracks == nullptr)
                return {};
            const int before = tracks->getTool();
            tracks->selectTool (juce::jlimit (0, 6, i));
            juce::Component::SafePointer<TracksPanel> panel (tracks);
            return [panel, before] { if (panel != nullptr) panel->selectTool (juce::jlimit (0, 6, before)); };
        };
    }

    // Parameter actions move a parameter of whichever project is open when the key is pressed.
    juce::Component::SafePointer<MainComponent> owner (this);
    keyBindings.onParameter = [owner] (const juce::String& target, int op, double amount)
    {
        if (owner != nullptr && owner->session != nullptr)
            owner->session->getTargets().applyParameterAction (target, op, amount);
    };

    keyBindings.load();
    // A damaged "keybinds" keeps the defaults; the user hears of it rather than
    // finding their keys gone.
    if (const auto problem = keyBindings.loadProblem(); problem.isNotEmpty())
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Key binds")
                                          .withMessage (problem)
                                          .withButton ("OK"),
                                      nullptr);
}

std::optional<double> MainComponent::tapTempoNow (double nowMs)
{
    // The tap is counted before the session is looked at, so a caller still gets the tempo when no
    // project is open. With no result yet, the project's tempo is left alone.
    auto bpm = tapTempo.tap (nowMs);
    if (bpm && session != nullptr)
        session->getTempo().setTempo (*bpm);
    return bpm;
}

// Returns the message to show the user, or an empty string when recording may start.
juce::String MainComponent::whyNothingToRecord (const Session& s)
{
    const auto& options = s.getRecording();
    // Only audio needs an armed track. With Audio and MIDI both ticked and no track armed there is
    // no objection; with Audio alone the same project gives the "Arm a track" message.
    if (options.recordMidi || options.recordAutomation)
        return {};
    if (! options.recordAudio)
        return "Nothing to record. Right-click Record and tick Audio, MIDI and/or Automation.";
    if (! s.getModel().isAnyLaneArmed())
        return "Arm a track first: click the circle on a track header in Tracks, and pick its input.";
    return {};
}

void MainComponent::record()
{
    if (session == nullptr)
        return;

    // Comes before the check for something to record, so a running recording can still be stopped
    // after its options were unticked or its track disarmed.
    if (session->getTransport().isRecording())
    {
        session->getRecording().stopRecording();
        return;
    }

    if (const auto why = whyNothingToRecord (*session); why.isNotEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Record", why, {}, this);
        return;
    }

    session->getRecording().record();
}

void MainComponent::tickRecording()
{
    if (session == nullptr)
        return;

    // Both calls are made on every tick with a project open, before the transport state is looked
    // at, so they also go on after the recording has ended.
    session->getMidiRecording().pollMidiCapture();
    session->getSystemSound().updateSystemSoundRecorders();

    // The engine puts the takes on their tracks as the transport stops; they
    // are adopted a few ticks later, once it has finished.
    const auto& transport = session->getTransport();
    // The counter stays at 0 while the transport records or is stopping, then counts 1, 2, up to 6
    // on the ticks after it. A new recording started during that wait sets it back to 0, and
    // adoption waits for that one to end too.
    if (transport.isRecording() || transport.isStopping())
        ticksSinceRecording = 0;
    else if (ticksSinceRecording >= 0 && ++ticksSinceRecording >= 6)
    {
        // -1 means that no takes are waiting; it fails the test above, so the clips are adopted
        // once for each recording and not again on every sixth tick.
        ticksSinceRecording = -1;
        session->getRecording().adoptRecordedClips();
    }
}

void MainComponent::previewMetronome()
{
    if (session == nullptr)
        return;
    // Built at the first preview and kept for later ones; the Session to play is handed over at
    // each call.
    if (metronomePreview == nullptr)
        metronomePreview = std::make_unique<MetronomePreview> (session->engine.getDeviceManager().deviceManager);
    metronomePreview->play (*session);
}

void MainComponent::askToDeleteSelectedChannel()
{
    if (session == nullptr)
        return;
    const int channel = session->getSelection().selectedChannel;
    if (channel < 0 || channel >= (int) session->getModel().channels.size())
        return;

    const auto name = session->getModel().channels[(size_t) channel].name;
    juce::Component::SafePointer<MainComponent> safe (this);
    // The box is shown without waiting, so this runs later, when the user answers. It keeps the
    // channel's index and a SafePointer, not a reference to the channel, which might no longer
    // exist by then.
    auto answered = [safe, channel] (int result)
    {
        // JUCE passes 1 for the first button, Delete here, and 0 for Cancel.
        if (result != 1 || safe == nullptr)
            return;
        // Session and index are tested again, since the project may have changed while the box was
        // open. If channel 3 of 4 was chosen and only 3 are left, 3 < 3 fails and nothing is
        // deleted.
        if (auto* s = safe->getSession(); s != nullptr && channel < (int) s->getModel().channels.size())
            s->getChannels().deleteChannel (channel);
    };

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete channel",
                                        "Delete " + name + "? (This can't be undone.)", "Delete", "Cancel", this,
                                        juce::ModalCallbackFunction::create (answered));
}

juce::File MainComponent::templatesFolder()
{
    // The folder named "Templates" inside the projects folder is the fallback handed over for when
    // no other one is remembered.
    return settings::folders::remembered ("templates", settings::folders::projects().getChildFile ("Templates"));
}

void MainComponent::openTemplatesFolder()
{
    auto folder = templatesFolder();
    // The folder may not exist before the first template is saved, so it is created here to give
    // the desktop something to open.
    if (! folder.isDirectory())
        folder.createDirectory();
    platform::DesktopOpener::openFile (folder);
}

void MainComponent::openUserGuide()
{
    const juce::URL guide (settings::getString ("help.userGuide", {}));
    // There is no separate test of the address: a false result from openUrl() is what brings up
    // the message telling the user which setting to fill in.
    if (! platform::DesktopOpener::openUrl (guide))
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Help",
                                                "No user guide address is set: put its web address (https://...) in the setting \"help.userGuide\".",
                                                "OK", this);
}
