/*
 * Renders a metronome by working out, for each block, which beats of the copied tempo map start
 * inside it. The constructor turns the time signatures into beat grids, and prepare makes both
 * sounds at the playing rate before any block is processed. In process, forEachClick finds the
 * starting clicks, startClick gives each a voice, and the voices carry sounds longer than a block
 * into the following ones. Voices point into the two click buffers, so replacing those buffers
 * means resetting the voices too.
 */
#include "engine/graph/ClickNode.h"
#include <samplerate.h>

namespace engine::graph
{

// Grid lengths are in quarter notes: 6/8 gives 4.0 / 8 = 0.5 with six beats to the bar, so it
// clicks on eighths, while 4/4 gives 1.0 and four.
ClickNode::ClickNode (Edit& e, const TempoMap& map)
    : Node ("click track", {}, 1),
      engine (e.engine),
      tempo (map),
      transport (e.getTransport()),
      enabled (e.clickTrackEnabled.get()),
      emphasiseBars (e.clickTrackEmphasiseBars.get()),
      recordingOnly (e.clickTrackRecordingOnly.get()),
      gain (juce::jlimit (0.0f, 2.0f, e.getClickTrackVolume())),
      accentFile (e.engine.getPropertyStorage().getProperty (SettingIDs::clickTrackSampleBig).toString()),
      normalFile (e.engine.getPropertyStorage().getProperty (SettingIDs::clickTrackSampleSmall).toString())
{
    // The time signatures as the map reads them: sorted, the first at beat 0,
    // each one starting a new bar.
    for (auto& s : tempo.getTimeSigSections())
        grids.push_back ({ s.startBeat, 4.0 / std::max (1, s.sig.denominator), std::max (1, s.sig.numerator) });
}

juce::AudioBuffer<float> ClickNode::createDefaultClick (bool accented, double sampleRate)
{
    // A sine burst: 0.5 ms rise, fast exponential decay, and a raised-cosine close
    // so that it ends on zero without a tick.
    const double frequency = accented ? 1568.0 : 1046.5;
    const double length = 0.035, rise = 0.0005, decay = 0.008, close = 0.006;
    // At 44100 Hz this is 1543.5 rounded up to 1544 samples.
    auto n = std::max (1, (int) std::ceil (length * sampleRate));
    juce::AudioBuffer<float> b (1, n);
    double peak = 0.0;

    for (int i = 0; i < n; ++i)
    {
        auto t = i / sampleRate;
        auto env = std::min (1.0, t / rise) * std::exp (-t / decay);

        // The factor falls from 1 with 6 ms left, through 0.5 at 3 ms, to 0 at the end.
        if (auto left = length - t; left < close)
            env *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * std::max (0.0, left) / close);

        auto y = env * std::sin (juce::MathConstants<double>::twoPi * frequency * t);
        peak = std::max (peak, std::abs (y));
        b.setSample (0, i, (float) y);
    }

    // The envelope keeps the sine below full scale, so the measured peak is what brings the click
    // to exactly its intended level. A one-sample click is just sin 0, with no peak to divide by.
    if (peak > 0.0)
        b.applyGain ((float) ((accented ? defaultAccentPeak : defaultNormalPeak) / peak));

    return b;
}

juce::AudioBuffer<float> ClickNode::loadClickFile (Engine& engine, const juce::File& file, double sampleRate)
{
    auto reader = engine.getAudioFileFormatManager().createReaderFor (file);

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0 || reader->sampleRate <= 0)
        return {};

    // A click is short: a long file is cut at 10 s rather than held in memory whole.
    auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 10.0));
    auto channels = (int) std::min (reader->numChannels, 2u);
    juce::AudioBuffer<float> source (channels, length);
    reader->read (&source, 0, length, 0, true, channels > 1);

    // Both channels are summed and then halved, so a full-scale stereo file cannot exceed full
    // scale as mono.
    if (channels > 1)
    {
        source.addFrom (0, 0, source, 1, 0, length);
        source.applyGain (0, 0, length, 0.5f);
    }

    if (std::abs (reader->sampleRate - sampleRate) < 0.01)
    {
        juce::AudioBuffer<float> mono (1, length);
        mono.copyFrom (0, 0, source, 0, 0, length);
        return mono;
    }

    // Converted once, when the graph is built, so at the best quality.
    auto ratio = sampleRate / reader->sampleRate;
    auto outLength = std::max (1, (int) std::ceil (length * ratio));
    juce::AudioBuffer<float> out (1, outLength);
    out.clear();

    SRC_DATA data {};
    data.data_in = source.getReadPointer (0);
    data.data_out = out.getWritePointer (0);
    data.input_frames = length;
    data.output_frames = outLength;
    // libsamplerate wants output rate over input rate: 44100 to 48000 is about 1.088.
    data.src_ratio = ratio;

    if (src_simple (&data, SRC_SINC_BEST_QUALITY, 1) != 0)
        return {};

    // Trims the buffer to the frames really produced, keeping their content, so no padding counts
    // as part of the click.
    out.setSize (1, std::max (1, (int) data.output_frames_gen), true);
    return out;
}

void ClickNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);

    // An empty or relative path, or a file that yields no samples, falls back to the built-in
    // tone, so there is always something to play.
    auto load = [&] (const juce::String& path, bool accented)
    {
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        {
            auto b = loadClickFile (engine, juce::File (path), sampleRate);

            if (b.getNumSamples() > 0)
                return b;
        }

        return createDefaultClick (accented, sampleRate);
    };

    accentClick = load (accentFile, true);
    normalClick = load (normalFile, false);
    accentClick.applyGain (gain);
    normalClick.applyGain (gain);

    // Old voices hold positions in the sounds just replaced.
    for (auto& v : voices)
        v = {};

    // This is how far back process must look for clicks that may still be sounding.
    longestClick = std::max (accentClick.getNumSamples(), normalClick.getNumSamples());
    resumeAfterRebuild = true;
}

// A click starting in this block has position 0 and its place in the block as offset; one picked
// up midway has a position past 0 and offset 0.
void ClickNode::startClick (const juce::AudioBuffer<float>& sound, int position, int offsetInBlock)
{
    // A free voice, or else the one started longest ago.
    Voice* voice = nullptr;

    for (auto& v : voices)
        if (v.sound == nullptr)
            voice = &v;

    if (voice == nullptr)
    {
        voice = &voices[(size_t) nextVoice];
        nextVoice = (nextVoice + 1) % (int) voices.size();
    }

    *voice = { &sound, position, offsetInBlock };
}

// The range includes its first sample but not its end, so a beat on a block boundary clicks once,
// in the later block. At 120 bpm and 48000 Hz, beat 1 is sample 24000; with blocks of 512 it falls
// in the one from 23552, at offset 448.
template <typename Callback>
void ClickNode::forEachClick (juce::int64 firstSample, juce::int64 endSample, double rate, Callback&& callback) const
{
    const auto countIn = transport.getCountInRange();
    const bool clickOn = enabled && (! recordingOnly || transport.isRecordingForAudio());

    if (! clickOn && countIn.isEmpty())
        return;

    const auto countInFirst = (juce::int64) std::llround (countIn.getStart() * rate);
    const auto countInEnd = (juce::int64) std::llround (countIn.getEnd() * rate);
    // A beat belongs to the block holding its rounded sample; look a little past both
    // ends so that none is missed at a boundary.
    const auto fromBeat = tempo.toBeats ((double) (firstSample - 1) / rate);
    const auto toBeat = tempo.toBeats ((double) (endSample + 1) / rate);

    for (size_t g = 0; g < grids.size(); ++g)
    {
        auto& grid = grids[g];
        // The first signature also covers the time before beat 0 (a count-in there).
        const auto gridStart = g == 0 ? -std::numeric_limits<double>::infinity() : grid.startBeat;
        const auto gridEnd = g + 1 < grids.size() ? grids[g + 1].startBeat : std::numeric_limits<double>::infinity();
        const auto lo = std::max (fromBeat, gridStart), hi = std::min (toBeat, gridEnd);

        if (lo >= hi)
            continue;

        // Starts from the beat at or before lo; k is negative before beat 0. The loop ends at hi,
        // which is finite because toBeat bounds it.
        for (auto k = (juce::int64) std::floor ((lo - grid.startBeat) / grid.beatLength); ; ++k)
        {
            const auto beat = grid.startBeat + (double) k * grid.beatLength;

            // A beat on the next signature's start belongs to that grid, as its first bar line,
            // and so is not clicked twice.
            if (beat >= hi)
                break;

            if (beat < gridStart)
                continue;

            const auto sample = (juce::int64) std::llround (tempo.toTime (beat) * rate);

            // Drops the extra beats let in by the widened search.
            if (sample < firstSample || sample >= endSample)
                continue;

            const bool inCountIn = ! countIn.isEmpty() && sample >= countInFirst && sample < countInEnd;

            if (! (clickOn || inCountIn))
                continue;

            // C++ remainders keep the sign, hence the second step: in 4/4, k = -1 gives -1, then
            // 3, the last beat of a bar, and k = -4 gives 0, a bar start.
            const bool barStart = ((k % grid.beatsPerBar) + grid.beatsPerBar) % grid.beatsPerBar == 0;
            callback (sample, emphasiseBars && barStart ? accentClick : normalClick);
        }
    }
}

void ClickNode::process (const ProcessContext& pc)
{
    const auto n = pc.numSamples;
    const auto firstSample = pc.timelineSample;
    audio.clear (0, 0, n);

    // Stopping cuts sounding clicks and cancels the pick-up, so a later start does not revive
    // earlier beats.
    if (! pc.isPlaying)
    {
        for (auto& v : voices)
            v = {};

        resumeAfterRebuild = false;
        return;
    }

    // Voices from earlier blocks go on from this block's first sample. This has to precede
    // startClick, which sets real offsets for new ones.
    for (auto& v : voices)
        v.offset = 0;

    // A graph rebuilt while playing takes over mid-click: the clicks still sounding
    // follow from the beats just before, so pick them up where they are.
    if (resumeAfterRebuild && ! pc.jumped)
        forEachClick (firstSample - longestClick, firstSample, pc.sampleRate, [&] (juce::int64 sample, const auto& sound)
        {
            // A beat 300 samples before the block resumes at sample 300 of its sound. If the sound
            // is shorter than that, the count below is not positive and the voice is freed without
            // being mixed.
            startClick (sound, (int) (firstSample - sample), 0);
        });

    resumeAfterRebuild = false;

    forEachClick (firstSample, firstSample + n, pc.sampleRate, [&] (juce::int64 sample, const auto& sound)
    {
        startClick (sound, 0, (int) (sample - firstSample));
    });

    for (auto& v : voices)
    {
        if (v.sound == nullptr)
            continue;

        // Limited by both the block and the sound: a 1544-sample click at offset 448 of a
        // 512-sample block plays 64 samples now and keeps 1480 for later blocks.
        auto count = std::min (n - v.offset, v.sound->getNumSamples() - v.position);

        if (count > 0)
        {
            audio.addFrom (0, v.offset, *v.sound, 0, v.position, count);
            v.position += count;
        }

        if (v.position >= v.sound->getNumSamples())
            v = {};
    }
}

} // namespace engine::graph
