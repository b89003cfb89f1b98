/*
 * Builds a project through the session's operations, saves it, opens it again from its file and
 * compares the two as texts made by describeProject. The reopened session then goes through undo,
 * play mode and render checks and a chain on its sampler and audio items, where edits stay in
 * place for the steps that follow. A small second project covers time signature and tempo changes.
 * A set-up step that fails ends the test at once, while the checks after the comparison gather
 * into one result.
 */
#include "selftest/modes/RoundTripTest.h"

#include "selftest/modes/ModeRenders.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/TestAudioFiles.h"

#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/AutomationCurve.h"
#include "engine/model/Clip.h"
#include "engine/util/MidiMessageArray.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/import/SessionChannelPresets.h"
#include "ui/panels/BrowserPanel.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace SelfTest
{
namespace
{
using Note = SessionRecords::Note;

juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

// A peak of 1.0 gives 0 dB, 0.5 about -6 and 0.01 gives -40. Silence has no logarithm, so it gets
// the floor of -100, as does a peak too small to reach it.
float toDb (float peak) { return peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f; }

juce::String okText (bool ok) { return ok ? "ok" : "WRONG"; }

// A render of the project's master (insert -1) or one insert's stem over the range, read back whole.
juce::AudioBuffer<float> renderPart (Session& session, int insert, const juce::String& name, double start, double end)
{
    return renderRange (session, insert, FeatureTests::temporaryFolder().getChildFile (name), start, end);
}

// Reads from the given sample to the end. An empty buffer, as from a render that failed, or a
// start past the end counts as silence, so callers compare the peak without a check of their own.
float firstChannelPeak (const juce::AudioBuffer<float>& b, int from = 0)
{
    if (b.getNumChannels() == 0 || from >= b.getNumSamples())
        return 0.0f;
    return b.getMagnitude (0, from, b.getNumSamples() - from);
}

// Null for an index out of range as well as for a channel that has no track; callers test for both
// at once.
engine::AudioTrack* channelTrack (const Session& session, int channel)
{
    const auto& channels = session.getModel().channels;
    return channel >= 0 && channel < (int) channels.size() ? channels[(size_t) channel].track : nullptr;
}

int countClips (const Session& session, int channel)
{
    auto* track = channelTrack (session, channel);
    return track != nullptr ? track->getClips().size() : 0;
}

// Null when the channel's plug-in is missing or of another type, so a result must be tested before
// use.
TolvaSamplerPlugin* samplerOf (const Session& session, int channel)
{
    return dynamic_cast<TolvaSamplerPlugin*> (session.getSamplerPlugin (channel));
}

// Replaces the channel's whole list in one edit. The sequence must exist already, while a missing
// channel list is added.
void setNotes (Session& session, int sequence, int channel, const std::vector<Note>& notes)
{
    session.applyEdit ({}, [&] (SessionModel& m)
    {
        auto& lists = m.sequences[(size_t) sequence].notes;
        if ((int) lists.size() <= channel)
            lists.resize ((size_t) channel + 1);
        lists[(size_t) channel] = notes;
    });
}

// Replaces all of the lane's points. The test uses lane 11 for a controller, 128 for pitch bend
// and 1000 for a plug-in parameter.
void setLane (Session& session, int sequence, int channel, int lane, const std::vector<SessionRecords::ControllerPoint>& points)
{
    session.applyEdit ({}, [&] (SessionModel& m) { m.getControllerLane (sequence, channel, lane) = points; });
}

// The transport keeps its loop in time, so the end goes back through the tempo to be compared in
// beats.
double loopEndBeats (Session& session)
{
    return session.getTempo().timeToBeats (session.getEdit().getTransport().getLoopRange().getEnd());
}
} // namespace

// Puts the state a saved project must keep into one line, so that comparing two projects is
// comparing two strings. Decimals are rounded to a fixed number of places, so a smaller difference
// does not show. A new kind of record is covered once it is added here.
juce::String describeProject (const Session& session)
{
    const auto& m = session.getModel();
    const auto& mixer = session.getMixer();
    juce::String d;
    // The notes of channel 0 in sequence 1, which roundTripTest fills; null when the sequence or
    // its lists are missing, and the count then reads 0.
    const auto* notes = m.sequences.size() > 1 && ! m.sequences[1].notes.empty() ? &m.sequences[1].notes[0] : nullptr;
    d << "ch=" << (int) m.channels.size() << " seq=" << (int) m.sequences.size() << " pl=" << (int) m.placements.size()
      << " ins=" << (int) m.inserts.size() << " bpm=" << session.getTempo().getBpm()
      << " mixer0=" << (m.channels.empty() ? -1 : m.channels[0].mixer) << " out1=" << mixer.getInsertDestination (1)
      << " sends1=" << (int) mixer.getInsertSends (1).size() << " vol2=" << fixed (mixer.getInsertVolumeDb (2), 1)
      << " name3=" << m.getInsertName (3) << " notes=" << (notes != nullptr ? (int) notes->size() : 0)
      << " audio=" << (int) m.audioItems.size() << " achs=" << (int) m.audioChannels.size()
      << " autos=" << (int) m.automationClips.size();

    if (notes != nullptr)
        for (const auto& n : *notes)
        {
            d << " note(" << n.note << " pan" << fixed (n.pan, 2) << " fine" << fixed (n.finePitch, 1) << " rel"
              << fixed (n.release, 2) << " cut" << fixed (n.cutoff, 2) << " res" << fixed (n.resonance, 2);
            if (n.muted)
                d << " muted";
            d << ")";
        }

    if (m.sequences.size() > 1)
        for (const auto& [channel, lanes] : m.sequences[1].controllerLanes)
            for (const auto& [lane, points] : lanes)
            {
                d << " ev" << channel << ":" << lane << "=" << (int) points.size();
                if (! points.empty())
                    d << "@" << fixed (points.back().beat, 3) << ":" << points.back().value;
            }

    // Looked up with find and not with an index, as the model is const here; a missing channel or
    // lane leaves the text empty.
    juce::String laneTarget;
    if (m.sequences.size() > 1)
        if (auto c = m.sequences[1].laneTargets.find (0); c != m.sequences[1].laneTargets.end())
            if (auto t = c->second.find (1000); t != c->second.end())
                laneTarget = t->second;
    d << " lane1000=" << laneTarget << " scale=" << m.scaleRoot << "/" << m.scaleType;

    // Three digits: the master, insert 3, which the test docks, and insert 4, which it leaves
    // alone.
    const auto& layout = session.getWindowLayout();
    d << " docked=" << (layout.masterDocked ? "1" : "0") << (layout.isInsertDocked (3) ? "1" : "0")
      << (layout.isInsertDocked (4) ? "1" : "0");
    // An invalid tree gives the defaults, so a layout without panel state reads "ui=000". With the
    // values the test sets it reads "ui=112".
    const auto& ui = layout.panels;
    d << " ui=" << ((bool) ui.getProperty ("mixer", false) ? "1" : "0") << ((bool) ui.getProperty ("pianoroll", false) ? "1" : "0")
      << (int) ui.getProperty ("pianorollChannel", 0);

    for (const auto& clip : m.automationClips)
    {
        d << " {" << clip.target << " lane" << clip.lane << " pts" << (int) clip.points.size();
        // The point count comes from the live parameter's curve and not from the records. A target
        // that no longer resolves after loading drops this part, and the two texts differ.
        if (auto* parameter = session.getTargets().resolveParameterTarget (clip.target))
            d << " curve" << parameter->getCurve().getNumPoints();
        d << "}";
    }

    for (const auto& item : m.audioItems)
    {
        // An item whose channel index is out of range shows -1, so a lost audio channel is seen as
        // a difference and does not read past the vector.
        const int mix = item.channel >= 0 && item.channel < (int) m.audioChannels.size() ? m.audioChannels[(size_t) item.channel].mixer : -1;
        d << " [" << juce::File (item.file).getFileName() << " lane" << item.lane << " ch" << item.channel << " @"
          << fixed (item.start, 2) << " len" << fixed (item.length, 3) << " fi" << fixed (item.fadeIn, 2) << " g"
          << fixed (item.knobGain, 1) << " mix" << mix << "]";
    }
    return d;
}

// Runs from top to bottom on shared state: indices such as item, clip and fade stay valid because
// later steps append records and do not remove earlier ones. Moving a block can change what the
// ones after it measure.
bool roundTripTest (engine::Engine& engine)
{
    // Set before the first session is made, so that session is already built with it on.
    SessionEnvironment::current().demoMode = true;
    const auto temp = FeatureTests::temporaryFolder();
    auto session = std::make_unique<Session> (engine);

    // --- the main project ----------------------------------------------------
    session->getTempo().setTempo (97.0);
    // setNotes and setLane index sequence 1 without a check, so it is selected before they write
    // to it.
    session->getSequences().selectSequence (1);

    Note a; a.note = 64; a.start = 1.0; a.length = 0.5; a.velocity = 90;
    // The note with the per-note values set, one by one distinct, so that two swapped fields would
    // show: it reads "note(67 pan-0.50 fine12.0 rel0.80 cut0.40 res0.30)". The note after it
    // carries the muted flag.
    Note b; b.note = 67; b.start = 2.0; b.length = 0.5; b.velocity = 80; b.pan = -0.5f; b.finePitch = 12.0f;
    b.release = 0.8f; b.cutoff = 0.4f; b.resonance = 0.3f;
    Note c; c.note = 69; c.start = 3.0; c.length = 0.25; c.velocity = 70; c.muted = true;
    setNotes (*session, 1, 0, { a, b, c });
    // Three points here and two in each of the other lanes; the MIDI check below counts the events
    // made from them.
    setLane (*session, 1, 0, 11, { { 0.0, 100 }, { 1.5, 60 }, { 3.0, 127 } });
    setLane (*session, 1, 0, 128, { { 0.5, 8192 }, { 1.0, 12000 } });
    session->applyEdit ({}, [] (SessionModel& m) { m.scaleRoot = 0; m.scaleType = 2; });

    juce::String target;
    // Takes the first parameter on channel 0 that the session lists, so the test does not depend
    // on a certain parameter's name.
    for (const auto& info : session->getTargets().getParameterTargets())
        if (info.target.startsWith ("ch:0:p:"))
        {
            target = info.target;
            break;
        }
    if (target.isEmpty())
    {
        printLine ("FAIL: no channel parameter for a parameter lane");
        return false;
    }
    // A first parameter lane is expected to get number 1000. The points written next, and the lane
    // that describeProject looks up, both use that number.
    if (const int lane = session->getSequences().getOrAddParameterLane (0, target); lane != 1000)
    {
        printLine ("FAIL: parameter lane " + juce::String (lane));
        return false;
    }
    setLane (*session, 1, 0, 1000, { { 0.0, 10 }, { 2.0, 120 } });
    session->getChannels().refreshChannel (0);

    // Places sequence 1 at beats 8 to 12 of the arrangement. The MIDI check reads clips on the
    // track, so the channels are refreshed after this and before it counts.
    session->applyEdit ({}, [] (SessionModel& m)
    {
        SessionRecords::Placement p;
        p.seq = 1; p.lane = 2; p.start = 8.0; p.offset = 0.0; p.length = 4.0;
        m.placements.push_back (p);
    });
    session->getChannels().refreshAllChannels();

    {
        // Counted over all MIDI clips of channel 0's track. Other sequences' clips add their notes
        // to the same sum.
        int cc11 = 0, bends = 0, laneEvents = 0, perNote = 0, noteCount = 0;
        if (auto* track = channelTrack (*session, 0))
            for (auto* clip : track->getClips())
                if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
                {
                    for (const auto& e : midi->getSequence().getControllerEvents())
                    {
                        cc11 += e.type == 11 ? 1 : 0;
                        bends += e.type == engine::MidiControllerEvent::pitchWheelType ? 1 : 0;
                        laneEvents += e.type == 110 ? 1 : 0;
                        perNote += e.type == 10 || e.type == 71 || e.type == 72 || e.type == 74 || e.type == 102 ? 1 : 0;
                    }
                    noteCount += midi->getSequence().getNumNotes();
                }
        // The controller counts must match exactly: 3 for lane 11, 2 for the parameter lane, and 3
        // bends, one more than the two points of lane 128. The note count is a lower bound, since
        // clips of other sequences may add to it.
        const bool ok = cc11 == 3 && bends == 3 && laneEvents == 2 && perNote == 5 && noteCount >= 3;
        printLine ("piano roll MIDI: " + juce::String (ok ? "ok " : "WRONG ") + "cc11=" + juce::String (cc11) + " bend="
                   + juce::String (bends) + " lane=" + juce::String (laneEvents) + " perNote=" + juce::String (perNote)
                   + " notes=" + juce::String (noteCount));
        if (! ok)
            return false;
    }

    auto& sends = session->getSends();
    auto& inserts = session->getInserts();
    // Channel 0 feeds insert 1, which goes on to insert 2 and sends to insert 3. The text shows
    // the first two steps as "mixer0=1 out1=2".
    sends.setChannelInsert (0, 1);
    sends.setInsertOutput (1, 2);
    sends.addInsertSend (1, 3);
    inserts.setInsertVolumeDb (2, -6.0f);
    inserts.setInsertName (3, "Verb");
    inserts.setInsertDocked (3, true);
    {
        // A reference, so that the tree assigned below becomes the layout's own. Properties can be
        // set only on a valid tree, hence the test before them.
        auto& ui = session->getWindowLayout().panels;
        if (! ui.isValid())
            ui = juce::ValueTree ("UI");
        ui.setProperty ("mixer", true, nullptr);
        ui.setProperty ("pianoroll", true, nullptr);
        ui.setProperty ("pianorollChannel", 2, nullptr);
    }
    inserts.setInsertDocked (0, true);

    auto& audio = session->getItems().getAudio();
    // Reuses channel 0's sample as the audio file, on lane 4 at 2.0. With no channel the path is
    // empty.
    const int item = audio.addAudioItem (juce::File (session->getModel().channels.empty() ? juce::String() : session->getModel().channels[0].sample), 4, 2.0);
    if (item < 0)
    {
        printLine ("FAIL: could not add audio item");
        return false;
    }
    session->getItems().getEdits().editItem (item, {}, [] (SessionRecords::AudioItem& it) { it.fadeIn = 0.05; it.knobGain = -3.0f; });
    int copy = -1;
    session->applyEdit ({}, [&] (SessionModel& m)
    {
        // A copy and not a reference, because push_back may move the vector's storage. The index
        // is taken inside the same edit.
        auto twin = m.audioItems[(size_t) item];
        twin.start = 5.0;
        m.audioItems.push_back (twin);
        copy = (int) m.audioItems.size() - 1;
    });
    // The twin was copied with the first item's channel, so both share this routing until
    // makeItemUnique is called on the twin.
    sends.setAudioChannelInsert (session->getModel().audioItems[(size_t) item].channel, 4);
    audio.rebuildAllAudioItems();
    session->getItems().getEdits().makeItemUnique (copy);

    const int clip = session->getAutomationClips().addAutomationClip ("mix:2:vol", "Insert 2 volume");
    if (clip < 0)
    {
        printLine ("FAIL: could not add automation");
        return false;
    }
    session->applyEdit ({}, [&] (SessionModel& m)
    {
        auto& points = m.automationClips[(size_t) clip].points;
        points.push_back ({ 8.0, 0.2 });
        // The clip may hold points of its own beyond position 8, so the list is put back in order
        // before the curves are rebuilt from it.
        std::sort (points.begin(), points.end(), [] (const auto& x, const auto& y) { return x.position < y.position; });
    });
    session->getAutomationClips().rebuildAutomationCurves();

    // Given in beats and read back through time: at 97 bpm beat 12 falls at about 7.42 s, and the
    // tolerance takes up the rounding of the two conversions.
    session->getTransport().setLoopRange (4.0, 12.0);
    if (const auto end = loopEndBeats (*session); std::abs (end - 12.0) > 0.01)
    {
        printLine ("FAIL: custom loop end " + juce::String (end));
        return false;
    }
    // The play mode check further down expects the loop to end with the sequence, so no custom
    // range is left behind.
    session->getTransport().clearLoopRange();

    session->getLanes().setLaneHeight (1, 90);
    // Kept in a local because the colour is compared again after the session has been closed and
    // reopened.
    const auto fourth = SessionModel::getPalette()[3];
    session->getLanes().setLaneColour (1, fourth);
    session->getTransport().panic();

    // These settings are not part of describeProject's text, so they have a check of their own
    // after loading. Overlays 1 and 3 are left untouched to see that their defaults survive.
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.video.pull = 2;
        m.video.overlays[0] = false;
        m.video.overlays[2] = true;
        m.video.cuts = { 4.0, 9.0, 15.0 };
        m.video.shotNames = juce::StringArray { "", "", "Car arrives" };
        m.video.cutsScanned = true;
    });

    // Taken after the last edit and before the save; an edit placed between the two would be in
    // the file but not in this text.
    const auto saved = describeProject (*session);
    const auto projectFile = temp.getChildFile ("tolva_roundtrip.tlv");
    if (const auto error = session->getDocument().saveToFile (projectFile); error.isNotEmpty())
    {
        printLine ("FAIL save: " + error);
        return false;
    }
    // Closes the old session first. The assignment alone would build the new one while the old one
    // still lived.
    session.reset();
    session = std::make_unique<Session> (engine, projectFile);
    if (session->getLoadError().isNotEmpty())
    {
        printLine ("FAIL load: " + session->getLoadError());
        return false;
    }
    const auto loaded = describeProject (*session);

    {
        const auto& v = session->getModel().video;
        int early = 0;
        // Of the cuts at 4, 9 and 15 two lie at or before 10; the small margin allows for rounding
        // in stored positions.
        for (auto cut : v.cuts)
            early += cut <= 10.000001 ? 1 : 0;
        // A shot with a blank name must read as its number, counted from 1: index 1 gives "Shot
        // 02", while index 2 keeps its given name.
        const bool videoOk = v.pull == 2 && ! v.overlays[0] && v.overlays[1] && v.overlays[2] && ! v.overlays[3] && v.cuts.size() == 3
                          && v.cuts[1] == 9.0 && v.shotName (2) == "Car arrives" && v.shotName (1) == "Shot 02" && v.cutsScanned
                          && early == 2;
        printLine ("video settings: " + okText (videoOk));
        const auto& lanes = session->getModel().lanes;
        // Lane 0 was not touched and must still have height 54, which shows that the change stayed
        // on lane 1.
        const bool laneOk = lanes.size() > 1 && lanes[1].height == 90 && lanes[0].height == 54 && lanes[1].colour == fourth;
        printLine ("lane height + colour: " + okText (laneOk));
        if (! videoOk || ! laneOk)
            return false;
    }

    printLine ("saved : " + saved);
    printLine ("loaded: " + loaded);
    // From here on a failed check no longer returns but clears this flag, so the later checks
    // still run and print their lines.
    bool passed = saved == loaded;

    {
        // The step is flipped from whatever it was, so the check does not depend on the starting
        // pattern. Two edits follow, first the step and then the block, and undo must take them
        // back in the opposite order.
        const bool stepWas = session->getModel().isStepSet (0, 1);
        session->getSequences().selectSequence (0);
        session->getSequences().setStep (0, 1, ! stepWas);
        const auto blocks = session->getModel().placements.size();
        // The block is one edit, its own undo step, as a snapshot pushed after it would be.
        session->applyEdit ({}, [] (SessionModel& m)
        {
            SessionRecords::Placement p;
            p.seq = 0; p.lane = 3; p.start = 20.0; p.length = 4.0;
            m.placements.push_back (p);
        });
        session->getChannels().refreshAllChannels();
        session->undo();
        // After one undo the block is gone and the step is still flipped; the second undo brings
        // the step back, and two redos restore both.
        const bool first = session->getModel().placements.size() == blocks && session->getModel().isStepSet (0, 1) != stepWas;
        session->undo();
        const bool second = session->getModel().isStepSet (0, 1) == stepWas;
        session->redo();
        session->redo();
        const bool redone = session->getModel().placements.size() == blocks + 1 && session->getModel().isStepSet (0, 1) != stepWas;
        const bool ok = first && second && redone;
        printLine ("undo/redo: " + okText (ok));
        passed = passed && ok;
    }

    {
        session->getSequences().selectSequence (0);
        session->getTransport().setPlayMode (PlayMode::pattern);
        const auto loopEnd = loopEndBeats (*session);
        const int sequencerClips = countClips (*session, 0);
        session->getTransport().setPlayMode (PlayMode::arrangement);
        const int songClips = countClips (*session, 0);
        // In pattern mode the loop is as long as sequence 0 and the track holds one clip. The
        // arrangement must give it more, so sequences have to be placed at least twice for channel
        // 0.
        const bool ok = std::abs (loopEnd - session->getModel().getSequenceLength (0)) <= 0.01 && sequencerClips == 1 && songClips > sequencerClips;
        printLine ("play mode: " + okText (ok) + " (seq loop " + juce::String (loopEnd) + " beats, clips " + juce::String (sequencerClips)
                   + " / " + juce::String (songClips) + ")");
        passed = passed && ok;
    }

    {
        // The extra 1.0 past the project's end leaves room for sound that rings on. A peak above
        // 0.01, which is -40 dB, counts as sound.
        const auto rendered = renderPart (*session, -1, "tolva_render_test.wav", 0.0, session->getProjectLength() + 1.0);
        const float peak = firstChannelPeak (rendered);
        if (rendered.getNumChannels() > 0)
            printLine ("render: tolva_render_test.wav " + fixed (rendered.getNumSamples() / 48000.0, 2) + " s, peak " + fixed (toDb (peak), 1) + " dB");
        const bool ok = rendered.getNumChannels() > 0 && peak > 0.01f;
        printLine ("render: " + okText (ok));
        passed = passed && ok;
    }

    // --- the sampler chain ------------------------------------------------------
    bool chain = false;
    float samplerPeak = 0.0f;
    // The sampler must have finished loading before it is rendered. If it is missing, too slow or
    // without a sound, the whole chain is skipped, chain stays false and the test fails with a
    // printed peak of -100 dB.
    if (auto* sampler = samplerOf (*session, 0); sampler != nullptr && sampler->waitUntilLoaded (10000) && sampler->getSound() != nullptr)
    {
        // The sampler's own channel alone: the master also carries the audio
        // items, which would sound whatever the sampler did.
        samplerPeak = firstChannelPeak (renderPart (*session, std::max (-1, session->getModel().channels[0].mixer > 0 ? session->getModel().channels[0].mixer : -1), "tolva_sampler_test.wav", 0.0, 4.0));
        // Changed after the render, so the measured peak is that of the sampler as the project
        // loaded it.
        auto& channels = session->getChannels();
        channels.setSamplerProperty (0, "reverse", true);
        channels.setSamplerProperty (0, "rootNote", 62);
        channels.setSamplerProperty (0, "filterType", 1);
        channels.setSamplerParameter (0, "cutoff", 1200.0f);
        const auto samplerFile = temp.getChildFile ("tolva_sampler_test.tlv");
        const auto samplerSaveError = session->getDocument().saveToFile (samplerFile);
        // Opened beside the main session, which goes on being used afterwards; edits made to this
        // one stay out of it.
        Session other (engine, samplerFile);
        auto* again = samplerOf (other, 0);
        // The null test stands before the reads through the pointer, and && stops there when the
        // sampler did not come back.
        bool samplerOk = samplerSaveError.isEmpty() && samplerPeak > 0.01f && again != nullptr && again->reverse.get()
                      && again->rootNote.get() == 62 && again->filterType.get() == 1 && again->cutoffParam != nullptr
                      && std::abs (again->cutoffParam->getCurrentValue() - 1200.0f) <= 1.0f;
        // Checks the target's text both ways: the text must lead to a parameter, and the sampler's
        // own cutoff must give the same text. It also adds the clip that the next lookup needs.
        samplerOk = samplerOk && other.getAutomationClips().addAutomationClip ("ch:0:p:cutoff", "Cutoff") >= 0
                 && other.getTargets().resolveParameterTarget ("ch:0:p:cutoff") != nullptr && again != nullptr
                 && other.getTargets().getParameterTarget (*again, "cutoff") == "ch:0:p:cutoff";
        // A parameter with an automation clip gives its value, here about 1200, and one without
        // gives nothing. The pan of channel 1 has no clip and is the counter-example.
        const auto followed = other.getAutomation().findControllerLink ("ch:0:p:cutoff");
        const auto pan = other.getAutomation().findControllerLink ("ch:1:pan");
        printLine ("follow: cutoff " + (followed ? juce::String (*followed, 0) : juce::String ("none")) + ", free pan "
                   + (pan ? juce::String ("automated?") : juce::String ("none")));
        samplerOk = samplerOk && followed && std::abs (*followed - 1200.0) <= 2.0 && ! pan;

        // Crossfade: a second item of the first one's file, 0.2 s before it ends.
        const auto first = session->getModel().audioItems.front();
        // With the first item at 2.0 and 3.0 long, the new one starts at 4.8 and the two share
        // 0.2. Item 0 must report that as the second value, at its end, and the new item as the
        // first value, at its start.
        const int fade = session->getItems().getAudio().addAudioItem (juce::File (first.file), first.lane, first.start + first.length - 0.2);
        const auto overlaps = fade >= 0 ? session->getModel().getItemOverlaps (0) : std::pair<double, double> {};
        const auto incoming = fade >= 0 ? session->getModel().getItemOverlaps (fade) : std::pair<double, double> {};
        const bool crossfade = fade >= 0 && std::abs (overlaps.second - 0.2) <= 0.01 && std::abs (incoming.first - 0.2) <= 0.01;
        printLine ("crossfade: " + okText (crossfade) + " (out " + juce::String (overlaps.second) + ", in " + juce::String (incoming.first) + ")");
        session->getDocument().saveToFile (temp.getChildFile ("tolva_xfade.tlv"));

        // Speed, pitch, loop and reverse on the new item.
        bool itemOk = false;
        float tailPeak = 0.0f;
        std::unique_ptr<Session> itemProject;
        double expectedLength = 0.0;
        if (fade >= 0)
        {
            // Read before the speed is changed, so that the expected length rests on the item's
            // original one.
            const double before = session->getModel().audioItems[(size_t) fade].length;
            expectedLength = before * 6.0;
            session->getItems().getEdits().setItemSpeed (fade, 0.5);
            // The length is written after the speed, so this value stands whatever the speed
            // change did to it.
            session->getItems().getEdits().editItem (fade, {}, [expectedLength] (SessionRecords::AudioItem& it)
            {
                it.pitch = 3.0f;
                it.loop = true;
                it.reverse = true;
                it.length = expectedLength;
            });
            session->getItems().getAudio().rebuildAllAudioItems();
            // The item alone, on an insert of its own: in the master the drums
            // would fill its tail whatever its loop did.
            session->getInserts().addInsert();
            // Inserts are numbered from 1 here, so the size after adding is the new one's number:
            // 10 before, 11 now.
            const int alone = (int) session->getModel().inserts.size();
            session->getSends().setAudioChannelInsert (session->getModel().audioItems[(size_t) fade].channel, alone);
            const auto& it = session->getModel().audioItems[(size_t) fade];
            const auto rendered = renderPart (*session, alone, "tolva_item_test.wav", it.start, it.start + it.length);
            // At half speed one pass lasts twice the original length, so six times that length
            // holds three passes. An original of 0.5 s gives 3.0 s, and the last third, from 2.0 s
            // on, is the third pass, silent unless the item loops.
            tailPeak = firstChannelPeak (rendered, rendered.getNumSamples() * 2 / 3);
            // Saved and reopened now, before the MIDI input and preset steps change the session;
            // the comparison follows near the end of the chain.
            const auto itemFile = temp.getChildFile ("tolva_item_test.tlv");
            session->getDocument().saveToFile (itemFile);
            itemProject = std::make_unique<Session> (engine, itemFile);
        }

        // Must come back in two places, the channel's record and the sampler's own property, since
        // the check below reads both.
        session->getChannels().setChannelMidiIn (0, 5);
        const auto midiInFile = temp.getChildFile ("tolva_midiin_test.tlv");
        session->getDocument().saveToFile (midiInFile);
        bool midiInOk = false;
        {
            Session midiIn (engine, midiInFile);
            auto* s = samplerOf (midiIn, 0);
            midiInOk = ! midiIn.getModel().channels.empty() && midiIn.getModel().channels[0].midiIn == 5 && s != nullptr
                    && s->midiChannel.get() == 5;
        }
        printLine ("midi in: " + okText (midiInOk));

        const auto presetFile = temp.getChildFile ("tolva_test.tolvapreset");
        const auto channelsBefore = session->getModel().channels.size();
        // Loading must append exactly one channel. That one is then compared with channel 0, whose
        // root note and reverse were set above.
        const auto presetSaveError = saveChannelPreset (*session, 0, presetFile);
        const auto presetLoadError = loadChannelPreset (*session, presetFile);
        bool presetOk = presetSaveError.isEmpty() && presetLoadError.isEmpty() && session->getModel().channels.size() == channelsBefore + 1;
        if (presetOk)
        {
            const int added = (int) session->getModel().channels.size() - 1;
            auto* mine = samplerOf (*session, 0);
            auto* theirs = samplerOf (*session, added);
            presetOk = mine != nullptr && theirs != nullptr && mine->source.get() == theirs->source.get()
                    && mine->rootNote.get() == theirs->rootNote.get() && mine->reverse.get() == theirs->reverse.get()
                    && session->getModel().channels[(size_t) added].colour == session->getModel().channels[0].colour;
        }
        printLine ("preset: " + (presetOk ? juce::String ("ok") : "WRONG " + presetSaveError + " " + presetLoadError));

        bool tempoOk = false;
        {
            // Eight beats at 128 bpm last 3.75 s, and four beats at 120 last 2.0 s. The 0.4 s hit
            // must give no tempo, which is returned as zero or less.
            const bool guesses = std::abs (BrowserPanel::guessLoopTempo (juce::File ("/x/Funk_Loop_128bpm.wav"), 3.75, 97.0) - 128.0) <= 0.01
                              && std::abs (BrowserPanel::guessLoopTempo (juce::File ("/x/loop.wav"), 2.0, 120.0) - 120.0) <= 0.01
                              && BrowserPanel::guessLoopTempo (juce::File ("/x/Kick.wav"), 0.4, 120.0) <= 0.0;
            // Two seconds of a sine of about 441 Hz at half level. Stretched by 1.25, the 96000
            // samples should become 120000, give or take 2000.
            juce::AudioBuffer<float> loop (2, 96000);
            for (int i = 0; i < loop.getNumSamples(); ++i)
                loop.setSample (0, i, 0.5f * (float) std::sin (0.0577 * i)), loop.setSample (1, i, loop.getSample (0, i));
            const auto stretched = BrowserPanel::stretchLoop (loop, 48000.0, 1.25);
            const int length = stretched.getNumSamples();
            // Measures samples 20000 to 80000, away from both ends, and leaves the level at 0 when
            // the result is too short for that range.
            const float middle = length >= 80000 ? stretched.getMagnitude (0, 20000, 60000) : 0.0f;
            tempoOk = guesses && std::abs (length - 120000) <= 2000 && middle > 0.2f;
            printLine ("in tempo: " + okText (tempoOk) + " (" + juce::String (length) + " samples)");
        }

        bool arpOk = false;
        if (auto* arp = dynamic_cast<TolvaArpPlugin*> (session->getChannels().getArpPlugin (0)))
        {
            // At 120 bpm a beat lasts 0.5 s, so the block of 24000 samples at 48 kHz is exactly
            // one beat. The plug-in is run by hand on that block, between its initialise and
            // deinitialise calls.
            session->getTempo().setTempo (120.0);
            session->getChannels().setArpProperty (0, "arpMode", 1);
            session->getChannels().setArpProperty (0, "arpOctaves", 2);
            session->getChannels().setArpProperty (0, "arpRate", 3);
            constexpr int block = 24000;
            arp->baseClassInitialise ({ 0.0, 48000.0, block });
            juce::AudioBuffer<float> buffer (2, block);
            buffer.clear();
            engine::MidiMessageArray midi;
            for (int note : { 60, 64, 67 })
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 7);
            // Taken after the tempo is set. The context holds pointers to this map, the buffer and
            // the MIDI list, so all three must outlive the applyToBuffer call.
            const auto tempoMap = session->getEdit().tempoSequence.getTempoMap();
            engine::PluginRenderContext rc;
            rc.destBuffer = &buffer;
            rc.bufferNumSamples = block;
            rc.bufferForMidiMessages = &midi;
            rc.editTime = engine::TimeRange (0.0, 0.5);
            rc.isPlaying = true;
            rc.isRendering = true;
            rc.position.sampleRate = 48000.0;
            rc.position.tempoMap = &tempoMap;
            arp->applyToBuffer (rc);
            arp->baseClassDeinitialise();
            juce::String pitches;
            std::vector<int> ons;
            for (auto& m : midi)
                if (m.isNoteOn())
                {
                    ons.push_back (m.getNoteNumber());
                    pitches << m.getNoteNumber() << " ";
                }
            // Four notes fill the beat, a quarter of a beat each: the chord going up, then its
            // lowest note an octave higher, 60 + 12 = 72. The held notes must be gone from the
            // list, or it would be longer than four.
            arpOk = ons == std::vector<int> { 60, 64, 67, 72 };
            printLine ("arpeggiator: " + okText (arpOk) + " (" + pitches + ")");
        }

        bool reopenedItem = false;
        // The item is found by its old index, so the file must also keep the items in order.
        if (itemProject != nullptr && fade < (int) itemProject->getModel().audioItems.size())
        {
            const auto& it = itemProject->getModel().audioItems[(size_t) fade];
            reopenedItem = std::abs (it.length - expectedLength) <= 0.001 && std::abs (it.speed - 0.5) <= 0.000001 && it.loop && it.reverse
                        && std::abs (it.pitch - 3.0f) <= 0.01f;
        }
        // This result also takes in the arpeggiator, preset, tempo and MIDI input checks, so WRONG
        // on this line can come from one of them; their own lines tell which. A tail above 0.001,
        // or -60 dB, counts as sound.
        itemOk = arpOk && presetOk && tempoOk && midiInOk && reopenedItem && tailPeak > 0.001f;
        printLine ("audio item: " + okText (itemOk) + " (loop tail peak " + fixed (toDb (tailPeak), 1) + " dB)");
        chain = samplerOk && crossfade && itemOk;
    }
    printLine ("sampler: " + okText (chain) + " (peak " + fixed (toDb (samplerPeak), 1) + " dB)");
    passed = passed && chain;
    session.reset();

    // --- the tempo project ------------------------------------------------------
    {
        const auto tempoFile = temp.getChildFile ("tolva_tempo_test.tlv");
        {
            // The inner block closes this session before its file is opened again.
            Session tempoProject (engine);
            tempoProject.getTempo().setTimeSignature (3, 4);
            // Beat 9 is a bar line in 3/4, the start of the fourth bar.
            tempoProject.getTempo().addTempoChange (9.0, 140.0);
            tempoProject.getDocument().saveToFile (tempoFile);
        }
        Session reopened (engine, tempoFile);
        auto& tempo = reopened.getTempo();
        const auto changes = reopened.getTempoChanges();
        // A 3/4 bar has 12 steps, four to a beat, so the sequence must be a whole number of them.
        // The tempo is read on both sides of the change: 140 at beat 10, the base tempo at beat 2.
        const bool ok = tempo.getTimeSignatureText() == "3/4" && reopened.getModel().beatsPerBar == 3.0
                     && reopened.getModel().getCurrentSequenceSteps() % 12 == 0 && changes.size() == 1
                     && std::abs (changes.front().first - 9.0) <= 0.000001 && std::abs (tempo.getBpmAt (10.0) - 140.0) <= 0.01
                     && std::abs (tempo.getBpmAt (2.0) - tempo.getBpm()) <= 0.01;
        printLine ("time sig + tempo changes: " + okText (ok) + " (" + tempo.getTimeSignatureText() + ", " + juce::String ((int) changes.size())
                   + " change)");
        tempo.setTimeSignature (4, 4);
        passed = passed && ok;
    }

    // Reached when no earlier step returned; those returns end the test without this closing line.
    printLine (verdictLine ({}, passed));
    return passed;
}
} // namespace SelfTest
