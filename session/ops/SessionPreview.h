#pragma once

#include <juce_core/juce_core.h>

class Session;

/** Two small services for note editing: a note played on a channel's
    instrument while the user clicks or drags in the piano roll, and the
    project's scale, which the piano roll marks and snaps notes by.

    Reached as Session::getPreview(). Message thread. */
class SessionPreview
{
public:
    explicit SessionPreview (Session& s) : session (s) {}

    /** A note-on (velocity above 0, scaled by "pianoroll.hearLevel" percent,
        5..100) or a note-off (velocity 0 or less) played live on the channel's
        track on its MIDI input channel (at least 1), through its whole plug-in
        chain. Nothing for a channel that is not there or has no track. The
        caller sends the release; nothing times out. */
    void previewNote (int channel, int note, int velocity);

    /** Whether a note belongs to the scale of that root and type (the type
        limited to 0..12; 0 takes every note). */
    static bool isNoteInScale (int note, int root, int scaleType) noexcept;

    /** The 13 scale names, by type. */
    static juce::StringArray getScaleNames();

    static constexpr int numScales = 13;

    /** The project's scale root (0..11) and scale (0..numScales - 1): saved, modified, one
        change message, no undo step; nothing for a value out of range or the one it has. */
    void setScaleRoot (int root);
    void setScaleType (int scaleType);

private:
    Session& session;
};
