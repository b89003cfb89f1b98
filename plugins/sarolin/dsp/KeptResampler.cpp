/*
 * Converts planar audio in one pass: the samples are interleaved for libsamplerate, converted, and
 * spread back into one channel each. The destination is resized after the converter has succeeded,
 * so a false return leaves it as it was.
 */
#include "plugins/sarolin/dsp/KeptResampler.h"

#include <samplerate.h>

#include <cmath>
#include <vector>

namespace sarolin
{
bool resampleLine (const juce::AudioBuffer<float>& source, int frames, double fromRate, double toRate,
                   juce::AudioBuffer<float>& destination)
{
    const int channels = source.getNumChannels();
    frames = juce::jlimit (0, source.getNumSamples(), frames);
    // Negating the comparison also rejects NaN rates.
    if (! (fromRate > 0.0 && toRate > 0.0) || channels <= 0)
        return false;
    const double ratio = toRate / fromRate;
    if (! src_is_valid_ratio (ratio))
        return false;
    // 48,000 frames from 48 kHz to 44.1 kHz become 44,100.
    const auto outFrames = (long) std::llround ((double) frames * ratio);

    std::vector<float> in ((std::size_t) frames * (std::size_t) channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            in[(std::size_t) i * (std::size_t) channels + (std::size_t) c] = source.getSample (c, i);
    // A little room beyond the expected length: the converter may give a frame more.
    std::vector<float> out (((std::size_t) outFrames + 16) * (std::size_t) channels);

    SRC_DATA data {};
    data.data_in = in.data();
    data.input_frames = frames;
    data.data_out = out.data();
    data.output_frames = outFrames + 16;
    data.src_ratio = ratio;
    if (src_simple (&data, SRC_SINC_MEDIUM_QUALITY, channels) != 0)
        return false;

    destination.setSize (channels, (int) outFrames);
    destination.clear();
    // The length stays at the rounded figure: extra frames are dropped, and missing ones stay
    // silent from the clear above.
    const auto got = juce::jmin ((long) data.output_frames_gen, outFrames);
    for (int c = 0; c < channels; ++c)
        for (long i = 0; i < got; ++i)
            destination.setSample (c, (int) i, out[(std::size_t) i * (std::size_t) channels + (std::size_t) c]);
    return true;
}
} // namespace sarolin
