// The timeline's arrangement edits, each one edit of the Session.

#include "session/ops/SessionArrangement.h"
#include "session/Session.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/model/PlacementMerge.h"

#include <algorithm>

namespace
{
    using Placement = SessionRecords::Placement;

    // In beats. A start no further than this past the start of a removed range counts as lying on
    // it, so closeGaps leaves it in place.
    constexpr double tiny = 1.0e-9;
    // In beats (0.015625). The shortest part that splitBlocksAt may leave on either side of a cut.
    constexpr double minPart = 1.0 / 64.0;

    /** Appends the records to one list of the model as a step of the gesture running; their indices. */
    template <typename Record>
    std::vector<int> appendDuringGesture (Session& session, std::vector<Record> SessionModel::* list, const std::vector<Record>& records)
    {
        // The list is chosen by a member pointer, so blocks and audio items share this code. Only
        // records are appended; no track or clip is rebuilt here.
        std::vector<int> added;
        if (records.empty())
            return added;
        session.applyGestureEdit ([&] (SessionModel& model)
        {
            for (const auto& r : records)
            {
                (model.*list).push_back (r);
                // Appending leaves earlier indices as they were: a list of 5 given 2 records
                // yields 5 and 6.
                added.push_back ((int) (model.*list).size() - 1);
            }
        });
        return added;
    }

    // Drops the indices that name no record of the list, so the edits can index without checking
    // again. The result is ascending and free of duplicates, which the loops that erase from the
    // back rely on.
    template <typename T>
    std::set<int> within (const std::set<int>& set, const std::vector<T>& list)
    {
        std::set<int> kept;
        for (int i : set)
            if (juce::isPositiveAndBelow (i, (int) list.size()))
                kept.insert (i);
        return kept;
    }
}

//==============================================================================
SessionArrangement::Added SessionArrangement::paste (const std::vector<BlockCopy>& blocks,
                                                     const std::vector<ItemCopy>& items, double beat)
{
    // The edit function fills this by reference, so it has to have run by the time applyEdit
    // returns.
    Added added;
    if (blocks.empty() && items.empty())
        return added;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // Lanes are clamped rather than refused: with 4 lanes, a copy from lane 6 lands on lane 3.
        // Without lanes the limit is 0.
        const int last = juce::jmax (0, (int) model.lanes.size() - 1);
        for (const auto& entry : blocks)
        {
            // A block means nothing without its sequence, so a copy whose sequence number is out
            // of range is left out and gets no index in the result.
            if (! juce::isPositiveAndBelow (entry.block.seq, (int) model.sequences.size()))
                continue;
            auto copy = entry.block;
            copy.start = beat + entry.offset;
            copy.lane = juce::jlimit (0, last, copy.lane);
            model.placements.push_back (copy);
            added.blocks.insert ((int) model.placements.size() - 1);
        }

        for (const auto& entry : items)
        {
            auto copy = entry.item;
            // The paste position and the offsets are in beats, while items start in seconds. The
            // sum is converted as a whole, because the length of a beat depends on where it falls
            // in the tempo map.
            copy.start = tempoPart.beatsToTime (beat + entry.offset);
            copy.lane = juce::jlimit (0, last, copy.lane);
            // The copy can be moved at once, even when its original was locked.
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
                // The channel number no longer names an audio channel, so the item is made anew
                // from its file, at the lane and start worked out above. The other settings of the
                // copy are not passed on.
                index = itemsPart.getAudio().addAudioItem (juce::File (copy.file), copy.lane, copy.start);
            }
            if (index >= 0)
                added.items.insert (index);
        }

        // Tracks are rebuilt once, after all records are in, and only for the kinds that were
        // pasted.
        if (! added.blocks.empty())
            channelsPart.refreshAllChannels();
        if (! added.items.empty())
            itemsPart.rebuildAllAudioItems();
    });
    return added;
}

SessionArrangement::Added SessionArrangement::duplicate (const std::set<int>& blocksAsked, const std::set<int>& itemsAsked)
{
    const auto& current = session.getModel();
    const auto blocks = within (blocksAsked, current.placements);
    const auto items = within (itemsAsked, current.audioItems);
    Added added;
    if (blocks.empty() && items.empty())
        return added;

    // Each copy moves by the span of the whole selection, so the group follows itself without a
    // gap and keeps its inner spacing. Blocks at 0 to 4 and 6 to 10 have a span of 10, and their
    // copies start at 10 and 16. Blocks are measured in beats and items in seconds, so each kind
    // has a span of its own.
    session.applyEdit ({}, [&] (SessionModel& model)
    {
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
                // Copied by value, since push_back may move the vector's storage. The indices in
                // the set stay valid because copies go to the end.
                auto copy = model.placements[(size_t) b];
                copy.start += span;
                model.placements.push_back (copy);
                added.blocks.insert ((int) model.placements.size() - 1);
            }
            channelsPart.refreshAllChannels();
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
                added.items.insert ((int) model.audioItems.size() - 1);
            }
            itemsPart.rebuildAllAudioItems();
        }
    });
    return added;
}

void SessionArrangement::remove (const std::set<int>& clipsAsked, const std::set<int>& itemsAsked,
                                 const std::set<int>& blocksAsked, int rippleMode)
{
    const auto& current = session.getModel();
    const auto clips = within (clipsAsked, current.automationClips);
    const auto items = within (itemsAsked, current.audioItems);
    const auto blocks = within (blocksAsked, current.placements);
    if (clips.empty() && items.empty() && blocks.empty())
        return;

    // Erases the three kinds and notes the time each record took up, always in beats, so that
    // closeGaps can treat them alike.
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        const auto& tempo = tempoPart;
        std::vector<Range> removed;
        // Highest index first, so that an erase does not shift the indices still to come.
        for (auto it = clips.rbegin(); it != clips.rend(); ++it)
        {
            const auto& c = model.automationClips[(size_t) *it];
            // The range is taken before the erase, after which the reference would name another
            // record or none.
            removed.push_back ({ c.lane, c.start, c.start + c.length });
            model.automationClips.erase (model.automationClips.begin() + *it);
        }
        for (auto it = items.rbegin(); it != items.rend(); ++it)
        {
            const auto& item = model.audioItems[(size_t) *it];
            // Both ends are converted on their own, because the tempo may change inside the item.
            removed.push_back ({ item.lane, tempo.timeToBeats (item.start), tempo.timeToBeats (item.start + item.length) });
            model.audioItems.erase (model.audioItems.begin() + *it);
        }
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        {
            const auto& p = model.placements[(size_t) *it];
            removed.push_back ({ p.lane, p.start, p.start + p.length });
            model.placements.erase (model.placements.begin() + *it);
        }

        // These rebuilds are needed even with the ripple off, when closeGaps returns at once. With
        // it on, closeGaps rebuilds again whatever it moves.
        if (! clips.empty())
            automationClipsPart.rebuildAutomationCurves();
        if (! items.empty())
            itemsPart.rebuildAllAudioItems();
        if (! blocks.empty())
            channelsPart.refreshAllChannels();

        // The ripple is part of the same undo step as the deletion.
        closeGaps (model, std::move (removed), rippleMode);
    });
}

// The ripple for records that an earlier edit has removed already: the caller passes the ranges,
// and the shift continues that edit instead of beginning one.
void SessionArrangement::closeGapsOfLastEdit (std::vector<Range> ranges, int rippleMode)
{
    if (rippleMode == rippleOff || ranges.empty())
        return;
    // The ranges are moved out of the capture, so this function can do its work only once.
    session.continueEdit ([&] (SessionModel& model) { closeGaps (model, std::move (ranges), rippleMode); });
}

// Moves what starts after each removed range to the left by the range's length. With rippleAll a
// range acts on every lane, with other modes except rippleOff just on its own. It opens no edit
// itself: both callers run it inside one.
void SessionArrangement::closeGaps (SessionModel& model, std::vector<Range> ranges, int rippleMode)
{
    if (rippleMode == rippleOff)
        return;
    const bool allLanes = rippleMode == rippleAll;

    // Ranges that overlap (a clip deleted inside a deleted block, on the lane
    // the ripple moves) remove their time once: closed one by one they would
    // move what follows by the overlap twice.
    std::vector<Range> merged;
    // Sorted by start, a range can join an earlier one exactly when it begins no later than that
    // one ends.
    std::sort (ranges.begin(), ranges.end(), [] (const Range& a, const Range& b) { return a.start < b.start; });
    for (const auto& r : ranges)
    {
        // Leaves out empty and reversed ranges, which hold no time to remove.
        if (! (r.start < r.end))
            continue;
        auto joins = [&] (const Range& m) { return (allLanes || m.lane == r.lane) && r.start <= m.end; };
        auto found = std::find_if (merged.rbegin(), merged.rend(), joins);
        // The larger end is kept, as the later range may lie wholly inside the earlier: 0 to 8
        // with 2 to 4 stays 0 to 8, and 0 to 4 with 2 to 6 becomes 0 to 6.
        if (found != merged.rend())
            found->end = juce::jmax (found->end, r.end);
        else
            merged.push_back (r);
    }
    ranges = std::move (merged);
    // Latest range first, so that a shift does not carry a record out of reach of a range still to
    // be closed. With 4 to 6 and 10 to 12 removed, a block at 12 goes to 10 and then to 8. The
    // other way round it would go to 10 and stay, no longer past the second range's start.
    std::stable_sort (ranges.begin(), ranges.end(), [] (const Range& a, const Range& b) { return a.start > b.start; });

    const auto& tempo = tempoPart;
    bool blocksMoved = false, itemsMoved = false, clipsMoved = false;

    for (const auto& r : ranges)
    {
        const double gap = r.end - r.start;
        auto shiftFor = [&] (int lane, double s)
        {
            if ((! allLanes && lane != r.lane) || ! (s > r.start + tiny))
                return 0.0;
            // A record that starts inside the range moves only as far as the range's start. For a
            // range of 4 to 8, a start of 5 moves by 1 to 4, and a start of 10 moves by the full 4
            // to 6.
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
            // A locked item keeps its place, even when everything around it moves.
            if (item.locked)
                continue;
            const double s = tempo.timeToBeats (item.start);
            if (const double shift = shiftFor (item.lane, s); shift > 0.0)
            {
                // The shift is taken off in beats and then converted back, so the item lands on
                // the right beat across tempo changes. The start is held at 0 or later.
                item.start = juce::jmax (0.0, tempo.beatsToTime (s - shift));
                itemsMoved = true;
            }
        }
    }
    // The flags hold the rebuilds back until all ranges are closed, so each kind is rebuilt at
    // most once here, and not at all if nothing of it moved.
    if (blocksMoved)
        channelsPart.refreshAllChannels();
    if (itemsMoved)
        itemsPart.rebuildAllAudioItems();
    if (clipsMoved)
        automationClipsPart.rebuildAutomationCurves();
}

//==============================================================================
void SessionArrangement::setMuted (const std::set<int>& blocksAsked, const std::set<int>& itemsAsked, bool muted)
{
    const auto& current = session.getModel();
    const auto blocks = within (blocksAsked, current.placements);
    const auto items = within (itemsAsked, current.audioItems);
    if (blocks.empty() && items.empty())
        return;

    // Every record gets the same state, whatever it had before, in one edit for both kinds.
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        for (int b : blocks)
            model.placements[(size_t) b].muted = muted;
        for (int i : items)
            model.audioItems[(size_t) i].muted = muted;
        if (! blocks.empty())
            channelsPart.refreshAllChannels();
        if (! items.empty())
            itemsPart.rebuildAllAudioItems();
    });
}

void SessionArrangement::toggleBlockMuted (int block)
{
    const auto& placements = session.getModel().placements;
    // The new state is worked out from the record before the edit starts. An index out of range
    // does nothing.
    if (juce::isPositiveAndBelow (block, (int) placements.size()))
        setMuted ({ block }, {}, ! placements[(size_t) block].muted);
}

void SessionArrangement::toggleItemMuted (int item)
{
    const auto& items = session.getModel().audioItems;
    if (juce::isPositiveAndBelow (item, (int) items.size()))
        setMuted ({}, { item }, ! items[(size_t) item].muted);
}

void SessionArrangement::reverseItems (const std::set<int>& itemsAsked)
{
    const auto items = within (itemsAsked, session.getModel().audioItems);
    if (items.empty())
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // Each item flips its own flag, so a selection of forward and reversed items stays mixed.
        for (int i : items)
            model.audioItems[(size_t) i].reverse = ! model.audioItems[(size_t) i].reverse;
        itemsPart.rebuildAllAudioItems();
    });
}

bool SessionArrangement::splitBlocksAt (const std::set<int>& blocksAsked, double beat)
{
    const auto blocks = within (blocksAsked, session.getModel().placements);
    bool split = false;
    // Highest index first, so that parts put in do not shift the indices still to split.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    {
        // Looked up again on each pass, because the insert below may move the vector's storage.
        const auto& b = session.getModel().placements[(size_t) *it];
        const double first = beat - b.start;
        // Also turns away a cut outside the block: before its start the first part is negative,
        // and past its end the remainder is.
        if (first < minPart || b.length - first < minPart)
            continue;

        session.applyEdit ({}, [&, index = *it] (SessionModel& model)
        {
            auto& whole = model.placements[(size_t) index];
            // Copied before the original is shortened, so the second part keeps the sequence, lane
            // and mute state. A block at 4 with length 8 and offset 1, cut at beat 6, becomes 4 to
            // 6 with offset 1 and 6 to 12 with offset 3.
            auto second = whole;
            second.start = beat;
            second.offset = whole.offset + first;
            second.length = whole.length - first;
            whole.length = first;
            // The second part goes right behind the first, which raises the index of each later
            // block by one. The reference to the first part must not be used after this.
            model.placements.insert (model.placements.begin() + index + 1, second);
            channelsPart.refreshAllChannels();
        });
        split = true;
    }
    // True when at least one block was cut.
    return split;
}

int SessionArrangement::addBlock (int lane, double start)
{
    int index = -1;
    session.applyGestureEdit ([&] (SessionModel& model)
    {
        Placement p;
        // A negative current sequence number falls back to sequence 0.
        p.seq = juce::jmax (0, model.currentSequence);
        p.lane = lane;
        p.start = juce::jmax (0.0, start);
        p.offset = 0.0;
        // The new block shows its sequence once from the beginning, with the length the model
        // gives for it.
        p.length = model.getSequenceLength (p.seq);
        model.placements.push_back (p);
        index = (int) model.placements.size() - 1;
        channelsPart.refreshAllChannels();
    });
    return index;
}

// Replaces the whole record, so the caller passes a full placement and not just the fields that
// changed. No channel is refreshed here, unlike in addBlock.
void SessionArrangement::dragBlock (int block, const SessionRecords::Placement& placed)
{
    if (juce::isPositiveAndBelow (block, (int) session.getModel().placements.size()))
        session.applyGestureEdit ([&] (SessionModel& model) { model.placements[(size_t) block] = placed; });
}

void SessionArrangement::dragItem (int item, const SessionRecords::AudioItem& placed)
{
    if (juce::isPositiveAndBelow (item, (int) session.getModel().audioItems.size()))
        session.applyGestureEdit ([&] (SessionModel& model) { model.audioItems[(size_t) item] = placed; });
}

void SessionArrangement::dragClip (int clip, const SessionRecords::AutomationClip& placed)
{
    if (juce::isPositiveAndBelow (clip, (int) session.getModel().automationClips.size()))
        session.applyGestureEdit ([&] (SessionModel& model) { model.automationClips[(size_t) clip] = placed; });
}

void SessionArrangement::dragEnvelopePoint (int item, int envelope, int point, SessionRecords::EnvelopePoint placed)
{
    const auto& items = session.getModel().audioItems;
    // The checks run from left to right, and each index is proved before the next one looks inside
    // that record.
    if (! juce::isPositiveAndBelow (item, (int) items.size())
        || ! juce::isPositiveAndBelow (envelope, (int) items[(size_t) item].envelopes.size())
        || ! juce::isPositiveAndBelow (point, (int) items[(size_t) item].envelopes[(size_t) envelope].points.size()))
        return;

    session.applyGestureEdit ([&] (SessionModel& model)
    {
        model.audioItems[(size_t) item].envelopes[(size_t) envelope].points[(size_t) point] = placed;
        // Only this item's envelopes are brought up to date, with no rebuild of all audio items.
        itemsPart.getEffects().updateItemEnvelopes (item);
    });
}

std::vector<int> SessionArrangement::addBlocksDuringDrag (const std::vector<SessionRecords::Placement>& blocks)
{
    return appendDuringGesture (session, &SessionModel::placements, blocks);
}

std::vector<int> SessionArrangement::addItemsDuringDrag (const std::vector<SessionRecords::AudioItem>& items)
{
    return appendDuringGesture (session, &SessionModel::audioItems, items);
}

void SessionArrangement::eraseBlocks (const std::vector<int>& blocksAsked, bool continuesStroke)
{
    // The set removes repeated indices, which would otherwise erase a neighbour as well, and puts
    // them in order for erasing from the back.
    std::set<int> blocks;
    for (int b : blocksAsked)
        if (juce::isPositiveAndBelow (b, (int) session.getModel().placements.size()))
            blocks.insert (b);
    if (blocks.empty())
        return;

    auto erase = [&] (SessionModel& model)
    {
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            model.placements.erase (model.placements.begin() + *it);
        channelsPart.refreshAllChannels();
    };
    // A stroke that erases block after block can continue its first edit, while a single deletion
    // gets an edit of its own.
    if (continuesStroke)
        session.continueEdit (erase);
    else
        session.applyEdit ({}, erase);
}

std::map<int, int> SessionArrangement::mergeDuplicateBlocks()
{
    // Found on a copy first, so that a merge that finds nothing changes nothing.
    auto probe = session.getModel().placements;
    if (::mergeDuplicatePlacements (probe).empty())
        return {};

    std::map<int, int> map;
    // The same merge is run on the model itself, and the map it returns is handed to the caller.
    // An empty map means that nothing was merged.
    session.continueEdit ([&] (SessionModel& model)
    {
        map = model.mergeDuplicatePlacements();
        channelsPart.refreshAllChannels();
    });
    return map;
}

//==============================================================================
void SessionArrangement::addEnvelopePoint (int item, int envelope, double time, double value)
{
    const auto& items = session.getModel().audioItems;
    if (! juce::isPositiveAndBelow (item, (int) items.size())
        || ! juce::isPositiveAndBelow (envelope, (int) items[(size_t) item].envelopes.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& points = model.audioItems[(size_t) item].envelopes[(size_t) envelope].points;
        points.push_back ({ time, value });
        // Keeps the points in time order. The sort is stable, so a new point at the time of an
        // existing one comes after it.
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
        itemsPart.getEffects().updateItemEnvelopes (item);
    });
}

void SessionArrangement::removeEnvelopePoint (int item, int envelope, int point)
{
    const auto& items = session.getModel().audioItems;
    if (! juce::isPositiveAndBelow (item, (int) items.size())
        || ! juce::isPositiveAndBelow (envelope, (int) items[(size_t) item].envelopes.size()))
        return;
    const auto& points = items[(size_t) item].envelopes[(size_t) envelope].points;
    // The last point of an envelope cannot be removed.
    if (points.size() <= 1 || ! juce::isPositiveAndBelow (point, (int) points.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // Looked up again through the model that the edit passes in, as the reference above is
        // read-only.
        auto& list = model.audioItems[(size_t) item].envelopes[(size_t) envelope].points;
        list.erase (list.begin() + point);
        itemsPart.getEffects().updateItemEnvelopes (item);
    });
}

void SessionArrangement::addClipPoint (int clip, double beat, double value)
{
    if (! juce::isPositiveAndBelow (clip, (int) session.getModel().automationClips.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& points = model.automationClips[(size_t) clip].points;
        points.push_back ({ beat, value });
        // A new point at an occupied position goes behind the one already there, as the sort keeps
        // the order of equals.
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });
        automationClipsPart.rebuildAutomationCurves();
    });
}

void SessionArrangement::removeClipPoint (int clip, int point)
{
    const auto& clips = session.getModel().automationClips;
    if (! juce::isPositiveAndBelow (clip, (int) clips.size()))
        return;
    const auto& points = clips[(size_t) clip].points;
    // A clip keeps at least one point, as an envelope does.
    if (points.size() < 2 || ! juce::isPositiveAndBelow (point, (int) points.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& list = model.automationClips[(size_t) clip].points;
        list.erase (list.begin() + point);
        automationClipsPart.rebuildAutomationCurves();
    });
}

void SessionArrangement::toggleClipMuted (int clip)
{
    if (! juce::isPositiveAndBelow (clip, (int) session.getModel().automationClips.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& c = model.automationClips[(size_t) clip];
        c.muted = ! c.muted;
        // The mute state reaches the automation through this rebuild; changing the record alone
        // does not do it.
        automationClipsPart.rebuildAutomationCurves();
    });
}

void SessionArrangement::setItemFadeTypes (int item, int fadeInType, int fadeOutType)
{
    if (! juce::isPositiveAndBelow (item, (int) session.getModel().audioItems.size()))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& i = model.audioItems[(size_t) item];
        // Zero or below leaves that side as it is, so one fade can be changed alone: 4 and 0 give
        // an S-curve fade-in and keep the fade-out.
        if (fadeInType > 0)
            i.fadeInType = fadeInType;
        if (fadeOutType > 0)
            i.fadeOutType = fadeOutType;
        itemsPart.rebuildAllAudioItems();
    });
}
