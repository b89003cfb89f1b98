#include "engine/render/RenderRateConverter.h"
#include <soxr.h>

namespace engine
{

unsigned long RenderRateConverter::recipeFor (int quality) noexcept
{
    switch (juce::jlimit (0, 3, quality))
    {
        case 0:  return SOXR_LQ;
        case 1:  return SOXR_MQ;
        case 2:  return SOXR_HQ;
        default: return SOXR_VHQ;
    }
}

RenderRateConverter::RenderRateConverter (double fromRate, double toRate, int channels, int quality,
                                          int pieceFrames, Source s)
    : numChannels (juce::jlimit (1, 64, channels)), source (std::move (s))
{
    piece.setSize (numChannels, std::max (1, pieceFrames));
    piece.clear();

    // Its input one buffer a channel, as the graph leaves it; its output
    // interleaved (libsoxr 0.1.3 writes the later pieces of a call's separate
    // output channels out of bounds). One thread: the render's helpers have
    // the graph's work.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_I);
    const auto recipe = soxr_quality_spec (recipeFor (quality), 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t failed = nullptr;
    converter = soxr_create (fromRate, toRate, (unsigned) numChannels, &failed, &io, &recipe, &runtime);

    if (failed == nullptr && converter != nullptr)
        failed = soxr_set_input_fn (converter, reinterpret_cast<soxr_input_fn_t> (&RenderRateConverter::supply), this,
                                    (size_t) piece.getNumSamples());

    if (failed != nullptr || converter == nullptr)
    {
        error = "The sample rate converter did not start (" + juce::String (failed != nullptr ? failed : "no converter") + ")";
        if (converter != nullptr)
            soxr_delete (converter);
        converter = nullptr;
    }
}

RenderRateConverter::~RenderRateConverter()
{
    if (converter != nullptr)
        soxr_delete (converter);
}

void RenderRateConverter::prepare (int maxOutputFrames)
{
    interleavedFrames = std::max (1, maxOutputFrames);
    interleaved.allocate ((size_t) (interleavedFrames * numChannels), true);
}

size_t RenderRateConverter::supply (void* self, const void** data, size_t requested)
{
    auto& c = *static_cast<RenderRateConverter*> (self);

    if (c.piecePosition >= c.pieceLength && ! c.sourceEnded)
    {
        c.pieceLength = std::max (0, c.source (c.piece));
        c.piecePosition = 0;
        c.sourceEnded = c.pieceLength == 0;
    }

    // Nothing more: libsoxr gives out what it holds and then stops.
    const auto n = std::min ((size_t) (c.pieceLength - c.piecePosition), requested);

    for (int ch = 0; ch < c.numChannels; ++ch)
        c.pointers[(size_t) ch] = c.piece.getReadPointer (ch, std::min (c.piecePosition, c.piece.getNumSamples() - 1));

    c.piecePosition += (int) n;
    *data = c.pointers.data();
    return n;
}

int RenderRateConverter::read (juce::AudioBuffer<float>& dest, int numFrames)
{
    numFrames = std::min (numFrames, interleavedFrames);

    if (converter == nullptr || numFrames <= 0)
        return 0;

    int done = 0;

    // libsoxr gives fewer than asked only once the input has ended; asked
    // again, it gives the rest it holds, then nothing.
    while (done < numFrames)
    {
        const auto got = (int) soxr_output (converter, interleaved.get(), (size_t) (numFrames - done));

        if (got <= 0)
            break;

        const auto* in = interleaved.get();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = dest.getWritePointer (ch, done);
            for (int i = 0; i < got; ++i)
                out[i] = in[i * numChannels + ch];
        }

        done += got;
    }

    return done;
}

} // namespace engine
