#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

class Session;
class SessionItems;
struct TrackRouting;
class SessionTakeFiles;

/** Recording audio takes per arrangement lane. Arming a lane attaches one of
    the engine's audio inputs to an audio channel of the lane's own ("Rec "
    and the lane name), whose track the engine records into; Record starts the
    transport recording (with the count-in of the settings from rest); once
    recording has stopped, the clips the engine wrote become the program's
    audio items (split to one input channel when the lane takes one, stamped
    with their place, and in replace mode cut out of the older items under
    them). A recording across the transport's loop gives one take per pass.

    A lane's input, input channel and monitor mode are kept in the project;
    its armed flag and its link to the record channel are not, so the first
    arming after loading makes the lane a new record channel and attaches the
    input saved with it.

    Lanes whose input is the system sound are recorded elsewhere: the
    `startSystemSound` and `finishSystemSound` hooks are called where that
    recording starts and ends, and `describeSystemSound` names its source;
    empty hooks do nothing.

    Adopting takes clears the undo history (recording is no undo step).
    Reached as Session::getRecording(). Message thread. */
class SessionRecording
{
public:
    SessionRecording (Session& s, SessionItems& items, TrackRouting& routing, SessionTakeFiles& takeFiles)
        : session (s), itemsPart (items), routingPart (routing), takeFilesPart (takeFiles) {}

    /** Options of the Record button's menu; not saved. Record audio gates the
        system-sound recording, record MIDI the notes, and record MIDI or
        record automation the controller moves into sequences. */
    bool recordAudio = true, recordMidi = true, recordAutomation = false;

    /** Arms or disarms; the text says why arming was refused (the lane, its
        input or its record channel does not exist), and then nothing changed
        and no change message was sent. Empty when done. */
    juce::String setLaneArmed (int lane, bool armed);
    /** Sets the lane's input and input channel (0 as the device gives it, 1
        left, 2 right; only a stereo device takes 1 or 2); an armed lane is
        armed again on the new input. Change message; no undo step. */
    void setLaneInput (int lane, int device, int channel);
    /** The system-sound source the lane records (empty: a device input);
        marks modified. */
    void setLaneSystemSound (int lane, const juce::String& source);

    /** Starts recording; from rest with the count-in the settings ask for. */
    void record();
    /** Stops a recording, keeping what was recorded, and returns to where it
        started when "transport.returnOnStop" is on. */
    void stopRecording();

    /** "record.precount" (default off). */
    static bool isPrecountEnabled();
    /** Stores the setting, marks the project modified, change message. */
    void setPrecountEnabled (bool);
    /** The engine's count-in mode for a count-in length index of the settings
        (0 one beat, 1 two beats, 2 one bar, 3 two bars, 4 four bars; limited). */
    static int countInModeForLength (int lengthIndex);

    /** Turns the clips the engine recorded on the record channels into audio
        items; a second call adds nothing. Called by the main window a few ticks
        after the transport has left recording. Returns how many were adopted. */
    int adoptRecordedClips();
    /** Replace mode ("record.mode" 1): what each new take (file, start seconds)
        covers on its lane is cut out of the older items there. */
    void applyTakeMode (const std::vector<std::pair<juce::String, double>>& newTakes);
    /** Every audio input records at the bit depth and offset of the settings. */
    void applyRecordSettingsToInputs();

    /** 16, 24 or 32 ("record.bitDepth"; any other value reads as 24). */
    static int getRecordBitDepth();
    /** "record.offsetMs", limited to -500..500. */
    static double getRecordOffsetMs();

    /** The display names of the audio inputs, in device order. */
    juce::StringArray getInputDeviceNames() const;
    bool isStereoInput (int device) const;
    /** "No input", the device name, or one side of it: "Mic R" of "Mic L + Mic
        R", "In 2" of "In 1 + 2", "Line (right)" of "Line". */
    juce::String describeInput (int device, int channel) const;
    /** What the lane records from, with " (mono)" for one channel. */
    juce::String getLaneInputName (int lane) const;
    /** True when the audio device type in use is the system-sound loopback. */
    bool isLoopbackDeviceType() const;
    static constexpr const char* loopbackDeviceTypeName = "Windows Audio (Loopback)";
    /** The lowest insert nothing plays into, leads to or sends to; 0 when
        there are none or all are taken. */
    int firstFreeInsert() const;

    std::function<void (double timelineSeconds)> startSystemSound;
    std::function<void()> finishSystemSound;
    std::function<juce::String (const juce::String& source)> describeSystemSound;

private:
    Session& session;
    SessionItems& itemsPart;
    TrackRouting& routingPart;
    SessionTakeFiles& takeFilesPart;

    void detachInputs (int recordChannel);
    juce::String armDeviceLane (int lane);

    JUCE_DECLARE_NON_COPYABLE (SessionRecording)
};
