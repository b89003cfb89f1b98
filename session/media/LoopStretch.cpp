/*
 * Stretches a whole loop in memory with Rubber Band's offline mode. Input it cannot work on comes
 * back as a plain copy; otherwise the loop is passed through the stretcher twice in blocks, first
 * to study it and then to process it. Output is drained after each processed block into a buffer
 * whose length was fixed beforehand.
 */
#include "session/media/LoopStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <limits>
#include <vector>

namespace LoopStretch
{
juce::AudioBuffer<float> stretchLoop (const juce::AudioBuffer<float>& loop, double sampleRate, double ratio)
{
    const int channels = juce::jlimit (1, 2, loop.getNumChannels());
    const int inLength = loop.getNumChannels() > 0 ? loop.getNumSamples() : 0;

    // An empty input gives one silent frame, so the result has at least one frame and one channel.
    auto copyOfInput = [&]
    {
        juce::AudioBuffer<float> copy (channels, juce::jmax (1, inLength));
        copy.clear();
        for (int ch = 0; ch < channels && ch < loop.getNumChannels(); ++ch)
            copy.copyFrom (ch, 0, loop, ch, 0, inLength);
        return copy;
    };

    // Written as a negated comparison so that a rate that is not a number is turned down too.
    if (inLength < shortestLoop || ! std::isfinite (ratio) || ratio <= 0.0 || ! (sampleRate > 0.0))
        return copyOfInput();

    const auto wanted = std::ceil ((double) inLength * ratio);
    // Checked while still a double, because converting a value too large for an int is undefined.
    if (wanted > (double) std::numeric_limits<int>::max() / 4)
        return copyOfInput();
    const int outLength = juce::jmax (1, (int) wanted);

    // Offline: the stretcher studies the whole loop first, so the output starts
    // with the loop's first frame and comes out as long as asked for.
    using RB = RubberBand::RubberBandStretcher;
    // The ratio is taken again from the rounded length: 1001 frames at 1.25 make 1252, so the
    // stretcher gets 1252 / 1001.
    RB stretcher ((size_t) sampleRate, (size_t) channels, RB::OptionProcessOffline | RB::OptionEngineFiner,
                  (double) outLength / (double) inLength, 1.0);
    constexpr int block = 4096;
    stretcher.setExpectedInputDuration ((size_t) inLength);
    stretcher.setMaxProcessSize ((size_t) block);

    std::vector<const float*> in ((size_t) channels);
    for (int pos = 0; pos < inLength; pos += block)
    {
        const int n = juce::jmin (block, inLength - pos);
        for (int ch = 0; ch < channels; ++ch)
            in[(size_t) ch] = loop.getReadPointer (ch, pos);
        // The last argument marks the final block: 10000 frames go in as 4096, 4096 and 1808.
        // Offline, the study has to be finished before processing starts.
        stretcher.study (in.data(), (size_t) n, pos + n >= inLength);
    }

    juce::AudioBuffer<float> out (channels, outLength), spare (channels, block * 4);
    // Cleared so that the end is silent if the stretcher gives fewer frames than planned.
    out.clear();
    int written = 0;
    std::vector<float*> outs ((size_t) channels);
    auto take = [&]
    {
        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            const int n = juce::jmin (available, spare.getNumSamples());
            for (int ch = 0; ch < channels; ++ch)
                outs[(size_t) ch] = spare.getWritePointer (ch);
            stretcher.retrieve (outs.data(), (size_t) n);
            // Frames beyond the planned length are still retrieved but dropped; left in the
            // stretcher, they would keep this loop from ending.
            const int keep = juce::jmin (n, outLength - written);
            for (int ch = 0; ch < channels && keep > 0; ++ch)
                out.copyFrom (ch, written, spare, ch, 0, keep);
            written += juce::jmax (0, keep);
        }
    };

    for (int pos = 0; pos < inLength; pos += block)
    {
        const int n = juce::jmin (block, inLength - pos);
        for (int ch = 0; ch < channels; ++ch)
            in[(size_t) ch] = loop.getReadPointer (ch, pos);
        stretcher.process (in.data(), (size_t) n, pos + n >= inLength);
        take();
    }
    take();
    return out;
}
} // namespace LoopStretch
