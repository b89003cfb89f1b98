#pragma once

// What the phases of the guitars check share: the one plug-in they all play
// (never on a track, rendered block by block on one running timeline), the
// project it lives in, the library held for the whole run, the pass flag, and
// the few words the phases are written in (a render, a flush, a parameter, the
// played-note log since a count). Message thread.

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/InstrumentDrivers.h"

#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "builtin/instruments/library/PackLibraries.h"

#include <memory>
#include <vector>

class Session;

namespace FeatureTests::GuitarsCheck
{
using Notes = std::vector<TolvaGuitarsPlugin::NoteLogEntry>;

struct Run
{
    engine::Engine& engine;
    Session& project;
    TolvaGuitarsPlugin& guitars;
    InstrumentRig rig;
    bool pass = true;

    static constexpr double rate = 48000.0;

    StereoTake render (double seconds, MidiEvents events = {})  { return renderMidiAt (rig, seconds, std::move (events)); }
    /** All notes off, rendered for 0.4 s and dropped. */
    void flush()                                                { guitarNotesOff (rig); }
    void set (int row, float value)                             { guitars.setParameter (row, value); }
    float get (int row) const                                   { return guitars.getParameterValue (row); }
    int logCount() const                                        { return guitars.getNoteLogCount(); }
    Notes notesSince (int count) const                          { return recentGuitarNotes (guitars, count); }
    /** The guitar through its parameter, waited for; prints its "loads" line. */
    void select (int guitar)                                    { loadGuitar (guitars, pass, rig, guitar); }
    bool ok (const juce::String& label, bool good, const juce::String& detail = {})
    {
        return check (pass, label, good, detail);
    }
};

/** The stereo level (dB) of a window of a take. */
inline double level (const StereoTake& take, double t0, double t1)
{
    return levelDb (Run::rate, take.left, take.right, t0, t1);
}

/** Cents of f from key k's equal-tempered pitch; 1 Hz stands for no pitch. */
double centsFrom (double hz, int key);
/** "note@string ..." with strings counted from `firstString`. */
juce::String noteText (const Notes&, int firstString = 0);
/** Each entry's kind, blank-separated. */
juce::String kindsText (const Notes&);
/** Every entry's string above the one before it. */
bool stringsRise (const Notes&, size_t from = 0, size_t count = 0);
Notes ofKind (const Notes&, int kind);
Notes notOfKind (const Notes&, int kind);
bool anyOfKind (const Notes&, int kind);

MidiEvents events (std::initializer_list<TimedMidi>);

// The phases, in the order the check runs them; each leaves the plug-in silent.
void librarySound (Run&);         // the Acoustic, the Electric and the Ukulele, key by key
void playing (Run&);              // the Electric's strings, strums, legato and articulations
void effects (Run&);              // the effect chain, older states and the optional demo
void editorAndChannel (Run&);     // the editor, a guitars channel, its preset and project
} // namespace FeatureTests::GuitarsCheck
