/*
 * Turns a block's MIDI and settings into sampler audio. process clears the output and walks the
 * messages in order: renderVoices adds the sounding voices up to a message's sample, handle
 * applies the message, and the next span starts there. The sum of the voices passes filterBlock
 * once at the end, then play positions are stored for other threads. A voice that is active reads
 * a sound; one also marked released is on its way out, through its envelope, a 6 ms fade, or both.
 */
#include "builtin/instruments/sampler/SamplerVoices.h"
#include "builtin/instruments/sampler/SamplerKernels.h"

#include <cmath>

namespace builtin::sampler
{

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double vibratoRadiansPerSecond = 34.55752;    // 5.5 Hz
    constexpr float fadeSeconds = 0.006f;

    // Infinities and NaN give 0, so positions computed from a damaged setting stay finite. Plus
    // infinity therefore gives 0, not 1.
    float clamp01 (float v) noexcept                     { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; }

    struct Region
    {
        double lo = 0.0, hi = 1.0;
    };

    // Swapped start and end are put in order, and hi is kept at least one sample above lo, so the
    // loop's fmod in renderVoices never divides by zero. With 1001 samples, 0.75 and 0.25 give 250
    // to 750; 0.5 and 0.5 give 500 to 501.
    Region regionOf (const SamplerSettings& s, int length) noexcept
    {
        const double last = (double) length - 1.0;
        const double lo = clamp01 (juce::jmin (s.startPos, s.endPos)) * last;
        const double hi = juce::jmax ((double) clamp01 (juce::jmax (s.startPos, s.endPos)) * last, lo + 1.0);
        return { lo, hi };
    }
}

SamplerVoices::SamplerVoices()
{
    for (auto& p : playPositions)
        p.store (-1.0f);

    // The sinc tables are built here, off the audio thread, once for the program.
    sincTableForQuality (1);
    sincTableForQuality (2);
    sincTableForQuality (3);
}

void SamplerVoices::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    filter.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maxBlockSize), 2 });
    filter.reset();
    filterMode = -1;

    for (auto& v : voices)
    {
        v.envelope.setSampleRate (sampleRate);
        v.active = false;
    }
}

void SamplerVoices::setSampleRate (double rate) noexcept
{
    // Written as a negation so that a NaN rate is turned away too. An equal rate must leave before
    // the voices are stopped, as callers pass it at every block.
    if (! (rate > 0.0) || rate == sampleRate)
        return;

    // The filter's state already has room for both channels: preparing it again
    // for the same channels only sets its rate.
    sampleRate = rate;
    filter.prepare ({ sampleRate, 1, 2 });
    filter.reset();
    filterMode = -1;

    for (auto& v : voices)
    {
        v.envelope.setSampleRate (sampleRate);
        v.active = false;
        v.sound = nullptr;
    }
}

void SamplerVoices::reset() noexcept
{
    for (auto& v : voices)
    {
        v.active = false;
        v.sound = nullptr;
    }

    filter.reset();

    for (auto& p : playPositions)
        p.store (-1.0f, std::memory_order_relaxed);
}

void SamplerVoices::setSound (const SamplerSound* newSound) noexcept
{
    if (newSound == sound)
        return;

    for (auto& v : voices)
        if (v.active && v.sound != newSound)
            releaseWithFade (v);

    sound = newSound;
}

// Cuts without a fade: on return isReading is false for this sound, so the hand-over can retire it
// in the same block.
void SamplerVoices::stopReading (const SamplerSound* s) noexcept
{
    for (auto& v : voices)
        if (v.active && v.sound == s)
        {
            v.active = false;
            v.sound = nullptr;
        }
}

bool SamplerVoices::isReading (const SamplerSound* s) const noexcept
{
    if (s == nullptr)
        return false;

    for (auto& v : voices)
        if (v.active && v.sound == s)
            return true;

    return false;
}

int SamplerVoices::getNumActiveVoices() const noexcept
{
    int n = 0;

    for (auto& v : voices)
        n += v.active ? 1 : 0;

    return n;
}

float SamplerVoices::getPlayPosition (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numPublishedPositions) ? playPositions[(size_t) index].load (std::memory_order_relaxed)
                                                                   : -1.0f;
}

// Leaves fadeGain and the envelope alone: renderVoices subtracts fadeStep per sample and ends the
// voice at zero. At 44100 Hz the step is 1 / 264.6, a full fade of 265 samples. A second call on a
// fading voice does not start its fade again.
void SamplerVoices::releaseWithFade (Voice& v) noexcept
{
    v.released = true;
    v.fadeStep = 1.0f / (fadeSeconds * (float) sampleRate);
}

void SamplerVoices::resetControllers() noexcept
{
    volume = expression = 1.0f;
    modulation = bendSemitones = 0.0f;
    nextPan = nextFineCents = 0.0f;
    nextReleaseScale = 0.5f;
    nextBrightness = 1.0f;
    nextResonance = 0.0f;
    latchedBrightness = 1.0f;
    latchedResonance = 0.0f;
}

void SamplerVoices::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const engine::MidiMessageArray* midi, double midiOffsetSeconds,
                             const SamplerSettings& settings) noexcept
{
    const int numChannels = buffer.getNumChannels();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.clear (ch, startSample, numSamples);

    float* left = buffer.getWritePointer (0, startSample);
    float* right = numChannels > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    if (midi != nullptr && midi->isAllNotesOff)
        for (auto& v : voices)
            if (v.active && ! v.released)
                releaseWithFade (v);

    const int channelFilter = settings.liveInput ? 0 : settings.midiChannel;
    int done = 0;

    if (midi != nullptr)
    {
        for (const auto& m : *midi)
        {
            if (channelFilter > 0 && m.getChannel() > 0 && m.getChannel() != channelFilter)
                continue;

            // Time becomes a sample index in the block: 0.005 s at 48000 Hz is sample 240. A time
            // past the block gives numSamples, where a note is started after the last sample and
            // first sounds in the next block.
            const double seconds = m.getTimeStamp() + midiOffsetSeconds;
            const int offset = std::isfinite (seconds) ? juce::jlimit (0, numSamples, (int) std::lround (seconds * sampleRate))
                                                       : 0;

            // done never goes back: a message timed before its predecessor is handled at the
            // predecessor's sample, so no span is rendered twice.
            renderVoices (left, right, done, juce::jmax (done, offset), settings);
            done = juce::jmax (done, offset);
            handle (m, settings);
        }
    }

    renderVoices (left, right, done, numSamples, settings);
    filterBlock (left, right, numSamples, settings);

    int published = 0;

    if (sound != nullptr)
    {
        const double length = (double) sound->buffer.getNumSamples();

        // Voices still fading on a replaced sound are left out. The rest fill the slots from the
        // front, so a slot does not stay with one voice.
        for (auto& v : voices)
            if (published < numPublishedPositions && v.active && v.sound == sound)
                playPositions[(size_t) published++].store ((float) (v.position / length), std::memory_order_relaxed);
    }

    for (; published < numPublishedPositions; ++published)
        playPositions[(size_t) published].store (-1.0f, std::memory_order_relaxed);
}

void SamplerVoices::handle (const juce::MidiMessage& m, const SamplerSettings& s) noexcept
{
    // In JUCE a note-on of velocity 0 does not count here but as a note-off below.
    if (m.isNoteOn())
    {
        startNote (m.getNoteNumber(), m.getVelocity() / 127.0f, s);
    }
    else if (m.isNoteOff())
    {
        // A one-shot without an envelope plays to its end whatever the key does; with the envelope
        // on, note-off starts the release even in that mode.
        if (! s.envOn && s.playMode == 0)
            return;

        for (auto& v : voices)
        {
            if (v.active && ! v.released && v.note == m.getNoteNumber())
            {
                // fadeStep is still 0 for a voice not yet released, so the envelope's release
                // alone ends it.
                v.released = true;
                v.envelope.noteOff();
            }
        }
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        for (auto& v : voices)
            if (v.active)
                releaseWithFade (v);
    }
    else if (m.isPitchWheel())
    {
        // The wheel spans two semitones each way: 0 gives -2, 8192 gives 0 and 16383 just under
        // +2.
        bendSemitones = (float) (m.getPitchWheelValue() - 8192) / 8192.0f * 2.0f;
    }
    else if (m.isController())
    {
        const int c = juce::jlimit (0, 127, m.getControllerValue());
        const float u = (float) c / 127.0f;

        switch (m.getControllerNumber())
        {
            case 1:   modulation = u; break;
            case 7:   volume = u; break;
            case 10:  nextPan = 2.0f * u - 1.0f; break;
            case 11:  expression = u; break;
            case 71:  nextResonance = u; break;
            case 72:  nextReleaseScale = u; break;
            case 74:  nextBrightness = u; break;
            case 102: nextFineCents = (float) (c - 64) / 0.635f; break;
            case 121: resetControllers(); break;
            default:  break;
        }
    }
}

void SamplerVoices::startNote (int note, float velocity, const SamplerSettings& s) noexcept
{
    if (sound == nullptr)
        return;

    if (s.cutItself)
        for (auto& v : voices)
            if (v.active && ! v.released)
                releaseWithFade (v);

    // Past the limit the voice that has played furthest makes room, and of those
    // the ones not yet released first: fading a voice that is fading already
    // would leave one more voice sounding for every note that comes within a
    // fade, and the limit would never be kept.
    int active = 0, freeSlot = -1, furthest = -1, furthestHeld = -1;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[(size_t) i];

        if (v.active)
        {
            ++active;

            if (furthest < 0 || v.position > voices[(size_t) furthest].position)
                furthest = i;

            if (! v.released && (furthestHeld < 0 || v.position > voices[(size_t) furthestHeld].position))
                furthestHeld = i;
        }
        else if (freeSlot < 0)
        {
            freeSlot = i;
        }
    }

    const int limit = juce::jlimit (1, numVoices, s.maxVoices);
    const int makesRoom = furthestHeld >= 0 ? furthestHeld : furthest;
    int slot = freeSlot;

    // With a free slot the new note starts beside the fading voice, so the limit can be passed for
    // up to 6 ms. With a limit of 2 and held voices at 9000 and 4000, the one at 9000 fades.
    // Without a free slot the furthest voice is overwritten at once, with no fade.
    if (freeSlot >= 0 && active >= limit && makesRoom >= 0)
        releaseWithFade (voices[(size_t) makesRoom]);
    else if (freeSlot < 0)
        slot = furthest;

    auto& v = voices[(size_t) slot];
    const int length = sound->buffer.getNumSamples();
    const float a = clamp01 (s.velocityAmount);

    v.active = true;
    v.released = false;
    v.note = note;
    v.sound = sound;
    v.position = regionOf (s, length).lo;
    // The amount blends between full level and the square of the velocity: for velocity 64, an
    // amount of 1 gives 0.254, 0.5 gives 0.627 and 0 gives 1.
    v.velocityGain = a * velocity * velocity + (1.0f - a);
    v.fadeGain = 1.0f;
    v.fadeStep = 0.0f;
    v.declickLeft = s.declick ? declickSamples : 0;

    juce::ADSR::Parameters p;

    if (s.envOn)
    {
        // The lower limits keep the level from jumping at either end of the note. A sustain of -6
        // dB gives 0.501; -60 dB or less gives silence.
        p.attack = juce::jmax (s.attackMs / 1000.0f, 0.0005f);
        p.decay = juce::jmax (0.0f, s.decayMs / 1000.0f);
        p.sustain = s.sustainDb > -60.0f ? std::pow (10.0f, s.sustainDb / 20.0f) : 0.0f;
        p.release = juce::jmax (s.releaseMs / 1000.0f, 0.001f);
    }
    else
    {
        p.attack = 0.0005f;
        p.decay = 0.0f;
        p.sustain = 1.0f;
        p.release = 0.006f;
    }

    // The controller scales the release by a power of two: 0 gives a quarter, 0.5 leaves it and 1
    // gives four times as much, so 120 ms ranges from 30 to 480.
    p.release *= std::pow (2.0f, (nextReleaseScale - 0.5f) * 4.0f);
    v.envelope.setParameters (p);
    // reset comes before noteOn because the ADSR would otherwise start its attack from the level
    // the slot's last voice had.
    v.envelope.reset();
    v.envelope.noteOn();

    // Equal-power pan scaled by the square root of 2, so the centre has a gain of 1 on both sides;
    // hard left gives 1.414 and 0.
    const float angle = (juce::jlimit (-1.0f, 1.0f, nextPan) + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    v.gainLeft = std::cos (angle) * juce::MathConstants<float>::sqrt2;
    v.gainRight = std::sin (angle) * juce::MathConstants<float>::sqrt2;
    v.pitchOffset = nextFineCents / 100.0f;

    // All voices share one filter, so these values are not kept in the voice. A note with default
    // values leaves the latched ones in place until another note or controller 121 replaces them.
    if (std::abs (nextBrightness - 1.0f) > 0.001f || nextResonance > 0.001f)
    {
        latchedBrightness = nextBrightness;
        latchedResonance = nextResonance;
    }

    nextPan = nextFineCents = 0.0f;
    nextReleaseScale = 0.5f;
    nextBrightness = 1.0f;
    nextResonance = 0.0f;
}

void SamplerVoices::renderVoices (float* left, float* right, int from, int to, const SamplerSettings& s) noexcept
{
    if (to <= from)
        return;

    const int span = to - from;
    float vibrato = 0.0f;

    // Worked out once per span and held through it, at most half a semitone each way. The phase
    // below moves on even without modulation, by elapsed samples and not by spans.
    if (modulation > 0.0f)
        vibrato = (float) std::sin (vibratoPhase) * modulation * 0.5f;

    vibratoPhase = std::fmod (vibratoPhase + span * vibratoRadiansPerSecond / sampleRate, twoPi);

    const float offset = s.pitch + s.fine / 100.0f + bendSemitones + vibrato;
    const float level = volume * volume * expression * expression;
    const auto* table = sincTableForQuality (s.quality);

    for (auto& v : voices)
    {
        if (! v.active || v.sound == nullptr)
            continue;

        const auto& snd = *v.sound;
        const int length = snd.buffer.getNumSamples();
        const auto region = regionOf (s, length);
        // A root far outside the keyboard (a damaged file) only makes the sound
        // very high or very low, never an overflow.
        const int root = juce::jlimit (-1000, 1000, s.rootNote);
        // Source samples per output sample, the pitch ratio times the ratio of rates. Note 72 on
        // root 60 with a 44100 Hz sound at 48000 Hz gives 2 * 0.91875 = 1.8375.
        const double step = std::pow (2.0, (v.note - root + offset + v.pitchOffset) / 12.0) * snd.sampleRate / sampleRate;
        const float* src0 = snd.buffer.getReadPointer (0);
        const float* src1 = snd.buffer.getNumChannels() > 1 ? snd.buffer.getReadPointer (1) : src0;


        // The voice's fields in locals: the output's float stores could alias
        // them, which would make the compiler reload and store them every sample.
        double position = v.position;
        float fadeGain = v.fadeGain;
        int declickLeft = v.declickLeft;
        const float fadeStep = v.fadeStep, velocityGain = v.velocityGain;
        const float gainLeft = v.gainLeft, gainRight = v.gainRight;
        const bool released = v.released, loops = s.playMode == 2;
        bool ended = false;

        for (int i = from; i < to; ++i)
        {
            if (position >= region.hi)
            {
                if (! loops)
                {
                    ended = true;
                    break;
                }

                // fmod carries the overshoot over the seam and takes out several rounds at once,
                // as when the end was moved far back: in a loop from 100 to 110, position 123
                // becomes 103.
                position = region.lo + std::fmod (position - region.lo, region.hi - region.lo);
            }

            const float env = v.envelope.getNextSample();

            if (released)
            {
                fadeGain -= fadeStep;

                if (! v.envelope.isActive())
                {
                    ended = true;
                    break;
                }
            }

            if (fadeGain <= 0.0f)
            {
                ended = true;
                break;
            }

            float gain = env * velocityGain * fadeGain * level;

            if (declickLeft > 0)
            {
                // A ramp over the note's first 96 samples: the first is multiplied by 0, the 49th
                // by 0.5.
                gain *= 1.0f - (float) declickLeft / (float) declickSamples;
                --declickLeft;
            }

            float l, r;

            if (table != nullptr)
                sincReadPair (src0, src1, length, position, *table, step, l, r);
            else
                hermiteReadPair (src0, src1, length, position, l, r);

            left[i] += gain * gainLeft * l;

            if (right != nullptr)
                right[i] += gain * gainRight * r;

            position += step;
        }

        v.position = position;
        v.fadeGain = fadeGain;
        v.declickLeft = declickLeft;
        v.active = ! ended;

        if (! v.active)
            v.sound = nullptr;
    }
}

void SamplerVoices::filterBlock (float* left, float* right, int numSamples, const SamplerSettings& s) noexcept
{
    int mode = s.filterType;

    if (mode == 0 && latchedBrightness < 0.99f)
        mode = 1;

    if (mode == 0)
    {
        filterMode = 0;
        return;
    }

    // The type is set and the state cleared only on a change; clearing it in each block would
    // break the signal at the block borders.
    if (mode != filterMode)
    {
        using Type = juce::dsp::StateVariableTPTFilterType;
        filter.setType (mode == 1 ? Type::lowpass : mode == 2 ? Type::highpass : Type::bandpass);
        filter.reset();
        filterMode = mode;
    }

    // Brightness lowers the cutoff by up to nine octaves: from 20000 Hz, 0.5 gives about 884 Hz
    // and 0 about 39 Hz. The upper limit stays below half the rate, at 19845 Hz for 44100.
    const float base = s.filterType != 0 ? s.cutoff : 20000.0f;
    const float cutoff = juce::jlimit (20.0f, 0.45f * (float) sampleRate,
                                       base * std::pow (2.0f, (latchedBrightness - 1.0f) * 9.0f));
    const float resonance = juce::jlimit (0.0f, 1.0f, s.resonance + latchedResonance) * 9.0f + 0.7071f;

    filter.setCutoffFrequency (std::isfinite (cutoff) ? cutoff : 20000.0f);
    filter.setResonance (std::isfinite (resonance) ? resonance : 0.7071f);

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = filter.processSample (0, left[i]);

        if (right != nullptr)
            right[i] = filter.processSample (1, right[i]);
    }

    filter.snapToZero();
}

} // namespace builtin::sampler
