#pragma once

class Session;

/** The records of every fader (the inserts', the master's, which the monitor
    tracks follow, the sequencer channels' and the video sound's) take what
    their volume plug-ins were last set to. Called after a project was read,
    after an undo step, and whenever a fader's parameter moved by anything but
    the parts' own operations (a controller, the remote, a parameter undo), so
    that what plays and the records never differ. No undo step, no change
    message. Message thread. */
void faderRecordsFollowPlugins (Session&);
