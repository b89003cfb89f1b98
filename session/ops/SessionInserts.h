#pragma once

#include "session/ops/PartPeers.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class Session;
class SessionChannelFormats;
class SessionRouting;

namespace engine
{
    class AudioTrack;
    class Plugin;
    class PluginList;
    class Track;
    class VolumeAndPanPlugin;
}

/** The Session's mixer inserts: adding them (and the one track-adding step
    every part that makes tracks goes through), their names, colours, dock
    state, channel format, on/off, faders, pans and surround pans, the master's
    volume, and moving inserts with every stored insert number renumbered.
    Also keeps each insert's channel strip and the master's strip in step with
    the formats.

    Insert numbers run 1..count; 0 (or below) is the master. Every operation
    takes any number: one that names nothing (or an insert without a track)
    does nothing, takes no undo step and sends no change message, since the
    companion server and key bindings pass numbers straight from outside.

    Holds no state of its own; the inserts are records of the Session's model.
    Reached as Session::getInserts(). Message thread. */
class SessionInserts
{
public:
    SessionInserts (Session& s, InsertFollowers& f, SessionChannelFormats& channelFormats,
                    SessionRouting& routing)
        : session (s), channelFormatsPart (channelFormats), routingPart (routing), followers (f) {}

    /** Inserts addInsert makes at most; appendInsert has no limit of its own. */
    static constexpr int maxAddedInserts = 256;

    // --- adding tracks and inserts -----------------------------------------
    /** The one way the Session makes an Edit track: a new audio track after the
        last top-level track, with the engine's default plug-ins (fader and
        meter), named and coloured. Null when the Edit made none. */
    engine::AudioTrack* addTrack (const juce::String& name, juce::Colour colour);
    /** Writes the colour only when it differs, so that an unchanged colour
        leaves the Edit (and what it saves) alone. */
    static void setTrackColour (engine::Track&, juce::Colour);

    /** Appends "Insert <n+1>" in the next hue; clears the undo history. Nothing at 256 inserts. */
    void addInsert();
    /** Appends an insert record with its track, which listens on aux bus n - 1
        (n its number); returns n, or 0 when the Edit made no track. No undo
        step, no change message: the callers (new projects, imports, instrument
        outputs) make their own. */
    int appendInsert (const juce::String& name, juce::Colour colour);

    /** Moves the inserts named (duplicates and numbers outside 1..count are
        dropped) into the gap `position` (0 = before insert 1, count = after the
        last) and renumbers everything that names an insert. Returns their new
        numbers; changes nothing while recording or when the order stays. Clears
        the undo history. */
    std::vector<int> moveInserts (std::vector<int> numbers, int position);

    // --- settings (one undo step and one change message each) --------------
    void setInsertName (int insert, const juce::String& name);
    void setInsertColour (int insert, juce::Colour);
    /** 0 is the master. */
    void setInsertDocked (int insert, bool docked);
    /** 1, 2, 6 or 8 channels; 0 is the master (which switches the monitor
        outputs to one per channel when it widens from stereo). */
    void setInsertFormat (int insert, int channels);
    /** Switches the insert's (0: the master's) strip on or off. */
    void setInsertOn (int insert, bool on);
    bool isInsertOn (int insert) const;
    bool isInsertSurroundPanned (int insert) const;

    // --- faders (no snapshot: parameter undo groups them) --------------------
    // The fader's level and pan are records of the model (Insert::volumeDb and
    // pan, the master's masterVolumeDb and masterPan): these write the record,
    // then the insert's volume plug-in is set from it. The plug-in's parameter
    // stays what automation, controllers and undo move, and the Edit's copy of
    // it is what the project file has always stored; whatever moves the
    // parameter itself is taken back into the records (takeFadersFromPlugins),
    // so that the records and what plays never differ.
    void setInsertPan (int insert, float pan);
    /** 0 and below set the master's volume. */
    void setInsertVolumeDb (int insert, float dB);
    /** The master's volume, which the monitor tracks play at too. */
    void setMasterVolumeDb (float dB);
    /** Keeps the monitor tracks' (SessionMonitorRouting) own volume plug-ins
        at 0 dB: they hear the master after its fader, so its record is their
        level and they have none of their own. */
    void monitorFadersAtUnity();
    /** The volume plug-in that plays the insert's (0 and below: the master's)
        fader, or null: what a fader gesture holds (SessionFaderGestures). */
    engine::VolumeAndPanPlugin* getFaderPlugin (int insert) const;
    /** Takes into the records the level and pan of every insert's (and the
        master's) volume plug-in as it was last set: after a project was read
        (its file keeps them in the Edit's plug-in states), after an undo step
        and whenever a fader's parameter moved without these operations (a
        controller, the remote, an undo step of parameters). Automation playing
        changes nothing here; the monitor tracks' own faders stay at 0 dB.
        No undo step, no change message. */
    void takeFadersFromPlugins();
    /** The strip's surround position, each limited to -1..1. */
    void setInsertSurroundPan (int insert, float x, float y);

    // --- formats and strips ------------------------------------------------
    /** Makes the tracks and strips agree with the formats: a channel-count
        plug-in where a format is not stereo, each insert's main strip (made
        when missing) set as a plain strip, surround panner, fold-down or
        converter for what it feeds, and the master's strip. Restarts playback
        only when something changed, so a second call writes nothing. */
    void rebuildMixerFormats();
    /** The strip settings of one insert for its format and destination; true when
        anything was written. */
    bool updateInsertStrip (int insert);
    /** The insert's early strip (one that pans ahead of a surround effect), or null. */
    engine::Plugin* getEarlyStripPlugin (int insert) const;

    // --- names -------------------------------------------------------------
    /** "Mono", "Stereo", "5.1", "7.1", else the count and " ch". */
    static juce::String getFormatName (int channels);
    static const std::vector<juce::Colour>& getPalette();
    /** A "mix:" or "fx:" target text with its insert number (1..999) taken
        through map[old] = new; other texts, and VCA effect targets, as they are. */
    static juce::String renumberTargetText (const juce::String& text, const std::vector<int>& map);
    static bool isValidFormat (int channels) noexcept  { return channels == 1 || channels == 2 || channels == 6 || channels == 8; }

private:
    Session& session;
    SessionChannelFormats& channelFormatsPart;
    SessionRouting& routingPart;
    InsertFollowers& followers;

    bool isInsert (int insert) const;
    engine::AudioTrack* trackOf (int insert) const;
    /** Sets the volume plug-in of an insert (0: the master's) from its records. */
    void applyFaderRecord (int insert);
    /** The destination format of an insert: what it feeds, or its own format when unplugged. */
    int getDestinationFormat (int insert) const;
    /** A channel-count plug-in at the head of the list when the format is not stereo. */
    bool ensureFormatPlugin (engine::PluginList&, int format);
    void renumber (const std::vector<int>& map);

    JUCE_DECLARE_NON_COPYABLE (SessionInserts)
};
