#pragma once

#include "engine/devices/PacketTimeline.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine
{

/** The program's one capture of what the system plays: the monitor of one
    output (a sink) of the sound server (PulseAudio, or PipeWire through its
    PulseAudio service), read through libpulse.

    Or, leaving the program's own sound out, a capture of each other program's
    stream on the default output, mixed (the server records one stream at a
    time; nothing of the user's routing is changed).

    Beside the stream sit a few free operations: listing the outputs, probing an
    output's format, whether the program's own sound can be left out (where
    libpulse can record single streams), and a clock in the time base of the
    packet times (100-ns units of the monotonic clock).

    Nothing here starts a sound server: where none runs, the listing is empty and
    opening fails with a text that says so.

    The listing and the probe may run on any thread; a stream is used by one
    thread at a time (the thread that owns it). */
class LoopbackStream
{
public:
    ~LoopbackStream();

    /** What read() hands each packet to: interleaved 32-bit floats, the frame
        count, and the clock time of the packet's first frame (0 when the server's
        timing is not known yet). Called without any lock held. */
    using PacketHandler = void (*) (void* context, const float* interleaved, std::uint32_t frames, std::uint64_t packetTime);

    /** The outputs' display names (numbered where two are the same, the second
        getting " (2)") and their server ids, the default output first. Both lists
        are cleared first and stay empty where no server runs. */
    static void listOutputs (juce::StringArray& names, juce::StringArray& ids);

    /** Channels and rate of an output's format; false when it cannot be read
        (no server, no such output, no channels). */
    static bool queryFormat (const juce::String& id, int& channels, double& rate);

    /** An open, running capture of an output's monitor as 32-bit floats in the
        output's own channels and rate, or null with the error text set. */
    static std::unique_ptr<LoopbackStream> openDevice (const juce::String& id, juce::String& error,
                                                       int& channels, double& rate, int bufferMs = 200);

    /** A capture of everything the default output plays but the program's own
        sound (the streams of this process), in the output's channels and rate;
        null with the error text set where it cannot be had. Its packets come
        about 100 ms behind the sound, silence where nothing else played. */
    static std::unique_ptr<LoopbackStream> openProcessExcluded (juce::String& error, int& channels,
                                                                double& rate, int bufferMs);

    /** The channels of the server's default output (or, for input, its default
        source) by the server's names for them ("Front Left", "Front Right",
        "Mono"); false, and empty, where no server answers. Any thread. */
    static bool queryDefaultChannelNames (bool input, juce::StringArray& names);

    /** Whether the program's own sound can be left out: libpulse records single streams. */
    static bool canExcludeProcess() noexcept;

    /** Whether a sound server answers (any thread; connects and disconnects). */
    static bool isServerRunning();

    /** Hands every packet waiting to the handler; the frames delivered by this
        call, or -1 once the output or the server has gone. Never throws. */
    int read (PacketHandler, void* context);

    /** Stops and releases everything. */
    static void close (std::unique_ptr<LoopbackStream>) noexcept {}

    /** The monotonic clock in 100-ns units: the time base of the packet times. */
    static std::int64_t clockNow() noexcept;

    int getNumChannels() const noexcept             { return channels; }
    double getSampleRate() const noexcept           { return sampleRate; }

    /** The texts opening fails with. */
    static constexpr const char* noServerText = "No sound server is running, so there is no system sound to record";
    static constexpr const char* outputGoneText = "The output device for the loopback isn't there any more";
    static constexpr const char* cantOpenText = "Can't open the device's loopback";
    static constexpr const char* formatText = "The device's loopback has a sample format Tolva can't read";
    static constexpr const char* wontStartText = "The sound server wouldn't start the loopback of this device";
    static constexpr const char* cantExcludeText = "This system can't record its sound without Tolva's own";

private:
    struct Connection;
    LoopbackStream() = default;

    struct Others;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Others> others;     // set for the capture without the program's own sound
    void* stream = nullptr;             // pa_stream, under the connection's main-loop lock
    int channels = 0;
    double sampleRate = 0;
    std::vector<float> conversion;      // grows to the largest packet, never shrinks
    PacketTimeline timeline;            // the packets' times

    int readOthers (PacketHandler, void* context);

    friend struct LoopbackStreamAccess;
};

} // namespace engine
