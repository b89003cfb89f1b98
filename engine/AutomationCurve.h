#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

struct AutomationPoint
{
    double time = 0.0;      // seconds of Edit time (or item time for clip plug-ins)
    float value = 0.0f;     // in the parameter's own range
    float curve = 0.0f;     // 0 = straight line to the next point, otherwise bends it (-1..1)
};

/** A parameter's automation: points in time order, kept as POINT children of an
    AUTOMATIONCURVE element in the owning plug-in's state. */
class AutomationCurve
{
public:
    AutomationCurve() = default;
    explicit AutomationCurve (const juce::ValueTree& curveState);

    void setState (const juce::ValueTree&);
    const juce::ValueTree& getState() const noexcept        { return state; }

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

private:
    juce::ValueTree state;
};

} // namespace engine
