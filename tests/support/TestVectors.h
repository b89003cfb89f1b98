#pragma once

// Test vectors written by our own tools (tools/denoiser/train_models.py): the
// "TVEC1" file of named tensors, and the speech voice one of them holds, for
// every test that wants a real voice rather than a made-up tone. Plain C++, so
// that it links into tests built against either JUCE build.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace testvectors
{
struct Tensor
{
    std::vector<std::size_t> dims;
    std::vector<float> values;
};

/** Reads a "TVEC1" file: named tensors of float32 or int16 (value / 32768).
    Throws std::runtime_error for a file that is not one or is cut short. */
std::map<std::string, Tensor> read (const std::string& path);

/** The held-out espeak-ng speech (tests/denoiser/vectors/held_out_speech.tvec):
    about three seconds of one voice, mono, at `speechRate`. Read once. */
const std::vector<float>& speech();
constexpr double speechRate = 48000.0;

/** Pitch of a mono signal in windows of `window` samples every `step` samples,
    by normalised autocorrelation with parabolic refinement, for a voice that
    pauses: a window is voiced (non-zero) only when its level is within
    `floorDb` of the loudest window's and its best correlation in 50..1500 Hz
    reaches `minCorrelation`. Window k starts at sample k * step. */
std::vector<double> voicedPitchTrack (const float* x, int numSamples, int window, int step, double rate,
                                      double minCorrelation = 0.8, double floorDb = 30.0);
} // namespace testvectors
