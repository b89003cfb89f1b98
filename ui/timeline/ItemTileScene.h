/*
 * Stands in for the panel's scene while one tile is drawn. Conversions, project data and per-paint
 * state go straight to the wrapped scene, so the tile agrees with the panel in position, colour
 * and selection. The lanes area and makeItemRect are worked out from the tile instead, and audio
 * item bounds combine both: rows from the wrapped scene, columns through makeItemRect. Nothing is
 * cached here, so an answer is as current as the wrapped scene's.
 */
#pragma once

// The scene an item's picture tile is drawn against: the panel's own scene,
// except that the view seems to reach 2000 px past the tile on every side. An
// item's look then depends only on the item and the zoom, not on where the
// panel's edges happen to lie while the tile is made (the view clamps wide
// items to 2000 px past its edges, and the waveform keeps to the view).
// Message thread.

#include "ui/timeline/ItemScene.h"

namespace tracks
{
class ItemTileScene : public ItemScene
{
public:
    // The tile must be in the same pixel coordinates as inner's beatToX, since makeItemRect
    // compares the two directly.
    ItemTileScene (const ItemScene& inner, juce::Rectangle<int> tile) : inner (inner), tile (tile) {}

    static constexpr int reach = 2000;

    double beatToX (double beat) const override { return inner.beatToX (beat); }
    double xToBeat (double x) const override { return inner.xToBeat (x); }
    double getPixelsPerBeat() const override { return inner.getPixelsPerBeat(); }
    double timeToBeats (double seconds) const override { return inner.timeToBeats (seconds); }
    double beatsToTime (double beats) const override { return inner.beatsToTime (beats); }
    // Grown on all four sides: a tile at x 512 to 1024 reports lanes from x -1488 to 3024.
    juce::Rectangle<int> getLanesArea() const override { return tile.expanded (reach); }
    int getLaneTop (int lane) const override { return inner.getLaneTop (lane); }
    int getLaneHeight (int lane) const override { return inner.getLaneHeight (lane); }
    juce::Rectangle<float> getAudioItemBounds (const AudioItem& item) const override;
    // Passed on as it is, so a MIDI block, like an automation clip below, keeps the columns the
    // wrapped scene gives it rather than being clamped about the tile.
    juce::Rectangle<float> getMidiBlockBounds (const Placement& p) const override { return inner.getMidiBlockBounds (p); }
    juce::Rectangle<float> getAutomationClipBounds (const AutomationClip& c) const override
    {
        return inner.getAutomationClipBounds (c);
    }
    // The minimum width is applied before the clamp. For a tile at x 512 to 1024, an item from
    // -5000 to 9000 becomes -1488 to 3024, while one from 5000 to 5200 has both edges clamped to
    // 3024 and comes out with zero width.
    juce::Rectangle<float> makeItemRect (double x, double right, double minWidth, float y, float height) const override;
    float meterYForDb (float dB, juce::Rectangle<float> r) const override { return inner.meterYForDb (dB, r); }

    const std::vector<AudioItem>& getAudioItems() const override { return inner.getAudioItems(); }
    const std::vector<Placement>& getPlacements() const override { return inner.getPlacements(); }
    const std::vector<Sequence>& getSequences() const override { return inner.getSequences(); }
    const std::vector<AutomationClip>& getAutomationClips() const override { return inner.getAutomationClips(); }
    int getLaneCount() const override { return inner.getLaneCount(); }
    juce::Colour getLaneColour (int lane) const override { return inner.getLaneColour (lane); }
    bool isLaneAudible (int lane) const override { return inner.isLaneAudible (lane); }
    bool isFileMissing (const juce::String& path) const override { return inner.isFileMissing (path); }
    int getCurrentSequence() const override { return inner.getCurrentSequence(); }
    juce::String formatVideoTimecode (double offset) const override { return inner.formatVideoTimecode (offset); }
    juce::String formatEnvelopeValue (int item, int envelope, float value) const override
    {
        return inner.formatEnvelopeValue (item, envelope, value);
    }
    std::vector<LiveTake> getLiveTakes() const override { return inner.getLiveTakes(); }
    bool isRecording() const override { return inner.isRecording(); }

    std::pair<double, double> getItemFades (int item) const override { return inner.getItemFades (item); }
    int getItemCopyCount (int item) const override { return inner.getItemCopyCount (item); }
    int getWaveColourMode() const override { return inner.getWaveColourMode(); }
    bool isAudioItemSelected (int item) const override { return inner.isAudioItemSelected (item); }
    bool isBlockSelected (int block) const override { return inner.isBlockSelected (block); }
    bool isClipSelected (int clip) const override { return inner.isClipSelected (clip); }
    int getHoverItem() const override { return inner.getHoverItem(); }
    int getHoverZone() const override { return inner.getHoverZone(); }
    EnvelopePointRef getHoverEnvelopePoint() const override { return inner.getHoverEnvelopePoint(); }
    EnvelopePointRef getDraggedEnvelopePoint() const override { return inner.getDraggedEnvelopePoint(); }
    juce::Colour getAccent() const override { return inner.getAccent(); }

private:
    // Held by reference: the wrapped scene must outlive this object.
    const ItemScene& inner;
    juce::Rectangle<int> tile;
};
} // namespace tracks
