#pragma once

// The outlines of the common icons, in a 16 x 16 (or smaller) design space;
// buttons scale them to fit. Any thread (each call builds a new path).

#include <juce_graphics/juce_graphics.h>

namespace Icons
{
juce::Path folder();
juce::Path swap();
juce::Path magnet();
juce::Path chevronDown();
juce::Path mixer();
juce::Path play();
juce::Path plus();
juce::Path record();
juce::Path triangleDown();
juce::Path gear();
juce::Path stop();
juce::Path toStart();

/** The panel's float button: out into its own window, and back. */
juce::Path floatOut();
juce::Path dockBack();
} // namespace Icons
