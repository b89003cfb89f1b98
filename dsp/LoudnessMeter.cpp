/*
 * Turns audio into loudness, peak and level readings in two halves that meet in a ring of block
 * energies and a few atomics. On the audio side, process sums K-weighted squares until 100 ms are
 * complete, weights the channels into one energy and pushes it. On the reading side, update drains
 * the ring, slides the 400-ms and 3-s windows over the blocks, files the results in histograms and
 * derives the gated readings from those. Since update and reset both move the ring's read index,
 * they must run on one thread; prepare and process likewise share theirs.
 */
#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The loudness of a mean-square energy; -200 for nothing. */
double loudnessOf (double energy) noexcept
{
    // The test for zero also keeps the logarithm away from silence. An energy of 0.01 gives -0.691
    // - 20 = -20.691.
    return energy > 0.0 ? -0.691 + 10.0 * std::log10 (energy) : LoudnessMeter::empty;
}

double decibelsOf (double linear, double factor) noexcept
{
    // The factor is 20 for amplitudes and 10 for mean squares, so an amplitude of 0.5 reads about
    // -6.02 dB. Tiny positive values are held at -200, so no level falls below the empty reading.
    return linear > 0.0 ? std::max (factor * std::log10 (linear), LoudnessMeter::empty) : LoudnessMeter::empty;
}

int binOf (double loudness, int bins) noexcept
{
    // The wide integer holds the bin before clamping: -200 gives about -13000 and ends in bin 0,
    // while values of +10 and above end in the last bin. For example, -22.995 lies 47.005 above
    // the bottom and falls in bin 4700, whose centre is -22.995 again.
    const auto bin = (long long) std::floor ((loudness + 70.0) / 0.01);
    return (int) std::clamp<long long> (bin, 0, bins - 1);
}

double binCentre (int bin) noexcept { return (bin + 0.5) * 0.01 - 70.0; }

/** Raises a published level to a new value only when that is higher (one writer). */
void raise (std::atomic<float>& published, float value) noexcept
{
    // The separate load and store suffice although refreshLevels may exchange the peak for zero
    // between them: a higher value is still stored for the next reading, and a lower one was
    // covered by the peak just taken.
    if (value > published.load (std::memory_order_relaxed))
        published.store (value, std::memory_order_relaxed);
}
} // namespace

//==============================================================================
LoudnessMeter::Histogram::Histogram()
    : energy ((size_t) histogramBins, 0.0), count ((size_t) histogramBins, 0)
{
}

void LoudnessMeter::Histogram::add (double loudness, double blockEnergy) noexcept
{
    const auto bin = (size_t) binOf (loudness, histogramBins);
    // The bin keeps the exact energy, not that of its centre, so means taken over bins lose
    // nothing to the 0.01-LU steps; only the choice of bins at a gate is that coarse.
    energy[bin] += blockEnergy;
    ++count[bin];
    ++totalCount;
    energyTotal += blockEnergy;
}

void LoudnessMeter::Histogram::clear() noexcept
{
    std::fill (energy.begin(), energy.end(), 0.0);
    std::fill (count.begin(), count.end(), 0);
    totalCount = 0;
    energyTotal = 0.0;
}

//==============================================================================
LoudnessMeter::LoudnessMeter()
    : queue ((size_t) queueSize, 0.0)
{
    // One more than the 30 blocks kept, because takeBlock appends before it erases the oldest;
    // with less room that append could allocate.
    recentBlocks.reserve (31);
    prepare (48000.0, 2);
}

void LoudnessMeter::prepare (double newRate, int newChannels)
{
    sampleRate = newRate > 0.0 ? newRate : 48000.0;
    numChannels = std::clamp (newChannels, 1, maxChannels);
    // 4800 samples at 48 kHz, 4410 at 44.1 kHz. The lower limit of 1 keeps process advancing and
    // its division by the block length valid.
    blockLength = std::max (1, (int) std::lround (sampleRate * 0.1));
    // An unfinished block is dropped here, as its samples were counted at the old rate and layout.
    // Blocks already in the ring stay and still count.
    blockPosition = 0;
    blockEnergy.fill (0.0);

    // 5.1 and 7.1 (L R C LFE Ls Rs [Lrs Rrs]): the LFE is not measured and the
    // surrounds count 1.41 times.
    weights.fill (1.0f);
    if (numChannels == 6 || numChannels == 8)
    {
        weights[3] = 0.0f;
        for (size_t c = 4; c < (size_t) numChannels; ++c)
            weights[c] = 1.41f;
    }

    const tolva::dsp::ProcessSpec spec { sampleRate, blockLength, numChannels };
    kWeighting.prepare (spec);
    truePeak.prepare (spec);

    runningTruePeak = runningSamplePeak = 0.0f;
    smoothedMeanSquare.fill (0.0);

    preparedChannels.store (numChannels, std::memory_order_release);
}

//==============================================================================
void LoudnessMeter::process (const float* const* channels, int channelsGiven, int numSamples) noexcept
{
    // Handled before the early return, so even a call without audio honours a reset. The published
    // maxima are zeroed again here because a process call overlapping reset may have written the
    // old ones back after reset cleared them.
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
    {
        runningTruePeak = runningSamplePeak = 0.0f;
        truePeak.resetPeak();
        publishedTruePeak.store (0.0f, std::memory_order_relaxed);
        publishedSamplePeak.store (0.0f, std::memory_order_relaxed);
    }

    // Prepared channels that the caller doesn't supply are not read; they add no energy to the
    // block.
    const int measured = std::clamp (std::min (channelsGiven, numChannels), 0, maxChannels);
    if (channels == nullptr || numSamples < 0)
        return;

    // The level meters' peak and RMS, from the raw samples.
    const double smoothing = std::exp (-numSamples / (0.3 * sampleRate));
    for (int c = 0; c < measured; ++c)
    {
        // Four running sums and maxima side by side: one of each would wait on
        // itself every sample, and the compiler may not reorder a sum on its own.
        const float* x = channels[c];
        float peaks[4] {};
        double sums[4] {};
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int k = 0; k < 4; ++k)
            {
                peaks[k] = std::max (peaks[k], std::abs (x[i + k]));
                sums[k] += (double) x[i + k] * x[i + k];
            }
        // The last one to three samples go into the first lane: with 10 samples the loop above
        // stops at 8, and samples 8 and 9 are added here.
        for (; i < numSamples; ++i)
        {
            peaks[0] = std::max (peaks[0], std::abs (x[i]));
            sums[0] += (double) x[i] * x[i];
        }
        const float peak = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
        const double sumSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        // With no samples this gives 0 / 1 instead of 0 / 0, whose NaN would stay in the smoothed
        // value for good.
        const double meanSquare = sumSquares / std::max (numSamples, 1);
        // The smoothing factor follows the call's length, so the RMS settles with a 300-ms time
        // constant whatever the buffer size. At 48 kHz, 480 samples give exp (-480 / 14400), about
        // 0.967, so the new mean square counts for 3.3 percent; zero samples change nothing.
        smoothedMeanSquare[(size_t) c] += (1.0 - smoothing) * (meanSquare - smoothedMeanSquare[(size_t) c]);
        publishedMeanSquare[(size_t) c].store ((float) smoothedMeanSquare[(size_t) c], std::memory_order_relaxed);
        raise (publishedPeak[(size_t) c], peak);
        runningSamplePeak = std::max (runningSamplePeak, peak);
    }

    // The true peak a block at a time: the same readings as sample by sample,
    // at half the cost.
    truePeak.process (channels, measured, numSamples);
    runningTruePeak = std::max (runningTruePeak, truePeak.getPeak());

    // Up to each 100-ms block's end at a time, two channels side by side.
    for (int done = 0; done < numSamples;)
    {
        // A buffer may end inside a block or span several. With 4600 of 4800 samples gathered, a
        // buffer of 512 first gives 200, which completes the block, then 312 for the next.
        const int n = std::min (numSamples - done, blockLength - blockPosition);
        int c = 0;
        for (; c + 1 < measured; c += 2)
            kWeighting.addEnergyOfPair (c, channels[c] + done, channels[c + 1] + done, n,
                                        blockEnergy[(size_t) c], blockEnergy[(size_t) c + 1]);
        // Runs at most once, for the last channel of an odd count.
        for (; c < measured; ++c)
            kWeighting.addEnergy (c, channels[c] + done, n, blockEnergy[(size_t) c]);
        done += n;
        blockPosition += n;

        if (blockPosition >= blockLength)
        {
            double z = 0.0;
            // Divides the summed squares by the block length, making each channel's mean square
            // before weighting and adding them.
            for (int k = 0; k < numChannels; ++k)
                z += weights[(size_t) k] * blockEnergy[(size_t) k] / blockLength;
            blockEnergy.fill (0.0);
            blockPosition = 0;
            pushBlock (z); // a full queue drops the block: the owner updates too rarely
        }
    }

    if (runningTruePeak > publishedTruePeak.load (std::memory_order_relaxed))
        publishedTruePeak.store (std::max (runningSamplePeak, runningTruePeak), std::memory_order_relaxed);
    raise (publishedSamplePeak, runningSamplePeak);
}

bool LoudnessMeter::pushBlock (double z) noexcept
{
    const int w = queueWrite.load (std::memory_order_relaxed);
    const int next = (w + 1) % queueSize;
    // One slot stays free so that equal indices can only mean an empty ring; it therefore holds
    // 8191 blocks, about 819 seconds. The acquire pairs with the release in popBlock, so a slot is
    // reused only after its value has been read.
    if (next == queueRead.load (std::memory_order_acquire))
        return false;
    queue[(size_t) w] = z;
    // The release makes the energy written above visible before the consumer can see the new
    // index.
    queueWrite.store (next, std::memory_order_release);
    return true;
}

bool LoudnessMeter::popBlock (double& z) noexcept
{
    const int r = queueRead.load (std::memory_order_relaxed);
    if (r == queueWrite.load (std::memory_order_acquire))
        return false;
    z = queue[(size_t) r];
    queueRead.store ((r + 1) % queueSize, std::memory_order_release);
    return true;
}

//==============================================================================
void LoudnessMeter::update()
{
    bool tookAny = false;
    for (double z; popBlock (z);)
    {
        takeBlock (z);
        tookAny = true;
    }

    // The gating passes run once after the ring is drained, however many blocks were waiting.
    if (tookAny)
        recomputeGatedReadings();

    // Runs even without a finished block, because process publishes peaks and RMS on each measured
    // call.
    refreshLevels();
}

void LoudnessMeter::takeBlock (double z)
{
    recentBlocks.push_back (z);
    if (recentBlocks.size() > 30)
        recentBlocks.erase (recentBlocks.begin());

    ++blocksTaken;
    seconds = (double) blocksTaken * 0.1;
    // Silence counts too: equal stretches at energy 0.01 and at zero average 0.005, about -23.7
    // instead of -20.7.
    energyTotal += z;
    integratedUngated = loudnessOf (energyTotal / (double) blocksTaken);

    const auto recent = recentBlocks.size();
    if (recent < 4)
        return;

    // The mean is taken over energies, not decibels, and the window moves by one block, so
    // neighbouring windows share three of four. Energies of 0.01, 0.01, 0.01 and 0.03 average
    // 0.015, about -18.93 LUFS.
    const double m = (recentBlocks[recent - 1] + recentBlocks[recent - 2] + recentBlocks[recent - 3] + recentBlocks[recent - 4]) / 4.0;
    momentary = loudnessOf (m);
    maxMomentary = std::max (maxMomentary, momentary);
    if (momentary > -70.0)
        momentaryHistogram.add (momentary, m);

    double sum = 0.0;
    for (auto b : recentBlocks)
        sum += b;
    const double s = sum / (double) recent;
    shortTerm = loudnessOf (s);
    // Windows still filling show a short-term reading but stay out of the maximum and the loudness
    // range.
    if (recent == 30)
    {
        maxShortTerm = std::max (maxShortTerm, shortTerm);
        if (shortTerm > -70.0)
            shortTermHistogram.add (shortTerm, s);
    }
}

void LoudnessMeter::recomputeGatedReadings()
{
    // Integrated: the momentary values above the absolute gate (the histogram
    // holds only those), then those within 10 LU of their own mean.
    if (const auto n = momentaryHistogram.total(); n == 0)
    {
        integrated = empty;
    }
    else
    {
        const double relativeGate = loudnessOf (momentaryHistogram.totalEnergy() / (double) n) - 10.0;
        double gatedEnergy = 0.0;
        std::int64_t gatedCount = 0;
        for (int i = binOf (relativeGate, histogramBins); i < histogramBins; ++i)
        {
            // The first bin may straddle the gate, and its centre decides. A gate of -33.004 falls
            // in bin 3699 with centre -33.005, so that bin is left out.
            if (binCentre (i) < relativeGate)
                continue;
            gatedEnergy += momentaryHistogram.energy[(size_t) i];
            gatedCount += momentaryHistogram.count[(size_t) i];
        }
        integrated = gatedCount > 0 ? loudnessOf (gatedEnergy / (double) gatedCount) : empty;
    }

    // Loudness range: the spread between the 10th and 95th percentiles of the
    // short-term values within 20 LU of their mean.
    loudnessRange = 0.0;
    const auto n = shortTermHistogram.total();
    if (n == 0)
        return;

    const double gate = loudnessOf (shortTermHistogram.totalEnergy() / (double) n) - 20.0;
    // A gate below -70 starts at bin 0: a mean of -55 gives -75.
    const int start = binOf (gate, histogramBins);
    std::int64_t counted = 0;
    for (int i = start; i < histogramBins; ++i)
        counted += shortTermHistogram.count[(size_t) i];
    if (counted == 0)
        return;

    auto percentile = [&] (double fraction)
    {
        // The rank is rounded up and is at least 1. With 25 values, the 10th percentile is the 3rd
        // value and the 95th the 24th; with a single value both coincide and the range is 0.
        const auto wanted = std::max<std::int64_t> ((std::int64_t) std::ceil (fraction * (double) counted), 1);
        std::int64_t running = 0;
        for (int i = start; i < histogramBins; ++i)
        {
            running += shortTermHistogram.count[(size_t) i];
            if (running >= wanted)
                return binCentre (i);
        }
        return binCentre (histogramBins - 1);
    };

    loudnessRange = std::max (percentile (0.95) - percentile (0.1), 0.0);
}

void LoudnessMeter::refreshLevels()
{
    // Channels beyond the prepared count keep their last levels until reset.
    const int channels = std::clamp (getPreparedChannels(), 0, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        auto& levels = channelLevels[(size_t) c];
        // The exchange takes the highest peak since the previous refresh and starts the next
        // interval at zero.
        levels.peakDb = decibelsOf (publishedPeak[(size_t) c].exchange (0.0f, std::memory_order_relaxed), 20.0);
        levels.rmsDb = decibelsOf (publishedMeanSquare[(size_t) c].load (std::memory_order_relaxed), 10.0);
        levels.maxPeakDb = std::max (levels.maxPeakDb, levels.peakDb);
    }

    truePeakMax = decibelsOf (publishedTruePeak.load (std::memory_order_relaxed), 20.0);
    samplePeakMax = decibelsOf (publishedSamplePeak.load (std::memory_order_relaxed), 20.0);
}

void LoudnessMeter::reset()
{
    // Discards the waiting blocks by moving only the consumer's index, so process can go on
    // pushing meanwhile.
    queueRead.store (queueWrite.load (std::memory_order_acquire), std::memory_order_release);
    recentBlocks.clear();
    momentaryHistogram.clear();
    shortTermHistogram.clear();
    blocksTaken = 0;
    energyTotal = 0.0;

    momentary = shortTerm = integrated = integratedUngated = empty;
    maxMomentary = maxShortTerm = truePeakMax = samplePeakMax = empty;
    loudnessRange = 0.0;
    seconds = 0.0;
    for (auto& levels : channelLevels)
        levels = {};

    // The running peaks belong to the audio thread, so they are cleared by its next process call
    // through this flag.
    resetRequested.store (true, std::memory_order_release);
    publishedTruePeak.store (0.0f, std::memory_order_relaxed);
    publishedSamplePeak.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
const std::vector<LoudnessTarget>& LoudnessTarget::presets()
{
    // Built on the first call, which allocates. Stored indices refer to positions, so inserting or
    // reordering entries would change the target a saved project selects.
    static const std::vector<LoudnessTarget> list {
        { "EBU R128", "LUFS", -23.0, 0.5, -1.0, false, true,
          "EBU R128: programme loudness -23 LUFS (+-0.5 LU), true peak -1 dBTP max." },
        { "ATSC A/85", "LKFS", -24.0, 2.0, -2.0, false, true,
          "ATSC A/85 (US broadcast, CALM Act): -24 LKFS (+-2 dB), true peak -2 dBTP max." },
        { "Netflix", "LKFS", -27.0, 2.0, -2.0, true, true,
          "Netflix: -27 LKFS (+-2 LU) dialogue-gated, true peak -2 dBTP max. Netflix measures with a dialogue-gated "
          "meter (Dolby Dialogue Intelligence); Tolva measures the dialogue Mixer track you choose (its gated loudness) "
          "as the anchor, which is close but not the same measurement." },
        { "ITU BS.1770-1", "LKFS", -24.0, 2.0, -2.0, false, false,
          "ITU-R BS.1770-1 (2006): integrated loudness of the whole programme with no gating (quiet parts and silence "
          "count), as ATSC A/85 measured it before 2011. Target -24 LKFS (+-2), true peak -2 dBTP." },
        { "Spotify", "LUFS", -14.0, 1.0, -1.0, false, true,
          "Spotify: tracks are played at -14 LUFS integrated (ITU-R BS.1770, gated), true peak -1 dBTP max (-2 dBTP if "
          "the master is louder than -14 LUFS: lossy encoding adds peaks). Spotify gives no tolerance: +-1 LU here." },
    };
    return list;
}

const LoudnessTarget& LoudnessTarget::preset (int storedIndex)
{
    const auto& list = presets();
    return list[(size_t) std::clamp (storedIndex, 0, (int) list.size() - 1)];
}
