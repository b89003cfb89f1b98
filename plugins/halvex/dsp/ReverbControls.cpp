// The engine's control pass, once a chunk: every glide and cross-fade in
// its steps (skipped while all of them rest), and the modulators.

#include "plugins/halvex/dsp/ReverbCore.h"
#include "plugins/halvex/dsp/ReverbKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvex
{
using namespace kernels;

void ReverbCore::updateControls (int c) noexcept
{
    // A pass that found every control where its glide leaves it does so again
    // while the settings, the chunk's length (and so the rates) and the state
    // stay as they are: those passes are skipped until one of them changes.
    if (controlsRestFor != c || settingsChanged || jump)
        glideControls (c);
    moveModulators (c);
    jump = false;
}

ReverbCore::Glides ReverbCore::glides() const noexcept
{
    // (Compared as bytes: no padding between the fields.)
    static_assert (sizeof (Glides) == 15 * sizeof (double) + (6 + 2 * maxChannels) * sizeof (float));
    return { { eqGains[0], eqGains[1], eqGains[2] }, lowRatio, highRatio, reverbGain, earlyBlend, earlyLevel, lateLevel,
             earlyLevelFrom, lateLevelFrom, diffuserGain, diffuserGainFrom, loopGain, loopGainFrom, freezeGain, predelay,
             channelGains, outputLevelFrom };
}

void ReverbCore::glideControls (int c) noexcept
{
    const bool asBefore = ! settingsChanged && ! jump; // (the settings and state the last pass left)
    const Glides glidesBefore = glides();
    const double A = jump ? 1.0 : c == chunkSize ? glideRate[0] : 1.0 - std::exp (-c / (0.08 * sampleRate));
    if (settingsChanged)
    {
        buildEarlyReflections();
        buildLateReverb();
        settingsChanged = false;
        tapsMoved = true;
    }
    glideEq (c);
    const bool tapsAtRest = glideTaps (A, c);
    glideOrderTilts (A);
    moveOnset();
    const auto lines = glideLines (A, c);
    const bool outputTapsStill = glideOutputTaps (c, lines.lengthsMoved);
    glideOutputLevels (A);
    glideDiffusers (A);
    glideLevelTargets (A);
    glideFreeze (c);

    // (At rest: the taps, lines, output taps, diffusers and onset skipped
    // their passes or found nothing to move, and every glide stood still.)
    const Glides glidesAfter = glides();
    const bool atRest = asBefore && ! eqMoved && tapsAtRest && lines.atRest && outputTapsStill && diffusersSettled
                        && ! onsetFading && ! crossfading && std::memcmp (&glidesBefore, &glidesAfter, sizeof (Glides)) == 0;
    controlsRestFor = atRest ? c : -1;
}

void ReverbCore::glideEq (int c) noexcept
{
    // The EQ's gains glide as the other controls do, the sections
    // designed anew for each chunk while they move.
    const double targets[3] { settings.eqLowG, settings.eqMidG, settings.eqHighG };
    const double follow = jump ? 1.0 : c == chunkSize ? glideRate[0] : 1.0 - std::exp (-c / (0.08 * sampleRate));
    bool moved = false;
    for (int b = 0; b < 3; ++b)
        if (eqGains[b] != targets[b])
        {
            eqGains[b] += (targets[b] - eqGains[b]) * follow;
            if (std::abs (targets[b] - eqGains[b]) < 0.001)
                eqGains[b] = targets[b];
            moved = true;
        }
    if (moved)
        designEq();
    eqMoved = moved;
    if (jump)
        for (auto& sections : eq)
            for (auto& b : sections)
                b.arrive();
}

bool ReverbCore::glideTaps (double A, int c) noexcept
{
    // Early taps: glide, or cross-fade the whole set when a tap moves far.
    // When no tap moved in the last chunk and the glide is no faster, none
    // moves in this one either (each is idle at that rate): they are skipped.
    predelayTarget = std::round (sampleRate / 1000.0 * std::clamp ((double) settings.predelay, 0.0, 250.0));
    if (jump)
        predelay = predelayTarget;
    const bool tapsAtRest = ! tapsMoved && ! crossfading && ! jump && A <= restingRate && ! tapsMayBeFar && predelay == predelayTarget;
    restingRate = A;
    if (tapsAtRest)
        ; // (tapsMoved stays false)
    else if (crossfading)
    {
        if (crossfadePosition >= 1.0)
            endTapCrossfade();
    }
    else if (tapsGoFar())
        startTapCrossfade();
    else
        glideEachTap (A, c);
    tapsMoved = crossfading;
    if (! tapsAtRest)
        noteActiveTaps();
    return tapsAtRest;
}

void ReverbCore::endTapCrossfade() noexcept
{
    for (int j = 0; j < inputCount; ++j)
        for (auto& t : taps[(size_t) j])
        {
            t.currentDelay = t.newDelay;
            t.currentGains = t.newGains;
            t.settledAt = 0.0;
            t.idle = false;
        }
    predelay = predelayNew;
    crossfading = false;
    tapsMayBeFar = true;
}

bool ReverbCore::tapsGoFar() noexcept
{
    // A tap's delay (or the pre-delay) that moves at all cross-fades the
    // whole set to where they go: a read that moves a chunk at a time
    // steps the sound. Only the gains glide. A tap's delay can only
    // differ from its target after the taps were set anew or a
    // cross-fade ended.
    bool far = ! jump && predelay != predelayTarget;
    for (int j = 0; j < inputCount && ! jump && ! far && tapsMayBeFar; ++j)
        for (auto& t : taps[(size_t) j])
            if (t.targetDelay != t.currentDelay) { far = true; break; }
    tapsMayBeFar = far;
    return far;
}

void ReverbCore::startTapCrossfade() noexcept
{
    predelayNew = predelayTarget;
    for (int j = 0; j < inputCount; ++j)
        for (auto& t : taps[(size_t) j])
        {
            t.newDelay = t.targetDelay;
            t.newGains = t.targetGains;
            t.settledAt = 0.0;
            t.idle = false;
        }
    crossfading = true;
    crossfadePosition = 0.0;
    crossfadeStep = 1.0 / (0.04 * sampleRate);
}

void ReverbCore::glideEachTap (double A, int c) noexcept
{
    for (int j = 0; j < inputCount; ++j)
        for (auto& t : taps[(size_t) j])
        {
            if (jump)
            {
                t.currentDelay = t.targetDelay;
                t.currentGains = t.targetGains;
                t.settledAt = 0.0;
                t.idle = false;
                continue;
            }
            // A smaller rate (and a chunk no longer, which bounds the
            // delay's step) gives steps no larger, which round to
            // nothing as well.
            t.idle = t.settledAt >= A;
            if (t.idle)
                continue;
            const double delayBefore = t.currentDelay;
            const auto gainsBefore = t.currentGains;
            t.currentDelay += std::clamp ((t.targetDelay - t.currentDelay) * A, -0.2 * c, 0.2 * c);
            if (std::abs (t.targetDelay - t.currentDelay) < 0.02)
                t.currentDelay = t.targetDelay;
            for (size_t k = 0; k < 5; ++k)
                t.currentGains[k] += (float) ((t.targetGains[k] - t.currentGains[k]) * A);
            const bool moved = std::memcmp (&delayBefore, &t.currentDelay, sizeof (double)) != 0
                               || std::memcmp (gainsBefore.data(), t.currentGains.data(), sizeof (gainsBefore)) != 0;
            t.settledAt = moved ? 0.0 : A;
        }
}

void ReverbCore::noteActiveTaps() noexcept
{
    for (int j = 0; j < inputCount; ++j)
        for (auto& t : taps[(size_t) j])
        {
            if (t.idle && ! crossfading)
                continue; // nothing it is made of has changed
            tapsMoved = true;
            float m = 0;
            for (int k = 0; k < outputCount; ++k)
            {
                m = std::max ({ m, std::abs (t.currentGains[(size_t) k]), std::abs (t.targetGains[(size_t) k]) });
                if (crossfading)
                    m = std::max (m, std::abs (t.newGains[(size_t) k]));
            }
            t.active = m > 0.00001f;
        }
}

void ReverbCore::glideOrderTilts (double A) noexcept
{
    for (size_t o = 0; o < 3; ++o)
    {
        lowRatio[o] += (float) ((lowRatioTarget[o] - lowRatio[o]) * A);
        highRatio[o] += (float) ((highRatioTarget[o] - highRatio[o]) * A);
    }
}

void ReverbCore::moveOnset() noexcept
{
    // The late input's read cross-fades to a new onset in the same way.
    if (jump || (onsetFading && onsetFadePosition >= 1.0))
    {
        onset = jump ? onsetTarget : onsetNew;
        onsetFading = false;
    }
    if (! onsetFading && onset != onsetTarget)
    {
        onsetNew = onsetTarget;
        onsetFading = true;
        onsetFadePosition = 0.0;
    }
}

ReverbCore::LinesGlide ReverbCore::glideLines (double A, int c) noexcept
{
    const double k = (jump || settings.freeze != 0) ? 1.0 : c == chunkSize ? glideRate[1] : 1.0 - std::exp (-c / (0.015 * sampleRate));
    // The lines' glides are a function of their state, the targets and the
    // two rates alone: a pass that left every length, step and gain as it
    // found them leaves them so again at the same rates, so the next ones
    // are skipped until the targets or the rates change.
    const bool linesAtRest = ! jump && A == linesRestRate[0] && k == linesRestRate[1];
    bandGainsKept = bandGainsKept && linesAtRest;
    if (linesAtRest)
        return { true, false };
    struct LinesState
    {
        std::array<double, lineCount> length, step;
        std::array<std::array<float, 3>, lineCount> gain, from;
    };
    const LinesState before { lineLength, lineStep, lineGain, lineGainFrom };
    for (int i = 0; i < lineCount; ++i)
    {
        if (jump)
        {
            lineLength[(size_t) i] = lineTarget[(size_t) i];
            lineStep[(size_t) i] = 0.0;
        }
        else
        {
            // The length glides along the chunk, sample by sample, to where
            // this chunk's step takes it (no stair of whole chunks).
            const double move = std::clamp ((lineTarget[(size_t) i] - lineLength[(size_t) i]) * A, -0.04 * c, 0.04 * c);
            lineLength[(size_t) i] += move;
            lineStep[(size_t) i] = move / c;
        }
        lineGainFrom[(size_t) i] = lineGain[(size_t) i];
        for (size_t b = 0; b < 3; ++b)
            lineGain[(size_t) i][b] += (float) ((lineGainTarget[(size_t) i][b] - lineGain[(size_t) i][b]) * k);
        if (jump)
            lineGainFrom[(size_t) i] = lineGain[(size_t) i];
    }
    const LinesState after { lineLength, lineStep, lineGain, lineGainFrom };
    const bool same = std::memcmp (&before, &after, sizeof (LinesState)) == 0;
    const bool lengthsMoved = std::memcmp (&before.length, &after.length, sizeof (before.length)) != 0;
    linesRestRate = same && ! jump ? std::array<double, 2> { A, k } : std::array<double, 2> { -1.0, -1.0 };
    // What the chunk test needs of the lines: their shortest length over the chunk.
    double shortest = 1e300;
    for (int i = 0; i < lineCount; ++i)
        shortest = std::min ({ shortest, lineLength[(size_t) i], lineLength[(size_t) i] - (c - 1) * lineStep[(size_t) i] });
    shortestLine = shortest;
    shortestLineFor = c;
    return { false, lengthsMoved };
}

bool ReverbCore::glideOutputTaps (int c, bool lengthsMoved) noexcept
{
    // The output taps sit a whole sample into their lines; as a line's length
    // glides, its tap glides to the next whole sample along the chunk,
    // read between samples, rather than jumping a sample at a chunk's start.
    bool linesMove = false;
    for (int i = 0; i < lineCount; ++i)
        linesMove = linesMove || lineStep[(size_t) i] != 0.0;
    // (Taps at rest on lines at rest stay where they are; and, as the lines,
    // taps that a pass left as they were on lengths that have not moved since
    // stay so at the same chunk length.)
    const bool outputTapsAtRest = ! jump && ! lengthsMoved && c == outputTapsRestLength;
    const bool outputTapsStill = ! ((linesMove || ! outputTapsSettled || jump) && ! outputTapsAtRest);
    if (outputTapsStill)
        return true;
    const auto tapsBefore = outputTap, fromBefore = outputTapFrom;
    const bool settledBefore = outputTapsSettled;
    outputTapsSettled = ! linesMove;
    for (int q = 0; q < 16; ++q)
    {
        const double target = (int) ((q < 8 ? 0.41 : 0.67) * lineLength[(size_t) outputTapLine (q)]);
        auto& tap = outputTap[(size_t) q];
        outputTapFrom[(size_t) q] = tap;
        tap = jump ? target : tap + std::clamp (target - tap, -0.04 * c, 0.04 * c);
        if (jump)
            outputTapFrom[(size_t) q] = tap;
        outputTapsSettled = outputTapsSettled && tap == target && outputTapFrom[(size_t) q] == tap;
    }
    const bool same = std::memcmp (&tapsBefore, &outputTap, sizeof (outputTap)) == 0
                      && std::memcmp (&fromBefore, &outputTapFrom, sizeof (outputTapFrom)) == 0 && settledBefore == outputTapsSettled;
    outputTapsRestLength = same && ! jump ? c : -1;
    return false;
}

void ReverbCore::glideOutputLevels (double A) noexcept
{
    // The output's levels as the last chunk left them: this chunk ramps from
    // them to where the glides take them now (a level that moves a chunk at a
    // time in steps is heard as a roughness while it is automated).
    earlyLevelFrom = earlyLevel;
    lateLevelFrom = lateLevel;
    for (int ch = 0; ch < maxChannels; ++ch)
        outputLevelFrom[(size_t) ch] = (float) (reverbGain * channelGains[(size_t) ch]);
    reverbGain += (reverbGainTarget - reverbGain) * A;
    earlyBlend += (earlyBlendTarget - earlyBlend) * A;
}

void ReverbCore::glideDiffusers (double A) noexcept
{
    // The diffusers' lengths glide sample by sample along the chunk (the
    // chunk path, which holds them, runs while they rest).
    diffusersMove = false;
    bool diffusersThere = true;
    for (int j = 0; j < maxChannels && ! diffusersSettled; ++j)
        for (size_t m = 0; m < 4; ++m)
        {
            auto& length = diffuserLength[(size_t) j][m];
            const double target = diffuserTarget[(size_t) j][m];
            diffuserFrom[(size_t) j][m] = length;
            length = jump || std::abs (target - length) < 0.001 ? target : length + (target - length) * A;
            if (jump)
                diffuserFrom[(size_t) j][m] = length;
            diffusersMove = diffusersMove || diffuserFrom[(size_t) j][m] != length;
            diffusersThere = diffusersThere && length == target;
        }
    // (Lengths at their targets that rest for a chunk rest until the settings change.)
    diffusersSettled = diffusersSettled || (diffusersThere && ! diffusersMove);
    // The all-passes' gains ramp along the chunk, sample by sample, to where
    // their glides take them (a gain in a recursion stepped a chunk at a time
    // is heard as a click while the diffusion moves).
    auto glideGain = [&] (double& from, double& current, double target) {
        from = current;
        current = jump ? target : current + (target - current) * A;
        if (std::abs (target - current) < 1.0e-6)
            current = target;
        if (jump)
            from = current;
    };
    glideGain (diffuserGainFrom, diffuserGain, diffuserGainTarget);
    glideGain (loopGainFrom, loopGain, loopGainTarget);
}

void ReverbCore::glideLevelTargets (double A) noexcept
{
    const bool frozen = settings.freeze != 0;
    const double earlyTarget = (frozen || settings.mode == modePlate) ? 0.0 : std::clamp ((double) settings.early, 0.0, 100.0) / 100.0;
    earlyLevel += (earlyTarget - earlyLevel) * A;
    lateLevel += (std::clamp ((double) settings.late, 0.0, 100.0) / 100.0 - lateLevel) * A;
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        double target = 1.0;
        if (surround && ch == 2)
            target = std::clamp ((double) settings.centre, 0.0, 100.0) / 100.0;
        else if (surround && ch >= 3)
            target = std::pow (10.0, std::clamp ((double) settings.rear, -60.0, 12.0) / 20.0);
        channelGains[(size_t) ch] += (float) ((target - channelGains[(size_t) ch]) * A);
    }
    if (jump)
    {
        earlyLevelFrom = earlyLevel;
        lateLevelFrom = lateLevel;
        for (int ch = 0; ch < maxChannels; ++ch)
            outputLevelFrom[(size_t) ch] = (float) (reverbGain * channelGains[(size_t) ch]);
    }
}

void ReverbCore::glideFreeze (int c) noexcept
{
    const double fk = jump ? 1.0 : c == chunkSize ? glideRate[2] : 1.0 - std::exp (-c / (0.02 * sampleRate));
    freezeGain += ((settings.freeze != 0 ? 0.0 : 1.0) - freezeGain) * fk;
}

void ReverbCore::moveModulators (int c) noexcept
{
    // The modulators move on a fixed grid of whole chunks counted from the
    // reset, whatever blocks the host cuts the audio into: each chunk of the
    // grid is one straight line from its start to its end (the end as the next
    // one's start), and a shorter piece reads its stretch of that line, so the
    // delays read are the same for every block size.
    if (modulatorPhase == 0)
        startModulatorChunk();
    float widest = 0.0f;
    for (int u = 0; u < 8; ++u)
    {
        modStart[(size_t) u] = (float) (modLineStart[(size_t) u] + modulatorPhase * modLineStep[(size_t) u]);
        modStep[(size_t) u] = (float) modLineStep[(size_t) u];
        widest = std::max ({ widest, std::abs (modStart[(size_t) u]), std::abs (modStart[(size_t) u] + (c - 1) * modStep[(size_t) u]) });
    }
    widestModulation = widest;
    modulatorPhase = (modulatorPhase + c) % chunkSize;
}

void ReverbCore::aimDepth() noexcept
{
    depthAim = std::clamp ((double) settings.modulation, 0.0, 100.0) / 100.0 * 7.0 * sampleRate / 48000.0;
}

void ReverbCore::startModulatorChunk() noexcept
{
    depth += (depthAim - depth) * (jump ? 1.0 : glideRate[0]);
    // Two modulators at a time in a vector of doubles: the same operations
    // on each as one at a time, which the compiler left one by one.
    using Two = double __attribute__ ((vector_size (16)));
    auto two = [] (const std::array<double, 8>& row, size_t u) {
        Two v;
        std::memcpy (&v, row.data() + u, sizeof (Two));
        return v;
    };
    auto put = [] (std::array<double, 8>& row, size_t u, const Two& v) { std::memcpy (row.data() + u, &v, sizeof (Two)); };
    const Two amp = Two { 1.0, 0.7 } * depth; // (the odd ones at 0.7 of the depth)
    for (size_t u = 0; u < 8; u += 2)
    {
        const Two atCos = two (modPlace.cos, u), atSin = two (modPlace.sin, u);
        const Two turnCos = two (modTurn.cos, u), turnSin = two (modTurn.sin, u);
        const Two nextCos = atCos * turnCos - atSin * turnSin, nextSin = atSin * turnCos + atCos * turnSin;
        const Two start = atSin * amp, end = nextSin * amp;
        put (modLineStart, u, start);
        put (modLineStep, u, (end - start) / (double) chunkSize);
        // (Kept on the circle: the turns' rounding would otherwise add up.)
        const Two norm = (3.0 - (nextCos * nextCos + nextSin * nextSin)) * 0.5;
        put (modPlace.cos, u, nextCos * norm);
        put (modPlace.sin, u, nextSin * norm);
    }
}

void ReverbCore::skipModulators (int n) noexcept
{
    while (n > 0)
    {
        if (modulatorPhase == 0)
            startModulatorChunk();
        const int step = std::min (chunkSize - modulatorPhase, n);
        modulatorPhase = (modulatorPhase + step) % chunkSize;
        n -= step;
    }
}

} // namespace halvex
