#pragma once

#include "session/ops/InsertTracks.h"
#include <juce_audio_processors/juce_audio_processors.h>

class Session;

namespace engine
{
    class Plugin;
}

/** What the channel formats ask of the effects: the surround effects of a
    stereo or mono insert that feeds a wider destination, and the bus layout
    each outside effect runs at.

    A mono or stereo insert panned into 5.1 or 7.1 normally pans in its main
    strip, after its effects. When one of its effects can itself run at the
    destination's width, an early strip (a second strip, `early` set, taking
    its pan from the main strip) pans just before that effect, the main strip
    leaves the panning to it (`panEarly`), and the effects from there on run
    at the wider format. Without such an effect the insert has no early strip.

    Each outside effect is given the layout of the format it runs at: the
    early strip's output after it, else its target's format. An effect whose
    target is stereo or mono keeps a layout of up to two channels as it is,
    and one with a wider layout goes back to stereo. An effect that refuses a
    layout keeps its own.

    Part of the mixer-format rebuild (SessionInserts::rebuildMixerFormats),
    which calls these after the strips are set; each says whether it changed
    anything, and a second run changes nothing. Holds no state. Reached as
    Session::getChannelFormats(). Message thread. */
class SessionChannelFormats
{
public:
    SessionChannelFormats (Session& s, InsertTracks& i) : session (s), insertTracks (i) {}

    /** Places, moves or deletes the insert's early strip for its main strip's
        settings and its effects; true when anything changed. */
    bool updateEarlyStrip (int insert);

    /** Gives the effects of the master, every insert and every VCA bus the
        layout of the format they run at; true when any layout changed. */
    bool updateEffectLayouts();

    /** True when the plug-in is an outside effect with a loaded instance that
        has an output bus and runs, or can run, with its main buses at the
        layout of this many channels. */
    static bool effectSupportsFormat (engine::Plugin*, int channels);

    /** The layout of a format: 5.1 for 6, 7.1 for 8, else that many discrete channels. */
    static juce::AudioChannelSet getLayoutFor (int channels);

private:
    Session& session;
    InsertTracks& insertTracks;

    /** The layout an effect is given for a format: stereo for mono and stereo. */
    static juce::AudioChannelSet getEffectLayoutFor (int channels);
    bool updateLayouts (int target, int format);

    JUCE_DECLARE_NON_COPYABLE (SessionChannelFormats)
};
