/*
 * Builds a large project in one Session, times the main operations on it with a wall clock, and
 * checks that the model keeps its rules. The steps run in a fixed order on the same Session, and
 * each relies on what earlier ones left: the edits need the channels, lanes and blocks, the storm
 * needs all of them, and the renders come last. One seeded random generator feeds the notes, the
 * blocks, the item starts and the storm, so a change in the number of draws in one step changes
 * all later ones. The record edits change the model alone, so the code refreshes the channels or
 * items they touch. A failed check clears a shared flag that decides the last line and the result,
 * and the run goes on.
 */
#include "selftest/checks/StressCheck.h"

#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "engine/render/Renderer.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionVcas.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"

#include <cstdlib>

namespace FeatureTests
{
namespace
{
// The history must pack 100 steps of this project below this (0.3 MB a step).
constexpr juce::int64 packedLimitBytes = 30720000;

// A reading on a clock without a meaningful zero; use it for differences between two readings.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The fallback stands in for an unset variable alone. One that is set but empty gives an empty
// string, which getIntValue reads as 0: an empty TOLVA_STRESS_ITEMS means no audio items, not
// 1200.
juce::String environment (const char* name, const char* fallback)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String (fallback);
}

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

juce::String whole (double value)
{
    return juce::String (juce::roundToInt (value));
}

// Divides by 1024 twice, so 30720000 bytes show as 29.3 MB.
double megabytes (juce::int64 bytes)
{
    return (double) bytes / (1024.0 * 1024.0);
}

// Notes lie on a quarter-beat grid: pitch 36 to 83, start 0 to 15.75, length 0.25 to 1, velocity
// 40 to 126. The order of the four draws is part of the seeded sequence, so swapping two of these
// lines gives a different project.
SessionRecords::Note randomNote (juce::Random& random)
{
    SessionRecords::Note n;
    n.note = random.nextInt (48) + 36;
    n.start = random.nextInt (64) * 0.25;
    n.length = (random.nextInt (4) + 1) * 0.25;
    n.velocity = random.nextInt (87) + 40;
    n.pan = 0.0f;
    n.finePitch = 0.0f;
    n.release = 0.5f;
    n.cutoff = 1.0f;
    return n;
}

// Draws nothing from the random generator, so adding this note leaves the seeded sequence where it
// was.
SessionRecords::Note fixedNote()
{
    SessionRecords::Note n;
    n.note = 60;
    n.start = 0.0;
    n.length = 0.25;
    n.velocity = 100;
    n.pan = 0.0f;
    n.finePitch = 0.0f;
    n.release = 0.5f;
    n.cutoff = 1.0f;
    return n;
}

// Counts on the 64 Sequences and 24 lanes that the caller makes first. Starts are multiples of 4
// from 0 to 1596 and lengths are 4 or 8, so blocks may overlap on a lane.
SessionRecords::Placement randomBlock (juce::Random& random)
{
    SessionRecords::Placement p;
    p.seq = random.nextInt (64);
    p.lane = random.nextInt (24);
    p.start = random.nextInt (400) * 4.0;
    p.offset = 0.0;
    p.length = (random.nextInt (2) + 1) * 4.0;
    p.muted = false;
    return p;
}

// The edits the check makes record by record, each one undo step as every
// edit through the Session is; the caller rebuilds what they touch.
void addNote (Session& session, int sequence, int channel, const SessionRecords::Note& note)
{
    session.applyEdit ({}, [sequence, channel, note] (SessionModel& m)
    {
        // An unknown Sequence or a negative channel leaves the model as it was. The upper end of
        // the channel is not tested here, so a caller has to pass the index of an existing
        // channel.
        if (! juce::isPositiveAndBelow (sequence, (int) m.sequences.size()) || channel < 0)
            return;
        // A Sequence may hold fewer note lists than there are channels. The list is grown up to
        // the channel first: with 2 lists and channel 5 it gets 6, and lists 2 to 4 stay empty.
        auto& lists = m.sequences[(size_t) sequence].notes;
        if ((int) lists.size() <= channel)
            lists.resize ((size_t) channel + 1);
        lists[(size_t) channel].push_back (note);
    });
}

void editBlock (Session& session, int index, const std::function<void (SessionRecords::Placement&)>& change)
{
    // The lambda holds the change by reference, so it is valid during this call and must not be
    // kept. The same goes for editItem below.
    session.applyEdit ({}, [index, &change] (SessionModel& m)
    {
        if (juce::isPositiveAndBelow (index, (int) m.placements.size()))
            change (m.placements[(size_t) index]);
    });
}

void editItem (Session& session, int index, const std::function<void (SessionRecords::AudioItem&)>& change)
{
    session.applyEdit ({}, [index, &change] (SessionModel& m)
    {
        // With too few items the change is skipped and nothing reports it, so a run with a small
        // TOLVA_STRESS_ITEMS still gets through the steps that name a fixed item.
        if (juce::isPositiveAndBelow (index, (int) m.audioItems.size()))
            change (m.audioItems[(size_t) index]);
    });
}

struct Counts
{
    int blocks = 0, items = 0, channels = 0;
    // Compares the three sizes member by member; it is how the reopened project is held against
    // the one that was saved.
    bool operator== (const Counts&) const = default;
};

Counts countsOf (const Session& s)
{
    const auto& m = s.getModel();
    return { (int) m.placements.size(), (int) m.audioItems.size(), (int) m.channels.size() };
}

// Paints the whole panel with its children into the same image again and again. The optional
// callback gets the number of the paint and runs ahead of it, inside the time the caller measures.
void paintTimes (juce::Component& panel, juce::Image& image, int times, const std::function<void (int)>& before = {})
{
    for (int k = 0; k < times; ++k)
    {
        if (before)
            before (k);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
}

// Runs random edits, undos and redos and looks at the model's rules after each one. It stops at
// the first broken rule and returns a text with the step, the edit and the rule; an empty text
// means that all held. Edits that change records directly are followed by the refresh they need.
juce::String storm (Session& q, juce::Random& random, int steps, int& done)
{
    // Indexed by the number drawn below, so the order has to match the cases of the switch. Undo
    // stands here twice because two of the sixteen numbers lead to it.
    static const char* const names[] { "add Track", "remove Track", "move Tracks", "move a block", "move an audio item",
                                       "split an audio item", "Route to Mixer", "Track send", "mute / solo", "Mixer output",
                                       "note edit", "make unique", "undo", "undo", "redo", "Mixer volume" };
    const double start = nowMs();
    juce::String broken;
    int k = 0;
    for (; k < steps && broken.isEmpty(); ++k)
    {
        // The sizes are read anew at each step, before the edit, because the step before may have
        // added or removed lanes, items or blocks. An index drawn from an old size could lie past
        // the end.
        const auto& m = q.getModel();
        const int lanes = (int) m.lanes.size();
        const int inserts = (int) m.inserts.size();
        const int blocks = (int) m.placements.size();
        const int items = (int) m.audioItems.size();
        const int r = random.nextInt (16);
        // Lets waiting message-thread work run between edits, at step 0, 50, 100 and so on, so
        // that it also meets a half-finished storm.
        if (k % 50 == 0)
            FeatureTests::pump (5);

        switch (r)
        {
            // The draw covers 0 to the number of lanes, so the index handed over runs from -1,
            // ahead of the first lane, to the last lane.
            case 0: { const int p = random.nextInt (lanes + 1); q.getLanes().insertLaneAt (p - 1); break; }
            // At least two lanes stay, as the other cases draw a lane without asking whether there
            // is one. With fewer than three nothing is drawn either, so the sequence of numbers
            // depends on the state of the project.
            case 1: if (lanes >= 3) q.getLanes().deleteLane (random.nextInt (lanes)); break;
            case 2:
            {
                const int p = random.nextInt (lanes + 1);
                const int a = random.nextInt (lanes);
                const int b = random.nextInt (lanes);
                // Both draws may give the same lane, and the target may be one of the moved lanes
                // or the place after the last, so repeated and overlapping moves are tried as
                // well.
                q.getLanes().moveLanes ({ a, b }, p);
                break;
            }
            case 3:
                if (blocks > 0)
                {
                    const int i = random.nextInt (blocks);
                    const int lane = random.nextInt (lanes);
                    const double at = random.nextInt (200) * 4.0;
                    // The lane and the start are drawn outside the edit and captured by value; the
                    // block lands on a multiple of 4 from 0 to 796.
                    editBlock (q, i, [lane, at] (SessionRecords::Placement& p) { p.lane = lane; p.start = at; });
                    q.getChannels().refreshAllChannels();
                }
                break;
            case 4:
                if (items > 0)
                {
                    const int i = random.nextInt (items);
                    const int lane = random.nextInt (lanes);
                    const double at = random.nextFloat() * 300.0;
                    editItem (q, i, [lane, at] (SessionRecords::AudioItem& a) { a.lane = lane; a.start = at; });
                    // The edit changed the record alone; the rebuild brings the engine's tracks in
                    // line with it.
                    q.getItems().rebuildAllAudioItems();
                }
                break;
            case 5:
                if (items > 0)
                {
                    const int i = random.nextInt (items);
                    const auto& item = m.audioItems[(size_t) i];
                    // Splits in the middle: an item at 10 with length 4 is cut at 12. The
                    // reference into the model's list is used just to work out this point, before
                    // the call can change that list.
                    q.getItems().getEdits().splitItem (i, item.start + item.length / 2.0, true);
                }
                break;
            case 6: q.getSends().setRouteToMixer (! m.routeToMixer); break;
            case 7:
            {
                const int t = random.nextInt (lanes);
                const int l = random.nextInt (lanes);
                SessionRecords::Send send;
                send.kind = 0;
                send.dest = t;
                // The target and the source are drawn independently, so a lane may be asked to
                // send to itself or back to one that already sends to it.
                q.getSends().addLaneSend (l, send);
                break;
            }
            case 8:
            {
                const bool mute = random.nextBool();
                const int l = random.nextInt (lanes);
                q.getLanes().setLaneMute (l, mute);
                break;
            }
            case 9:
            {
                const int t = random.nextInt (inserts + 1);
                const int i = random.nextInt (inserts);
                // Inserts count from 1 here and 0 is Master, so the drawn index gets 1 added. The
                // target can be the insert itself or one that already leads into it.
                q.getSends().setInsertOutput (i + 1, t);
                break;
            }
            case 10:
            {
                const int s = random.nextInt ((int) m.sequences.size());
                const int c = random.nextInt ((int) m.channels.size());
                addNote (q, s, c, fixedNote());
                // A note concerns one channel, so that channel alone is compiled again. This leans
                // on the incremental path that is later compared with a full rebuild.
                q.getChannels().refreshChannel (c);
                break;
            }
            case 11: if (items > 0) q.getItems().getEdits().makeItemUnique (random.nextInt (items)); break;
            case 12:
            case 13: q.undo(); break;
            case 14: q.redo(); break;
            default:
            {
                const float v = random.nextFloat();
                const int i = random.nextInt (inserts);
                // The fader goes to 0 dB or below, down to just above -30 dB: a draw of 0.5 gives
                // -15 dB.
                q.getVcas().setInsertFaderDb (i + 1, -v * 30.0f);
                break;
            }
        }

        if (k % 100 == 99)
            stressLog ("storm: " + juce::String (k + 1) + " steps, " + fixed ((nowMs() - start) / 1000.0, 1) + " s");

        juce::String rule;
        // Checked after each step, not at the end, so the text names the edit that broke the rule
        // and not a later one that stumbled over it.
        if (! checkModelReferences (q, rule))
            broken = juce::String (k) + ": " + names[r] + " broke " + rule;
    }
    // The loop still counts up after a step that broke a rule. A break at step 41, counted from 0,
    // is reported as "41: ..." while the number of steps done is 42.
    done = k;
    stressLog ("storm: " + juce::String (done) + " random edits / undos in " + fixed ((nowMs() - start) / 1000.0, 1) + " s");
    return broken;
}

// For a render that shows what the fader and meter of every audio channel cost.
void removeVolumeAndMeters (engine::Track& track)
{
    // The plugins are collected first and deleted in a second loop, because deleting one changes
    // the list that the first loop walks through.
    juce::Array<engine::Plugin*> doomed;
    for (auto* plugin : track.pluginList)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) != nullptr || dynamic_cast<engine::LevelMeterPlugin*> (plugin) != nullptr)
            doomed.add (plugin);
    for (auto* plugin : doomed)
        plugin->deleteFromParent();
}

// Renders the range of every track (or of the chosen ones) with the engine's
// renderer; returns the seconds it took.
double renderRange (Session& q, const juce::File& file, double t0, double t1, const juce::BigInteger& tracks = {})
{
    // An old file is removed first, so a file found afterwards comes from this render. Consecutive
    // calls may therefore use the same path, but anything to be checked has to be looked at before
    // the next call.
    file.deleteFile();
    engine::Renderer::Parameters p (q.getEdit());
    p.destFile = file;
    p.time = engine::TimeRange (t0, t1);
    p.sampleRateForAudio = 48000.0;
    p.bitDepth = 24;
    p.tracksToDo = tracks;
    const double start = nowMs();
    engine::Renderer::renderToFile ("Stress", p);
    return (nowMs() - start) / 1000.0;
}
} // namespace

bool stress (engine::Engine& engine)
{
    bool pass = true;
    // The fixed seed makes two runs with the same settings draw the same numbers, so a failure can
    // be repeated.
    juce::Random random (1234);

    // 1. The work folder, the clips and the project.
    const auto folder = temporaryFolder().getChildFile ("tolva-stress");
    // Clears what an interrupted run may have left, so that no old clip or project is picked up.
    folder.deleteRecursively();
    folder.createDirectory();
    juce::Array<juce::File> clips;
    for (int i = 0; i < 40; ++i)
    {
        const auto clip = folder.getChildFile ("clip" + juce::String (i) + ".wav");
        // The two arguments repeat every 5 and every 7 clips, so the pair repeats after 35: clip
        // 12 gets 4 and 660.0, and clips 35 to 39 get the same pairs as clips 0 to 4.
        writeStereoToneWav (clip, (i % 5) + 2, (i % 7 + 1) * 110.0);
        clips.add (clip);
    }
    auto q = std::make_unique<Session> (engine);
    q->getSends().setRouteToMixerFlag (false);

    // 2, 3. Channels.
    double t = nowMs();
    for (int i = 0; i < 32; ++i)
        q->getChannels().addSampleChannel (clips[i % 40], "Sample " + juce::String (i));
    stressLog ("32 sample channels: " + whole (nowMs() - t) + " ms");
    t = nowMs();
    for (int i = 0; i < 6; ++i)
        q->getChannels().addSynthChannel ({});
    stressLog ("6 Tolva Synth channels: " + whole (nowMs() - t) + " ms");

    // 4. Inserts, one for each channel in turn.
    while ((int) q->getModel().inserts.size() < 32)
    {
        const auto before = q->getModel().inserts.size();
        q->getInserts().addInsert();
        // Stops when an insert could not be added; otherwise a limit on inserts below 32 would
        // keep this loop running for ever.
        if (q->getModel().inserts.size() == before)
            break;
    }
    // Goes round the 32 inserts: channel 0 goes to insert 1, and channel 35 to insert 4, as 35 %
    // 32 is 3. The channels past the 32nd share an insert with an earlier one.
    for (int j = 0; j < (int) q->getModel().channels.size(); ++j)
        q->getSends().setChannelInsert (j, (j % 32) + 1);

    // 5. Sequences with notes, lanes, blocks; every channel compiled.
    t = nowMs();
    while ((int) q->getModel().sequences.size() < 64)
    {
        const auto before = q->getModel().sequences.size();
        // Selects the place just after the last Sequence and counts on the list growing by that.
        // If it does not grow, the test below ends the loop.
        q->getSequences().selectSequence ((int) before);
        if (q->getModel().sequences.size() == before)
            break;
    }
    {
        const int sequences = (int) q->getModel().sequences.size();
        const int channels = (int) q->getModel().channels.size();
        // Notes by Sequence and then channel, put together outside the model so that all of them
        // go in with one edit and one undo step. About a third of the pairs get 24 notes, some
        // 19,000 in all.
        std::vector<std::vector<std::vector<SessionRecords::Note>>> notes ((size_t) sequences);
        for (int s = 0; s < sequences; ++s)
        {
            notes[(size_t) s].resize ((size_t) channels);
            for (int c = 0; c < channels; ++c)
                if (random.nextInt (3) == 0)
                    for (int n = 0; n < 24; ++n)
                        notes[(size_t) s][(size_t) c].push_back (randomNote (random));
        }
        q->applyEdit ({}, [&notes] (SessionModel& m)
        {
            for (size_t s = 0; s < notes.size() && s < m.sequences.size(); ++s)
            {
                auto& lists = m.sequences[s].notes;
                // The lists are made longer where needed and never cut, and the notes are added at
                // the end, so anything a Sequence already holds stays.
                if (lists.size() < notes[s].size())
                    lists.resize (notes[s].size());
                for (size_t c = 0; c < notes[s].size(); ++c)
                    lists[c].insert (lists[c].end(), notes[s][c].begin(), notes[s][c].end());
            }
        });
    }
    while ((int) q->getModel().lanes.size() < 24)
        q->getLanes().addLane();
    {
        std::vector<SessionRecords::Placement> blocks;
        for (int b = 0; b < 800; ++b)
            blocks.push_back (randomBlock (random));
        // All 800 blocks go in as one undo step. The engine does not know of them until the
        // refresh that follows.
        q->applyEdit ({}, [&blocks] (SessionModel& m) { m.placements.insert (m.placements.end(), blocks.begin(), blocks.end()); });
    }
    q->getChannels().refreshAllChannels();
    for (int c = 0; c < (int) q->getModel().channels.size(); ++c)
        q->getChannels().refreshChannel (c);
    // Inside the measured time, so that work put off to the message loop is counted too.
    FeatureTests::pump (50);
    stressLog ("64 Sequences, 800 blocks, notes for 38 channels, compiled: " + whole (nowMs() - t) + " ms");

    // 6. Audio items, one by one.
    const int itemCount = environment ("TOLVA_STRESS_ITEMS", "1200").getIntValue();
    t = nowMs();
    int added = 0;
    // Spreads the items over clips and lanes in turn, with an integer division for the row: item
    // 50 uses clip 10 on lane 2 and starts between 6 and 7. A negative result means that the item
    // was not added and lowers the count checked below.
    for (int j = 0; j < itemCount; ++j)
        if (q->getItems().getAudio().addAudioItem (clips[j % 40], j % 24, random.nextFloat() + (j / 24) * 3.0) >= 0)
            ++added;
    const double itemsMs = nowMs() - t;
    stressLog (juce::String (itemCount) + " audio items added one by one: " + whole (itemsMs) + " ms ("
               + fixed (itemsMs / std::max (1, itemCount), 2) + " ms each)");
    check (pass, "stress: every audio item added", added == itemCount, juce::String (added));

    // 7. Outside effects, three on each of 32 inserts.
    if (const auto effect = findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT"))
    {
        t = nowMs();
        for (int insert = 1; insert <= 32; ++insert)
            for (int n = 0; n < 3; ++n)
                q->getEffectChains().addEffect (insert, *effect);
        const double ms = nowMs() - t;
        stressLog ("96 effects on 32 Mixer tracks: " + whole (ms) + " ms (" + fixed (ms / 96.0, 1) + " ms each)");
    }

    // 8. The big project is consistent.
    FeatureTests::pump (200);
    {
        juce::String rule;
        const bool ok = checkModelReferences (*q, rule);
        if (! ok)
            SelfTest::printLine (rule);
        check (pass, "stress: the big project is consistent", ok);
    }

    // 9. One snapshot, as every undo step takes.
    t = nowMs();
    const auto snapshot = q->createSnapshot();
    // Read before the snapshot is turned into text for its size, so the text is not part of the
    // time.
    const double snapshotMs = nowMs() - t;
    stressLog ("snapshot (every undo step takes one): " + fixed (snapshotMs, 1) + " ms, "
               + juce::String (snapshot.toXmlString().length() / 1024) + " KB as text");

    // 10. Edits with their undo steps.
    t = nowMs();
    for (int j = 0; j < 20; ++j)
    {
        // Block 0 moves on by 1 at each pass and ends 20 later. The real change at each pass keeps
        // the refresh from working on a model that stayed the same.
        editBlock (*q, 0, [] (SessionRecords::Placement& p) { p.start += 1.0; });
        q->getChannels().refreshAllChannels();
    }
    stressLog ("one edit on Tracks (checkpoint + rebuild), average of 20: " + fixed ((nowMs() - t) / 20.0, 1) + " ms");
    t = nowMs();
    for (int j = 0; j < 20; ++j)
    {
        addNote (*q, 0, 0, fixedNote());
        q->getChannels().refreshChannel (0);
    }
    stressLog ("one note edit (checkpoint + that channel), average of 20: " + fixed ((nowMs() - t) / 20.0, 1) + " ms");

    // 11 to 13. A hundred steps, packed later on the message thread, and undone.
    if (environment ("TOLVA_STRESS_SKIP100", "").isEmpty())
    {
        FeatureTests::pump (20);
        // Remembers one flag to compare after the undos. With fewer than two blocks it reads false
        // both times.
        const bool mutedBefore = q->getModel().placements.size() > 1 && q->getModel().placements[1].muted;
        for (int j = 0; j < 100; ++j)
            q->applyEdit ("stress" + juce::String (j), [] (SessionModel& m)
            {
                if (m.placements.size() > 1)
                    m.placements[1].muted = ! m.placements[1].muted;
            });
        // Read before the message loop runs again, since the packing happens there; this is the
        // size before packing that the report shows.
        const auto unpackedBytes = q->getUndo().getMemoryBytes();
        FeatureTests::pump (20);
        // Gives the packing up to ten rounds and goes on as soon as the history is small enough.
        // The limit is 307200 bytes for each of the hundred steps, although the history also holds
        // the steps from before.
        for (int wait = 0; wait < 10 && q->getUndo().getMemoryBytes() >= packedLimitBytes; ++wait)
            FeatureTests::pump (3000);
        const auto bytes = q->getUndo().getMemoryBytes();
        stressLog ("100 undo steps hold about " + fixed (megabytes (bytes), 1) + " MB once packed (" + fixed (megabytes (unpackedBytes), 1)
                   + " MB before; history " + fixed (megabytes (bytes), 1) + " MB by its own count)");
        stressLog ("packed parts: " + q->describePackedParts());
        check (pass, "stress: the undo history is packed (under 0.3 MB a step)", bytes < packedLimitBytes,
               fixed (megabytes (bytes), 1) + " MB");

        // Takes back as many steps as were just made, so what follows starts from the project as
        // it was before them.
        for (int j = 0; j < 100; ++j)
            q->undo();
        const bool mutedAfter = q->getModel().placements.size() > 1 && q->getModel().placements[1].muted;
        check (pass, "...and packed steps undo: back where it was", mutedAfter == mutedBefore);
    }

    // 14. Undo and redo.
    t = nowMs();
    // Twenty undos and then twenty redos with no edit between them, so there is something to redo
    // each time and the project ends where it started.
    for (int j = 0; j < 20; ++j)
        q->undo();
    stressLog ("undo, average of 20: " + fixed ((nowMs() - t) / 20.0, 1) + " ms");
    t = nowMs();
    for (int j = 0; j < 20; ++j)
        q->redo();
    stressLog ("redo, average of 20: " + fixed ((nowMs() - t) / 20.0, 1) + " ms");

    // 15. Rebuilding the audio channels.
    t = nowMs();
    q->getItems().rebuildAllAudioItems();
    stressLog ("rebuild every audio channel (nothing changed): " + fixed (nowMs() - t, 1) + " ms");
    // The edit lies outside the measured time. The clock starts after it, so this figure can be
    // set against the one above, where nothing had changed.
    editItem (*q, 5, [] (SessionRecords::AudioItem& a) { a.start += 0.5; });
    t = nowMs();
    q->getItems().rebuildAllAudioItems();
    stressLog ("rebuild every audio channel (one item moved): " + fixed (nowMs() - t, 1) + " ms");

    // 16. Save and open.
    {
        const auto file = folder.getChildFile ("stress.tlv");
        t = nowMs();
        q->getDocument().saveToFile (file);
        stressLog ("save: " + whole (nowMs() - t) + " ms, " + juce::String (file.getSize() / 1024) + " KB");
        t = nowMs();
        // A second Session on the same engine while the first is still open, which allows the
        // direct comparison of their sizes. It goes at the end of this block, and the steps below
        // carry on with the first.
        auto opened = std::make_unique<Session> (engine, file);
        FeatureTests::pump (100);
        stressLog ("open: " + whole (nowMs() - t) + " ms");
        juce::String rule;
        const bool consistent = checkModelReferences (*opened, rule);
        check (pass, "stress: opened again, same size and consistent", consistent && countsOf (*opened) == countsOf (*q),
               consistent ? juce::String() : rule);
    }

    // 17. Painting the Tracks panel.
    {
        TracksPanel panel (*q);
        panel.setBounds (0, 0, 1900, 1000);
        juce::Image image (juce::Image::ARGB, 1900, 1000, true);
        panel.setPixelsPerBeat (8.0);
        t = nowMs();
        paintTimes (panel, image, 10);
        stressLog ("Tracks paint, 1900 x 1000, 24 Tracks in view: " + fixed ((nowMs() - t) / 10.0, 1) + " ms");
        t = nowMs();
        // Sets a new position ahead of each paint, 2.0, 2.5 and on to 6.5, so a picture kept from
        // the paint before does not fit.
        paintTimes (panel, image, 10, [&panel] (int k) { panel.setPixelsPerBeat (8.0); panel.setScrollBeats (2.0 + 0.5 * k); });
        stressLog ("Tracks paint while scrolling (a new position each paint): " + fixed ((nowMs() - t) / 10.0, 1) + " ms");
        panel.setPixelsPerBeat (8.0);
        // At half a pixel a beat, 1900 pixels have room for up to 3800 beats, while the random
        // blocks end by beat 1624 even after the moves above.
        panel.setPixelsPerBeat (0.5);
        t = nowMs();
        paintTimes (panel, image, 10);
        stressLog ("Tracks paint, all of it in view: " + fixed ((nowMs() - t) / 10.0, 1) + " ms");
        const double seconds = environment ("TOLVA_STRESS_PAINT_SECONDS", "0").getDoubleValue();
        // Left out unless the variable gives a number above 0. It paints once between looks at the
        // clock, so it overruns by one paint at most.
        if (seconds > 0.0)
        {
            panel.setPixelsPerBeat (8.0);
            stressLog ("painting Tracks for " + juce::String (seconds) + " s");
            const double end = nowMs() + seconds * 1000.0;
            while (nowMs() < end)
                paintTimes (panel, image, 1);
        }
    }

    // 18. Painting the Sequencer panel.
    {
        SequencerPanel panel (*q);
        panel.setBounds (0, 0, 1900, 900);
        juce::Image image (juce::Image::ARGB, 1900, 900, true);
        t = nowMs();
        paintTimes (panel, image, 10);
        stressLog ("Sequencer paint, 38 channels: " + fixed ((nowMs() - t) / 10.0, 1) + " ms");
    }

    // 19. The storm.
    {
        int done = 0;
        // Goes on with the generator that built the project. The number of audio items shifts its
        // draws, so repeating a failed storm takes the same TOLVA_STRESS_ITEMS as well as the same
        // steps.
        const auto broken = storm (*q, random, environment ("TOLVA_STRESS_STEPS", "600").getIntValue(), done);
        check (pass, "stress: the rules hold after every random edit, undo and redo", broken.isEmpty(), broken);
    }

    // 20, 21. Incremental builds against full ones.
    compareWithFullRebuild (pass, *q, "after the storm");
    // Two ways out: nothing is left to undo, or an undo reports failure, which would otherwise
    // repeat for ever.
    while (q->canUndo())
        if (! q->undo())
            break;
    // All the work is in the condition: it redoes until redo reports that nothing is left. No edit
    // may come between the undos and this loop, or there would be less to redo.
    while (q->redo())
    {
    }
    {
        juce::String rule;
        check (pass, "stress: undo everything, redo everything: consistent", checkModelReferences (*q, rule), rule);
    }
    compareWithFullRebuild (pass, *q, "undo everything, redo everything");

    // 22. Renders.
    {
        const auto file = folder.getChildFile ("stress.wav");
        double s = renderRange (*q, file, 0.0, 20.0);
        const int trackCount = q->getEdit().getNumTracks();
        // The floor of 0.001 s keeps the division sound for a render too short to measure. 20 s
        // rendered in 4 s shows as 5.0x.
        stressLog ("render 20 s of everything: " + fixed (s, 1) + " s (" + fixed (20.0 / std::max (s, 0.001), 1) + "x real time), "
                   + juce::String (trackCount) + " Tracktion tracks");
        check (pass, "stress: the render came out", file.existsAsFile() && file.getSize() > 1000);
        s = renderRange (*q, file, 2000.0, 2020.0);
        stressLog ("render 20 s where nothing plays: " + fixed (s, 1) + " s");
        // The same silence, but a tenth as long. The setup costs the same in both renders, so the
        // difference between the two is the price of 18 s of silence.
        s = renderRange (*q, file, 2000.0, 2002.0);
        stressLog ("render 2 s where nothing plays (so the setup is about): " + fixed (s, 1) + " s");
        // Takes the plugins out of the project for good, so it comes after the measurements that
        // need them.
        if (environment ("TOLVA_STRESS_STRIP", "") == "1")
        {
            for (const auto& audioChannel : q->getModel().audioChannels)
                if (audioChannel.track != nullptr)
                    removeVolumeAndMeters (*audioChannel.track);
            s = renderRange (*q, file, 2000.0, 2020.0);
            stressLog ("render 20 s where nothing plays, audio channels without volume / meter: " + fixed (s, 1) + " s");
        }
        juce::BigInteger chosen;
        int leftOut = 0;
        const auto tracks = engine::getAllTracks (q->getEdit());
        for (int i = 0; i < tracks.size(); ++i)
        {
            // Audio channels are told by their track name, which starts like the clip files made
            // in step 1. The bits count positions in this list of tracks, so the list must not
            // change before the render.
            if (tracks[i]->getName().startsWith ("clip"))
                ++leftOut;
            else
                chosen.setBit (i);
        }
        s = renderRange (*q, file, 0.0, 20.0, chosen);
        stressLog ("render 20 s without the " + juce::String (leftOut) + " audio channels' tracks: " + fixed (s, 1) + " s");
    }

    // The Session uses the clips in the folder, so it is closed before they are deleted.
    q.reset();
    folder.deleteRecursively();
    SelfTest::printLine (pass ? "STRESS PASS" : "STRESS FAIL");
    return pass;
}
} // namespace FeatureTests
