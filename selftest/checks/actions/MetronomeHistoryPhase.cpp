// Three looks at the Session without a view: the metronome's built-in sounds
// (made, pointed at, Classic back to the engine's own click), its level and
// accent; where a beat of the arrangement lands inside a block that is longer
// than its Sequence, and where the piano roll shows the playhead when stopped;
// and the Undo History's named steps, gone back to and forward again. The
// metronome saves settings, so its part runs on a settings store of its own.

#include "selftest/checks/actions/ActionsPhases.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/ScopedSettingsStore.h"

#include "engine/model/Engine.h"
#include "engine/model/Edit.h"
#include "engine/util/PropertyStorage.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTransport.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    // Builds a Session for each of three checks, so none depends on what another left in a model.
    // The metronome check also touches state outside its Session, and so swaps the settings store
    // and puts the engine's click samples back. The other two place blocks through applyEdit,
    // refresh the channels and then read positions or history entries; their blocks come from this
    // helper, on Sequence 0 and lane 0 with no offset.
    SessionRecords::Placement block (double start, double length)
    {
        SessionRecords::Placement p;
        p.seq = 0;
        p.lane = 0;
        p.start = start;
        p.offset = 0.0;
        p.length = length;
        return p;
    }

    void metronome (bool& pass, engine::Engine& engine)
    {
        // Declared before the Session, so it is in place before anything can be saved and is
        // destroyed after the Session.
        const ScopedSettingsStore store;
        Session m (engine);
        auto& metronome = m.getMetronome();

        bool made = true;
        juce::StringArray accentSizes;
        for (int sound = 1; sound <= 5; ++sound)
        {
            const auto [accent, beat] = SessionMetronome::getMetronomeSoundFiles (sound);
            juce::MemoryBlock accentData, beatData;
            // A sound passes when both files load, both are over 1000 bytes and their contents
            // differ. After one failure the remaining files aren't loaded, though the accent sizes
            // are still collected for the text.
            made = made && accent.loadFileAsData (accentData) && beat.loadFileAsData (beatData)
                   && accentData.getSize() > 1000 && beatData.getSize() > 1000 && accentData != beatData;
            accentSizes.add (juce::String (accent.getSize()));
        }
        check (pass, "Metronome: every sound made (accent and beat differ)", made, accentSizes.joinIntoString (" "));

        // The click's samples live in the engine's own store, which the
        // settings store swapped above does not cover: put back as they were.
        auto& storage = engine.getPropertyStorage();
        const auto userBig = storage.getProperty (engine::SettingIDs::clickTrackSampleBig, "");
        const auto userSmall = storage.getProperty (engine::SettingIDs::clickTrackSampleSmall, "");
        // Holds the old values by copy and writes them back when the function is left, by whatever
        // way. It must stand before the first setMetronomeSound, which changes what these
        // properties hold.
        const juce::ScopeGuard putBackClick { [&storage, userBig, userSmall]
        {
            storage.setProperty (engine::SettingIDs::clickTrackSampleBig, userBig);
            storage.setProperty (engine::SettingIDs::clickTrackSampleSmall, userSmall);
        } };
        const auto accentSample = [&storage] { return storage.getProperty (engine::SettingIDs::clickTrackSampleBig, "").toString(); };
        metronome.setMetronomeSound (2, {});
        check (pass, "...choosing one points the click at it",
               accentSample() == SessionMetronome::getMetronomeSoundFiles (2).first.getFullPathName()
                   && SessionMetronome::getMetronomeSound() == 2);
        metronome.setMetronomeSound (0, {});
        check (pass, "...Classic: Tracktion's own click", accentSample().isEmpty());

        // Expected gains are 10^(dB/20): -30 dB gives 0.0316 and +6 dB gives 1.995, just under the
        // 2.0 limit used here. -60 dB must give exactly 0, not the 0.001 of the formula.
        const auto level = [&m] { return juce::jlimit (0.0f, 2.0f, m.getEdit().getClickTrackVolume()); };
        metronome.setMetronomeGainDb (-30.0f);
        const auto g1 = level();
        metronome.setMetronomeGainDb (6.0f);
        const auto g2 = level();
        metronome.setMetronomeGainDb (-60.0f);
        const auto g3 = level();
        check (pass, "...volume: -30 dB, +6 dB and silent all reach the click",
               std::abs (g1 - 0.0316f) < 0.002f && std::abs (g2 - 1.995f) < 0.01f && g3 == 0.0f,
               juce::String (g1, 4) + " / " + juce::String (g2, 3));

        metronome.setMetronomeGainDb (0.0f);
        metronome.setMetronomeAccent (false);
        check (pass, "...accent off", ! m.getEdit().clickTrackEmphasiseBars.get());
        metronome.setMetronomeAccent (true);
    }

    void stretchedBlock (bool& pass, engine::Engine& engine)
    {
        Session b (engine);
        // The block covers beats 8 to 24.
        b.applyEdit ({}, [] (SessionModel& model)
        {
            model.placements.push_back (block (8.0, 16.0));
        });
        b.getChannels().refreshAllChannels();

        // Beat 18 is 10 beats after the block's start, or 2.5 bars of 4. Wrapped every 4 beats it
        // would come out as 2.
        const auto [sequence, beat] = b.getMidiRecording().locateInCurrentSequence (18.0);
        check (pass, "stretched block: recording 2.5 bars in lands at beat 10 of the Sequence (not folded)",
               sequence == 0 && std::abs (beat - 10.0) < 1e-6, juce::String (beat, 2));

        const auto cursorAt = [&b] (double playhead)
        {
            b.getTransport().setPlayheadBeats (playhead);
            return b.getSequences().getSequenceCursor (0);
        };
        // Measured from the block's start at 8 and held within its length of 16: 10 gives 2, 40
        // would give 32 but stops at 16, and 2 would give -6 but stops at 0. The playhead is set
        // anew for each reading.
        const auto inside = cursorAt (10.0), after = cursorAt (40.0), before = cursorAt (2.0);
        check (pass, "Piano roll playhead shown when stopped (in " + juce::String (inside) + ", after " + juce::String (after)
                         + ", before " + juce::String (before) + ")",
               std::abs (inside - 2.0) < 1e-6 && std::abs (after - 16.0) < 1e-6 && std::abs (before) < 1e-6);
    }

    void undoHistory (bool& pass, engine::Engine& engine)
    {
        Session h (engine);
        const auto& blocks = h.getModel().placements;
        // The first argument is left empty, yet the history is expected to show a name for each
        // change, so the names have to come from elsewhere than these calls.
        const auto edit = [&h] (const std::function<void (SessionModel&)>& change)
        {
            h.applyEdit ({}, change);
            h.getChannels().refreshAllChannels();
        };
        edit ([] (SessionModel& model) { model.placements.push_back (block (0.0, 4.0)); });
        edit ([] (SessionModel& model) { model.placements.front().start = 4.0; });
        edit ([] (SessionModel& model) { model.placements.clear(); });

        // Filled in by getEntries with the index of the step the Session stands at. Three edits
        // plus the starting state make four entries, so the newest is 3.
        int current = 0;
        auto entries = h.getUndo().getEntries (current);
        // Looks at entries by reference, so it also reads the lists fetched after goToStep.
        const auto labelOf = [&entries] (size_t i) { return i < entries.size() ? entries[i].label : juce::String(); };
        auto text = historyText (h);
        check (pass, "Undo History: named steps",
               entries.size() == 4 && labelOf (1) == "Add block" && labelOf (2) == "Edit blocks" && labelOf (3) == "Delete block"
                   && current == 3 && entries[1].time > 0,
               text);

        // Step 1 is the state after the add and before the move: one block, still at 0. All four
        // entries must remain, or there would be nothing to go forward to.
        h.getUndo().goToStep (1);
        entries = h.getUndo().getEntries (current);
        text = historyText (h);
        check (pass, "...click a step: back to it",
               current == 1 && blocks.size() == 1 && juce::approximatelyEqual (blocks.front().start, 0.0) && entries.size() == 4
                   && labelOf (3) == "Delete block",
               text + " @" + juce::String (current));

        h.getUndo().goToStep (3);
        entries = h.getUndo().getEntries (current);
        text = historyText (h);
        check (pass, "...and forward again", current == 3 && blocks.empty() && labelOf (2) == "Edit blocks", text);
    }
}

void metronomeAndHistory (bool& pass, engine::Engine& engine)
{
    metronome (pass, engine);
    stretchedBlock (pass, engine);
    undoHistory (pass, engine);
}
} // namespace FeatureTests::actionsPhases
