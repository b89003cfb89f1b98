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
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int n = std::min (blockLength, numSamples - start);
        if (truePeak)
        {
            detectors[0].processBlock (x0 + start, peaks0.data(), n);
            detectors[1].processBlock (x1 + start, peaks1.data(), n);
            for (int i = 0; i < n; ++i)
                peaks0[(size_t) i] = std::max (peaks0[(size_t) i], peaks1[(size_t) i]);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                detectors[0].push (x0[start + i]);
                detectors[1].push (x1[start + i]);
                peaks0[(size_t) i] = std::max (detectors[0].delayedSampleMagnitude(), detectors[1].delayedSampleMagnitude());
            }
        }
        for (int i = 0; i < n; ++i)
            frames[start + i] = gainPath (peaks0[(size_t) i], x0[start + i], x1[start + i], threshold, ceiling);
    }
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
    const float average = (float) (averageSum / lookAhead);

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
