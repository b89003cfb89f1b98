// The Tracks panel's selection, its own clipboard and the editing commands
// the action table, the toolbar and the key handler run. Every command takes
// one undo snapshot with the empty tag before it changes anything, and drops
// indices the Session's lists no longer hold. Message thread.

#include "ui/timeline/TracksPanel.h"

#include "session/Session.h"
#include "session/ops/SessionConsolidate.h"

#include <algorithm>

namespace
{
template <typename T>
void dropOutOfRange (std::set<int>& set, const std::vector<T>& list)
{
    for (auto it = set.begin(); it != set.end();)
        it = (*it < 0 || *it >= (int) list.size()) ? set.erase (it) : std::next (it);
}

constexpr double tiny = 1.0e-9;
} // namespace

//==============================================================================
void TracksPanel::setSelectedItem (int kind, int index)
{
    selectedItemIsAudio = kind != 0;
    selectedItemIndex = index;
    updateUniqueButton();
    repaint();
}

void TracksPanel::updateUniqueButton()
{
    makeUniqueButton.setEnabled (selectionCanBeMadeUnique());
}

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

int TracksPanel::getNumSelectedItems() const
{
    return (int) (selectedBlocks.size() + selectedItems.size());
}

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

int TracksPanel::getSelectedAudioItem() const
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    return items.empty() ? -1 : *items.begin();
}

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
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey) && plain)
    {
        deleteSelected();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isAnyModifierKeyDown())
    {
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
        b = juce::jmax (b, tempo.timeToBeats (item.start + item.length));
    }

    clipboardBlocks.clear();
    clipboardItems.clear();
    for (int i : blocks)
        clipboardBlocks.push_back ({ model.placements[(size_t) i].start - a, model.placements[(size_t) i] });
    for (int i : items)
        clipboardItems.push_back ({ tempo.timeToBeats (model.audioItems[(size_t) i].start) - a, model.audioItems[(size_t) i] });
    clipboardLength = b - a;

    session.getTransport().setPlayheadBeats (b);
    repaint();
    return true;
}

bool TracksPanel::cutSelected()
{
    if (! copySelected())
        return false;
    deleteSelected();
    return true;
}

bool TracksPanel::pasteAtPlayhead()
{
    if (clipboardBlocks.empty() && clipboardItems.empty())
        return false;

    session.takeUndoSnapshot ({});
    auto& model = session.getModel();
    const double p = getTransportState().playheadBeats;
    const int last = juce::jmax (0, (int) model.lanes.size() - 1);

    std::set<int> pastedBlocks, pastedItems;
    for (const auto& entry : clipboardBlocks)
    {
        if (! juce::isPositiveAndBelow (entry.block.seq, (int) model.sequences.size()))
            continue;
        auto copy = entry.block;
        copy.start = p + entry.offset;
        copy.lane = juce::jlimit (0, last, copy.lane);
        model.placements.push_back (copy);
        pastedBlocks.insert ((int) model.placements.size() - 1);
        flashItem (1, false, copy.lane, copy.start, {});
    }

    bool itemsAdded = false;
    for (const auto& entry : clipboardItems)
    {
        auto copy = entry.item;
        copy.start = session.getTempo().beatsToTime (p + entry.offset);
        copy.lane = juce::jlimit (0, last, copy.lane);
        copy.locked = false;
        int index = -1;
        if (juce::isPositiveAndBelow (copy.channel, (int) model.audioChannels.size()))
        {
            // The copy names its original's effect keys; the rebuild below
            // gives it plug-ins of its own (SessionItemEffects::placeItemEffects).
            model.audioItems.push_back (copy);
            index = (int) model.audioItems.size() - 1;
        }
        else
        {
            index = session.getItems().getAudio().addAudioItem (juce::File (copy.file), copy.lane, copy.start);
        }
        if (index < 0)
            continue;
        itemsAdded = true;
        pastedItems.insert (index);
        flashItem (1, true, copy.lane, copy.start, {});
    }

    if (! pastedBlocks.empty())
        session.getChannels().refreshAllChannels();
    if (itemsAdded)
        session.getItems().rebuildAllAudioItems();
    session.markModified();

    selectedBlocks = pastedBlocks;
    selectedItems = pastedItems;
    selectedClips.clear();
    selectedItemIsAudio = false;
    selectedItemIndex = -1;
    updateUniqueButton();

    session.getTransport().setPlayheadBeats (p + clipboardLength);
    mergeDuplicateBlocks();
    repaint();
    return true;
}

void TracksPanel::mergeDuplicateBlocks()
{
    const auto map = session.getModel().mergeDuplicatePlacements();
    if (map.empty())
        return;
    auto mapped = [&map] (int i)
    {
        auto found = map.find (i);
        return found != map.end() ? found->second : -1;
    };
    if (! selectedItemIsAudio && selectedItemIndex >= 0 && map.count (selectedItemIndex) != 0)
        selectedItemIndex = mapped (selectedItemIndex);
    std::set<int> blocks;
    for (int b : selectedBlocks)
        if (const int m = mapped (b); m >= 0)
            blocks.insert (m);
    selectedBlocks = blocks;
    session.getChannels().refreshAllChannels();
    repaint();
}

void TracksPanel::deleteSelected()
{
    auto& model = session.getModel();
    dropOutOfRange (selectedClips, model.automationClips);
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty() && selectedClips.empty())
        return;

    session.takeUndoSnapshot ({});
    const auto& tempo = session.getTempo();
    std::vector<RemovedRange> removed;

    const bool clipsErased = ! selectedClips.empty();
    for (auto it = selectedClips.rbegin(); it != selectedClips.rend(); ++it)
    {
        const auto& c = model.automationClips[(size_t) *it];
        removed.push_back ({ c.lane, c.start, c.start + c.length });
        model.automationClips.erase (model.automationClips.begin() + *it);
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const auto& item = model.audioItems[(size_t) *it];
        removed.push_back ({ item.lane, tempo.timeToBeats (item.start), tempo.timeToBeats (item.start + item.length) });
        model.audioItems.erase (model.audioItems.begin() + *it);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    {
        const auto& p = model.placements[(size_t) *it];
        removed.push_back ({ p.lane, p.start, p.start + p.length });
        model.placements.erase (model.placements.begin() + *it);
    }

    if (clipsErased)
        session.getAutomationClips().rebuildAutomationCurves();
    if (! items.empty())
        session.getItems().rebuildAllAudioItems();
    if (! blocks.empty())
        session.getChannels().refreshAllChannels();

    clearSelectedSets();
    selectedItemIsAudio = false;
    selectedItemIndex = -1;
    updateUniqueButton();
    repaint();

    // The ripple is part of the same undo step as the deletion.
    closeRippleGaps (std::move (removed));
    session.markModified();
}

void TracksPanel::closeRippleGaps (std::vector<RemovedRange> ranges)
{
    if (rippleMode == 0)
        return;
    const bool allLanes = rippleMode == 2;

    // Ranges that overlap (a clip deleted inside a deleted block, on the lane
    // the ripple moves) remove their time once: closed one by one they would
    // move what follows by the overlap twice.
    std::vector<RemovedRange> merged;
    std::sort (ranges.begin(), ranges.end(), [] (const RemovedRange& a, const RemovedRange& b) { return a.start < b.start; });
    for (const auto& r : ranges)
    {
        if (! (r.start < r.end))
            continue;
        auto joins = [&] (const RemovedRange& m) { return (allLanes || m.lane == r.lane) && r.start <= m.end; };
        auto found = std::find_if (merged.rbegin(), merged.rend(), joins);
        if (found != merged.rend())
            found->end = juce::jmax (found->end, r.end);
        else
            merged.push_back (r);
    }
    ranges = std::move (merged);
    std::stable_sort (ranges.begin(), ranges.end(), [] (const RemovedRange& a, const RemovedRange& b) { return a.start > b.start; });

    auto& model = session.getModel();
    const auto& tempo = session.getTempo();
    bool blocksMoved = false, itemsMoved = false, clipsMoved = false;

    for (const auto& r : ranges)
    {
        if (! (r.start < r.end))
            continue;
        const double gap = r.end - r.start;
        auto shiftFor = [&] (int lane, double s)
        {
            if ((! allLanes && lane != r.lane) || ! (s > r.start + tiny))
                return 0.0;
            return juce::jmin (s - r.start, gap);
        };
        for (auto& p : model.placements)
            if (const double shift = shiftFor (p.lane, p.start); shift > 0.0)
            {
                p.start -= shift;
                blocksMoved = true;
            }
        for (auto& c : model.automationClips)
            if (const double shift = shiftFor (c.lane, c.start); shift > 0.0)
            {
                c.start -= shift;
                clipsMoved = true;
            }
        for (auto& item : model.audioItems)
        {
            if (item.locked)
                continue;
            const double s = tempo.timeToBeats (item.start);
            if (const double shift = shiftFor (item.lane, s); shift > 0.0)
            {
                item.start = juce::jmax (0.0, tempo.beatsToTime (s - shift));
                itemsMoved = true;
            }
        }
    }
    if (blocksMoved)
        session.getChannels().refreshAllChannels();
    if (itemsMoved)
        session.getItems().rebuildAllAudioItems();
    if (clipsMoved)
        session.getAutomationClips().rebuildAutomationCurves();
}

void TracksPanel::duplicateSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty())
        return;
    session.takeUndoSnapshot ({});
    auto& model = session.getModel();

    std::set<int> newBlocks, newItems;
    if (! blocks.empty())
    {
        double lo = 1.0e9, hi = 0.0;
        for (int b : blocks)
        {
            lo = juce::jmin (lo, model.placements[(size_t) b].start);
            hi = juce::jmax (hi, model.placements[(size_t) b].start + model.placements[(size_t) b].length);
        }
        const double span = hi - lo;
        for (int b : blocks)
        {
            auto copy = model.placements[(size_t) b];
            copy.start += span;
            model.placements.push_back (copy);
            newBlocks.insert ((int) model.placements.size() - 1);
            flashItem (1, false, copy.lane, copy.start, {});
        }
        session.getChannels().refreshAllChannels();
    }
    if (! items.empty())
    {
        double lo = 1.0e9, hi = 0.0;
        for (int i : items)
        {
            lo = juce::jmin (lo, model.audioItems[(size_t) i].start);
            hi = juce::jmax (hi, model.audioItems[(size_t) i].end());
        }
        const double span = hi - lo;
        for (int i : items)
        {
            auto copy = model.audioItems[(size_t) i];
            copy.start += span;
            model.audioItems.push_back (copy);
            newItems.insert ((int) model.audioItems.size() - 1);
            flashItem (1, true, copy.lane, copy.start, {});
        }
        session.getItems().rebuildAllAudioItems();
    }
    session.markModified();

    selectedBlocks = newBlocks;
    selectedItems = newItems;
    selectedClips.clear();
    selectedItemIsAudio = false;
    selectedItemIndex = -1;
    updateUniqueButton();
    repaint();
    mergeDuplicateBlocks();
}

void TracksPanel::muteSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (blocks.empty() && items.empty())
        return;
    auto& model = session.getModel();
    const bool state = ! items.empty() ? ! model.audioItems[(size_t) *items.begin()].muted
                                       : ! model.placements[(size_t) *blocks.begin()].muted;
    session.takeUndoSnapshot ({});
    for (int b : blocks)
        model.placements[(size_t) b].muted = state;
    for (int i : items)
        model.audioItems[(size_t) i].muted = state;
    if (! blocks.empty())
        session.getChannels().refreshAllChannels();
    if (! items.empty())
        session.getItems().rebuildAllAudioItems();
    session.markModified();
}

void TracksPanel::reverseSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    if (items.empty())
        return;
    session.takeUndoSnapshot ({});
    for (int i : items)
        session.getModel().audioItems[(size_t) i].reverse = ! session.getModel().audioItems[(size_t) i].reverse;
    session.getItems().rebuildAllAudioItems();
    session.markModified();
}

void TracksPanel::makeUniqueSelected()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    auto& model = session.getModel();
    bool blocksChanged = false;
    for (int b : blocks)
    {
        // A block whose sequence other blocks also use gets its own copy of it.
        const int seq = model.placements[(size_t) b].seq;
        if (! juce::isPositiveAndBelow (seq, (int) model.sequences.size()))
            continue;
        const auto uses = std::count_if (model.placements.begin(), model.placements.end(),
                                         [seq] (const Placement& p) { return p.seq == seq; });
        if (uses <= 1)
            continue;
        session.takeUndoSnapshot ({});
        auto copy = model.sequences[(size_t) seq];
        copy.name = copy.name + " copy";
        model.sequences.push_back (copy);
        model.placements[(size_t) b].seq = (int) model.sequences.size() - 1;
        blocksChanged = true;
    }
    if (blocksChanged)
    {
        session.getChannels().refreshAllChannels();
        session.markModified();
    }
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
    const auto error = SessionConsolidate (session).consolidate ({ items.begin(), items.end() });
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
    auto& model = session.getModel();
    const double p = getTransportState().playheadBeats;
    const double t = session.getTempo().beatsToTime (p);
    if (blocks.empty() && items.empty())
    {
        for (int i = 0; i < (int) model.placements.size(); ++i)
            if (model.placements[(size_t) i].start < p && p < model.placements[(size_t) i].start + model.placements[(size_t) i].length)
                blocks.insert (i);
        for (int i = 0; i < (int) model.audioItems.size(); ++i)
            if (model.audioItems[(size_t) i].start < t && t < model.audioItems[(size_t) i].end())
                items.insert (i);
    }

    // Blocks first, highest index first so that appended parts do not shift
    // the indices still to split; each split is an undo step of its own.
    constexpr double minPart = 1.0 / 64.0;
    bool blocksSplit = false;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    {
        auto& b = model.placements[(size_t) *it];
        const double first = p - b.start;
        if (first < minPart || b.length - first < minPart)
            continue;
        session.takeUndoSnapshot ({});
        auto second = b;
        second.start = p;
        second.offset = b.offset + first;
        second.length = b.length - first;
        b.length = first;
        model.placements.insert (model.placements.begin() + *it + 1, second);
        blocksSplit = true;
    }
    if (blocksSplit)
    {
        session.getChannels().refreshAllChannels();
        session.markModified();
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        session.getItems().getEdits().splitItem (*it, t, true);
    clearSelection();
}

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
    auto& model = session.getModel();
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
        end = tempo.beatsToTime (p + 16.0);
    }
    if (! (end > start))
        return;
    session.takeUndoSnapshot ({});
    int regions = 0;
    for (const auto& m : model.markers)
        regions += m.isRegion() ? 1 : 0;
    SessionRecords::Marker region;
    region.start = start;
    region.end = end;
    region.name = "Region " + juce::String (regions + 1);
    region.colour = juce::Colours::transparentBlack;
    model.markers.push_back (region);
    session.getMarkers().sortMarkers();
    session.markModified();
    repaint();
}
