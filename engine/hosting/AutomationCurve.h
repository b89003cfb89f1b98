#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

namespace engine
{

struct AutomationPoint
{
    double time = 0.0;      // seconds of Edit time (or item time for clip plug-ins)
    float value = 0.0f;     // in the parameter's own range
    float curve = 0.0f;     // 0 = straight line to the next point, otherwise bends it (-1..1)
};

/** The value between two points at a time: the one curve law of every reader
    (a straight line, or bent by the first point's curve). Any thread. */
float interpolateAutomation (const AutomationPoint& a, const AutomationPoint& b, double time) noexcept;

/** The value of points in time order at a time: the first value before them, the
    last after them. The points must not be empty. Any thread; allocates nothing, so
    the graph reads its copies of curves with it on the audio thread. */
float automationValueAt (const std::vector<AutomationPoint>& points, double time) noexcept;

/** A parameter's automation: points in time order, kept as POINT children of an
    AUTOMATIONCURVE element (named by the parameter id) in the owning plug-in's
    state. The element exists only while the curve has points. */
class AutomationCurve
{
public:
    AutomationCurve() = default;
    AutomationCurve (const juce::ValueTree& ownerState, const juce::String& paramID);

    void setOwner (const juce::ValueTree& ownerState, const juce::String& paramID);
    /** The AUTOMATIONCURVE element, invalid while there are no points. */
    juce::ValueTree getState() const;

    int getNumPoints() const noexcept;
    AutomationPoint getPoint (int index) const;
    std::vector<AutomationPoint> getPoints() const;

    /** Inserts a point keeping time order (after any points at the same time); returns its index. */
    int addPoint (double time, float value, float curve, juce::UndoManager* = nullptr);
    void removePoint (int index, juce::UndoManager* = nullptr);
    void clear (juce::UndoManager* = nullptr);

    /** The curve's value at a time; before the first point the first value, after the
        last the last value; defaultValue when there are no points. */
    float getValueAt (double time, float defaultValue) const;

    /** Moves every point's time through a mapping (tempo changes). */
    void remapTimes (const std::function<double (double)>&, juce::UndoManager* = nullptr);

    /** Counts the changes made through this object. A playback graph copies the
        points as it is built and keeps the count beside them: once the two differ
        the copy is out of date, and the graph leaves the parameter where it is
        rather than play a curve that is gone (until the rebuild the change asks
        for). Any thread. */
    std::uint32_t getEditCount() const noexcept     { return edits.load (std::memory_order_acquire); }

private:
    juce::ValueTree owner;
    juce::String paramID;
    std::atomic<std::uint32_t> edits { 0 };

    void edited() noexcept                          { edits.fetch_add (1, std::memory_order_acq_rel); }

    juce::ValueTree getOrCreateState (juce::UndoManager*);
};

} // namespace engine
