/*
 * Drives a MIDI control channel through real sessions and checks what it does to the instrument it
 * feeds, from live controls and recorded takes to controller links, saving and fader curves. Moves
 * are queued in the plug-in and written by the recorder, and results are read back from the lanes,
 * the track's clips or the peak of a render. The sections share one session and build on the
 * lanes, selection and play mode left by earlier ones, so their order matters. A failed check goes
 * into one flag and the run goes on, while a failed setup step ends it at once.
 */
#include "selftest/modes/MidiControlTest.h"

#include "selftest/modes/ModeRenders.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"
#include "selftest/feature/TestAudioFiles.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/hosting/Plugin.h"
#include "engine/model/Clip.h"
#include "engine/util/MidiMessageArray.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionMidiControl.h"
#include "ui/editors/MidiControlWindow.h"
#include "selftest/feature/UiDriving.h"
#include "engine/model/Track.h"
#include "engine/model/TrackOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace SelfTest
{
namespace
{
using Point = SessionRecords::ControllerPoint;
using Plugin = TolvaMidiControlPlugin;

// Lanes are looked up by controller number, so a check that uses these has to find Dynamics and
// Expression still assigned to 1 and 11.
constexpr int dynamicsCc = 1, expressionCc = 11;

// For channel 4 this is "ch:4:p:dynamics", the text by which links and key binds name a parameter.
juce::String dynamicsTarget (int channel)   { return "ch:" + juce::String (channel) + ":p:dynamics"; }

// Null when the channel has no control plug-in or one of another type, which callers test before
// going on.
Plugin* controlPlugin (Session& session, int channel)
{
    return dynamic_cast<Plugin*> (session.findMidiControlPlugin (channel));
}

// A reference into sequence 0 of the model, so callers edit the lane in place. Where the change
// has to be heard, they refresh the channel afterwards.
std::vector<Point>& laneOf (Session& session, int channel, int cc)
{
    return session.editModel().getControllerLane (0, channel, cc);
}

// Replaces the channel's notes in sequence 0. The refresh runs even when there was no list to
// fill.
void setNotes (Session& session, int channel, const std::vector<SessionRecords::Note>& notes)
{
    if (auto* list = session.getChannels().getClips().getSequenceNotes (0, channel))
        *list = notes;
    session.getChannels().refreshChannel (channel);
}

SessionRecords::Note noteAt (double start, double length, int velocity)
{
    SessionRecords::Note n;
    n.note = 60;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    return n;
}

// A block that plays sequence 0 from its beginning, placed at the very start of the arrangement.
SessionRecords::Placement blockOf (double length)
{
    SessionRecords::Placement p;
    p.seq = 0;
    p.lane = 0;
    p.start = 0.0;
    p.offset = 0.0;
    p.length = length;
    return p;
}

// A take as recording makes it: the moves the plug-in queued, written while
// recording, then the take ended.
void recordTake (Session& session, Plugin& plugin, const std::vector<Plugin::SentMessage>& moves)
{
    for (const auto& m : moves)
        plugin.pushSentMessage (m);
    session.getMidiRecording().recordControllerMoves (true);
    session.getMidiRecording().recordControllerMoves (false);
}

bool isOnly (const std::vector<int>& list, int channel)
{
    return list.size() == 1 && list.front() == channel;
}

// Counts over all MIDI clips of the track. A null track counts as 0, so the check fails instead of
// crashing.
int controllerEventsOnTrack (engine::AudioTrack* track, int cc)
{
    int count = 0;
    if (track != nullptr)
        for (auto* clip : track->getClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
                for (const auto& e : midi->getSequence().getControllerEvents())
                    count += e.type == cc ? 1 : 0;
    return count;
}

// The largest jump between neighbouring points: values 0, 3, 1 give 3. An empty lane or a single
// point gives 0, so callers also check the size or the end values.
int biggestStep (const std::vector<Point>& points)
{
    int step = 0;
    for (size_t j = 1; j < points.size(); ++j)
        step = std::max (step, std::abs (points[j].value - points[j - 1].value));
    return step;
}

float decibels (float peak)
{
    return peak <= 0.0f ? -100.0f : std::max (-100.0f, 20.0f * std::log10 (peak));
}

void snapshotPng (juce::Component& component, const juce::String& base, const juce::String& suffix)
{
    // Drawn at twice the size, so the 520 by 500 window gives a picture of 1040 by 1000 pixels.
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 2.0f);
    const juce::File file (base + suffix + ".png");
    juce::FileOutputStream out (file);
    if (out.openedOk() && out.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// One block of the control plug-in as the engine plays it, with the old
// take's CC 1 = 20 and CC 11 = 50 arriving at its start.
struct ControlBlocks
{
    Plugin& plugin;
    int midiChannel;
    int sourceId = engine::createUniqueMPESourceID();
    engine::MidiMessageArray midi;
    juce::AudioBuffer<float> audio { 2, 480 };
    // Adds up over all runs, unlike the counts each run returns.
    int sentDynamics90 = 0;

    struct Counts { int dynamics20 = 0, expression50 = 0; };

    // Each call is one block of 480 frames covering 0.01 s, so callers move the time on by 0.01
    // from block to block.
    Counts run (bool playing, double time)
    {
        // The same list is the plug-in's input and output: the old take's two values go in, and
        // what is still there after applyToBuffer is what the instrument would hear.
        midi.clear();
        midi.addMidiMessage (juce::MidiMessage::controllerEvent (midiChannel, dynamicsCc, 20), 0.0, sourceId);
        midi.addMidiMessage (juce::MidiMessage::controllerEvent (midiChannel, expressionCc, 50), 0.0, sourceId);
        audio.clear();

        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = audio.getNumSamples();
        rc.bufferForMidiMessages = &midi;
        rc.editTime = engine::TimeRange (time, time + 0.01);
        rc.isPlaying = playing;
        rc.isScrubbing = false;
        rc.isRendering = false;
        plugin.applyToBuffer (rc);

        Counts counts;
        // Matches the exact old values, so a 90 that the plug-in adds for the moved control is not
        // mistaken for the old take's 20.
        for (const auto& m : midi)
            if (m.isController() && m.getControllerNumber() == dynamicsCc && m.getControllerValue() == 20)
                ++counts.dynamics20;
            else if (m.isController() && m.getControllerNumber() == expressionCc && m.getControllerValue() == 50)
                ++counts.expression50;

        // Collects what the plug-in queued for the recorder during this block; 90 is the value the
        // recording check sets.
        for (const auto& sent : plugin.takeSentMessages())
            sentDynamics90 += sent.control == Plugin::dynamics && sent.value == 90 ? 1 : 0;
        return counts;
    }
};

// Gives text such as "0.00=127 3.00=20", beat and value, so a failed line shows the lane it found.
juce::String pointsText (const std::vector<Point>& points)
{
    juce::StringArray parts;
    for (const auto& p : points)
        parts.add (juce::String (p.beat, 2) + "=" + juce::String (p.value));
    return parts.joinIntoString (" ");
}
} // namespace

bool midiControlTest (engine::Engine& engine)
{
    auto& environment = SessionEnvironment::current();
    // Set before the session is built. The checks count on the channels it then has: the kick at 0
    // and others at 1 and 2.
    environment.demoMode = true;
    const auto temp = FeatureTests::temporaryFolder();
    const auto projectFile = temp.getChildFile ("tolva_midicontrol.tlv");

    bool passed = true;
    // Held by pointer so that it can be closed and the project opened again from its file. The
    // references taken from it here end with the reset further down.
    auto session = std::make_unique<Session> (engine);
    auto& s = *session;
    auto& controls = s.getMidiControl();

    s.getTransport().setPlayMode (PlayMode::pattern);
    s.getSequences().selectSequence (0);
    // All notes go, so that whatever a render contains comes from the control channel's notes
    // alone. The model is changed directly, hence the refresh of each channel.
    for (auto& sequence : s.editModel().sequences)
        for (auto& notes : sequence.notes)
            notes.clear();
    for (int c = 0; c < (int) s.getModel().channels.size(); ++c)
        s.getChannels().refreshChannel (c);

    // The kick listens on port 3, and the control channel made next sends on port 3, MIDI channel
    // 3. The shared port is what ties the two together.
    s.getChannels().setChannelMidiIn (0, 3);
    if (const auto error = controls.addMidiControlChannel (3, 3); error.isNotEmpty())
    {
        printLine ("FAIL: " + error);
        return false;
    }
    // Here the name is the control channel's index in the model, not a controller number; those
    // are dynamicsCc and expressionCc.
    const int cc = (int) s.getModel().channels.size() - 1;
    auto* plugin = controlPlugin (s, cc);
    if (plugin == nullptr)
    {
        printLine ("FAIL: the control channel has no MIDI control");
        return false;
    }

    checkLine (passed, "target found by port", s.getModel().findControlledChannel (cc) == 0);

    // Channel 1 gets MIDI IN 1 as a decoy: if a port alone were enough to be played live, it would
    // turn up in the lists below. It is switched off again afterwards.
    s.getChannels().setChannelMidiIn (1, 1);
    s.getChannels().selectChannel (cc);
    checkLine (passed, "Port 3 control selected: the keyboard plays it alone (not MIDI IN 1)",
               isOnly (s.getSelectedChannelList(), cc) && isOnly (s.getSelectedChannelList(), cc));
    s.getChannels().selectChannel (0);
    checkLine (passed, "...the instrument on MIDI IN 3 selected: it alone too", isOnly (s.getSelectedChannelList(), 0));
    s.getChannels().selectChannel (2);
    checkLine (passed, "...a channel without MIDI IN selected: it alone (MIDI IN 1 and 3 don't listen)",
               isOnly (s.getSelectedChannelList(), 2));
    s.getChannels().setChannelMidiIn (1, 0);

    auto* controlTrack = s.getModel().channels[(size_t) cc].track;
    auto* kickTrack = s.getModel().channels[0].track;
    checkLine (passed, "control track feeds the kick's track",
               controlTrack != nullptr && kickTrack != nullptr && controlTrack->getOutput().getDestinationTrack() == kickTrack);
    const auto feeding = s.getSends().getTracksFeedingInsert (s.getModel().channels[0].mixer);
    checkLine (passed, "control has no mixer route", std::find (feeding.begin(), feeding.end(), controlTrack) != feeding.end());

    // Four short notes, enough for a render to have a clear peak. Above 0.05 counts as playing and
    // below 0.001 as silent in the checks that follow.
    setNotes (s, cc, { noteAt (0, 0.5, 110), noteAt (1, 0.5, 110), noteAt (2, 0.5, 110), noteAt (3, 0.5, 110) });
    auto peak = renderMidiControl (s, "on3");
    checkLine (passed, "notes reach the instrument (MIDI ch 3)", peak > 0.05f);

    // The silence expected here also depends on the selection: channel 2 is still selected from
    // the checks above, and a selected kick would play any MIDI channel.
    controls.setMidiControlChannel (cc, 5);
    peak = renderMidiControl (s, "on5");
    checkLine (passed, "another MIDI channel: the kick (ch 3 only) stays silent", peak < 0.001f);
    const int remembered = s.getSelection().selectedChannel;
    s.getChannels().selectChannel (0);
    peak = renderMidiControl (s, "on5sel");
    checkLine (passed, "...but with the kick selected it plays any MIDI channel (your keyboard)", peak > 0.05f);
    s.getChannels().selectChannel (remembered);
    peak = renderMidiControl (s, "on5again");
    checkLine (passed, "...and not once another channel is selected again", peak < 0.001f);
    // Back to the kick's own MIDI channel; otherwise the next silent render would prove nothing
    // about Expression.
    controls.setMidiControlChannel (cc, 3);

    // A single point at beat 0 is enough, as its value holds from there on.
    laneOf (s, cc, expressionCc) = { { 0.0, 0 } };
    s.getChannels().refreshChannel (cc);
    peak = renderMidiControl (s, "expr0");
    checkLine (passed, "Expression lane (CC 11 = 0) silences it", peak < 0.001f);

    laneOf (s, cc, expressionCc).clear();
    s.getChannels().refreshChannel (cc);
    // The render asks for the controls to follow on the message thread: wait
    // (bounded) for that to come, so that it cannot land after the next step.
    SelfTest::waitInSteps ([&] { return plugin->getControlValue (Plugin::expression) < 1.0f; }, 2000, 10);
    const auto expressionNow = plugin->getControlValue (Plugin::expression);
    checkLine (passed, "controls follow the clip's CCs (Expression " + juce::String (expressionNow, 0) + ")", expressionNow < 1.0f);

    // The control has followed the lane down to 0, so it is raised again first; otherwise the next
    // render would be quiet because of Expression and say nothing about Volume.
    controls.setMidiControlValue (cc, Plugin::expression, 127.0f);
    // Control 5 is Volume. At 0 it would silence the part if its CC 7 were sent at the start, so a
    // peak shows that it was not.
    controls.setMidiControlValue (cc, 5, 0.0f);
    peak = renderMidiControl (s, "vol0");
    checkLine (passed, "Volume (CC 7) isn't sent when playback / a render starts: the part still plays", peak > 0.05f);
    controls.setMidiControlValue (cc, 5, 100.0f);

    {
        // Indexed by control, with -1 for no CC. The loop below reads one entry for each control,
        // so a new control needs its entry here.
        const int expected[] = { 1, 11, -1, -1, -1, 7 };
        bool same = Plugin::ccName (-1) == "No CC";
        for (int i = 0; i < Plugin::numControls; ++i)
            same = same && plugin->getControlCc (i) == expected[i];
        checkLine (passed, "Vibrato, Spread and Breath have no CC (sent nothing), Dynamics CC 1, Expression CC 11, Volume CC 7", same);
    }
    const auto ccs = controls.getMidiControlCcs (cc);
    // Of the six controls three have a CC, which leaves lanes for 1, 11 and 7.
    checkLine (passed, "...no lanes for them in the Piano roll",
               ccs.size() == 3 && std::find (ccs.begin(), ccs.end(), -1) == ccs.end());
    // Moved to CC 12 just for this check and put back after it, because the later lanes are looked
    // up under 11.
    controls.setMidiControlCc (cc, Plugin::expression, 12);
    checkLine (passed, "lane names follow the CCs",
               controls.describeMidiControl (cc, 12).startsWith ("Expression") && controls.describeMidiControl (cc, 1).startsWith ("Dynamics"));
    controls.setMidiControlCc (cc, Plugin::expression, 11);

    // Recording of control moves: at 120 BPM a second is two beats.
    recordTake (s, *plugin, { { 0.0, 0, 10 }, { 0.5, 0, 50 }, { 1.0, 0, 90 } });
    {
        const auto& lane = laneOf (s, cc, dynamicsCc);
        checkLine (passed, "moves recorded into the Dynamics lane (" + juce::String ((int) lane.size()) + " points)",
                   lane.size() == 3 && lane[1].value == 50 && std::abs (lane[2].beat - 2.0) <= 0.01);
    }
    checkLine (passed, "recorded lane plays (CC 1 in the clip)", controllerEventsOnTrack (controlTrack, dynamicsCc) > 2);

    // These moves land at beats 0.5 and 1.5. The old point at beat 1 lies between them and goes,
    // while those at 0 and 2 stay, leaving 10, 30, 70, 90.
    recordTake (s, *plugin, { { 0.25, 0, 30 }, { 0.75, 0, 70 } });
    {
        const auto& lane = laneOf (s, cc, dynamicsCc);
        checkLine (passed, "overdub replaces the old points in between",
                   lane.size() == 4 && lane[1].value == 30 && lane[2].value == 70 && lane[3].value == 90);
    }

    auto& placements = s.editModel().placements;
    // From here takes are recorded against the arrangement, where the recorder also has to find or
    // make a block for them.
    s.getTransport().setPlayMode (PlayMode::arrangement);
    placements.clear();
    s.getChannels().refreshAllChannels();
    laneOf (s, cc, expressionCc).clear();
    const auto blocksBefore = placements.size();
    {
        // The sweep has 53 moves spread over 3 s: 127 down to 2, then 0 up to 125, then 127. The
        // last comes at about 2.94 s, beat 5.89, hence the bound of 5 beats below.
        std::vector<int> values;
        for (int v = 127; v >= 2; v -= 5)
            values.push_back (v);
        for (int v = 0; v <= 125; v += 5)
            values.push_back (v);
        values.push_back (127);
        std::vector<Plugin::SentMessage> moves;
        for (size_t j = 0; j < values.size(); ++j)
            moves.push_back ({ 3.0 * (double) j / (double) values.size(), Plugin::expression, values[j] });
        recordTake (s, *plugin, moves);

        const auto& lane = laneOf (s, cc, expressionCc);
        int lowest = 127;
        for (const auto& p : lane)
            lowest = std::min (lowest, p.value);
        // The moves themselves jump by up to 5, so a biggest step of 1 shows that the recorder
        // filled in the values between them.
        const auto step = biggestStep (lane);
        const auto lastBeat = lane.empty() ? 0.0 : lane.back().beat;
        checkLine (passed, "127 -> 0 -> 127 recorded whole and smooth (" + juce::String ((int) lane.size()) + " points, lowest "
                               + juce::String (lowest) + ", biggest step " + juce::String (step) + ", ends at beat " + juce::String (lastBeat, 2) + ")",
                   ! lane.empty() && lowest == 0 && step <= 1 && lastBeat > 5.0 && lane.front().value == 127 && lane.back().value == 127);
        // The arrangement was emptied before the take, so a block found here was made by the
        // recording. It has to start at 0 and reach the last point.
        const bool covered = std::any_of (placements.begin(), placements.end(), [lastBeat] (const SessionRecords::Placement& p)
                                          { return p.seq == 0 && std::abs (p.start) <= 0.000001 && p.start + p.length >= lastBeat; });
        checkLine (passed, "...a block covers the whole take", placements.size() > blocksBefore && covered);
    }

    laneOf (s, cc, expressionCc).clear();
    placements.clear();
    s.getChannels().refreshAllChannels();
    s.getTransport().setPlayMode (PlayMode::pattern);
    s.getChannels().refreshChannel (cc);
    s.getTransport().setPlayMode (PlayMode::arrangement);
    placements.clear();
    placements.push_back (blockOf (16.0));
    s.getChannels().refreshAllChannels();
    laneOf (s, cc, expressionCc).clear();
    // The first move is stamped 0.02 s before the start. It has to land on beat 0 of the existing
    // block, not make a block at a negative place. Moves a second apart are not filled in, so two
    // points are expected.
    recordTake (s, *plugin, { { -0.02, Plugin::expression, 40 }, { 1.0, Plugin::expression, 80 } });
    {
        const auto& lane = laneOf (s, cc, expressionCc);
        const bool noneBelow = std::none_of (placements.begin(), placements.end(), [] (const SessionRecords::Placement& p) { return p.start < 0.0; });
        checkLine (passed, "take from the start records into the block there (" + juce::String ((int) placements.size()) + " block(s))",
                   placements.size() == 1 && noneBelow && lane.size() == 2 && std::abs (lane.front().beat) <= 0.000001);
    }

    placements.clear();
    placements.push_back (blockOf (14.0));
    s.getChannels().refreshAllChannels();
    laneOf (s, cc, expressionCc).clear();
    // 7.5 s is beat 15, past the block that ends at 14, so a second block is expected, starting no
    // earlier than 14. The bound leaves a little room for rounding.
    recordTake (s, *plugin, { { 7.5, Plugin::expression, 60 } });
    {
        const auto lastStart = placements.empty() ? 0.0 : placements.back().start;
        checkLine (passed, "...past a block's end: a new block, after it (" + juce::String ((int) placements.size()) + " blocks, "
                               + juce::String (lastStart, 2) + ")",
                   placements.size() == 2 && lastStart >= 13.999999999);
    }

    laneOf (s, cc, expressionCc).clear();
    placements.clear();
    s.getChannels().refreshAllChannels();
    s.getTransport().setPlayMode (PlayMode::pattern);
    s.getChannels().refreshChannel (cc);
    laneOf (s, cc, expressionCc).clear();
    {
        // The fixed seed gives the same uneven gaps on each run.
        juce::Random random (3);
        std::vector<Plugin::SentMessage> moves;
        double time = 0.0;
        // Twenty-one values from 0 to 60 in threes, each 0.03 to 0.12 s after the one before, so
        // none of the times is likely to fall on the grid by itself.
        for (int v = 0; v <= 60; v += 3)
        {
            if (v > 0)
                time += 0.03 + 0.09 * random.nextDouble();
            moves.push_back ({ time, Plugin::expression, v });
        }
        recordTake (s, *plugin, moves);

        const auto& lane = laneOf (s, cc, expressionCc);
        bool onGrid = true;
        // The last point is left out of the grid test; its value is checked separately below.
        for (size_t j = 0; j + 1 < lane.size(); ++j)
        {
            const auto steps = lane[j].beat * 96.0;
            onGrid = onGrid && std::abs (steps - std::round (steps)) <= 0.000001;
        }
        const auto step = biggestStep (lane);
        checkLine (passed, "uneven take: on the 1/96-beat grid, one value a step (" + juce::String ((int) lane.size()) + " points, biggest step "
                               + juce::String (step) + ")",
                   onGrid && step <= 1 && lane.size() >= 55 && lane.front().value == 0 && lane.back().value == 60);
    }

    laneOf (s, cc, expressionCc).clear();
    s.getChannels().refreshChannel (cc);
    // Old points at beats 0.5, 1, 1.5 and 3, under a take that holds 127 from beat 0 to 2. The
    // first three are replaced, the one at 3 stays, and the three equal moves shrink to one point.
    // The two points left are also what the saved project is checked for later.
    laneOf (s, cc, dynamicsCc) = { { 0.5, 20 }, { 1.0, 20 }, { 1.5, 20 }, { 3.0, 20 } };
    recordTake (s, *plugin, { { 0.0, 0, 127 }, { 0.5, 0, 127 }, { 1.0, 0, 127 } });
    {
        const auto& lane = laneOf (s, cc, dynamicsCc);
        checkLine (passed, "held at the top: one point, the old ones under it replaced (" + pointsText (lane) + ")",
                   lane.size() == 2 && lane[0].value == 127 && std::abs (lane[0].beat) <= 0.01 && std::abs (lane[1].beat - 3.0) <= 0.01);
    }

    // The recorded control against its old take.
    {
        ControlBlocks blocks { *plugin, plugin->getControlMidiChannel() };
        plugin->recording = true;
        // One block passes before the control is moved, so that the move happens in the middle of
        // a running take.
        blocks.run (true, 0.0);
        controls.setMidiControlValue (cc, Plugin::dynamics, 90.0f);
        blocks.run (true, 0.01);
        int oldDynamics = 0, oldExpression = 0;
        // 298 blocks, just under 3 s. The two blocks around the move are not counted. Expression
        // has to come through in nearly all of them, and 90 has to be written at least 31 times,
        // about ten times a second.
        for (int k = 2; k < 300; ++k)
        {
            const auto counts = blocks.run (true, k * 0.01);
            oldDynamics += counts.dynamics20;
            oldExpression += counts.expression50;
        }
        checkLine (passed, "recording: Dynamics moved once isn't fought by its old take 3 s later (" + juce::String (oldDynamics)
                               + " old values heard), its value keeps being written (" + juce::String (blocks.sentDynamics90) + ")",
                   oldDynamics == 0 && blocks.sentDynamics90 >= 31);
        checkLine (passed, "...Expression, not moved, plays back as usual", oldExpression >= 290);
        // The recording flag is cleared directly on the plug-in. The old value then has to pass in
        // the very next block, both stopped and playing.
        plugin->recording = false;
        const auto stopped = blocks.run (false, 3.0);
        const auto playing = blocks.run (true, 3.01);
        checkLine (passed, "...recording stopped: Dynamics plays back again, at once", stopped.dynamics20 >= 1 && playing.dynamics20 >= 1);
    }

    // Controller links, from a device on MIDI channel 1.
    auto& learn = s.getMidiLearn();
    auto feed = [&learn] (int number, int value)
    {
        learn.handleControllerMessage (juce::MidiMessage::controllerEvent (1, number, value), "Test controller");
    };
    // Empties what the blocks above left queued, so that it cannot end up in a later take.
    plugin->takeSentMessages();
    if (const auto error = controls.addMidiControlChannel (3, 4); error.isNotEmpty())
    {
        printLine ("FAIL: " + error);
        return false;
    }
    const int second = (int) s.getModel().channels.size() - 1;
    auto* secondPlugin = controlPlugin (s, second);
    // Looked up again now that a channel has been added, instead of relying on the pointer from
    // before.
    plugin = controlPlugin (s, cc);
    if (plugin == nullptr || secondPlugin == nullptr)
    {
        printLine ("FAIL: a control channel has no MIDI control");
        return false;
    }
    // Learning is started, set to omni and fed five values of one controller before it is
    // completed. The link is stored under "omni:dynamics" and not under the channel it was started
    // from.
    learn.startControllerLearn (dynamicsTarget (cc));
    learn.setControllerLearnOmni (true);
    for (int v = 10; v <= 50; v += 10)
        feed (16, v);
    {
        const bool learned = learn.completeControllerLearn();
        const auto& links = s.getModel().controllerLinks;
        checkLine (passed, "omni link learned", learned && links.size() == 1 && links.front().target == "omni:dynamics");
    }
    // The same controller is sent with one control selected and then the other. Both values are
    // read at the end, so the first also has to have kept its 100 while the second got 30.
    s.getChannels().selectChannel (cc);
    feed (16, 100);
    s.getChannels().selectChannel (second);
    feed (16, 30);
    {
        const auto a = juce::roundToInt (plugin->getControlValue (Plugin::dynamics));
        const auto b = juce::roundToInt (secondPlugin->getControlValue (Plugin::dynamics));
        checkLine (passed, "omni follows the selected MIDI control (" + juce::String (a) + ", " + juce::String (b) + ")", a == 100 && b == 30);
    }
    // The kick is no MIDI control, so selecting it must not take the link away from the second
    // one.
    s.getChannels().selectChannel (0);
    feed (16, 64);
    checkLine (passed, "omni keeps the last selected MIDI control", juce::roundToInt (secondPlugin->getControlValue (Plugin::dynamics)) == 64);
    checkLine (passed, "both show the omni link",
               learn.getControllerLinkText (dynamicsTarget (cc)).endsWith ("omni") && learn.getControllerLinkText (dynamicsTarget (second)).endsWith ("omni"));
    {
        // Uses controller 17, so the omni link on 16 stays apart. The new link is expected at the
        // end of the list.
        const auto target = "ch:" + juce::String (second) + ":p:expression";
        learn.startControllerLearn (target);
        learn.setControllerLearnOmni (false);
        for (int v = 10; v <= 50; v += 10)
            feed (17, v);
        const bool learned = learn.completeControllerLearn();
        const auto& links = s.getModel().controllerLinks;
        checkLine (passed, "per-channel link with omni off", learned && ! links.empty() && links.back().target == target);
    }
    // Named by the channel's own target although the link is stored as omni, so the removal has to
    // find it that way too.
    learn.removeControllerLink (dynamicsTarget (cc));
    {
        const auto& links = s.getModel().controllerLinks;
        checkLine (passed, "removing it on one channel removes the omni link",
                   std::none_of (links.begin(), links.end(), [] (const SessionRecords::ControllerLink& l) { return l.target == "omni:dynamics"; }));
    }

    // Saving and opening again.
    s.getChannels().deleteChannel (second);
    controls.setMidiControlValue (cc, 2, 77.0f);
    controls.setMidiControlCc (cc, 3, 23);
    controls.setMidiControlPort (cc, 3);
    if (const auto error = s.getDocument().saveToFile (projectFile); error.isNotEmpty())
    {
        printLine ("FAIL save: " + error);
        return false;
    }
    // Changed after the save, so the file still holds port 3. No instrument listens on port 9, so
    // the control track must lose its output.
    controls.setMidiControlPort (cc, 9);
    {
        auto* track = s.getModel().channels[(size_t) cc].track;
        checkLine (passed, "no instrument on the port: output off",
                   s.getModel().findControlledChannel (cc) < 0 && track != nullptr && track->getOutput().outputsToNone());
    }
    // From here on s, controls, plugin and the tracks and lanes taken from this session must not
    // be used.
    session.reset();

    session = std::make_unique<Session> (engine, projectFile);
    if (session->getLoadError().isNotEmpty())
    {
        printLine ("FAIL load: " + session->getLoadError());
        return false;
    }
    {
        auto& opened = *session;
        const auto& channels = opened.getModel().channels;
        const int last = (int) channels.size() - 1;
        auto* reopened = last >= 0 ? controlPlugin (opened, last) : nullptr;
        // Gathers what has to survive the file: port, MIDI channel, the changed CC and value, the
        // two lane points, and the routing to the first channel, which is rebuilt from the port.
        const bool kept = reopened != nullptr && channels.back().control && channels.back().port == 3 && channels.back().controlChannel == 3
                       && reopened->getControlCc (3) == 23 && juce::roundToInt (reopened->getControlValue (2)) == 77
                       && opened.getModel().findControlledChannel (last) == 0 && channels.back().track != nullptr
                       && channels.back().track->getOutput().getDestinationTrack() == channels.front().track
                       && laneOf (opened, last, dynamicsCc).size() == 2;
        checkLine (passed, "saved and loaded", kept);
        // Compares addresses: the target text has to lead to the plug-in's own parameter, not to
        // one with an equal value.
        checkLine (passed, "Dynamics is a parameter target (key binds, controller links)",
                   reopened != nullptr && opened.getTargets().resolveParameterTarget (dynamicsTarget (last)) == &reopened->getControlParameter (Plugin::dynamics));
        opened.getTransport().setPlayMode (PlayMode::pattern);
        peak = renderMidiControl (opened, "loaded");
        checkLine (passed, "loaded project still plays the notes", peak > 0.05f);
    }
    session.reset();

    // Fader curves.
    const auto& presets = Plugin::Curve::presets();
    // Presets are picked by position, 1 for ease-in and 3 for ease-in-out, so the order of the
    // list matters here. This curve is used by the checks to the end of the curve section.
    const auto easeIn = presets[1].curve();
    {
        const Plugin::Curve linear;
        const auto easeInOut = presets[3].curve();
        checkLine (passed, "curves: linear is the identity, ends stay put, ease-in lower / ease-in-out symmetric in the middle",
                   std::abs (linear.valueAt (0.3f) - 0.3f) <= 0.0001f && easeIn.valueAt (0.0f) < 0.001f && easeIn.valueAt (1.0f) > 0.999f
                       && easeIn.valueAt (0.5f) < 0.4f && std::abs (easeInOut.valueAt (0.5f) - 0.5f) <= 0.01f);
    }

    // Off just while this session is built, so that it starts without the demo's content and the
    // added synth can be measured by itself.
    environment.demoMode = false;
    session = std::make_unique<Session> (engine);
    environment.demoMode = true;
    auto& c = *session;
    auto& curveControls = c.getMidiControl();
    c.getTransport().setPlayMode (PlayMode::pattern);
    c.getSequences().selectSequence (0);
    c.getChannels().addSynthChannel ({});
    const int synth = (int) c.getModel().channels.size() - 1;
    c.getChannels().setChannelMidiIn (synth, 2);
    if (const auto error = curveControls.addMidiControlChannel (2, 1); error.isNotEmpty())
    {
        printLine ("FAIL: " + error);
        return false;
    }
    const int curveChannel = (int) c.getModel().channels.size() - 1;
    auto* curvePlugin = controlPlugin (c, curveChannel);
    if (curvePlugin == nullptr)
    {
        printLine ("FAIL: the control channel has no MIDI control");
        return false;
    }
    // One long note, the same for both renders, so that their peaks differ by the curve alone.
    setNotes (c, curveChannel, { noteAt (0, 3.5, 100) });
    curveControls.setMidiControlValue (curveChannel, Plugin::expression, 64.0f);
    const auto linearPeak = renderMidiControl (c, "curve_linear");
    curvePlugin->setCurve (Plugin::expression, easeIn);
    const auto easedPeak = renderMidiControl (c, "curve_easein");
    // What position 64 becomes after the curve; the later checks compare other controls and the
    // reopened project with this number.
    const int sent = curvePlugin->curveOutput (Plugin::expression, 64);
    {
        // The level is expected to follow the square of the sent value. If 32 were sent for 64,
        // the ratio 0.5 would square to 0.25, about -12 dB. The measured figure is a difference of
        // two renders, so the synth's own loudness drops out.
        const auto ratio = (float) sent / 64.0f;
        const auto expected = ratio <= 0.0f ? -100.0f : std::max (-100.0f, 20.0f * std::log10 (ratio * ratio));
        const auto measured = decibels (easedPeak) - decibels (linearPeak);
        checkLine (passed, "Expression 64 through Ease in sends " + juce::String (sent) + ": " + juce::String (measured, 1) + " dB (expected "
                               + juce::String (expected, 1) + ")",
                   linearPeak > 0.01f && sent < 50 && std::abs (measured - expected) < 1.0f);
    }
    checkLine (passed, "...Dynamics keeps its own (linear) curve, the position stays 64",
               curvePlugin->curveOutput (Plugin::dynamics, 64) == 64 && juce::roundToInt (curvePlugin->getControlValue (Plugin::expression)) == 64);

    const auto curvesFile = temp.getChildFile ("tolva_curves.tlv");
    const auto curvesSaved = c.getDocument().saveToFile (curvesFile);
    auto other = std::make_unique<Session> (engine, curvesFile);
    {
        const int last = (int) other->getModel().channels.size() - 1;
        // A failed save is not returned as an error here; it leaves this null and so fails the
        // check below.
        auto* reopened = curvesSaved.isEmpty() && last >= 0 ? controlPlugin (*other, last) : nullptr;
        const auto text = reopened != nullptr ? reopened->getCurve (Plugin::expression).toText() : juce::String ("-");
        checkLine (passed, "...saved with the project (" + text + ")",
                   reopened != nullptr && reopened->getCurve (Plugin::expression).isNear (easeIn) && reopened->curveOutput (Plugin::expression, 64) == sent);
    }

    {
        // The default curve is shared by all controls without one of their own and lies outside
        // the session, so the present one is read first and saved back below. Results are gathered
        // in a flag, with no early return that would skip the restoring.
        const auto kept = Plugin::loadDefaultCurve (Plugin::dynamics);
        Plugin::saveDefaultCurve (Plugin::dynamics, easeIn);
        bool holds = curvePlugin->usesDefaultCurve (Plugin::dynamics) && curvePlugin->curveOutput (Plugin::dynamics, 64) == sent;
        holds = holds && ! curvePlugin->usesDefaultCurve (Plugin::expression) && curvePlugin->curveOutput (Plugin::expression, 64) == sent;
        // A straight curve set on the control counts as its own, so 64 stays 64 even though the
        // default is still ease-in.
        curvePlugin->setCurve (Plugin::dynamics, Plugin::Curve());
        holds = holds && curvePlugin->curveOutput (Plugin::dynamics, 64) == 64 && ! curvePlugin->usesDefaultCurve (Plugin::dynamics);
        curvePlugin->resetCurveToDefault (Plugin::dynamics);
        holds = holds && curvePlugin->usesDefaultCurve (Plugin::dynamics) && curvePlugin->curveOutput (Plugin::dynamics, 64) == sent;
        Plugin::saveDefaultCurve (Plugin::dynamics, kept);
        // With the former default back, the control has to follow it at once: position 64 is
        // scaled to 0..1, sent through the curve and scaled back.
        holds = holds && curvePlugin->curveOutput (Plugin::dynamics, 64) == juce::roundToInt (kept.valueAt (64.0f / 127.0f) * 127.0f);
        checkLine (passed, "default curves: a control without its own follows the default at once; its own (even straight) wins; Use default follows again",
                   holds);
    }

    {
        // Lives in its own scope, so the window's component is gone before the session it shows is
        // closed.
        auto component = std::make_unique<MidiControlComponent> (c, curveChannel);
        component->setSize (520, 500);
        component->showCurves (true);
        auto* panel = component->getCurvesPanel();
        checkLine (passed, "...the window's gear shows the Fader curves", panel != nullptr && panel->isVisible());

        const auto base = juce::SystemStats::getEnvironmentVariable ("TOLVA_CURVES_PNG", {});
        // The pictures are made only on request. The changes to Dynamics made for them come after
        // the checks that read it.
        if (base.isNotEmpty())
        {
            curveControls.setMidiControlValue (curveChannel, Plugin::dynamics, 90.0f);
            curvePlugin->setCurve (Plugin::dynamics, { 0.38f, 0.5f, 0.63f, 0.96f });
            component->showCurves (true);
            // Lets the message loop run so that the panel has caught up with the new curve before
            // it is drawn.
            FeatureTests::pump (100);
            FeatureTests::pump (100);
            snapshotPng (*component, base, "-settings");
            component->showCurves (false);
            snapshotPng (*component, base, "-controls");
        }
    }
    other.reset();
    session.reset();

    // The MIDI input meter.
    {
        Session meter (engine);
        auto& input = meter.getMidiLearn();
        const auto idle = meter.getMidiActivityLevel();
        // A held note has to keep the meter up: 400 ms after it the level must still be above 0.7.
        // After the note-off it gets 1600 ms to fall to nearly zero.
        input.noteMidiInputActivity (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        FeatureTests::pump (400);
        const auto held = meter.getMidiActivityLevel();
        input.noteMidiInputActivity (juce::MidiMessage::noteOff (1, 60));
        FeatureTests::pump (1600);
        const auto released = meter.getMidiActivityLevel();
        // A controller has no matching off, so its level is read at once, without running the
        // message loop in between.
        input.noteMidiInputActivity (juce::MidiMessage::controllerEvent (1, 1, 90));
        const auto ccLevel = meter.getMidiActivityLevel();
        checkLine (passed, "MIDI input meter (idle " + juce::String (idle, 2) + ", held " + juce::String (held, 2) + ", released "
                               + juce::String (released, 2) + ", CC " + juce::String (ccLevel, 2) + ")",
                   idle < 0.01f && held > 0.7f && released < 0.01f && ccLevel > 0.6f);
    }

    printLine (verdictLine ("MIDI CONTROL", passed));
    return passed;
}
} // namespace SelfTest
