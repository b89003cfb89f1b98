#pragma once

#include <set>
#include <vector>

class Session;

/** Solo in the mixer, and the reach of a signal between inserts.

    The mixer has no solo bus: soloing an insert or a VCA switches off (with
    each strip's own on/off switch, "stripOff") every insert that has nothing
    to do with it. What has to do with it comes from a walk over the inserts'
    graph: an edge from insert d to the insert its output finally feeds
    (through VCA buses) and to each insert its aux sends feed. The related set
    of an insert is the master, the insert, all it reaches downstream and all
    that reaches it upstream.

    Solo keeps no state: it is read back from the strips each time. The same
    graph gives insertReaches, with which the routing edits refuse loops. The
    walks keep visited sets, so a loop an imported project holds still ends.

    Message thread. Reached as Session::getSolo(). */
class SessionSolo
{
public:
    explicit SessionSolo (Session& s) : session (s) {}

    /** {0, a} with everything downstream of a and every insert upstream of it. */
    std::set<int> getRelatedInserts (int insert) const;
    /** {0} with the related sets of the VCA's members; {0} for no VCA. */
    std::set<int> getVcaRelatedInserts (int vca) const;

    /** True when `to` is `from` itself or is reached from it along outputs and
        aux sends (0: the master or a device is reached; -1: an unplugged
        output is). */
    bool insertReaches (int from, int to) const;

    /** True when the insert is on, some insert is unrelated to it and every
        unrelated insert is off. */
    bool isInsertSoloed (int insert) const;
    /** Switches off every insert unrelated to this one, or, when it is soloed
        already (or is the master, 0), every insert back on. One undo step when
        a switch moves; none when nothing would change. */
    void soloInsert (int insert);

    /** True when the VCA has members, every related insert is on, every
        unrelated one off, and one unrelated insert exists. */
    bool isVcaSoloed (int vca) const;
    /** The same for the VCA's members together. */
    void soloVca (int vca);

private:
    Session& session;

    /** Per insert 1..n its outgoing edges (destination first, then the aux sends). */
    std::vector<std::vector<int>> buildEdges() const;
    std::set<int> relatedFrom (const std::vector<std::vector<int>>&, int insert) const;
    bool isOn (int insert) const;
    /** Writes every strip's switch: off for inserts outside `keep` unless `allOn`. */
    void applySwitches (const std::set<int>& keep, bool allOn);
};
