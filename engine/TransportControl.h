#pragma once

#include "engine/TimeRange.h"
#include <juce_events/juce_events.h>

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
    void record (bool justSendMMCIfEnabled, bool allowRecordingIfNoInputsArmed = false);
    void stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop = true);

    bool isPlaying() const noexcept             { return playing; }
    bool isRecording() const noexcept           { return recording; }
    /** Set while input devices finish a recording. */
    bool isStopping() const noexcept            { return stopping; }

    double getPosition() const noexcept         { return position.load(); }
    void setPosition (double seconds);

    bool looping = false;
    TimeRange getLoopRange() const noexcept     { return loopRange; }
    void setLoopRange (TimeRange);

    /** Makes sure a playback context exists; playback builds it. */
    void ensureContextAllocated (bool alwaysReallocate = false);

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
    std::atomic<double> position { 0.0 };
    TimeRange loopRange;
    juce::ListenerList<Listener> listeners;
};

} // namespace engine
