// Lane edits, and the renumbering of everything that names a lane by index.

#include "session/ops/SessionLanes.h"
#include "session/ops/FreeInsert.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <numeric>

namespace
{
    using Lane = SessionRecords::Lane;

    // The index counts from 0 and the shown number from 1. As the name holds both position and
    // lane name, a move and a renaming each have to set it again.
    juce::String busName (int index, const Lane& lane)
    {
        return "Tolva bus " + juce::String (index + 1) + ": " + lane.name;
    }

    /** The undo history's suspension for a scope, put back as it was after. */
    struct Quietly
    {
        // The suspension lasts as long as this object, so it must be a named local; an unnamed
        // temporary would end it at once.
        explicit Quietly (Session& s) : suspend (s.getUndo()) {}
        UndoHistory::ScopedSuspend suspend;
    };
}

bool SessionLanes::isLane (int lane) const
{
    return juce::isPositiveAndBelow (lane, (int) session.editModel().lanes.size());
}

const std::vector<int>& SessionLanes::getLaneChannelCounts()
{
    static const std::vector<int> counts { 1, 2, 4, 6, 8, 10, 12, 16, 24, 32, 64 };
    return counts;
}

int SessionLanes::countPlacementsOf (int sequence) const
{
    const auto& placements = session.getModel().placements;
    return (int) std::count_if (placements.begin(), placements.end(), [sequence] (const SessionRecords::Placement& p) { return p.seq == sequence; });
}

//==============================================================================
int SessionLanes::addLane()
{
    static constexpr float hues[] { 40.0f, 18.0f, 150.0f, 200.0f, 280.0f, 320.0f, 95.0f, 240.0f };
    // The count before adding is the new lane's index; it also picks the colour, which repeats
    // after eight lanes, so the ninth has the first one's hue.
    const auto k = (int) session.getModel().lanes.size();
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        Lane lane;
        lane.name = "Track " + juce::String (k + 1);
        lane.colour = juce::Colour::fromHSV (hues[k % 8] / 360.0f, 0.45f, 0.78f, 1.0f);
        lane.uid = session.takeNextLaneUid();
        model.lanes.push_back (lane);

        if (model.routeToMixer)
        {
            // Taking an insert may change the model too; with the history suspended, that stays
            // part of this edit's step.
            const Quietly quietly (session);
            const auto insert = takeFreeInsert (session, insertsPart);
            // Written through the model, because the local lane was copied into the list above and
            // no longer reaches it.
            model.lanes[(size_t) k].mixer = insert;
        }

        // Comes after the insert is set, so that the routing is built with it.
        routingPart.rebuildRouting();
    });
    return k;
}

int SessionLanes::insertLaneAt (int lane)
{
    // Adding and moving join one edit: one step, one message.
    int added = -1;
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        added = addLane();
        const auto n = (int) model.lanes.size();
        // The new lane goes directly after the given one. With five lanes and lane 1, n is 6 and
        // the last lane moves to index 2. For lane 4 it is already in place, and a negative or too
        // large index leaves it at the end.
        if (lane >= 0 && lane < n - 2)
        {
            const auto moved = moveLanes ({ n - 1 }, lane + 1);
            // While recording, moveLanes moves nothing and returns the index it was given, so the
            // result still names the new lane.
            if (! moved.empty())
                added = moved.front();
        }
    });
    return added;
}

bool SessionLanes::deleteLane (int lane)
{
    auto& model = session.editModel();
    // The last remaining lane can't be deleted.
    if (! isLane (lane) || model.lanes.size() < 2)
        return false;

    // A lane that goes is no longer armed (its takes would have nowhere to land).
    model.lanes[(size_t) lane].armed = false;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Old index to new, with -1 for the lane that goes: deleting lane 1 of three gives 0, -1,
        // 1.
        std::vector<int> map ((size_t) model.lanes.size());
        for (int i = 0; i < (int) map.size(); ++i)
            map[(size_t) i] = i < lane ? i : (i == lane ? -1 : i - 1);
        // Drops what lies on the lane and shifts what lies after it, so that no record is left on
        // an index that will mean another lane.
        renumber (map);

        // The bus track has to go first, as the lane's record holds the pointer to it.
        if (auto* bus = model.lanes[(size_t) lane].bus)
            session.getEdit().deleteTrack (bus);
        model.lanes.erase (model.lanes.begin() + lane);

        rebuildAfterRenumbering();
    });
    return true;
}

void SessionLanes::deleteLanes (std::vector<int> lanes)
{
    // Sorted and without repeats, so that the size can be compared with the lane count and the
    // deletion can run from the end.
    std::sort (lanes.begin(), lanes.end());
    lanes.erase (std::unique (lanes.begin(), lanes.end()), lanes.end());
    lanes.erase (std::remove_if (lanes.begin(), lanes.end(), [this] (int l) { return ! isLane (l); }), lanes.end());
    // The first lane stays when every lane is named.
    if (lanes.size() == session.editModel().lanes.size() && ! lanes.empty())
        lanes.erase (lanes.begin());
    if (lanes.empty())
        return;

    // One step for all: each deletion joins this edit.
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // From the highest index down: deleting 3 before 1 leaves 1 naming the same lane, while
        // the other order would shift 3.
        for (auto it = lanes.rbegin(); it != lanes.rend(); ++it)
            deleteLane (*it);
    });
}

std::vector<int> SessionLanes::moveLanes (std::vector<int> lanes, int position)
{
    auto& model = session.editModel();
    const auto n = (int) model.lanes.size();

    std::sort (lanes.begin(), lanes.end());
    lanes.erase (std::unique (lanes.begin(), lanes.end()), lanes.end());
    lanes.erase (std::remove_if (lanes.begin(), lanes.end(), [this] (int l) { return ! isLane (l); }), lanes.end());
    // The position is a gap in the old numbering: 0 is before the first lane and n after the last.
    position = juce::jlimit (0, n, position);

    // Nothing moves during recording. The sorted valid indexes are returned, which are still where
    // those lanes are.
    if (lanes.empty() || session.getEdit().getTransport().isRecording())
        return lanes;

    // The lanes that stay, with the moved block after those of them that lay
    // before the gap.
    std::vector<int> order, unmoved;
    // The binary search relies on the sorting above.
    for (int i = 0; i < n; ++i)
        if (! std::binary_search (lanes.begin(), lanes.end(), i))
            unmoved.push_back (i);
    // The number of staying lanes before the gap is also the new index of the block's first lane.
    // Moving 1 and 3 of five lanes to gap 4 leaves 0, 2, 4; q is 2, the order becomes 0, 2, 1, 3,
    // 4 and the result is 2, 3.
    const auto q = (int) std::count_if (unmoved.begin(), unmoved.end(), [position] (int i) { return i < position; });
    order.insert (order.end(), unmoved.begin(), unmoved.begin() + q);
    order.insert (order.end(), lanes.begin(), lanes.end());
    order.insert (order.end(), unmoved.begin() + q, unmoved.end());

    std::vector<int> result ((size_t) lanes.size());
    std::iota (result.begin(), result.end(), q);

    std::vector<int> identity ((size_t) n);
    std::iota (identity.begin(), identity.end(), 0);
    // A move that ends in the same order takes no undo step.
    if (order == identity)
        return result;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // A uid of 0 counts as not given yet, so each lane has one before its index changes.
        for (auto& lane : model.lanes)
            if (lane.uid == 0)
                lane.uid = session.takeNextLaneUid();

        std::vector<int> map ((size_t) n);
        std::vector<Lane> reordered;
        reordered.reserve ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // The order lists old indexes by new place, while renumber needs the reverse, the new
            // place by old index. Each old index occurs once, so each lane is moved out once.
            map[(size_t) order[(size_t) i]] = i;
            reordered.push_back (std::move (model.lanes[(size_t) order[(size_t) i]]));
        }
        model.lanes = std::move (reordered);
        renumber (map);
        // Every bus name contains the lane's number, so lanes that were only pushed aside need a
        // new name too.
        nameBusTracks();

        rebuildAfterRenumbering();
    });
    return result;
}

void SessionLanes::renumber (const std::vector<int>& map)
{
    auto& model = session.editModel();
    // The map is indexed by old lane numbers, so its size is the lane count before the change,
    // whatever the list holds now.
    const auto n = (int) map.size();
    if (n == 0)
        return;

    // A record on a lane index that names no lane is read as on the nearest
    // one, as the views draw it.
    auto newIndexOf = [&] (int lane) { return map[(size_t) juce::jlimit (0, n - 1, lane)]; };

    auto move = [&] (auto& records)
    {
        // Records on a deleted lane are erased first; otherwise the loop below would give them -1
        // as their lane.
        records.erase (std::remove_if (records.begin(), records.end(), [&] (const auto& r) { return newIndexOf (r.lane) < 0; }),
                       records.end());
        for (auto& r : records)
            r.lane = newIndexOf (r.lane);
    };
    // These three kinds of record name their lane by index and follow the same rule: with three
    // lanes, one on lane 9 is treated as on lane 2.
    move (model.placements);
    move (model.audioItems);
    move (model.automationClips);

    for (auto& lane : model.lanes)
    {
        auto& sends = lane.sends;
        // Only sends of kind 0 have a lane as destination. One into the deleted lane is dropped;
        // other kinds, and destinations that name no lane, stay unchanged.
        sends.erase (std::remove_if (sends.begin(), sends.end(), [&] (const SessionRecords::Send& s)
                                     { return s.kind == 0 && juce::isPositiveAndBelow (s.dest, n) && map[(size_t) s.dest] < 0; }),
                     sends.end());
        for (auto& s : sends)
            if (s.kind == 0 && juce::isPositiveAndBelow (s.dest, n))
                s.dest = map[(size_t) s.dest];
    }
}

void SessionLanes::nameBusTracks()
{
    const auto& lanes = session.getModel().lanes;
    // Lanes without a bus track are passed over, but still count in the numbering.
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].bus != nullptr)
            lanes[i].bus->setName (busName ((int) i, lanes[i]));
}

void SessionLanes::rebuildAfterRenumbering()
{
    // Runs when lanes and records agree again, since all of these read lane indexes. The message
    // comes last, so listeners find the rebuilt state, and takes no step because the calling edit
    // has its own.
    routingPart.rebuildRouting();
    channelsPart.refreshAllChannels();
    itemsPart.rebuildAllAudioItems();
    automationPart.rebuildAutomationCurves();
    session.applyChange (Session::UndoRule::noStep);
}

//==============================================================================
void SessionLanes::setLaneName (int lane, const juce::String& name)
{
    auto& model = session.editModel();
    const auto trimmed = name.trim();
    // A name of spaces only is refused, and one that differs only by spaces at its ends counts as
    // unchanged.
    if (! isLane (lane) || trimmed.isEmpty() || model.lanes[(size_t) lane].name == trimmed)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& record = model.lanes[(size_t) lane];
        record.name = trimmed;
        if (record.bus != nullptr)
            record.bus->setName (busName (lane, record));
        // The insert the lane plays through is named with it, in the same step.
        if (model.routeToMixer && juce::isPositiveAndBelow (record.mixer - 1, (int) model.inserts.size()))
            insertsPart.setInsertName (record.mixer, trimmed);
    });
}

void SessionLanes::setLaneColour (int lane, juce::Colour colour)
{
    if (! isLane (lane) || session.editModel().lanes[(size_t) lane].colour == colour)
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& record = model.lanes[(size_t) lane];
        record.colour = colour;
        // Inserts are numbered from 1, so a mixer value of 3 means the record at 2; 0 and negative
        // values fail the test and no insert is coloured.
        if (model.routeToMixer && juce::isPositiveAndBelow (record.mixer - 1, (int) model.inserts.size()))
            insertsPart.setInsertColour (record.mixer, colour);
    });
}

void SessionLanes::setLanesColour (const std::vector<int>& lanes, juce::Colour colour)
{
    const auto& model = session.getModel();
    // Asked before the edit opens, so that a call that changes nothing leaves no empty step.
    const bool anyChange = std::any_of (lanes.begin(), lanes.end(), [&] (int l)
                                        { return isLane (l) && model.lanes[(size_t) l].colour != colour; });
    if (! anyChange)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Each call joins this edit, so undo takes back all the colours at once; setLaneColour
        // itself skips bad indexes and lanes that have the colour.
        for (auto l : lanes)
            setLaneColour (l, colour);
    });
}

void SessionLanes::setLaneHeight (int lane, int pixels)
{
    if (! isLane (lane))
        return;

    auto& height = session.editModel().lanes[(size_t) lane].height;
    // Limited before the comparison, so dragging further beyond 300 sends no more messages.
    const auto clamped = juce::jlimit (34, 300, pixels);
    if (height == clamped)
        return;

    height = clamped;
    // The height is stored and announced, but it is no edit that undo takes back.
    session.applyChange (Session::UndoRule::noStep);
}

void SessionLanes::setFlag (int lane, bool Lane::* flag, bool value)
{
    // The flag is a pointer to a member of the lane record, so mute and solo share this code and
    // its rebuild.
    if (! isLane (lane) || session.editModel().lanes[(size_t) lane].*flag == value)
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        model.lanes[(size_t) lane].*flag = value;
        rebuildAfterFlags();
    });
}

void SessionLanes::clearFlag (bool Lane::* flag)
{
    auto& lanes = session.editModel().lanes;
    // With the flag set nowhere, there is no undo step and no rebuild.
    if (std::none_of (lanes.begin(), lanes.end(), [flag] (const Lane& l) { return l.*flag; }))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        for (auto& l : lanes)
            l.*flag = false;
        // One rebuild after all the flags are cleared, instead of one for each lane.
        rebuildAfterFlags();
    });
}

void SessionLanes::rebuildAfterFlags()
{
    // What lies on a lane is heard or not through its clips.
    itemsPart.rebuildAllAudioItems();
    channelsPart.refreshAllChannels();
    automationPart.rebuildAutomationCurves();
    // Called from within the edits of setFlag and clearFlag, which take the undo step.
    session.applyChange (Session::UndoRule::noStep);
}

void SessionLanes::setLaneMute (int lane, bool muted)  { setFlag (lane, &Lane::mute, muted); }
void SessionLanes::setLaneSolo (int lane, bool soloed) { setFlag (lane, &Lane::solo, soloed); }
void SessionLanes::unmuteAllLanes()                    { clearFlag (&Lane::mute); }
void SessionLanes::unsoloAllLanes()                    { clearFlag (&Lane::solo); }

void SessionLanes::setLaneMonitor (int lane, int mode)
{
    if (! isLane (lane))
        return;

    auto& record = session.editModel().lanes[(size_t) lane];
    // Values outside 0 to 2 go to the nearest end, so 5 is stored as 2, which means always on.
    const auto monitor = juce::jlimit (0, 2, mode);
    if (record.monitor == monitor)
        return;

    record.monitor = monitor;
    auto& devices = session.engine.getDeviceManager();
    // Only an armed lane with an existing wave input sets its device at once; for others the mode
    // is just stored in the record. As in setLaneHeight, no undo step is taken.
    if (record.armed && juce::isPositiveAndBelow (record.input, devices.getNumWaveInputDevices()))
        if (auto* device = devices.getWaveInputDevice (record.input))
            device->setMonitorMode (monitor == 0 ? engine::MonitorMode::off
                                    : monitor == 1 ? engine::MonitorMode::automatic
                                                   : engine::MonitorMode::on);
    session.applyChange (Session::UndoRule::noStep);
}
