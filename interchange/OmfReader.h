#pragma once

#include "interchange/Timeline.h"

/** OMF 2.0 files (OMF 1.0 is refused): through the Bento container, the
    file's header, the top-level composition, the frame rate and start from its
    timecode track, and each audio track's components (sequences, transitions,
    source clips, nested scopes, scope references, gain effects, selectors,
    fillers) walked into clips whose sources are followed down to the file mob:
    its locator paths and, for embedded media, where the media file lies inside
    the OMF file. The first picture track gives the cuts.

    Component trees deeper than 40, source chains longer than 12 mobs and a
    walk past a bound set from the number of objects end there, so references
    that loop or fan out in a damaged file finish. */
namespace Interchange
{
    Timeline readOmf (const juce::File&);

    constexpr const char* omfTooTangled = "This OMF is damaged: its objects refer to one another without end.";
}
