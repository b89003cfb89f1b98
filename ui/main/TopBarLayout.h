#pragma once

// Where everything on the top bar sits, as a pure function of the bar's size
// and the lettering's width: a left block (menu, lettering, master volume,
// three meters, the engine light), a right block (five window buttons and the
// CPU / RAM readout) and, centred between them, the time display, the
// transport, metronome and pre-count, tempo, time signature and sequence. Where
// the bar is too narrow for all of it, the sequence box narrows, the gaps
// close, the CPU / RAM readout narrows and then goes, and last the lettering
// goes, so that no two controls ever overlap from the main window's least
// width up. A hidden piece has an empty area.

#include <juce_graphics/juce_graphics.h>

namespace TopBarLayout
{
struct Areas
{
    juce::Rectangle<int> menu, logo, masterVolume, masterMeter, inputMeter, midiMeter, engineLight;
    juce::Rectangle<int> time, transport, playMode, play, stop, record, loop;
    juce::Rectangle<int> metronome, precount, tempo, tempoBox, timeSignature, sequence, sequenceBox;
    juce::Rectangle<int> browser, sequencer, pianoRoll, mixer, video, cpuRam;
};

// `logoWidth` is the width of the lettering "Tolva" in its font (rounded up).
Areas compute (int width, int height, int logoWidth);
} // namespace TopBarLayout
