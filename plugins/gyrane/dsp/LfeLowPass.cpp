/*
 * Filters in matrix steps of eight samples, with a sample-by-sample path for the rest of a block.
 * design sends unit probes through copies of the two sections and records the outputs and end
 * states as matrices. process takes the states from the sections, lets runSteps carry them through
 * the whole steps, stores them back and finishes the tail on the sections. The sections hold the
 * only lasting state, and its order (z1 and z2 of the first, then of the second) must match
 * everywhere. Coefficients must change through design, which keeps sections and matrices in
 * agreement.
 */
#include "plugins/gyrane/dsp/LfeLowPass.h"

#include <cstring>

namespace gyrane
{
namespace
{
// Four doubles; may_alias: the matrices' rows of doubles are read as lanes.
typedef double Lanes __attribute__ ((vector_size (32), may_alias));
typedef float Floats __attribute__ ((vector_size (16)));
typedef int Mask __attribute__ ((vector_size (16)));

constexpr float zeroBelow = 1.0e-8f;

using Sections = std::array<tolva::dsp::Biquad, 2>;

/** One sample through both sections, in double: the recurrence the matrices
    are made from and the tail of a block runs. */
double stepOnce (Sections& s, double x) noexcept { return s[1].processSample (s[0].processSample (x)); }

// The scalar twin of write: both round to float before comparing, so a sample is treated alike in
// a step or in the tail. Only the output is zeroed; the states keep their small values.
float snapped (double y) noexcept
{
    const auto f = (float) y;
    return f < -zeroBelow || f > zeroBelow ? f : 0.0f;
}

// p must be 32-byte aligned. The matrices are, and their rows of four doubles are 32 bytes long,
// so each row qualifies.
const Lanes& lanes (const double* p) noexcept { return *reinterpret_cast<const Lanes*> (p); }

void write (float* out, const Lanes& y) noexcept
{
    const Floats f = __builtin_convertvector (y, Floats);
    // A comparison gives all ones or all zeros per lane, so the AND below keeps a float's bits or
    // leaves +0. The copies through memcpy let `out` have any float alignment.
    const Mask keep = (f < -zeroBelow) | (f > zeroBelow);
    Mask bits;
    std::memcpy (&bits, &f, sizeof bits);
    bits &= keep;
    std::memcpy (out, &bits, sizeof bits);
}

/** Whole steps of eight samples. Built for AVX2 beside plain x86-64 (no FMA:
    each product is rounded as in the plain build, so both give the same output). */
__attribute__ ((target_clones ("avx2", "default")))
void runSteps (const LfeLowPass::Matrices& m, std::array<double, 4>& state, const float* in, float* out, int steps) noexcept
{
    double s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    const auto fromState = [&m] (int j, int half) -> const Lanes& { return lanes (m.outputFromState[j][half]); };
    const auto fromInput = [&m] (int k, int half) -> const Lanes& { return lanes (m.outputFromInput[k][half]); };
    const auto nextFromState = [&m] (int j) -> const Lanes& { return lanes (m.stateFromState[j]); };
    const auto nextFromInput = [&m] (int k) -> const Lanes& { return lanes (m.stateFromInput[k]); };
    for (int b = 0; b < steps; ++b, in += LfeLowPass::stepLength, out += LfeLowPass::stepLength)
    {
        // All eight inputs are read before anything is written, which is what allows `out` to be
        // `in`.
        const double x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3], x4 = in[4], x5 = in[5], x6 = in[6], x7 = in[7];
        // What the inputs contribute first: none of it waits on the state.
        Lanes low = (fromInput (0, 0) * x0 + fromInput (1, 0) * x1) + (fromInput (2, 0) * x2 + fromInput (3, 0) * x3);
        // `low` left out inputs 4 to 7 because a later input cannot reach an earlier output: those
        // matrix entries are 0.
        Lanes high = ((fromInput (0, 1) * x0 + fromInput (1, 1) * x1) + (fromInput (2, 1) * x2 + fromInput (3, 1) * x3))
                   + ((fromInput (4, 1) * x4 + fromInput (5, 1) * x5) + (fromInput (6, 1) * x6 + fromInput (7, 1) * x7));
        Lanes next = ((nextFromInput (0) * x0 + nextFromInput (1) * x1) + (nextFromInput (2) * x2 + nextFromInput (3) * x3))
                   + ((nextFromInput (4) * x4 + nextFromInput (5) * x5) + (nextFromInput (6) * x6 + nextFromInput (7) * x7));
        low += (fromState (0, 0) * s0 + fromState (1, 0) * s1) + (fromState (2, 0) * s2 + fromState (3, 0) * s3);
        high += (fromState (0, 1) * s0 + fromState (1, 1) * s1) + (fromState (2, 1) * s2 + fromState (3, 1) * s3);
        next += (nextFromState (0) * s0 + nextFromState (1) * s1) + (nextFromState (2) * s2 + nextFromState (3) * s3);
        // The states are replaced only now, since all three sums above need the values from before
        // the step.
        s0 = next[0];
        s1 = next[1];
        s2 = next[2];
        s3 = next[3];
        write (out, low);
        write (out + 4, high);
    }
    state = { s0, s1, s2, s3 };
}
} // namespace

LfeLowPass::Section LfeLowPass::lowPass (double sampleRate, double cutoff) noexcept
{
    // 0.70710677 rather than 1/sqrt(2): the Q the send has always had.
    const auto c = tolva::dsp::BiquadCoefficients::lowPassByTangent (sampleRate, cutoff, 0.70710677);
    return { (float) c.b0, (float) c.b1, (float) c.b2, (float) c.a1, (float) c.a2 };
}

// With b0 = 1 and the rest 0 each section hands on its input. Going through design fills the
// matrices too, so process works straight away.
LfeLowPass::LfeLowPass() noexcept { design ({ 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }); }

void LfeLowPass::design (const Section& first, const Section& second) noexcept
{
    const auto widened = [] (const Section& k) {
        return tolva::dsp::BiquadCoefficients { (double) k[0], (double) k[1], (double) k[2], (double) k[3], (double) k[4] };
    };
    sections[0].setCoefficients (widened (first));
    sections[1].setCoefficients (widened (second));
    // The block's map, column by column: each state alone, then each input
    // alone, through eight steps of the recurrence.
    const auto silent = [this] {
        // Probing a copy leaves the running states alone, so design can be called between blocks.
        auto s = sections;
        for (auto& section : s)
            section.reset();
        return s;
    };
    // The recurrence is linear, so the response to any state and input is the sum of these unit
    // responses, each scaled by its value.
    for (int j = 0; j < 4; ++j)
    {
        auto s = silent();
        (j % 2 == 0 ? s[(size_t) j / 2].z1 : s[(size_t) j / 2].z2) = 1.0;
        // Sample i lands in half i / 4, lane i % 4: sample 6 is lane 2 of the second half.
        for (int i = 0; i < stepLength; ++i)
            matrices.outputFromState[j][i / 4][i % 4] = stepOnce (s, 0.0);
        const double next[4] = { s[0].z1, s[0].z2, s[1].z1, s[1].z2 };
        for (int r = 0; r < 4; ++r)
            matrices.stateFromState[j][r] = next[r];
    }
    for (int k = 0; k < stepLength; ++k)
    {
        // The states start at zero, so outputs before sample k stay 0: for k = 5, samples 0 to 4.
        auto s = silent();
        for (int i = 0; i < stepLength; ++i)
            matrices.outputFromInput[k][i / 4][i % 4] = stepOnce (s, i == k ? 1.0 : 0.0);
        const double next[4] = { s[0].z1, s[0].z2, s[1].z1, s[1].z2 };
        for (int r = 0; r < 4; ++r)
            matrices.stateFromInput[k][r] = next[r];
    }
}

void LfeLowPass::reset() noexcept
{
    // Coefficients and matrices remain, so no new design is needed afterwards.
    for (auto& section : sections)
        section.reset();
}

void LfeLowPass::process (const float* in, float* out, int n) noexcept
{
    if (n <= 0)
        return;
    // For n = 20, two steps cover 16 samples and the tail the last 4; below 8 the tail does
    // everything.
    const int steps = n / stepLength;
    std::array<double, 4> state = getState();
    runSteps (matrices, state, in, out, steps);
    // This must come before the tail, which continues from the sections' own states.
    sections[0].z1 = state[0];
    sections[0].z2 = state[1];
    sections[1].z1 = state[2];
    sections[1].z2 = state[3];
    for (int i = steps * stepLength; i < n; ++i)
        out[i] = snapped (stepOnce (sections, (double) in[i]));
}
} // namespace gyrane
