#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <utility>

class Session;

/** What the metronome sounds like and how it behaves. The click itself is the
    engine's click of the Edit; besides the engine's own click ("Classic", 0)
    five sounds are built in as formulas (1 "Woodblock", 2 "Beep", 3 "Stick",
    4 "Cowbell", 5 "Soft"), each rendered once into a pair of WAV files (a
    normal click and the accented click of a bar's first beat) that the engine
    is pointed at; a number below 0 is the user's own file for both clicks.

    The level, the accent and the only-while-recording switch are set on the
    Edit and kept in the settings store, so that new projects start with the
    same metronome. The click files are the engine's settings, not the
    project's. Reached as Session::getMetronome(). Message thread. */
class SessionMetronome
{
public:
    explicit SessionMetronome (Session& s) : session (s) {}

    static constexpr int numSounds = 6;
    /** "Classic", "Woodblock", "Beep", "Stick", "Cowbell", "Soft". */
    static juce::String getSoundName (int sound);

    /** Where rendered sounds are kept (made when missing). */
    static juce::File getSoundsFolder();
    /** (accent file, normal file) of a built-in sound 1..5, rendered at 48 kHz
        (one channel, 24 bits) when missing; a file that exists is never
        rendered again, and one that cannot be written is left absent. Both
        empty for any other number. */
    static std::pair<juce::File, juce::File> getMetronomeSoundFiles (int sound);
    /** One built-in click: deterministic (a fixed seed per sound), its peak at
        0.89, its last 2 ms faded out. */
    static juce::AudioBuffer<float> synthesizeClick (int sound, bool accent, double sampleRate);

    /** Chooses the sound: below 0 the own file (sound 0 when it does not exist),
        0 the engine's click, 1..5 the rendered pair; numbers above 5 are kept
        but give the engine's click. Points the engine at the files, restarts
        playback and sends a change message; the project is not modified. */
    void setMetronomeSound (int sound, const juce::File& ownFile);
    /** Switches the Edit's click on or off; saved with the project, no undo step. */
    void setClickEnabled (bool on);
    bool isClickEnabled() const;
    bool isMetronomeAccentOn() const;
    bool isMetronomeRecordingOnly() const;
    /** "metronome.sound" (default 0). */
    static int getMetronomeSound();
    /** The file named by "metronome.ownFile". */
    static juce::File getMetronomeOwnFile();

    /** Accent the first beat of each bar; marks modified, change message. */
    void setMetronomeAccent (bool);
    /** Click only while recording; marks modified, change message. */
    void setMetronomeRecordingOnly (bool);
    /** Silence at -59.9 dB and below, else the gain of the level limited to
        0..2; marks modified, no change message (the slider drags it). */
    void setMetronomeGainDb (float dB);

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (SessionMetronome)
};
