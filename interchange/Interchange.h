#pragma once

#include "interchange/Timeline.h"

/** The one way the workstation reads an editor's timeline file. */
namespace Interchange
{
    /** By extension: .aaf to the AAF reader, .omf and .omfi to the OMF reader
        (they take their rate from the file), anything else as an EDL read at
        `fps` and `dropFrame`. A failed read comes back in the timeline's error.
        Any thread. */
    Timeline read (const juce::File&, double fps, bool dropFrame);
}
