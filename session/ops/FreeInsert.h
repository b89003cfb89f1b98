#pragma once

class Session;
class SessionInserts;

/** The mixer insert a track made for a lane can play through without joining
    another's sound. An insert is in use when a lane, a Sequencer channel (or
    one of its instrument outputs) or an audio channel plays into it, when
    another insert outputs into it or when an insert sends to it: a new track
    routed there would be mixed with that signal. Shared by every operation
    that hands out inserts, so that they agree on what "free" means.
    Message thread. */

/** True when anything of the project plays into insert `insert` (1-based). */
bool isInsertInUse (const Session&, int insert);

/** The lowest insert that has a track and is not in use; when every insert is
    taken a new one is appended (which clears the undo history, as every added
    track does, through the inserts part given) and its number given. 0 when
    the mixer is full: a lane would rather play to the master than into a
    signal that is not its own. */
int takeFreeInsert (Session&, SessionInserts&);
