#pragma once

#include "engine/hosting/EditItemID.h"
#include "engine/time/TimeRange.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/devices/WaveInputDevice.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <vector>

namespace engine
{

class Edit;
class AudioTrack;
class Clip;
class RecordingWriter;
class EditInputDevices;

/** Live audio of one input for the graph: the input device instance fills it at the
    start of each block, the graph's input node reads it in the same block. Shared,
    so a graph being replaced may still hold it. */
struct LiveAudioBuffer
{
    explicit LiveAudioBuffer (int numChannels) : audio (numChannels, 8192) { audio.clear(); }

    juce::AudioBuffer<float> audio;
    std::atomic<int> numSamples { 0 };
    /** Goes up with every device block. */
    std::atomic<int> blockIndex { 0 };
    /** Off: the node plays silence (monitoring off, device disabled). */
    std::atomic<bool> monitoring { false };
};

/** Controllers that links to parameters consume: their messages are kept from the
    instruments. A table of the 16 MIDI channels by the 128 controllers and pitch
    bend, set on the message thread by whoever keeps the links (the Session writes
    its links into it) and read on the MIDI and audio threads without a lock. */
class WithheldControllers
{
public:
    static constexpr int pitchBend = 128;
    struct Controller { int midiChannel = 1; int number = 0; };     // channel 1..16; 0..127 or pitchBend

    /** Message thread: withholds these and only these. Controllers in both the old
        and the new set stay withheld throughout. */
    void set (const std::vector<Controller>&) noexcept;
    void clear() noexcept                                   { set ({}); }

    /** Any thread. */
    bool isWithheld (int midiChannel, int number) const noexcept;
    /** Any thread: a controller or pitch-bend message this withholds. */
    bool withholds (const juce::MidiMessage&) const noexcept;

private:
    static constexpr int columns = 129;
    std::array<std::atomic<bool>, 16 * columns> table {};
};

/** Where the device block being played lies on the LiveMidiClock: the Edit's inputs
    set it as each device block starts (audio thread), the graph's live MIDI nodes
    read it in the same block (the audio thread or a worker). Shared, so a graph
    being replaced may still hold it. */
struct LiveBlockClock
{
    std::atomic<double> startSeconds { 0.0 };       // the clock as the device's block began
    std::atomic<int> numSamples { 0 };              // 0 until a device plays
    /** Goes up with every device block. */
    std::atomic<int> blockIndex { 0 };
};

/** Messages played live on a track (keyboards, injected notes), each with the
    LiveMidiClock time it arrived at (0: play it as soon as possible). Any number of
    threads may push; the graph's node for the track pops on the audio thread. Full
    queues drop messages rather than block. */
class LiveMidiQueue
{
public:
    void push (const juce::MidiMessage&, int mpeSourceID, double clockSeconds = 0.0) noexcept;

    /** Audio thread. Calls fn (message, sourceID, clockSeconds) for the waiting
        messages in the order they came, up to the first that isDue (clockSeconds)
        turns down (it and those after it wait for a later block). */
    template <typename IsDue, typename Fn> void popDue (IsDue&& isDue, Fn&& fn) noexcept
    {
        for (;;)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (1, start1, size1, start2, size2);

            if (size1 + size2 == 0)
                return;

            auto& item = items[(size_t) (size1 > 0 ? start1 : start2)];

            if (! isDue (item.time))
                return;

            auto message = item.toMessage();
            auto source = item.source;
            auto time = item.time;
            fifo.finishedRead (1);
            fn (message, source, time);
        }
    }

    /** Set by the first push: the graph gives the track a live MIDI node from then on. */
    std::atomic<bool> used { false };

    /** What the track's instruments do not get (links consume it), whichever input
        played it. */
    WithheldControllers withheldControllers;

private:
    struct Item
    {
        juce::uint8 bytes[3] {};
        int size = 0, source = 0;
        double time = 0.0;
        juce::MidiMessage toMessage() const noexcept   { return size > 0 ? juce::MidiMessage (bytes, size) : juce::MidiMessage(); }
    };

    static constexpr int capacity = 1024;
    juce::AbstractFifo fifo { capacity };
    std::array<Item, capacity> items {};
    juce::SpinLock writeLock;
};

/** An input device as one Edit uses it: the tracks it feeds (its targets), which
    of them record, and the recording in progress. Made by the Edit for every input
    of the device manager. Message thread, except where said. */
class InputDeviceInstance : private MidiInputDevice::Consumer
{
public:
    InputDeviceInstance (EditInputDevices&, std::shared_ptr<InputDevice>);
    ~InputDeviceInstance() override;

    Edit& edit;
    InputDevice& getInputDevice() const noexcept    { return *device; }
    std::shared_ptr<InputDevice> getSharedInputDevice() const { return device; }
    bool isMidi() const noexcept                    { return device->isMidi(); }

    //==============================================================================
    /** Feeds a track. With moveToTrack the input leaves its other targets. Fails for
        tracks that cannot take input. */
    juce::Result setTarget (EditItemID trackID, bool moveToTrack);
    bool removeTarget (EditItemID trackID);
    juce::Array<EditItemID> getTargets() const;
    bool isTarget (EditItemID) const;

    void setRecordingEnabled (EditItemID trackID, bool);
    bool isRecordingEnabled (EditItemID trackID) const;
    /** Some target records. */
    bool isArmed() const;

    //==============================================================================
    /** Recording (called by the transport). */
    bool isRecording() const noexcept               { return recordingActive.load(); }
    juce::Result prepareToRecord (double punchInSeconds, double sampleRate);
    void startRecording();
    /** Stops taking input at once (the audio thread sees it at its next block). */
    void stopTakingInput() noexcept;
    /** Stops taking input and finishes the take; with discard the file goes. The new
        clips are returned (the transport has already put them on the targets). */
    juce::Array<Clip*> stopRecording (double stopSeconds, bool discard);
    /** Where the clips of a take go: one for the whole take, or, recorded across a
        loop the take began before the end of, one per pass (the first from the
        punch-in to the loop's end, each later one from the loop's start, at its
        place in the file). */
    static std::vector<ClipPosition> getTakePasses (juce::int64 firstSample, juce::int64 numSamples,
                                                    double sampleRate, TimeRange loop);

    //==============================================================================
    /** Audio thread, before the Edit's graph runs a block: live input for it. */
    void audioBlockStarting (const float* const* inputs, int numInputs, int numSamples) noexcept;
    /** Audio thread, after: what the block heard, for the recording. heardStart is the
        timeline sample the first input sample lines up with. */
    void audioBlockFinished (const float* const* inputs, int numInputs, int numSamples,
                             juce::int64 heardStart, bool playing) noexcept;

    std::shared_ptr<LiveAudioBuffer> getLiveAudioBuffer() const  { return liveAudio; }

    /** What this input does not pass on to its targets' instruments (links consume
        it), besides what every input of the Edit withholds. */
    WithheldControllers& getWithheldControllers() noexcept      { return withheldControllers; }

private:
    EditInputDevices& owner;
    std::shared_ptr<InputDevice> device;
    WaveInputDevice* const wave;        // null for MIDI inputs
    struct Target { EditItemID trackID; bool recording = false; };
    juce::Array<Target> targets;

    std::shared_ptr<LiveAudioBuffer> liveAudio;
    WithheldControllers withheldControllers;

    // Recording.
    std::atomic<bool> recordingActive { false };
    std::atomic<bool> armedFlag { false };
    bool stopPending = false;           // isArmed(), for the audio and MIDI threads
    std::unique_ptr<RecordingWriter> writer;
    std::atomic<juce::int64> punchInSample { 0 }, firstRecordedSample { -1 };
    double recordRate = 44100.0;
    double punchIn = 0.0;
    TimeRange loopWhileRecording;      // empty: the take is one clip
    juce::File lastTake;

    struct MidiEvent { juce::MidiMessage message; double time; };
    juce::CriticalSection midiLock;
    std::vector<MidiEvent> recordedMidi;
    juce::ReferenceCountedArray<AudioTrack> liveTargets;     // under midiLock

    void targetsChanged();
    void handleLiveMidi (const juce::MidiMessage&, double timeStampSeconds, int mpeSourceID) override;
    juce::File makeTakeFile (AudioTrack&);
    juce::Array<Clip*> makeMidiClips (double stopSeconds);

    JUCE_DECLARE_NON_COPYABLE (InputDeviceInstance)
};

/** Every input device instance of one Edit, kept in step with the device manager's
    inputs, and the audio-thread side the playback output calls around each block.

    Edits may be built on a loading thread; the instances are made the first time
    the message thread asks for them. */
class EditInputDevices : private juce::ChangeListener
{
public:
    explicit EditInputDevices (Edit&);
    ~EditInputDevices() override;

    Edit& edit;

    juce::Array<InputDeviceInstance*> getAllInputDevices() const;
    InputDeviceInstance* getInstanceFor (const InputDevice&) const;
    /** Instances whose targets include this track. */
    juce::Array<InputDeviceInstance*> getInstancesTargeting (EditItemID trackID) const;

    /** Brings the list in step with the device manager (its change messages do). */
    void update();

    //==============================================================================
    /** Audio thread (the playback output), around the Edit's graph for each block. */
    void audioBlockStarting (const float* const* inputs, int numInputs, int numSamples) noexcept;
    void audioBlockFinished (const float* const* inputs, int numInputs, int numSamples,
                             juce::int64 timelineStart, bool playing, int graphLatencySamples, double sampleRate) noexcept;
    /** Blocks the audio side has finished (the transport waits on it when stopping). */
    juce::int64 getNumBlocksFinished() const noexcept   { return blocksFinished.load(); }

    /** The heard timeline (seconds) at a time of the high-resolution clock (seconds):
        what live MIDI is placed by. */
    double timelineAtTime (double clockSeconds) const noexcept;

    /** What no input of the Edit passes on to the instruments of its targets: where
        the Session installs the controllers its links listen to. */
    WithheldControllers& getWithheldControllers() noexcept      { return withheldControllers; }

    /** Where the device's block lies on the live MIDI clock, for the graph's live
        MIDI nodes. */
    std::shared_ptr<LiveBlockClock> getLiveBlockClock() const   { return liveBlockClock; }

    juce::TimeSliceThread& getWriterThread()        { return writerThread; }

private:
    juce::CriticalSection audioLock;         // the audio thread only try-locks it
    juce::OwnedArray<InputDeviceInstance> instances;
    // Instances of inputs that went away (a device closed): their targets come back with them.
    juce::OwnedArray<InputDeviceInstance> parked;
    juce::TimeSliceThread writerThread { "Tolva recording writer" };
    std::atomic<juce::int64> blocksFinished { 0 };
    std::atomic<double> anchorClock { 0.0 }, anchorTimeline { 0.0 };
    double blockClock = 0.0;                 // audio thread
    std::shared_ptr<LiveBlockClock> liveBlockClock { std::make_shared<LiveBlockClock>() };
    WithheldControllers withheldControllers;

    bool listening = false;
    void ensureInitialised() const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override   { update(); }
};

} // namespace engine
