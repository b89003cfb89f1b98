#pragma once

// The engine's guard against taking away more than the noise: from a noise
// floor it measures itself in the noisy spectrum (the smoothed power's minimum
// over the last 1.5 s, minimum statistics), each bin keeps at least the share
// of the noisy bin that a power subtraction of 4.5 times that floor would
// keep, and the voice's level is made up for what the gains took of it.
//
// A network that mistakes a voice for noise (speech unlike what it learnt
// from, a clean recording, a level it never saw) would otherwise attenuate it
// and leave the result further from the voice than the noisy input: where the
// measured SNR of a bin is high the bin passes almost as it came, and where
// it is low the network decides alone. The mix is the engine's attenuation
// limit made per bin: enhanced x (1 - keep) + noisy x keep, so a bin's gain is
// never below `keep` and the noisy phase comes back with it; nor is it above
// 1 (the multi-frame filter's taps may add up to more than the bin held,
// which is never the voice). The first 1.5 s
// have no floor of their own yet: the minimum of what they hold stands in.
//
// The make-up: the frame's gains weighted by the power each bin holds above
// the floor say how much of the voice they keep (in amplitude); a gain moves
// towards its inverse (at most 6 dB) while a frame holds a voice and back to 1
// otherwise, and no bin comes out louder than it went in.
//
// Built with the engine (message thread); apply runs on the hop's thread and
// neither allocates nor locks.

#include "StftState.h"
#include <cstddef>
#include <vector>

namespace denoiser
{

class VoiceGuard
{
public:
    VoiceGuard() = default;
    VoiceGuard (std::size_t channels, std::size_t freqSize);

    /** Forgets every measurement (a fresh floor is measured from the next frame). */
    void reset() noexcept;

    /** Takes over another guard of the same sizes, value by value. Audio thread. */
    void copyStateFrom (const VoiceGuard& other) noexcept;

    /** noisy and enhanced: `channels` rows of freqSize bins, the same frame
        before and after the networks' gains; enhanced is changed in place. */
    void apply (const Complex* noisy, Complex* enhanced) noexcept;

    /** Channel c's measured noise power in bin k (for the tests). */
    float noiseFloor (std::size_t c, std::size_t k) const noexcept { return floorPower[c * freqSize + k]; }

    // The minimum is taken over subWindows windows of subWindowFrames hops
    // (1.5 s at 48 kHz with hops of 480); the smoothed power's minimum over
    // stationary noise lies about 2.2 dB under its mean (measured on white and
    // pink noise through the engine's analysis), hence the bias. A bin keeps
    // 1 - overSubtraction x floor / power: with 4.5 a bin 10 dB over the
    // floor keeps 0.55 of itself and one 20 dB over 0.955, and noise alone
    // seldom peaks high enough to come back at all. The stored networks are
    // trained against this mix; with 3 (0.7 and 0.97) the same networks gain
    // 0.3-0.9 dB less in white and pink noise from 0 to 10 dB SNR, and keep
    // the voice at -5 dB SNR up to 0.7 dB better.
    static constexpr std::size_t subWindowFrames = 25, subWindows = 6, warmUpFrames = 2;
    static constexpr float smoothing = 0.85f, minimumBias = 1.65f, overSubtraction = 4.5f;
    static constexpr float maximumMakeUp = 2.0f, makeUpRate = 0.1f;

private:
    std::size_t channels = 0, freqSize = 0, frameInWindow = 0, framesSeen = 0;
    std::vector<float> smoothed, windowMinimum, pastMinima, floorPower, binPower;
    std::vector<float> makeUp;      // per channel, the voice's level make-up gain
};

} // namespace denoiser
