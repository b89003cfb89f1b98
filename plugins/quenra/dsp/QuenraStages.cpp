#include "plugins/quenra/dsp/QuenraStages.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.283185307179586f;

// The periodic square-root Hann window: on both sides of a transform with a
// hop of a quarter frame, its squares overlap-add to 2.
std::vector<float> sqrtHann (int size)
{
    std::vector<float> w ((size_t) size);
    for (int i = 0; i < size; ++i)
        w[(size_t) i] = std::sqrt (0.5f - 0.5f * std::cos (twoPi * (float) i / (float) size));
    return w;
}

// Sorts the first `count` values in place (few values; no allocation).
template <typename Array>
void sortFirst (Array& values, int count) noexcept
{
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && values[(size_t) j] < values[(size_t) j - 1]; --j)
            std::swap (values[(size_t) j], values[(size_t) j - 1]);
}

// Five-bin mean of the gains; gains rise at once and fall by `keep` of the
// previous smoothed gain.
void smoothGains (const std::vector<float>& gains, std::vector<float>& smoothed, float keep) noexcept
{
    const int bins = (int) gains.size();
    for (int k = 0; k < bins; ++k)
    {
        float sum = 0.0f;
        int count = 0;
        for (int j = std::max (0, k - 2); j <= std::min (bins - 1, k + 2); ++j)
        {
            sum += gains[(size_t) j];
            ++count;
        }
        float g = sum / (float) count;
        if (! (g > smoothed[(size_t) k]))
            g = (1.0f - keep) * g + keep * smoothed[(size_t) k];
        smoothed[(size_t) k] = g;
    }
}
} // namespace

//==============================================================================
RoomAnalyser::RoomAnalyser() { reset(); }

void RoomAnalyser::reset()
{
    for (int b = 0; b < numBands; ++b)
    {
        auto coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (48000.0, centres[(size_t) b], 1.414f);
        for (auto& f : filters[(size_t) b])
        {
            f.coefficients = coefficients;
            f.reset();
        }
        bands[(size_t) b] = RoomBand {};
    }
    tickCounter = 0;
}

void RoomAnalyser::push (const float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        for (int b = 0; b < numBands; ++b)
        {
            auto& f = filters[(size_t) b];
            auto& band = bands[(size_t) b];
            float y = f[1].processSample (f[0].processSample (x));
            if (! std::isfinite (y))
            {
                f[0].reset();
                f[1].reset();
                band.power = 0.0f;
                y = 0.0f;
            }
            band.power += (y * y - band.power) / 480.0f;
        }

        if (++tickCounter == 240)
        {
            tickCounter = 0;
            for (auto& band : bands)
                tick (band);
        }
    }
}

void RoomAnalyser::restart() noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        for (auto& f : filters[(size_t) b])
            f.reset();
        auto& band = bands[(size_t) b];
        band.power = 0.0f;
        band.prevLevel = band.prevPrevLevel = -200.0f;
        band.inDecay = false;
        band.historyCount = 0;
    }
    tickCounter = 0;
}

void RoomAnalyser::tick (RoomBand& b) noexcept
{
    if (! std::isfinite (b.power) || b.power < 0.0f)
    {
        b.power = 0.0f;
        b.inDecay = false;
        return;
    }

    const float level = 10.0f * std::log10 (b.power + 1e-12f);
    if (b.noiseFloor > level)
        b.noiseFloor = level;
    else
        b.noiseFloor += 0.015f;

    if (b.inDecay)
    {
        if (level > b.decayMin + 2.0f || b.historyCount >= RoomBand::historyLength)
            b.inDecay = false;
        else
        {
            b.history[(size_t) b.historyCount++] = level;
            b.decayMin = std::min (b.decayMin, level);
            if (b.decayMin <= b.decayPeak - 13.0f)
                measureDecay (b);
        }
    }
    else if (b.prevLevel >= b.prevPrevLevel && level < b.prevLevel && b.prevLevel > b.noiseFloor + 18.0f)
    {
        b.decayPeak = b.prevLevel;
        b.inDecay = true;
        b.decayMin = std::min (level, b.prevLevel);
        b.history[0] = b.prevLevel;
        b.history[1] = level;
        b.historyCount = 2;
    }

    b.prevPrevLevel = b.prevLevel;
    b.prevLevel = level;
}

void RoomAnalyser::measureDecay (RoomBand& b) noexcept
{
    b.inDecay = false;
    if (b.noiseFloor + 3.0f >= b.decayPeak - 13.0f || b.historyCount < 1)
        return;

    double n = 0.0, st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    for (int i = 0; i < b.historyCount; ++i)
    {
        const double level = b.history[(size_t) i];
        if (level < (double) b.decayPeak - 13.0 || level > (double) b.decayPeak - 3.0)
            continue;
        const double t = i * 0.005;
        n += 1.0;
        st += t;
        sl += level;
        stt += t * t;
        stl += t * level;
    }

    const double denominator = n * stt - st * st;
    if (n < 5.0 || denominator <= 0.0)
        return;
    const double slope = (n * stl - st * sl) / denominator;
    if (! (slope < 0.0))
        return;
    const double seconds = -60.0 / slope;
    if (! std::isfinite (seconds) || seconds < 0.05 || seconds > 5.0)
        return;

    b.estimates[(size_t) b.estimateNext] = (float) seconds;
    b.estimateNext = (b.estimateNext + 1) % RoomBand::estimateLength;
    b.estimateCount = std::min (b.estimateCount + 1, RoomBand::estimateLength);

    if (b.estimateCount >= 3)
    {
        std::array<float, RoomBand::estimateLength> sorted = b.estimates;
        sortFirst (sorted, b.estimateCount);
        b.decayTime = sorted[(size_t) (b.estimateCount / 2)];
    }
}

//==============================================================================
Dereverberator::Dereverberator()
{
    reset();
}

void Dereverberator::reset()
{
    window = sqrtHann (frameSize);
    input.assign (slidingSize, 0.0f);
    overlap.assign (slidingSize, 0.0f);
    start = hopSize;
    fftBuffer.assign (2 * frameSize, 0.0f);
    smoothedPower.assign (bins, 0.0f);
    smoothedGains.assign (bins, 1.0f);
    gains.assign (bins, 1.0f);
    decayWeights.assign (bins, 0.0f);
    for (auto& h : powerHistory)
        h.assign (bins, 0.0f);
    historyIndex = frameCount = fill = 0;
    roomAmount = 0.0f;
    analyser.reset();
}

// Built for AVX2 beside plain x86-64 (the loader picks), without FMA: each
// product is rounded as before, the same sum to the bit. Defined before its
// first call, as clang asks of a function built twice.
__attribute__ ((target_clones ("avx2", "default")))
void Dereverberator::overlapAddUnchanged() noexcept
{
    float* ov = overlap.data() + start;
    const float* in = input.data() + start;
    for (int i = 0; i < frameSize; ++i)
        ov[i] += in[i] * window[(size_t) i] * window[(size_t) i] * 0.5f;
}

void Dereverberator::processFrame (float room) noexcept
{
    if (frameCount % 20 == 0)
        updateRoomEstimate();
    ++frameCount;

    const float s = std::clamp (room, 0.0f, 1.0f) * roomAmount;
    const float* in = input.data() + start;
    for (int i = 0; i < frameSize; ++i)
        fftBuffer[(size_t) i] = in[i] * window[(size_t) i];
    std::fill (fftBuffer.begin() + frameSize, fftBuffer.end(), 0.0f);
    fft.performRealOnlyForwardTransform (fftBuffer.data(), true);

    const float E = 1.0f + 0.75f * s;
    const float d = std::pow (10.0f, -15.0f * s / 20.0f);
    const int oldest = (historyIndex + 1) % historyFrames;
    int nBins = 0, nFloored = 0;
    double sumPower = 0.0, sumLate = 0.0;

    for (int k = 0; k < bins; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)], im = fftBuffer[(size_t) (2 * k + 1)];
        float P = re * re + im * im;
        if (frameCount > 1)
            P = 0.5f * smoothedPower[(size_t) k] + 0.5f * P;
        smoothedPower[(size_t) k] = P;
        powerHistory[(size_t) historyIndex][(size_t) k] = P;
        const float late = frameCount > 9 ? powerHistory[(size_t) oldest][(size_t) k] * decayWeights[(size_t) k] : 0.0f;

        float g = 1.0f;
        if (s > 0.0f)
        {
            g = std::max (1.0f - late * E / (P + 1e-12f), d);
            if (! std::isfinite (g))
                g = 1.0f;
        }
        gains[(size_t) k] = g;

        if (k >= 6 && k <= 85)
        {
            ++nBins;
            sumPower += P;
            sumLate += late;
            nFloored += d * 1.05f >= g ? 1 : 0;
        }
    }

    // A frame that is mostly direct sound yet would be floored almost
    // everywhere is an onset the estimate cannot explain: leave it alone.
    if (s > 0.0f && nBins > 0 && sumPower > 2.0 * sumLate && nFloored > (8 * nBins) / 10)
        std::fill (gains.begin(), gains.end(), 1.0f);

    historyIndex = (historyIndex + 1) % historyFrames;
    smoothGains (gains, smoothedGains, 0.6f);
    bool unity = true;
    for (int k = 0; k < bins; ++k)
    {
        unity = unity && smoothedGains[(size_t) k] == 1.0f;
        fftBuffer[(size_t) (2 * k)] *= smoothedGains[(size_t) k];
        fftBuffer[(size_t) (2 * k + 1)] *= smoothedGains[(size_t) k];
    }

    // A frame that every gain leaves as it is goes round the transform pair
    // unchanged: it is overlap-added directly, which saves the inverse transform
    // and keeps the transforms' rounding out of the signal (digital silence
    // before an onset stays exactly silent).
    if (unity)
        overlapAddUnchanged();
    else
    {
        fft.performRealOnlyInverseTransform (fftBuffer.data());
        float* ov = overlap.data() + start;
        for (int i = 0; i < frameSize; ++i)
            ov[i] += fftBuffer[(size_t) i] * window[(size_t) i] * 0.5f;
    }
    moveOn();
}

void Dereverberator::passFrame (bool estimate) noexcept
{
    // At "Room" 0 every gain of processFrame is 1 (gains rise at once), so a
    // frame always takes the unchanged overlap-add: this is that frame without
    // the work whose only use is a later frame with removal.
    if (estimate && frameCount % 20 == 0)
        updateRoomEstimate();
    ++frameCount;
    overlapAddUnchanged();
    moveOn();
}

void Dereverberator::moveOn() noexcept
{
    // The frame slides on by a hop. Its first hop, whole, stays behind it as
    // the output block; only when the frame reaches the end of the room are
    // that block and the frame's other three hops moved back to the front,
    // once every sixteen hops instead of every hop.
    start += hopSize;
    if (start + frameSize > slidingSize)
    {
        const auto from = (size_t) (start - hopSize), length = (size_t) frameSize;
        std::copy (overlap.begin() + (long) from, overlap.begin() + (long) (from + length), overlap.begin());
        std::copy (input.begin() + (long) from, input.begin() + (long) (from + length), input.begin());
        start = hopSize;
    }
    const auto newest = (long) (start + frameSize - hopSize);
    std::fill (overlap.begin() + newest, overlap.begin() + newest + hopSize, 0.0f);
    std::fill (input.begin() + newest, input.begin() + newest + hopSize, 0.0f);
}

void Dereverberator::updateRoomEstimate() noexcept
{
    auto finiteTime = [this] (int b) {
        const float t = analyser.band (b).decayTime;
        return std::isfinite (t) ? t : 0.0f;
    };

    std::array<float, 3> middle { finiteTime (1), finiteTime (2), finiteTime (3) };
    sortFirst (middle, 3);
    roomDecaySeconds = std::isfinite (middle[1]) ? middle[1] : 0.0f;

    roomConfidence = 1.0f;
    for (int b = 1; b <= 3; ++b)
        roomConfidence = std::min (roomConfidence,
                                   std::clamp ((float) (analyser.band (b).estimateCount - 2) * 0.125f, 0.0f, 1.0f));

    roomAmount = roomDecaySeconds > 0.0f
                   ? roomConfidence * std::clamp ((roomDecaySeconds - 0.22f) / 0.15f, 0.0f, 1.0f)
                   : 0.0f;
    if (! std::isfinite (roomAmount))
        roomAmount = 0.0f;

    // Bands without a time of their own take the median of those with one.
    std::array<float, RoomAnalyser::numBands> times {}, valid {};
    int validCount = 0;
    for (int b = 0; b < RoomAnalyser::numBands; ++b)
    {
        const float t = analyser.band (b).decayTime;
        if (std::isfinite (t) && t > 0.0f)
            valid[(size_t) validCount++] = t;
    }
    sortFirst (valid, validCount);
    const float fallback = validCount > 0 ? valid[(size_t) (validCount / 2)] : 0.3f;
    for (int b = 0; b < RoomAnalyser::numBands; ++b)
    {
        const float t = analyser.band (b).decayTime;
        times[(size_t) b] = std::clamp (std::isfinite (t) && t > 0.0f ? t : fallback, 0.1f, 2.0f);
    }

    const float lowest = std::log2 (RoomAnalyser::centres.front()), highest = std::log2 (RoomAnalyser::centres.back());
    for (int k = 0; k < bins; ++k)
    {
        const float lf = std::log2 (std::max ((float) k * 48000.0f / (float) frameSize, 20.0f));
        float T;
        if (lf <= lowest)
            T = times.front();
        else if (lf >= highest)
            T = times.back();
        else
        {
            const int below = std::min ((int) (lf - lowest), RoomAnalyser::numBands - 2);   // octave bands
            const float a = lf - (lowest + (float) below);
            T = times[(size_t) below] + a * (times[(size_t) below + 1] - times[(size_t) below]);
        }
        const float w = std::clamp (std::exp (-2.0f * 3.0f * std::log (10.0f) * 0.048f / std::max (0.05f, T)), 0.0f, 1.0f);
        decayWeights[(size_t) k] = std::isfinite (w) ? w : 0.0f;
    }
}

//==============================================================================
SteadyNoiseMeter::SteadyNoiseMeter()
    : window (sqrtHann (fftSize)),
      inputFrame (fftSize, 0.0f),
      smoothedPower (bins, 0.0f),
      smoothedGains (bins, 1.0f),
      fftBuffer (2 * fftSize, 0.0f),
      runningMin (bins, 0.0f),
      minHistory ((size_t) (segments * bins), 1e30f),
      gains (bins, 1.0f),
      power (bins, 0.0f)
{
}

void SteadyNoiseMeter::reset() noexcept
{
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    std::fill (smoothedPower.begin(), smoothedPower.end(), 0.0f);
    std::fill (smoothedGains.begin(), smoothedGains.end(), 1.0f);
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    std::fill (runningMin.begin(), runningMin.end(), 0.0f);
    std::fill (minHistory.begin(), minHistory.end(), 1e30f);
    std::fill (gains.begin(), gains.end(), 1.0f);
    std::fill (power.begin(), power.end(), 0.0f);
    segmentFrames = segmentSlot = frameCount = 0;
    framesToFill = fftSize / frameSize - 1;
    retainedRatio = 1.0f;
}

void SteadyNoiseMeter::processFrame (const float* samples) noexcept
{
    std::copy (inputFrame.begin() + frameSize, inputFrame.end(), inputFrame.begin());
    std::copy (samples, samples + frameSize, inputFrame.end() - frameSize);

    // The statistics start with the first full window. The three frames before
    // it hold the reset's zeros: their low power would be the first segment's
    // minimum and stay in the history for eight segments, so that steady noise
    // after a reset read as a voice for some 1.7 s.
    if (framesToFill > 0)
    {
        --framesToFill;
        return;
    }

    for (int i = 0; i < fftSize; ++i)
        fftBuffer[(size_t) i] = inputFrame[(size_t) i] * window[(size_t) i];
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    fft.performRealOnlyForwardTransform (fftBuffer.data(), true);

    for (int k = 0; k < bins; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)], im = fftBuffer[(size_t) (2 * k + 1)];
        const float P = re * re + im * im;
        const float S = frameCount == 0 ? P : 0.9f * smoothedPower[(size_t) k] + (1.0f - 0.9f) * P;
        smoothedPower[(size_t) k] = S;
        const float M = segmentFrames == 0 ? S : std::min (runningMin[(size_t) k], S);
        runningMin[(size_t) k] = M;
        float N = M;
        for (int slot = 0; slot < segments; ++slot)
            N = std::min (N, minHistory[(size_t) (slot * bins + k)]);
        gains[(size_t) k] = std::max (1.0f - N * overSubtraction / ((P + S) * 0.5f + 1e-12f), floorGain);
        power[(size_t) k] = P;
    }

    smoothGains (gains, smoothedGains, 0.5f);

    double kept = 1e-9, total = 1e-9;
    for (int k = 0; k < bins; ++k)
    {
        const double g = smoothedGains[(size_t) k];
        kept += (double) power[(size_t) k] * g * g;
        total += power[(size_t) k];
    }
    retainedRatio = (float) (kept / total);

    if (++segmentFrames == segmentLength)
    {
        std::copy (runningMin.begin(), runningMin.end(), minHistory.begin() + segmentSlot * bins);
        segmentSlot = (segmentSlot + 1) % segments;
        segmentFrames = 0;
    }
    ++frameCount;
}
