#pragma once

#include "engine/hosting/EditItemID.h"
#include "engine/time/TimeRange.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <memory>

namespace engine
{

class Edit;

/** The Edit's transport: position, loop range and the play state. This part of
    the engine keeps the state only; playback drives it once a playback context
    exists. Message thread. */
class TransportControl : public juce::ChangeBroadcaster
{
public:
    explicit TransportControl (Edit&);
    ~TransportControl() override;

    Edit& edit;

    void play (bool justSendMMCIfEnabled);
    /** Starts recording every armed input. From rest the transport counts in first:
        playback starts the Edit's count-in beats ("countInMode") before the position,
        and recording starts at the position. Takes that cannot be started are
        reported through the UI behaviour; the others record. */
    void record (bool justSendMMCIfEnabled, bool allowRecordingIfNoInputsArmed = false);
    /** Stops; a recording ends with its takes put on their tracks as clips (or,
        with discardRecordings, thrown away). */
    void stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop = true);

    bool isPlaying() const noexcept             { return playing; }
    bool isRecording() const noexcept           { return recording; }
    /** Where the running (or last) recording started, in seconds. */
    double getRecordingStart() const noexcept   { return recordStart; }
    /** The clips the last recording made. */
    juce::Array<EditItemID> getLastRecordedClips() const { return lastRecordedClips; }

    /** Set while input devices finish a recording. */
    bool isStopping() const noexcept            { return stopping; }

    /** Below zero only while counting in before the start of the Edit. */
    double getPosition() const noexcept         { return driver != nullptr && playing ? driver->getPosition() : position.load(); }
    /** Zero or later. */
    void setPosition (double seconds);

    /** Read by the audio thread (the click, live inputs): whether a recording is
        running, and the timeline range being counted in before it starts (empty
        when there is no count-in). Written by record() and stop(). */
    bool isRecordingForAudio() const noexcept   { return recordingForAudio.load (std::memory_order_acquire); }
    TimeRange getCountInRange() const noexcept
    {
        return { countInStart.load (std::memory_order_acquire), countInEnd.load (std::memory_order_acquire) };
    }
    void setCountInRange (TimeRange r) noexcept
    {
        countInStart.store (r.getStart(), std::memory_order_release);
        countInEnd.store (r.getEnd(), std::memory_order_release);
    }

    /** The looping switch. Set it through setLooping(), which tells the playing
        graph at once; a plain write is only picked up by the playback context's
        timer. */
    bool looping = false;
    void setLooping (bool shouldLoop);
    TimeRange getLoopRange() const noexcept     { return loopRange; }
    void setLoopRange (TimeRange);

    /** Call when the engine's audio thread count ("audio.threads") changes: the
        playback context's helpers follow it at once, while playing too (playback also
        asks again at every start). */
    void audioThreadsChanged()                  { if (driver != nullptr) driver->audioThreadsChanged(); }

    /** Makes sure a playback context exists; playback builds it. */
    void ensureContextAllocated (bool alwaysReallocate = false);

    /** What plays the Edit once a playback context exists. The playback engine
        installs a factory for it; without one the transport only keeps its state. */
    struct PlaybackDriver
    {
        virtual ~PlaybackDriver() = default;
        virtual void play (double fromSeconds) = 0;
        virtual void stop() = 0;
        virtual void setPosition (double seconds) = 0;
        /** The position being heard now. */
        virtual double getPosition() const = 0;
        virtual void setLoop (bool looping, TimeRange) = 0;
        /** Rebuilds the playback graph now. */
        virtual void restart() = 0;
        /** The engine's audio thread count changed: take it up now, while playing too. */
        virtual void audioThreadsChanged() {}
    };

    using PlaybackDriverFactory = std::function<std::unique_ptr<PlaybackDriver> (TransportControl&)>;
    static void setPlaybackDriverFactory (PlaybackDriverFactory);
    PlaybackDriver* getPlaybackDriver() const noexcept  { return driver.get(); }
    void freePlaybackContext()                  { driver.reset(); }

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void playStateChanged (bool isPlaying) {}
        virtual void recordStateChanged (bool isRecording) {}
        virtual void positionChanged (double) {}
    };

    void addListener (Listener* l)              { listeners.add (l); }
    void removeListener (Listener* l)           { listeners.remove (l); }

private:
    bool playing = false, recording = false, stopping = false;
    double recordStart = 0.0;
    juce::Array<EditItemID> lastRecordedClips;

    void finishRecording (bool discard);
    void sendMMC (juce::MidiMessage::MidiMachineControlCommand);
    std::atomic<double> position { 0.0 };
    std::atomic<bool> recordingForAudio { false };
    std::atomic<double> countInStart { 0.0 }, countInEnd { 0.0 };
    TimeRange loopRange;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<PlaybackDriver> driver;
};

} // namespace engine
