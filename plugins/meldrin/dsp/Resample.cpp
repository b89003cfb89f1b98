/*
 * Converts each channel separately with the same ratio and returns no buffer at all if any channel
 * fails.
 */
#include "plugins/meldrin/dsp/Resample.h"

#include <samplerate.h>

#include <cmath>

namespace meldrin
{
std::optional<juce::AudioBuffer<float>> resampled (const juce::AudioBuffer<float>& source, double fromRate, double toRate)
{
    // Written as negated comparisons so that a NaN rate is refused along with zero and negative
    // ones.
    if (! (fromRate > 0.0) || ! (toRate > 0.0))
        return std::nullopt;
    const double ratio = toRate / fromRate;
    if (! src_is_valid_ratio (ratio))
        return std::nullopt;
    const auto frames = (long) std::llround (source.getNumSamples() * ratio);
    juce::AudioBuffer<float> out (source.getNumChannels(), (int) frames);
    // The converter may produce fewer frames than it was given room for; clearing first leaves
    // such a tail silent.
    out.clear();
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        SRC_DATA data {};
        data.data_in = source.getReadPointer (c);
        data.input_frames = source.getNumSamples();
        data.data_out = out.getWritePointer (c);
        data.output_frames = frames;
        data.src_ratio = ratio;
        if (src_simple (&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0)
            return std::nullopt;
    }
    return out;
}
} // namespace meldrin
