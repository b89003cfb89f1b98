#pragma once

// The file-type icon of the browsers and file lists: a folder, or a page with a
// glyph for the kind of file its (lower-cased) extension names. Message thread,
// or any one thread drawing into an image of its own.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Theme
{
// What the page of a file shows.
enum class FileGlyph
{
    audio,   // a waveform: .wav, .aiff, .flac, .mp3, .ogg and the other sound files
    project, // three rows, the middle one amber: .tlv
    preset,  // an amber knob: .tolvapreset, .tolvasynth
    midi,    // three note bars: .mid, .midi
    other    // two text lines
};

FileGlyph fileGlyphFor (const juce::File& file);

// Draws the icon, at most 18 px high, centred in the area.
void drawFileIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::File& file, bool isDirectory);
} // namespace Theme
