// The Tracks panel's selection, its own clipboard and the editing commands
// the action table, the toolbar and the key handler run. Every command takes
// one undo snapshot with the empty tag before it changes anything, and drops
// indices the Session's lists no longer hold. Message thread.

#include "ui/timeline/TracksPanel.h"

#include "session/Session.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionConsolidate.h"

#include <algorithm>

namespace
{
// Only the list's size is read, so one helper serves both item kinds and automation clips. The
// loop takes its next position from erase's return value, because the erased iterator is no longer
// valid. With a list of 3, the set {-1, 2, 3} becomes {2}.
template <typename T>
void dropOutOfRange (std::set<int>& set, const std::vector<T>& list)
{
    for (auto it = set.begin(); it != set.end();)
        it = (*it < 0 || *it >= (int) list.size()) ? set.erase (it) : std::next (it);
}
} // namespace

//==============================================================================
void TracksPanel::setSelectedItem (int kind, int index)
{
    // Zero means a block (an index into placements); any other kind means an audio item. Index -1
    // means no single item. The multi-selection sets are left alone here, and while either holds
    // an entry this single item is not a target.
    selectedItemIsAudio = kind != 0;
    selectedItemIndex = index;
    updateUniqueButton();
    repaint();
}

// The enabled state is worked out from the selection on each call and does not follow it by
// itself, so code that changes the selection directly has to call this afterwards.
void TracksPanel::updateUniqueButton()
{
    makeUniqueButton.setEnabled (selectionCanBeMadeUnique());
}

// The single item and selectedLanes keep their values; callers that want them gone reset them
// separately.
void TracksPanel::clearSelectedSets()
{
    selectedBlocks.clear();
    selectedItems.clear();
    selectedClips.clear();
}

void TracksPanel::clearSelection()
{
    clearSelectedSets();
    setSelectedItem (0, -1);
}

// Automation clips are deselected, not added. The single item may stay set, since getTargetItems
// ignores it while a set has entries.
void TracksPanel::selectAll()
{
    clearSelectedSets();
    const auto& model = session.getModel();
    for (int i = 0; i < (int) model.placements.size(); ++i)
        selectedBlocks.insert (i);
    for (int i = 0; i < (int) model.audioItems.size(); ++i)
        selectedItems.insert (i);
    repaint();
}

// Counts neither automation clips nor the single item, so 0 does not mean that getTargetItems
// finds nothing.
int TracksPanel::getNumSelectedItems() const
{
    return (int) (selectedBlocks.size() + selectedItems.size());
}

// The sets win over the single item, which is used only when both are empty. The range check runs
// last and on the caller's copies, so callers may index the lists unchecked while the stored
// selection stays as it was. With 5 placements, selectedBlocks {7} and a single item 2, the result
// is empty: a stale set does not fall back to the single item.
void TracksPanel::getTargetItems (std::set<int>& blocks, std::set<int>& items) const
{
    blocks.clear();
    items.clear();
    if (! selectedBlocks.empty() || ! selectedItems.empty())
    {
        blocks = selectedBlocks;
        items = selectedItems;
    }
    else if (selectedItemIndex >= 0)
    {
        (selectedItemIsAudio ? items : blocks).insert (selectedItemIndex);
    }
    const auto& model = session.getModel();
    dropOutOfRange (blocks, model.placements);
    dropOutOfRange (items, model.audioItems);
}

bool TracksPanel::selectionCanBeMadeUnique() const
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    const auto& model = session.getModel();
    for (int b : blocks)
    {
        const int seq = model.placements[(size_t) b].seq;
        // The count includes the block itself, hence the test for more than one. With placements
        // using sequences 4, 4 and 9, the first counts 2 and can be made unique; the third counts
        // 1 and cannot.
        const auto uses = std::count_if (model.placements.begin(), model.placements.end(),
                                         [seq] (const Placement& p) { return p.seq == seq; });
        if (uses > 1)
            return true;
    }
    for (int i : items)
        if (model.countItemsOnAudioChannel (model.audioItems[(size_t) i].channel) > 1)
            return true;
    return false;
}

// The set is ordered, so this is the lowest selected index, or -1 when there is no audio target.
int TracksPanel::getSelectedAudioItem() const
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    return items.empty() ? -1 : *items.begin();
}

// Audio items take precedence over blocks. No target also gives 0, which callers cannot tell apart
// from lane 0.
int TracksPanel::getSelectedItemLane() const
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    const auto& model = session.getModel();
    if (! items.empty())
        return model.audioItems[(size_t) *items.begin()].lane;
    if (! blocks.empty())
        return model.placements[(size_t) *blocks.begin()].lane;
    return 0;
}

bool TracksPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();
    // With a modifier held, the key is left for other handlers. Without one it is consumed even
    // when there is nothing to delete.
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey) && plain)
    {
        deleteSelected();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isAnyModifierKeyDown())
    {
        // A running drag takes the first Escape and the selection survives it; the next press
        // clears the selection. With neither to act on, the key is passed on.
        if (mouse->cancelDrag())
            return true;
        if (getNumSelectedItems() > 0 || ! selectedLanes.empty() || ! selectedClips.empty())
        {
            clearSelectedSets();
            selectedLanes.clear();
            repaint();
            return true;
        }
    }
    return false;
}

//==============================================================================
bool TracksPanel::copySelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty())
        return false;

    const auto& model = session.getModel();
    const auto& tempo = session.getTempo();
    // Range of the copy in beats. The extreme starting values are replaced by the first target,
    // which exists because of the check above.
    double a = std::numeric_limits<double>::max(), b = std::numeric_limits<double>::lowest();
    for (int i : blocks)
    {
        const auto& p = model.placements[(size_t) i];
        a = juce::jmin (a, p.start);
        b = juce::jmax (b, p.start + p.length);
    }
    for (int i : items)
    {
        const auto& item = model.audioItems[(size_t) i];
        a = juce::jmin (a, tempo.timeToBeats (item.start));
        // The end is converted as a point in time, not as a length, because a duration in seconds
        // has no fixed number of beats when the tempo changes.
        b = juce::jmax (b, tempo.timeToBeats (item.start + item.length));
    }

    // Emptied only once there is something to copy, so a failed copy keeps the earlier contents.
    clipboardBlocks.clear();
    clipboardItems.clear();
    // Offsets count from the earliest start. A block at beats 4 to 8 and an audio item at beats 6
    // to 10 give offsets 0 and 2 and a length of 6.
    for (int i : blocks)
        clipboardBlocks.push_back ({ model.placements[(size_t) i].start - a, model.placements[(size_t) i] });
    for (int i : items)
        clipboardItems.push_back ({ tempo.timeToBeats (model.audioItems[(size_t) i].start) - a, model.audioItems[(size_t) i] });
    clipboardLength = b - a;

    // Moving to the end of the copied range makes an immediate paste continue right behind it.
    session.getTransport().setPlayheadBeats (b);
    repaint();
    return true;
}

bool TracksPanel::cutSelected()
{
    // The copy has to come first because deleting empties the selection it reads. With only
    // automation clips selected it fails, and nothing is deleted.
    if (! copySelected())
        return false;
    deleteSelected();
    return true;
}

// The indices must still match the model, so call this before mergeDuplicateBlocks, which can
// renumber blocks.
void TracksPanel::flashAdded (const SessionArrangement::Added& added)
{
    const auto& model = session.getModel();
    for (int b : added.blocks)
        flashItem (1, false, model.placements[(size_t) b].lane, model.placements[(size_t) b].start, {});
    for (int i : added.items)
        flashItem (1, true, model.audioItems[(size_t) i].lane, model.audioItems[(size_t) i].start, {});
}

bool TracksPanel::pasteAtPlayhead()
{
    if (clipboardBlocks.empty() && clipboardItems.empty())
        return false;

    // Read once, so the paste and the later playhead move start from the same beat. Pasting a
    // length of 6 at beat 10 leaves the playhead at 16, and a repeated paste lands there.
    const double p = getTransportState().playheadBeats;
    std::vector<SessionArrangement::BlockCopy> blocks;
    std::vector<SessionArrangement::ItemCopy> items;
    for (const auto& entry : clipboardBlocks)
        blocks.push_back ({ entry.offset, entry.block });
    for (const auto& entry : clipboardItems)
        items.push_back ({ entry.offset, entry.item });
    const auto pasted = session.getArrangement().paste (blocks, items, p);
    flashAdded (pasted);

    selectedBlocks = pasted.blocks;
    selectedItems = pasted.items;
    selectedClips.clear();
    selectedItemIsAudio = false;
    selectedItemIndex = -1;
    updateUniqueButton();

    session.getTransport().setPlayheadBeats (p + clipboardLength);
    // Runs after the selection is set to the pasted blocks, because it translates those indices.
    mergeDuplicateBlocks();
    repaint();
    return true;
}

// The map leads from a block's old index to its index after merging; an empty map leaves the
// selection untouched.
void TracksPanel::mergeDuplicateBlocks()
{
    const auto map = session.getArrangement().mergeDuplicateBlocks();
    if (map.empty())
        return;
    auto mapped = [&map] (int i)
    {
        auto found = map.find (i);
        return found != map.end() ? found->second : -1;
    };
    // The map holds block indices only, so a selected audio item must not be looked up in it.
    if (! selectedItemIsAudio && selectedItemIndex >= 0 && map.count (selectedItemIndex) != 0)
        selectedItemIndex = mapped (selectedItemIndex);
    // Rebuilt as a set so that blocks merged into one collapse: with 3 and 4 both mapped to 1, the
    // selection {3, 4} becomes {1}.
    std::set<int> blocks;
    for (int b : selectedBlocks)
        if (const int m = mapped (b); m >= 0)
            blocks.insert (m);
    selectedBlocks = blocks;
    repaint();
}

void TracksPanel::deleteSelected()
{
    const auto& model = session.getModel();
    // getTargetItems does not cover automation clips, so their stale indices are dropped here.
    dropOutOfRange (selectedClips, model.automationClips);
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty() && selectedClips.empty())
        return;

    // A copy is needed because the next line empties selectedClips. The selection is cleared
    // before the removal, so it never holds indices that the removal has shifted.
    const auto clips = selectedClips;
    clearSelectedSets();
    selectedItemIsAudio = false;
    selectedItemIndex = -1;
    // The ripple is part of the same undo step as the deletion.
    session.getArrangement().remove (clips, items, blocks, rippleMode);
    updateUniqueButton();
    repaint();
}

void TracksPanel::duplicateSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty())
        return;
    const auto added = session.getArrangement().duplicate (blocks, items);
    flashAdded (added);

    selectedBlocks = added.blocks;
    selectedItems = added.items;
    selectedClips.clear();
    selectedItemIsAudio = false;
    selectedItemIndex = -1;
    updateUniqueButton();
    repaint();
    // Last, since it remaps the block selection set above.
    mergeDuplicateBlocks();
}

void TracksPanel::muteSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty())
        return;
    const auto& model = session.getModel();
    // One state for all targets, the opposite of the lowest audio item's, or of the lowest block's
    // when there is no audio. If that one is muted, everything is unmuted, whatever the others
    // were.
    const bool state = ! items.empty() ? ! model.audioItems[(size_t) *items.begin()].muted
                                       : ! model.placements[(size_t) *blocks.begin()].muted;
    session.getArrangement().setMuted (blocks, items, state);
}

// Only audio items are reversed; selected blocks are ignored.
void TracksPanel::reverseSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    session.getArrangement().reverseItems (items);
}

void TracksPanel::makeUniqueSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    // Both loops use indices gathered beforehand, so they rely on these calls not reordering the
    // lists.
    for (int b : blocks)
        session.getSequences().makePlacementUnique (b);
    for (int i : items)
        session.getItems().getEdits().makeItemUnique (i);
    repaint();
}

void TracksPanel::consolidateSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (items.empty())
        return;
    juce::MouseCursor::showWaitCursor();
    // A non-empty string means failure; the selection is then kept. Blocks among the targets take
    // no part.
    const auto error = SessionConsolidate (session, session.getItems()).consolidate ({ items.begin(), items.end() });
    juce::MouseCursor::hideWaitCursor();
    if (error.isNotEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Consolidate", error, {}, this);
        return;
    }
    clearSelection();
    repaint();
}

void TracksPanel::splitAtPlayhead()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    const auto& model = session.getModel();
    const double p = getTransportState().playheadBeats;
    // Blocks are placed in beats and audio items in seconds, so the playhead is needed in both
    // units.
    const double t = session.getTempo().beatsToTime (p);
    if (blocks.empty() && items.empty())
    {
        // With nothing selected, everything under the playhead is split. Both comparisons are
        // strict: a block from beat 4 to 8 is taken at 6, but not at 4 or 8, where one half would
        // be empty.
        for (int i = 0; i < (int) model.placements.size(); ++i)
            if (model.placements[(size_t) i].start < p && p < model.placements[(size_t) i].start + model.placements[(size_t) i].length)
                blocks.insert (i);
        for (int i = 0; i < (int) model.audioItems.size(); ++i)
            if (model.audioItems[(size_t) i].start < t && t < model.audioItems[(size_t) i].end())
                items.insert (i);
    }

    // Blocks first; each split is an undo step of its own.
    session.getArrangement().splitBlocksAt (blocks, p);
    // Highest index first, so that an entry added behind the split item does not shift those still
    // to come.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        session.getItems().getEdits().splitItem (*it, t, true);
    clearSelection();
}

// Zero counts as backwards. Returns the marker's index, or a negative value with the playhead
// unmoved when there is none.
int TracksPanel::goToAdjacentMarker (int direction)
{
    const auto& model = session.getModel();
    const double t = session.getTempo().beatsToTime (getTransportState().playheadBeats);
    const int index = direction <= 0 ? model.getPreviousMarkerIndex (t) : model.getNextMarkerIndex (t);
    if (index < 0 || index >= (int) model.markers.size())
        return index < 0 ? index : -1;
    session.getTransport().setPlayheadBeats (session.getTempo().timeToBeats (model.markers[(size_t) index].start));
    return index;
}

void TracksPanel::addRegionFromLoop()
{
    const auto& playback = session.getPlayback();
    const auto& tempo = session.getTempo();
    double start, end;
    if (playback.loopRangeSet)
    {
        start = tempo.beatsToTime (playback.loopRangeStart);
        end = tempo.beatsToTime (playback.loopRangeEnd);
    }
    else
    {
        const double p = getTransportState().playheadBeats;
        start = tempo.beatsToTime (p);
        // Both ends are converted separately so tempo changes inside the 16 beats count. At a
        // steady 120 BPM the region lasts 8 seconds.
        end = tempo.beatsToTime (p + 16.0);
    }
    // Written as a negation so that NaN is turned away along with empty and reversed ranges.
    if (! (end > start))
        return;
    session.getMarkers().addRegion (start, end, {});
    repaint();
}
