#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class Session;

/** Application settings that act on the engine's MIDI devices rather than on
    the project: synchronisation (MIDI timecode, clock and machine control, in
    and out) and the velocity curve of notes played on MIDI keyboards.

    Both are applied when the main window is built and whenever the settings
    window changes them. Reached as Session::getSyncSettings(). Message thread. */
class SessionSyncSettings
{
public:
    explicit SessionSyncSettings (Session& s) : session (s) {}

    /** The project's video timecode into the Edit, then "sync.mtcOut",
        "sync.clockOut", "sync.mmcOut" onto the MIDI outputs and "sync.mtcIn",
        "sync.mmcIn", "sync.ignoreHours" onto the physical MIDI inputs. */
    void applySyncSettings();

    /** "midi.velocityCurve" (0 Soft, 1 Linear, 2 Hard, 3 Fixed) and
        "midi.fixedVelocity" into the process-wide mapping every physical MIDI
        input applies to incoming notes. */
    static void applyMidiVelocitySettings();

    /** A message with the velocity mapping applied (note-ons only). */
    static juce::MidiMessage applyVelocityCurve (const juce::MidiMessage&);

private:
    Session& session;
};
