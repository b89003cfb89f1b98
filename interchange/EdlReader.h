#pragma once

#include "interchange/Timeline.h"

/** CMX 3600 edit decision lists: one audio clip per event and audio channel,
    fades from dissolves and wipes, names, source files and clip gain from
    comment lines, a picture cut per picture event. Line by line and forgiving:
    a line it does not understand is passed over. An EDL does not say its frame
    rate, so the caller gives it (an "FCM:" line may switch drop-frame). */
namespace Interchange
{
    Timeline readEdl (const juce::String& text, double fps, bool dropFrame);

    /** At least 11 characters of "0123456789:;." making exactly four fields. */
    bool isTimecode (const juce::String&);
    /** The 0-based audio tracks an event's channel field names (A, AA, B, A2 ...). */
    std::vector<int> parseChannels (const juce::String& field);
}
