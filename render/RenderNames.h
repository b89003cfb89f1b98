#pragma once

// The names of the files a render writes, from the render window's pattern,
// the project's name and the part (the master or a stem). A pattern or a
// project's name is the user's text and may be anything: the name made from
// it is always one file name for inside the render folder. No separators
// (JUCE's legal-name rule takes them out), and no "~" at its start, which
// JUCE takes for a home folder and so for an absolute path: "~/Desktop/mix"
// became "~Desktopmix", which getChildFile and getSiblingFile then resolved
// against the program's working folder (and "~name..." against that user's
// home). Plain text in, plain text out: any thread.

#include <juce_core/juce_core.h>

namespace RenderNames
{
/** The pattern with $project, $part and $date (year-month-day of `today`)
    replaced, the project and part joined by "_" when it comes out empty,
    then the suffix, made a legal file name with no "~" at its start; never
    empty, "." or "..". */
juce::String fileName (const juce::String& pattern, const juce::String& project, const juce::String& part,
                       const juce::String& suffix, juce::Time today);

/** The file of that name directly in `folder`. A name that is not one of
    fileName's (a separator, a "~" at the start, "." or "..") is made one
    first, so the file never lies outside the folder. */
juce::File fileIn (const juce::File& folder, const juce::String& name);
} // namespace RenderNames
