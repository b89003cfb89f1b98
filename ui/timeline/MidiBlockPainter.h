#pragma once

// MIDI blocks (placements of Sequencer sequences) on the lanes of the Tracks
// panel: a coloured block labelled with its sequence, a small picture of the
// sequence's notes and controller curves, and a red hatched badge where
// blocks overlap. Message thread.

#include "ui/timeline/ItemScene.h"

#include <map>
#include <optional>

namespace tracks
{
class MidiBlockPainter
{
public:
    /** Forgets the pitch ranges found in the last paint (call once per paint). */
    void beginPaint() { pitchRanges.clear(); }

    /** One block, its index b in the placements. */
    void drawBlock (juce::Graphics& g, const ItemScene& scene, const SessionRecords::Placement& block, int b);
    /** The blocks of a lane (every lane for -1) that meet the clip, then their overlap badges. */
    void drawBlocks (juce::Graphics& g, const ItemScene& scene, int lane = -1);
    void drawOverlapBadges (juce::Graphics& g, const ItemScene& scene, int lane = -1);

    static void drawOverlapBadge (juce::Graphics& g, juce::Rectangle<float> r, int count);
    /** r with its left and right edges limited to the lanes area. */
    static juce::Rectangle<float> getLabelArea (const ItemScene& scene, juce::Rectangle<float> r);

private:
    struct PitchRange
    {
        int lo, hi;
    };
    const std::optional<PitchRange>& pitchRangeOf (const ItemScene& scene, int seq);

    std::map<int, std::optional<PitchRange>> pitchRanges;
};

class AutomationClipPainter
{
public:
    void drawAutomationClip (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AutomationClip& clip,
                             int index);
    /** The clips of a lane (every lane for -1). */
    void drawAutomationClips (juce::Graphics& g, const ItemScene& scene, int lane = -1);
};

/** The points of a clip's curve up to beat x, ending in a point at x. */
std::vector<SessionRecords::AutomationPoint> curveUpTo (const std::vector<SessionRecords::AutomationPoint>& points,
                                                        double x);
} // namespace tracks
