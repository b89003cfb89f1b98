#pragma once

// The media explorer's own player: a sound file straight to the audio device,
// beside whatever the engine plays, never through the project or the playback
// graph. The player is one more callback of the device manager:
//
//     device thread: AudioSourcePlayer -> MonoToStereo -> AudioTransportSource
//                    -> read-ahead buffer (32768 samples)
//     "Media Explorer read-ahead" thread: fills that buffer from the file
//
// so the audio thread never reads the disk, allocates or waits for the
// message thread. Start, stop, position, gain and the source change through
// the transport, which guards them against its own callback; the channel
// count the mono-to-stereo step reads is an atomic written before a new
// source is attached. Everything here but the audio path is message thread.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace explorer
{
class Player
{
public:
    /** Samples read ahead of the device on the read-ahead thread. */
    static constexpr int readAheadSamples = 32768;

    /** Attaches to `devices` at once; `formats` must outlive the player. */
    Player (juce::AudioFormatManager& formats, juce::AudioDeviceManager& devices);
    /** Detaches from the device manager before anything it plays goes. */
    ~Player();

    /** Called each time playing starts (the main window stops the other
        preview in it, so that one sounds at a time). */
    std::function<void()> onPlaybackStarting;

    /** Loads `file` unless it is the loaded one and plays it from the start.
        False when no reader opens it (nothing is loaded then). */
    bool playFile (const juce::File& file);
    /** Pause while playing; else resume (from the start when at the end).
        False when nothing is loaded. */
    bool togglePlay();
    /** Stops and rewinds. */
    void stop();
    /** Back to the start; playing goes on. */
    void rewind();
    /** Moves to `seconds` (clamped to the file) and plays. */
    void seek (double seconds);
    /** Pauses where it is. */
    void pause();

    void setLooping (bool shouldLoop);
    bool isLooping() const noexcept                     { return looping; }
    /** -60 dB or below (to -59.9) is silence; up to +12 dB. */
    void setVolumeDb (float dB);
    float getVolumeDb() const noexcept                  { return volumeDb; }
    static float gainForDb (float dB) noexcept;

    bool isPlaying() const                              { return transport.isPlaying(); }
    double getPosition() const                          { return transport.getCurrentPosition(); }
    const juce::File& getLoadedFile() const noexcept    { return loadedFile; }
    double getLoadedLength() const noexcept             { return loadedLength; }
    /** The millisecond counter when playing last started. */
    juce::uint32 getLastStartTime() const noexcept      { return lastStartTime; }

    /** Listen here for starts, stops and the end of a file. */
    juce::ChangeBroadcaster& getTransportBroadcaster() noexcept { return transport; }

private:
    /** Copies a mono file's one channel to the second output, so it sounds on both sides. */
    class MonoToStereo final : public juce::AudioSource
    {
    public:
        explicit MonoToStereo (juce::AudioSource& s) : source (s) {}
        void prepareToPlay (int samplesPerBlock, double sampleRate) override   { source.prepareToPlay (samplesPerBlock, sampleRate); }
        void releaseResources() override                                       { source.releaseResources(); }
        void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override; // audio thread
        std::atomic<int> channels { 2 };

    private:
        juce::AudioSource& source;
    };

    void started();
    void unload();

    juce::AudioFormatManager& formats;
    juce::AudioDeviceManager& devices;
    juce::TimeSliceThread readAheadThread { "Media Explorer read-ahead" };
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    MonoToStereo monoToStereo { transport };
    juce::AudioSourcePlayer player;

    juce::File loadedFile;
    double loadedLength = 0.0;
    bool looping = false;
    float volumeDb = 0.0f;
    juce::uint32 lastStartTime = 0;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
} // namespace explorer
