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
    /** The badges of a lane's (every lane's for -1) overlapping blocks, drawn over the blocks. */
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

    /** The clip's name runs along its top, this high. */
    static constexpr float labelHeight = 13.0f;
    /** A point of the curve is a ring of this radius, drawn with a line that
        reaches a little further: ringReach from its centre in all. */
    static constexpr float pointRadius = 3.5f;
    static constexpr float ringReach = pointRadius + 1.0f;
    /** Where the curve's values 1 (top) to 0 (bottom) lie in a clip drawn in r:
        clear of the name, with room for a point's ring at either end. */
    static juce::Rectangle<float> curveArea (juce::Rectangle<float> r);
};

/** The points of a clip's curve up to beat x, ending in a point at x. */
std::vector<SessionRecords::AutomationPoint> curveUpTo (const std::vector<SessionRecords::AutomationPoint>& points,
                                                        double x);
} // namespace tracks
