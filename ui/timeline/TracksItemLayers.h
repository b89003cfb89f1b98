#pragma once

// The Tracks panel's item painter: audio items with their waveforms, MIDI
// blocks, live takes and crossfades, and automation clips, drawn lane by lane
// through the panel's painter seam. It answers the painters' questions from
// the panel and its Session, owns the panel's peak cache (64 thumbnails in
// memory, resolution "128") and its waveform painter, and repaints the panel
// when a thumbnail gains peaks. Message thread.

#include "ui/timeline/ItemPainter.h"
#include "ui/timeline/ItemScene.h"
#include "ui/timeline/MidiBlockPainter.h"
#include "ui/timeline/TracksItemPainter.h"
#include "ui/timeline/WaveformPainter.h"

#include <map>
#include <memory>

class TracksItemLayers : public TracksItemPainter,
                         private tracks::ItemScene,
                         private juce::ChangeListener,
                         private juce::Timer
{
public:
    explicit TracksItemLayers (TracksPanel& panel);
    ~TracksItemLayers() override;

    void paintMidiBlocks (juce::Graphics&, const LaneContext&) override;
    void paintAudioItems (juce::Graphics&, const LaneContext&) override;
    void paintLiveTakesAndCrossfades (juce::Graphics&, const LaneContext&) override;
    void paintAutomationClips (juce::Graphics&, const LaneContext&) override;

    tracks::WaveformPainter& getWaveforms() noexcept { return *waveforms; }
    const tracks::ItemScene& getScene() const noexcept { return *this; }

private:
    // tracks::ItemScene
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
    int getWaveColourMode() const override;
    bool isAudioItemSelected (int item) const override;
    bool isBlockSelected (int block) const override;
    bool isClipSelected (int clip) const override;
    int getHoverItem() const override { return -1; }
    int getHoverZone() const override { return 0; }
    EnvelopePointRef getHoverEnvelopePoint() const override { return {}; }
    EnvelopePointRef getDraggedEnvelopePoint() const override { return {}; }
    juce::Colour getAccent() const override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    /** Once a paint: the effective fades, copy counts and the blocks' pitch ranges. */
    void beginPaintIfNew (int lane);

    TracksPanel& panel;
    juce::AudioFormatManager formats;
    std::unique_ptr<media::PeakCache> cache;
    std::unique_ptr<tracks::WaveformPainter> waveforms;
    std::unique_ptr<tracks::ItemPainter> items;
    tracks::MidiBlockPainter blocks;
    tracks::AutomationClipPainter clips;

    int lastBlockLane = 1 << 30;
    std::vector<std::pair<double, double>> fades;
    std::vector<int> copyCounts;
    int waveColourMode = 0;

    // Whether a file is missing, looked at no more often than every 30 s.
    struct Seen
    {
        bool missing = false;
        juce::uint32 at = 0;
    };
    mutable std::map<juce::String, Seen> missingFiles;
};
