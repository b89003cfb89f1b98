/*
 * Turns a stereo stream into momentary, short-term, integrated and loudness-range readings.
 * process filters and sums squares for each sample; every 100 ms finishStep stores the mean square
 * in a ring and derives the readings from it. The integrated and range values come from histograms
 * of fixed size, so memory and work per step don't grow with the length of the programme. prepare
 * sets the filters and step length for the rate, then clears all measurements through reset.
 */
#include "plugins/ostrel/dsp/LufsMeter.h"

#include "dsp/KWeighting.h"

#include <algorithm>
#include <cmath>

namespace
{
double loudness (double meanSquare)
{
    // The floor, about -120.7 LUFS, keeps log10 away from zero.
    return meanSquare <= 1.0e-12 ? (double) LufsMeter::noReading : -0.691 + 10.0 * std::log10 (meanSquare);
}
} // namespace

LufsMeter::LufsMeter()
{
    reset();
}

void LufsMeter::prepare (double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;

    // The K-weighting's two stages, designed for the rate in use by the shared
    // K-weighting (at 48 kHz the standard's coefficients); filtered here two
    // channels at a time.
    stages = { tolva::dsp::KWeighting::shelfCoefficients (fs), tolva::dsp::KWeighting::highPassCoefficients (fs) };

    // At least 1, because finishStep divides by it.
    stepLength = std::max (1, (int) std::lround (0.1 * fs));
    reset();
}

void LufsMeter::reset() noexcept
{
    z1 = {};
    z2 = {};

    stepCount = 0;
    stepSum = 0.0;
    blockRing.fill (0.0);
    ringIndex = 0;
    ringFilled = 0;
    gateEnergy.fill (0.0);
    gateCount.fill (0);
    rangeCount.fill (0);
    rangeEnergySum = 0.0;
    rangeValues = 0;

    momentaryLufs = shortTermLufs = integratedLufs = noReading;
    loudnessRangeLu = 0.0f;
}

void LufsMeter::process (float left, float right) noexcept
{
    Pair x = { (double) left, (double) right };
    for (size_t k = 0; k < stages.size(); ++k)
    {
        // Transposed direct form II.
        const auto& f = stages[k];
        const Pair out = f.b0 * x + z1[k];
        // z1 must take the old z2 before the next line overwrites it.
        z1[k] = f.b1 * x - f.a1 * out + z2[k];
        z2[k] = f.b2 * x - f.a2 * out;
        x = out;
    }
    // Both channels add at full weight, so a signal on both reads 3 dB above the same signal on
    // one.
    stepSum += x[0] * x[0] + x[1] * x[1];

    if (++stepCount >= stepLength)
        finishStep();
}

double LufsMeter::meanOfLatest (int count) const noexcept
{
    double sum = 0.0;
    // ringIndex is the next slot to write, so k = 1 is the newest step. Adding ringLength keeps
    // the index from going negative.
    for (int k = 1; k <= count; ++k)
        sum += blockRing[(size_t) ((ringIndex - k + ringLength) % ringLength)];
    return sum / count;
}

void LufsMeter::finishStep() noexcept
{
    blockRing[(size_t) ringIndex] = stepSum / stepLength;
    ringIndex = (ringIndex + 1) % ringLength;
    ringFilled = std::min (ringFilled + 1, ringLength);
    stepCount = 0;
    stepSum = 0.0;

    // Momentary loudness needs four steps, 400 ms; until then the readings stay at noReading.
    if (ringFilled < 4)
        return;

    const double blockEnergy = meanOfLatest (4);
    const double momentary = loudness (blockEnergy);
    momentaryLufs = (float) momentary;

    if (momentary > -70.0)
    {
        // Bins are 0.1 LU wide from -70: -23.04 falls in bin 469. Exact energies are summed beside
        // the counts, so the bin width affects only where the gate cuts, not the mean.
        const int bin = std::clamp ((int) ((momentary + 70.0) * 10.0), 0, gateBins - 1);
        gateEnergy[(size_t) bin] += blockEnergy;
        ++gateCount[(size_t) bin];
        updateIntegrated();
    }

    // Until the ring is full this averages the steps there are, so the first short-term value
    // equals the momentary one.
    const double shortTermEnergy = meanOfLatest (ringFilled);
    shortTermLufs = (float) loudness (shortTermEnergy);

    // The range only takes full 3-s windows.
    if (ringFilled == ringLength)
        updateLoudnessRange (shortTermEnergy);
}

void LufsMeter::updateIntegrated() noexcept
{
    double energy = 0.0;
    std::int64_t count = 0;
    for (int b = 0; b < gateBins; ++b)
    {
        energy += gateEnergy[(size_t) b];
        count += gateCount[(size_t) b];
    }
    if (count == 0)
        return;

    // A mean of -20 puts the gate at -30 and the first bin at 400. Rounding up drops a bin that
    // the gate cuts through, and the clamp covers a gate below -70.
    const double relativeGate = loudness (energy / (double) count) - 10.0;
    const int first = std::clamp ((int) std::ceil ((relativeGate + 70.0) * 10.0), 0, gateBins - 1);

    energy = 0.0;
    count = 0;
    for (int b = first; b < gateBins; ++b)
    {
        energy += gateEnergy[(size_t) b];
        count += gateCount[(size_t) b];
    }
    integratedLufs = count > 0 ? (float) loudness (energy / (double) count) : noReading;
}

void LufsMeter::updateLoudnessRange (double shortTermEnergy) noexcept
{
    const double value = loudness (shortTermEnergy);
    if (value <= -70.0)
        return;

    const int bin = std::clamp ((int) ((value + 70.0) * 100.0), 0, rangeBins - 1);
    ++rangeCount[(size_t) bin];
    rangeEnergySum += shortTermEnergy;
    ++rangeValues;

    // Relative gate 20 LU below the mean of the values above the absolute gate,
    // then the spread between the 10th and the 95th percentile.
    const double relativeGate = loudness (rangeEnergySum / (double) rangeValues) - 20.0;
    // Bins here are 0.01 LU wide, hence the factor of 100.
    const int first = std::clamp ((int) std::ceil ((relativeGate + 70.0) * 100.0), 0, rangeBins - 1);

    std::int64_t gated = 0;
    for (int b = first; b < rangeBins; ++b)
        gated += rangeCount[(size_t) b];
    if (gated == 0)
    {
        loudnessRangeLu = 0.0f;
        return;
    }

    // Zero-based ranks, rounded to nearest: 101 values give 10 and 95. A single value gives 0 for
    // both, and so a range of 0.
    const auto lowRank = (std::int64_t) ((double) (gated - 1) * 0.10 + 0.5);
    const auto highRank = (std::int64_t) ((double) (gated - 1) * 0.95 + 0.5);
    int lowBin = -1, highBin = -1;
    std::int64_t seen = 0;
    for (int b = first; b < rangeBins && highBin < 0; ++b)
    {
        // The first bin whose running count exceeds a rank holds that value. highRank is below
        // gated, so both bins are found.
        seen += rangeCount[(size_t) b];
        if (lowBin < 0 && seen > lowRank)
            lowBin = b;
        if (seen > highRank)
            highBin = b;
    }
    // Bins 4000 and 4650 give 6.5 LU.
    loudnessRangeLu = (float) ((highBin - lowBin) * 0.01);
}
