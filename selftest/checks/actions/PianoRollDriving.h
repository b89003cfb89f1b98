#pragma once

// What the piano-roll phases share: the roll as they open it, a channel's
// notes set up record by record through the Session's edit, and the notes read
// back from the model. Message thread.

#include "session/model/SessionRecords.h"

#include <memory>
#include <vector>

class PianoRoll;
class Session;

namespace FeatureTests::actionsPhases
{
using Note = SessionRecords::Note;

/** A note with the fields the phases vary; the others at the record's defaults. */
Note makeRollNote (int key, double start, double length, int velocity = 100);

/** Replaces the channel's notes in the current sequence (one edit) and rebuilds the channel. */
void setChannelNotes (Session&, int channel, const std::vector<Note>&);

/** The channel's notes in the current sequence as the model holds them (empty when none). */
const std::vector<Note>& channelNotes (const Session&, int channel);

/** A piano roll on the channel, never shown: 1400 x 700 when `sized`, and at
    120 pixels a beat, set through its zoom slider as a user drags it, when `zoomed`. */
std::unique_ptr<PianoRoll> openRoll (Session&, int channel, bool sized, bool zoomed);
} // namespace FeatureTests::actionsPhases
