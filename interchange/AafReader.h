#pragma once

#include "interchange/Timeline.h"

/** AAF files, read without any AAF library: the objects straight from the
    compound file, the composition that is the edit chosen among those in the
    file, its audio tracks walked into clips (position, source in, fades,
    constant clip gain, the media by locator or embedded essence stream), its
    first picture track into cuts and its timecode track into rate, drop-frame
    and start. Only what the import needs is read.

    A damaged file ends in the timeline's error: recursion stops at depth 32,
    a source chain after 12 mobs, and the whole read after a bounded number of
    object reads, so references that loop or fan out without end finish. */
namespace Interchange
{
    Timeline readAaf (const juce::File&);

    /** A file: URL as a path ("file:///C:/a%20b.wav" is "C:/a b.wav"); other texts trimmed. */
    juce::String urlToPath (const juce::String&);
    /** The 16 bytes an AAF file stores for a GUID text. */
    juce::MemoryBlock auidFromText (const juce::String&);

    /** The error of a file whose objects refer to one another past every bound. */
    constexpr const char* aafTooTangled = "This AAF is damaged: its objects refer to one another without end.";
}
