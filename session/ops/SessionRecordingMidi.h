#pragma once

#include "session/model/SessionRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class Session;
class SessionChannels;
class SessionMidiLearn;
class SessionRecording;
class SessionTempo;
namespace engine { class MidiInputDevice; }

/** Collects the note-ons and note-offs of the MIDI inputs' keyboard states
    with the time they arrived, for the Session's timer to write into the
    current sequence. The notes are called on whatever thread the keyboard
    state calls its listeners from (the MIDI threads); they only append to the
    list under the capture's lock, in room reserved beforehand. Attaching,
    taking the list and destruction are message thread. */
class SessionMidiCapture final : public juce::MidiKeyboardState::Listener
{
public:
    struct Event
    {
        bool isNoteOn = false;
        int midiChannel = 1, note = 0;
        int velocity = 0;       // 1..127, 0 for note-offs
        double timeMs = 0.0;    // the capture's clock when it arrived
    };

    /** clock: milliseconds, any thread; empty: the high-resolution counter. */
    explicit SessionMidiCapture (std::function<double()> clock = {});
    ~SessionMidiCapture() override;

    /** Listens to the device's keyboard state (once, however often it is attached);
        entries of devices that are gone are dropped. */
    void attach (const std::shared_ptr<engine::MidiInputDevice>&);
    /** Everything captured since the last call, in arrival order. */
    std::vector<Event> take();

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int note, float velocity) override;

    double now() const      { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }

private:
    const std::function<double()> clock;
    juce::CriticalSection lock;
    std::vector<Event> events;
    std::vector<std::weak_ptr<engine::MidiInputDevice>> devices;

    void add (const Event&);
};

/** Live MIDI and what recording makes of it: every MIDI input plays the
    selected Sequencer channel live, and while the transport records with the
    record-MIDI option on the notes played are written into the current
    sequence of that channel; the controller moves a MIDI-control channel's
    plug-in sends while recording (record MIDI or record automation) become
    points of that channel's controller lanes in the current sequence (in song
    mode in the placement under the playhead, made or lengthened as needed),
    each pass thinned to a 1/96-beat grid when recording ends.

    One recording pass is one undo step, however many ticks write notes or
    points: the step is taken by the first note or point of the pass.

    The main window's timer calls pollMidiCapture() at 30 Hz. Reached as
    Session::getMidiRecording(). Message thread. */
class SessionMidiRecording
{
public:
    SessionMidiRecording (Session&, SessionChannels& channels, SessionMidiLearn& midiLearn,
                          SessionRecording& recording, SessionTempo& tempo);
    ~SessionMidiRecording();

    /** Every MIDI input targets the selected channel's track (for playing, not
        recording) and leaves the other channels' tracks; called after anything
        that changes the channel or the inputs. */
    void rebuildLiveMidiInputs();
    /** Writes what was played since the last tick; ends with recordControllerMoves. */
    void pollMidiCapture();
    /** (sequence, beat inside it) of a song beat: the current sequence, through
        the placement holding the beat in song mode, else the beat wrapped into
        the sequence's length. */
    std::pair<int, double> locateInCurrentSequence (double songBeat) const;

    /** Per tick: takes the moves of every MIDI-control plug-in and, recording,
        writes them; the first tick without recording finishes the takes. */
    void recordControllerMoves (bool recording);
    /** Thins each recorded pass to a 1/96-beat grid, dropping repeated values. */
    void finishControllerTakes();

    /** The capture the inputs feed; made by the first rebuildLiveMidiInputs(). */
    SessionMidiCapture* getCapture() const noexcept     { return capture.get(); }
    /** Milliseconds for the capture and the change-message pacing; tests set it
        before the first rebuildLiveMidiInputs(). Empty: the high-resolution counter. */
    std::function<double()> clock;

private:
    Session& session;
    SessionChannels& channelsPart;
    SessionMidiLearn& midiLearnPart;
    SessionRecording& recordingPart;
    SessionTempo& tempoPart;
    std::unique_ptr<SessionMidiCapture> capture;

    struct OpenNote { int channel, note, sequence; double start; int velocity; };
    std::vector<OpenNote> openNotes;
    bool snapshotTaken = false;

    using Key = std::pair<int, int>;                    // channel, controller
    std::map<Key, double> lastWritten;
    std::map<Key, std::pair<double, int>> lastValue;
    std::map<std::tuple<int, int, int>, std::vector<SessionRecords::ControllerPoint>> takes;   // sequence, channel, controller
    std::set<int> channelsTouched;
    bool songTakeActive = false;
    double songOrigin = 0.0, songMaximum = 0.0;
    int songPlacement = -1, songSequence = 0;
    double lastChangeMessage = 0.0;

    double nowMs() const;
    void takeSnapshotOnce();
    void closeNote (const OpenNote&, double beat, std::set<int>& channels);
    double startSongTake (double songBeat);

    JUCE_DECLARE_NON_COPYABLE (SessionMidiRecording)
};
