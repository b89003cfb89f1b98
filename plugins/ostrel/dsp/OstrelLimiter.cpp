#include "plugins/ostrel/dsp/OstrelLimiter.h"

#include "plugins/common/FastMath.h"

#include <algorithm>
#include <cmath>

void OstrelLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxLookAhead = std::max (2, (int) std::lround (0.005 * sampleRate));
    delayLength = maxLookAhead + TruePeakDetector::delay + peakReach;

    for (auto& line : audioDelay)
        line.assign ((size_t) delayLength + 1, 0.0f);
    audioDelayPos = 0;

    queueGains.assign ((size_t) (maxLookAhead + 2 * peakReach + 2), 1.0f);
    queueSamples.assign ((size_t) (maxLookAhead + 2 * peakReach + 2), 0);
    queueHead = queueCount = 0;
    averageRing.assign ((size_t) maxLookAhead + 1, 1.0f);
    gainDelay.assign ((size_t) maxLookAhead + 2, 1.0f);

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

    releaseCoefficient = (float) std::exp (-1.0 / ((double) releasePercent * mode.releaseBaseMs * 0.01 * 0.001 * sampleRate));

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
    std::fill (averageRing.begin(), averageRing.end(), held);
    averagePos = 0;
    averageSum = (double) held * lookAhead;
    std::fill (gainDelay.begin(), gainDelay.end(), held);
    gainDelayPos = 0;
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

void OstrelLimiter::gainPathBlock (const float* x0, const float* x1, int n, float threshold, float ceiling, Block& out) noexcept
{
    // gainPath's steps for a run of frames, in two passes. The first carries
    // the serial states (the window's minimum, the release) frame by frame;
    // the second the running mean, the delays and the clip. Within a pass the
    // chains each frame waits on (the queue, the release's product and
    // minimum; the mean's sum) overlap with the rest of the frame's work
    // instead of running one after the other. Every frame gets the very
    // operations gainPath gives it, in the same order, so the output is the
    // same to the bit.
    float* const row = stage.data();

    // 2 to 5. The gains that bring the peaks to the threshold, their sliding
    //    minimum, the minimum in dB (converted only when it changes, as in
    //    gainPath) and the release.
    {
        const std::int64_t window = lookAhead + 2 * peakReach;
        const int queueSize = (int) queueGains.size();
        float* const gains = queueGains.data();
        std::int64_t* const samples = queueSamples.data();
        int head = queueHead, count = queueCount;
        std::int64_t counter = sampleCounter;
        float windowMin = lastWindowMin, minDb = lastMinDb;
        float envelope = releaseEnvelopeDb;
        const float coefficient = releaseCoefficient;
        for (int i = 0; i < n; ++i, ++counter)
        {
            const float p = peaks0[(size_t) i];
            int last = head + count - 1;
            last -= last >= queueSize ? queueSize : 0;
            if (p <= threshold && count > 0 && gains[last] == 1.0f)
            {
                // Most frames want no reduction. The queue rises strictly
                // from its head, and no gain is above 1, so a unity entry
                // can only be the last one: the new frame takes its place.
                samples[last] = counter;
            }
            else
            {
                const float target = p > threshold ? threshold / p : 1.0f;
                while (count > 0 && gains[last] >= target)
                {
                    --count;
                    last = last == 0 ? queueSize - 1 : last - 1;
                }
                int tail = head + count;
                tail -= tail >= queueSize ? queueSize : 0;
                gains[tail] = target;
                samples[tail] = counter;
                ++count;
            }
            while (count > 0 && samples[head] <= counter - window)
            {
                head = head + 1 >= queueSize ? 0 : head + 1;
                --count;
            }
            const float m = gains[head];
            if (m != windowMin)
            {
                windowMin = m;
                minDb = m >= 1.0e-6f ? std::max (tolva::fast::decibels (m), -120.0f) : -120.0f;
            }
            envelope = std::min (coefficient * envelope, minDb);
            row[i] = envelope;
        }
        queueHead = head;
        queueCount = count;
        lastWindowMin = windowMin;
        lastMinDb = minDb;
        releaseEnvelopeDb = envelope;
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

    // 6 to 9. The running mean over the window, the gain and the audio
    //    through their delays, the gain applied, then the clip.
    {
        double sum = averageSum;
        int pos = averagePos;
        float* const ring = averageRing.data();
        const double inverse = inverseLookAhead;
        const int gainLength = maxLookAhead - lookAhead + 2;
        float* const gainRing = gainDelay.data();
        int gainPos = gainDelayPos;
        const int audioLength = delayLength + 1;
        float* const ring0 = audioDelay[0].data();
        float* const ring1 = audioDelay[1].data();
        int audioPos = audioDelayPos;
        for (int i = 0; i < n; ++i)
        {
            const float a = row[i];
            sum += (double) a - (double) ring[pos];
            ring[pos] = a;
            pos = pos + 1 >= lookAhead ? 0 : pos + 1;

            gainRing[gainPos] = (float) (sum * inverse);
            gainPos = gainPos + 1 >= gainLength ? 0 : gainPos + 1;
            const float g = gainRing[gainPos];

            ring0[audioPos] = x0[i];
            ring1[audioPos] = x1[i];
            audioPos = audioPos + 1 >= audioLength ? 0 : audioPos + 1;
            const float d0 = ring0[audioPos], d1 = ring1[audioPos];

            out.gain[(size_t) i] = g;
            out.delayed0[(size_t) i] = d0;
            out.delayed1[(size_t) i] = d1;
            out.out0[(size_t) i] = std::clamp (d0 * g, -ceiling, ceiling);
            out.out1[(size_t) i] = std::clamp (d1 * g, -ceiling, ceiling);
        }
        averageSum = sum;
        averagePos = pos;
        gainDelayPos = gainPos;
        audioDelayPos = audioPos;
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
        lastMinDb = windowMin >= 1.0e-6f ? std::max (tolva::fast::decibels (windowMin), -120.0f) : -120.0f;
    }
    releaseEnvelopeDb = std::min (releaseCoefficient * releaseEnvelopeDb, lastMinDb);
    if (releaseEnvelopeDb != lastEnvelopeDb)
    {
        lastEnvelopeDb = releaseEnvelopeDb;
        lastEnvelopeGain = releaseEnvelopeDb > -100.0f ? tolva::fast::gainFromDecibels (releaseEnvelopeDb) : 0.0f;
    }
    const float a = lastEnvelopeGain;

    // 6. Ramp in over the window (running sum, never recomputed).
    averageSum += (double) a - (double) averageRing[(size_t) averagePos];
    averageRing[(size_t) averagePos] = a;
    if (++averagePos >= lookAhead)
        averagePos = 0;
    // By the window's reciprocal: a division each sample cost a fifth of the
    // gain path, and the two differ by a rounding step of a double.
    const float average = (float) (averageSum * inverseLookAhead);

    // 7. Delay the gain by what the window does not already cover.
    const int gainDelayLength = maxLookAhead - lookAhead + 2;
    gainDelay[(size_t) gainDelayPos] = average;
    if (++gainDelayPos >= gainDelayLength)
        gainDelayPos = 0;
    const float gain = gainDelay[(size_t) gainDelayPos];

    // 8. The audio, delayed by the latency.
    const int audioLength = delayLength + 1;
    audioDelay[0][(size_t) audioDelayPos] = x0;
    audioDelay[1][(size_t) audioDelayPos] = x1;
    if (++audioDelayPos >= audioLength)
        audioDelayPos = 0;
    const float d0 = audioDelay[0][(size_t) audioDelayPos];
    const float d1 = audioDelay[1][(size_t) audioDelayPos];

    ++sampleCounter;

    // 9. Gain, then the clip at the full ceiling.
    return { std::clamp (d0 * gain, -ceiling, ceiling), std::clamp (d1 * gain, -ceiling, ceiling), d0, d1, gain };
}
