/*
 * Holds the whole view and project state in public fields and answers the ItemScene queries
 * straight from them. A caller fills the fields and then hands the object to painting code;
 * nothing is cached, so a changed field shows in the next query. Items, blocks, clips and lanes
 * are named by their index in the vectors, and the selection, hover and copy-count fields use
 * those same indices.
 */
#pragma once

// An item scene over plain records at a fixed tempo: the lanes stacked from
// the top of the lanes area, beats mapped to x by a zoom and a scroll as the
// Tracks panel maps them. Used where items are drawn without a Session (the
// painting tests and the painting bench). Message thread.

#include "ui/timeline/ItemScene.h"

#include <set>

namespace tracks
{
class PlainItemScene : public ItemScene
{
public:
    // The view.
    juce::Rectangle<int> lanesArea { 196, 80, 1724, 1000 };
    // Must not be zero, as xToBeat divides by it.
    double pixelsPerBeat = 16.0;
    // The beat that lies at the left edge of the lanes area.
    double scrollBeats = 0.0;
    int verticalScroll = 0;
    // Must not be zero, as beatsToTime divides by it. One tempo holds for the whole timeline: at
    // 120, one second is two beats.
    double bpm = 120.0;

    // The project.
    std::vector<int> laneHeights;
    // May be shorter than laneHeights; lanes without an entry get a default blue.
    std::vector<juce::Colour> laneColours;
    // Lists the exceptions: a lane is audible unless its index is in here.
    std::set<int> inaudibleLanes;
    std::vector<AudioItem> items;
    std::vector<Placement> placements;
    std::vector<Sequence> sequences;
    std::vector<AutomationClip> clips;
    // Matched by exact path string; the disk is not looked at.
    std::set<juce::String> missingFiles;
    int currentSequence = -1;
    std::vector<LiveTake> liveTakes;
    bool recording = true;

    // Per-paint state.
    std::vector<std::pair<double, double>> fades; // empty: each item's own fades
    // Indexed like items; an item without an entry counts as one copy.
    std::vector<int> copyCounts;
    int waveColourMode = 0;
    std::set<int> selectedItems, selectedBlocks, selectedClips;
    int hoverItem = -1, hoverZone = 0;
    EnvelopePointRef hoverEnvelope, draggedEnvelope;

    // With the default view, beat 4 lies at 196 + 4 * 16 = 260. xToBeat is the exact inverse, so a
    // change to one must be made in the other.
    double beatToX (double beat) const override { return lanesArea.getX() + (beat - scrollBeats) * pixelsPerBeat; }
    double xToBeat (double x) const override { return (x - lanesArea.getX()) / pixelsPerBeat + scrollBeats; }
    double getPixelsPerBeat() const override { return pixelsPerBeat; }
    double timeToBeats (double seconds) const override { return seconds * bpm / 60.0; }
    double beatsToTime (double beats) const override { return beats * 60.0 / bpm; }
    juce::Rectangle<int> getLanesArea() const override { return lanesArea; }
    int getLaneTop (int lane) const override;
    int getLaneHeight (int lane) const override;
    juce::Rectangle<float> getAudioItemBounds (const AudioItem&) const override;
    juce::Rectangle<float> getMidiBlockBounds (const Placement&) const override;
    juce::Rectangle<float> getAutomationClipBounds (const AutomationClip&) const override;
    juce::Rectangle<float> makeItemRect (double x, double right, double minWidth, float y, float height) const override;
    float meterYForDb (float dB, juce::Rectangle<float> r) const override;

    const std::vector<AudioItem>& getAudioItems() const override { return items; }
    const std::vector<Placement>& getPlacements() const override { return placements; }
    const std::vector<Sequence>& getSequences() const override { return sequences; }
    const std::vector<AutomationClip>& getAutomationClips() const override { return clips; }
    // laneHeights alone decides the number of lanes, even though getLaneTop and getLaneHeight also
    // answer for lanes beyond it.
    int getLaneCount() const override { return (int) laneHeights.size(); }
    juce::Colour getLaneColour (int lane) const override;
    bool isLaneAudible (int lane) const override { return inaudibleLanes.count (lane) == 0; }
    bool isFileMissing (const juce::String& path) const override { return missingFiles.count (path) > 0; }
    int getCurrentSequence() const override { return currentSequence; }
    juce::String formatVideoTimecode (double offsetSeconds) const override;
    juce::String formatEnvelopeValue (int, int, float value) const override;
    // Returns a copy, unlike the getters above, whose references stay tied to this object's
    // vectors.
    std::vector<LiveTake> getLiveTakes() const override { return liveTakes; }
    bool isRecording() const override { return recording; }

    std::pair<double, double> getItemFades (int item) const override;
    int getItemCopyCount (int item) const override;
    int getWaveColourMode() const override { return waveColourMode; }
    bool isAudioItemSelected (int item) const override { return selectedItems.count (item) > 0; }
    bool isBlockSelected (int block) const override { return selectedBlocks.count (block) > 0; }
    bool isClipSelected (int clip) const override { return selectedClips.count (clip) > 0; }
    int getHoverItem() const override { return hoverItem; }
    int getHoverZone() const override { return hoverZone; }
    EnvelopePointRef getHoverEnvelopePoint() const override { return hoverEnvelope; }
    EnvelopePointRef getDraggedEnvelopePoint() const override { return draggedEnvelope; }
    juce::Colour getAccent() const override { return juce::Colour (0xffe8b84a); }
};
} // namespace tracks
