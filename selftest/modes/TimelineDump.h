#pragma once

// "--timeline-dump <file>": what the interchange reader makes of an editor's
// EDL, AAF or OMF file, printed line by line (the header fields, the audio
// clips with their media, the picture cuts and the reader's warnings), so a
// file a user sends can be looked at without importing it.

#include "interchange/Timeline.h"

#include <juce_core/juce_core.h>

namespace SelfTest
{
/** At most this many clip lines and this many cut lines are printed; the
    counts above them are the whole timeline's. */
constexpr int timelineDumpListed = 40;

/** The header lines, "file: " to "clips: ", of a timeline as read. */
juce::StringArray timelineHeaderLines (const Interchange::Timeline&);

/** The lines after the media lookup (`withMedia` is what it returned): "with
    media: ", the first clips, "picture cuts: ", the first cuts, the warnings. */
juce::StringArray timelineMediaLines (const Interchange::Timeline&, int withMedia);

/** Makes `folder` fit to write into under a name others can guess: made with
    mode 0700 when absent; refused when it is a link, not a folder, not this
    user's own, open to other users, or holds a link. Empty when fit, else the
    reason, beginning with the folder's path. */
juce::String preparePrivateFolder (const juce::File& folder);

/** Reads the file (an EDL at 25 fps unless it says otherwise), prints the
    header, writes embedded media out into "tolva_timeline_dump" in the
    temporary folder and prints the rest. True when the reader gave no error;
    false, after a line saying why, when that folder is not fit to write into
    (see preparePrivateFolder) and nothing is written. Any thread: it waits
    for the disk and for FFmpeg, so the mode runs it on a thread of its own. */
bool timelineDump (const juce::File&);
} // namespace SelfTest
