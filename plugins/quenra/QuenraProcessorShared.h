#pragma once

// What the processor's two sources share (QuenraProcessor.cpp: the parameters,
// the blocks and the engine's hops; QuenraRest.cpp: the rest and pass-through
// paths): the engine's sample scale, the alignment line's length, the
// resampled FIFO's start, a switch's state and the silent hop.

#include <atomic>
#include <cmath>

namespace quenra::detail
{
inline constexpr float scale = 32768.0f;
inline constexpr int alignLength = 1024;

// The output FIFO's start when resampling. The latency counts 544 samples here,
// but each five-sample Lagrange interpolator itself delays by two samples at
// its input rate (two host samples on the way in, two 48 kHz samples on the way
// out), so the FIFO starts that much shorter and the reported latency is where
// the sound really comes out (to the nearest sample).
inline int resampledPreFill (double hostRate) noexcept
{
    return 544 - (int) std::lround (2.0 + 2.0 * 48000.0 / hostRate);
}

inline bool isOn (const std::atomic<float>* p) noexcept { return p->load() > 0.5f; }

// True when every sample of the hop is below the silence threshold (a NaN is
// not). Counted rather than and-ed, so that the loop vectorises.
inline bool quietHop (const float* in, int count) noexcept
{
    int loud = 0;
    for (int i = 0; i < count; ++i)
        loud += std::abs (in[i]) < 0.033f ? 0 : 1;
    return loud == 0;
}
} // namespace quenra::detail
