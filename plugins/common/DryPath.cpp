/*
 * Keeps a copy of each block's input, delayed by the plug-in's latency, and blends it over the
 * processed output while the bypass is heard. In a block, push runs before the processing
 * overwrites the buffer and crossfade after it; crossfade reads the `dry` and `dryChannels` that
 * push left. The delay line is a ring with one write position shared by its channels, and it is
 * fed even while nobody hears the dry, so that switching the bypass on finds the right past audio
 * in it.
 */
#include "plugins/common/DryPath.h"

namespace tolva
{
int DryPath::prepare (double sampleRate, int blockSize, int channels, int latencySamples, int longestLatency)
{
    delayLength = juce::jmax (0, latencySamples);
    const auto numChannels = juce::jmax (1, channels);
    dry.setSize (numChannels, juce::jmax (1, blockSize), false, false, false);
    dry.clear();
    // Sized for the longest latency, not the present one, so that setLatency can lengthen the
    // delay on the audio thread without allocating.
    delay.setSize (numChannels, juce::jmax (1, delayLength, longestLatency), false, false, false);
    delay.clear();
    gains.assign ((size_t) juce::jmax (0, blockSize), 0.0f);
    writePos = 0;
    dryChannels = 0;

    // 30 ms, which is 1440 samples at 48 kHz.
    rampLength = (int) std::floor (0.03 * sampleRate);
    gain.setRampLength (rampLength); // and lands on the target at once
    return rampLength;
}

void DryPath::setLatency (int latencySamples) noexcept
{
    // The limit is the line's allocated size, since push wraps at `delayLength` and would write
    // past the buffer if it were longer. An unchanged length returns early and so keeps the audio
    // already in the line.
    const auto length = juce::jlimit (0, delay.getNumSamples(), latencySamples);
    if (length == delayLength)
        return;
    delayLength = length;
    delay.clear();
    writePos = 0;
}

void DryPath::setRoute (std::vector<int> route)
{
    dryOfOutput = std::move (route);
}

void DryPath::jumpTo (bool bypassOn) noexcept
{
    gain.reset (bypassOn ? 1.0f : 0.0f);
}

void DryPath::push (const juce::AudioBuffer<float>& buffer, int inputChannels, int numSamples)
{
    if (numSamples <= 0)
    {
        dryChannels = 0;
        return;
    }
    if (dry.getNumSamples() < numSamples)
    {
        // A host block longer than it announced: grow rather than drop audio.
        dry.setSize (dry.getNumChannels(), numSamples, false, false, false);
        // Grows along with `dry`: crossfade mixes no more samples than `gains` holds, so the end
        // of a long block would otherwise stay unmixed.
        gains.resize ((size_t) numSamples, 0.0f);
    }

    // While the bypass is not heard, a plug-in that reads no dry of its own
    // has no use for this block's: only the delay line moves on. (The
    // crossfade, given the bypass expected here, returns at once.)
    const bool wanted = ! onlyBypassReads || bypassExpected || gain.isSmoothing() || gain.getCurrentValue() > 0.0f;
    const auto n = juce::jmin (dry.getNumChannels(), buffer.getNumChannels(), inputChannels);
    // With no delay there is no history to keep up, so an unwanted block can be skipped whole.
    // With one, the loop below still has to feed the line.
    if (! wanted && delayLength == 0)
    {
        dryChannels = 0;
        return;
    }
    dryChannels = juce::jmax (0, n);
    auto pos = writePos;
    for (int c = 0; c < dryChannels; ++c)
    {
        const auto* in = buffer.getReadPointer (c);
        auto* out = dry.getWritePointer (c);
        if (delayLength == 0)
        {
            std::copy (in, in + numSamples, out);
            continue;
        }
        // Through the delay line in stretches up to its end (copies, not a
        // step a sample); a block longer than the line takes several.
        auto* line = delay.getWritePointer (c);
        // Each channel starts from the same position; `writePos` itself moves on only after the
        // last of them.
        pos = writePos;
        for (int i = 0; i < numSamples;)
        {
            // With a line of 100, a position of 80 and a block of 256, the stretches are 20, 100,
            // 100 and 36, and the position ends at 36.
            const int k = std::min (numSamples - i, delayLength - pos);
            if (wanted)
                std::copy (line + pos, line + pos + k, out + i);
            // Must come after the read above: these slots hold the input from `delayLength`
            // samples ago until this copy replaces it.
            std::copy (in + i, in + i + k, line + pos);
            i += k;
            pos += k;
            if (pos == delayLength)
                pos = 0;
        }
    }
    if (delayLength > 0 && dryChannels > 0)
        writePos = pos;
    // `dry` was not written for this block, so no channel of it may be read as current.
    if (! wanted)
        dryChannels = 0;
    dry.setNotClear();
}

void DryPath::crossfade (juce::AudioBuffer<float>& buffer, int outputChannels, int numSamples, bool bypassOn)
{
    gain.setTarget (bypassOn ? 1.0f : 0.0f);
    if (! gain.isSmoothing() && gain.getCurrentValue() <= 0.0f)
        return;

    const auto m = juce::jmin ((int) gains.size(), numSamples);
    const auto k = juce::jmin (buffer.getNumChannels(), outputChannels);
    // The ramp is stepped once per sample into `gains` and then shared by the outputs. Stepping it
    // inside the channel loop would give the second channel a later part of the ramp than the
    // first.
    for (int i = 0; i < m; ++i)
        gains[(size_t) i] = gain.getNextValue();

    for (int j = 0; j < k; ++j)
    {
        auto* out = buffer.getWritePointer (j);
        if (! dryOfOutput.empty())
        {
            const int from = j < (int) dryOfOutput.size() ? dryOfOutput[(size_t) j] : -1;
            // An output routed to -1, past the end of the route or to a channel push did not keep
            // fades to silence as the bypass comes in.
            if (from >= 0 && from < dryChannels)
            {
                const auto* d = dry.getReadPointer (from);
                for (int i = 0; i < m; ++i)
                {
                    const auto g = gains[(size_t) i];
                    out[i] = d[i] * g + (1.0f - g) * out[i];
                }
            }
            else
                for (int i = 0; i < m; ++i)
                    out[i] *= 1.0f - gains[(size_t) i];
            continue;
        }
        // One dry channel feeds the first two outputs at 0.7071 (-3 dB); with a single output it
        // passes at full level.
        const bool monoDry = dryChannels == 1 && k > 1 && j < 2;
        if (monoDry || j < dryChannels)
        {
            const auto* d = dry.getReadPointer (monoDry ? 0 : j);
            const auto scale = monoDry ? 0.70710677f : 1.0f;
            for (int i = 0; i < m; ++i)
            {
                const auto g = gains[(size_t) i];
                out[i] = scale * d[i] * g + (1.0f - g) * out[i];
            }
        }
        else
        {
            for (int i = 0; i < m; ++i)
                out[i] *= 1.0f - gains[(size_t) i];
        }
    }
}

bool isMatchedMonoOrStereo (const juce::AudioProcessor::BusesLayout& layouts)
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Two disabled buses are equal too, but are refused here because they are neither mono nor
    // stereo.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}
} // namespace tolva
