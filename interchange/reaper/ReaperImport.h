#pragma once

#include "interchange/reaper/ReaperProject.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** What a REAPER project import brought in and what it left out, for the
    import's report. Every count starts at 0, every list empty. */
struct ReaperImportResult
{
    juce::String error;             // empty on success; then every other field is meaningful
    int tracks = 0;
    int audioItems = 0;
    int missingItems = 0;
    int envelopes = 0;
    int sends = 0;
    int keys = 0;                   // receives that became side-chain keys
    int markers = 0, regions = 0;
    juce::StringArray missingMedia; // file names, each once
    juce::StringArray notes;        // sentences for the user, in the order they arose
    juce::StringArray pluginsNotLoaded;
    int firstLane = -1;
    int pluginsLoaded = 0, vst2Loaded = 0;
    int reaEqReplaced = 0, altiverbReplaced = 0, vintageVerbReplaced = 0;
    std::vector<std::pair<juce::String, juce::StringArray>> notLoadedGroups;
    int pluginsFound = 0;

    /** Adds a sentence unless it is already there (notes that arise once). */
    void addNoteOnce (const juce::String& note)     { notes.addIfNotAlreadyThere (note); }
};

/** The pieces of a REAPER project the import reads, each from one block of
    the reader's tree. They know nothing of the Session. */
namespace ReaperImportReading
{
    struct Take
    {
        juce::String name;
        juce::String file;          // the path as written in the REAPER file
        juce::String sourceType;    // "WAVE", "MIDI", "MIDIPOOL" ...
        double startOffset = 0.0;   // seconds
        double playRate = 1.0;
        double pitch = 0.0;         // semitones
        double volume = 1.0;        // linear; negative means inverted polarity
        double pan = 0.0;           // -1..1
        bool preservePitch = true;
        bool reversed = false;
        int channelMode = 0;
        double sectionStart = 0.0;  // seconds
    };

    struct EnvelopePoint
    {
        int shape = 0;
        double value = 0.0;
        double time = 0.0;          // seconds
    };

    struct ItemTakes
    {
        std::vector<Take> takes;    // never empty
        int active = 0;
    };

    /** One AUXRECV line of a track: a receive from another track. */
    struct Receive
    {
        int source = -1;            // REAPER track number, from 0
        int mode = 0;               // 0 post-fader, 1 pre-effects, 3 pre-fader
        double volume = 1.0;        // linear
        double pan = 0.0;           // -1..1
        bool muted = false, mono = false, invertPolarity = false;
        int sourceChannel = 0;      // first channel taken, from 0; -1: no audio (MIDI only)
        int sourceCount = 2;
        int destChannel = 0;        // first channel it arrives on, from 0
        bool destMono = false;      // mixed down to the one channel destChannel
        bool midi = true;           // MIDI goes along too

        bool carriesAudio() const noexcept  { return sourceChannel >= 0; }
    };

    /** The receive of an AUXRECV line; nothing for a line with fewer than
        three values. Channel codes as REAPER writes them: the low ten bits
        the first channel, the bits above the width (0 a pair, 1 one channel,
        n a group of 2n). */
    std::optional<Receive> readReceive (const juce::StringArray& line);

    ItemTakes readItemTakes (const ReaperProject::Node& item);
    void readTakeSource (const ReaperProject::Node& source, Take& take);
    /** Points sorted by time; empty for an inactive envelope. */
    std::vector<EnvelopePoint> readEnvelopePoints (const ReaperProject::Node& envelope);

    /** The media file a REAPER path names, looked for where a moved project
        keeps it: as written, next to the project, then in the usual media
        folders beside it. A file that is nowhere is returned as the path
        that was looked for (it does not exist). */
    juce::File findReaperMedia (const juce::String& path, const juce::File& projectFolder);

    /** REAPER's colour number: opaque red, green and blue in its low bytes
        when bit 24 is set; no colour (transparent) otherwise. */
    juce::Colour reaperColour (juce::int64 value);

    /** REAPER's fade shape codes as the item's fade types (1 linear,
        2 convex, 3 concave, 4 S-curve). */
    int fadeTypeFor (int reaperShape);
}
