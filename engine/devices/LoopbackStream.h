#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine
{

/** The program's one capture of what the system plays: the monitor of one
    output (a sink) of the sound server (PulseAudio, or PipeWire through its
    PulseAudio service), read through libpulse.

    Beside the stream sit a few free operations: listing the outputs, probing an
    output's format, whether the system can leave the program's own sound out
    (never here: the sound server has no capture that excludes one process tree),
    and a clock in the time base of the packet times (100-ns units of the
    monotonic clock).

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

    /** A capture of everything but the program's own sound: the sound server
        offers none, so this is always null with the error text set. */
    static std::unique_ptr<LoopbackStream> openProcessExcluded (juce::String& error, int& channels,
                                                                double& rate, int bufferMs);

    /** False: the sound server cannot leave one program out of a monitor. */
    static bool canExcludeProcess() noexcept        { return false; }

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

    std::unique_ptr<Connection> connection;
    void* stream = nullptr;             // pa_stream, under the connection's main-loop lock
    int channels = 0;
    double sampleRate = 0;
    std::vector<float> conversion;      // grows to the largest packet, never shrinks
    std::int64_t timeBase = 0, framesCounted = 0;       // packet times: the earliest arrival and the frames since
    static constexpr std::int64_t restartTicks = 200000;    // 20 ms later than counted: the output went on after a stop

    friend struct LoopbackStreamAccess;
};

} // namespace engine
