#pragma once

// The seam through which the Tracks panel has the items of its lanes drawn:
// MIDI blocks, audio items (with their waveforms), the lane's live takes and
// crossfades, and automation clips. The panel owns the layer order, the clip
// to the lanes area and the culling; a painter draws what lies on one lane in
// panel coordinates, reading the geometry and animations from the panel.
// Without a painter the panel draws plain coloured blocks. Message thread
// (inside paint).

#include <juce_gui_basics/juce_gui_basics.h>

class TracksPanel;

class TracksItemPainter
{
public:
    virtual ~TracksItemPainter() = default;

    /** What one call may draw: the lane and the area that needs drawing (the
        clip grown by 4 px); items wholly outside it are to be skipped. */
    struct LaneContext
    {
        TracksPanel& panel;
        int lane = 0;
        juce::Rectangle<float> visible;
    };

    /** Layer 1: the lane's MIDI blocks with their overlap badges. */
    virtual void paintMidiBlocks (juce::Graphics&, const LaneContext&) = 0;
    /** Layer 2: the lane's audio items with their waveforms and envelopes. */
    virtual void paintAudioItems (juce::Graphics&, const LaneContext&) = 0;
    /** Layer 3: the lane's growing takes while recording, then its crossfades. */
    virtual void paintLiveTakesAndCrossfades (juce::Graphics&, const LaneContext&) = 0;
    /** Layer 4: the lane's automation clips. */
    virtual void paintAutomationClips (juce::Graphics&, const LaneContext&) = 0;
};
