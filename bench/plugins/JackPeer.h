#pragma once

// A JACK program of another maker run as a measured peer (zita-rev1 has no
// plug-in form): the bench starts a JACK server of its own (the dummy driver at
// 48 kHz with the row's block size as its period, not real time, under one of
// four names of its own), an X server for the program's window when it needs one (Xvfb, on a
// display it picks), and the program; a client of the bench's own feeds the
// program's inputs and takes its outputs. While measured the server freewheels
// (its cycles back to back, no clock to wait for), and the figure is the CPU time
// of the program's whole process, read through its CPU clock, per stereo sample
// it processed. Message thread only; the client's callback runs on JACK's thread.

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace bench
{
struct JackProgram
{
    std::string program;                // found on PATH
    std::vector<std::string> arguments; // "{server}" and "{client}" stand for the server's and its client's names
    bool needsDisplay = false;
};

class JackPeer
{
public:
    /** Starts the server, display and program; null and `error` when any of
        them is missing or does not come up. */
    static std::unique_ptr<JackPeer> start (const JackProgram&, double sampleRate, int blockSize, std::string& error);

    /** Stops the program, the server and the display (the bench's own children). */
    ~JackPeer();

    /** Feeds `input` through the program with the server freewheeling: ns of the
        program's CPU time per stereo sample; the output's level on the way. */
    double run (const std::array<std::vector<float>, 2>& input, double& rmsDb, double& peakDb);

    std::string name() const { return programName; }

    /** The bench's own pass-through client as a program (its "--jack-pass-through
        <server> <client>" mode): what any JACK client costs before it does anything. */
    static int passThrough (const char* server, const char* client);

    struct State;

private:
    JackPeer() = default;
    std::unique_ptr<State> state;
    std::string programName;
};
} // namespace bench
