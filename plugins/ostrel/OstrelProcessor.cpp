#include "plugins/ostrel/OstrelProcessor.h"

#include "plugins/common/FastMath.h"
#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/editor/OstrelEditor.h"

#include <cstdint>
#include <cstring>

namespace
{
float gainFromDecibels (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }
/** A loudness of the meter's as the editor shows it: anything at or below
    noReading (silence, nothing measured yet) as noReading. */
float reading (double lufs) { return lufs > OstrelProcessor::noReading ? (float) lufs : OstrelProcessor::noReading; }
float decibels (float linear) { return linear > 0.0f ? std::max (20.0f * std::log10 (linear), -100.0f) : -100.0f; }

// The largest magnitude (or the smallest value) in a run, starting from
// `from`. One running maximum waits on the one before it each sample, and
// the compiler may not reorder a float reduction on its own: four lanes at a
// time, twice over, give the same maximum (it is exact in any order, and a
// lane keeps its value against a NaN as the plain loop does) without the
// wait.
typedef float Lanes __attribute__ ((vector_size (4 * sizeof (float))));
typedef std::uint32_t Bits __attribute__ ((vector_size (4 * sizeof (float))));

inline Lanes load (const float* x) noexcept
{
    Lanes v;
    std::memcpy (&v, x, sizeof v);
    return v;
}

inline Lanes magnitude (Lanes v) noexcept
{
    Bits b;
    std::memcpy (&b, &v, sizeof b);
    b &= 0x7fffffffu;
    std::memcpy (&v, &b, sizeof v);
    return v;
}

float peakOf (const float* x, int n, float from) noexcept
{
    Lanes a = { from, from, from, from }, b = a;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Lanes u = magnitude (load (x + i)), v = magnitude (load (x + i + 4));
        a = a < u ? u : a;
        b = b < v ? v : b;
    }
    float peak = from;
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    for (int k = 0; k < 4; ++k)
        peak = std::max ({ peak, a[k], b[k] });
    return peak;
}

float smallestOf (const float* x, int n, float from) noexcept
{
    Lanes a = { from, from, from, from }, b = a;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Lanes u = load (x + i), v = load (x + i + 4);
        a = u < a ? u : a;
        b = v < b ? v : b;
    }
    float smallest = from;
    for (; i < n; ++i)
        smallest = std::min (smallest, x[i]);
    for (int k = 0; k < 4; ++k)
        smallest = std::min ({ smallest, a[k], b[k] });
    return smallest;
}
} // namespace

OstrelProcessor::OstrelProcessor()
    : tolva::KitProcessor ("Ostrel", stereoBuses(), "OSTREL", stateVersion, ostrel::createParameterLayout())
{
    auto& tree = getTree();
    gainValue = tree.getRawParameterValue (ostrel::ids::gain);
    ceilingValue = tree.getRawParameterValue (ostrel::ids::ceiling);
    modeValue = tree.getRawParameterValue (ostrel::ids::mode);
    releaseValue = tree.getRawParameterValue (ostrel::ids::release);
    truePeakValue = tree.getRawParameterValue (ostrel::ids::truePeak);
    targetValue = tree.getRawParameterValue (ostrel::ids::target);

    // Hosts may ask for the latency before the first prepareToPlay: report the
    // one of the default rate until then.
    limiter.prepare (sampleRate);
    setLatencySamples (limiter.getLatencySamples());
    // Ostrel reads no dry of its own: the kit's dry path keeps the input only
    // for the bypass crossfade.
    getDryPath().keepOnlyForBypass (true);

    for (auto& p : inputPeak)
        p.store (0.0f);
    for (auto& p : outputPeak)
        p.store (0.0f);
}

tolva::KitProcessor::Latency OstrelProcessor::prepareProcessing (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    limiter.prepare (sampleRate);
    meter.prepare (sampleRate, 2);
    meter.reset();

    inputGain.setRampLength ((int) std::floor (0.02 * sampleRate));
    inputGain.reset (gainFromDecibels (gainValue->load()));

    publishedPeak = -1.0f; // no reading published yet

    samplesPerHistoryPoint = std::max (1, (int) std::lround (0.01 * sampleRate));
    historyCounter = 0;
    historyInputPeak = historyOutputPeak = 0.0f;

    limiter.update ((int) modeValue->load(), releaseValue->load());
    return { limiter.getLatencySamples(), limiter.getLatencySamples() };
}

void OstrelProcessor::writeHistoryPoint()
{
    const int pos = historyWritePos.load (std::memory_order_relaxed);
    auto& point = history[(size_t) (pos & (historySize - 1))];
    point.inputDb.store (decibels (historyInputPeak), std::memory_order_relaxed);
    point.outputDb.store (decibels (historyOutputPeak), std::memory_order_relaxed);
    point.shortTermLufs.store (reading (meter.shortTerm), std::memory_order_relaxed);
    historyWritePos.store (pos + 1);
    historyCounter = 0;
    historyInputPeak = historyOutputPeak = 0.0f;
}

void OstrelProcessor::meterUpTo (const float* const* outs, int& measured, int end) noexcept
{
    if (end > measured)
    {
        const float* const part[] = { outs[0] + measured, outs[1] + measured };
        meter.process (part, 2, end - measured);
        measured = end;
    }
    // The readings change only as a 100-ms block finishes.
    if (meter.hasFinishedBlocks())
        meter.update();
}

void OstrelProcessor::processAudio (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    if (channels <= 0)
        return;

    limiter.update ((int) modeValue->load(), releaseValue->load());

    // A plain read first: an exchange every block is a locked operation.
    if (meterResetRequest.load (std::memory_order_relaxed) && meterResetRequest.exchange (false))
    {
        meter.reset();
    }

    // The settings in dB are converted only when they move.
    if (const float db = gainValue->load(); db != gainDb)
    {
        gainDb = db;
        gainLinear = gainFromDecibels (db);
    }
    if (const float db = ceilingValue->load(); db != ceilingDb)
    {
        ceilingDb = db;
        ceilingLinear = gainFromDecibels (db);
    }
    inputGain.setTarget (gainLinear);
    const float ceiling = ceilingLinear;
    const bool truePeak = truePeakValue->load() > 0.5f;
    const float threshold = limiter.thresholdFor (ceiling, truePeak);

    float* ch0 = buffer.getWritePointer (0);
    float* ch1 = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    float rawPeak0 = 0.0f, rawPeak1 = 0.0f, outPeak0 = 0.0f, outPeak1 = 0.0f;
    float smallestGain = 1.0f;

    // In steps of up to `blockLength` samples, so the detectors work on blocks.
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int n = std::min (blockLength, numSamples - start);
        const float* const in0 = ch0 + start;
        const float* const in1 = ch1 != nullptr ? ch1 + start : in0;
        rawPeak0 = peakOf (in0, n, rawPeak0);
        rawPeak1 = peakOf (in1, n, rawPeak1);

        // The output goes straight back into the host's channels (a mono
        // input's second side, the same as the first, to a spare row).
        float* const out0 = ch0 + start;
        float* const out1 = ch1 != nullptr ? ch1 + start : spare.data();
        if (! inputGain.isSmoothing())
        {
            // A steady gain (the usual case): what getNextValue gives then,
            // applied as the input goes into the limiter's delay.
            limiter.processBlock (in0, in1, inputGain.getTargetValue(), n, threshold, ceiling, truePeak, out0, out1);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float g = inputGain.getNextValue();
                gained0[(size_t) i] = in0[i] * g;
                gained1[(size_t) i] = in1[i] * g;
            }
            limiter.processBlock (gained0.data(), gained1.data(), 1.0f, n, threshold, ceiling, truePeak, out0, out1);
        }
        smallestGain = smallestOf (limiter.lastGains(), n, smallestGain);

        // A mono output is heard as its one channel.
        const float* const heard1 = ch1 != nullptr ? out1 : out0;
        outPeak0 = peakOf (out0, n, outPeak0);
        outPeak1 = peakOf (out1, n, outPeak1);
        // The meter hears a mono output on its first channel alone.
        const float* const metered[] = { out0, ch1 != nullptr ? out1 : silence.data() };
        int measured = 0;

        const float* const delayed0 = limiter.lastDelayed (0);
        const float* const delayed1 = limiter.lastDelayed (1);
        for (int i = 0; i < n; ++i)
        {
            historyInputPeak = std::max ({ historyInputPeak, std::abs (delayed0[i]), std::abs (delayed1[i]) });
            historyOutputPeak = std::max ({ historyOutputPeak, std::abs (out0[i]), std::abs (heard1[i]) });
            if (++historyCounter >= samplesPerHistoryPoint)
            {
                // The point's short-term reading is the meter's as of its last sample.
                meterUpTo (metered, measured, i + 1);
                writeHistoryPoint();
            }
        }
        meterUpTo (metered, measured, n);
    }

    if (ch1 == nullptr)
    {
        rawPeak1 = rawPeak0;
        outPeak1 = outPeak0;
    }
    if (numSamples > 0)
    {
        const float raw[2] = { rawPeak0, rawPeak1 }, out[2] = { outPeak0, outPeak1 };
        for (int c = 0; c < 2; ++c)
        {
            if (raw[c] > inputPeak[(size_t) c].load (std::memory_order_relaxed))
                inputPeak[(size_t) c].store (raw[c], std::memory_order_relaxed);
            if (out[c] > outputPeak[(size_t) c].load (std::memory_order_relaxed))
                outputPeak[(size_t) c].store (out[c], std::memory_order_relaxed);
        }
    }
    // Each reading stands alone (the editor orders none against another), so
    // plain stores do: a fully ordered one is a locked exchange, ten of them
    // a block.
    constexpr auto relaxed = std::memory_order_relaxed;
    // The reduction by the fast logarithm (within 1e-4 dB of the library's,
    // which took a tenth of a nanosecond a frame at 64-sample blocks); it
    // shows no more than 60 dB, 1e-3.
    const float reduction = smallestGain > 1.0e-3f ? std::max (tolva::fast::decibels (smallestGain), -60.0f) : -60.0f;
    gainReductionDb.store (numSamples > 0 && smallestGain < 1.0f ? reduction : 0.0f, relaxed);
    momentaryLufs.store (reading (meter.momentary), relaxed);
    shortTermLufs.store (reading (meter.shortTerm), relaxed);
    integratedLufs.store (reading (meter.integrated), relaxed);
    loudnessRangeLu.store ((float) meter.loudnessRange, relaxed);
    // The hold moves only when the output rises over it (or at a reset): its
    // logarithm is taken only then.
    if (const float peak = meter.getRunningTruePeak(); peak != publishedPeak)
    {
        publishedPeak = peak;
        truePeakDb.store (decibels (peak), relaxed);
    }
}

juce::AudioProcessorEditor* OstrelProcessor::createEditor()
{
    return new OstrelEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelProcessor();
}
