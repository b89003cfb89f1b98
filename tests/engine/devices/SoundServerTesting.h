#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <sys/types.h>

namespace devicetest
{

/** A PulseAudio server of the test's own: a private folder for its socket,
    cookie and state, one null output ("tolva_test", stereo, 48 kHz unless asked otherwise, shown as
    "Tolva test output"), started as a child process and stopped by its process
    id. The test process talks to it alone (PULSE_SERVER points at its socket);
    no user's server is touched. Works as root too (as the build machines run). */
class SoundServer
{
public:
    /** The null output runs at this rate (what it is played at is converted). */
    explicit SoundServer (double outputRate = 48000.0);
    ~SoundServer();

    /** Starts the server and waits until it answers; false with why() set. */
    bool start();
    void stop();

    /** Why the server could not start (its log included). */
    juce::String why() const                { return problem; }

    static constexpr const char* sinkName = "tolva_test";
    static constexpr const char* sinkDescription = "Tolva test output";
    /** The rate play() plays at. */
    static constexpr double rate = 48000.0;

    /** Plays interleaved stereo floats into the null output at its pace, and
        returns the monotonic clock time (100-ns units) when frame `markFrame`
        reached the output, from the server's own timing; 0 on failure. */
    std::int64_t play (const juce::AudioBuffer<float>& stereo, int markFrame);

private:
    juce::File folder;
    double outputRate;
    pid_t pid = 0;
    juce::String problem;
};

/** Points the test process at a socket no server listens on, for as long as it lives. */
struct NoSoundServer
{
    NoSoundServer();
    ~NoSoundServer();
    juce::File folder;
};

} // namespace devicetest
