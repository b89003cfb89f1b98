// The Tracks view's item actions as the action table calls them, on two audio
// items and a Sequence block: split at the playhead (and undo), select all
// and duplicate, mute and unmute, reverse, the selection queries, delete.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionTransport.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests::actionsPhases
{
// The steps share one selection: duplicating leaves the copies selected, and mute, reverse, the
// queries and delete then all work on those copies.
void itemActions (bool& pass, engine::Engine& engine)
{
    const auto tone = writeTone ("tolva_actions_tone.wav", 2, 2.0, 0.25f);
    auto project = std::make_unique<Session> (engine);
    auto& s = *project;
    s.getLanes().addLane();
    s.getItems().getAudio().addAudioItem (tone, 0, 0.0);
    s.getItems().getAudio().addAudioItem (tone, 1, 1.0);
    s.applyEdit ({}, [] (SessionModel& m)
    {
        SessionRecords::Placement block;
        block.seq = 0;
        block.lane = 0;
        block.length = 4.0;
        m.placements.push_back (block);
    });
    // The block was written straight into the model, so the channels are brought up to date with
    // it here.
    s.getChannels().refreshAllChannels();

    auto panel = std::make_unique<TracksPanel> (s);
    auto& view = *panel;
    view.setSize (1200, 600);
    const auto& items = s.getModel().audioItems;
    const auto& blocks = s.getModel().placements;
    const auto about = [] (double a, double b) { return juce::approximatelyEqual (a, b); };
    const auto itemMuted = [&items] (size_t i) { return i < items.size() && items[i].muted; };
    const auto blockMuted = [&blocks] (size_t i) { return i < blocks.size() && blocks[i].muted; };

    // Beat 1 lies inside the block (beats 0 to 4) and the first item, while the second item starts
    // at 1 s and isn't cut: one more of each, 3 items and 2 blocks.
    s.getTransport().setPlayheadBeats (1.0);
    view.splitAtPlayhead();
    check (pass, "split at the playhead (all under it)", items.size() == 3 && blocks.size() == 2,
           juce::String ((int) items.size()) + " items, " + juce::String ((int) blocks.size()) + " blocks");

    // The split is expected to take exactly two undo steps. If it took one, the second undo would
    // take back the block added above and the count of 1 would fail.
    s.undo();
    s.undo();
    check (pass, "...undo", items.size() == 2 && blocks.size() == 1);

    view.selectAll();
    view.duplicateSelected();
    // Copies follow the originals in the lists, so they are items 2 and 3 and block 1. The first
    // copied item starts where the later original ends (1 s + 2 s = 3 s), the copied block at beat
    // 4, the end of its original.
    check (pass, "select all + duplicate",
           items.size() == 4 && blocks.size() == 2 && about (blocks[1].start, 4.0) && about (items[2].start, 3.0),
           items.size() > 2 ? juce::String (items[2].start, 2) : juce::String());

    view.muteSelected();
    check (pass, "mute selected (the copies)", itemMuted (2) && itemMuted (3) && blockMuted (1) && ! itemMuted (0));
    view.muteSelected();
    check (pass, "...and unmute", ! itemMuted (2) && ! blockMuted (1));

    view.reverseSelected();
    check (pass, "reverse selected audio items", items.size() > 2 && items[2].reverse && ! items[0].reverse);

    // Two items are selected; the query reports the first of them, the copy of item 0, on that
    // item's lane.
    check (pass, "selected audio item / lane", view.getSelectedAudioItem() == 2 && view.getSelectedItemLane() == 0);

    view.deleteSelected();
    check (pass, "delete selected", items.size() == 2 && blocks.size() == 1);

    view.clearSelection();
    check (pass, "nothing selected", view.getSelectedAudioItem() == -1);

    keepUntilTheEnd (std::move (project), std::move (panel));
}
} // namespace FeatureTests::actionsPhases
