#pragma once

// Where the pictures the checks leave behind for a person to look at go: a
// folder of this run's own inside the temporary folder, made the first time
// one is asked for. A fixed name in the shared /tmp would be overwritten by
// another run at the same moment, and another user could put a link there in
// its place and have the check write through it. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace FeatureTests
{
/** The file of that name in this run's picture folder; an empty File when the
    folder could not be made. */
juce::File pictureFile (const juce::String& name);

/** The component's snapshot (its whole area, scale 1) written as PNG to
    pictureFile (name), and "<label> picture: <path>" printed; false (with a
    line that says so) when it could not be written. */
bool writeComponentPicture (juce::Component&, const juce::String& name, const juce::String& label);
} // namespace FeatureTests
