#pragma once

// Loads a VST3 bundle through JUCE's VST3 hosting, exactly as an outside host
// would, and checks what every plug-in of ours must get right: layouts,
// parameters, state, automation, silence, sample rates and block sizes,
// non-finite and denormal output, latency and bypass; and that the output
// depends only on the input and the settings: the same for every block size,
// the same after a second prepare, a state loaded while playing heard as a
// fresh instance given it, and no click while a parameter moves.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <set>

namespace validation
{
struct Options
{
    /** Output from silence, and the end of a tail, must stay below this level. */
    double silenceThresholdDb = -80.0;

    /** Checks to leave out, by name ("latency", "bypass", "silence", "editor" ...),
        for plug-ins whose design makes a check meaningless (say why where it is set). */
    std::set<juce::String> skipped;

    /** Parameters known to click as they move (an open fault, named where it
        is set): their clicks are reported as notes, not failures. */
    std::set<juce::String> knownClicks;

    std::vector<double> sampleRates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> blockSizes { 1, 2, 3, 16, 61, 64, 128, 256, 500, 512, 1024, 2048, 3800, 4096, 8192 };
    double secondsPerConfiguration = 0.2;

    /** A parameter swept under a sine may raise the output's largest second
        difference at most this many times above the largest of the same sine
        with the parameter held at five values along its range (the sweep
        passes through the settings between them, whose sound may be a little
        sharper; a click is many times sharper). */
    double clickRatio = 3.0;

    /** Called with one line per check ("layouts: ok", "latency: WRONG ..."). */
    std::function<void (const juce::String&)> log;
};

struct Report
{
    juce::StringArray passed, failed, notes;
    bool ok() const { return failed.isEmpty() && passed.size() > 0; }
    juce::String summary() const { return failed.joinIntoString ("\n"); }
};

Report validateBundle (const juce::File& bundle, const Options& options = {});
} // namespace validation
