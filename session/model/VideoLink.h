#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** What a project knows about its one linked video: the file, its rate and
    timecode, where it sits on the timeline, its pull-up or pull-down, the
    picture cuts with their shot names, and the audio channel of its sound.

    Times on the video's own axis ("video time") differ from timeline times by
    the offset and the pull speed; the two conversions below are exact inverses
    and every user of the record goes through them, so the panel, the companion
    and the interchange code agree on which frame plays when. */
struct VideoLink
{
    juce::String file;                  // empty: the project has no video
    double fps = 25.0;
    double startTimecode = 0.0;         // seconds: timecode of the first frame
    double offset = 0.0;                // timeline seconds at which video time 0 plays
    bool locked = true;
    bool sound = false;
    int pull = 0;                       // 0 none, 1 pull-down, 2 pull-up; other values act as 0
    std::array<bool, 4> overlays { true, true, false, false }; // timecode, shot names, safe areas, streamers
    std::vector<double> cuts;           // seconds, ascending
    juce::StringArray shotNames;        // entry i names shot i; empty = default name
    bool cutsScanned = false;
    juce::String cutsFrom;
    int audioChannel = -1;
    bool muted = false;
    double duration = 0.0;
    double volume = 0.0;                // dB
    juce::String soundFile;
    int soundChannel = -1;

    double speedFactor() const;
    double toVideoTime (double videoSeconds) const;     // video time -> timeline time
    double fromVideoTime (double timelineSeconds) const; // timeline time -> video time

    int shotIndexAt (double seconds) const;
    juce::String shotName (int shotIndex) const;

    juce::String overlaysText() const;
    void setOverlaysFromText (const juce::String& text);
};
