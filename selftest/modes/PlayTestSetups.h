#pragma once

// What "--play-test" adds to its demo project before it plays, with
// "--instvol" (an orchestra channel that MIDI-control channels play, its
// volume then set while the note holds) and "--sustain" (a synth chord held
// across every block). They write the project's records as the feature tests
// do, so they live here and not in the application. Message thread.

#include <juce_core/juce_core.h>

class Session;

namespace SelfTest
{
/** The arrangement emptied; an orchestra channel listening to MIDI channel 1;
    three MIDI-control channels (port 1, MIDI channels 1, 2, 3); in sequence 0
    one note 60, 60 beats from beat 0 at velocity 100, on the channel two
    places after the orchestra's; one placement of sequence 0, 64 beats from 0.
    Returns the orchestra channel's index, or -1 (after a "FAIL: ..." line). */
int setUpInstrumentVolume (Session&);

/** The loudness reading while the note holds ("before: M <momentary>"), then
    the orchestra channel's volume from TOLVA_INSTVOL_DB (default -20 dB),
    printed as "instrument Volume <value> dB". */
void setInstrumentVolume (Session&, int orchestraChannel);

/** A synth channel (no preset); in every sequence notes 48 and 55 on it, 16
    beats from beat 0 at velocity 100; every placement at least 16 beats long.
    False (after a "FAIL: ..." line) when the channel could not be made. */
bool setUpSustain (Session&);
} // namespace SelfTest
