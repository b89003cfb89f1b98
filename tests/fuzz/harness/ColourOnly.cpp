// The project records the MIDI import fills hold colours; this compiles
// just JUCE's colour class rather than the whole graphics module.
#include <juce_graphics/juce_graphics.h>
#include <juce_graphics/colour/juce_Colour.cpp>
