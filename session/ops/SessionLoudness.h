#pragma once

class Session;

/** The loudness panel's two choices, kept in the project: the delivery target
    (`loudnessPreset`, an index into LoudnessTarget::presets) and the dialogue
    anchor (`loudnessDialogue`, a mixer insert whose track then carries a
    loudness meter of its own, just after its level meter). The master's meter
    on the master list is the Session's own and is never touched here.

    Each call takes one undo step and sends one change message. Holds no state
    of its own. Reached as Session::getLoudness(). Message thread. */
class SessionLoudness
{
public:
    explicit SessionLoudness (Session& s) : session (s) {}

    /** Any index: limited to the presets (a negative one gives the first). */
    void setLoudnessPreset (int index);

    /** Moves the dialogue meter to insert n; 0, a number that names no insert
        or an insert without a track clears the choice (and removes the meter). */
    void setLoudnessMeterInsert (int insert);

    /** Makes the inserts' tracks agree with `loudnessDialogue`: one meter on that
        insert (kept when it is already there, so its measurement goes on), none
        on the others. No undo step, no change message: an undo calls it after
        the project's values came back. */
    void followDialogueChoice();

private:
    Session& session;
};
