#pragma once

// Hearing what a project plays: the feature tests render the open Session to
// temporary WAV files through the workstation's own render path (the render
// job the render window runs: mixes, stems, split and folded files,
// normalisation, resampling quality) and measure what was written. Each
// function blocks until its render is done and reports failure by a sentinel
// (-1, an empty buffer, an empty result). Message thread.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <utility>
#include <vector>

class Session;
namespace engine { class Engine; }
namespace FFmpeg { struct MediaInfo; }

namespace FeatureTests
{
/** What a test render asks of the render path. */
struct RenderOptions
{
    double start = 0.0, end = 1.0;        // seconds
    juce::AudioFormat* format = nullptr; // null: the engine's WAV format
    double sampleRate = 48000.0;
    int bitDepth = 24;                   // 32: floating point
    bool dither = false;
    int normaliseMode = 0;               // 0 none, 1 peak, 2 integrated loudness
    float normaliseTargetDb = -1.0f;
    bool splitMono = false;
    bool monoFoldDown = false;
    int resamplingQuality = 3;           // "Best (64-point sinc)"
};

/** Renders the master (insert -1) or the stem of mixer insert n (1-based) of
    the Session into the file; returns the files written (none when it failed).
    A test of the harness itself may put another path here. */
using RenderAudio = std::function<juce::Array<juce::File> (Session&, int insert, const juce::File&, const RenderOptions&)>;
extern RenderAudio renderAudio;

/** The workstation's render job with the test's options; the reason of a
    failure is dropped, as the callers only look at what was written. */
juce::Array<juce::File> renderThroughRenderJob (Session&, int insert, const juce::File&, const RenderOptions&);

/** The check fixtures' render result. */
struct RenderResult
{
    int channels = 0;
    std::vector<float> peaks; // per channel, file after file
    juce::File file;          // the last file read back
};

/** Renders 0..1 s of the master (-1) or a stem into "tolva_<name>.wav" in the
    temporary folder and reads every written file back as per-channel peaks. */
RenderResult renderToTempWav (Session&, int insert, const juce::String& name, bool splitMono, bool monoFoldDown,
                              int normaliseMode, float normaliseTargetDb);

/** "tolva_phase_<name>.wav", 1 s: the whole file; empty when nothing was written. */
juce::AudioBuffer<float> renderPhaseTake (Session&, const juce::String& name);
/** <folder>/<name>.wav, 2 s: RMS of channel 0 and 1 over 0.2..1.2 s (right -1
    for a mono file); (-1, -1) when nothing was written or it cannot be read. */
std::pair<float, float> renderMonoItemLevels (const juce::File& folder, Session&, const juce::String& name);
/** "tolva_instvol_<name>.wav", 2 s: the largest magnitude of all channels; -1 on failure. */
float renderInstrumentPeak (Session&, const juce::String& name);
/** "tolva_rs_<name>.wav" to t1 + 0.2 s at that resampling quality: the peak of
    channel 0 over [t0, t1); -1 when nothing was written or the window is empty. */
float renderResampledPeak (Session&, int resamplingQuality, const juce::String& name, double t0, double t1);
/** "tolva_rs_<name>.wav", 1 s: the first index of channel 0's largest magnitude; -1 on failure. */
int renderImpulsePosition (Session&, int resamplingQuality, const juce::String& name);
/** "tolva_ifx_<name>.wav", 1 s: the peak of channel 0 over 0.3..0.8 s; -1 on failure. */
float renderItemFxPeak (Session&, const juce::String& name);
/** "tolva_chmode_<name>.wav", 1 s: peaks of channels 0 and 1 over 0.3..0.5 s (right -1 for mono). */
std::pair<float, float> renderChannelModePeaks (Session&, const juce::String& name);
/** <folder>/<name> with the caller's options: the file when exactly one was written, else empty. */
juce::AudioBuffer<float> renderMasterToBuffer (Session&, const juce::File& folder, const RenderOptions&, const juce::String& name);
/** <folder>/"env.wav", 4 s, 32-bit float at the rate: bufferRmsDb over the two windows. */
std::pair<float, float> renderEnvelopeLevels (double sampleRate, Session&, const juce::File& folder,
                                              double t0a, double t1a, double t0b, double t1b);
/** The master through renderToTempWav: the first index of channel 0's largest
    magnitude and that magnitude; -1 when the file cannot be opened. */
int loudestSampleIndex (Session&, const juce::String& name, float& peak);
/** Stem 1 as "sc_music": the peak of its first channel; -1 when nothing rendered. */
float sidechainMusicPeak (Session&);
/** Passes when left > 0.05 and |left - right| < max(left, 0.01) x 0.01 + 0.002; prints its check. */
bool checkBothSpeakers (bool& pass, const juce::String& name, float left, float right);

/** One picture of the film at that time, decoded to fit 64 x 48 (the film's
    shape kept): the mean over its pixels of max(red, green, blue) / 255; -1
    when no picture came within 20 s. */
double frameBrightness (const juce::File& film, const FFmpeg::MediaInfo&, double seconds);
} // namespace FeatureTests
