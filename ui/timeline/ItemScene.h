#pragma once

// What the item painters read of the panel they draw for: the coordinate
// system, the project's items and lanes, and the panel's per-paint state
// (effective fades, copy counts, selection, hover). The Tracks panel answers
// from its view and its Session; PlainItemScene answers from plain records at
// a fixed tempo. Message thread (inside paint).

#include "session/model/SessionRecords.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace tracks
{
class ItemScene
{
public:
    using AudioItem = SessionRecords::AudioItem;
    using Placement = SessionRecords::Placement;
    using Sequence = SessionRecords::Sequence;
    using AutomationClip = SessionRecords::AutomationClip;

    /** A take growing while it records, with its level points (time, 0..1). */
    struct LiveTake
    {
        int lane = 0;
        double start = 0.0, end = 0.0; // seconds
        std::vector<std::pair<double, float>> levels;
    };

    /** An envelope point of an item: item, envelope and point indices (-1: none). */
    struct EnvelopePointRef
    {
        int item = -1, envelope = -1, point = -1;
        bool operator== (const EnvelopePointRef&) const = default;
    };

    /** The hover zones the painters show handles for. */
    static constexpr int fadeInHandleZone = 15, fadeOutHandleZone = 16;

    virtual ~ItemScene() = default;

    // Coordinates.
    virtual double beatToX (double beat) const = 0;
    virtual double xToBeat (double x) const = 0;
    virtual double getPixelsPerBeat() const = 0;
    virtual double timeToBeats (double seconds) const = 0;
    virtual double beatsToTime (double beats) const = 0;
    virtual juce::Rectangle<int> getLanesArea() const = 0;
    virtual int getLaneTop (int lane) const = 0;
    virtual int getLaneHeight (int lane) const = 0;
    virtual juce::Rectangle<float> getAudioItemBounds (const AudioItem&) const = 0;
    virtual juce::Rectangle<float> getMidiBlockBounds (const Placement&) const = 0;
    virtual juce::Rectangle<float> getAutomationClipBounds (const AutomationClip&) const = 0;
    /** The x range of an item clamped to 2000 px beyond the lanes area. */
    virtual juce::Rectangle<float> makeItemRect (double x, double right, double minWidth, float y, float height) const = 0;
    /** The y of a level in dB in r (the lane headers' meter scale). */
    virtual float meterYForDb (float dB, juce::Rectangle<float> r) const = 0;

    // The project.
    virtual const std::vector<AudioItem>& getAudioItems() const = 0;
    virtual const std::vector<Placement>& getPlacements() const = 0;
    virtual const std::vector<Sequence>& getSequences() const = 0;
    virtual const std::vector<AutomationClip>& getAutomationClips() const = 0;
    virtual int getLaneCount() const = 0;
    virtual juce::Colour getLaneColour (int lane) const = 0;
    virtual bool isLaneAudible (int lane) const = 0;
    virtual bool isFileMissing (const juce::String& path) const = 0;
    virtual int getCurrentSequence() const = 0;
    /** The text of the video's timecode at a source offset (seconds). */
    virtual juce::String formatVideoTimecode (double offsetSeconds) const = 0;
    /** The value an item's envelope point stands for, as its parameter shows it. */
    virtual juce::String formatEnvelopeValue (int item, int envelope, float value) const = 0;
    virtual std::vector<LiveTake> getLiveTakes() const = 0;
    virtual bool isRecording() const = 0;

    // The panel's per-paint state.
    /** The effective fade-in and fade-out of an item, overlaps made crossfades. */
    virtual std::pair<double, double> getItemFades (int item) const = 0;
    /** How many items play the item's file on its audio channel. */
    virtual int getItemCopyCount (int item) const = 0;
    /** "ui.waveColour": 0 teal, 1 the lane's colour, 2 gold. */
    virtual int getWaveColourMode() const = 0;
    virtual bool isAudioItemSelected (int item) const = 0;
    virtual bool isBlockSelected (int block) const = 0;
    virtual bool isClipSelected (int clip) const = 0;
    virtual int getHoverItem() const = 0;
    virtual int getHoverZone() const = 0;
    virtual EnvelopePointRef getHoverEnvelopePoint() const = 0;
    virtual EnvelopePointRef getDraggedEnvelopePoint() const = 0;
    virtual juce::Colour getAccent() const = 0;
};

/** The channel groups a channel mode plays of a file, one list of file
    channels per waveform row, after making the mode effective: 0 one row per
    channel (at least one); 1 [1], [0]; 2 [0, 1]; 3 [0]; 4 [1]; 101..199
    [mode - 101]; above 200 [mode - 201], [mode - 200]. A file of one channel
    plays normally; a mode asking for channels the file lacks plays normally. */
std::vector<std::vector<int>> channelGroups (int mode, int fileChannels);
} // namespace tracks
