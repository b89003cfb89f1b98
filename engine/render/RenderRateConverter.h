#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <functional>

struct soxr;

namespace engine
{

/** Converts a render's finished sound, all its channels at once, from the rate
    its graph ran at to the rate of the file. The graph so runs at the rate the
    project plays at (its plug-ins sound in a render as they did while mixing),
    and a render at another rate costs one conversion, not one for every clip.

    libsoxr, at the render's resampling quality. It takes out its own filter's
    delay: the first frame out is the first frame in, on time. The sound is
    pulled from the source in pieces of up to `pieceFrames` frames, as the
    output asks for it, so the source is never run further ahead than the
    conversion needs.

    Render thread, once made: no allocation of its own per call. */
class RenderRateConverter
{
public:
    /** Fills the buffer's channels (pieceFrames long) from frame 0 with the
        next frames of the sound at the graph's rate; returns how many, 0 at
        its end. */
    using Source = std::function<int (juce::AudioBuffer<float>&)>;

    RenderRateConverter (double fromRate, double toRate, int numChannels, int resamplingQuality,
                         int pieceFrames, Source);
    ~RenderRateConverter();

    /** False when libsoxr refused the conversion (its reason in getError()). */
    bool isReady() const noexcept                   { return converter != nullptr; }
    const juce::String& getError() const noexcept   { return error; }

    /** Writes the next `numFrames` frames at the file's rate into `dest`'s
        first channels from frame 0; fewer only once the source has ended and
        the converter has given out what it held. `numFrames` at most the
        `maxOutputFrames` it was prepared for. */
    int read (juce::AudioBuffer<float>& dest, int numFrames);

    /** Message thread, before reading: the most frames one read asks for. */
    void prepare (int maxOutputFrames);

    /** The libsoxr recipe of a render's resampling quality (0 fast ... 3 best),
        as the clips' converters use it: very high at Best, high at High,
        medium at Good, and low at Fast (still a filter, no cruder than the
        linear interpolation Fast plays with). */
    static unsigned long recipeFor (int resamplingQuality) noexcept;

private:
    static size_t supply (void* self, const void** data, size_t requested);

    const int numChannels;
    Source source;
    soxr* converter = nullptr;
    juce::String error;

    juce::AudioBuffer<float> piece;         // the source's last piece, planar
    int pieceLength = 0, piecePosition = 0;
    bool sourceEnded = false;
    std::array<const void*, 64> pointers {};
    juce::HeapBlock<float> interleaved;     // libsoxr's output
    int interleavedFrames = 0;
};

} // namespace engine
