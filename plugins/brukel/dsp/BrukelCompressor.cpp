#include "plugins/brukel/dsp/BrukelCompressor.h"

#include "plugins/brukel/dsp/BrukelCleanPass.h"
#include "plugins/common/FastMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE4_1__)
 #include <immintrin.h>
#elif defined(__SSE2__)
 #include <emmintrin.h>
#endif

// (See BrukelLanes.h: eight-lane vectors pass only inside the AVX2 build.)
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
float decibels (float linear, float floorDb)
{
    return linear > 0.0f ? std::max (20.0f * std::log10 (linear), floorDb) : floorDb;
}

float gainFromDecibels (float db)
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// The per-sample conversions of the gain computer (audio thread), within a
// float's resolution of decibels() and gainFromDecibels().
// Both are worked out whatever the input and then chosen, so their loops
// vectorise; always inlined, so they do wherever they are used.
[[gnu::always_inline]] inline float levelDecibels (float linear)
{
    const float db = std::max (tolva::fast::decibels (std::max (linear, 1.0e-6f)), -120.0f);
    return linear >= 1.0e-6f ? db : -120.0f;
}

[[gnu::always_inline]] inline float gainOfDecibels (float db)
{
    // A multiply by 1 or 0 rather than a select of the power, which the
    // compiler does not vectorise.
    const float audible = db > -100.0f ? 1.0f : 0.0f;
    return tolva::fast::gainFromDecibels (db) * audible;
}

// The largest magnitude of a run of samples (the readings' peaks): the same
// value a running std::max of each sample's std::abs gives.
float peakOf (const float* x, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
    return std::max (-range.getStart(), range.getEnd());
}

float onePoleCoefficient (float timeMs, double sampleRate)
{
    return (float) std::exp (-1.0 / ((double) timeMs * 0.001 * sampleRate));
}

// Eight floats side by side, and the masks their comparisons give.
typedef float Floats __attribute__ ((vector_size (32)));
typedef int Masks __attribute__ ((vector_size (32)));

/** Vari-mu's gain targets of eight levels at once: in each lane the operations
    of transferCurve and the target's min, in their order (a level below the
    knee computes the integral too and keeps its own level), so each target is
    the same to the bit. The 24 divisions a sample are what Vari-mu costs;
    eight run in one instruction where the processor has AVX2 (built beside
    plain x86-64, without FMA, the loader picking), four elsewhere. */
__attribute__ ((target_clones ("avx2", "default")))
void variMuTargets (const float* levels, float* targets, float threshold, float ratio, float knee) noexcept
{
    // A lane of a where the mask is set, of b elsewhere (inside, so that each
    // build of the function has its own).
    const auto pick = [] (const Masks& m, const Floats& a, const Floats& b, Floats& out) {
        out = (Floats) ((m & (Masks) a) | (~m & (Masks) b));
    };
    Floats x;
    std::memcpy (&x, levels, sizeof (x));
    const Floats d = x - threshold;
    const Masks below = d <= -knee * 0.5f;
    const float start = threshold - knee * 0.5f;
    const Floats step = (x - start) / 24.0f;
    const Floats zero = {}, one = zero + 1.0f;
    Floats y = zero + start;
    for (int k = 0; k < 24; ++k)
    {
        const Floats v = ((float) k + 0.5f) * step / (knee + 18.0f);
        // juce::jlimit (0, 1, v): below 0 is 0, else above 1 is 1.
        Floats upTo1, t;
        pick (1.0f < v, one, v, upTo1);
        pick (v < 0.0f, zero, upTo1, t);
        y += step / (1.0f + (ratio - 1.0f) * t);
    }
    Floats curve, target;
    pick (below, x, y, curve);
    const Floats gain = curve - x;
    pick (0.0f < gain, zero, gain, target);
    std::memcpy (targets, &target, sizeof (target));
}

} // namespace

bool BrukelCompressor::useWideLanes (bool wide) noexcept
{
#if defined(__SSE4_1__)
    return brukel::useWideCleanLanes (wide);
#else
    return ! wide;
#endif
}

BrukelCompressor::BrukelCompressor()
{
    // One coefficient set shared by the four stages; redesigns write into it in
    // place so the audio thread never allocates.
    keyHighPassCoefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
    for (auto& stage : keyHighPass)
        stage.coefficients = keyHighPassCoefficients;
}

float BrukelCompressor::transferCurve (float x, float threshold, float ratio, float knee, int character)
{
    const float d = x - threshold;

    if (character == variMu)
    {
        if (d <= -knee * 0.5f)
            return x;

        // The slope falls linearly in ratio from 1:1 at the start of the knee to
        // 1:R at knee + 18 dB above it; integrated with 24 midpoint steps.
        const float start = threshold - knee * 0.5f;
        const float step = (x - start) / 24.0f;
        float y = start;
        for (int k = 0; k < 24; ++k)
        {
            const float t = juce::jlimit (0.0f, 1.0f, ((float) k + 0.5f) * step / (knee + 18.0f));
            y += step / (1.0f + (ratio - 1.0f) * t);
        }
        return y;
    }

    const float w = character == opto ? std::max (knee, 8.0f) : knee;
    if (w > 0.0f && std::abs (d) <= w * 0.5f)
    {
        const float e = d + w * 0.5f;
        return x + (1.0f / ratio - 1.0f) * e * e / (2.0f * w);
    }
    return d > 0.0f ? threshold + d / ratio : x;
}

void BrukelCompressor::prepare (double newSampleRate, float mixPercent)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    for (auto& stage : keyHighPass)
        stage.reset();

    lastKeyHighPassHz = -1.0f;
    gainDb = 0.0f;
    optoMemory = 0.0f;
    feedbackLevel = 0.0f;
    rmsMeanSquare = 0.0f;
    makeupDbSmoothed = 0.0f;
    makeupGainDb = 0.0f;
    makeupGain = 1.0f;
    makeupSteady = false;

    mixSmoothed.setRampLength ((int) std::floor (0.03 * sampleRate));
    mixSmoothed.reset (juce::jlimit (0.0f, 1.0f, mixPercent * 0.01f));

    samplesPerHistoryPoint = std::max (1, (int) std::lround (0.01 * sampleRate));
    historyCounter = 0;
    historyInputPeak = 0.0f;
    historyMinGainDb = 0.0f;
}

void BrukelCompressor::processFeedback (float* in0, float* in1, int numSamples, const Feedback& f,
                                        float& peak0, float& peak1, float& keyPeak) noexcept
{
    // The general path's operations, sample by sample, in their order, with
    // nothing stored and loaded between one stage and the next. Each sample's
    // level is the last one's output, so from one sample to the next runs the
    // whole chain: the level's logarithm, the curve, the attack and release,
    // the gain's power, the drive and two hyperbolic tangents (about 220
    // cycles of latency). What does not feed it (the input's peaks, the
    // makeup, the mix, the history) runs beside it.
    const float T = f.threshold, R = f.ratio, W = f.knee, halfKnee = W * 0.5f;
#if defined(__SSE4_1__)
    const __m128 ak = _mm_set_ss (1.0f - f.attackCoefficient), ac = _mm_set_ss (f.attackCoefficient);
    const __m128 rk = _mm_set_ss (1.0f - f.releaseCoefficient), rc = _mm_set_ss (f.releaseCoefficient);
#endif
    const float* const x1s = in1 != nullptr ? in1 : in0;
    float g = gainDb, level = feedbackLevel;
    float p0 = peak0, p1 = peak1, pk = keyPeak;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x0 = in0[i], x1 = x1s[i];
        p0 = std::max (p0, std::abs (x0));
        p1 = std::max (p1, std::abs (x1));

        const float v = std::max (std::abs (level), std::abs (0.0f));
        pk = std::max (pk, v);
        const float e = levelDecibels (v) - T;
        float z = std::max (e, 0.0f);
        if (W > 0.0f && std::abs (e) <= halfKnee)
            z = (e + halfKnee) * (e + halfKnee) / (2.0f * W);
        const float targetDb = -(R - 1.0f) * z;

#if defined(__SSE4_1__)
        // By a mask, not a branch: the gain falls and recovers at random.
        const __m128 t = _mm_set_ss (targetDb), before = _mm_set_ss (g);
        const __m128 attacked = _mm_add_ss (_mm_mul_ss (ak, t), _mm_mul_ss (ac, before));
        const __m128 released = _mm_add_ss (_mm_mul_ss (rk, t), _mm_mul_ss (rc, before));
        g = _mm_cvtss_f32 (_mm_blendv_ps (released, attacked, _mm_cmplt_ps (t, before)));
#else
        const float attacked = (1.0f - f.attackCoefficient) * targetDb + f.attackCoefficient * g;
        const float released = (1.0f - f.releaseCoefficient) * targetDb + f.releaseCoefficient * g;
        g = g > targetDb ? attacked : released;
#endif
        // A branch the predictor gets right rather than a multiply by 1 on the chain.
        const float gain = g > -100.0f ? tolva::fast::gainFromDecibels (g) : 0.0f;

        const float drive = 1.0f + 2.5f * juce::jlimit (0.0f, 1.0f, -g / 20.0f), undrive = 1.0f / drive;
        const auto colour = [drive, undrive] (float w) {
            const float u = drive * w;
            return tolva::fast::tanh (u + 0.08f * u * u) * undrive;
        };
        const float w0 = colour (gain * x0), w1 = colour (gain * x1);
        level = std::max (std::abs (w0), std::abs (w1));

        if (! makeupSteady)
        {
            const float previous = makeupDbSmoothed;
            makeupDbSmoothed += (f.makeupTarget - makeupDbSmoothed) * 0.0015f;
            makeupSteady = makeupDbSmoothed == previous;
            if (makeupDbSmoothed != makeupGainDb)
            {
                makeupGainDb = makeupDbSmoothed;
                makeupGain = gainFromDecibels (makeupDbSmoothed);
            }
        }
        const float m = makeupGain, p = mixSmoothed.getNextValue();
        in0[i] = (m * w0 - x0) * p + x0;
        if (in1 != nullptr)
            in1[i] = (m * w1 - x1) * p + x1;

        if (readingsShown)
        {
            historyInputPeak = std::max (historyInputPeak, std::max (std::abs (x0), std::abs (x1)));
            historyMinGainDb = std::min (historyMinGainDb, g);
            if (++historyCounter >= samplesPerHistoryPoint)
                writeHistoryPoint();
        }
    }

    gainDb = g;
    feedbackLevel = level;
    peak0 = p0;
    peak1 = p1;
    keyPeak = pk;
}

void BrukelCompressor::updateKeyHighPass (float frequencyHz)
{
    if (frequencyHz == lastKeyHighPassHz)
        return;

    *keyHighPassCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (
        sampleRate, std::max (frequencyHz, 20.0f), 0.707f);
    lastKeyHighPassHz = frequencyHz;
}

void BrukelCompressor::showReadings (bool show) noexcept
{
    // A history that starts again starts with a point of its own.
    if (show && ! readingsShown)
    {
        historyCounter = 0;
        historyInputPeak = 0.0f;
        historyMinGainDb = 0.0f;
    }
    readingsShown = show;
}

void BrukelCompressor::writeHistoryPoint()
{
    const int pos = readings.historyWritePos.load (std::memory_order_relaxed);
    auto& point = readings.history[(size_t) (pos % historySize)];
    point.inputDb.store (decibels (historyInputPeak, -100.0f), std::memory_order_relaxed);
    point.gainDb.store (historyMinGainDb, std::memory_order_relaxed);
    readings.historyWritePos.store (pos + 1);

    historyCounter = 0;
    historyInputPeak = 0.0f;
    historyMinGainDb = 0.0f;
}

void BrukelCompressor::process (float* const* main, int numMainChannels,
                                const float* const* key, int numKeyChannels,
                                int numSamples, const Settings& s)
{
    if (numMainChannels <= 0 || main == nullptr)
        return;

    numSamples = std::max (0, numSamples);
    float* in0 = main[0];
    float* in1 = numMainChannels > 1 ? main[1] : nullptr;

    const int character = juce::jlimit (0, 3, s.character);
    const float T = s.thresholdDb, R = std::max (1.0f, s.ratio), W = std::max (0.0f, s.kneeDb);

    updateKeyHighPass (s.keyHighPassHz);
    const bool hpfOn = s.keyHighPassHz > 21.0f;

    // Key source and the status the editor explains to the user.
    bool useKey = false;
    const float* key0 = nullptr;
    const float* key1 = nullptr;

    if (! s.externalKey)
    {
        // (Written only when they change: each store is a locked write.)
        if (wasExternal || readings.waitingForKey.load (std::memory_order_relaxed))
        {
            readings.waitingForKey.store (false);
            readings.noKeyInput.store (false);
            readings.keySilent.store (false);
        }
        wasExternal = false;
    }
    else
    {
        const bool hasKeyBus = key != nullptr && numKeyChannels > 0 && key[0] != nullptr;
        if (hasKeyBus)
        {
            key0 = key[0];
            key1 = numKeyChannels > 1 && key[1] != nullptr ? key[1] : key[0];
        }

        if (! wasExternal)
            keyHasPlayed = false;

        bool silent = true;
        if (hasKeyBus && numSamples > 0)
        {
            float keyPeak = 0.0f;
            for (int i = 0; i < numSamples; ++i)
                keyPeak = std::max (keyPeak, std::max (std::abs (key0[i]), std::abs (key1[i])));
            silent = keyPeak < 1.0e-6f;
        }

        if (! hasKeyBus || silent)
            ++silentBlocks;
        else
        {
            keyHasPlayed = true;
            silentBlocks = 0;
        }

        // About three seconds of blocks; an empty block counts as silent but
        // cannot tell how long a block is, so the last real length stands.
        if (numSamples > 0)
            silentBlockLimit = 3 * (int) std::floor (sampleRate / numSamples);

        readings.noKeyInput.store (! hasKeyBus);
        readings.waitingForKey.store (! (hasKeyBus && keyHasPlayed));
        readings.keySilent.store (hasKeyBus && keyHasPlayed && silentBlocks > silentBlockLimit);
        wasExternal = true;
        useKey = hasKeyBus;
    }

    // Each character's time constants.
    float attackMs = s.attackMs, releaseMs = s.releaseMs;
    switch (character)
    {
        case opto:   attackMs = std::max (attackMs, 5.0f); break;
        case fet:    attackMs = juce::jlimit (0.02f, 2.0f, attackMs * 0.1f);
                     releaseMs = juce::jlimit (20.0f, 1200.0f, releaseMs); break;
        case variMu: attackMs = std::max (attackMs, 1.0f); releaseMs *= 1.5f; break;
        default: break;
    }

    const bool feedback = character == fet && ! useKey;
    // Worked out again only when a time or the rate changes.
    const auto coefficientFor = [this] (Coefficient& c, float timeMs) {
        if (timeMs != c.timeMs || sampleRate != c.sampleRate)
            c = { timeMs, sampleRate, onePoleCoefficient (timeMs, sampleRate) };
        return c.value;
    };
    const float attackCoefficient = coefficientFor (attack, attackMs);
    const float releaseCoefficient = coefficientFor (release, releaseMs);
    const float rmsCoefficient = coefficientFor (rms, 10.0f);
    const float optoRateScale = (float) (48000.0 / sampleRate);

    const float autoMakeupDb = s.autoMakeup ? -0.5f * transferCurve (0.0f, T, R, W, character) : 0.0f;
    const float makeupTarget = s.makeupDb + autoMakeupDb;
    if (makeupTarget != lastMakeupTarget)
    {
        lastMakeupTarget = makeupTarget;
        makeupSteady = false;
    }
    if (readings.makeupDb.load (std::memory_order_relaxed) != makeupTarget)
        readings.makeupDb.store (makeupTarget);
    mixSmoothed.setTarget (juce::jlimit (0.0f, 1.0f, s.mixPercent * 0.01f));

    float blockPeak0 = 0.0f, blockPeak1 = 0.0f, blockKeyPeak = 0.0f;

    // The block goes through in stages of up to `chunkLength` samples: the key's
    // levels, the curve, the attack and release (the only stage that carries a
    // sample's result to the next), the gains, then the audio. Each stage is a
    // short loop whose samples do not wait on one another, so the processor
    // overlaps them. FET on its own signal hears its last output, so it takes
    // one sample at a time through the same stages.
    constexpr int chunkLength = 256;
    const int chunk = feedback ? 1 : chunkLength;
    std::array<float, chunkLength> levelDbs, targetDbs, gainDbs, gains, keys0, keys1, louder;

    // The common settings (the signal is its own key, peak detection, no key
    // filter, no feedback) take loops without branches or carried state but
    // the attack and release, which the compiler vectorises. They do the very
    // same arithmetic on each sample as the general loops below.
    const bool plainKey = ! feedback && ! useKey && ! hpfOn && ! s.rmsDetection;

    if (feedback && ! hpfOn && ! s.rmsDetection && ! s.listen)
    {
        processFeedback (in0, in1, numSamples, { T, R, W, attackCoefficient, releaseCoefficient, makeupTarget },
                         blockPeak0, blockPeak1, blockKeyPeak);
        numSamples = 0; // (the readings below)
    }

    // The clean character on a plain key goes through in one loop a chunk.
#if defined(__SSE4_1__)
    const bool cleanPlain = plainKey && character == clean;
    brukel::CleanPass pass {};
    if (cleanPlain)
    {
        pass.threshold = T;
        pass.half = W * 0.5f;
        pass.slope = 1.0f / R - 1.0f;
        pass.kneeScale = W > 0.0f ? 1.0f / (2.0f * W) : 0.0f;
        pass.attackKeep = 1.0f - attackCoefficient;
        pass.attackCoefficient = attackCoefficient;
        pass.releaseKeep = 1.0f - releaseCoefficient;
        pass.releaseCoefficient = releaseCoefficient;
    }
    // A key under the knee makes the curve's target this; where one more
    // sample of it leaves the gain as it is, the gain rests there and the key
    // can be judged by its linear level alone: below `quietLevel` (a hundredth
    // of a dB under the knee, a hundred times the fast logarithm's error) the
    // level in dB is surely under the knee too.
    const float quietTarget = std::min (pass.slope * 0.0f, 0.0f);
    if (cleanPlain && (T != quiet.threshold || pass.half != quiet.half))
        quiet = { T, pass.half, T - pass.half > -119.0f ? (float) std::pow (10.0, ((double) T - (double) pass.half - 0.01) / 20.0) : 0.0f };
    const float quietLevel = cleanPlain ? quiet.level : 0.0f;
#else
    constexpr bool cleanPass = false;
#endif

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        // This chunk's largest key level (plain key only) and smallest gain,
        // where they are known without a pass of their own; -1 / +1 otherwise.
        float chunkKeyPeak = -1.0f, chunkMinGainDb = 1.0f;
        const float* x0s = in0 + start;
        const float* x1s = (in1 != nullptr ? in1 : in0) + start;
        const bool steadyAudio = makeupSteady && ! mixSmoothed.isSmoothing() && ! s.listen && (character == clean || character == opto);
        bool audioDone = false;

#if defined(__SSE4_1__)
        // (A short chunk costs the one loop more to set up than it saves.)
        const bool cleanPass = cleanPlain && n >= 32;
        if (cleanPass)
        {
            const float rested = gainDb > quietTarget ? pass.attackKeep * quietTarget + pass.attackCoefficient * gainDb
                                                      : pass.releaseKeep * quietTarget + pass.releaseCoefficient * gainDb;
            pass.quietLevel = std::memcmp (&rested, &gainDb, sizeof (float)) == 0 ? quietLevel : 0.0f;
            pass.x0 = x0s;
            pass.x1 = x1s;
            pass.y0 = in0 + start;
            pass.y1 = in1 != nullptr ? in1 + start : nullptr;
            pass.n = n;
            pass.audio = steadyAudio;
            pass.makeup = makeupGain;
            pass.mix = mixSmoothed.getTargetValue();
            pass.louder = louder.data();
            pass.gainDbs = gainDbs.data();
            pass.gains = gains.data();
            pass.gainDb = gainDb;
            brukel::runCleanPass (pass);
            gainDb = pass.gainDb;
            blockPeak0 = std::max (blockPeak0, pass.peak0);
            blockPeak1 = std::max (blockPeak1, in1 != nullptr ? pass.peak1 : pass.peak0);
            chunkKeyPeak = std::max (pass.peak0, pass.peak1);
            blockKeyPeak = std::max (blockKeyPeak, chunkKeyPeak);
            chunkMinGainDb = pass.minGainDb;
            audioDone = steadyAudio;
        }
        else
#endif
        if (plainKey)
        {
            for (int i = 0; i < n; ++i)
                louder[(size_t) i] = std::max (std::abs (x0s[i]), std::abs (x1s[i]));
            const float peak0 = peakOf (x0s, n);
            const float peak1 = in1 != nullptr ? peakOf (x1s, n) : peak0;
            blockPeak0 = std::max (blockPeak0, peak0);
            blockPeak1 = std::max (blockPeak1, peak1);
            // The largest of `louder` without a pass over it: the larger
            // channel's peak is the same value.
            chunkKeyPeak = std::max (peak0, peak1);
            blockKeyPeak = std::max (blockKeyPeak, chunkKeyPeak);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float x0 = x0s[i], x1 = x1s[i];
                blockPeak0 = std::max (blockPeak0, std::abs (x0));
                blockPeak1 = std::max (blockPeak1, std::abs (x1));

                float k0 = useKey ? key0[start + i] : x0;
                float k1 = useKey ? key1[start + i] : x1;
                if (hpfOn)
                {
                    k0 = keyHighPass[1].processSample (keyHighPass[0].processSample (k0));
                    k1 = keyHighPass[3].processSample (keyHighPass[2].processSample (k1));
                }
                keys0[(size_t) i] = k0;
                keys1[(size_t) i] = k1;

                float d0 = k0, d1 = k1;
                if (feedback)
                {
                    d0 = feedbackLevel;
                    d1 = 0.0f;
                }

                const float v = std::max (std::abs (d0), std::abs (d1));
                blockKeyPeak = std::max (blockKeyPeak, v);

                float level = v;
                if (s.rmsDetection)
                {
                    rmsMeanSquare = (1.0f - rmsCoefficient) * v * v + rmsCoefficient * rmsMeanSquare;
                    // Scaled so a sine reads its peak in both detection modes.
                    level = std::max (0.5f * v, std::sqrt (2.0f * rmsMeanSquare));
                }
                levelDbs[(size_t) i] = level;
            }
        }
        // What the key path heard, for listening: the signal itself when plain.
        const float* heard0 = plainKey ? x0s : keys0.data();
        const float* heard1 = plainKey ? x1s : keys1.data();

        if (! cleanPass)
        {
            // A loop of its own, which the compiler vectorises.
            const float* linear = plainKey ? louder.data() : levelDbs.data();
            for (int i = 0; i < n; ++i)
                levelDbs[(size_t) i] = levelDecibels (linear[i]);

            if (feedback)
            {
                const float e = levelDbs[0] - T;
                float z = std::max (e, 0.0f);
                if (W > 0.0f && std::abs (e) <= W * 0.5f)
                    z = (e + W * 0.5f) * (e + W * 0.5f) / (2.0f * W);
                targetDbs[0] = -(R - 1.0f) * z;
            }
            else if (character == variMu)
            {
                int i = 0;
                for (; i + 8 <= n; i += 8)
                    variMuTargets (levelDbs.data() + i, targetDbs.data() + i, T, R, W);
                for (; i < n; ++i)
                    targetDbs[(size_t) i] = std::min (transferCurve (levelDbs[(size_t) i], T, R, W, character) - levelDbs[(size_t) i], 0.0f);
            }
            else
            {
                // The soft-knee curve as a gain, by selects: on noise the level
                // crosses the knee at random and branches would be mispredicted.
                const float w = character == opto ? std::max (W, 8.0f) : W;
                const float half = w * 0.5f, slope = 1.0f / R - 1.0f, kneeScale = w > 0.0f ? 1.0f / (2.0f * w) : 0.0f;
                for (int i = 0; i < n; ++i)
                {
                    const float d = levelDbs[(size_t) i] - T, e = d + half;
                    const float inKnee = e * e * kneeScale;
                    const float kneeOrBelow = d >= -half ? inKnee : 0.0f;
                    const float over = d > half ? d : kneeOrBelow;
                    targetDbs[(size_t) i] = std::min (slope * over, 0.0f);
                }
            }

            if (character != opto)
            {
                // The one loop that carries a sample's result to the next: both
                // candidates are worked out and one is kept, without a branch (on
                // noise the gain falls and recovers at random), and the gain stays
                // in a register rather than in the object.
                const float attackKeep = 1.0f - attackCoefficient, releaseKeep = 1.0f - releaseCoefficient;
    #if defined(__SSE2__)
                // By a mask in a vector register: the compiler turns a plain select
                // back into a branch, and a scalar put into a register for a mask
                // costs a shuffle on every sample.
                const __m128 ak = _mm_set_ss (attackKeep), ac = _mm_set_ss (attackCoefficient);
                const __m128 rk = _mm_set_ss (releaseKeep), rc = _mm_set_ss (releaseCoefficient);
                __m128 g = _mm_set_ss (gainDb);
                // The chunk's smallest gain on the side: a chain of its own, off
                // the gain's.
                __m128 least = _mm_set_ss (0.0f);
                for (int i = 0; i < n; ++i)
                {
                    const __m128 t = _mm_load_ss (targetDbs.data() + i);
                    const __m128 attacked = _mm_add_ss (_mm_mul_ss (ak, t), _mm_mul_ss (ac, g));
                    const __m128 released = _mm_add_ss (_mm_mul_ss (rk, t), _mm_mul_ss (rc, g));
                    const __m128 falling = _mm_cmpgt_ss (g, t);
     #if defined(__SSE4_1__)
                    g = _mm_blendv_ps (released, attacked, falling);
     #else
                    g = _mm_or_ps (_mm_and_ps (falling, attacked), _mm_andnot_ps (falling, released));
     #endif
                    _mm_store_ss (gainDbs.data() + i, g);
                    least = _mm_min_ss (least, g);
                }
                gainDb = _mm_cvtss_f32 (g);
                chunkMinGainDb = _mm_cvtss_f32 (least);
    #else
                float g = gainDb;
                for (int i = 0; i < n; ++i)
                {
                    const float targetDb = targetDbs[(size_t) i];
                    const float attacked = attackKeep * targetDb + attackCoefficient * g;
                    const float released = releaseKeep * targetDb + releaseCoefficient * g;
                    g = g > targetDb ? attacked : released;
                    gainDbs[(size_t) i] = g;
                }
                gainDb = g;
    #endif
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    const float targetDb = targetDbs[(size_t) i];
                    float coefficient = gainDb > targetDb ? attackCoefficient : releaseCoefficient;
                    if (! (gainDb > targetDb))
                    {
                        // Programme-dependent release: long, heavy reduction slows it down, but
                        // the first part of a large release is fast.
                        const float rate = gainDb < -1.0f ? 2.0e-5f : 4.0e-6f;
                        optoMemory += (std::min (-gainDb / 12.0f, 1.0f) - optoMemory) * rate * optoRateScale;
                        float r = releaseMs * (1.0f + 4.0f * optoMemory);
                        if (targetDb - gainDb > 3.0f)
                            r *= 0.35f;
                        coefficient = onePoleCoefficient (r, sampleRate);
                    }
                    gainDb = (1.0f - coefficient) * targetDb + coefficient * gainDb;
                    gainDbs[(size_t) i] = gainDb;
                }
            }

            for (int i = 0; i < n; ++i)
                gains[(size_t) i] = gainOfDecibels (gainDbs[(size_t) i]);
        }

        if (steadyAudio)
        {
            // The history first, while the block still holds the input: it
            // takes the chunk in runs up to each of its points.
            if (! plainKey && readingsShown)
                for (int i = 0; i < n; ++i)
                    louder[(size_t) i] = std::max (std::abs (x0s[i]), std::abs (x1s[i]));
            for (int i = 0; readingsShown && i < n;)
            {
                const int run = std::min (n - i, std::max (1, samplesPerHistoryPoint - historyCounter));
                const bool whole = run == n;
                historyInputPeak = std::max (historyInputPeak, whole && chunkKeyPeak >= 0.0f ? chunkKeyPeak
                                                                   : juce::FloatVectorOperations::findMaximum (louder.data() + i, run));
                // (The history's minimum starts at 0 dB, so a chunk's minimum taken from 0 is the same.)
                historyMinGainDb = std::min (historyMinGainDb, whole && chunkMinGainDb <= 0.0f ? chunkMinGainDb
                                                                   : juce::FloatVectorOperations::findMinimum (gainDbs.data() + i, run));
                historyCounter += run;
                i += run;
                if (historyCounter >= samplesPerHistoryPoint)
                    writeHistoryPoint();
            }

            if (audioDone)
                continue;

            // Makeup and mix hold still and the character adds no colour: the
            // audio is a gain per sample, channel by channel.
            const float m = makeupGain, p = mixSmoothed.getTargetValue();
            float* out0 = in0 + start;
            for (int i = 0; i < n; ++i)
            {
                const float x = out0[i];
                out0[i] = (m * (gains[(size_t) i] * x) - x) * p + x;
            }
            if (in1 != nullptr)
            {
                float* out1 = in1 + start;
                for (int i = 0; i < n; ++i)
                {
                    const float x = out1[i];
                    out1[i] = (m * (gains[(size_t) i] * x) - x) * p + x;
                }
            }
            continue;
        }

        for (int i = 0; i < n; ++i)
        {
            const float x0 = x0s[i], x1 = x1s[i];
            const float g = gains[(size_t) i], sampleGainDb = gainDbs[(size_t) i];
            // The makeup glides to its target and then stays (a step that
            // leaves it where it was leaves it there for good while the
            // target holds): from then on neither the glide nor its gain is
            // worked out again.
            if (! makeupSteady)
            {
                const float before = makeupDbSmoothed;
                makeupDbSmoothed += (makeupTarget - makeupDbSmoothed) * 0.0015f;
                makeupSteady = makeupDbSmoothed == before;
                if (makeupDbSmoothed != makeupGainDb)
                {
                    makeupGainDb = makeupDbSmoothed;
                    makeupGain = gainFromDecibels (makeupDbSmoothed);
                }
            }
            const float m = makeupGain;

            float w0 = g * x0, w1 = g * x1;
            if (character == fet)
            {
                // One division for both channels, off the chain each waits on.
                const float drive = 1.0f + 2.5f * juce::jlimit (0.0f, 1.0f, -sampleGainDb / 20.0f), undrive = 1.0f / drive;
                auto colour = [drive, undrive] (float w) {
                    const float u = drive * w;
                    // The fast tanh: FET runs it twice a sample, one sample at a time.
                    return tolva::fast::tanh (u + 0.08f * u * u) * undrive;
                };
                w0 = colour (w0);
                w1 = colour (w1);
                feedbackLevel = std::max (std::abs (w0), std::abs (w1));
            }
            else if (character == variMu)
            {
                w0 = w0 + 0.04f * w0 * w0 - 0.02f * w0 * w0 * w0;
                w1 = w1 + 0.04f * w1 * w1 - 0.02f * w1 * w1 * w1;
            }

            const float p = mixSmoothed.getNextValue();
            float y0 = (m * w0 - x0) * p + x0;
            float y1 = (m * w1 - x1) * p + x1;

            if (s.listen)
            {
                y0 = feedback ? x0 : heard0[i];
                y1 = feedback ? x1 : heard1[i];
            }

            in0[start + i] = y0;
            if (in1 != nullptr)
                in1[start + i] = y1;

            if (readingsShown)
            {
                historyInputPeak = std::max (historyInputPeak, std::max (std::abs (x0), std::abs (x1)));
                historyMinGainDb = std::min (historyMinGainDb, sampleGainDb);
                if (++historyCounter >= samplesPerHistoryPoint)
                    writeHistoryPoint();
            }
        }
    }

    if (! readingsShown)
        return;
    if (blockPeak0 > readings.inputPeakLeft.load())
        readings.inputPeakLeft.store (blockPeak0);
    if (blockPeak1 > readings.inputPeakRight.load())
        readings.inputPeakRight.store (blockPeak1);
    readings.keyLevelDb.store (decibels (blockKeyPeak, -100.0f));
}
