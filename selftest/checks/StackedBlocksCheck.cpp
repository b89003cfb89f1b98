/*
 * Checks that blocks lying exactly on top of each other end up as one, whether they come from a
 * merge, a paste or a saved project, and that a delayed MIDI control update doesn't undo the
 * user's move. All parts share one project, and their order counts: the merge leaves three blocks,
 * and the paste and reopen checks both expect that number. The control part adds a channel of its
 * own and doesn't depend on the blocks. The verdict line is printed here.
 */
#include "selftest/checks/StackedBlocksCheck.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/hosting/AutomatableParameter.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/InstrumentDrivers.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionTransport.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// The sequence and the offset are the same for every block, so the test blocks differ only in
// lane, start, length and mute.
SessionRecords::Placement block (int lane, double start, double length, bool muted)
{
    SessionRecords::Placement p;
    p.seq = 0;
    p.lane = lane;
    p.start = start;
    p.offset = 0.0;
    p.length = length;
    p.muted = muted;
    return p;
}

int blockCount (const Session& session)
{
    return (int) session.getModel().placements.size();
}

void mergeChecks (bool& pass, Session& session)
{
    session.applyEdit ({}, [] (SessionModel& m)
    {
        // Only the first two share lane and start. The third overlaps them but starts at 2, and
        // the fourth is on another lane, so both must stay separate.
        m.placements = { block (0, 0, 4, false), block (0, 0, 8, true), block (0, 2, 4, false), block (1, 0, 4, false) };
    });
    session.getChannels().refreshAllChannels();

    const auto moved = session.getArrangement().mergeDuplicateBlocks();
    const auto& blocks = session.getModel().placements;
    const auto at = [&moved] (int old) { const auto it = moved.find (old); return it == moved.end() ? -1 : it->second; };
    // The map leads from old block indexes to new ones and covers the unmerged blocks too: 0 and 1
    // go to 0, 2 to 1 and 3 to 2. The merged block takes the length 8 from the muted one but stays
    // audible, because the other was not muted.
    check (pass, "exactly stacked blocks become one (the longer length; muted only if both were)",
           blocks.size() == 3 && blocks[0].length == 8.0 && ! blocks[0].muted && moved.size() == 4 && at (1) == 0 && at (2) == 1);

    const auto again = session.getArrangement().mergeDuplicateBlocks();
    check (pass, "...nothing stacked: nothing changes", again.empty() && blockCount (session) == 3);
}

void pasteCheck (bool& pass, Session& session)
{
    TracksPanel panel (session);
    panel.setSize (1200, 500);
    panel.clearSelectedSets();
    panel.setSelectedItem (0, 0);
    panel.copySelected();
    // The copied block starts at beat 0, so pasting there puts the copy exactly onto it.
    session.getTransport().setPlayheadBeats (0.0);
    panel.pasteAtPlayhead();
    check (pass, "pasting a copy exactly onto its block: no second block on top", blockCount (session) == 3,
           juce::String (blockCount (session)));

    if (const auto path = SelfTest::hookValue ("TOLVA_STACKED_PNG"); path.isNotEmpty())
    {
        const auto picture = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        juce::File file (path);
        // An existing file is deleted first, because a JUCE file output stream appends to what is
        // there.
        file.deleteFile();
        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (picture, *stream);
    }
}

void reopenCheck (bool& pass, engine::Engine& engine, Session& session)
{
    // The duplicate is put straight into the model and saved without a merge, so the file holds
    // four blocks. Getting three in the opened project shows that loading does the merging.
    session.applyEdit ({}, [] (SessionModel& m) { m.placements.push_back (m.placements.front()); });
    const auto file = temporaryFolder().getChildFile ("tolva_stacked.tlv");
    session.getDocument().saveToFile (file);
    Session opened (engine, file);
    check (pass, "a project saved with two blocks on top of each other opens with one", blockCount (opened) == 3,
           juce::String (blockCount (opened)));
}

void midiControlChecks (bool& pass, Session& session)
{
    session.getMidiControl().addMidiControlChannel (1, 1);
    const int channel = (int) session.getModel().channels.size() - 1;
    auto* plugin = dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (channel));
    if (plugin == nullptr)
    {
        check (pass, "MIDI control: a late follow doesn't put the control back after your move (none)", false);
        return;
    }

    auto rig = makeRig (*plugin);
    juce::AudioBuffer<float> audio (2, 480);
    engine::MidiMessageArray midi;
    midi.reserve (64);
    const auto run = [&] (bool withController)
    {
        audio.clear();
        renderStackedBlock (midi, rig.sourceId, audio, *plugin, withController);
    };
    auto& control = plugin->getControlParameter (0);

    // The order sets up the race: the clip's value arrives and the user's move follows with no
    // pumping between them, so an update waiting for the message thread is still to come. The pump
    // afterwards gives it the chance to run, and 90 has to stand.
    control.setParameter (50.0f, juce::sendNotification);
    run (false);
    run (false);
    run (true);                       // the clip's 20 arrives...
    control.setParameter (90.0f, juce::sendNotification);   // ...just as the user moves it
    FeatureTests::pump (30);
    const auto moved = juce::roundToInt (control.getCurrentValue());
    check (pass, "MIDI control: a late follow doesn't put the control back after your move (" + juce::String (moved) + ")",
           moved == 90);

    // Puts 150 blocks of 480 samples, 1.5 s of audio at 48 kHz, between the user's move and the
    // next controller value. By then the move must no longer hold the clip off, and the control
    // goes to 20.
    for (int b = 0; b < 150; ++b)
        run (false);
    run (true);
    FeatureTests::pump (30);
    const auto followed = juce::roundToInt (control.getCurrentValue());
    check (pass, "...not moving it: it follows the clip (" + juce::String (followed) + ")", followed == 20);
}
} // namespace

bool stacked (engine::Engine& engine)
{
    bool pass = true;
    Session session (engine);
    mergeChecks (pass, session);
    pasteCheck (pass, session);
    reopenCheck (pass, engine, session);
    midiControlChecks (pass, session);
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
