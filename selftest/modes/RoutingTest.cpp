/*
 * Drives one session through a series of routing changes to lane 0 and renders after most of them,
 * judging each by the peak that reaches the master. The steps build on each other: channel counts,
 * sends and the parent send stay as the previous step left them, so their order matters. The state
 * left at the end of that chain is saved and opened in a second session on the same engine.
 * Extracting a channel and deleting a lane are then tried on their own, the latter in a fresh
 * session.
 */
#include "selftest/modes/RoutingTest.h"

#include "selftest/modes/ModeRenders.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/TestAudioFiles.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTakeFiles.h"
#include "engine/model/Edit.h"

namespace SelfTest
{
namespace
{
using Send = SessionRecords::Send;

// Source counts from zero: sendOf (1, 0, 4, 1) takes channel 5 alone to the master, and sendOf (0,
// 1, 4, 2) takes channels 5-6 to lane 1, which the printed lines call Track 2.
Send sendOf (int kind, int destination, int source, int count)
{
    Send s;
    s.kind = kind;
    s.dest = destination;
    s.source = source;
    s.count = count;
    return s;
}

// The level lines carry the peak they measured before the verdict.
bool levelLine (const juce::String& label, float peak, bool ok)
{
    printLine (label + ": peak " + juce::String (peak, 4) + "  " + (ok ? "ok" : "WRONG"));
    return ok;
}

// Gives -1 unless the session holds exactly one item, so a lost or doubled item can't pass for one
// on the expected lane.
int laneOfOnlyItem (const Session& session)
{
    const auto& items = session.getModel().audioItems;
    return items.size() == 1 ? items.front().lane : -1;
}
} // namespace

bool routingTest (engine::Engine& engine, const juce::File& file)
{
    Session session (engine);
    if (! file.existsAsFile() || session.getItems().getAudio().addAudioItem (file, 0, 0.0) < 0)
    {
        printLine ("FAIL: could not add the test file");
        return false;
    }

    bool passed = true;
    // levelLine stands before "&& passed", so its line is still printed after an earlier check has
    // failed.
    auto level = [&passed] (const juce::String& label, float peak, bool ok) { passed = levelLine (label, peak, ok) && passed; };
    auto& sends = session.getSends();

    sends.setLaneChannels (0, 2);
    auto peak = renderRouting (session, "stereo");
    level ("stereo track (channel 5 dropped)", peak, peak < 0.001f);

    // The lane now carries channel 5, yet the master must stay silent until a send brings that
    // channel to it.
    sends.setLaneChannels (0, 6);
    peak = renderRouting (session, "six");
    level ("6-channel track, master plays 1-2 only", peak, peak < 0.001f);

    const auto toMaster = sends.addLaneSend (0, sendOf (1, 0, 4, 1));
    peak = renderRouting (session, "send");
    level ("send channel 5 -> Master 1", peak, toMaster.wasDone() && peak > 0.05f);

    sends.setLaneSendMuted (0, toMaster.index, true);
    peak = renderRouting (session, "muted");
    level ("same send muted", peak, peak < 0.001f);

    // The send has to go before the mono render, or its sound could pass for the summed channels.
    sends.removeLaneSend (0, toMaster.index);
    sends.setLaneChannels (0, 1);
    peak = renderRouting (session, "mono");
    level ("mono track (all channels summed)", peak, peak > 0.05f);

    sends.setLaneChannels (0, 6);
    // With the parent send off, sound from lane 0 can reach the master only by way of lane 1, so a
    // peak here proves the lane send.
    sends.setLaneParentSend (0, false);
    const auto toLane = sends.addLaneSend (0, sendOf (0, 1, 4, 2));
    const int receives = (int) session.getModel().getSendsToLane (1).size();
    peak = renderRouting (session, "receive");
    level ("Track 1 ch 5-6 -> Track 2 -> Master", peak, toLane.wasDone() && peak > 0.05f);
    printLine ("receives on Track 2: " + juce::String (receives) + (receives == 1 ? "  ok" : "  WRONG"));
    passed = passed && receives == 1;

    // Lane 0 already feeds lane 1, so this send would close the circle 0 -> 1 -> 0. A refusal must
    // report both not done and a negative index.
    const auto back = sends.addLaneSend (1, sendOf (0, 0, 0, 0));
    checkLine (passed, "loop refused", ! back.wasDone() && back.index < 0);

    // At -100 dB the gain is 0.00001, so even a full-scale peak of 1.0 lands well under the 0.001
    // limit.
    sends.setLaneSendGain (0, toLane.index, -100.0f);
    peak = renderRouting (session, "quiet");
    level ("send at -100 dB", peak, peak < 0.001f);

    const auto project = FeatureTests::temporaryFolder().getChildFile ("tolva_routing.tlv");
    const auto saveError = session.getDocument().saveToFile (project);
    {
        Session reopened (engine, project);
        const auto& lanes = reopened.getModel().lanes;
        bool kept = saveError.isEmpty() && reopened.getLoadError().isEmpty() && ! lanes.empty();
        if (kept)
        {
            const auto& lane = lanes.front();
            kept = lane.channels == 6 && ! lane.parentSend && lane.sends.size() == 1 && lane.sends.front().kind == 0
                && lane.sends.front().dest == 1 && lane.sends.front().source == 4 && lane.bus != nullptr;
        }
        checkLine (passed, "saved routing", kept);

        int routeTracks = 0;
        // Counted in the edit rather than in the model: a load that lost the track, or made a
        // second beside it, fails here.
        for (auto* track : reopened.getEdit().getAllTracks())
            routeTracks += track->getName().startsWith ("Tolva route") ? 1 : 0;
        printLine ("route tracks after load: " + juce::String (routeTracks) + (routeTracks == 1 ? "  ok" : "  WRONG"));
        passed = passed && routeTracks == 1;
    }

    const auto take = FeatureTests::temporaryFolder().getChildFile ("tolva_take.wav");
    take.deleteFile();
    // A mono take already beside the copy would make the split take another name.
    take.getSiblingFile ("tolva_take R.wav").deleteFile();
    // Index 4 is the channel with the sound, so the magnitude check below also shows that the
    // right one was taken. A failed copy gives an empty File, whose name can't match.
    const auto mono = file.copyFileTo (take) ? SessionTakeFiles::extractChannelFile (take, 4) : juce::File();
    const auto monoSound = readWholeFile (mono);
    checkLine (passed, "mono take file",
               mono.getFileName() == "tolva_take R.wav" && monoSound.getNumChannels() == 1
                   && monoSound.getMagnitude (0, 0, monoSound.getNumSamples()) > 0.4f);

    {
        Session other (engine);
        const bool added = other.getItems().getAudio().addAudioItem (file, 2, 0.0) >= 0;
        other.getSends().addLaneSend (2, sendOf (0, 3, 0, 0));
        const auto lanesBefore = other.getModel().lanes.size();
        const auto name2 = lanesBefore > 2 ? other.getModel().lanes[2].name : juce::String();
        // Deleting lane 0 moves the later lanes down by one: the item goes from lane 2 to 1, and
        // the send from lane 2 to 3 must become one from lane 1 to 2.
        other.getLanes().deleteLane (0);
        const auto& lanes = other.getModel().lanes;
        // Adding one to the new size, rather than taking one from the old, avoids unsigned
        // wrap-around if there were no lanes.
        const bool removed = added && lanes.size() + 1 == lanesBefore && laneOfOnlyItem (other) == 1 && lanes.size() > 1
                          && lanes[1].name == name2 && lanes[1].sends.size() == 1 && lanes[1].sends.front().kind == 0
                          && lanes[1].sends.front().dest == 2;
        other.undo();
        const bool undone = other.getModel().lanes.size() == lanesBefore && laneOfOnlyItem (other) == 2;
        printLine (juce::String ("remove track: ") + (removed ? "ok" : "WRONG") + ", undo: " + (undone ? "ok" : "WRONG"));
        passed = passed && removed && undone;
    }

    printLine (verdictLine ("ROUTING", passed));
    return passed;
}
} // namespace SelfTest
