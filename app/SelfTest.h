#pragma once

// The small routines the check and report modes are built on, beside the
// harness's own (selftest/: the check lines, the plug-in probes): a folder
// of a run's own, the tone measurement, the render of one time-stretch case,
// the timed render of the render-cost report, the outside plug-ins it
// switches, and the transport and loudness readings of the playback check.
// Everything prints through CommandLineModes::print. Message thread.

#include "engine/hosting/Plugin.h"
#include "engine/time/TimeRange.h"
#include "selftest/PluginProbes.h"
#include "selftest/SelfTestConsole.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Session;
namespace engine { class Engine; }

namespace SelfTest
{
/** A folder made for one run under the temporary folder, that only this
    user may enter (mode 0700, made by mkdtemp with the given prefix, so no
    other local user can plant or redirect what a run writes there), removed
    with what it holds when this object goes. */
class RunFolder final
{
public:
    explicit RunFolder (const juce::String& prefix);
    ~RunFolder();

    /** The folder; juce::File() when none could be made. */
    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (RunFolder)
};

/** Measures a tone on channel 0 of the buffer: `start` and `length` (seconds)
    span the first to the last sample whose magnitude is above 0.01, and
    `frequency` counts the rising zero crossings in the middle half of that
    span. Frequency and length are 0 when nothing rises above 0.01 (start is
    then left as it was) and the frequency is 0 when fewer than two crossings
    lie in the middle half. */
void measureOnset (double& start, const juce::AudioBuffer<float>&, double sampleRate, double& frequency, double& length);

/** What one time-stretch render measured; 0 Hz and 0 s when it could not be
    rendered or read, and a start below 0 when nothing sounded. */
struct StretchMeasure
{
    double frequency = 0.0, length = 0.0, start = -1.0;
};

/** Renders a tone file as an audio item at 0.5 s of a new project, with the
    item's stretch mode (0 tape, 1 keep pitch), speed (which scales its length)
    and pitch in semitones, from 0 s to 4 s at 48000 Hz, 24 bits, into "out.wav"
    in `folder`, and measures the render. */
StretchMeasure renderStretchCase (engine::Engine&, const juce::File& tone, const juce::File& folder,
                                  int mode, double speed, float pitch);

/** What a timed render of the render-cost report renders: the whole mix of
    the Session over the range, at the rate and bit depth, into the file. */
struct RenderSetup
{
    Session* session = nullptr;
    juce::File file;
    engine::TimeRange range;
    double sampleRate = 48000.0;
    int bitDepth = 24;
};

/** Renders the setup once and prints one line: the label padded to 34
    characters, the seconds it took, the range's length and the share of real
    time, and "  ERROR " with the reason when the render failed. Returns the
    milliseconds it took. */
double perfReport (const RenderSetup&, const juce::String& label);

/** Prints the master loudness meter's readings with the label; nothing when
    the master has no loudness meter. */
void printLoudness (Session&, const juce::String& label);

/** The transport's readings 3 s into the playback check, the stop, and 1.5 s
    after it; then lets go of the Session and quits with exit code 0. Posts its
    later steps; the Session is held only weakly by them. */
void playTest (std::weak_ptr<Session>, std::function<void()> releaseSession);

/** The open device's buffer in seconds (its block size over its rate); 0.02
    when no device is open. */
double bufferSeconds (engine::Engine&);

/** The share of its block time each plug-in of the Edit used (clamped to
    0..1), summed; and the same by key (an outside plug-in's name, else the
    type), with the number of plug-ins of each key. */
struct PluginShares
{
    double total = 0.0;
    std::map<juce::String, std::pair<double, int>> byKey;
};
PluginShares readPluginShares (Session&);

/** What the CPU readings of one call saw, for the mode's verdict: whether the
    audio callback ran in each reading (a reading with none measured nothing),
    the Edit's audio tracks at the end, and the last figures printed. */
struct CpuReading
{
    int readings = 0, readingsWithCallbacks = 0;
    int audioTracks = 0;
    double callbackPercent = 0.0, pluginsPercent = 0.0;

    bool everyReadingRan() const noexcept { return readings > 0 && readingsWithCallbacks == readings; }
};

/** Four readings of a second each of the audio callback's mean and longest
    time (against `buffer` seconds) and the plug-ins' share, one line each, the
    plug-ins by key (those above 0.2 %) before the last; then calls `done`.
    Posts its steps; the Session is held only weakly. */
void printPluginCpu (engine::Engine&, std::weak_ptr<Session>, double buffer, const juce::String& label,
                     std::function<void (const CpuReading&)> done);

/** After 1500 ms, three readings of a second each, averaged: the audio
    callback's mean time against `buffer` seconds and the plug-ins' share; one
    line with the label and the Edit's audio track count; then calls `done`.
    Posts its steps; the Session is held only weakly. */
void printTrackCpu (engine::Engine&, std::weak_ptr<Session>, double buffer, const juce::String& label,
                    std::function<void (const CpuReading&)> done);
} // namespace SelfTest
