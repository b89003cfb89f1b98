#pragma once

// The plug-in bench's command line (bench/plugins/README.md): what to run, on
// which signal, for how long and through which host. Read once on the
// program's main thread.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace bench
{
// The rate every side runs at (a row may run ours at another: BenchRows.h).
constexpr double sampleRate = 48000.0;

struct Options
{
    double seconds = 60.0;
    int rounds = 5;
    std::vector<int> blockSizes { 64, 512 };
    std::string rowFilter;
    bool showSettings = false;
    double idleSeconds = 0.0; // the idle row alone, over this many seconds
    juce::File nullAgainst;   // when set: each row's output against the same bundle from this folder
    bool nullHosts = false;   // each row's output through the thin host against JUCE's host
    // Which VST3 host times ours: JUCE's (what a musician's host pays), the
    // bench's thin one (what lilv charges a peer), or both side by side.
    bool juceHost = true, thinHost = true;
    juce::File pluginsDir { TOLVA_BENCH_PLUGINS_DIR };
    // The signal every side is fed: pink noise, or a sung voice (a pitch
    // tracker and shifter work hardest on a voice they hear as voiced).
    bool voice = false;
};

Options parse (int argc, char** argv);
} // namespace bench
