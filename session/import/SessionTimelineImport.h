#pragma once

#include "session/Session.h"

/** What placing an editor's timeline into the project made and what it could
    not place (Session::importTimeline). */
struct Session::TimelineImportResult
{
    int clips = 0;                  // audio items made
    int missingClips = 0;           // clips whose media file is missing or unreadable
    int firstLane = -1;             // the first lane made; -1 none
    int lanesAdded = 0;
    juce::StringArray missing;      // each missing or unreadable media once
    juce::StringArray notes;        // sentences for the user, then the reader's own notes
    int cutsTaken = -1;             // picture cuts taken (importTimelineWithCuts); -1 not asked
};

namespace Interchange { struct Timeline; }

/** The timeline's picture cuts as the video's cuts and shot names, the
    timeline's time `zeroTime` at the project's 0 (SessionVideoLane::importVideoCuts);
    the number of cuts taken. Message thread. */
int importTimelineCuts (Session&, const Interchange::Timeline&, double zeroTime);

/** The clips as Session::importTimeline places them and the picture cuts as
    importTimelineCuts takes them (their count in `cutsTaken`), as one undo
    step with one change message: what the import window's Import does when
    the cuts are asked for. Message thread. */
Session::TimelineImportResult importTimelineWithCuts (Session&, const Interchange::Timeline&, double zeroTime);

/** The video's frame rate and start timecode (seconds), so that the session's
    timecode matches the editor's; the video's sound follows. Message thread. */
void setTimelineTimecode (Session&, double fps, double startTimecodeSeconds);
