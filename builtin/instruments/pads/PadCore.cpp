/*
 * Mixes the pad sampler's voices into one block of audio. process first takes a changed audition
 * and the queued hits, then walks the MIDI, calling renderVoices up to each message so that a note
 * starts on its own sample, and last applies the output gain and updates the meters. startVoice
 * copies a pad's settings into the voice, so a changed setting is heard from the next hit on. It
 * also adds one to the sound's user count, which stopVoice takes off again, so a voice must be
 * ended through stopVoice.
 */
#include "builtin/instruments/pads/PadCore.h"

#include <cmath>

namespace builtin::pads
{

namespace
{
    float dbToGain (float db) noexcept      { return std::pow (10.0f, db / 20.0f); }

    // Four-point Catmull-Rom through y1..y2 at x in 0..1.
    inline float catmullRom (float y0, float y1, float y2, float y3, float x) noexcept
    {
        // The cubic passes through y1 at x = 0 and y2 at x = 1 with slopes (y2 - y0) / 2 and (y3 -
        // y1) / 2, so neighbouring segments join without a kink.
        const float c0 = y1;
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
        return ((c3 * x + c2) * x + c1) * x + c0;
    }
}

PadCore::PadCore (PadBoard& b) : board (b)
{
    prepare (48000.0);
}

void PadCore::prepare (double rate)
{
    // A rate of zero, below zero or NaN falls back to 48000, since startVoice divides by it.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    for (auto& v : voices)
        v.envelope.setSampleRate (sampleRate);
}

void PadCore::reset() noexcept
{
    for (auto& v : voices)
        if (v.active)
            stopVoice (v);
}

int PadCore::getNumActiveVoices() const noexcept
{
    int n = 0;
    for (auto& v : voices)
        n += v.active ? 1 : 0;
    return n;
}

// Ends the voice at once, without a fade. The sound must not be touched after its count is given
// back, as it may be let go once nobody uses it.
void PadCore::stopVoice (Player& v) noexcept
{
    if (v.sound != nullptr)
        v.sound->users.fetch_sub (1);
    v.sound = nullptr;
    v.active = false;
    v.envelope.reset();
}

// Only gate voices (padMode on) follow a release; one-shots play on to their end point. noteOff
// starts the release stage, and renderVoices frees the voice once the envelope has run out.
void PadCore::releaseNote (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && v.note == note && v.gate && v.envelope.isActive())
            v.envelope.noteOff();
}

void PadCore::releaseAll() noexcept
{
    for (auto& v : voices)
        if (v.active && v.envelope.isActive())
            v.envelope.noteOff();
}

void PadCore::startVoice (int pad, int note, int velocity, PadSample* sound, bool preview, const PadGlobals& g) noexcept
{
    // An empty pad ends here, before the choke step, so hitting it silences nothing.
    if (sound == nullptr || sound->length <= 1)
        return;

    // The audition comes with pad 0 just to make this index valid; each setting read below is
    // bypassed for it.
    const auto& slot = board.slots[(size_t) juce::jlimit (0, numPads - 1, pad)];

    // A choke group silences its other voices, cut-itself the pad's own, in 4 ms.
    const int group = preview ? 0 : juce::roundToInt (slot.get (padChoke));
    const bool cut = ! preview && slot.isOn (padCutItself);

    // Done before the new voice is picked, so a hit can't fade itself. At 48000 Hz 4 ms is 192
    // samples, so the fade loses 1/192 per sample; voices already fading keep their course.
    if (group > 0 || cut)
        for (auto& v : voices)
            if (v.active && v.fadeStep == 0.0f
                && ((group > 0 && v.chokeGroup == group) || (cut && v.pad == pad)))
                v.fadeStep = -1.0f / (float) (sampleRate * 0.004);

    Player* voice = nullptr;
    for (auto& v : voices)
        if (! v.active)
        {
            voice = &v;
            break;
        }

    if (voice == nullptr)
    {
        voice = &voices[0];
        for (auto& v : voices)
            if (v.startOrder < voice->startOrder)
                voice = &v;
        stopVoice (*voice);
    }

    auto& v = *voice;
    const double length = sound->length;

    double startFrame = preview ? 0.0 : juce::jlimit (0.0f, 1.0f, slot.get (padStart)) * length;
    double endFrame = preview ? length : juce::jlimit (0.0f, 1.0f, slot.get (padEnd)) * length;

    // An end before the start means the same range: start 0.8 and end 0.2 play 0.2 to 0.8. Points
    // less than two frames apart are still too close after the swap, and then the whole sound
    // plays.
    if (endFrame < startFrame + 2.0)
        std::swap (startFrame, endFrame);
    if (endFrame < startFrame + 2.0)
    {
        startFrame = 0.0;
        endFrame = length;
    }

    const float semitones = (preview ? 0.0f : slot.get (padFine) / 100.0f + slot.get (padTune)) + g.tune;
    const double ratio = std::pow (2.0, semitones / 12.0);
    // Sound frames per output sample: an untuned 44100 Hz sound moves by 0.91875 at 48000 Hz, and
    // 12 semitones up double that.
    double step = ratio * sound->sampleRate / sampleRate;

    v.reverse = ! preview && slot.isOn (padReverse);
    v.startFrame = startFrame;
    v.endFrame = endFrame;
    if (v.reverse)
    {
        v.position = endFrame - 1.0;
        step = -step;
    }
    else
    {
        v.position = startFrame;
    }
    v.step = step;

    // Sensitivity blends between full level and the curve: velocity 64 gives a curve of about
    // 0.33, so at 70 % the gain is 1 - 0.67 * 0.7, about 0.53.
    const float sensitivity = preview ? 0.0f : g.velocity / 100.0f;
    const float curve = std::pow ((float) juce::jlimit (1, 127, velocity) / 127.0f, 1.6f);
    const float k = std::max (0.0f, 1.0f - (1.0f - curve) * sensitivity);
    float gain = k;
    if (! preview)
        gain = slot.get (padVolume) > -59.5f ? dbToGain (slot.get (padVolume)) * k : 0.0f;

    const float pan = preview ? 0.0f : juce::jlimit (-1.0f, 1.0f, slot.get (padPan));
    // Balance leaves both sides at full gain in the centre; a pan of 0.5 gives left 0.5 and right
    // 1.
    v.gainLeft = std::min (1.0f - pan, 1.0f) * gain;
    v.gainRight = std::min (1.0f + pan, 1.0f) * gain;

    juce::ADSR::Parameters env;
    if (preview)
    {
        env = { 0.0005f, 0.4f, 1.0f, 0.04f };
    }
    else
    {
        env.attack = std::max (slot.get (padAttack) / 1000.0f, 0.0005f);
        env.decay = std::max (slot.get (padDecay) / 1000.0f, 0.001f);
        const float s = slot.get (padSustain);
        env.sustain = s < 0.0f ? 0.0f : std::min (s, 1.0f);
        env.release = std::max (slot.get (padRelease) / 1000.0f, 0.002f);
    }
    v.envelope.setSampleRate (sampleRate);
    v.envelope.setParameters (env);
    v.envelope.reset();
    v.envelope.noteOn();

    v.chokeGroup = group;
    v.pad = preview ? previewPad : pad;
    v.note = note;
    v.gate = ! preview && slot.isOn (padMode);
    v.outputPad = ! preview && slot.isOn (padOutput) ? pad : -1;
    v.fade = 1.0f;
    v.fadeStep = 0.0f;
    v.startOrder = ++startCounter;
    v.sound = sound;
    sound->users.fetch_add (1);
    v.active = true;

    if (! preview)
        board.padHits[(size_t) pad].fetch_add (1);
}

void PadCore::renderVoices (juce::AudioBuffer<float>& buffer, int start, int from, int to, bool multi,
                              std::uint64_t mask) noexcept
{
    if (to <= from)
        return;

    const int channels = buffer.getNumChannels();

    for (auto& v : voices)
    {
        if (! v.active)
            continue;

        // Own outputs follow the main pair: pad 5 writes to channels 12 and 13. A pad that isn't
        // routed, or whose pair the buffer lacks, plays into the main pair instead.
        int first = 0;
        if (multi && v.outputPad >= 0 && ((mask >> v.outputPad) & 1u) != 0 && 3 + 2 * v.outputPad < channels)
            first = 2 + 2 * v.outputPad;

        auto* outL = buffer.getWritePointer (first, start);
        auto* outR = buffer.getWritePointer (first + 1, start);
        const auto* inL = v.sound->buffer.getReadPointer (0);
        const auto* inR = v.sound->buffer.getReadPointer (1);
        const int last = v.sound->buffer.getNumSamples() - 1;
        float peak = 0.0f;
        bool ended = false;

        for (int i = from; i < to; ++i)
        {
            if (v.reverse ? v.position < v.startFrame : v.position >= v.endFrame)
            {
                ended = true;
                break;
            }

            // The envelope turns inactive while giving the sample that ends its release, so the
            // check has to come after getNextSample.
            const float env = v.envelope.getNextSample();
            if (! v.envelope.isActive())
            {
                ended = true;
                break;
            }

            if (v.fadeStep != 0.0f)
            {
                v.fade += v.fadeStep;
                if (v.fade <= 0.0f)
                {
                    ended = true;
                    break;
                }
            }

            const int n = (int) std::floor (v.position);
            const float x = (float) (v.position - n);
            const int i0 = std::max (0, n - 1);
            const int i1 = juce::jlimit (0, last, n);
            const int i2 = juce::jlimit (0, last, n + 1);
            const int i3 = juce::jlimit (0, last, n + 2);

            const float level = env * v.fade;
            const float l = catmullRom (inL[i0], inL[i1], inL[i2], inL[i3], x) * level * v.gainLeft;
            const float r = catmullRom (inR[i0], inR[i1], inR[i2], inR[i3], x) * level * v.gainRight;
            outL[i] += l;
            outR[i] += r;
            peak = std::max (peak, std::max (std::abs (l), std::abs (r)));

            v.position += v.step;
        }

        // Keeps the maximum because a block split by MIDI messages passes here several times; the
        // audition's negative pad number stays out of the meters.
        if (v.pad >= 0)
            blockPadPeaks[(size_t) v.pad] = std::max (blockPadPeaks[(size_t) v.pad], peak);

        if (ended)
            stopVoice (v);
    }
}

void PadCore::process (juce::AudioBuffer<float>& buffer, int start, int n, const engine::MidiMessageArray* midi,
                         double midiOffset, const PadGlobals& g) noexcept
{
    // Returning this early leaves the queue and the audition's generation untouched for the next
    // block that can render.
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    const bool multi = board.multiOutActive.load() && buffer.getNumChannels() > 2;
    const auto mask = board.usedOutputMask.load();

    blockPadPeaks.fill (0.0f);

    if (const int generation = board.previewGeneration.load(); generation != lastPreviewGeneration)
    {
        lastPreviewGeneration = generation;
        for (auto& v : voices)
            if (v.active && v.pad == previewPad)
                stopVoice (v);
        if (auto* sound = board.preview.load())
            startVoice (0, -1, 100, sound, true, g);
    }

    if (const int ready = board.queue.getNumReady(); ready > 0)
    {
        const juce::AbstractFifo::ScopedRead read (board.queue, ready);
        auto take = [&] (int word)
        {
            // For example 25603 is pad 3 (25603 & 255) at velocity 100 (25603 >> 8). A release
            // goes by note, so it acts just like a MIDI note-off for that pad.
            const int pad = word & 0xff;
            if ((word & PadBoard::releaseBit) != 0)
                releaseNote (pad + firstPadNote);
            else if (pad < numPads)
                startVoice (pad, pad + firstPadNote, (word >> 8) & 0x7f, board.slots[(size_t) pad].sound.load(), false, g);
        };
        for (int i = 0; i < read.blockSize1; ++i)
            take (board.queued[(size_t) (read.startIndex1 + i)]);
        for (int i = 0; i < read.blockSize2; ++i)
            take (board.queued[(size_t) (read.startIndex2 + i)]);
    }

    int done = 0;

    if (midi != nullptr)
    {
        if (midi->isAllNotesOff)
            releaseAll();

        for (const auto& m : *midi)
        {
            const double seconds = m.getTimeStamp() + midiOffset;
            const int at = std::isfinite (seconds) ? juce::jlimit (0, n, (int) std::lround (seconds * sampleRate)) : 0;

            // Voices are rendered up to the message before it takes effect. One stamped no later
            // than what is already rendered acts at done, without rendering anything twice.
            if (at > done)
            {
                renderVoices (buffer, start, done, at, multi, mask);
                done = at;
            }

            if (m.isNoteOn())
            {
                const int pad = m.getNoteNumber() - firstPadNote;
                if (pad >= 0 && pad < numPads)
                    startVoice (pad, m.getNoteNumber(), m.getVelocity(), board.slots[(size_t) pad].sound.load(), false, g);
            }
            else if (m.isNoteOff())
            {
                releaseNote (m.getNoteNumber());
            }
            else if (m.isController())
            {
                const int cc = m.getControllerNumber();
                const float value = (float) m.getControllerValue() / 127.0f;
                if (cc == 123 || cc == 120)     releaseAll();
                else if (cc == 7)               cc7 = value;
                else if (cc == 11)              cc11 = value;
                else if (cc == 121)             cc7 = cc11 = 1.0f;
            }
        }
    }

    renderVoices (buffer, start, done, n, multi, mask);

    float target = g.volumeDb > -59.5f ? dbToGain (g.volumeDb) : 0.0f;
    // Controllers act squared: a value of 0.5 gives a quarter of the gain, about -12 dB.
    target *= cc7 * cc7 * cc11 * cc11;

    if (! gainSet)
    {
        previousGain = target;
        gainSet = true;
    }

    float peaks[2] = { 0.0f, 0.0f };
    const float from = previousGain, delta = (target - previousGain) / (float) n;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // The inverse of the channel choice in renderVoices: channel 12 belongs to pad (12 - 2) /
        // 2 = 5.
        if (c >= 2 && ! (multi && ((mask >> ((c - 2) / 2)) & 1u) != 0))
            continue;

        auto* d = buffer.getWritePointer (c, start);
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // The last sample gets exactly the target, so the next block goes on from there
            // without a step.
            d[i] *= from + (float) (i + 1) * delta;
            peak = std::max (peak, std::abs (d[i]));
        }
        peaks[c & 1] = std::max (peaks[c & 1], peak);
    }

    previousGain = target;

    for (int c = 0; c < 2; ++c)
        board.outputPeaks[(size_t) c].store (std::max (board.outputPeaks[(size_t) c].load() * 0.9f, peaks[c]));

    // The pad peaks were taken before the output gain, so it is multiplied in here; levels rise at
    // once and fall by a tenth per block.
    for (int p = 0; p < numPads; ++p)
        board.padLevels[(size_t) p].store (std::max (board.padLevels[(size_t) p].load() * 0.9f, target * blockPadPeaks[(size_t) p]));
}

} // namespace builtin::pads
