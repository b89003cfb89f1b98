#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class Session;
class SessionItems;
class SessionRecording;
struct TrackRouting;
class SessionTakeFiles;

namespace engine::SystemSound { class Recorder; }

/** Recording the system's own sound onto lanes: a lane whose input is a
    system-sound source (its systemSound is not empty) is not recorded by the
    engine; when recording starts, one recorder per such armed lane writes a WAV
    take of its own on a worker thread (engine/devices/LoopbackRecorder.h).

    While recording, every tick of the main window's timer samples the transport
    position less the recorder's own elapsed time; when recording stops, the
    take's first sample is placed on the timeline at the 90th percentile of
    those samples (less the record offset), what lies before the recording's
    start is trimmed, and the take becomes an audio item on its lane.

    The recording part (Session::getRecording()) starts and finishes it with
    its own recording; the main window's timer ticks it. Reached as
    Session::getSystemSound(). Message thread. */
class SessionSystemSound
{
public:
    SessionSystemSound (Session&, SessionItems& items, SessionRecording& recording, TrackRouting& routing,
                        SessionTakeFiles& takeFiles);
    ~SessionSystemSound();

    /** Starts a recorder for every armed lane with a system-sound source; the
        transport started recording at `position` seconds. Problems and notes go
        to onMessage. */
    void startSystemSoundRecording (double position);
    /** The timer's tick: samples the clocks, or finishes once the transport no
        longer records. */
    void updateSystemSoundRecorders();
    /** Stops every recorder and adds their takes to their lanes. */
    void finishSystemSoundRecordings();

    /** Whether any recorder runs. */
    bool isRecording() const noexcept               { return ! takes.empty(); }
    /** The recorders running, in start order (for their clocks and levels). */
    int getNumRecorders() const noexcept            { return (int) takes.size(); }
    const engine::SystemSound::Recorder& getRecorder (int index) const  { return *takes[(size_t) index].recorder; }
    /** The largest absolute sample the lane's recorder wrote since the last
        call, as gain (0 when no recorder runs on the lane): the live take's
        level. Each call takes the peak, so one reader should ask. */
    float takeLanePeak (int lane) noexcept;

    /** What the user is told (a text); unset, nothing is shown. */
    std::function<void (const juce::String&)> onMessage;

    /** The takes added by one finish (file and timeline start); by default the
        recording's take mode is applied to them. */
    std::function<void (const std::vector<std::pair<juce::File, double>>&)> onTakesAdded;

    /** What a tick reads of the transport; unset, the Edit's transport. */
    struct TransportReading { bool recording = false, playing = false; double position = 0.0; };
    std::function<TransportReading()> readTransport;

    /** The timeline time of a take's first sample from its drift samples (the
        90th percentile; the start position when there are none). */
    static double estimateStart (double startPosition, std::vector<double> driftSamples);

    static constexpr int maxDriftSamples = 2000;
    static constexpr const char* cantLeaveOutNote =
        "This system can't leave Tolva out of what it records, so everything on the default output is recorded, Tolva's own sound too.";

private:
    struct Take
    {
        int lane = 0;
        std::unique_ptr<engine::SystemSound::Recorder> recorder;
        double startPosition = 0.0;
        std::vector<double> drift;
        double lastPosition = -1.0;
        bool looped = false;
    };

    Session& session;
    SessionItems& itemsPart;
    SessionRecording& recordingPart;
    TrackRouting& routingPart;
    SessionTakeFiles& takeFilesPart;
    std::vector<Take> takes;

    TransportReading read() const;
};
