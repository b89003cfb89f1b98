#pragma once

// The clean character's one loop a chunk, for a plain key (the signal itself,
// peak detection, the louder channel, no key filter): levels, curve, attack and
// release, gains and, where makeup and mix hold still, the audio. Every sample
// takes the operations of the compressor's staged loops in their order, so the
// output is theirs to the bit; eight lanes a step where the processor has AVX2,
// four elsewhere. Audio thread, allocation-free; only in a build with SSE4.1
// (x86-64-v2), the compressor's staged loops elsewhere.

namespace brukel
{
#if defined(__SSE4_1__)
/** One chunk's inputs, outputs and the state carried from chunk to chunk. */
struct CleanPass
{
    const float* x0;
    const float* x1; // x0 again for one channel
    float* y0;
    float* y1; // nullptr for one channel
    int n;     // up to 256
    float threshold, half, slope, kneeScale;
    float attackKeep, attackCoefficient, releaseKeep, releaseCoefficient;
    bool audio; // write the audio (makeup and mix steady), else the gains
    float makeup, mix;
    float quietLevel; // a key below it keeps the gain where it rests (0: not resting)
    float* louder;
    float* gainDbs;
    float* gains;
    float gainDb; // in and out
    float peak0, peak1, minGainDb;
};

/** Runs the pass over one chunk, in the lanes useWideCleanLanes chose last.
    Audio thread. */
void runCleanPass (CleanPass&) noexcept;

/** Eight lanes a step where the processor has AVX2 and `wide` asks for them,
    else four; returns whether eight now hold. Any thread; taken at the next
    chunk. */
bool useWideCleanLanes (bool wide) noexcept;
#endif
} // namespace brukel
