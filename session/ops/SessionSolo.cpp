// Solo of mixer inserts and VCAs by the strips' own switches, and the walks
// over the inserts' outputs and aux sends that decide what is related and
// what reaches what.

#include "session/ops/SessionSolo.h"
#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "engine/hosting/Plugin.h"

#include <algorithm>

//==============================================================================
std::vector<std::vector<int>> SessionSolo::buildEdges() const
{
    // Slot 0 stays empty, so an insert's number is also its index. Destinations and sends outside
    // 1..count (the master, a device, an unplugged output) make no edge, and the walks rely on
    // this: they index the table with a neighbour without checking it again.
    const auto& mixer = session.getMixer();
    const int count = (int) session.editModel().inserts.size();
    std::vector<std::vector<int>> edges ((size_t) count + 1);
    for (int d = 1; d <= count; ++d)
    {
        const int e = mixer.getInsertDestination (d);
        if (e >= 1 && e <= count)
            edges[(size_t) d].push_back (e);
        for (const auto& [f, gain] : mixer.getInsertSends (d))
            if (f >= 1 && f <= count)
                edges[(size_t) d].push_back (f);
    }
    return edges;
}

// Takes the finished table rather than building it, so a VCA with several members pays for one
// pass over the mixer. With edges 1 to 3 and 2 to 3, insert 1 gives {0, 1, 3}: insert 2 shares the
// destination but is neither fed by 1 nor feeds it.
std::set<int> SessionSolo::relatedFrom (const std::vector<std::vector<int>>& edges, int a) const
{
    const int count = (int) edges.size() - 1;
    std::set<int> related { 0, a };

    // Downstream: everything a feeds.
    std::vector<int> stack { a };
    while (! stack.empty())
    {
        const int l = stack.back();
        stack.pop_back();
        // Only the starting number can be out of range here, such as 0 for the master. It then
        // stays in the set but leads nowhere.
        if (l < 1 || l > count)
            continue;
        // The set doubles as the visited list: an insert is pushed only when it is newly added,
        // which ends the walk on a loop.
        for (int m : edges[(size_t) l])
            if (related.insert (m).second)
                stack.push_back (m);
    }

    // Upstream: every insert from which a is reached.
    for (int i = 1; i <= count; ++i)
    {
        if (i == a)
            continue;
        // Each candidate gets a fresh visited set. It can't share the related set, since an insert
        // already known to be downstream may still have to be passed through on the way to a.
        std::set<int> visited { i };
        std::vector<int> walk { i };
        while (! walk.empty())
        {
            const int u = walk.back();
            walk.pop_back();
            if (u == a)
            {
                related.insert (i);
                break;
            }
            for (int m : edges[(size_t) u])
                if (visited.insert (m).second)
                    walk.push_back (m);
        }
    }
    return related;
}

std::set<int> SessionSolo::getRelatedInserts (int insert) const
{
    return relatedFrom (buildEdges(), insert);
}

std::set<int> SessionSolo::getVcaRelatedInserts (int vca) const
{
    std::set<int> related { 0 };
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()))
        return related;
    const auto edges = buildEdges();
    for (int m : vcas[(size_t) vca].members)
    {
        // The union keeps inserts related to any one member. With no members, only the master
        // remains.
        const auto r = relatedFrom (edges, m);
        related.insert (r.begin(), r.end());
    }
    return related;
}

// Asks the mixer directly instead of using the edge table, because the table drops 0 and negative
// destinations, which are valid answers here.
bool SessionSolo::insertReaches (int from, int to) const
{
    const auto& mixer = session.getMixer();
    std::set<int> visited;
    std::vector<int> stack { from };
    while (! stack.empty())
    {
        const int x = stack.back();
        stack.pop_back();
        // Tested before the range check below, so a target of 0 or -1 can be found although
        // neither is walked any further.
        if (x == to)
            return true;
        if (x <= 0 || ! visited.insert (x).second)
            continue;
        stack.push_back (mixer.getInsertDestination (x));
        for (const auto& [bus, gain] : mixer.getInsertSends (x))
            stack.push_back (bus);
    }
    return false;
}

//==============================================================================
bool SessionSolo::isOn (int insert) const
{
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    // A strip that has never been switched has no property and counts as on, as does an insert
    // without a strip.
    return strip == nullptr || ! (bool) strip->state.getProperty ("stripOff", false);
}

bool SessionSolo::isInsertSoloed (int insert) const
{
    const int count = (int) session.editModel().inserts.size();
    if (insert <= 0 || insert > count || ! isOn (insert))
        return false;
    // Related inserts other than this one may be off without ending the solo. isVcaSoloed is
    // stricter and wants them on.
    const auto related = getRelatedInserts (insert);
    bool anyUnrelated = false;
    for (int i = 1; i <= count; ++i)
    {
        if (related.count (i) != 0)
            continue;
        if (isOn (i))
            return false;
        anyUnrelated = true;
    }
    // When everything is related, nothing could be silenced, so the insert doesn't count as soloed
    // and soloInsert won't treat the next call as a release.
    return anyUnrelated;
}

bool SessionSolo::isVcaSoloed (int vca) const
{
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()) || vcas[(size_t) vca].members.empty())
        return false;
    const auto related = getVcaRelatedInserts (vca);
    bool anyUnrelated = false;
    for (int i = 1; i <= (int) session.editModel().inserts.size(); ++i)
    {
        const bool isRelated = related.count (i) != 0;
        // One comparison covers both failures: a related insert that is off and an unrelated one
        // that is on.
        if (isRelated != isOn (i))
            return false;
        anyUnrelated = anyUnrelated || ! isRelated;
    }
    return anyUnrelated;
}

//==============================================================================
void SessionSolo::applySwitches (const std::set<int>& keep, bool allOn)
{
    const int count = (int) session.editModel().inserts.size();
    // The value "stripOff" should have, so true means off. The sets passed in contain 0, which
    // keeps the master on.
    auto wanted = [&] (int i) { return ! allOn && keep.count (i) == 0; };

    // Nothing to switch, nothing to undo.
    bool changes = false;
    // A missing property reads as false here, so a strip that merely lacks it doesn't cause an
    // edit. Once some switch does move, the loop below also writes the property where it is
    // absent.
    for (int i = 0; i <= count && ! changes; ++i)
        if (auto* strip = session.getMixer().getInsertStripPlugin (i))
            changes = (bool) strip->state.getProperty ("stripOff", false) != wanted (i);
    if (! changes)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        for (int i = 0; i <= count; ++i)
            if (auto* strip = session.getMixer().getInsertStripPlugin (i))
                if (! strip->state.hasProperty ("stripOff") || (bool) strip->state.getProperty ("stripOff") != wanted (i))
                    strip->state.setProperty ("stripOff", wanted (i), nullptr);
    });
}

void SessionSolo::soloInsert (int insert)
{
    const int count = (int) session.editModel().inserts.size();
    if (insert > count || session.getMixer().getInsertStripPlugin (std::max (0, insert)) == nullptr)
        return;
    // Read before any switch moves, since the strips are the only record of a solo. Zero and
    // negative numbers mean the master and turn everything on.
    const bool allOn = insert <= 0 || isInsertSoloed (insert);
    applySwitches (insert <= 0 ? std::set<int> { 0 } : getRelatedInserts (insert), allOn);
}

void SessionSolo::soloVca (int vca)
{
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()) || vcas[(size_t) vca].members.empty())
        return;
    applySwitches (getVcaRelatedInserts (vca), isVcaSoloed (vca));
}
