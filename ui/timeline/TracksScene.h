#pragma once

// The Tracks panel as its item painters read it: the panel's coordinates and
// geometry, its Session's items and lanes, and the per-paint state the panel
// refreshes before each paint (effective fades, copy counts, the wave colour
// setting). Message thread (inside paint).

#include "ui/timeline/ItemScene.h"

class TracksPanel;

namespace tracks
{
class TracksScene : public ItemScene
{
public:
    explicit TracksScene (TracksPanel& p) : panel (p) {}

    /** Reads what every item of this paint needs once: fades, copy counts, "ui.waveColour". */
    void refreshForPaint();

    double beatToX (double beat) const override;
    double xToBeat (double x) const override;
    double getPixelsPerBeat() const override;
    double timeToBeats (double seconds) const override;
    double beatsToTime (double beats) const override;
    juce::Rectangle<int> getLanesArea() const override;
    int getLaneTop (int lane) const override;
    int getLaneHeight (int lane) const override;
    juce::Rectangle<float> getAudioItemBounds (const AudioItem&) const override;
    juce::Rectangle<float> getMidiBlockBounds (const Placement&) const override;
    juce::Rectangle<float> getAutomationClipBounds (const AutomationClip&) const override;
    juce::Rectangle<float> makeItemRect (double x, double right, double minWidth, float y, float height) const override;
    float meterYForDb (float dB, juce::Rectangle<float> r) const override;

    const std::vector<AudioItem>& getAudioItems() const override;
    const std::vector<Placement>& getPlacements() const override;
    const std::vector<Sequence>& getSequences() const override;
    const std::vector<AutomationClip>& getAutomationClips() const override;
    int getLaneCount() const override;
    juce::Colour getLaneColour (int lane) const override;
    bool isLaneAudible (int lane) const override;
    bool isFileMissing (const juce::String& path) const override;
    int getCurrentSequence() const override;
    juce::String formatVideoTimecode (double offsetSeconds) const override;
    juce::String formatEnvelopeValue (int item, int envelope, float value) const override;
    std::vector<LiveTake> getLiveTakes() const override;
    bool isRecording() const override;

    std::pair<double, double> getItemFades (int item) const override;
    int getItemCopyCount (int item) const override;
    int getWaveColourMode() const override      { return waveColourMode; }
    bool isAudioItemSelected (int item) const override;
    bool isBlockSelected (int block) const override;
    bool isClipSelected (int clip) const override;
    int getHoverItem() const override;
    int getHoverZone() const override;
    EnvelopePointRef getHoverEnvelopePoint() const override;
    EnvelopePointRef getDraggedEnvelopePoint() const override;
    juce::Colour getAccent() const override     { return juce::Colour (0xffe8b84a); }

private:
    TracksPanel& panel;
    std::vector<std::pair<double, double>> itemFades;
    std::vector<int> itemCopyCounts;
    int waveColourMode = 0;
};
} // namespace tracks
