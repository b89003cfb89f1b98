#include "plugins/ostrel/dsp/OstrelLimiter.h"

#include "plugins/common/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// The window's minimum in dB. Out of line: inlined, the compiler turned the
// rare conversion into one worked out every frame and chosen afterwards.
[[gnu::noinline]] float minimumInDecibels (float m) noexcept
{
    return m >= 1.0e-6f ? std::max (tolva::fast::decibels (m), -120.0f) : -120.0f;
}
} // namespace

void OstrelLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxLookAhead = std::max (2, (int) std::lround (0.005 * sampleRate));
    delayLength = maxLookAhead + TruePeakDetector::delay + peakReach;

    for (auto& line : audioDelay)
    {
        line.allocate (delayLength);
        line.reset (delayLength, 0.0f);
    }

    queueGains.assign ((size_t) (maxLookAhead + 2 * peakReach + 2), 1.0f);
    queueSamples.assign ((size_t) (maxLookAhead + 2 * peakReach + 2), 0);
    queueHead = queueCount = 0;
    // The window is at most maxLookAhead, and so is the gain's delay.
    lookAhead = std::min (lookAhead, maxLookAhead);
    segmentTargets.assign ((size_t) (maxLookAhead + 2 * peakReach), 1.0f);
    suffixMinima.assign ((size_t) (maxLookAhead + 2 * peakReach + 1), 1.0f);
    restartWindowMinima();
    averageDelay.allocate (maxLookAhead);
    averageDelay.reset (lookAhead, 1.0f);
    gainDelay.allocate (maxLookAhead);
    gainDelay.reset (maxLookAhead - lookAhead + 1, 1.0f);

    for (auto& d : detectors)
        d.prepare (sampleRate);

    releaseEnvelopeDb = 0.0f;
    sampleCounter = 0;
    currentMode = -1;
}

void OstrelLimiter::update (int modeIndex, float releasePercent) noexcept
{
    modeIndex = std::clamp (modeIndex, 0, (int) modes.size() - 1);
    const auto& mode = modes[(size_t) modeIndex];

    // Worked out again only when the setting or the mode moves (prepare
    // forgets the mode, so a new rate does too): an exponential every block
    // was a tenth of the limiter's own cost at 64-sample blocks.
    if (modeIndex != currentMode || releasePercent != coefficientRelease)
    {
        coefficientRelease = releasePercent;
        releaseCoefficient = (float) std::exp (-1.0 / ((double) releasePercent * mode.releaseBaseMs * 0.01 * 0.001 * sampleRate));
    }

    if (modeIndex != currentMode)
    {
        currentMode = modeIndex;
        const int l = (int) std::lround (mode.lookAheadMs * 0.001 * sampleRate);
        lookAhead = l < 1 ? 1 : std::min (l, maxLookAhead);
        inverseLookAhead = 1.0 / lookAhead;
        restartGainPath();
    }
}

float OstrelLimiter::thresholdFor (float ceiling, bool truePeak) const noexcept
{
    if (! truePeak)
        return ceiling;
    const auto& mode = modes[(size_t) std::max (0, currentMode)];
    return ceiling * std::pow (10.0f, -mode.truePeakMarginDb / 20.0f);
}

void OstrelLimiter::restartGainPath() noexcept
{
    // The new window length needs fresh rings. They restart at the gain the
    // release envelope holds now rather than at unity: the audio already in the
    // delay line was measured against that gain, and a jump to 1 would let
    // several milliseconds of loud material hit the clip.
    const float held = releaseEnvelopeDb > -100.0f ? std::pow (10.0f, releaseEnvelopeDb / 20.0f) : 0.0f;

    queueHead = queueCount = 0;
    restartWindowMinima();
    averageDelay.reset (lookAhead, held);
    averageSum = (double) held * lookAhead;
    gainDelay.reset (maxLookAhead - lookAhead + 1, held);
}

void OstrelLimiter::restartWindowMinima() noexcept
{
    // The window before the first frame holds unity: as far as the minimum
    // goes, the frames before the restart are forgotten.
    const int window = lookAhead + 2 * peakReach;
    std::fill (suffixMinima.begin(), suffixMinima.begin() + window + 1, 1.0f);
    segmentPos = 0;
    segmentMin = 1.0f;
}

void OstrelLimiter::Delay::reset (int newLength, float value) noexcept
{
    length = std::clamp (newLength, 1, (int) line.size() / 2);
    pos = 0;
    std::fill (line.begin(), line.begin() + 2 * length, value);
}

void OstrelLimiter::Delay::run (const float* in, float* out, int n) noexcept
{
    // The first `length` outputs are the line's samples, oldest first; the
    // rest are the run's own, `length` back.
    const float* const oldest = line.data() + pos;
    const int fromLine = std::min (n, length);
    std::copy (oldest, oldest + fromLine, out);
    if (n > length)
        std::copy (in, in + (n - length), out + length);

    float* const first = line.data();
    float* const second = first + length;
    if (n >= length)
    {
        // The line restarts at slot 0 with the run's last samples.
        std::copy (in + n - length, in + n, first);
        std::copy (in + n - length, in + n, second);
        pos = 0;
        return;
    }
    const int upToEnd = std::min (n, length - pos);
    std::copy (in, in + upToEnd, first + pos);
    std::copy (in, in + upToEnd, second + pos);
    std::copy (in + upToEnd, in + n, first);
    std::copy (in + upToEnd, in + n, second);
    pos += n;
    pos -= pos >= length ? length : 0;
}

OstrelLimiter::Frame OstrelLimiter::process (float x0, float x1, float threshold, float ceiling, bool truePeak) noexcept
{
    // 1. Detection, with the detector's lag in both settings. Sample peaks need
    //    only the detectors' history, which both keep, so switching to true
    //    peaks finds them ready.
    float p;
    if (truePeak)
        p = std::max (detectors[0].process (x0), detectors[1].process (x1));
    else
    {
        detectors[0].push (x0);
        detectors[1].push (x1);
        p = std::max (detectors[0].delayedSampleMagnitude(), detectors[1].delayedSampleMagnitude());
    }

    return gainPath (p, x0, x1, threshold, ceiling);
}

void OstrelLimiter::processBlock (const float* x0, const float* x1, int numSamples, float threshold, float ceiling,
                                  bool truePeak, Frame* frames) noexcept
{
    Block rows;
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int n = std::min (blockLength, numSamples - start);
        processBlock (x0 + start, x1 + start, n, threshold, ceiling, truePeak, rows);
        for (int i = 0; i < n; ++i)
            frames[start + i] = { rows.out0[(size_t) i], rows.out1[(size_t) i], rows.delayed0[(size_t) i],
                                  rows.delayed1[(size_t) i], rows.gain[(size_t) i] };
    }
}

void OstrelLimiter::processBlock (const float* x0, const float* x1, int numSamples, float threshold, float ceiling,
                                  bool truePeak, Block& out) noexcept
{
    const int n = std::min (numSamples, blockLength);
    if (n <= 0)
        return;
    if (truePeak)
    {
        detectors[0].processBlock (x0, peaks0.data(), n);
        detectors[1].processBlock (x1, peaks1.data(), n);
    }
    else
    {
        detectors[0].pushBlock (x0, peaks0.data(), n);
        detectors[1].pushBlock (x1, peaks1.data(), n);
    }
    for (int i = 0; i < n; ++i)
        peaks0[(size_t) i] = std::max (peaks0[(size_t) i], peaks1[(size_t) i]);
    gainPathBlock (x0, x1, n, threshold, ceiling, out);
}

void OstrelLimiter::windowMinimaBlock (const float* targets, float* mins, int n) noexcept
{
    // A frame's window is the previous segment from the frame's place in it
    // on (the segment's minima from each place to its end) and the current
    // one up to the frame (the running minimum): two loads and two minima a
    // frame, where a monotonic queue takes a branch on the signal every frame
    // and a loop of pops. A minimum is exact in any order, so the result is
    // the queue's to the bit.
    const int window = lookAhead + 2 * peakReach;
    float* const segment = segmentTargets.data();
    float* const suffix = suffixMinima.data();
    int pos = segmentPos;
    float running = segmentMin;
    for (int start = 0; start < n;)
    {
        const int r = std::min (n - start, window - pos);
        const float* const t = targets + start;
        const float* const previous = suffix + pos + 1; // ends in the unity past the last place
        float* const m = mins + start;
        std::copy (t, t + r, segment + pos);
        for (int i = 0; i < r; ++i)
        {
            running = std::min (running, t[i]);
            m[i] = running;
        }
        for (int i = 0; i < r; ++i)
            m[i] = std::min (m[i], previous[i]);
        start += r;
        pos += r;
        if (pos == window)
        {
            // The segment is whole: its minima from each place on serve the next.
            float from = 1.0f;
            for (int i = window - 1; i >= 0; --i)
            {
                from = std::min (from, segment[i]);
                suffix[i] = from;
            }
            pos = 0;
            running = 1.0f;
        }
    }
    segmentPos = pos;
    segmentMin = running;
}

void OstrelLimiter::gainPathBlock (const float* x0, const float* x1, int n, float threshold, float ceiling, Block& out) noexcept
{
    // gainPath's steps for a run of frames, each a pass of its own: the
    // targets, their window's minimum and the conversions to and from dB are
    // loops the compiler vectorises, the release is the one chain left that
    // waits on itself, the mean's sum a pass over the gains and those
    // `lookAhead` frames back, which its delay hands over as a run, as the
    // gain's and the audio's delays do. Every frame gets the values gainPath
    // gives it, so the output is the same to the bit.
    float* const row = stage.data();

    // 2. The gains that bring the peaks to the threshold (peaks1 is free now).
    float* const targets = peaks1.data();
    for (int i = 0; i < n; ++i)
    {
        const float p = peaks0[(size_t) i];
        targets[i] = p > threshold ? threshold / p : 1.0f;
    }

    // 3. Their sliding minimum.
    windowMinimaBlock (targets, row, n);

    // 4, 5. The minimum in dB (converted only when it changes, as in
    //    gainPath: under one frame in a hundred on loud material) and the
    //    release, envelope = min (c * envelope, minDb) each frame. A product
    //    and a minimum a frame, each waiting on the last, are the one chain
    //    here; the minimum leaves it. The product rounds monotonically (c is
    //    positive) and never falls under a minDb (c < 1 and minDb <= 0), so
    //    while minDb holds, min (c * min (x, minDb), minDb) is
    //    min (c * x, minDb): the envelope is the minimum of minDb and of
    //    `released`, which is only multiplied by c. Where minDb changes,
    //    `released` takes the envelope itself back, so every frame has the
    //    envelope of the frame-by-frame recursion to the bit.
    {
        float windowMin = lastWindowMin, minDb = lastMinDb;
        float released = releaseEnvelopeDb;
        const float coefficient = releaseCoefficient;
        for (int i = 0; i < n; ++i)
        {
            const float m = row[i];
            if (m != windowMin)
            {
                released = std::min (released, minDb);
                windowMin = m;
                minDb = minimumInDecibels (m);
            }
            released = coefficient * released;
            row[i] = std::min (released, minDb);
        }
        lastWindowMin = windowMin;
        lastMinDb = minDb;
        releaseEnvelopeDb = row[n - 1];
    }
    for (int i = 0; i < n; ++i)
    {
        // Converted whatever the level (the envelope never falls under
        // -120 dB), then kept or zeroed by a product (the gain is positive
        // and finite: times 1 it stays, times 0 it is 0), so the loop
        // vectorises as a choice would not.
        const float envelope = row[i], gain = tolva::fast::gainFromDecibels (envelope);
        row[i] = gain * (float) (envelope > -100.0f);
    }
    lastEnvelopeDb = releaseEnvelopeDb;
    lastEnvelopeGain = row[n - 1];

    // 6. The running mean over the window: the sum takes each gain in and
    //    the one `lookAhead` frames back out.
    {
        averageDelay.run (row, older.data(), n);
        float* const mean = older.data();
        double sum = averageSum;
        const double inverse = inverseLookAhead;
        for (int i = 0; i < n; ++i)
        {
            sum += (double) row[i] - (double) mean[i];
            mean[i] = (float) (sum * inverse);
        }
        averageSum = sum;
    }

    // 7, 8. The gain and the audio through their delays, by whole runs.
    gainDelay.run (older.data(), out.gain.data(), n);
    audioDelay[0].run (x0, out.delayed0.data(), n);
    audioDelay[1].run (x1, out.delayed1.data(), n);

    // 9. The gain, then the clip.
    for (int i = 0; i < n; ++i)
    {
        const float g = out.gain[(size_t) i];
        out.out0[(size_t) i] = std::clamp (out.delayed0[(size_t) i] * g, -ceiling, ceiling);
        out.out1[(size_t) i] = std::clamp (out.delayed1[(size_t) i] * g, -ceiling, ceiling);
    }
    sampleCounter += n;
}

OstrelLimiter::Frame OstrelLimiter::gainPath (float p, float x0, float x1, float threshold, float ceiling) noexcept
{
    // 2. The gain that brings this peak to the threshold.
    const float target = p > threshold ? threshold / p : 1.0f;

    // 3. Sliding minimum over the look-ahead window, widened by the peak reach
    //    on both sides so the gain is already down, and stays down, over the
    //    samples that make up an inter-sample peak. The queue holds at most
    //    the window, so its slots wrap without ever filling.
    const int window = lookAhead + 2 * peakReach;
    const int queueSize = (int) queueGains.size();
    const auto wrap = [queueSize] (int i) { return i >= queueSize ? i - queueSize : i; };
    while (queueCount > 0 && queueGains[(size_t) wrap (queueHead + queueCount - 1)] >= target)
        --queueCount;
    const int tail = wrap (queueHead + queueCount);
    queueGains[(size_t) tail] = target;
    queueSamples[(size_t) tail] = sampleCounter;
    ++queueCount;
    while (queueCount > 0 && queueSamples[(size_t) queueHead] <= sampleCounter - window)
    {
        queueHead = wrap (queueHead + 1);
        --queueCount;
    }
    const float windowMin = queueGains[(size_t) queueHead];

    // 4, 5. Deeper reductions at once, recovery by the release time (in dB, by
    //    conversions within a float's resolution of the library's).
    //    The window's minimum and the envelope often hold for many samples:
    //    each is converted only when it changes.
    if (windowMin != lastWindowMin)
    {
        lastWindowMin = windowMin;
        lastMinDb = minimumInDecibels (windowMin);
    }
    releaseEnvelopeDb = std::min (releaseCoefficient * releaseEnvelopeDb, lastMinDb);
    if (releaseEnvelopeDb != lastEnvelopeDb)
    {
        lastEnvelopeDb = releaseEnvelopeDb;
        lastEnvelopeGain = releaseEnvelopeDb > -100.0f ? tolva::fast::gainFromDecibels (releaseEnvelopeDb) : 0.0f;
    }
    const float a = lastEnvelopeGain;

    // 6. Ramp in over the window (running sum, never recomputed).
    averageSum += (double) a - (double) averageDelay.step (a);
    // By the window's reciprocal: a division each sample cost a fifth of the
    // gain path, and the two differ by a rounding step of a double.
    const float average = (float) (averageSum * inverseLookAhead);

    // 7. Delay the gain by what the window does not already cover.
    const float gain = gainDelay.step (average);

    // 8. The audio, delayed by the latency.
    const float d0 = audioDelay[0].step (x0);
    const float d1 = audioDelay[1].step (x1);

    ++sampleCounter;

    // 9. Gain, then the clip at the full ceiling.
    return { std::clamp (d0 * gain, -ceiling, ceiling), std::clamp (d1 * gain, -ceiling, ceiling), d0, d1, gain };
}
