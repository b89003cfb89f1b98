#pragma once

#include "engine/model/AudioFadeCurve.h"
#include "engine/graph/AudioFileReadAhead.h"
#include "engine/graph/Node.h"
#include <array>

typedef struct SRC_STATE_tag SRC_STATE;
struct soxr;
namespace RubberBand { class RubberBandStretcher; }

namespace engine::graph
{

/** Everything a wave clip node needs, read from the clip at build time. Times are
    Edit seconds except where noted. */
struct WaveClipDescription
{
    juce::String clipID;
    double start = 0.0, end = 0.0;
    double offset = 0.0;                    // Edit seconds into the source (source seconds / speed)
    double loopStart = 0.0, loopLength = 0.0; // source seconds; length 0 = no loop
    float gain = 1.0f;                      // linear
    float pan = 0.0f;
    double fadeIn = 0.0, fadeOut = 0.0;
    AudioFadeCurve::Type fadeInType = AudioFadeCurve::linear, fadeOutType = AudioFadeCurve::linear;
    double speedRatio = 1.0;
    float pitchChangeSemitones = 0.0f;
    int timeStretchMode = 0;
    int resamplingQuality = 2;              // 0 fast .. 3 best
    /** Built for an offline render: the file's rate is converted by libsoxr at
        qualities 1 to 3 (a small fraction of the sinc converter's cost at the
        same or better quality); live playback keeps libsamplerate, whose
        converters allocate nothing once made. */
    bool offline = false;
};

/** Plays one wave clip: sample-accurate start and end on the timeline, fades with
    their curve, gain and pan, a loop of the source, a speed ratio (varispeed, or
    time-stretched through Rubber Band when a stretch mode or a pitch change is set)
    and conversion of the file's rate at the clip's quality (libsamplerate when
    playing, libsoxr when rendering offline).
    The file streams through an AudioFileReadAhead. */
class WaveNode final : public Node
{
public:
    WaveNode (const WaveClipDescription&, std::shared_ptr<AudioFileReadAhead>, double outputSampleRate);
    ~WaveNode() override;

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const ProcessContext&) override;

    const WaveClipDescription& getDescription() const noexcept   { return desc; }
    const std::shared_ptr<AudioFileReadAhead>& getReadAhead() const noexcept { return source; }

    /** Play index of the source for a timeline position (before the clip: 0). */
    juce::int64 playIndexForTimeline (juce::int64 timelineSample) const noexcept;

    /** Audio thread: whether playing from this timeline sample can start at once (a
        clip that does not sound there needs nothing). */
    bool isStreamReadyAt (juce::int64 timelineSample) const noexcept;

    /** Channels a clip of this source plays with its pan. */
    static int channelsFor (int sourceChannels, float pan) noexcept;

    /** Audio thread, when a rebuilt graph replaces the one holding `previous`: a
        node for the same clip, stream and settings carries on with the previous
        one's converter and stretcher state, so the rebuild is seamless. */
    void takeOverFrom (Node& previous) noexcept override;

private:
    const WaveClipDescription desc;
    std::shared_ptr<AudioFileReadAhead> source;
    const double outputRate;
    const int sourceChannels;
    const bool stretching;
    const double resampleRatio;             // output frames per source (or stretched) frame
    const bool resampling;

    juce::int64 clipStartSample = 0, clipEndSample = 0;
    juce::int64 expectedNext = -1;          // timeline sample the next block continues from
    juce::int64 playIndex = 0;              // next source frame to pull
    bool isRendering = false;

    // Resampler (libsamplerate callback API) and its buffers. The converter keeps
    // pointing into the input block it was last given, so that block lives with
    // the converter (and moves with it to a successor node).
    struct Feed
    {
        WaveNode* node = nullptr;
        juce::HeapBlock<float> input;       // interleaved, for libsamplerate
        juce::AudioBuffer<float> channels;  // one buffer a channel, for libsoxr
        std::array<const void*, 64> channelPointers {};
    };
    SRC_STATE* src = nullptr;
    soxr* soxrConverter = nullptr;          // offline renders (instead of src)
    std::unique_ptr<Feed> feed;
    juce::HeapBlock<float> srcOut;
    int srcInFrames = 512;                  // frames the converter takes a call
    static constexpr int stretchPiece = 512;
    juce::AudioBuffer<float> pullBuffer;

    // Time-stretcher.
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    juce::AudioBuffer<float> stretchIn, stretchOut;
    int stretchDiscard = 0;

    juce::AudioBuffer<float> scratch;

    void seek (juce::int64 timelineSample);
    void render (int numFrames, int destOffset);
    int pullSource (float* const* dest, int numFrames);
    int pullStretched (float* const* dest, int numFrames);
    static long srcCallback (void* self, float** data);
    static size_t soxrInput (void* self, const void** data, size_t requested);
    void fillFeed();
    void applyGainFadesAndPan (juce::int64 timelineStart, int destOffset, int numFrames);
};

} // namespace engine::graph
