// Automation clips and the rebuild of the curves they write.

#include "session/ops/SessionAutomationClips.h"
#include "session/Session.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/Plugin.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
    // Slack in beats for a point lying on its clip's end. Rounding may put the closing point a
    // hair past the length, and without the slack it would drop out of the curve.
    constexpr double pointBeyondEndTolerance = 1.0e-9;

    // Compares exactly, in order. The form of std::equal with both ends given answers false for
    // lists of different length instead of reading past the shorter one.
    bool samePoints (const std::vector<engine::AutomationPoint>& a, const std::vector<engine::AutomationPoint>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
        {
            return x.time == y.time && x.value == y.value && x.curve == y.curve;
        });
    }
}

// Both refusals come before applyEdit, so a rejected target changes nothing in the model.
int SessionAutomationClips::addAutomationClip (const juce::String& target, const juce::String& name)
{
    if (SessionParameterTargets::isItemTarget (target))
        return -1;
    auto* parameter = targetsPart.resolveParameterTarget (target);
    if (parameter == nullptr)
        return -1;

    auto& model = session.editModel();
    session.applyEdit ({}, [&] (SessionModel&)
    {
        int lane = -1;
        for (int i = (int) model.lanes.size(); --i >= 0;)
            if (model.lanes[(size_t) i].name == "Automation")
            {
                lane = i;
                break;
            }

        if (lane < 0)
        {
            SessionRecords::Lane automationLane;
            automationLane.name = "Automation";
            automationLane.colour = juce::Colour (0xFFE8B84A);
            automationLane.height = 54;
            automationLane.monitor = 2;
            automationLane.channels = 2;
            automationLane.parentSend = true;
            automationLane.playChannel = -1;
            automationLane.recordChannel = -1;
            // The lane is appended, not inserted, so the lane indexes that clips and placements
            // already hold stay right.
            automationLane.uid = session.takeNextLaneUid();
            model.lanes.push_back (automationLane);
            lane = (int) model.lanes.size() - 1;
        }

        // The fallback keeps the division below from meeting zero. With 4 beats to the bar and the
        // playhead at beat 9.5, floor (2.375) is 2, so the clip starts at beat 8 and lasts 16
        // beats.
        const auto bar = model.beatsPerBar > 0.0 ? model.beatsPerBar : 4.0;
        SessionRecords::AutomationClip clip;
        clip.target = target;
        clip.name = name;
        clip.lane = lane;
        clip.start = std::floor (session.getPlayheadBeats() / bar) * bar;
        clip.length = 4.0 * bar;
        // Clip points hold the normalised value from 0 to 1. The rebuild converts it back through
        // the parameter's range, so the new flat line keeps the present value.
        const double value = parameter->getCurrentNormalisedValue();
        clip.points = { { 0.0, value }, { clip.length, value } };
        model.automationClips.push_back (clip);

        // Must follow the push_back, because the rebuild reads nothing but the clips in the model.
        rebuildAutomationCurves();
    });
    return (int) model.automationClips.size() - 1;
}

// After a renumbering, a remembered "vca:2" would stand for another VCA. Targets that clips still
// name come back with the next rebuild.
void SessionAutomationClips::forgetVcaTargets()
{
    for (auto i = automatedTargets.begin(); i != automatedTargets.end();)
        i = i->startsWith ("vca:") ? automatedTargets.erase (i) : std::next (i);
}

// First gathers the audible clips of each parameter, then writes each curve. The remembered
// targets only grow here, so a parameter whose last clip was deleted still gets visited and its
// curve emptied.
void SessionAutomationClips::rebuildAutomationCurves()
{
    const auto& model = session.getModel();
    for (const auto& clip : model.automationClips)
        automatedTargets.insert (clip.target);

    // Each parameter is written once, from the clips of every target that names
    // it, so that two names of one parameter add up instead of one wiping the other.
    std::vector<engine::AutomatableParameter*> order;
    // The map sorts by address; the separate order list makes the parameters get written in the
    // order they were met.
    std::map<engine::AutomatableParameter*, std::vector<const SessionRecords::AutomationClip*>> clipsOf;

    for (const auto& target : automatedTargets)
    {
        if (SessionParameterTargets::isItemTarget (target))
            continue;

        std::vector<engine::AutomatableParameter*> parameters;
        if (target.startsWith ("vca:"))
        {
            // A VCA's level is written to every member's strip, not only the first's.
            const auto v = target.substring (4).getIntValue();
            // The number comes from text and may name no VCA now; such a target yields no
            // parameters.
            if (juce::isPositiveAndBelow (v, (int) model.vcas.size()))
                for (auto member : model.vcas[(size_t) v].members)
                    if (auto* strip = session.getMixer().getInsertStripPlugin (member))
                        if (auto p = strip->getAutomatableParameterByID ("vca"))
                            parameters.push_back (p.get());
        }
        else if (auto* p = targetsPart.resolveParameterTarget (target))
        {
            parameters.push_back (p);
        }

        for (auto* p : parameters)
        {
            // The entry is made even when no clip below qualifies. Muting the last clip thus leads
            // to an empty point list, which clears the curve.
            auto [entry, isNew] = clipsOf.try_emplace (p);
            if (isNew)
                order.push_back (p);
            for (const auto& clip : model.automationClips)
                if (clip.target == target && ! clip.muted && model.isLaneAudible (clip.lane))
                    entry->second.push_back (&clip);
        }
    }

    for (auto* p : order)
    {
        auto& clips = clipsOf[p];
        // Stable sorts here and below keep points of equal time in clip order. Where one clip ends
        // at beat 16 and the next starts there, the first clip's end value stays ahead of the
        // second's start value.
        std::stable_sort (clips.begin(), clips.end(), [] (auto* a, auto* b) { return a->start < b->start; });

        const auto& range = p->getValueRange();
        std::vector<engine::AutomationPoint> points;
        for (const auto* clip : clips)
            for (const auto& point : clip->points)
            {
                // Points past the end of a shortened clip stay in the model and are only left out
                // of the curve.
                if (point.position > clip->length + pointBeyondEndTolerance)
                    continue;
                const auto value = range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, point.value));
                // The tempo map is applied here, so the curve is right only for the tempo at the
                // time of the rebuild.
                points.push_back ({ tempoPart.beatsToTime (clip->start + point.position), value, 0.0f });
            }
        // Points the same in the same order keep the curve as it is: a rewrite would
        // tell the playing graph that its copy is out of date for nothing.
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });

        auto& curve = p->getCurve();
        if (samePoints (curve.getPoints(), points))
            continue;
        curve.clear();
        for (const auto& point : points)
            curve.addPoint (point.time, point.value, point.curve);
    }

    // The curves are derived from the clips, so rewriting them takes no undo step of its own.
    session.applyChange (Session::UndoRule::noStep);
}
