/*
 * Stores a parameter's points as children of one element in the owner's tree and works out values
 * between them. Reads and edits look that element up afresh, so nothing but the owner and the id
 * is cached here. Edits raise the edit count before they touch the tree, which lets a holder of
 * copied points notice that its copy is stale. Two readers share the same interpolation:
 * getValueAt works on the tree, automationValueAt on a plain vector taken from it earlier.
 */
#include "engine/hosting/AutomationCurve.h"
#include "engine/hosting/PluginIdentifiers.h"

#include <algorithm>

namespace engine
{

AutomationCurve::AutomationCurve (const juce::ValueTree& o, const juce::String& id) : owner (o), paramID (id) {}

// Changing the owner counts as an edit, because points copied from the former owner no longer
// belong to this curve.
void AutomationCurve::setOwner (const juce::ValueTree& o, const juce::String& id)
{
    edited();
    owner = o;
    paramID = id;
}

juce::ValueTree AutomationCurve::getState() const
{
    return owner.getChildWithProperty (IDs::paramID, paramID);
}

juce::ValueTree AutomationCurve::getOrCreateState (juce::UndoManager* um)
{
    auto s = getState();

    if (! s.isValid() && owner.isValid())
    {
        s = juce::ValueTree (IDs::AUTOMATIONCURVE);
        // The new element is not in the tree yet, so its id needs no undo step of its own; undoing
        // the append below takes the whole element away.
        s.setProperty (IDs::paramID, paramID, nullptr);
        owner.appendChild (s, um);
    }

    return s;
}

static AutomationPoint pointFromTree (const juce::ValueTree& v)
{
    return { (double) v.getProperty (IDs::t, 0.0), (float) v.getProperty (IDs::v, 0.0f), (float) v.getProperty (IDs::c, 0.0f) };
}

/** The index of the first POINT later than the time (binary search: the points are in time order). */
static int firstPointAfter (const juce::ValueTree& curve, double time)
{
    // Points at exactly the given time count as not later: with times 0, 1, 1, 2 and time 1 the
    // search returns 3. The result equals the number of points when none is later.
    int lo = 0, hi = curve.getNumChildren();

    while (lo < hi)
    {
        auto mid = (lo + hi) / 2;

        if ((double) curve.getChild (mid).getProperty (IDs::t) <= time)
            lo = mid + 1;
        else
            hi = mid;
    }

    return lo;
}

int AutomationCurve::getNumPoints() const noexcept
{
    return getState().getNumChildren();
}

AutomationPoint AutomationCurve::getPoint (int index) const
{
    return pointFromTree (getState().getChild (index));
}

std::vector<AutomationPoint> AutomationCurve::getPoints() const
{
    std::vector<AutomationPoint> points;
    auto s = getState();
    points.reserve ((size_t) s.getNumChildren());

    for (auto p : s)
        points.push_back (pointFromTree (p));

    return points;
}

int AutomationCurve::addPoint (double time, float value, float curve, juce::UndoManager* um)
{
    auto s = getOrCreateState (um);

    // Without a valid owner there is nowhere to store a point. A NaN time would also defeat the
    // comparisons of the binary search, so the time order could not be kept.
    if (! s.isValid() || ! std::isfinite (time) || ! std::isfinite (value))
        return -1;

    // Before the first point later than this time: keeps time order and puts equal
    // times in the order they were added.
    auto lo = firstPointAfter (s, time);

    edited();
    juce::ValueTree p (IDs::POINT);
    p.setProperty (IDs::t, time, nullptr);
    p.setProperty (IDs::v, value, nullptr);
    p.setProperty (IDs::c, juce::jlimit (-1.0f, 1.0f, curve), nullptr);
    s.addChild (p, lo, um);
    return lo;
}

void AutomationCurve::removePoint (int index, juce::UndoManager* um)
{
    auto s = getState();
    edited();
    s.removeChild (index, um);

    // An element left without points is removed too, through the same undo manager, so undo can
    // bring back both.
    if (s.isValid() && s.getNumChildren() == 0)
        owner.removeChild (s, um);
}

void AutomationCurve::clear (juce::UndoManager* um)
{
    auto s = getState();

    if (s.isValid())
    {
        edited();
        owner.removeChild (s, um);
    }
}

float interpolateAutomation (const AutomationPoint& a, const AutomationPoint& b, double time) noexcept
{
    auto span = b.time - a.time;

    // Two points at the same time form a step: the later one's value wins, and the division below
    // never sees a zero span.
    if (span <= 0.0)
        return b.value;

    auto x = (float) ((time - a.time) / span);

    // A bend: positive curves rise late, negative early; 0 is a straight line.
    if (a.curve != 0.0f)
    {
        // The exponent runs from 0.25 at curve -1 to 4 at curve 1. With curve 0.5 it is 2, so
        // halfway from 0 to 10 gives 0.25 of the way, or 2.5.
        auto k = std::pow (4.0f, a.curve);
        x = std::pow (x, k);
    }

    return a.value + (b.value - a.value) * x;
}

float automationValueAt (const std::vector<AutomationPoint>& points, double time) noexcept
{
    if (time <= points.front().time)
        return points.front().value;

    if (time >= points.back().time)
        return points.back().value;

    // The two checks above leave a time strictly between the first and last points, so next is
    // neither begin nor end and next - 1 is valid.
    auto next = std::upper_bound (points.begin(), points.end(), time,
                                  [] (double t, const AutomationPoint& p) { return t < p.time; });
    return interpolateAutomation (*(next - 1), *next, time);
}

float AutomationCurve::getValueAt (double time, float defaultValue) const
{
    auto s = getState();
    auto n = s.getNumChildren();

    if (n == 0)
        return defaultValue;

    auto first = pointFromTree (s.getChild (0));

    if (time <= first.time)
        return first.value;

    // The time is later than the first point here, so lo is at least 1 and lo - 1 below is a real
    // point.
    auto lo = firstPointAfter (s, time);

    if (lo >= n)
        return pointFromTree (s.getChild (n - 1)).value;

    return interpolateAutomation (pointFromTree (s.getChild (lo - 1)), pointFromTree (s.getChild (lo)), time);
}

// Points are rewritten in place and not sorted again, so the mapping must not reverse the order of
// times; the binary search depends on it.
void AutomationCurve::remapTimes (const std::function<double (double)>& mapping, juce::UndoManager* um)
{
    edited();
    for (auto p : getState())
        p.setProperty (IDs::t, mapping ((double) p.getProperty (IDs::t)), um);
}

} // namespace engine
