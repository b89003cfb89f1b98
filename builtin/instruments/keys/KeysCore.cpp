/*
 * Turns MIDI events into piano sound in two stages. Notes claim slots in the fixed voice array and
 * renderVoices mixes the sounding slots in pieces between events; finishBlock then shapes the
 * whole block. A voice goes from held to released or fading, and its slot is free again once its
 * sample ends or its level runs out. Pedal, bend and controller values stored by handle affect the
 * later calls, so events and rendering must alternate in time order.
 */
#include "builtin/instruments/keys/KeysCore.h"

#include <cmath>

namespace builtin::keys
{

void KeysCore::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    for (auto& section : shelf)
        section.reset();
    // Outside the knob's range, so the next finishBlock sees a change and computes the shelf for
    // the new sample rate even if the knob has not moved. The -1 for the reverb works the same
    // way.
    lastTone = 1000.0f;
    reverb.prepare (sampleRate);
    lastReverb = -1.0f;
    reverbOn = false;
}

// Clears notes, pedal and reverb but keeps the bend, controller volumes, output gain and chosen
// piano.
void KeysCore::reset() noexcept
{
    reverb.reset();
    for (auto& v : voices)
        v = Voice();
    pedal = false;
}

// Blends between velocity 64's level, about -15 dB, and the full curve. At amount 0.5, velocity
// 127 gives -15 + 0.5 * (0 + 15) = -7.5 dB.
float KeysCore::velocityGainDb (float velocity, float amount) noexcept
{
    const auto c = juce::jlimit (1.0f, 127.0f, velocity);
    const auto k = juce::jlimit (0.0f, 1.0f, amount);
    const auto ref = -40.0f * std::pow (63.0f / 127.0f, 1.4f);
    const auto full = -40.0f * std::pow (1.0f - c / 127.0f, 1.4f);
    return ref + k * (full - ref);
}

// A linear fade from the voice's present level, so a half-released note does not jump. From level
// 1 over 0.05 s at 48 kHz the step is 1/2400 per sample. The lower bound makes a nearly silent
// voice still reach zero and free its slot.
void KeysCore::startFade (Voice& v, float seconds) noexcept
{
    v.state = fading;
    v.fadeStep = std::max (0.000001f, v.level / (float) std::max (1.0, seconds * sampleRate));
}

// Voices already fading start a new fade from where they are. A null piano matches none, since
// noteOn starts no voice without one.
void KeysCore::fadeVoicesOf (const KeysPiano* old, float ms) noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.piano == old)
            startFade (v, ms / 1000.0f);
}

void KeysCore::stopVoicesOf (const KeysPiano* old) noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.piano == old)
            v = Voice();
}

bool KeysCore::anyVoiceOf (const KeysPiano* p) const noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.piano == p)
            return true;
    return false;
}

int KeysCore::countActive() const noexcept
{
    int n = 0;
    for (auto& v : voices)
        n += v.state != freeVoice ? 1 : 0;
    return n;
}

void KeysCore::noteOn (int n, int velocity, const KeysSettings& s) noexcept
{
    if (piano == nullptr || velocity <= 0)
        return;

    // A struck note again fades the sounding one instead of stacking it.
    for (auto& v : voices)
        if ((v.state == held || v.state == released) && v.note == n)
            startFade (v, 0.05f);

    // Counted after the repeat above has gone to fading, so a restruck note makes room for itself.
    int sounding = 0;
    Voice* oldestReleased = nullptr;
    Voice* oldestHeld = nullptr;
    for (auto& v : voices)
    {
        if (v.state == held || v.state == released)
            ++sounding;
        if (v.state == released && (oldestReleased == nullptr || v.order < oldestReleased->order))
            oldestReleased = &v;
        if (v.state == held && (oldestHeld == nullptr || v.order < oldestHeld->order))
            oldestHeld = &v;
    }

    // The oldest released note gives way first, a held one when none is released. It fades for 5
    // ms in its own slot while the new note takes another, which avoids a click.
    if (sounding >= maxSounding)
        if (auto* victim = oldestReleased != nullptr ? oldestReleased : oldestHeld)
            startFade (*victim, 0.005f);

    Voice* voice = nullptr;
    for (auto& v : voices)
        if (v.state == freeVoice)
        {
            voice = &v;
            break;
        }

    if (voice == nullptr)
        for (auto& v : voices)
            if (v.state == fading && (voice == nullptr || v.order < voice->order))
                voice = &v;

    if (voice == nullptr)
        return;

    const auto* zone = piano->findZone (n, velocity);
    if (zone == nullptr || zone->samples.length <= 0)
        return;

    const auto dB = velocityGainDb ((float) velocity, s.velocity / 100.0f);

    voice->state = held;
    voice->zone = zone;
    voice->piano = piano;
    voice->note = n;
    voice->position = 0.0;
    // Source frames per output frame. Note 62 on root 60 with tune 0, from a 44.1 kHz zone at 48
    // kHz, gives 1.1225 * 0.91875 = 1.031.
    voice->step = std::pow (2.0, (n - zone->root + zone->tune / 100.0) / 12.0) * zone->rate / sampleRate;
    voice->level = 1.0f;
    voice->fadeStep = 0.0f;
    voice->pedalHeld = false;
    voice->gain = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f) * zone->gain;
    voice->order = ++counter;
}

// With the pedal down the voice stays held and is marked; handle releases it when the pedal goes
// up.
void KeysCore::noteOff (int n) noexcept
{
    for (auto& v : voices)
        if (v.state == held && ! v.pedalHeld && v.note == n)
        {
            if (pedal)
                v.pedalHeld = true;
            else
                v.state = released;
        }
}

// The pedal is dropped too, so notes it was holding are released with the rest. They ring out over
// the release time.
void KeysCore::allNotesOff() noexcept
{
    pedal = false;
    for (auto& v : voices)
        if (v.state == held)
        {
            v.state = released;
            v.pedalHeld = false;
        }
}

// JUCE reports a note-on with velocity 0 as a note-off. All-notes-off and all-sound-off are
// controllers themselves, so they are tested before the controller branch.
void KeysCore::handle (const juce::MidiMessage& m, const KeysSettings& s) noexcept
{
    if (m.isNoteOn())
        noteOn (m.getNoteNumber(), m.getVelocity(), s);
    else if (m.isNoteOff())
        noteOff (m.getNoteNumber());
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        allNotesOff();
    else if (m.isPitchWheel())
        bend = (float) (m.getPitchWheelValue() - 8192) / 8192.0f;
    else if (m.isController())
    {
        const auto value = m.getControllerValue();
        switch (m.getControllerNumber())
        {
            case 7:   volume = (float) value / 127.0f; break;
            case 11:  expression = (float) value / 127.0f; break;
            case 64:
            {
                // Acts on the change from down to up and releases notes whose keys are already up;
                // keys still pressed sound on.
                const bool down = value >= 64;
                if (pedal && ! down)
                    for (auto& v : voices)
                        if (v.state == held && v.pedalHeld)
                        {
                            v.state = released;
                            v.pedalHeld = false;
                        }
                pedal = down;
                break;
            }
            case 121: bend = 0.0f; volume = 1.0f; expression = 1.0f; break;
            default:  break;
        }
    }
}

void KeysCore::renderVoices (float* left, float* right, int a, int b, const KeysSettings& s) noexcept
{
    if (b <= a)
        return;

    const auto ratio = std::pow (2.0, (bend * 2.0 + s.tune / 100.0) / 12.0);
    // Per-sample factor that reaches 0.001 (-60 dB) in the release time. Voices are freed at
    // 0.0001, so a 0.3 s release from full level lasts 0.4 s.
    const auto r = (float) std::exp (std::log (0.001) / (std::max (s.release, 0.01f) * sampleRate));
    // A one-channel output takes both sides at half level into its one array.
    auto* rightOut = right != nullptr ? right : left;
    const float sideScale = (right != nullptr ? 1.0f : 0.5f) / 32768.0f;

    for (auto& v : voices)
    {
        if (v.state == freeVoice)
            continue;

        const auto& zone = *v.zone;
        const auto* L = zone.samples.left().data();
        const auto* R = zone.samples.right().data();
        const auto length = zone.samples.length;
        const auto advance = ratio * v.step;

        for (int k = a; k < b; ++k)
        {
            const auto i = (int) v.position;
            if (i >= length)
            {
                v = Voice();
                break;
            }

            if (v.state == released)
            {
                v.level *= r;
                if (v.level < 0.0001f)
                {
                    v = Voice();
                    break;
                }
            }
            else if (v.state == fading)
            {
                v.level -= v.fadeStep;
                if (v.level <= 0.0f)
                {
                    v = Voice();
                    break;
                }
            }

            const auto t = (float) (v.position - i);
            auto interpolate = [i, t] (const std::int16_t* x)
            {
                // At the last frame this reads x[length] and x[length + 1], so the zone's arrays
                // must hold two values beyond length.
                const float xm1 = i > 0 ? x[i - 1] : 0.0f, x0 = x[i], x1 = x[i + 1], x2 = x[i + 2];
                return (((1.5f * (x0 - x1) + 0.5f * (x2 - xm1)) * t + (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)) * t
                        + 0.5f * (x1 - xm1)) * t + x0;
            };

            const auto g = v.gain * v.level * sideScale;
            left[k] += interpolate (L) * g;
            rightOut[k] += interpolate (R) * g;
            v.position += advance;
        }
    }
}

void KeysCore::updateShelf (float tone) noexcept
{
    // A gentle high shelf at 2.5 kHz, +-10 dB over the knob's +-100.
    const auto design = tolva::dsp::BiquadCoefficients::highShelfSlope (sampleRate, 2500.0, 0.8, tone / 10.0);
    for (auto& section : shelf)
        section.setCoefficients (design);
}

void KeysCore::finishBlock (float* left, float* right, int n, const KeysSettings& s) noexcept
{
    if (std::abs (s.tone - lastTone) >= 0.01f)
    {
        updateShelf (s.tone);
        lastTone = s.tone;
    }

    // Both controllers count squared: an expression of 64 gives (64/127)^2 = 0.254, about -12 dB.
    const auto target = (s.volumeDb <= -59.5f ? 0.0f : std::pow (10.0f, s.volumeDb / 20.0f)) * volume * volume
                        * expression * expression;
    if (! gainSet)
    {
        gain = target;
        gainSet = true;
    }
    const auto gainStep = n > 0 ? (target - gain) / (float) n : 0.0f;
    const bool shelfOn = std::abs (s.tone) >= 0.5f;
    const auto widthFactor = s.width / 100.0f;

    for (int i = 0; i < n; ++i)
    {
        float l = left[i];
        float r = right != nullptr ? right[i] : 0.0f;

        if (shelfOn)
        {
            l = (float) shelf[0].processSample (l);
            if (right != nullptr)
                r = (float) shelf[1].processSample (r);
        }

        // The last sample takes the target itself, so rounding does not carry over into the next
        // block.
        gain = (i == n - 1) ? target : gain + gainStep;

        if (right != nullptr)
        {
            // Width 0 gives mono and 100 changes nothing. At 150, l = 1 and r = 0 become 0.5 +
            // 0.75 = 1.25 and 0.5 - 0.75 = -0.25 before the gain.
            const auto mid = (l + r) * 0.5f, side = (l - r) * 0.5f * widthFactor;
            left[i] = (mid + side) * gain;
            right[i] = (mid - side) * gain;
        }
        else
        {
            left[i] = l * gain;
        }
    }

    // Cleared while bypassed, so the shelf does not come back with old samples in its state.
    if (! shelfOn)
        for (auto& section : shelf)
            section.reset();

    const auto amount = s.reverb / 100.0f;
    if (amount > 0.001f)
    {
        if (! reverbOn)
        {
            reverb.switchOn();
            reverbOn = true;
        }
        if (std::abs (amount - lastReverb) >= 0.0001f)
        {
            lastReverb = amount;
            RoomReverb::Settings r;
            r.roomSize = 0.72f;
            r.damping = 0.45f;
            r.wetLevel = amount * 0.55f;
            r.dryGain = 1.0f - amount * 0.35f;
            reverb.setSettings (r);
        }
        reverb.process (left, right, n);
    }
    else
    {
        reverbOn = false;
    }
}

// A key let go under the pedal stays lit, because its voice is still held.
void KeysCore::addLitNotes (LitNotes::Builder& b) const noexcept
{
    for (auto& v : voices)
        if (v.state == held)
            b.add (v.note);
}

} // namespace builtin::keys
