#pragma once

#include "engine/hosting/EditItemID.h"
#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

class AudioTrack;
class Track;

/** Where an audio track's output goes, kept in the track's "output" attribute:
    "default" (or absent) = the default audio device, "none", "track:<id>" into
    another track, "device:<name>" to a named output device. */
class TrackOutput
{
public:
    explicit TrackOutput (AudioTrack&);

    void setOutputToTrack (AudioTrack*);            // null = the default device
    void setOutputToDefaultDevice (bool isMidi = false);
    void setOutputToDeviceID (const juce::String& deviceName);
    void setOutputToNone();

    /** The track this output feeds, or null (a device, none, or a track that is gone). */
    AudioTrack* getDestinationTrack() const;
    EditItemID getDestinationTrackID() const;
    bool outputsToDestTrack (const AudioTrack&) const;
    bool usesDefaultAudioOut() const;
    bool outputsToNone() const;
    bool outputsToDevice() const                    { return ! outputsToNone() && getDestinationTrackID().isInvalid(); }

    /** The output device's name ("(none)" when unplugged, the default device's name
        for "default"), or the destination track's name. */
    juce::String getOutputName() const;
    juce::String getDescription() const             { return getOutputName(); }

    static constexpr const char* defaultValue = "default";
    static constexpr const char* noneValue = "none";

    AudioTrack& owner;
};

} // namespace engine
