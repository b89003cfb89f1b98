/*
 * Decides which voices sound, at what pitch and gain, while the sample loops that make their sound
 * run in renderVoices. MIDI enters through handleMidi; note-ons pick a voice and hand it to
 * startVoice, and note-offs pass through the pedal check to endNote. A released voice stays active
 * until rendering finds its amp envelope finished, so note handling and rendering share the voice
 * flags. applyOutputGain reads those flags too and belongs after renderVoices in each block.
 */
#include "builtin/instruments/synth/SynthVoiceCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace builtin::synth
{

Params defaultParams()
{
    Params p {};
    const auto& rows = parameterTable();

    for (size_t i = 0; i < p.size(); ++i)
        p[i] = rows[i].spec.defaultValue;

    return p;
}

namespace
{
    // Switches arrive as floats, so 0.5 divides off from on. Voice modes 1 and 2 share one voice
    // and the held-note stack; any other value is polyphonic.
    bool isOn (float v) noexcept                        { return v >= 0.5f; }
    bool glides (const Params& p) noexcept              { return p[glide] > 0.5f; }
    int voiceModeOf (const Params& p) noexcept          { return roundParam (p[voiceMode]); }
}

//==============================================================================
void Envelope::set (float attackMs, float decayMs, float sustainFraction, float releaseMs, double fs) noexcept
{
    const double perMs = fs / 1000.0;
    // Attack is a linear ramp: 10 ms at 48000 Hz is 480 samples, so 1/480 per sample. The inner
    // floor keeps it at 0.5 ms or more, the outer one at one sample or more, so the increment
    // never exceeds 1.
    attackIncrement = (float) (1.0 / std::max (std::max ((double) attackMs, 0.5) * perMs, 1.0));
    // exp(-4.6) is about 0.01, so the distance to the sustain level shrinks to 1% over the decay
    // time. Release uses -9.2, about 0.0001, which is the level where step() goes idle from full
    // scale.
    decayCoefficient = (float) std::exp (-4.6 / std::max ((double) decayMs * perMs, 1.0));
    releaseCoefficient = (float) std::exp (-9.2 / std::max (std::max ((double) releaseMs, 1.0) * perMs, 1.0));
    sustainLevel = juce::jlimit (0.0f, 1.0f, sustainFraction);
}

//==============================================================================
void VoiceCore::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    resetAll();
}

// A xorshift generator: a state of zero would stay zero for good, so the seed must not be zero.
std::uint32_t VoiceCore::nextRandom() noexcept
{
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    return random;
}

// Controller values, the LFO phases and lastNote are left as they were.
void VoiceCore::resetAll() noexcept
{
    for (auto& v : voices)
    {
        v = Voice();
        v.amp.decayCoefficient = v.amp.releaseCoefficient = 0.0f;
        v.filter = v.amp;
        // The low bit is forced on because the voice's noise generator is a xorshift as well and
        // would stick at zero.
        v.noiseState = nextRandom() | 1u;
    }

    heldCount = 0;
    held.fill (0);
    pedalHeld.fill (false);
    sustainPedal = false;
    soundedBefore = false;
}

void VoiceCore::silence() noexcept
{
    allNotesOff();

    for (auto& v : voices)
        v.active = false;
    soundedBefore = false;
}

// Voices fade through their release rather than stop. The pedal flag is kept, so with the pedal
// down later note-offs are still deferred.
void VoiceCore::allNotesOff() noexcept
{
    heldCount = 0;
    pedalHeld.fill (false);

    for (auto& v : voices)
        if (v.active)
            releaseVoice (v);
}

void VoiceCore::releaseVoice (Voice& v) noexcept
{
    v.released = true;
    v.amp.startRelease();
    v.filter.startRelease();
}

// Closes the gap so the stack stays in the order the keys were pressed. Stopping at the first
// match is enough because noteOn removes a note before pushing it again.
void VoiceCore::removeHeld (int note) noexcept
{
    for (int i = 0; i < heldCount; ++i)
    {
        if (held[(size_t) i] == note)
        {
            for (int j = i + 1; j < heldCount; ++j)
                held[(size_t) j - 1] = held[(size_t) j];
            --heldCount;
            return;
        }
    }
}

// The caller sets currentPitch, as only it knows where a glide begins. Without retrigger only the
// note, velocity, order and target pitch change; envelopes, phases and LFO fade run on.
void VoiceCore::startVoice (Voice& v, int note, float velocity, bool retrigger, const Params& p) noexcept
{
    v.velocity = velocity;
    const bool wasActive = v.active;
    v.active = true;
    v.released = false;
    v.note = note;
    v.startOrder = ++startCounter;
    v.targetPitch = note;

    if (! retrigger)
        return;

    // Only a silent voice starts from zero. A stolen or restruck one keeps its level, filter state
    // and phases, so its attack climbs from where it stands instead of jumping.
    if (! wasActive)
    {
        v.amp.level = v.filter.level = 0.0f;
        for (auto& stage : v.filterState)
            for (auto& channel : stage)
                channel.reset();
        std::memset (v.pink, 0, sizeof (v.pink));
        v.noiseTone = 0.0f;

        const bool spread1 = roundParam (p[o1Uni]) >= 2, spread2 = roundParam (p[o2Uni]) >= 2;

        for (int k = 0; k < Voice::maxUnison; ++k)
        {
            // Stacked copies get random phases so they don't start in step; a single copy starts
            // at 0. The largest value, 65535/65536, stays below 1 as the oscillators need.
            v.phase1[(size_t) k] = spread1 ? (float) (nextRandom() & 0xFFFFu) / 65536.0f : 0.0f;
            v.phase2[(size_t) k] = spread2 ? (float) (nextRandom() & 0xFFFFu) / 65536.0f : 0.0f;
        }
    }

    v.amp.stage = v.filter.stage = Envelope::attack;
    v.time = 0.0f;

    if (const float delayMs = p[lDelay]; delayMs > 1.0f)
    {
        v.lfoFade = 0.0f;
        v.lfoFadeIncrement = (float) (1.0 / (delayMs * 0.001 * sampleRate));
    }
    else
    {
        v.lfoFade = 1.0f;
        v.lfoFadeIncrement = 0.0f;
    }

    // One LFO phase serves all voices, so this also restarts it for notes already sounding.
    if (isOn (p[lRetrig]))
        lfoPhase = 0.0f;
}

void VoiceCore::noteOn (int note, float velocity, const Params& p) noexcept
{
    note = juce::jlimit (0, 127, note);
    // A key struck again under the pedal is down once more, so lifting the pedal must not end it.
    pedalHeld[(size_t) note] = false;
    const int mode = voiceModeOf (p);

    if (mode == 1 || mode == 2)
    {
        // Counted before the note itself is removed, so legato can tell whether any key was
        // already held.
        const int before = heldCount;
        removeHeld (note);

        if (heldCount < 128)
            held[(size_t) heldCount++] = note;

        // Voices left over from polyphonic playing are cut at once, as endNote looks only at voice
        // 0 in these modes.
        for (int i = 1; i < numVoices; ++i)
            voices[(size_t) i].active = false;

        auto& v = voices[0];

        if (mode == 1 || before == 0 || ! v.active || v.released)
        {
            if (! v.active || ! glides (p))
                v.currentPitch = note;
            startVoice (v, note, velocity, true, p);
        }
        else
        {
            if (! glides (p))
                v.currentPitch = note;
            startVoice (v, note, velocity, false, p);
        }
    }
    else
    {
        const int limit = juce::jlimit (1, numVoices, roundParam (p[Param::voices]));
        Voice* chosen = nullptr;
        int activeCount = 0;

        for (auto& v : this->voices)
        {
            // Releasing voices count towards the limit as well. A held voice already on this note
            // is reused rather than doubled.
            activeCount += v.active ? 1 : 0;
            if (v.active && ! v.released && v.note == note)
                chosen = &v;
        }

        if (chosen == nullptr && activeCount < limit)
            for (auto& v : this->voices)
                if (! v.active)
                {
                    chosen = &v;
                    break;
                }

        if (chosen == nullptr)
        {
            for (auto& v : this->voices)
            {
                if (! v.active)
                    continue;

                // Steals a released voice before a held one, and the oldest within each group:
                // with order 3 held and 7 and 9 released, 7 is taken.
                if (chosen == nullptr
                    || (v.released && ! chosen->released)
                    || (v.released == chosen->released && v.startOrder < chosen->startOrder))
                    chosen = &v;
            }
        }

        if (chosen == nullptr)
            return;

        chosen->currentPitch = glides (p) ? lastNote : (double) note;
        startVoice (*chosen, note, velocity, true, p);
    }

    lastNote = note;
}

void VoiceCore::noteOff (int note, const Params& p) noexcept
{
    if (note < 0 || note > 127)
        return;

    if (sustainPedal)
    {
        pedalHeld[(size_t) note] = true;
        return;
    }

    endNote (note, p);
}

void VoiceCore::endNote (int note, const Params& p) noexcept
{
    const int mode = voiceModeOf (p);

    if (mode == 1 || mode == 2)
    {
        removeHeld (note);
        auto& v = voices[0];

        if (v.active && v.note == note)
        {
            if (heldCount == 0)
            {
                releaseVoice (v);
            }
            else
            {
                // Falls back to the latest key still down without a new attack: hold 60, then 64,
                // and releasing 64 returns to 60. Releasing 60 first only drops it from the stack.
                const int top = held[(size_t) heldCount - 1];
                v.note = top;
                v.targetPitch = top;
                if (! glides (p))
                    v.currentPitch = top;
                lastNote = top;
            }
        }
        return;
    }

    for (auto& v : voices)
        if (v.active && ! v.released && v.note == note)
            releaseVoice (v);
}

void VoiceCore::setSustain (bool down, const Params& p) noexcept
{
    sustainPedal = down;

    if (down)
        return;

    for (int n = 0; n < 128; ++n)
    {
        if (pedalHeld[(size_t) n])
        {
            pedalHeld[(size_t) n] = false;
            endNote (n, p);
        }
    }
}

void VoiceCore::handleMidi (const juce::MidiMessage& m, const Params& p) noexcept
{
    if (m.isNoteOn())
    {
        noteOn (m.getNoteNumber(), m.getVelocity() / 127.0f, p);
    }
    else if (m.isNoteOff())
    {
        noteOff (m.getNoteNumber(), p);
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        // Must be tested before isController, since both messages are controllers too.
        allNotesOff();
    }
    else if (m.isPitchWheel())
    {
        // The wheel's centre 8192 gives 0, its minimum 0 gives -1 and its maximum 16383 just under
        // 1.
        pitchBend = (float) (m.getPitchWheelValue() - 8192) / 8192.0f;
    }
    else if (m.isController())
    {
        const int value = m.getControllerValue();
        const float u = (float) value / 127.0f;

        switch (m.getControllerNumber())
        {
            case 1:   modWheel = u; break;
            case 7:   volume = u; break;
            case 11:  expression = u; break;
            case 64:  setSustain (value >= 64, p); break;
            case 121: pitchBend = 0.0f; modWheel = 0.0f; expression = 1.0f; volume = 1.0f; break;
            default:  break;
        }
    }
}

void VoiceCore::applyOutputGain (float* left, float* right, int n, const Params& p) noexcept
{
    if (n <= 0)
        return;

    const float v = p[Param::volume];
    // The parameter is in decibels, and its bottom end is true silence. Controllers 7 and 11 are
    // squared below: a value of 64 gives about 0.25, not 0.5.
    const float g = v <= -59.5f ? 0.0f : std::pow (10.0f, v / 20.0f);
    const float target = g * volume * volume * expression * expression;
    // A note that starts with its controllers in the same block (playback or
    // a render from its start) would otherwise begin at the gain of before
    // they came and overshoot for the whole block.
    const float previous = soundedBefore ? outputGain : target;

    for (int i = 0; i < n; ++i)
    {
        // Using i + 1 makes the last sample land on the target, where the next block's ramp
        // begins.
        const float gain = previous + (float) (i + 1) * (target - previous) / (float) n;
        left[i] *= gain;
        right[i] *= gain;
    }

    outputGain = target;
    soundedBefore = std::any_of (voices.begin(), voices.end(), [] (const Voice& voice) { return voice.active; });
}

//==============================================================================
std::array<VoiceCore::UnisonCopy, Voice::maxUnison> VoiceCore::unisonLayout (int n, float spread) noexcept
{
    std::array<UnisonCopy, Voice::maxUnison> copies {};
    n = juce::jlimit (1, Voice::maxUnison, n);
    // Equal-power panning gives each copy a total power of norm squared, so n copies sum to 2
    // whatever n is. A lone copy gets gain 1 on both sides.
    const float norm = std::sqrt (2.0f) / std::sqrt ((float) n);

    for (int i = 0; i < n; ++i)
    {
        // Positions run evenly from -spread to +spread and set both detune, up to 50 cents, and
        // pan. Three copies at spread 1 sit at -1, 0 and 1, with ratios of about 0.972, 1 and
        // 1.029. One copy is handled apart to avoid dividing by zero.
        const float f = n == 1 ? 0.0f : ((2.0f * (float) i / (float) (n - 1)) - 1.0f) * spread;
        const float theta = (f + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
        auto& c = copies[(size_t) i];
        c.ratio = std::pow (2.0f, f * 50.0f / 1200.0f);
        c.left = std::cos (theta) * norm;
        c.right = std::sin (theta) * norm;
    }

    return copies;
}

} // namespace builtin::synth
