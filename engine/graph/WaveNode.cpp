/*
 * Plays one audio clip at its place on the timeline, converting its speed, pitch and sample rate
 * as it goes. Sound is pulled: process finds the part of the block the clip covers, and render
 * asks the rate converter, which calls back into fillFeed for more input from the stretcher or
 * straight from the source. Gain, fades and pan are applied last. playIndex is the next source
 * frame to read and expectedNext the timeline sample at which the stream can go on without a seek.
 * prepare must come before process, and takeOverFrom can move a running stream into a replacing
 * node.
 */
#include "engine/graph/WaveNode.h"
#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>
#include <soxr.h>

namespace engine::graph
{

static int converterFor (int quality)
{
    switch (juce::jlimit (0, 3, quality))
    {
        case 0:  return SRC_LINEAR;
        case 1:  return SRC_SINC_FASTEST;
        case 2:  return SRC_SINC_MEDIUM_QUALITY;
        default: return SRC_SINC_BEST_QUALITY;
    }
}

int WaveNode::channelsFor (int sourceChannels, float pan) noexcept
{
    // A centred mono clip stays one channel (a lean track can keep it narrow); a
    // panned one becomes two.
    if (sourceChannels == 1 && std::abs (pan) > 1.0e-6f)
        return 2;

    return std::max (1, sourceChannels);
}

// A pitch change needs the stretcher whatever the mode, and the speed change then goes through it
// too. A speed change alone with mode 0 is left to the resampler, so its pitch moves with the
// speed.
static bool needsStretcher (const WaveClipDescription& d)
{
    return std::abs (d.pitchChangeSemitones) > 1.0e-4f
        || (d.timeStretchMode != 0 && std::abs (d.speedRatio - 1.0) > 1.0e-9);
}

// resampleRatio is output frames per input frame. For a 44.1 kHz source at speed 2 and a 48 kHz
// output it is 48000 / 88200, about 0.544, without the stretcher; with it, the speed is already
// dealt with and the ratio is 48000 / 44100, about 1.088.
WaveNode::WaveNode (const WaveClipDescription& d, std::shared_ptr<AudioFileReadAhead> s, double outRate)
    : Node ("wave clip " + d.clipID, {}, channelsFor (s->getNumChannels(), d.pan)),
      desc (d), source (std::move (s)), outputRate (outRate),
      sourceChannels (source->getNumChannels()),
      stretching (needsStretcher (d)),
      // Varispeed plays the source faster; a stretched clip is first stretched at the
      // source's rate, then only the file's rate is converted.
      resampleRatio (stretching ? outRate / source->getSourceSampleRate()
                                : outRate / (source->getSourceSampleRate() * juce::jlimit (0.01, 100.0, d.speedRatio))),
      resampling (std::abs (resampleRatio - 1.0) > 1.0e-12)
{
    // Start and end are each rounded from their own time, so a clip that starts where another ends
    // gets the same sample. The end is exclusive.
    clipEndSample = (juce::int64) std::llround (d.end * outRate);
    clipStartSample = (juce::int64) std::llround (d.start * outRate);
}

// Starts at 1 because prepare chooses libsoxr for qualities of 1 and up.
static unsigned long soxrRecipeFor (int quality)
{
    switch (juce::jlimit (1, 3, quality))
    {
        case 1:  return SOXR_MQ;
        case 2:  return SOXR_HQ;
        default: return SOXR_VHQ;
    }
}

WaveNode::~WaveNode()
{
    // Both converters are plain C handles owned by this node. takeOverFrom swaps them between
    // nodes, so each handle still has one owner to free it.
    if (src != nullptr)
        src_delete (src);

    if (soxrConverter != nullptr)
        soxr_delete (soxrConverter);
}

void WaveNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);
    // libsoxr converts the same samples whatever it is fed at a time, and costs
    // less with longer pieces (a seventh at 44.1 kHz, a fifth at 96): a render's
    // converter takes 2048 frames a call. libsamplerate keeps the live size.
    const bool usesSoxr = resampling && desc.offline && desc.resamplingQuality >= 1;
    srcInFrames = usesSoxr ? 2048 : 512;
    scratch.setSize (std::max (1, sourceChannels), maxBlockSize);
    pullBuffer.setSize (std::max (1, sourceChannels), srcInFrames);

    if (resampling)
    {
        int error = 0;
        feed = std::make_unique<Feed>();
        // The converters get the feed's address, not the node's, so a running converter can change
        // nodes by having feed->node rewritten.
        feed->node = this;
        feed->input.allocate ((size_t) (srcInFrames * sourceChannels), true);
        srcOut.allocate ((size_t) (maxBlockSize * sourceChannels), true);

        if (usesSoxr)
        {
            // Its input channel by channel, as the clip reads them (libsoxr
            // works on each channel apart): not interleaved to be taken apart
            // again. (Its output stays interleaved: libsoxr 0.1.3 writes a
            // call's later pieces of separate output channels out of bounds.)
            // One thread: the render's own helpers run the graph's work.
            feed->channels.setSize (std::max (1, sourceChannels), srcInFrames);
            feed->channels.clear();
            // These pointers are taken once and handed out at every call, so feed->channels must
            // not be resized afterwards.
            for (int ch = 0; ch < sourceChannels; ++ch)
                feed->channelPointers[(size_t) ch] = feed->channels.getReadPointer (ch);
            const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_I);
            const auto quality = soxr_quality_spec (soxrRecipeFor (desc.resamplingQuality), 0);
            const auto runtime = soxr_runtime_spec (1);
            soxr_error_t failed = nullptr;
            // Rates are given as 1 in and resampleRatio out, since the converter needs just their
            // relation.
            soxrConverter = soxr_create (1.0, resampleRatio, (unsigned) sourceChannels, &failed, &io, &quality, &runtime);

            if (failed != nullptr && soxrConverter != nullptr)
            {
                soxr_delete (soxrConverter);
                soxrConverter = nullptr;
            }

            if (soxrConverter != nullptr)
                soxr_set_input_fn (soxrConverter, reinterpret_cast<soxr_input_fn_t> (&WaveNode::soxrInput), feed.get(), (size_t) srcInFrames);
        }

        // Also the way out when libsoxr could not be created: the buffers were sized by
        // srcInFrames above, so they fit the longer pieces here as well.
        if (soxrConverter == nullptr)
            src = src_callback_new (&WaveNode::srcCallback, converterFor (desc.resamplingQuality), sourceChannels, &error, feed.get());
    }

    if (stretching)
    {
        using RB = RubberBand::RubberBandStretcher;
        auto options = RB::OptionProcessRealTime | RB::OptionEngineFiner;
        // Rubber Band takes a ratio of lengths, the inverse of speed: speed 2 gives 0.5. The pitch
        // is a frequency factor, so 12 semitones give 2.
        stretcher = std::make_unique<RB> ((size_t) source->getSourceSampleRate(), (size_t) sourceChannels, options,
                                          1.0 / juce::jlimit (0.01, 100.0, desc.speedRatio),
                                          std::pow (2.0, desc.pitchChangeSemitones / 12.0));
        // The stretcher's pieces stay as they were: its output depends on them.
        stretcher->setMaxProcessSize ((size_t) stretchPiece);
        stretchIn.setSize (sourceChannels, stretchPiece);
        stretchOut.setSize (sourceChannels, stretchPiece * 4);
    }

    // Marks the stream as not started: the first block seeks, and takeOverFrom will not adopt it.
    expectedNext = -1;
}

juce::int64 WaveNode::playIndexForTimeline (juce::int64 t) const noexcept
{
    auto secondsIntoClip = (double) std::max<juce::int64> (0, t - clipStartSample) / outputRate;
    return (juce::int64) std::llround (secondsIntoClip * source->getSourceSampleRate() * desc.speedRatio);
}

bool WaveNode::isStreamReadyAt (juce::int64 t) const noexcept
{
    // Outside the clip nothing is read, so there is nothing to wait for.
    if (t < clipStartSample || t >= clipEndSample)
        return true;

    return source->hasFrames (playIndexForTimeline (t), 2048);
}

void WaveNode::seek (juce::int64 t)
{
    // The converter and stretcher still hold sound from the old position, so they are reset along
    // with the index; otherwise that sound would run into the new place.
    playIndex = playIndexForTimeline (t);

    if (src != nullptr)
        src_reset (src);

    if (soxrConverter != nullptr)
    {
        soxr_clear (soxrConverter);
        soxr_set_input_fn (soxrConverter, reinterpret_cast<soxr_input_fn_t> (&WaveNode::soxrInput), feed.get(), (size_t) srcInFrames);
    }

    if (stretcher != nullptr)
    {
        stretcher->reset();
        // Prime the stretcher so that its output lines up with the source from the
        // first frame: pad its input, then drop its start delay from the output.
        auto pad = (int) stretcher->getPreferredStartPad();
        stretchIn.clear();

        // The pad can be longer than stretchIn, so the silence goes in by pieces.
        while (pad > 0)
        {
            auto n = std::min (pad, stretchIn.getNumSamples());
            stretcher->process (stretchIn.getArrayOfReadPointers(), (size_t) n, false);
            pad -= n;
        }

        // Nothing is dropped yet: pullStretched throws these frames away as they come out.
        stretchDiscard = (int) stretcher->getStartDelay();
    }
}

int WaveNode::pullSource (float* const* dest, int n)
{
    // The index moves on by n whatever the read gave, so the frames after it keep their place in
    // time.
    source->read (playIndex, n, dest, sourceChannels, isRendering);
    playIndex += n;
    return n;
}

int WaveNode::pullStretched (float* const* dest, int n)
{
    int done = 0;

    // Each turn drops start delay, delivers frames or feeds the stretcher. With n at 512, 700
    // frames to drop and 600 available, the first turn drops 512 and the next the remaining 88,
    // leaving 100 to drop; done stays 0 until those are gone.
    while (done < n)
    {
        auto avail = stretcher->available();

        if (avail > 0)
        {
            auto take = std::min ((int) avail, std::min (n - done, stretchOut.getNumSamples()));

            if (stretchDiscard > 0)
            {
                take = std::min (take, stretchDiscard);
                stretcher->retrieve (stretchOut.getArrayOfWritePointers(), (size_t) take);
                stretchDiscard -= take;
                continue;
            }

            float* outs[64];
            for (int ch = 0; ch < sourceChannels; ++ch)
                outs[ch] = dest[ch] + done;

            stretcher->retrieve (outs, (size_t) take);
            done += take;
            continue;
        }

        // At least one frame is fed even if the stretcher asks for none, or the loop could turn
        // without getting anywhere.
        auto required = (int) std::max<size_t> (1, stretcher->getSamplesRequired());
        required = std::min (required, stretchIn.getNumSamples());
        pullSource (stretchIn.getArrayOfWritePointers(), required);
        stretcher->process (stretchIn.getArrayOfReadPointers(), (size_t) required, false);
    }

    return done;
}

void WaveNode::fillFeed()
{
    // A whole piece is read whatever the block needs, so playIndex runs ahead of what has been
    // heard. That is why process judges continuity by expectedNext.
    auto n = srcInFrames;

    if (soxrConverter != nullptr)
    {
        // Straight into the converter's channels.
        auto* channels = feed->channels.getArrayOfWritePointers();

        if (stretching)
            pullStretched (channels, n);
        else
            pullSource (channels, n);

        return;
    }

    auto* planar = pullBuffer.getArrayOfWritePointers();

    if (stretching)
        pullStretched (planar, n);
    else
        pullSource (planar, n);

    auto chans = sourceChannels;
    auto* out = feed->input.get();

    // libsamplerate wants interleaved frames: in stereo, channel 1 of frame 3 goes to index 7.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < chans; ++ch)
            out[i * chans + ch] = planar[ch][i];
}

// Called from inside src_callback_read when the converter runs short. The count returned is in
// frames, not single samples.
long WaveNode::srcCallback (void* feedPtr, float** data)
{
    auto& f = *static_cast<Feed*> (feedPtr);
    f.node->fillFeed();
    *data = f.input.get();
    return f.node->srcInFrames;
}

// The length asked for is ignored: a full piece is given each time, the maximum that was named
// when this function was registered.
size_t WaveNode::soxrInput (void* feedPtr, const void** data, size_t)
{
    // The source never ends for the converter: past the clip's media it reads
    // silence, and the clip's end cuts the output.
    auto& f = *static_cast<Feed*> (feedPtr);
    f.node->fillFeed();
    *data = f.channelPointers.data();
    return (size_t) f.node->srcInFrames;
}

void WaveNode::render (int numFrames, int destOffset)
{
    float* dest[64];
    // With equal widths the sound is written straight into the block at destOffset; otherwise it
    // goes to the start of scratch and is spread to the output channels below.
    bool direct = numChannels == sourceChannels;

    for (int ch = 0; ch < sourceChannels; ++ch)
        dest[ch] = direct ? audio.getWritePointer (ch, destOffset) : scratch.getWritePointer (ch);

    if (resampling)
    {
        auto* out = srcOut.get();
        auto got = soxrConverter != nullptr ? (int) soxr_output (soxrConverter, out, (size_t) numFrames)
                                            : (int) src_callback_read (src, resampleRatio, numFrames, out);
        got = std::max (0, got);

        for (int ch = 0; ch < sourceChannels; ++ch)
        {
            for (int i = 0; i < got; ++i)
                dest[ch][i] = out[i * sourceChannels + ch];

            // If the converter gives fewer frames than asked, the rest is silenced, as the buffer
            // still holds older sound.
            for (int i = got; i < numFrames; ++i)
                dest[ch][i] = 0.0f;
        }
    }
    else if (stretching)
    {
        pullStretched (dest, numFrames);
    }
    else
    {
        pullSource (dest, numFrames);
    }

    // A mono source panned out to two channels.
    if (! direct)
        for (int ch = 0; ch < numChannels; ++ch)
            audio.copyFrom (ch, destOffset, scratch, std::min (ch, sourceChannels - 1), 0, numFrames);
}

void WaveNode::applyGainFadesAndPan (juce::int64 t0, int destOffset, int n)
{
    auto fadeInSamples = desc.fadeIn * outputRate;
    auto fadeOutSamples = desc.fadeOut * outputRate;
    bool stereoPan = numChannels == 2 && std::abs (desc.pan) > 1.0e-6f;
    // Pan lowers the far side and does not raise the near one: at -0.5 the left gain stays 1 and
    // the right is 0.5.
    auto leftPan = std::min (1.0f, 1.0f - desc.pan);
    auto rightPan = std::min (1.0f, 1.0f + desc.pan);

    // Most blocks lie outside both fades: one gain for the whole block.
    bool inFadeIn = fadeInSamples > 0.0 && (double) (t0 - clipStartSample) < fadeInSamples;
    // t0 + n is the first sample after this part, so a fade that begins anywhere inside it sends
    // the whole part through the loop below.
    bool inFadeOut = fadeOutSamples > 0.0 && (double) (clipEndSample - (t0 + n)) < fadeOutSamples;

    if (! inFadeIn && ! inFadeOut)
    {
        if (stereoPan)
        {
            audio.applyGain (0, destOffset, n, desc.gain * leftPan);
            audio.applyGain (1, destOffset, n, desc.gain * rightPan);
        }
        else if (desc.gain != 1.0f)
        {
            audio.applyGain (destOffset, n, desc.gain);
        }

        return;
    }

    for (int i = 0; i < n; ++i)
    {
        auto t = t0 + i;
        auto g = desc.gain;

        if (fadeInSamples > 0.0)
        {
            // With a fade of 480 samples, sample 120 of the clip reads the curve at 0.25. Where
            // the fades overlap, both factors apply.
            auto p = (double) (t - clipStartSample) / fadeInSamples;
            if (p < 1.0)
                g *= AudioFadeCurve::getValue ((float) p, desc.fadeInType);
        }

        if (fadeOutSamples > 0.0)
        {
            // Counted back from the exclusive end, so the last sample of a 480-sample fade reads
            // the curve at 1/480, not at 0.
            auto p = (double) (clipEndSample - t) / fadeOutSamples;
            if (p < 1.0)
                g *= AudioFadeCurve::getValue ((float) p, desc.fadeOutType);
        }

        if (stereoPan)
        {
            audio.getWritePointer (0)[destOffset + i] *= g * leftPan;
            audio.getWritePointer (1)[destOffset + i] *= g * rightPan;
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                audio.getWritePointer (ch)[destOffset + i] *= g;
        }
    }
}

void WaveNode::takeOverFrom (Node& previousNode) noexcept
{
    auto* p = dynamic_cast<WaveNode*> (&previousNode);

    if (p == nullptr)
        return;

    auto& previous = *p;
    auto& a = desc;
    auto& b = previous.desc;

    // All that shapes the converters' inner state has to match, and the old stream must be
    // running. Gain, fades and pan may differ, because they are applied after conversion, and the
    // converters work in source channels whatever the output width.
    if (previous.source != source || a.clipID != b.clipID || a.start != b.start || a.end != b.end
         || a.speedRatio != b.speedRatio || a.pitchChangeSemitones != b.pitchChangeSemitones
         || a.timeStretchMode != b.timeStretchMode || a.resamplingQuality != b.resamplingQuality || a.offline != b.offline
         || previous.outputRate != outputRate || previous.expectedNext < 0)
        return;

    // Swapping neither allocates nor frees: the previous node receives this one's unused
    // converters and deletes them when it is destroyed.
    std::swap (src, previous.src);
    std::swap (soxrConverter, previous.soxrConverter);
    std::swap (feed, previous.feed);
    std::swap (stretcher, previous.stretcher);

    // The callbacks find their node through the feed, so without this the moved converter would go
    // on pulling through the old node.
    if (feed != nullptr)            feed->node = this;
    if (previous.feed != nullptr)   previous.feed->node = &previous;

    std::swap (stretchIn, previous.stretchIn);
    std::swap (stretchOut, previous.stretchOut);
    stretchDiscard = previous.stretchDiscard;
    playIndex = previous.playIndex;
    // With this set, the next block carries on without a seek if it starts where the previous node
    // stopped.
    expectedNext = previous.expectedNext;
}

void WaveNode::process (const ProcessContext& pc)
{
    midi.clear();
    isRendering = pc.isRendering;

    auto blockStart = pc.timelineSample;
    auto blockEnd = blockStart + pc.numSamples;
    // For a clip from 1000 to 5000 and a block from 900 to 1412, from is 1000 and to is 1412, so
    // 412 samples are rendered at offset 100.
    auto from = std::max (blockStart, clipStartSample);
    auto to = std::min (blockEnd, clipEndSample);

    if (! pc.isPlaying || to <= from)
    {
        audio.clear (0, pc.numSamples);
        // Forgetting the position makes playback seek when it next enters the clip, even at the
        // sample where it stopped.
        expectedNext = -1;
        return;
    }

    // Silence only around the part the clip covers.
    if (from > blockStart)
        audio.clear (0, (int) (from - blockStart));

    if (to < blockEnd)
        audio.clear ((int) (to - blockStart), (int) (blockEnd - to));

    // A seek costs a reset of the converters and their history, so it is left out while blocks
    // follow each other.
    if (pc.jumped || from != expectedNext)
        seek (from);

    auto offsetInBlock = (int) (from - blockStart);
    auto n = (int) (to - from);
    render (n, offsetInBlock);
    applyGainFadesAndPan (from, offsetInBlock, n);
    expectedNext = to;
}

} // namespace engine::graph
